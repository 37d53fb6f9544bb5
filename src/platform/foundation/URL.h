#pragma once

#include <compare>
#include <cstddef>
#include <iosfwd>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

// A URL as the system handles them: mostly file URLs, kept as text. The text is stored as
// given, except that characters a URL can't hold (spaces, non-ASCII bytes, stray '%') are
// percent-encoded; the scheme keeps its spelling. Path accessors return decoded text (raw
// bytes: a file name need not be UTF-8).
class URL {
public:
    // Parses "scheme://authority/path?query#fragment" and relative references (no scheme: an
    // empty scheme). Only the empty string is refused. A colon preceded by something that can't
    // be a scheme (such as "My Film: Part 2.mkv") is part of a relative path.
    static std::optional<URL> fromString(std::string_view text);

    // "file://" plus the encoded path; a relative path is taken from the current directory.
    static URL fileURL(std::string_view path);

    // A URI that another program handed over (a drop, a request to open files), as the file it
    // names is opened: a file URI whose file system representation exists becomes the file URL
    // of that path ("localhost", a query and a fragment dropped). Other file URIs are kept, and
    // a relative reference becomes a file URL with a relative path ("./" before one that starts
    // with a slash), so that each names no file and opening it fails as for a missing file: the
    // receiver's current folder is not the sender's. URIs of other schemes are kept as they are.
    // None for the empty string.
    static std::optional<URL> fromHandedOverURI(std::string_view text);

    const std::string& scheme() const { return scheme_; }
    bool isFileURL() const;
    // The decoded host, or empty.
    std::string host() const;
    // The decoded path, without a trailing slash (the root stays "/").
    std::string path() const;
    // The bytes to hand to the file system for a file URL that names a file on this machine:
    // its decoded path, where the host is empty or "localhost" (or absent) and the path is
    // absolute and holds neither a NUL byte nor an escaped slash (bytes that no file name holds,
    // which would cut the path short or add a folder to it). None otherwise.
    std::optional<std::string> fileSystemRepresentation() const;
    std::string absoluteString() const;

    std::string lastPathComponent() const;
    // The text after the last dot of the last component; none when that component starts or
    // ends with the dot (".hidden", "name.").
    std::string pathExtension() const;
    std::vector<std::string> pathComponents() const;

    URL deletingLastPathComponent() const;
    URL deletingPathExtension() const;
    // The component is encoded; slashes in it add several components.
    URL appendingPathComponent(std::string_view component) const;

    // File URLs only (others come back unchanged): the path with its symbolic links resolved
    // and "." and ".." removed; the parts that don't exist are only standardized.
    URL resolvingSymlinksInPath() const;
    // File URLs only: "." and ".." removed without looking at the file system.
    URL standardizedFileURL() const;

    friend bool operator==(const URL&, const URL&) = default;
    friend auto operator<=>(const URL&, const URL&) = default;
    friend std::ostream& operator<<(std::ostream& stream, const URL& url);

private:
    URL() = default;
    URL withDecodedPath(const std::string& path, bool trailingSlash) const;

    std::string scheme_;
    std::optional<std::string> authority_;
    std::string path_;  // encoded
    std::optional<std::string> query_;
    std::optional<std::string> fragment_;
};

}  // namespace platform

template <>
struct std::hash<platform::URL> {
    std::size_t operator()(const platform::URL& url) const noexcept;
};
