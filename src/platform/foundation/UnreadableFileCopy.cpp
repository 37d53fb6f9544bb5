/*
 * Keeps a copy of a stored file that couldn't be read whole, beside the original, before the
 * original is written over. keepUnreadableFile tries numbered names until one is free or already
 * holds the same bytes. logUnreadableFileKept issues the warning about it, and mendIniFile chains
 * reading, decoding, the copy and the rewrite for an INI file.
 */
#include "platform/foundation/UnreadableFileCopy.h"

#include <sys/stat.h>

#include <cerrno>
#include <filesystem>

#include <fmt/format.h>

#include "platform/foundation/IniFileDecoder.h"
#include "platform/foundation/IniFileEncoder.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/StoredFileReader.h"

namespace platform {

namespace {

// How many copies of one file's unreadable states are kept before the user has a look.
constexpr int kMostCopies = 100;

// For "/c/quillon-player.conf", number 1 gives "/c/quillon-player.unreadable.conf" and number 3
// gives "/c/quillon-player.unreadable-3.conf"; a name without an extension just gets the suffix.
std::string copyPath(const std::filesystem::path& path, int number) {
    const std::string suffix = number == 1 ? ".unreadable" : fmt::format(".unreadable-{}", number);
    return (path.parent_path() / (path.stem().string() + suffix + path.extension().string()))
        .string();
}

// A folder that could not be flushed still holds the new contents.
bool isWritten(const std::optional<FileWriteFailure>& failure) {
    return !failure || failure->step == FileWriteStep::syncFolder;
}

}  // namespace

UnreadableFileCopy keepUnreadableFile(const std::string& path, std::string_view contents) {
    // At most kMostCopies names are tried, so the loop ends even when every one of them holds
    // other bytes.
    for (int number = 1; number <= kMostCopies; ++number) {
        std::string candidate = copyPath(path, number);
        struct stat status {};
        // lstat counts any entry as taken, a dangling symbolic link included.
        if (::lstat(candidate.c_str(), &status) == 0) {
            // A copy that already holds these bytes is reused, so the same unreadable file doesn't
            // pile up copies each time it is met.
            if (AtomicFileWriter(candidate, {}).holds(contents)) {
                return {std::move(candidate), std::nullopt};
            }
            continue;
        }
        // A free name gets the bytes. Any failure other than a late folder flush is returned with
        // an empty path.
        if (auto failure = replaceFileContents(candidate, contents); !isWritten(failure)) {
            return {{}, failure};
        }
        return {std::move(candidate), std::nullopt};
    }
    // Every name was taken by other bytes, which is reported as EEXIST at the open step.
    return {{}, FileWriteFailure{FileWriteStep::open, EEXIST, 0, {}}};
}

void logUnreadableFileKept(std::string_view contentName, const std::string& path,
                           std::string_view fault, const std::string& copyPath) {
    std::string subject(contentName);
    // Only an ASCII lowercase first letter is raised: "the user defaults" becomes "The user
    // defaults".
    if (!subject.empty() && subject.front() >= 'a' && subject.front() <= 'z') {
        subject.front() = static_cast<char>(subject.front() - 'a' + 'A');
    }
    logWarning(
        "{} in {} could not be read whole ({}): the file as it was is kept in {}, and what could "
        "be read of it is stored anew.",
        subject, path, fault, copyPath);
}

bool mendIniFile(const std::string& path, std::string_view contentName) {
    const StoredFileReader::Result file = StoredFileReader(path, std::string(contentName)).read();
    if (file.outcome != StoredFileReader::Outcome::usable) {
        // QSettings writes over no file it could not open.
        return !file.isSetAside();
    }
    const IniFileContents contents = decodeIniFile(file.contents);
    // The file decoded without a fault, so it may be written over as it is.
    if (!contents.fault) {
        return true;
    }
    const std::string fault = contents.fault->description();
    // The copy comes first, and the file is rewritten only when the copy succeeded, so the
    // unreadable lines are never lost from both places.
    const UnreadableFileCopy copy = keepUnreadableFile(path, file.contents);
    std::optional<FileWriteFailure> failure = copy.failure;
    if (!failure) {
        const QByteArray text = encodeIniFile(contents.values);
        failure = replaceFileContents(
            path, std::string_view(text.constData(), static_cast<std::size_t>(text.size())));
    }
    // The failure here is either the copy's or the rewrite's; a late folder flush counts as
    // written.
    if (!isWritten(failure)) {
        logError("Failed to store {} in {}: {}, and the file could not be mended ({}).",
                 contentName, path, fault, failure->reason());
        return false;
    }
    logUnreadableFileKept(contentName, path, fault, copy.path);
    return true;
}

}  // namespace platform
