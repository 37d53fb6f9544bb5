/*
 * Names a file by the device and inode numbers that stat reports for it, and turns that pair into
 * a "device:inode" text or into 16 bytes and back again, each form reading back as the same pair.
 * The hash folds both numbers into one value, so that identities can key unordered containers.
 */
#include "platform/foundation/FileIdentity.h"

#include <sys/stat.h>

#include <cerrno>
#include <charconv>

#include <fmt/format.h>

#include "platform/foundation/Error.h"

namespace platform {

namespace {

// Accepts only text that is all decimal digits and fits in 64 bits: "", "12x", "-1" and a number
// too large for 64 bits all give nothing.
std::optional<std::uint64_t> parseDecimal(std::string_view text) {
    std::uint64_t value = 0;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (text.empty() || error != std::errc() || end != text.data() + text.size()) {
        return std::nullopt;
    }
    return value;
}

}  // namespace

// stat follows links, so a link and the file it names get one identity; a path that cannot be
// stat'ed throws with the system's error number.
FileIdentity FileIdentity::ofFile(const std::string& path) {
    // A NUL byte would cut the path short and name another file.
    if (path.find('\0') != std::string::npos) {
        throw NSError::posix(ENOENT, path);
    }
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) {
        throw NSError::posix(errno, path);
    }
    return FileIdentity(static_cast<std::uint64_t>(info.st_dev),
                        static_cast<std::uint64_t>(info.st_ino));
}

std::string FileIdentity::stringValue() const {
    return fmt::format("{}:{}", device_, inode_);
}

// Splits at the first colon: "8:12" gives device 8 and inode 12, while "1:2:3" fails, as "2:3" is
// not all digits.
std::optional<FileIdentity> FileIdentity::fromString(std::string_view text) {
    auto colon = text.find(':');
    if (colon == std::string_view::npos) {
        return std::nullopt;
    }
    auto device = parseDecimal(text.substr(0, colon));
    auto inode = parseDecimal(text.substr(colon + 1));
    if (!device || !inode) {
        return std::nullopt;
    }
    return FileIdentity(*device, *inode);
}

// Big-endian, the device in bytes 0 to 7 and the inode in 8 to 15: device 0x0102 gives bytes[6] =
// 0x01 and bytes[7] = 0x02. fromBytes shifts them back in the same order.
FileIdentity::Bytes FileIdentity::bytes() const {
    Bytes bytes{};
    for (int i = 0; i < 8; ++i) {
        bytes[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(device_ >> (56 - 8 * i));
        bytes[static_cast<std::size_t>(8 + i)] = static_cast<std::uint8_t>(inode_ >> (56 - 8 * i));
    }
    return bytes;
}

FileIdentity FileIdentity::fromBytes(const Bytes& bytes) {
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    for (std::size_t i = 0; i < 8; ++i) {
        device = (device << 8) | bytes[i];
        inode = (inode << 8) | bytes[8 + i];
    }
    return FileIdentity(device, inode);
}

}  // namespace platform

std::size_t std::hash<platform::FileIdentity>::operator()(
    const platform::FileIdentity& identity) const noexcept {
    return std::hash<std::uint64_t>{}(identity.inode() ^
                                      (identity.device() * 0x9E3779B97F4A7C15ULL));
}
