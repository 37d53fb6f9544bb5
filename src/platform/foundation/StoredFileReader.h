#pragma once

#include <sys/stat.h>

#include <cstddef>
#include <optional>
#include <string>

namespace platform {

// Reads a file that the program keeps in the user's folders (the stored windows, the
// preferences) as users and accidents leave it. Only a regular file is opened, its links
// followed, and only up to a size far above anything the program writes there: a FIFO would
// block the reader for good, a device would be opened for nothing or never end (a link to a zero
// device). Anything else is set aside with one warning that names it and says why, once per file
// and cause in a run, and the caller goes on as if there were no file.
class StoredFileReader {
public:
    enum class Outcome {
        missing,     // no file (a link to nothing counts as none)
        usable,      // a regular file of at most the largest size
        notRegular,  // a device, a FIFO, a folder...: set aside
        tooLarge,    // a regular file larger than that: set aside
        failed,      // the system would not tell or give it (no permission, links that loop)
    };
    // What the program keeps in one such file takes kilobytes (a window, about one): a file a
    // thousand times larger is none of its own, and reading it would hold up the start.
    static constexpr std::size_t kLargestFile = 4 * 1024 * 1024;

    struct Result {
        Outcome outcome = Outcome::missing;
        // What read() found in a usable file.
        std::string contents;
        // Why it failed: the system's error number.
        int error = 0;

        // Something stands there that is not to be read: the caller goes on without it.
        bool isSetAside() const {
            return outcome == Outcome::notRegular || outcome == Outcome::tooLarge;
        }
    };

    // `contentName` names what the file holds, as the warning says it ("the stored windows").
    StoredFileReader(std::string path, std::string contentName,
                     std::size_t maximumSize = kLargestFile);

    // Whether the file may be read, without opening it: for readers that go by the path
    // themselves (QSettings).
    Result check() const;
    // The file's content, when it is usable; opened without blocking, checked again once open.
    Result read() const;

private:
    Result setAside(Outcome outcome, const std::string& why) const;
    // The outcome of what `status` says of the file, were it opened.
    std::optional<Result> refusal(const struct stat& status) const;

    std::string path_;
    std::string contentName_;
    std::size_t maximumSize_;
};

// What a file of this mode is, in words ("a FIFO", "a character device", "a folder").
std::string fileTypeName(mode_t mode);

}  // namespace platform
