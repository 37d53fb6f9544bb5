/*
 * Makes random version-4 UUIDs and converts them to and from text. The constructor fills the 16
 * bytes from the kernel's random source, then forces the version and variant bits. fromString
 * accepts only the 36-character dashed hex form, and uuidString writes that form back in
 * uppercase. The hash folds the two 8-byte halves into one word.
 */
#include "platform/foundation/UUID.h"

#include <sys/random.h>

#include <cerrno>
#include <cstring>
#include <random>

#include <fmt/format.h>

#include "platform/foundation/StringHelpers.h"

namespace platform {

namespace {

// The loop is needed because getrandom may return fewer bytes than asked for and may be
// interrupted by a signal; EINTR is retried, and any other error ends the loop.
void fillRandom(UUID::Bytes& bytes) {
    std::size_t filled = 0;
    while (filled < bytes.size()) {
        ssize_t count = getrandom(bytes.data() + filled, bytes.size() - filled, 0);
        if (count < 0) {
            if (errno == EINTR) {
                continue;
            }
            break;
        }
        filled += static_cast<std::size_t>(count);
    }
    // The fallback rewrites every byte, including those that getrandom had already filled.
    if (filled < bytes.size()) {
        // Kernels without getrandom(2): the library's device is the next best source.
        std::random_device device;
        for (auto& byte : bytes) {
            byte = static_cast<std::uint8_t>(device());
        }
    }
}

// The dash offsets of the 8-4-4-4-12 layout, which is 36 characters in all.
bool isDashPosition(std::size_t index) {
    return index == 8 || index == 13 || index == 18 || index == 23;
}

}  // namespace

UUID::UUID() {
    fillRandom(bytes_);
    // Keeps the low nibble and sets the high one to 4: 0xA7 becomes 0x47.
    bytes_[6] = static_cast<std::uint8_t>((bytes_[6] & 0x0F) | 0x40);  // version 4
    // Keeps the low six bits and sets the top two to 10: 0xFF becomes 0xBF.
    bytes_[8] = static_cast<std::uint8_t>((bytes_[8] & 0x3F) | 0x80);  // RFC 4122 variant
}

std::optional<UUID> UUID::fromString(std::string_view text) {
    // Only the exact length passes, so a braced form or one without dashes is refused.
    if (text.size() != 36) {
        return std::nullopt;
    }
    Bytes bytes{};
    std::size_t byteIndex = 0;
    for (std::size_t i = 0; i < text.size();) {
        if (isDashPosition(i)) {
            if (text[i] != '-') {
                return std::nullopt;
            }
            ++i;
            continue;
        }
        // Each hex pair starts on an even offset between dashes, so text[i + 1] never reaches past
        // offset 35; a negative digit value rejects the text.
        int high = hexDigitValue(text[i]);
        int low = hexDigitValue(text[i + 1]);
        if (high < 0 || low < 0) {
            return std::nullopt;
        }
        // Thirty-two hex digits fill exactly the sixteen bytes.
        bytes[byteIndex++] = static_cast<std::uint8_t>(high * 16 + low);
        i += 2;
    }
    return UUID(bytes);
}

std::string UUID::uuidString() const {
    const auto& b = bytes_;
    return fmt::format(
        "{:02X}{:02X}{:02X}{:02X}-{:02X}{:02X}-{:02X}{:02X}-{:02X}{:02X}-"
        "{:02X}{:02X}{:02X}{:02X}{:02X}{:02X}",
        b[0], b[1], b[2], b[3], b[4], b[5], b[6], b[7], b[8], b[9], b[10], b[11], b[12], b[13],
        b[14], b[15]);
}

}  // namespace platform

std::size_t std::hash<platform::UUID>::operator()(const platform::UUID& uuid) const noexcept {
    std::uint64_t high = 0;
    std::uint64_t low = 0;
    // memcpy reads the halves without alignment or aliasing concerns, in host byte order.
    std::memcpy(&high, uuid.bytes().data(), 8);
    std::memcpy(&low, uuid.bytes().data() + 8, 8);
    // The low half is multiplied before the XOR so that equal halves don't cancel each other to
    // zero.
    return std::hash<std::uint64_t>{}(high ^ (low * 0x9E3779B97F4A7C15ULL));
}
