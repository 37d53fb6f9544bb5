#include "platform/foundation/StoredFileReader.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <mutex>
#include <set>
#include <utility>

#include <fmt/format.h>

#include "platform/foundation/Log.h"
#include "platform/foundation/NeverDestroyed.h"

namespace platform {

namespace {

// Whether this line about this file is new in this run: the preferences are looked at again at
// every save, and saying so each time would bury the other lines. Reached from queues that may
// still save while the process exits.
bool isFirstTelling(const std::string& path, const std::string& why) {
    static NeverDestroyed<std::mutex> mutex;
    static NeverDestroyed<std::set<std::pair<std::string, std::string>>> told;
    std::lock_guard lock(mutex.get());
    return told->emplace(path, why).second;
}

// "It is", or where the links of `path` lead: a link to a device is set up on purpose, and the
// device it names is what the user must recognise.
std::string subject(const std::string& path) {
    char* real = ::realpath(path.c_str(), nullptr);
    if (real == nullptr) {
        return "it is";
    }
    std::string target = real;
    std::free(real);
    return target == path ? std::string("it is") : fmt::format("it links to {}, which is", target);
}

std::string sizeText(std::uint64_t bytes) {
    const char* units[] = {"KiB", "MiB", "GiB"};
    double size = static_cast<double>(bytes) / 1024;
    int unit = 0;
    for (; unit < 2 && size >= 1024; ++unit) {
        size /= 1024;
    }
    return fmt::format("{:.1f} {}", size, units[unit]);
}

}  // namespace

std::string fileTypeName(mode_t mode) {
    switch (mode & S_IFMT) {
        case S_IFREG:
            return "a regular file";
        case S_IFDIR:
            return "a folder";
        case S_IFCHR:
            return "a character device";
        case S_IFBLK:
            return "a block device";
        case S_IFIFO:
            return "a FIFO";
        case S_IFSOCK:
            return "a socket";
        case S_IFLNK:
            return "a symbolic link";
        default:
            return "not a file";
    }
}

StoredFileReader::StoredFileReader(std::string path, std::string contentName,
                                   std::size_t maximumSize)
    : path_(std::move(path)), contentName_(std::move(contentName)), maximumSize_(maximumSize) {}

StoredFileReader::Result StoredFileReader::setAside(Outcome outcome, const std::string& why) const {
    if (isFirstTelling(path_, why)) {
        logWarning("Ignoring {} in {}: {}.", contentName_, path_, why);
    }
    return {outcome, {}, 0};
}

std::optional<StoredFileReader::Result> StoredFileReader::refusal(const struct stat& status) const {
    if (!S_ISREG(status.st_mode)) {
        return setAside(
            Outcome::notRegular,
            fmt::format("{} {}, not a regular file", subject(path_), fileTypeName(status.st_mode)));
    }
    if (const auto size = static_cast<std::uint64_t>(status.st_size); size > maximumSize_) {
        std::string held = sizeText(size);
        std::string largest = sizeText(maximumSize_);
        // Rounded alike, a size just past the bound would read as the bound itself.
        if (held == largest) {
            held = fmt::format("{} bytes", size);
            largest = fmt::format("{} bytes", maximumSize_);
        }
        return setAside(
            Outcome::tooLarge,
            fmt::format("it holds {}, more than such a file ever holds ({})", held, largest));
    }
    return std::nullopt;
}

StoredFileReader::Result StoredFileReader::check() const {
    struct stat status {};
    if (::stat(path_.c_str(), &status) != 0) {
        const int error = errno;
        return error == ENOENT ? Result{} : Result{Outcome::failed, {}, error};
    }
    if (auto refused = refusal(status)) {
        return *refused;
    }
    return {Outcome::usable, {}, 0};
}

StoredFileReader::Result StoredFileReader::read() const {
    // Looked at before it is opened: opening some devices does something (a tape rewinds).
    Result result = check();
    if (result.outcome != Outcome::usable) {
        return result;
    }
    // What was a regular file a moment ago may have been replaced by a FIFO meanwhile.
    const int descriptor = ::open(path_.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (descriptor < 0) {
        const int error = errno;
        return error == ENOENT ? Result{} : Result{Outcome::failed, {}, error};
    }
    struct stat status {};
    if (::fstat(descriptor, &status) != 0) {
        result = {Outcome::failed, {}, errno};
    } else if (auto refused = refusal(status)) {
        result = *refused;
    } else {
        // Read up to one byte past the largest size, which tells a file that grew meanwhile.
        std::string& contents = result.contents;
        contents.reserve(static_cast<std::size_t>(status.st_size));
        char buffer[65536];
        while (contents.size() <= maximumSize_) {
            const ssize_t count = ::read(descriptor, buffer, sizeof buffer);
            if (count < 0 && errno == EINTR) {
                continue;
            }
            if (count < 0) {
                result = {Outcome::failed, {}, errno};
                break;
            }
            if (count == 0) {
                break;
            }
            contents.append(buffer, static_cast<std::size_t>(count));
        }
        if (result.outcome == Outcome::usable && contents.size() > maximumSize_) {
            status.st_size = static_cast<off_t>(contents.size());
            result = *refusal(status);
        }
    }
    ::close(descriptor);
    return result;
}

}  // namespace platform
