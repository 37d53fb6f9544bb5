/*
 * A defaults store of booleans, 64-bit integers, doubles and strings, backed by an INI file.
 * stored_ holds what the file and this process's own writes give, and registered_ holds fallbacks;
 * lookups prefer stored_. setObject and removeObject record each change in unsavedChanges_, and
 * saveChanges re-reads the file under a lock file, applies the changes over what other writers
 * left there and rewrites the file. synchronize also picks up other writers' edits. writeMutex_
 * serializes saving and is always taken before mutex_, which guards the maps that lookups read;
 * notifications are posted only after both are released.
 */
#include "platform/foundation/UserDefaults.h"

#include "platform/foundation/NeverDestroyed.h"

#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>

#include <sys/stat.h>

#include <QByteArray>
#include <QFile>
#include <QLockFile>
#include <QStandardPaths>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <fmt/format.h>

#include "platform/foundation/FatalError.h"
#include "platform/foundation/IniFileDecoder.h"
#include "platform/foundation/IniFileEncoder.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/StoredFileReader.h"
#include "platform/foundation/UnreadableFileCopy.h"

namespace platform {

namespace {

// Where the player keeps its preferences, under the XDG configuration directory.
constexpr const char* kConfigurationDirectory = "quillon-player";
// The file is kept at "<config dir>/quillon-player/quillon-player.conf".
constexpr const char* kConfigurationFile = "quillon-player.conf";
// How long a save waits for another writer of the file to finish, in milliseconds.
constexpr int kFileLockWait = 2000;

// The file as it stands, and what could be read of it. Only a regular file of a sane size is
// read: a FIFO would block, a device never end.
struct FileState {
    // Empty unless the file's outcome is usable.
    StoredFileReader::Result file;
    IniFileContents ini;
};

// Of the outcomes that aren't usable, only a failed read is logged here.
FileState readState(const std::string& path) {
    FileState state{StoredFileReader(path, "the user defaults").read(), {}};
    if (state.file.outcome == StoredFileReader::Outcome::usable) {
        state.ini = decodeIniFile(state.file.contents);
    } else if (state.file.outcome == StoredFileReader::Outcome::failed) {
        logError("Can't read the user defaults in {}: {}", path, std::strerror(state.file.error));
    }
    return state;
}

// ASCII whitespace other than vertical tab.
bool isSpace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f';
}

std::string_view skipSpaces(std::string_view text) {
    while (!text.empty() && isSpace(text.front())) {
        text.remove_prefix(1);
    }
    return text;
}

// The platform's string-to-boolean reading: after spaces, a sign and zeros, a Y, T or a digit
// from 1 to 9 means true; the rest of the text doesn't matter.
bool boolFromText(std::string_view text) {
    text = skipSpaces(text);
    if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
        text.remove_prefix(1);
    }
    // Zeros are skipped, so "00" and "-0" are false, and "0.5" is false because '.' follows; "
    // -007" is true and "yes" is true.
    while (!text.empty() && text.front() == '0') {
        text.remove_prefix(1);
    }
    if (text.empty()) {
        return false;
    }
    char c = text.front();
    return c == 'Y' || c == 'y' || c == 'T' || c == 't' || (c >= '1' && c <= '9');
}

// Leading spaces, a sign and digits; saturates on overflow; 0 without digits.
std::int64_t integerFromText(std::string_view text) {
    text = skipSpaces(text);
    bool negative = false;
    if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
        negative = text.front() == '-';
        text.remove_prefix(1);
    }
    std::uint64_t magnitude = 0;
    const std::uint64_t limit =
        negative ? std::uint64_t{1} << 63 : std::uint64_t{std::numeric_limits<std::int64_t>::max()};
    for (char c : text) {
        if (c < '0' || c > '9') {
            break;
        }
        magnitude = magnitude * 10 + static_cast<std::uint64_t>(c - '0');
        if (magnitude > limit) {
            magnitude = limit;
            break;
        }
    }
    if (negative) {
        // Exactly 2^63 with a minus sign is INT64_MIN, which can't be reached by negating an
        // int64.
        return magnitude == limit ? std::numeric_limits<std::int64_t>::min()
                                  : -static_cast<std::int64_t>(magnitude);
    }
    return static_cast<std::int64_t>(magnitude);
}

// Leading spaces, then the longest number; 0 when there is none.
double doubleFromText(std::string_view text) {
    text = skipSpaces(text);
    // from_chars doesn't take a leading '+', so it is dropped first.
    if (text.starts_with('+')) {
        text.remove_prefix(1);
    }
    double value = 0;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    (void)end;
    // Trailing text is ignored ("2.5kg" gives 2.5), while no number, or one out of range such as
    // "1e999", gives 0.
    return error == std::errc() ? value : 0.0;
}

std::int64_t integerFromDouble(double value) {
    if (std::isnan(value)) {
        return 0;
    }
    // 2^63 is exact as a double, so everything from it up saturates to the maximum, anything below
    // -2^63 to the minimum, and the rest truncates toward zero (-2.9 gives -2).
    constexpr double limit = 9223372036854775808.0;  // 2^63
    if (value >= limit) {
        return std::numeric_limits<std::int64_t>::max();
    }
    if (value < -limit) {
        return std::numeric_limits<std::int64_t>::min();
    }
    return static_cast<std::int64_t>(value);
}

// What a stored text means when it is read back from the file.
UserDefaults::Value valueFromStoredText(const std::string& text) {
    // Only these exact spellings are booleans, so "True" stays text.
    if (text == "true") {
        return true;
    }
    if (text == "false") {
        return false;
    }
    const char* begin = text.data();
    const char* end = text.data() + text.size();
    // An integer must use the whole text: "42" and "007" become integers, while
    // "99999999999999999999" overflows and, having no '.', 'e' or 'E', stays text.
    if (!text.empty() && (text.front() == '-' || (text.front() >= '0' && text.front() <= '9'))) {
        std::int64_t integer = 0;
        auto [integerEnd, integerError] = std::from_chars(begin, end, integer);
        if (integerError == std::errc() && integerEnd == end) {
            return integer;
        }
    }
    // "inf" and "nan" hold none of those letters, so they are listed; "1.5" and "1e3" become
    // doubles, and "True" fails to parse and stays text.
    bool looksDecimal = text.find_first_of(".eE") != std::string::npos || text == "inf" ||
                        text == "-inf" || text == "nan" || text == "-nan";
    if (looksDecimal && !text.empty() && text.front() != '+') {
        double number = 0;
        auto [doubleEnd, doubleError] = std::from_chars(begin, end, number);
        if (doubleError == std::errc() && doubleEnd == end) {
            return number;
        }
    }
    return text;
}

// Shortest text that reads back as the same double (and not as an integer).
std::string storedTextOfDouble(double value) {
    // fmt writes the shortest text that round-trips, so 2.0 gives "2" and becomes "2.0". "1e+300",
    // "inf" and "nan" already hold one of the letters and so read back as doubles.
    std::string text = fmt::format("{}", value);
    if (text.find_first_of(".eEna") == std::string::npos) {
        text += ".0";
    }
    return text;
}

QVariant storedVariant(const UserDefaults::Value& value) {
    if (const auto* boolean = std::get_if<bool>(&value)) {
        return QVariant(*boolean);
    }
    if (const auto* integer = std::get_if<std::int64_t>(&value)) {
        return QVariant(static_cast<qlonglong>(*integer));
    }
    if (const auto* number = std::get_if<double>(&value)) {
        // Doubles are stored as text, so that valueFromStoredText reads them back as doubles.
        return QVariant(QString::fromStdString(storedTextOfDouble(*number)));
    }
    const auto& text = std::get<std::string>(value);
    QString unicode = QString::fromStdString(text);
    // A string such as "true" or "12" would read back as a boolean or an integer, and a non-UTF-8
    // string would change on the way through QString; both are stored as bytes.
    bool readsBackAsString = std::holds_alternative<std::string>(valueFromStoredText(text));
    if (readsBackAsString && unicode.toStdString() == text) {
        return QVariant(unicode);
    }
    // Text that would read back as a number or boolean, or isn't UTF-8, keeps its bytes.
    return QVariant(QByteArray(text.data(), static_cast<qsizetype>(text.size())));
}

std::optional<UserDefaults::Value> valueOfVariant(const QVariant& variant) {
    switch (variant.typeId()) {
        case QMetaType::QString:
            // Text values take the same reading as stored text, so "12" becomes an integer.
            return valueFromStoredText(variant.toString().toStdString());
        case QMetaType::QByteArray: {
            QByteArray bytes = variant.toByteArray();
            // Bytes stay raw text without reinterpretation, which matches how storedVariant writes
            // strings that must not be reread.
            return std::string(bytes.constData(), static_cast<std::size_t>(bytes.size()));
        }
        case QMetaType::QStringList:
            // An unquoted comma in a hand-edited file splits the text into a list.
            return variant.toStringList().join(QStringLiteral(", ")).toStdString();
        case QMetaType::Bool:
            return variant.toBool();
        case QMetaType::Int:
        case QMetaType::UInt:
        case QMetaType::LongLong:
            // Each of these integer types fits in an int64.
            return static_cast<std::int64_t>(variant.toLongLong());
        case QMetaType::Double:
        case QMetaType::Float:
            return variant.toDouble();
        default:
            if (variant.canConvert<QString>()) {
                return variant.toString().toStdString();
            }
            // No value makes valuesIn log the key and skip it.
            return std::nullopt;
    }
}

}  // namespace

UserDefaults::UserDefaults(std::string iniFilePath)
    : filePath_(std::move(iniFilePath)), writer_(filePath_, "the user defaults") {
    // When the file had a fault, it is saved at once: unsavedChanges_ is still empty, so the save
    // keeps a copy and rewrites just what could be read. saveChanges expects writeMutex_ to be
    // held.
    const FileState state = readState(filePath_);
    stored_ = valuesIn(state.ini);
    if (state.ini.fault) {
        std::lock_guard writeLock(writeMutex_);
        saveChanges();
    }
}

UserDefaults::~UserDefaults() = default;

std::string UserDefaults::standardFilePath() {
    // Gives "<dir>/quillon-player/quillon-player.conf" under Qt's generic configuration location.
    QString directory = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
    return fmt::format("{}/{}/{}", directory.toStdString(), kConfigurationDirectory,
                       kConfigurationFile);
}

UserDefaults& UserDefaults::standard() {
    // Never destroyed, like the notification centre it posts to.
    static NeverDestroyed<UserDefaults> defaults(standardFilePath());
    return defaults.get();
}

std::map<std::string, UserDefaults::Value> UserDefaults::valuesIn(
    const IniFileContents& contents) const {
    std::map<std::string, Value> values;
    for (const auto& [key, variant] : contents.values) {
        if (auto value = valueOfVariant(variant)) {
            values.emplace(key.toStdString(), std::move(*value));
        } else {
            logWarning("Ignoring the user default {} in {}: its type can't be read",
                       key.toStdString(), filePath_);
        }
    }
    return values;
}

// Returns whether the unreadable bytes are safe in a copy, so that the caller may overwrite the
// file. Each distinct failure and each distinct copy path is logged only once, so repeated saves
// don't repeat the message.
bool UserDefaults::keepUnreadableFile(const std::string& contents, const std::string& fault) {
    const UnreadableFileCopy copy = platform::keepUnreadableFile(filePath_, contents);
    if (copy.failure) {
        if (copy.failure != toldCopyFailure_) {
            toldCopyFailure_ = copy.failure;
            logError(
                "Failed to store the user defaults in {}: {}, and a copy of the file could not "
                "be made beside it ({}); the file keeps what it held.",
                filePath_, fault, copy.failure->reason());
        }
        return false;
    }
    // Cleared on success, so the same failure after a success is told again.
    toldCopyFailure_.reset();
    if (copy.path != toldCopyPath_) {
        toldCopyPath_ = copy.path;
        logUnreadableFileKept("the user defaults", filePath_, fault, copy.path);
    }
    return true;
}

void UserDefaults::saveChanges() {
    // Other writers of the file take the same lock (QSettings does). One that holds it too long
    // is not waited for: the file is replaced whole either way, and at worst loses its change.
    const QString lockPath = QString::fromStdString(filePath_) + QStringLiteral(".lock");
    QLockFile lock(lockPath);
    // QLockFile reads a lock that is there already: a FIFO in its place would block the save.
    struct stat lockStatus {};
    // The lock is taken only when its path is absent or a regular file; a FIFO, device or link
    // there means no lock. The tryLock result is ignored, so the save goes on even without the
    // lock.
    if (::lstat(QFile::encodeName(lockPath).constData(), &lockStatus) != 0 ||
        S_ISREG(lockStatus.st_mode)) {
        (void)lock.tryLock(kFileLockWait);
    }
    // What the file holds now, with another writer's keys, and the changes over it; a device
    // or a FIFO in its place holds none, and the writer leaves it as it is.
    FileState state = readState(filePath_);
    const StoredFileReader::Outcome file = state.file.outcome;
    // The changes stay in unsavedChanges_, to be tried again by the next save or by synchronize.
    if (file == StoredFileReader::Outcome::tooLarge || file == StoredFileReader::Outcome::failed) {
        // Writing now would drop every key that could not be read.
        return;
    }
    if (state.ini.fault &&
        !keepUnreadableFile(state.file.contents, state.ini.fault->description())) {
        // Writing now would drop the lines that could not be read.
        return;
    }
    std::map<QString, QVariant>& contents = state.ini.values;
    // Each change is applied over the file's current keys, and a nullopt erases its key.
    for (const auto& [key, value] : unsavedChanges_) {
        if (value) {
            contents.insert_or_assign(QString::fromStdString(key), storedVariant(*value));
        } else {
            contents.erase(QString::fromStdString(key));
        }
    }
    const QByteArray text = encodeIniFile(contents);
    // Only a successful write clears the pending changes; after a failed one they are retried
    // later.
    if (writer_.write(std::string_view(text.constData(), static_cast<std::size_t>(text.size())))) {
        unsavedChanges_.clear();
    }
}

// Must be called with mutex_ held. A stored value hides the registered one, and none is returned
// when neither exists.
std::optional<UserDefaults::Value> UserDefaults::effectiveValueLocked(
    const std::string& key) const {
    if (auto it = stored_.find(key); it != stored_.end()) {
        return it->second;
    }
    if (auto it = registered_.find(key); it != registered_.end()) {
        return it->second;
    }
    return std::nullopt;
}

// A new registration replaces an earlier one for the same key, and an identical one is skipped.
// Keys hidden by a stored value get no per-key notice, but the general notification still posts
// once anything registered changed.
void UserDefaults::registerDefaults(const std::map<std::string, Value>& defaults) {
    std::vector<std::string> changedKeys;
    bool changed = false;
    {
        std::lock_guard lock(mutex_);
        for (const auto& [key, value] : defaults) {
            auto [it, inserted] = registered_.try_emplace(key, value);
            if (!inserted) {
                if (it->second == value) {
                    continue;
                }
                it->second = value;
            }
            changed = true;
            if (!stored_.contains(key)) {
                changedKeys.push_back(key);
            }
        }
    }
    if (changed) {
        announce(changedKeys);
    }
}

std::optional<UserDefaults::Value> UserDefaults::objectForKey(const std::string& key) const {
    std::lock_guard lock(mutex_);
    return effectiveValueLocked(key);
}

// Numbers are true when nonzero, so 0.5 is true; text goes through boolFromText.
bool UserDefaults::boolForKey(const std::string& key) const {
    auto value = objectForKey(key);
    if (!value) {
        return false;
    }
    return std::visit(
        [](const auto& v) -> bool {
            using T = std::decay_t<decltype(v)>;
            if constexpr (std::is_same_v<T, std::string>) {
                return boolFromText(v);
            } else {
                return v != 0;
            }
        },
        *value);
}

// Doubles are truncated and saturated; a boolean gives 0 or 1.
std::int64_t UserDefaults::integerForKey(const std::string& key) const {
    auto value = objectForKey(key);
    if (!value) {
        return 0;
    }
    return std::visit(
        [](const auto& v) -> std::int64_t {
            using T = std::decay_t<decltype(v)>;
            if constexpr (std::is_same_v<T, std::string>) {
                return integerFromText(v);
            } else if constexpr (std::is_same_v<T, double>) {
                return integerFromDouble(v);
            } else {
                return static_cast<std::int64_t>(v);
            }
        },
        *value);
}

// A boolean gives 0.0 or 1.0; text yields its leading number or 0.
double UserDefaults::doubleForKey(const std::string& key) const {
    auto value = objectForKey(key);
    if (!value) {
        return 0.0;
    }
    return std::visit(
        [](const auto& v) -> double {
            using T = std::decay_t<decltype(v)>;
            if constexpr (std::is_same_v<T, std::string>) {
                return doubleFromText(v);
            } else {
                return static_cast<double>(v);
            }
        },
        *value);
}

// A boolean gives "1" or "0", and a double its shortest form, so 2.0 gives "2", unlike the "2.0"
// stored in the file.
std::optional<std::string> UserDefaults::stringForKey(const std::string& key) const {
    auto value = objectForKey(key);
    if (!value) {
        return std::nullopt;
    }
    return std::visit(
        [](const auto& v) -> std::string {
            using T = std::decay_t<decltype(v)>;
            if constexpr (std::is_same_v<T, std::string>) {
                return v;
            } else if constexpr (std::is_same_v<T, bool>) {
                return v ? "1" : "0";
            } else {
                return fmt::format("{}", v);
            }
        },
        *value);
}

void UserDefaults::setObject(Value value, const std::string& key) {
    std::vector<std::string> changedKeys;
    {
        // writeMutex_ is taken before mutex_ here, as in removeObject and synchronize.
        std::lock_guard writeLock(writeMutex_);
        {
            std::lock_guard lock(mutex_);
            auto it = stored_.find(key);
            // The same stored value needs neither a save nor a notification.
            if (it != stored_.end() && it->second == value) {
                return;
            }
            // Storing the registered value adds a stored entry but sends no per-key notice,
            // because the effective value stays the same.
            if (effectiveValueLocked(key) != value) {
                changedKeys.push_back(key);
            }
            stored_.insert_or_assign(key, value);
        }
        // The save runs after mutex_ is released, so lookups aren't held up by file input and
        // output.
        unsavedChanges_.insert_or_assign(key, std::move(value));
        saveChanges();
    }
    // Posting outside both locks lets observers read and write defaults from their blocks.
    announce(changedKeys);
}

void UserDefaults::removeObject(const std::string& key) {
    std::vector<std::string> changedKeys;
    {
        std::lock_guard writeLock(writeMutex_);
        {
            std::lock_guard lock(mutex_);
            auto it = stored_.find(key);
            // Nothing stored means nothing to remove and no save.
            if (it == stored_.end()) {
                return;
            }
            Value before = std::move(it->second);
            stored_.erase(it);
            if (effectiveValueLocked(key) != before) {
                changedKeys.push_back(key);
            }
        }
        // A nullopt marks the key for erasure from the file at the next save.
        unsavedChanges_.insert_or_assign(key, std::nullopt);
        saveChanges();
    }
    announce(changedKeys);
}

// Saves pending changes, then re-reads the file to take in other writers' edits. Returns false
// only when the file is set aside or can't be read, leaving stored_ as it was.
bool UserDefaults::synchronize() {
    std::vector<std::string> changedKeys;
    bool changed = false;
    {
        std::lock_guard writeLock(writeMutex_);
        if (!unsavedChanges_.empty()) {
            saveChanges();
        }
        const FileState state = readState(filePath_);
        if (state.file.isSetAside() || state.file.outcome == StoredFileReader::Outcome::failed) {
            return false;
        }
        // A fault found now is mended at once; fresh is still built from what could be read,
        // without the faulty lines.
        if (state.ini.fault) {
            saveChanges();
        }
        auto fresh = valuesIn(state.ini);
        // What still could not be saved stays in force.
        for (const auto& [key, value] : unsavedChanges_) {
            if (value) {
                fresh.insert_or_assign(key, *value);
            } else {
                fresh.erase(key);
            }
        }
        std::lock_guard lock(mutex_);
        // An unchanged result returns without any notification.
        if (fresh == stored_) {
            return true;
        }
        changed = true;
        std::map<std::string, Value> previous = std::exchange(stored_, std::move(fresh));
        // The value before is the previous stored one, or else the registered one; registered_ is
        // unchanged, so this is the old effective value.
        auto checkKey = [&](const std::string& key) {
            auto before =
                previous.contains(key) ? std::optional(previous.at(key)) : std::optional<Value>();
            if (!before) {
                if (auto it = registered_.find(key); it != registered_.end()) {
                    before = it->second;
                }
            }
            if (effectiveValueLocked(key) != before) {
                changedKeys.push_back(key);
            }
        };
        // The two loops together check every key of either map exactly once.
        for (const auto& [key, value] : previous) {
            checkKey(key);
        }
        for (const auto& [key, value] : stored_) {
            if (!previous.contains(key)) {
                checkKey(key);
            }
        }
    }
    if (changed) {
        announce(changedKeys);
    }
    return true;
}

ObserverToken UserDefaults::observe(const std::string& key, KeyObserver block) {
    // An empty key is refused. The block receives the key's current effective value, which is
    // nullopt once the key has neither a stored nor a registered value.
    precondition(!key.empty(), "A user-defaults observation needs a key");
    // Reading the value when the block runs, rather than passing the one of the change, means
    // that racing writers can't leave an observer with a stale value last.
    return keyCenter_.addObserver(
        key, nullptr,
        [this, key, block = std::move(block)](const Notification&) { block(objectForKey(key)); });
}

// Each key is posted on keyCenter_ under its own name, then one general notification follows, even
// when the list is empty.
void UserDefaults::announce(const std::vector<std::string>& keysWithNewEffectiveValue) {
    for (const auto& key : keysWithNewEffectiveValue) {
        keyCenter_.post(key, this);
    }
    NotificationCenter::defaultCenter().post(NSUserDefaultsDidChangeNotification, this);
}

}  // namespace platform
