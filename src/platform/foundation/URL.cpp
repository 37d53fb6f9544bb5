/*
 * A URL is kept as separate parts, each stored percent-encoded: scheme, an optional authority, the
 * path, an optional query and an optional fragment. Parsing splits text into these parts and
 * encodes only the characters a part can't hold, and absoluteString joins them back together.
 * Accessors that return text (host, path, lastPathComponent, pathComponents) decode on the way
 * out, while builders such as fileURL, appendingPathComponent and withDecodedPath encode
 * everything outside pchar. The file-system transforms work on the decoded path and encode the
 * result again. Hashing uses the joined string.
 */
#include "platform/foundation/URL.h"

#include <algorithm>
#include <filesystem>
#include <ostream>
#include <system_error>

namespace platform {

namespace {

bool isAlpha(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}
bool isDigit(char c) {
    return c >= '0' && c <= '9';
}
bool isHex(char c) {
    return isDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// Meant only for characters that pass isHex. OR-ing with 0x20 lowers A–F, so 'C' (0x43) becomes
// 'c', which gives 12.
int hexValue(char c) {
    if (isDigit(c)) {
        return c - '0';
    }
    return (c | 0x20) - 'a' + 10;
}

bool isUnreserved(char c) {
    return isAlpha(c) || isDigit(c) || c == '-' || c == '.' || c == '_' || c == '~';
}

bool isSubDelimiter(char c) {
    return std::string_view("!$&'()*+,;=").find(c) != std::string_view::npos;
}

// pchar of RFC 3986 less the percent sign, plus the characters each part may also hold.
bool isAllowed(char c, std::string_view extra) {
    return isUnreserved(c) || isSubDelimiter(c) || c == ':' || c == '@' ||
           extra.find(c) != std::string_view::npos;
}

// Writes upper-case hex digits: a space (0x20) becomes "%20".
void appendEncodedByte(std::string& out, unsigned char byte) {
    static constexpr char digits[] = "0123456789ABCDEF";
    out += '%';
    out += digits[byte >> 4];
    out += digits[byte & 0x0F];
}

// Encodes what the part can't hold and keeps escapes that are already there.
std::string encodeInvalid(std::string_view text, std::string_view extra) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        // An existing "%XX" passes through untouched. A '%' without two hex digits after it is
        // encoded itself, as "%25".
        if (c == '%' && i + 2 < text.size() && isHex(text[i + 1]) && isHex(text[i + 2])) {
            out += c;
        } else if (c != '%' && isAllowed(c, extra)) {
            out += c;
        } else {
            appendEncodedByte(out, static_cast<unsigned char>(c));
        }
    }
    return out;
}

// Encodes everything but pchar (and the extra characters): for text that holds no escapes.
std::string encodeAll(std::string_view text, std::string_view extra) {
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        if (isAllowed(c, extra)) {
            out += c;
        } else {
            appendEncodedByte(out, static_cast<unsigned char>(c));
        }
    }
    return out;
}

// Decoded bytes may be anything, including NUL and bytes that are not UTF-8;
// fileSystemRepresentation checks for NUL.
std::string decode(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '%' && i + 2 < text.size() && isHex(text[i + 1]) && isHex(text[i + 2])) {
            out += static_cast<char>(hexValue(text[i + 1]) * 16 + hexValue(text[i + 2]));
            i += 2;
        } else {
            out += text[i];
        }
    }
    return out;
}

bool isScheme(std::string_view text) {
    // This is RFC 3986's scheme form: a letter, then letters, digits, '+', '-' or '.'.
    return !text.empty() && isAlpha(text[0]) && std::all_of(text.begin(), text.end(), [](char c) {
        return isAlpha(c) || isDigit(c) || c == '+' || c == '-' || c == '.';
    });
}

bool equalsIgnoringCase(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return (isAlpha(x) ? (x | 0x20) : x) == (isAlpha(y) ? (y | 0x20) : y);
           });
}

// The path without its trailing slash, unless it is the root.
std::string_view withoutTrailingSlash(std::string_view path) {
    while (path.size() > 1 && path.back() == '/') {
        path.remove_suffix(1);
    }
    return path;
}

// Where the extension's dot is in a last path component, or npos.
std::size_t extensionDot(std::string_view name) {
    auto dot = name.rfind('.');
    // A leading dot (".profile") or a trailing dot ("name.") gives no extension. For "a.tar.gz"
    // the dot found is the one before "gz".
    if (dot == std::string_view::npos || dot == 0 || dot + 1 == name.size()) {
        return std::string_view::npos;
    }
    return dot;
}

}  // namespace

// Never rejects non-empty text: the text is split into parts, not validated.
std::optional<URL> URL::fromString(std::string_view text) {
    if (text.empty()) {
        return std::nullopt;
    }
    URL url;
    std::string_view rest = text;
    auto delimiter = rest.find_first_of(":/?#");
    // A colon ends a scheme only if it comes before any '/', '?' or '#' and the text before it is
    // a valid scheme. In "a/b:c" the slash comes first, and "1x:y" begins with a digit, so in both
    // cases the whole text is a path.
    if (delimiter != std::string_view::npos && rest[delimiter] == ':' &&
        isScheme(rest.substr(0, delimiter))) {
        url.scheme_ = std::string(rest.substr(0, delimiter));
        rest.remove_prefix(delimiter + 1);
    }
    if (rest.starts_with("//")) {
        rest.remove_prefix(2);
        auto end = std::min(rest.find_first_of("/?#"), rest.size());
        // Brackets are allowed so that IPv6 literals survive.
        url.authority_ = encodeInvalid(rest.substr(0, end), "[]");
        rest.remove_prefix(end);
    }
    auto pathEnd = std::min(rest.find_first_of("?#"), rest.size());
    url.path_ = encodeInvalid(rest.substr(0, pathEnd), "/");
    rest.remove_prefix(pathEnd);
    if (rest.starts_with('?')) {
        rest.remove_prefix(1);
        auto end = std::min(rest.find('#'), rest.size());
        url.query_ = encodeInvalid(rest.substr(0, end), "/?");
        rest.remove_prefix(end);
    }
    if (rest.starts_with('#')) {
        url.fragment_ = encodeInvalid(rest.substr(1), "/?");
    }
    return url;
}

// A relative path is joined to the current directory without being normalized, so "a/../b" stays
// as written. encodeAll also encodes '%', since a path holds no escapes: "/a%b" becomes "/a%25b".
URL URL::fileURL(std::string_view path) {
    std::string absolute(path);
    if (!absolute.starts_with('/')) {
        std::error_code error;
        std::string directory = std::filesystem::current_path(error).string();
        if (!directory.ends_with('/')) {
            directory += '/';
        }
        absolute = directory + absolute;
    }
    URL url;
    url.scheme_ = "file";
    url.authority_ = "";
    url.path_ = encodeAll(absolute, "/");
    return url;
}

std::optional<URL> URL::fromHandedOverURI(std::string_view text) {
    auto url = fromString(text);
    if (!url) {
        return std::nullopt;
    }
    // Text without a scheme becomes a path reference with no authority, and its query and fragment
    // are dropped. "/tmp/a" gets the path "./tmp/a" and reads back as "file:./tmp/a".
    if (url->scheme_.empty()) {
        URL reference;
        reference.scheme_ = "file";
        const std::string_view path =
            text.substr(0, std::min(text.find_first_of("?#"), text.size()));
        reference.path_ =
            encodeInvalid(path.starts_with('/') ? "." + std::string(path) : std::string(path), "/");
        return reference;
    }
    if (url->isFileURL()) {
        if (auto path = url->fileSystemRepresentation()) {
            return fileURL(*path);
        }
    }
    return url;
}

bool URL::isFileURL() const {
    return equalsIgnoringCase(scheme_, "file");
}

// Drops userinfo up to the last '@', then drops the port. "u@[::1]:8080" gives "[::1]", while
// "[::1]" alone keeps its inner colons because a ']' follows them.
std::string URL::host() const {
    if (!authority_) {
        return {};
    }
    std::string_view host = *authority_;
    if (auto at = host.rfind('@'); at != std::string_view::npos) {
        host.remove_prefix(at + 1);
    }
    // A port follows the last colon, unless that colon is inside an IPv6 literal.
    auto colon = host.rfind(':');
    if (colon != std::string_view::npos && host.find(']', colon) == std::string_view::npos) {
        host = host.substr(0, colon);
    }
    return decode(host);
}

std::string URL::path() const {
    return decode(withoutTrailingSlash(path_));
}

// Only absolute file paths with an empty or "localhost" authority qualify. An encoded "%2F" would
// decode into a separator the URL never had, and a decoded NUL can't be part of a file system
// path, so both are refused.
std::optional<std::string> URL::fileSystemRepresentation() const {
    if (!isFileURL() || !path_.starts_with('/')) {
        return std::nullopt;
    }
    if (authority_ && !authority_->empty() && !equalsIgnoringCase(*authority_, "localhost")) {
        return std::nullopt;
    }
    for (std::size_t at = path_.find('%'); at != std::string::npos; at = path_.find('%', at + 1)) {
        // substr clamps at the end, so a '%' near the end is compared on fewer than three
        // characters and doesn't match.
        if (equalsIgnoringCase(std::string_view(path_).substr(at, 3), "%2f")) {
            return std::nullopt;
        }
    }
    std::string decoded = path();
    if (decoded.find('\0') != std::string::npos) {
        return std::nullopt;
    }
    return decoded;
}

std::string URL::absoluteString() const {
    std::string text;
    if (!scheme_.empty()) {
        text += scheme_;
        text += ':';
    }
    if (authority_) {
        text += "//";
        text += *authority_;
    }
    text += path_;
    if (query_) {
        text += '?';
        text += *query_;
    }
    if (fragment_) {
        text += '#';
        text += *fragment_;
    }
    return text;
}

std::string URL::lastPathComponent() const {
    std::string_view path = withoutTrailingSlash(path_);
    if (path.empty() || path == "/") {
        return std::string(path);
    }
    // A path with no slash gives npos + 1, which is 0, so the whole path is the name: "b%20c"
    // gives "b c".
    return decode(path.substr(path.rfind('/') + 1));
}

std::string URL::pathExtension() const {
    std::string name = lastPathComponent();
    auto dot = extensionDot(name);
    return dot == std::string::npos ? std::string() : name.substr(dot + 1);
}

// Empty segments are skipped: "/a//b/" gives "/", "a", "b".
std::vector<std::string> URL::pathComponents() const {
    std::vector<std::string> components;
    std::string_view path = path_;
    if (path.starts_with('/')) {
        components.emplace_back("/");
    }
    while (!path.empty()) {
        auto slash = std::min(path.find('/'), path.size());
        if (slash > 0) {
            components.push_back(decode(path.substr(0, slash)));
        }
        path.remove_prefix(std::min(slash + 1, path.size()));
    }
    return components;
}

URL URL::deletingLastPathComponent() const {
    URL url = *this;
    std::string_view path = withoutTrailingSlash(path_);
    if (path.empty() || path == "/") {
        // The root has no parent; an empty path has no component to delete.
        return url;
    }
    auto slash = path.rfind('/');
    // "/a/b" gives "/a/", and a path with no slash, such as "name", gives "./". The parent always
    // keeps a trailing slash.
    url.path_ = slash == std::string_view::npos ? "./" : std::string(path.substr(0, slash + 1));
    return url;
}

URL URL::deletingPathExtension() const {
    std::string_view path = withoutTrailingSlash(path_);
    // Trailing slashes are put back after the extension is removed: "/a/b.txt/" gives "/a/b/".
    std::string_view trailing = std::string_view(path_).substr(path.size());
    auto nameStart = path.rfind('/');
    nameStart = nameStart == std::string_view::npos ? 0 : nameStart + 1;
    auto dot = extensionDot(path.substr(nameStart));
    if (path == "/" || dot == std::string_view::npos) {
        return *this;
    }
    URL url = *this;
    url.path_ = std::string(path.substr(0, nameStart + dot)) + std::string(trailing);
    return url;
}

URL URL::appendingPathComponent(std::string_view component) const {
    // Leading slashes are stripped, so the component is added to the path instead of replacing it.
    while (component.starts_with('/')) {
        component.remove_prefix(1);
    }
    URL url = *this;
    if (!url.path_.empty() ? !url.path_.ends_with('/') : url.authority_.has_value()) {
        url.path_ += '/';
    }
    url.path_ += encodeAll(component, "/");
    return url;
}

// `path` is decoded text, so a '%' in it is encoded literally.
URL URL::withDecodedPath(const std::string& path, bool trailingSlash) const {
    URL url = *this;
    url.path_ = encodeAll(path, "/");
    if (trailingSlash && !url.path_.ends_with('/')) {
        url.path_ += '/';
    }
    return url;
}

URL URL::resolvingSymlinksInPath() const {
    if (!isFileURL() || path_.empty()) {
        return *this;
    }
    std::error_code error;
    // weakly_canonical resolves links in the part of the path that exists. On any error the URL
    // stays as it is, and the original trailing slash is kept.
    auto resolved = std::filesystem::weakly_canonical(std::filesystem::path(path()), error);
    if (error) {
        return *this;
    }
    return withDecodedPath(std::string(withoutTrailingSlash(resolved.string())),
                           path_.size() > 1 && path_.ends_with('/'));
}

URL URL::standardizedFileURL() const {
    if (!isFileURL() || path_.empty()) {
        return *this;
    }
    // lexically_normal removes "." and ".." without touching the file system: "/a/./b/../c" gives
    // "/a/c".
    auto normal = std::filesystem::path(path()).lexically_normal().string();
    return withDecodedPath(std::string(withoutTrailingSlash(normal)),
                           path_.size() > 1 && path_.ends_with('/'));
}

std::ostream& operator<<(std::ostream& stream, const URL& url) {
    return stream << url.absoluteString();
}

}  // namespace platform

std::size_t std::hash<platform::URL>::operator()(const platform::URL& url) const noexcept {
    // URLs with equal absolute strings hash alike.
    return std::hash<std::string>{}(url.absoluteString());
}
