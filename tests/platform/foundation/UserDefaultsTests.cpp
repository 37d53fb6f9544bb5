/*
 * Tests UserDefaults, a key-value store kept in an INI file that QSettings can read: registered
 * defaults beneath stored values, typed reads, values that keep their type across instances, key
 * observers and notifications, and use from several threads. Instances on one file take in each
 * other's changes through synchronize(), and a save writes only the keys that instance changed.
 * The later tests fill the disk, make the folder read-only, or put a FIFO, a huge file or a partly
 * unreadable file in place, and check that the file's bytes survive and that pending changes are
 * saved once a write can succeed.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QDir>

#include <QSettings>
#include <QTemporaryDir>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <limits>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "platform/foundation/Log.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/UserDefaults.h"
#include "support/ConstrainedFolder.h"

using namespace platform;

namespace {

class UserDefaultsTest : public ::testing::Test {
protected:
    // Fails the test up front when the temporary folder could not be made.
    void SetUp() override { ASSERT_TRUE(directory_.isValid()); }
    std::string iniPath() const {
        // The nested folder does not exist at first, so the first save must create it.
        return directory_.filePath(QStringLiteral("nested/defaults.conf")).toStdString();
    }

    // Removed with its contents when the fixture is destroyed.
    QTemporaryDir directory_;
};

using Value = UserDefaults::Value;

}  // namespace

TEST_F(UserDefaultsTest, StoredValuesWinOverRegisteredOnesUntilRemoved) {
    UserDefaults defaults(iniPath());
    // An unknown key reads as nullopt, false, 0, 0.0 and nullopt for each kind of read.
    EXPECT_EQ(defaults.objectForKey("QPJumpIntervalInSeconds"), std::nullopt);
    EXPECT_FALSE(defaults.boolForKey("missing"));
    EXPECT_EQ(defaults.integerForKey("missing"), 0);
    EXPECT_EQ(defaults.doubleForKey("missing"), 0.0);
    EXPECT_EQ(defaults.stringForKey("missing"), std::nullopt);

    defaults.registerDefaults(
        {{"QPJumpIntervalInSeconds", std::int64_t{5}}, {"QPDefaultPlaybackRate", 1.0}});
    EXPECT_EQ(defaults.integerForKey("QPJumpIntervalInSeconds"), 5);

    defaults.set(10, "QPJumpIntervalInSeconds");
    EXPECT_EQ(defaults.integerForKey("QPJumpIntervalInSeconds"), 10);
    // A later registration does not hide the stored 10.
    defaults.registerDefaults({{"QPJumpIntervalInSeconds", std::int64_t{7}}});
    EXPECT_EQ(defaults.integerForKey("QPJumpIntervalInSeconds"), 10);

    defaults.removeObject("QPJumpIntervalInSeconds");
    // Once the stored value is removed, the last registered value, 7, is what the key reads.
    EXPECT_EQ(defaults.objectForKey("QPJumpIntervalInSeconds"), Value(std::int64_t{7}));

    // Registered defaults are never written to the file.
    UserDefaults reopened(iniPath());
    // The stored 10 was removed and registrations live in memory only, so a fresh instance has
    // neither key.
    EXPECT_EQ(reopened.objectForKey("QPDefaultPlaybackRate"), std::nullopt);
    EXPECT_EQ(reopened.objectForKey("QPJumpIntervalInSeconds"), std::nullopt);
}

TEST_F(UserDefaultsTest, TypedReadsConvertAsThePlatformDoes) {
    UserDefaults defaults(iniPath());
    // A stored value and what each typed read must make of it.
    struct Case {
        Value stored;
        bool asBool;
        std::int64_t asInteger;
        double asDouble;
        std::string asString;
    };
    // Doubles truncate toward zero as integers, so 2.75 reads 2 and -2.75 reads -2. Strings are
    // read by their leading number after spaces, so "  -007.5s" reads -7 and -7.5 and "abc" reads
    // 0; YES, yes and true read true; a number too large clamps to the largest int64 as an integer
    // yet reads 1e20 as a double.
    const Case cases[] = {
        {true, true, 1, 1.0, "1"},
        {false, false, 0, 0.0, "0"},
        {std::int64_t{-3}, true, -3, -3.0, "-3"},
        {2.75, true, 2, 2.75, "2.75"},
        {-2.75, true, -2, -2.75, "-2.75"},
        {std::string("YES"), true, 0, 0.0, "YES"},
        {std::string("yes"), true, 0, 0.0, "yes"},
        {std::string("true"), true, 0, 0.0, "true"},
        {std::string("NO"), false, 0, 0.0, "NO"},
        {std::string("1"), true, 1, 1.0, "1"},
        {std::string("0"), false, 0, 0.0, "0"},
        {std::string("  -007.5s"), true, -7, -7.5, "  -007.5s"},
        {std::string("12abc"), true, 12, 12.0, "12abc"},
        {std::string("abc"), false, 0, 0.0, "abc"},
        {std::string("99999999999999999999"), true, std::numeric_limits<std::int64_t>::max(), 1e20,
         "99999999999999999999"},
    };
    for (const auto& c : cases) {
        defaults.setObject(c.stored, "key");
        // The value's string form names the failing case.
        SCOPED_TRACE(*defaults.stringForKey("key"));
        EXPECT_EQ(defaults.boolForKey("key"), c.asBool);
        EXPECT_EQ(defaults.integerForKey("key"), c.asInteger);
        EXPECT_EQ(defaults.doubleForKey("key"), c.asDouble);
        EXPECT_EQ(defaults.stringForKey("key"), c.asString);
    }
    // A double beyond the int64 range clamps as well.
    defaults.set(1e300, "huge");
    EXPECT_EQ(defaults.integerForKey("huge"), std::numeric_limits<std::int64_t>::max());
}

TEST_F(UserDefaultsTest, ValuesKeepTheirTypeAcrossInstancesOnOneFile) {
    // Each kind of value, with strings that look like numbers, booleans or Qt's @Variant syntax,
    // and strings with padding, separators, newlines or bytes that are not UTF-8.
    const std::vector<std::pair<std::string, Value>> values = {
        {"bool", true},
        {"false", false},
        {"integer", std::int64_t{-42}},
        {"big", std::numeric_limits<std::int64_t>::min()},
        {"wholeDouble", 2.0},
        {"double", 0.1},
        {"tiny", 1e-300},
        {"negativeZero", -0.0},
        {"infinity", std::numeric_limits<double>::infinity()},
        {"text", std::string("hello, world")},
        {"empty", std::string()},
        {"numberText", std::string("5")},
        {"decimalText", std::string("1.5")},
        {"boolText", std::string("true")},
        {"nanText", std::string("nan")},
        {"leadingZero", std::string("007")},
        {"atSign", std::string("@Variant(x)")},
        {"spaces", std::string("  padded  ")},
        {"lines", std::string("a\nb=c;d")},
        {"unicode", std::string("Ünïcode ✓")},
        {"bytes", std::string("\xff\xfe")},
    };
    {
        // The writer is destroyed before the reader opens the file.
        UserDefaults writer(iniPath());
        for (const auto& [key, value] : values) {
            writer.setObject(value, key);
        }
    }
    UserDefaults reader(iniPath());
    for (const auto& [key, value] : values) {
        // Each value must come back with its own type: the string 5 does not return as an integer.
        EXPECT_EQ(reader.objectForKey(key), value) << key;
    }
    // -0.0 compares equal to 0.0, so its sign is checked on its own.
    EXPECT_TRUE(std::signbit(reader.doubleForKey("negativeZero")));
}

TEST_F(UserDefaultsTest, SynchronizeTakesInAnotherWritersChanges) {
    UserDefaults first(iniPath());
    UserDefaults second(iniPath());
    int notified = 0;
    std::optional<Value> seen;
    // The token keeps the observer registered while it lives.
    auto token = second.observe("QPDefaultPlaybackRate", [&](const std::optional<Value>& value) {
        ++notified;
        seen = value;
    });

    first.set(1.5, "QPDefaultPlaybackRate");
    // second reads only what it holds until it synchronizes.
    EXPECT_EQ(second.objectForKey("QPDefaultPlaybackRate"), std::nullopt);
    EXPECT_TRUE(second.synchronize());
    EXPECT_EQ(second.doubleForKey("QPDefaultPlaybackRate"), 1.5);
    // Synchronizing fires the observer once, with the new value.
    EXPECT_EQ(notified, 1);
    EXPECT_EQ(seen, Value(1.5));
    // Nothing changed since, so the second synchronize notifies no one.
    EXPECT_TRUE(second.synchronize());
    EXPECT_EQ(notified, 1);

    // Each writer changes only its own key in the file.
    second.set("other", "QPOther");
    // first never saw QPOther, and second still holds 1.5; third finds QPOther and no rate, so
    // neither save rewrote the other's key.
    first.removeObject("QPDefaultPlaybackRate");
    UserDefaults third(iniPath());
    EXPECT_EQ(third.objectForKey("QPDefaultPlaybackRate"), std::nullopt);
    EXPECT_EQ(third.stringForKey("QPOther"), "other");
}

TEST_F(UserDefaultsTest, HandEditedFileIsRead) {
    UserDefaults defaults(iniPath());  // makes nothing on disk until written
    defaults.set(true, "seed");
    // Replaces the file behind the instance's back, dropping seed.
    std::ofstream(iniPath()) << "[General]\nQPJumpIntervalInSeconds=15\nQPFlag=YES\n"
                                "QPRate=1.25\nQPList=a, b\n";
    ASSERT_TRUE(defaults.synchronize());
    // A whole number reads back as an integer and 1.25 as a double, and YES reads true.
    EXPECT_EQ(defaults.objectForKey("QPJumpIntervalInSeconds"), Value(std::int64_t{15}));
    EXPECT_TRUE(defaults.boolForKey("QPFlag"));
    EXPECT_EQ(defaults.objectForKey("QPRate"), Value(1.25));
    // The comma-separated value comes back as the one text written.
    EXPECT_EQ(defaults.stringForKey("QPList"), "a, b");
    // seed is gone because synchronize takes the file as it now stands.
    EXPECT_EQ(defaults.objectForKey("seed"), std::nullopt);
}

TEST_F(UserDefaultsTest, KeyObserversFireOnlyWhenTheEffectiveValueChanges) {
    UserDefaults defaults(iniPath());
    std::vector<std::optional<Value>> seen;
    auto token =
        defaults.observe("QPJumpIntervalInSeconds",
                         [&](const std::optional<Value>& value) { seen.push_back(value); });
    // Checks what the observer received since the last check, then starts afresh.
    auto expectSeen = [&](std::vector<std::optional<Value>> expected) {
        EXPECT_EQ(seen, expected);
        seen.clear();
    };

    defaults.registerDefaults({{"QPJumpIntervalInSeconds", std::int64_t{5}}});
    // Registering changes the effective value from none to 5.
    expectSeen({Value(std::int64_t{5})});
    defaults.set(5, "QPJumpIntervalInSeconds");  // same effective value
    expectSeen({});
    defaults.set(10, "QPJumpIntervalInSeconds");
    defaults.set(10, "QPJumpIntervalInSeconds");
    defaults.set(3, "QPOtherKey");
    // Two sets of 10 and one of another key give a single notification.
    expectSeen({Value(std::int64_t{10})});
    defaults.registerDefaults({{"QPJumpIntervalInSeconds", std::int64_t{30}}});  // hidden
    expectSeen({});
    defaults.removeObject("QPJumpIntervalInSeconds");
    // Removing the stored 10 reveals the registered 30.
    expectSeen({Value(std::int64_t{30})});
    defaults.set(30, "QPJumpIntervalInSeconds");
    defaults.removeObject("QPJumpIntervalInSeconds");
    // Setting 30 over a registered 30 and removing it again leaves 30 in effect throughout.
    expectSeen({});

    token.remove();
    defaults.set(1, "QPJumpIntervalInSeconds");
    // After remove() the observer hears nothing.
    expectSeen({});
}

TEST_F(UserDefaultsTest, ChangesArePostedOnTheDefaultCentreWithTheDefaultsAsSender) {
    UserDefaults defaults(iniPath());
    UserDefaults unrelated(directory_.filePath(QStringLiteral("other.conf")).toStdString());
    int posts = 0;
    // Only posts whose sender is defaults are counted.
    auto token = NotificationCenter::defaultCenter().addObserver(
        NSUserDefaultsDidChangeNotification, &defaults, [&](const Notification&) { ++posts; });

    defaults.set("a", "QPKey");
    defaults.set("a", "QPKey");  // no change, no post
    // This instance is not the sender being observed, so its change is not counted.
    unrelated.set("a", "QPKey");
    EXPECT_EQ(posts, 1);
    defaults.registerDefaults({{"QPKey", std::string("b")}});
    defaults.removeObject("QPKey");
    defaults.removeObject("QPKey");
    // Two posts come from the registration and the two removals together; only the total is fixed.
    EXPECT_EQ(posts, 3);
}

TEST_F(UserDefaultsTest, ConcurrentReadersAndWriters) {
    UserDefaults defaults(iniPath());
    // The registered rate is never set, so every read of it must give 1.0 however the writers
    // interleave.
    defaults.registerDefaults({{"QPDefaultPlaybackRate", 1.0}});
    std::atomic<int> observed = 0;
    auto token = defaults.observe("QPCounter", [&](const std::optional<Value>&) { ++observed; });
    std::atomic<bool> stop = false;
    std::vector<std::thread> threads;
    // Three writers each set 40 counter values and 40 texts of their own key, synchronizing when i
    // is 0, 10, 20 and 30.
    for (int writer = 0; writer < 3; ++writer) {
        threads.emplace_back([&, writer] {
            for (int i = 0; i < 40; ++i) {
                // writer * 1000 + i keeps each writer's counter values apart from the others'.
                defaults.set(writer * 1000 + i, "QPCounter");
                defaults.set(std::to_string(i), "QPText" + std::to_string(writer));
                if (i % 10 == 0) {
                    defaults.synchronize();
                }
            }
        });
    }
    std::atomic<int> badReads = 0;
    for (int reader = 0; reader < 3; ++reader) {
        threads.emplace_back([&] {
            // Readers spin until every writer has finished.
            while (!stop) {
                if (defaults.doubleForKey("QPDefaultPlaybackRate") != 1.0) {
                    ++badReads;
                }
                (void)defaults.integerForKey("QPCounter");
                (void)defaults.stringForKey("QPText0");
            }
        });
    }
    // The first three threads are the writers; the readers are stopped only after these are
    // joined.
    for (int writer = 0; writer < 3; ++writer) {
        threads[static_cast<std::size_t>(writer)].join();
    }
    stop = true;
    for (std::size_t i = 3; i < threads.size(); ++i) {
        threads[i].join();
    }
    EXPECT_EQ(badReads.load(), 0);
    // At least one counter change must reach the observer.
    EXPECT_GT(observed.load(), 0);
    // The file holds what the cache holds.
    UserDefaults reopened(iniPath());
    // Which writer's counter lands last is not fixed, so the file is compared with the cache.
    EXPECT_EQ(reopened.objectForKey("QPCounter"), defaults.objectForKey("QPCounter"));
    for (int writer = 0; writer < 3; ++writer) {
        // Each writer's last text is its i of 39.
        EXPECT_EQ(reopened.stringForKey("QPText" + std::to_string(writer)), "39");
    }
}

// Quick changes of the same length leave a file of the same size, often within the same
// millisecond: a reader that goes by size and time (QSettings caches files by them) must still
// see each one.
TEST_F(UserDefaultsTest, EveryQuickChangeIsSeenByTheNextReaderOfTheFile) {
    UserDefaults defaults(iniPath());
    defaults.set("kept", "QPOther");
    // Every value from 10 to 99 has two digits, so each save leaves the file the same size.
    for (int value = 10; value < 100; ++value) {
        defaults.set(value, "QPCounter");
        // A fresh reader each time must see the value just set and the other key beside it.
        UserDefaults reader(iniPath());
        ASSERT_EQ(reader.integerForKey("QPCounter"), value);
        ASSERT_EQ(reader.stringForKey("QPOther"), "kept");
    }
}

TEST(UserDefaults, StandardDefaultsLiveInTheXDGConfigurationDirectory) {
    // The path ends in the program's folder and file.
    EXPECT_TRUE(UserDefaults::standardFilePath().ends_with("/quillon-player/quillon-player.conf"))
        << UserDefaults::standardFilePath();
    // A test program's own, not those of whoever runs the tests.
    const std::string temporary = std::filesystem::temp_directory_path().string() + "/";
    EXPECT_TRUE(UserDefaults::standardFilePath().starts_with(temporary))
        << UserDefaults::standardFilePath();
    // The state directory must point inside the temporary folder too.
    const char* stateHome = std::getenv("XDG_STATE_HOME");
    ASSERT_NE(stateHome, nullptr);
    EXPECT_TRUE(std::string(stateHome).starts_with(temporary)) << stateHome;
}

namespace {

// Counts only the entries at error level, ignoring warnings.
std::size_t errorCount(const ScopedLogCapture& log) {
    std::size_t count = 0;
    for (const auto& entry : log.entries()) {
        count += entry.level == LogLevel::error ? 1 : 0;
    }
    return count;
}

}  // namespace

TEST(UserDefaultsOnAFullDisk, TheFileKeepsItsBytesAndTheChangesAreSavedWithTheNextOne) {
    quillon::test::ConstrainedFolder folder("quillon-defaults-full");
    const std::string path = folder / "quillon-player.conf";
    {
        // The first instance saves both keys before it goes out of scope.
        UserDefaults first(path);
        first.set(true, "QPPlayAutomaticallyOnOpen");
        first.set(1.5, "QPDefaultPlaybackRate");
    }
    const std::string before = quillon::test::fileBytes(path);
    ASSERT_NE(before.find("QPPlayAutomaticallyOnOpen=true"), std::string::npos) << before;

    UserDefaults defaults(path);
    // Nearly full: room for a lock file, not for the text of the changes.
    folder.fill(1);
    // 12288 bytes of text, which the save cannot fit.
    const std::string longText(3 * 4096, 'x');
    ScopedLogCapture log;
    defaults.set(longText, "QPLongText");
    defaults.set(false, "QPPlayAutomaticallyOnOpen");
    defaults.removeObject("QPDefaultPlaybackRate");
    // All three saves fail, and the file keeps its earlier bytes rather than being cut short.
    EXPECT_EQ(quillon::test::fileBytes(path), before);
    // The failure is logged once, not once for each of the three saves.
    EXPECT_EQ(errorCount(log), 1u);
    EXPECT_TRUE(log.contains("Failed to store the user defaults in " + path + ": " +
                             quillon::test::ConstrainedFolder::reasonWhenFull()));
    // The changes stay in force meanwhile.
    EXPECT_FALSE(defaults.boolForKey("QPPlayAutomaticallyOnOpen"));
    EXPECT_EQ(defaults.objectForKey("QPDefaultPlaybackRate"), std::nullopt);

    folder.freeSpace();
    // The first save after space returns writes every pending change, the three that failed
    // included.
    defaults.set(10, "QPJumpIntervalInSeconds");
    UserDefaults nextLaunch(path);
    EXPECT_EQ(nextLaunch.objectForKey("QPPlayAutomaticallyOnOpen"), Value(false));
    EXPECT_EQ(nextLaunch.objectForKey("QPDefaultPlaybackRate"), std::nullopt);
    EXPECT_EQ(nextLaunch.objectForKey("QPJumpIntervalInSeconds"), Value(std::int64_t{10}));
    EXPECT_EQ(nextLaunch.stringForKey("QPLongText"), longText);
    // No lock or temporary file is left beside the configuration file.
    EXPECT_EQ(folder.names(), std::vector<std::string>{"quillon-player.conf"});
}

TEST(UserDefaultsInAReadOnlyFolder, TheFileKeepsItsBytesAndSynchronizeSavesTheChangeLater) {
    quillon::test::ConstrainedFolder folder("quillon-defaults-read-only");
    const std::string path = folder / "quillon-player.conf";
    UserDefaults defaults(path);
    defaults.set("debug", "PWLastViewedPreferencePaneIdentifier");
    // The bytes after the first save, to compare with after the failed one.
    const std::string before = quillon::test::fileBytes(path);

    folder.makeReadOnly();
    ScopedLogCapture log;
    defaults.set("general", "PWLastViewedPreferencePaneIdentifier");
    EXPECT_EQ(quillon::test::fileBytes(path), before);
    // The message names the file and the reason the folder's state gives.
    EXPECT_TRUE(log.contains(path + ": " + folder.reasonWhenReadOnly()));
    EXPECT_EQ(defaults.stringForKey("PWLastViewedPreferencePaneIdentifier"), "general");

    folder.makeWritable();
    // Once the folder is writable, synchronize saves the change that failed and still reads it
    // back.
    EXPECT_TRUE(defaults.synchronize());
    EXPECT_EQ(defaults.stringForKey("PWLastViewedPreferencePaneIdentifier"), "general");
    // A fresh instance confirms the change reached the file.
    EXPECT_EQ(UserDefaults(path).stringForKey("PWLastViewedPreferencePaneIdentifier"), "general");
}

// QSettings would block on a FIFO in place of the file, and replace what it cannot read.
TEST_F(UserDefaultsTest, AFIFOOrAFileFarTooLargeIsSetAsideAndKept) {
    // mkfifo needs the nested folder, which nothing has made yet.
    QDir().mkpath(directory_.filePath(QStringLiteral("nested")));
    ASSERT_EQ(::mkfifo(iniPath().c_str(), 0600), 0);
    UserDefaults defaults(iniPath());
    defaults.set(true, "QPPlayAutomaticallyOnOpen");
    EXPECT_TRUE(defaults.boolForKey("QPPlayAutomaticallyOnOpen")) << "in force meanwhile";
    // A FIFO is neither read nor written, so synchronize reports failure and the FIFO stays in
    // place.
    EXPECT_FALSE(defaults.synchronize());
    EXPECT_TRUE(std::filesystem::is_fifo(iniPath()));

    std::filesystem::remove(iniPath());
    (void)std::ofstream(iniPath());
    // 64 << 20 is 64 MiB, 67108864 bytes, all zero.
    std::filesystem::resize_file(iniPath(), 64 << 20);
    UserDefaults(iniPath()).set(true, "QPPlayAutomaticallyOnOpen");
    // The size is unchanged, so the save did not write over a file whose keys it never read.
    EXPECT_EQ(std::filesystem::file_size(iniPath()), 64u << 20) << "its keys were not read";
}

// A hand edit that left a stray quotation mark, and a disk fault's bytes around good keys:
// QSettings read no key of either, and the next save wrote over the file with its own alone.
TEST_F(UserDefaultsTest, AFileReadInPartKeepsItsKeysAndItsBytesBesideIt) {
    const std::string strayQuote =
        "[General]\nnote \"x\nQPPlayAutomaticallyOnOpen=true\nMyKey=kept\nQPJumpInterval=7\n";
    // A fixed seed gives the same junk bytes on every run.
    std::mt19937 random(59);
    const auto junk = [&] {
        std::string bytes(2000, '\0');
        for (char& byte : bytes) {
            byte = static_cast<char>(random());
        }
        return bytes;
    };
    // Good keys sit between runs of junk, MyKey under a [Mine] section, so QSettings lists it as
    // Mine/MyKey.
    const std::string diskFault = junk() + "\nQPPlayAutomaticallyOnOpen=true\n" + junk() +
                                  "\n[Mine]\nMyKey=kept\n" + junk() +
                                  "\n[General]\nQPJumpInterval=7\n";
    QDir().mkpath(directory_.filePath(QStringLiteral("nested")));
    const std::string copy = directory_.filePath("nested/defaults.unreadable.conf").toStdString();
    // Each damaged file is tried afresh, with its own capture and the name QSettings gives MyKey
    // in it.
    for (const auto& [damaged, myKey] :
         {std::pair(strayQuote, "MyKey"), {diskFault, "Mine/MyKey"}}) {
        std::ofstream(iniPath(), std::ios::binary | std::ios::trunc) << damaged;
        ScopedLogCapture log;
        {
            UserDefaults defaults(iniPath());
            // The keys that could be read are in force.
            EXPECT_TRUE(defaults.boolForKey("QPPlayAutomaticallyOnOpen"));
            EXPECT_EQ(defaults.integerForKey("QPJumpInterval"), 7);
            // What opening the preferences writes.
            defaults.set("general", "PWLastViewedPreferencePaneIdentifier");
        }
        // The save kept the damaged bytes beside the file before writing over it.
        EXPECT_EQ(quillon::test::fileBytes(copy), damaged);
        // A single warning tells of the copy.
        ASSERT_EQ(log.entries().size(), 1u);
        EXPECT_EQ(log.entries()[0].level, LogLevel::warning);
        EXPECT_TRUE(
            log.contains("The user defaults in " + iniPath() + " could not be read whole (line "));
        EXPECT_TRUE(log.contains("kept in " + copy + ","));
        QSettings settings(QString::fromStdString(iniPath()), QSettings::IniFormat);
        // The rewritten file holds every key read from the damaged one, plus the new one.
        EXPECT_EQ(settings.allKeys(), (QStringList{myKey, "PWLastViewedPreferencePaneIdentifier",
                                                   "QPJumpInterval", "QPPlayAutomaticallyOnOpen"}));
        EXPECT_EQ(settings.value(myKey), QStringLiteral("kept"));
        UserDefaults nextLaunch(iniPath());
        // The file now reads whole, so opening it again logs nothing.
        EXPECT_EQ(log.entries().size(), 1u);
        // Removing the copy lets the next case be kept under the same name rather than one with a
        // -2 suffix.
        std::filesystem::remove(copy);
    }
}

TEST(UserDefaultsOnAFullDisk, AFileReadInPartIsNotWrittenOverUntilItsBytesAreKept) {
    quillon::test::ConstrainedFolder folder("quillon-defaults-unreadable");
    const std::string path = folder / "quillon-player.conf";
    const std::string damaged = "[General]\nnote \"x\nMyKey=kept\n";
    std::ofstream(path) << damaged;
    // With the folder full there is no room for a copy.
    folder.fill();
    ScopedLogCapture log;
    UserDefaults defaults(path);
    defaults.set(true, "QPPlayAutomaticallyOnOpen");
    // With no copy made, the damaged file is not written over.
    EXPECT_EQ(quillon::test::fileBytes(path), damaged);
    EXPECT_EQ(folder.names(), std::vector<std::string>{"quillon-player.conf"});
    // One error names the damage and why no copy could be made.
    EXPECT_EQ(log.levelOf("Failed to store the user defaults in " + path +
                          ": line 2 has a quotation mark that is never closed, and a copy of the "
                          "file could not be made beside it (" +
                          quillon::test::ConstrainedFolder::reasonWhenFull()),
              LogLevel::error);

    folder.freeSpace();
    defaults.set(5, "QPJumpIntervalInSeconds");
    // With space again, the next save makes the copy first.
    EXPECT_EQ(quillon::test::fileBytes(folder / "quillon-player.unreadable.conf"), damaged);
    UserDefaults nextLaunch(path);
    // The next launch reads the recovered key and both changes, including the one whose save
    // failed.
    EXPECT_EQ(nextLaunch.stringForKey("MyKey"), "kept");
    EXPECT_TRUE(nextLaunch.boolForKey("QPPlayAutomaticallyOnOpen"));
    EXPECT_EQ(nextLaunch.integerForKey("QPJumpIntervalInSeconds"), 5);
}
