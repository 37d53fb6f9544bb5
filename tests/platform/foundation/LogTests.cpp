/*
 * Tests the logging layer: the wording of library failure lines, what ScopedLogCapture records,
 * what reaches standard error, Qt category filtering, the entries sent to a journal socket, and
 * the escaping of controls and bytes that are not UTF-8. TerminalCapture swaps standard error for
 * a temporary file, ScopedLoggingRules sets Qt's filter rules, and FakeJournal binds a datagram
 * socket that useJournalSocket points the log at, then decodes what arrives there. The terminal
 * shows a repeated warning only once, so terminal tests log lines made unique with uniqueLine.
 * When destroyed, TerminalCapture puts standard error back, ScopedLoggingRules clears the rules
 * and FakeJournal clears the socket path. The last log test reads the session's real journal
 * through journalctl when one is present.
 */
#include <fmt/format.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <QLoggingCategory>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "platform/foundation/Error.h"
#include "platform/foundation/FatalError.h"
#include "platform/foundation/Log.h"

using namespace platform;

TEST(Log, FailureLineNamesTheLibraryCallerAndError) {
    // The library's message is closed with a full stop, and the caller's file and function come
    // before the library's name.
    EXPECT_EQ(failureLogLine(FailingLibrary::FFmpeg, "src/Decoder.cpp", "decode", 42,
                             "Invalid data found when processing input"),
              "In src/Decoder.cpp decode, the FFmpeg function at line 42 returned an error: "
              "Invalid data found when processing input.");
    // Core Video is written with a space, unlike the enumerator.
    EXPECT_EQ(failureLogLine(FailingLibrary::CoreVideo, "f", "g", 1, "e"),
              "In f g, the Core Video function at line 1 returned an error: e.");
    EXPECT_EQ(failureLogLine(FailingLibrary::Darwin, "f", "g", 1, "e"),
              "In f g, the Darwin function at line 1 returned an error: e.");
    // What the call worked on, where the caller names it.
    EXPECT_EQ(failureLogLine(FailingLibrary::FFmpeg, "src/Open.cpp", "open(_:)", 7, "Illegal seek",
                             "/home/user/Videos/feed.ts"),
              "In src/Open.cpp open(_:), the FFmpeg function at line 7 returned an error for "
              "“/home/user/Videos/feed.ts”: Illegal seek.");
}

// All three spellings of one file come down to the part from src/ on, so each gives the same
// expected line.
TEST(Log, FailureLinesNameTheSourceFileInsideTheTree) {
    // However the compiler was handed the file: by its path on the build machine, or relative
    // to a build folder inside the tree.
    for (const char* file : {"/home/builder/quillon/src/media-player/media-source/Reading.cpp",
                             "../src/media-player/media-source/Reading.cpp",
                             "src/media-player/media-source/Reading.cpp"}) {
        // Names the spelling under test when an expectation in this iteration fails.
        SCOPED_TRACE(file);
        EXPECT_EQ(failureLogLine(FailingLibrary::FFmpeg, file, "seek(_:to:)", 50, "e"),
                  "In src/media-player/media-source/Reading.cpp seek(_:to:), the FFmpeg "
                  "function at line 50 returned an error: e.");
    }
}

TEST(Log, CaptureSeesLinesLoggedDuringItsLifeWhateverTheirLevel) {
    // Logged before the capture exists, so lines() must leave it out and levelOf must give
    // nullopt.
    logWarning("before {}", 1);
    // The capture records every level, including the debug lines the terminal hides.
    ScopedLogCapture capture;
    logDebug("during {}", 2);
    logInfo("during {}", 3);
    logWarning("during {}", 4);
    logError("during {}", 5);
    // logLine with an explicit level is recorded like the formatting helpers.
    logLine(LogLevel::debug, "during 6");
    // Lines come back in the order they were logged, with the format arguments already filled in.
    EXPECT_EQ(capture.lines(), (std::vector<std::string>{"during 2", "during 3", "during 4",
                                                         "during 5", "during 6"}));
    EXPECT_EQ(capture.levelOf("during 2"), LogLevel::debug);
    EXPECT_EQ(capture.levelOf("during 3"), LogLevel::info);
    EXPECT_EQ(capture.levelOf("during 4"), LogLevel::warning);
    EXPECT_EQ(capture.levelOf("during 5"), LogLevel::error);
    EXPECT_EQ(capture.levelOf("before"), std::nullopt);
}

namespace {

// What the log writes to standard error while it lives.
class TerminalCapture {
public:
    // Flushing before the swap keeps text buffered earlier out of the temporary file; saved_ holds
    // a duplicate of the real standard error for restore().
    TerminalCapture() : file_(std::tmpfile()) {
        std::fflush(stderr);
        saved_ = ::dup(STDERR_FILENO);
        ::dup2(::fileno(file_), STDERR_FILENO);
    }
    // Restoring before closing the file keeps standard error from pointing at a closed descriptor.
    ~TerminalCapture() {
        restore();
        std::fclose(file_);
    }
    TerminalCapture(const TerminalCapture&) = delete;
    TerminalCapture& operator=(const TerminalCapture&) = delete;

    // Restores the terminal first, so that everything written so far is flushed into the file and
    // later writes go to the terminal, then reads the file from its start. Calling it again
    // rereads the same text.
    std::string text() {
        restore();
        std::string text;
        std::rewind(file_);
        std::array<char, 4096> buffer{};
        // fread returns 0 at end of file, which ends the loop; a short read appends just what was
        // read.
        while (const std::size_t read = std::fread(buffer.data(), 1, buffer.size(), file_)) {
            text.append(buffer.data(), read);
        }
        return text;
    }

private:
    void restore() {
        // saved_ is -1 once restored, so the work runs at most once however often text() and the
        // destructor call it.
        if (saved_ >= 0) {
            std::fflush(stderr);
            ::dup2(saved_, STDERR_FILENO);
            ::close(saved_);
            saved_ = -1;
        }
    }

    // From tmpfile, so the system removes it once it is closed.
    std::FILE* file_;
    int saved_ = -1;
};

// Qt's logging rules for the test's life, as QT_LOGGING_RULES would give them.
class ScopedLoggingRules {
public:
    // Replaces whatever filter rules were set with the given rules text.
    explicit ScopedLoggingRules(const char* rules) {
        QLoggingCategory::setFilterRules(QString::fromLatin1(rules));
    }
    // An empty rule set drops the rules again, so later tests see the default filtering.
    ~ScopedLoggingRules() { QLoggingCategory::setFilterRules(QString()); }
};

// A line unique to this run, so that lines written by earlier tests do not count as repeats.
std::string uniqueLine(const char* text) {
    // Shared by every call in the process, so no two lines of one run match: the second call gives
    // the text followed by the process id and 2.
    static int counter = 0;
    return fmt::format("{} ({}-{})", text, ::getpid(), ++counter);
}

}  // namespace

TEST(Log, TheTerminalShowsWarningsAndErrorsOnceEachAndNoTrace) {
    // Each level gets a line of its own that no earlier test logged.
    const std::string debug = uniqueLine("Setting the rate");
    const std::string info = uniqueLine("Flushed the renderer");
    const std::string warning = uniqueLine("The sound server went away");
    const std::string error = uniqueLine("Failed to store the windows");
    ScopedLogCapture capture;
    TerminalCapture terminal;
    // Each line is logged three times; the terminal must show the warning and the error on their
    // first appearance only, and debug and info never.
    for (int time = 0; time < 3; ++time) {
        logLine(LogLevel::debug, debug);
        logLine(LogLevel::info, info);
        logLine(LogLevel::warning, warning);
        logLine(LogLevel::error, error);
    }
    // One copy of the warning and one of the error, in the order they were first logged.
    EXPECT_EQ(terminal.text(), warning + "\n" + error + "\n");
    // Everything still reaches the capture, every time.
    EXPECT_EQ(capture.lines().size(), 12u);
}

TEST(Log, TheDebugRuleOfQtsLoggingRulesShowsTheWholeTrace) {
    const std::string debug = uniqueLine("Setting the rate");
    const std::string info = uniqueLine("Flushed the renderer");
    const std::string warning = uniqueLine("The sound server went away");
    // With this rule, debug and info lines of every quillon category reach the terminal.
    const ScopedLoggingRules rules("quillon.*.debug=true");
    TerminalCapture terminal;
    // Logged twice: debug and info show both times, while the warning still shows only once, hence
    // the five lines expected below.
    for (int time = 0; time < 2; ++time) {
        logLine(LogLevel::debug, debug);
        logLine(LogLevel::info, info);
        logLine(LogLevel::warning, warning);
    }
    EXPECT_EQ(terminal.text(),
              debug + "\n" + info + "\n" + warning + "\n" + debug + "\n" + info + "\n");
}

TEST(Log, EachPartOfTheTreeHasACategoryOfItsOwn) {
    const std::string media = uniqueLine("from the media player");
    const std::string platform = uniqueLine("from the platform");
    const std::string elsewhere = uniqueLine("from elsewhere");
    // Only the media category is opened to debug.
    const ScopedLoggingRules rules("quillon.media.debug=true");
    TerminalCapture terminal;
    // Its origin path, even with a leading ../, puts the line in the media category, so it alone
    // reaches the terminal.
    logLine(LogLevel::debug, media, LogOrigin{"../src/media-player/MediaPlayer.cpp", 1, "f"});
    // A file under src/platform falls in a category of its own, which the rule leaves closed.
    logLine(LogLevel::debug, platform, LogOrigin{"src/platform/appkit/NSWindow.cpp", 1, "f"});
    // Without an origin the line does not fall in the media category either.
    logLine(LogLevel::debug, elsewhere);
    EXPECT_EQ(terminal.text(), media + "\n");
}

namespace {

// A journal of the test's own: a datagram socket that the log sends its entries to.
class FakeJournal {
public:
    // Binds a datagram socket inside a fresh temporary folder and points the log at its path, so
    // entries logged while it lives arrive here.
    FakeJournal() {
        path_ = folder_ / "socket";
        socket_ = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        // Copying one byte short of the field leaves its last byte zero, so the path stays
        // terminated.
        std::strncpy(address.sun_path, path_.c_str(), sizeof(address.sun_path) - 1);
        EXPECT_EQ(::bind(socket_, reinterpret_cast<const sockaddr*>(&address), sizeof(address)), 0);
        useJournalSocket(path_.string());
    }
    // Points the log away from the socket before closing it, then removes the folder with the
    // socket file in it.
    ~FakeJournal() {
        useJournalSocket({});
        ::close(socket_);
        std::filesystem::remove_all(folder_);
    }
    FakeJournal(const FakeJournal&) = delete;
    FakeJournal& operator=(const FakeJournal&) = delete;

    // The next entry's fields, decoded from the native journal protocol; empty when none came.
    std::map<std::string, std::string> nextEntry() {
        // A datagram arrives whole, so one recv gives one entry.
        std::array<char, 65536> buffer{};
        // MSG_DONTWAIT returns at once when nothing is queued; the negative size then gives an
        // empty view and an empty map.
        const ssize_t size = ::recv(socket_, buffer.data(), buffer.size(), MSG_DONTWAIT);
        std::map<std::string, std::string> fields;
        std::string_view rest(buffer.data(), size > 0 ? static_cast<std::size_t>(size) : 0);
        while (!rest.empty()) {
            // A field name ends at '=' when its value sits on one line, or at a newline when a
            // binary length follows.
            const std::size_t end = rest.find_first_of("=\n");
            if (end == std::string_view::npos) {
                ADD_FAILURE() << "a field without its end";
                break;
            }
            const std::string name(rest.substr(0, end));
            if (rest[end] == '=') {
                const std::size_t lineEnd = rest.find('\n', end);
                // The value runs to the next newline, which is dropped along with the prefix.
                fields[name] = std::string(rest.substr(end + 1, lineEnd - end - 1));
                rest.remove_prefix(lineEnd + 1);
            } else {
                // The length is 64 bits, little-endian: the loop starts at the last of the eight
                // bytes so that it ends up most significant, and bytes 05 00 00 00 00 00 00 00
                // give 5.
                std::uint64_t length = 0;
                for (int byte = 7; byte >= 0; --byte) {
                    length = (length << 8) | static_cast<unsigned char>(rest[end + 1 + byte]);
                }
                // The value starts past the newline and the eight length bytes and may hold
                // newlines of its own; one more newline follows it.
                fields[name] = std::string(rest.substr(end + 9, length));
                rest.remove_prefix(end + 9 + length + 1);
            }
        }
        return fields;
    }

private:
    // mkdtemp replaces the XXXXXX with a unique name and creates the folder; this member is set
    // before the constructor body builds path_ from it.
    std::filesystem::path folder_ = [] {
        std::string pattern =
            (std::filesystem::temp_directory_path() / "quillon-journal-XXXXXX").string();
        return std::filesystem::path(::mkdtemp(pattern.data()));
    }();
    std::filesystem::path path_;
    int socket_ = -1;
};

}  // namespace

TEST(Log, EveryLineReachesTheJournalWithItsPriority) {
    FakeJournal journal;
    // Debug lines too, though the terminal does not show them; a line seen before as well.
    logLine(LogLevel::debug, "Setting synchronizer rate to 1.",
            LogOrigin{"src/media-player/MediaPlayerPlayback.cpp", 39, "setSynchronizerRate"});
    // The first entry is the debug line, sent although the terminal would hide it.
    auto entry = journal.nextEntry();
    EXPECT_EQ(entry["MESSAGE"], "Setting synchronizer rate to 1.");
    // Priorities follow syslog numbering, with debug at 7.
    EXPECT_EQ(entry["PRIORITY"], "7");
    // The category comes from the origin's path under src/media-player.
    EXPECT_EQ(entry["QT_CATEGORY"], "quillon.media");
    EXPECT_EQ(entry["CODE_FILE"], "src/media-player/MediaPlayerPlayback.cpp");
    EXPECT_EQ(entry["CODE_LINE"], "39");
    // Only that an identifier is sent is checked, not its value.
    EXPECT_FALSE(entry["SYSLOG_IDENTIFIER"].empty());

    // Each level paired with the priority its entries must carry.
    const std::pair<LogLevel, const char*> priorities[] = {
        {LogLevel::info, "6"}, {LogLevel::warning, "4"}, {LogLevel::error, "3"}};
    for (const auto& [level, priority] : priorities) {
        // Twice each: the second copy is a repeat that the terminal would not show, and the
        // journal must still receive it.
        for (int time = 0; time < 2; ++time) {
            logLine(level, "The same line");
            entry = journal.nextEntry();
            EXPECT_EQ(entry["MESSAGE"], "The same line");
            EXPECT_EQ(entry["PRIORITY"], priority);
        }
    }

    // A message that spans lines goes whole, on one line as the terminal shows it.
    logLine(LogLevel::warning, "the shaders did not build:\nline 1: error");
    // The newline arrives as a backslash and an n, so MESSAGE stays on one line.
    EXPECT_EQ(journal.nextEntry()["MESSAGE"], "the shaders did not build:\\nline 1: error");
}

// Names and texts from files reach the terminal: what would retitle or clear it, forge a line
// of the player's own, or hide which file is meant is shown escaped, everywhere a line goes.
TEST(Log, ControlsAndBytesThatAreNotUTF8AreEscapedOnEveryOutput) {
    // Each pair holds a raw file name and how every output must show it: escape and bell as
    // backslash e and backslash a, newline and return as backslash n and backslash r, and each
    // byte that is a control or not well-formed UTF-8 as backslash x and two hex digits.
    const std::pair<std::string, std::string> cases[] = {
        {"\x1b]0;text\a.mkv", "\\e]0;text\\a.mkv"},
        {"\x1b[2J.mkv", "\\e[2J.mkv"},
        {"a.mkv\nFatal error: forged\r", "a.mkv\\nFatal error: forged\\r"},
        {"latin-\xe9t\xe9.mkv", "latin-\\xe9t\\xe9.mkv"},
        // DEL, the C1 control U+009B, a NUL; an overlong slash, a surrogate, a cut sequence.
        {std::string("\x7f\xc2\x9b\0", 4), "\\x7f\\xc2\\x9b\\x00"},
        {"\xc0\xaf \xed\xa0\x80 \xe2\x9c", "\\xc0\\xaf \\xed\\xa0\\x80 \\xe2\\x9c"},
        // Tabs and well-formed text stay as they are: "é", U+00A0, "✓", an emoji.
        {"tab\there caf\u00e9\u00a0\u2713 \U0001F3AC",
         "tab\there caf\u00e9\u00a0\u2713 \U0001F3AC"},
    };
    // All three outputs are live at once, so one logged line is checked on each.
    FakeJournal journal;
    ScopedLogCapture capture;
    TerminalCapture terminal;
    std::string expectedTerminal;
    for (const auto& [raw, escaped] : cases) {
        // A unique prefix keeps the terminal from dropping the line as a repeat; the raw name
        // follows a space.
        const std::string line = uniqueLine("Failed to open") + " " + raw;
        // The prefix is plain text that stays as it is, so the expected line is the prefix with
        // the escaped name in place of the raw one.
        const std::string expected = line.substr(0, line.size() - raw.size()) + escaped;
        logLine(LogLevel::warning, line);
        EXPECT_EQ(journal.nextEntry()["MESSAGE"], expected);
        // Tests still see what was logged.
        EXPECT_EQ(capture.lines().back(), line);
        // Every line shows once on the terminal, since each prefix differs.
        expectedTerminal += expected + "\n";
    }
    EXPECT_EQ(terminal.text(), expectedTerminal);
}

TEST(Log, TheProcessStoppingMessageAndQtsOwnMessagesAreEscapedToo) {
    // The regex's double backslash matches the single backslash of the escaped newline, and the
    // dot and the parenthesis are escaped for the regex; the process that stops is the death
    // test's child.
    EXPECT_DEATH(fatalError("Unable to open a.mkv\nFatal error: forged"),
                 "Fatal error: Unable to open a\\.mkv\\\\nFatal error: forged \\(");
    // Qt's own messages go through the same escaping only after this call.
    escapeQtMessages();
    TerminalCapture terminal;
    qWarning("Cannot open \x1b[2J.png");
    // Only the escaped message is looked for within what Qt wrote.
    EXPECT_NE(terminal.text().find("Cannot open \\e[2J.png"), std::string::npos);
}

TEST(Log, WithoutAJournalTheTerminalStillShowsWhatAUserMayActOn) {
    { FakeJournal journal; }
    // The journal's socket is gone: nothing is sent, nothing fails, and the terminal still shows
    // the warning, once, while the trace stays out of it.
    useJournalSocket("/nonexistent/journal/socket");
    const std::string debug = uniqueLine("Setting the rate");
    const std::string warning = uniqueLine("The sound server went away");
    std::string shown;
    {
        // Scoped so that standard error is back before any expectation reports.
        TerminalCapture terminal;
        logLine(LogLevel::debug, debug);
        logLine(LogLevel::warning, warning);
        // The repeated warning must not show a second time.
        logLine(LogLevel::warning, warning);
        shown = terminal.text();
    }
    // Undoes the path set above for the tests that follow.
    useJournalSocket({});
    EXPECT_EQ(shown, warning + "\n");
}

namespace {

// What `command` prints on standard output.
std::string outputOf(const std::string& command) {
    // Stays empty when popen fails or the command prints nothing, which the caller takes as no
    // result.
    std::string output;
    if (FILE* pipe = ::popen(command.c_str(), "r")) {
        std::array<char, 4096> buffer{};
        while (const std::size_t read = std::fread(buffer.data(), 1, buffer.size(), pipe)) {
            output.append(buffer.data(), read);
        }
        ::pclose(pipe);
    }
    return output;
}

}  // namespace

// What a user reads with journalctl, from the journal the session really has.
TEST(Log, TheSessionsJournalKeepsTraceLinesWithTheirPriorityForJournalctl) {
    constexpr const char* socket = "/run/systemd/journal/socket";
    // Skips, rather than fails, where no journal socket exists.
    if (!std::filesystem::is_socket(socket)) {
        GTEST_SKIP() << "this machine has no journal (" << socket << " is missing)";
    }
    if (std::system("journalctl --version >/dev/null 2>&1") != 0) {
        GTEST_SKIP() << "journalctl is missing";
    }
    // Only this one line is sent to the real journal.
    useJournalSocket(socket);
    const std::string line = uniqueLine("Setting synchronizer rate to 1.");
    logLine(LogLevel::debug, line,
            LogOrigin{"src/media-player/MediaPlayerPlayback.cpp", 39, "setSynchronizerRate"});
    useJournalSocket({});

    // The journal files the entry in its own time.
    const std::string query = "journalctl --no-pager -o export 'MESSAGE=" + line + "' 2>/dev/null";
    std::string entry;
    // Up to 300 queries 100 ms apart, about 30 seconds, stopping as soon as journalctl prints the
    // entry.
    for (int attempt = 0; attempt < 300 && entry.empty(); ++attempt) {
        entry = outputOf(query);
        if (entry.empty()) {
            ::usleep(100'000);
        }
    }
    ASSERT_FALSE(entry.empty()) << "journalctl never showed the line (may this user read the "
                                   "journal? members of systemd-journal may)";
    // One field a line, as journalctl exports them.
    EXPECT_NE(entry.find("\nPRIORITY=7\n"), std::string::npos) << entry;
    // Matching a whole line between newlines keeps a longer value from passing.
    EXPECT_NE(entry.find("\nQT_CATEGORY=quillon.media\n"), std::string::npos) << entry;
    EXPECT_NE(entry.find("\nCODE_FILE=src/media-player/MediaPlayerPlayback.cpp\n"),
              std::string::npos)
        << entry;
}

TEST(Error, NSErrorDescriptionFallsBackToProviderThenGenericText) {
    // With no provider and no stored description, the text names the domain and the code.
    NSError plain("org.example.Test", 7);
    EXPECT_EQ(plain.localizedDescription(),
              "The operation couldn’t be completed. (org.example.Test error 7.)");

    // A provider answers keys for every error of its domain, here building the text from the
    // error's code.
    NSError::setUserInfoValueProvider(
        "org.example.Provided",
        [](const NSError& error, const std::string& key) -> std::optional<NSError::UserInfoValue> {
            if (key == NSLocalizedDescriptionKey) {
                return std::string("provided ") + std::to_string(error.code());
            }
            // Any other key gets no value from the provider.
            return std::nullopt;
        });
    EXPECT_EQ(NSError("org.example.Provided", 3).localizedDescription(), "provided 3");
    // Unregistering with nullptr keeps the provider out of later tests.
    NSError::setUserInfoValueProvider("org.example.Provided", nullptr);

    // A description stored in the user info is what what() returns.
    NSError described("d", 1, {{NSLocalizedDescriptionKey, std::string("stored")}});
    EXPECT_STREQ(described.what(), "stored");
}

TEST(Error, CurrentErrorKeepsOurErrorsAndWrapsForeignOnes) {
    try {
        throw NSError::posix(2, "/nowhere");
    } catch (...) {
        // Our own NSError keeps its domain and code when caught as any exception.
        auto error = currentError();
        EXPECT_EQ(error->domain(), NSPOSIXErrorDomain);
        EXPECT_EQ(error->code(), 2);
    }
    try {
        throw std::runtime_error("boom");
    } catch (...) {
        // A foreign exception is wrapped, its what() becoming the description.
        EXPECT_EQ(currentError()->localizedDescription(), "boom");
    }
}
