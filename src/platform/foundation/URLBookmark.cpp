/*
 * Saves a file's place and finds it again. bookmarkData turns a file URL into its standardized
 * path plus the FileIdentity of that file, stored as a small CBOR map. URLByResolvingBookmarkData
 * parses that map back and checks with stat(2) that the path still names the same device and
 * inode. When it doesn't, it searches the folder of the stored path for an entry with that
 * identity and reports the result as stale. Each failure is thrown as an NSError: a
 * corrupt-bookmark error from parsing, an unsupported-scheme or POSIX error on creation, and a
 * no-such-file error when resolution finds nothing; the option arguments are not read.
 */
#include "platform/foundation/URLBookmark.h"

#include <sys/stat.h>

#include <cerrno>
#include <optional>
#include <string>

#include <QByteArray>
#include <QCborMap>
#include <QCborParserError>
#include <QCborValue>
#include <QLatin1String>

#include <fmt/format.h>

#include "platform/foundation/DirectoryEnumerator.h"
#include "platform/foundation/Error.h"
#include "platform/foundation/FileIdentity.h"

namespace platform {

namespace {

// A bookmark is the CBOR map {"$bookmark": 1, "path": <bytes>, "identity": <16 bytes>}. The path
// is kept as bytes because a file name need not be UTF-8.
const QLatin1String kVersionKey{"$bookmark"};
const QLatin1String kPathKey{"path"};
const QLatin1String kIdentityKey{"identity"};
// Compared exactly when parsing: any other number, and a missing or non-integer version, is
// refused.
constexpr qint64 kVersion = 1;

// What parse returns: by then the path is absolute and holds no NUL byte, and the identity had
// exactly the size of FileIdentity::Bytes.
struct Bookmark {
    std::string path;
    FileIdentity identity;
};

// Copies the bytes as they are, NUL and non-UTF-8 bytes included, so that CBOR stores them as a
// byte string rather than as text.
QByteArray toByteArray(const std::string& bytes) {
    return QByteArray(bytes.data(), static_cast<qsizetype>(bytes.size()));
}

// Thrown for every kind of data that parse refuses; the reason appears only in the debug
// description, never in the message shown to the user.
NSError corruptBookmarkError(const std::string& reason) {
    return NSError(NSCocoaErrorDomain, NSFileReadCorruptFileError,
                   {{NSLocalizedDescriptionKey,
                     std::string("The file couldn’t be opened because it isn’t in the correct "
                                 "format.")},
                    {NSDebugDescriptionErrorKey, "Not a bookmark: " + reason}});
}

// The error that resolution throws once both the stored path and the folder search fail. The
// underlying error is the stat failure when there was one; it is absent when the path exists but
// now names another file.
NSError noSuchFileError(const std::string& path, std::optional<NSError> underlying) {
    const std::string name = URL::fileURL(path).lastPathComponent();
    NSError::UserInfo info{
        {NSLocalizedDescriptionKey,
         fmt::format("The file “{}” couldn’t be opened because there is no such file.", name)},
        {NSFilePathErrorKey, path}};
    if (underlying) {
        info.emplace(NSUnderlyingErrorKey, underlying->clone());
    }
    return NSError(NSCocoaErrorDomain, NSFileReadNoSuchFileError, std::move(info));
}

Bookmark parse(const std::vector<std::uint8_t>& data) {
    const QByteArray bytes(reinterpret_cast<const char*>(data.data()),
                           static_cast<qsizetype>(data.size()));
    QCborParserError parseError;
    const QCborValue root = QCborValue::fromCbor(bytes, &parseError);
    // A nonzero offset short of the end means bytes follow the first value (two maps in a row, for
    // example), and those are refused too.
    if (parseError.error != QCborError::NoError || parseError.offset != bytes.size()) {
        throw corruptBookmarkError("the data is not one CBOR value");
    }
    if (!root.isMap()) {
        throw corruptBookmarkError("the data is not a map");
    }
    const QCborMap map = root.toMap();
    // toInteger(-1) gives -1 for a missing key or a value that isn't an integer, so both count as
    // an unknown version.
    if (map.value(kVersionKey).toInteger(-1) != kVersion) {
        throw corruptBookmarkError("unknown version");
    }
    const QCborValue path = map.value(kPathKey);
    const QCborValue identity = map.value(kIdentityKey);
    // A missing key yields an undefined value, which fails these tests just as a text string
    // would.
    if (!path.isByteArray() || !identity.isByteArray()) {
        throw corruptBookmarkError("path or identity missing");
    }
    const QByteArray pathBytes = path.toByteArray();
    const QByteArray identityBytes = identity.toByteArray();
    // A relative path would make stat resolve against the current directory, and a NUL would cut
    // the c_str() path short.
    if (!pathBytes.startsWith('/') || pathBytes.contains('\0') ||
        identityBytes.size() != static_cast<qsizetype>(FileIdentity::Bytes{}.size())) {
        throw corruptBookmarkError("malformed path or identity");
    }
    FileIdentity::Bytes identityArray{};
    std::copy(identityBytes.begin(), identityBytes.end(), identityArray.begin());
    return Bookmark{pathBytes.toStdString(), FileIdentity::fromBytes(identityArray)};
}

// The entry of `folder` that is the file `identity`; a real entry is preferred to a symbolic
// link that leads to the file, which would stop working if the file moved again.
std::optional<URL> findInFolder(const URL& folder, const FileIdentity& identity) {
    // A folder that can't be enumerated (gone, or not readable) simply yields no match.
    auto enumerator = DirectoryEnumerator::make(folder);
    if (!enumerator) {
        return std::nullopt;
    }
    std::optional<URL> link;
    // The first matching entry that isn't a link is returned at once; the first matching link is
    // only kept, for when no real entry turns up.
    while (auto entry = enumerator->nextObject()) {
        if (entry->identity != identity) {
            continue;
        }
        if (!entry->isSymbolicLink) {
            return entry->url;
        }
        if (!link) {
            link = entry->url;
        }
    }
    return link;
}

}  // namespace

// Options are accepted for the interface but change nothing.
std::vector<std::uint8_t> bookmarkData(const URL& url, NSURLBookmarkCreationOptions) {
    if (!url.isFileURL()) {
        throw NSError(NSCocoaErrorDomain, NSFileReadUnsupportedSchemeError,
                      {{NSLocalizedDescriptionKey,
                        std::string("The file couldn’t be opened because the specified URL type "
                                    "isn’t supported.")},
                       {NSDebugDescriptionErrorKey, "Not a file URL: " + url.absoluteString()}});
    }
    // A file URL that names no file here (another host, a NUL byte) has nothing to find again.
    const std::optional<std::string> fileSystemPath = url.fileSystemRepresentation();
    if (!fileSystemPath) {
        // A file URL on another host, or one whose path holds a NUL byte, fails here with ENOENT
        // before the file system is touched.
        throw NSError::posix(ENOENT, url.absoluteString());
    }
    // Standardizing removes "." and "..", so that at resolution the folder to search is the real
    // parent: "/a/b/../c.txt" is stored as "/a/c.txt".
    const std::string path = URL::fileURL(*fileSystemPath).standardizedFileURL().path();
    const FileIdentity identity = FileIdentity::ofFile(path);
    const FileIdentity::Bytes identityBytes = identity.bytes();

    QCborMap map;
    map.insert(kVersionKey, kVersion);
    map.insert(kPathKey, toByteArray(path));
    map.insert(kIdentityKey, QByteArray(reinterpret_cast<const char*>(identityBytes.data()),
                                        static_cast<qsizetype>(identityBytes.size())));
    const QByteArray encoded = map.toCborValue().toCbor();
    return std::vector<std::uint8_t>(encoded.begin(), encoded.end());
}

URL URLByResolvingBookmarkData(const std::vector<std::uint8_t>& data,
                               NSURLBookmarkResolutionOptions, bool& bookmarkDataIsStale) {
    // Reset first, so that the caller sees true only when the folder search found the file.
    bookmarkDataIsStale = false;
    const Bookmark bookmark = parse(data);

    std::optional<NSError> statError;
    struct stat info {};
    // The device and inode that stat reports form the identity that is compared with the stored
    // one.
    if (::stat(bookmark.path.c_str(), &info) == 0) {
        const FileIdentity current(static_cast<std::uint64_t>(info.st_dev),
                                   static_cast<std::uint64_t>(info.st_ino));
        if (current == bookmark.identity) {
            return URL::fileURL(bookmark.path);
        }
    } else {
        // errno is read right away, before any later call can change it.
        statError = NSError::posix(errno, bookmark.path);
    }

    // The path is gone or names another file now: the file may have been renamed in place.
    if (auto found = findInFolder(URL::fileURL(bookmark.path).deletingLastPathComponent(),
                                  bookmark.identity)) {
        // Stale tells the caller to make new bookmark data for the URL that was found.
        bookmarkDataIsStale = true;
        return *found;
    }
    throw noSuchFileError(bookmark.path, std::move(statError));
}

}  // namespace platform
