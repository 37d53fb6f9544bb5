#pragma once

#include <cstddef>
#include <cstdint>

namespace platform {

// The zero-filled memory of one picture. A large block is a mapping of its own, so that freeing
// it gives it back to the system at once: from the allocator's heap, a picture freed on one of
// a window's threads would stay in that thread's arena after the window is gone (the allocator
// raises its mapping threshold to the size of every mapped block freed, so after the first
// picture all later ones would come from the heaps).
class PixelMemory {
public:
    // From this size on a block is mapped; below it, it comes from the heap.
    static constexpr std::size_t mappingThreshold = std::size_t{128} << 10;
#if defined(__SANITIZE_ADDRESS__)
    // AddressSanitizer's heap sees a write past a picture, which a mapping's slack up to its
    // page's end would hide; and its allocator keeps no arenas.
    static constexpr bool mapsLargeBlocks = false;
#else
    static constexpr bool mapsLargeBlocks = true;
#endif

    PixelMemory() = default;
    // Empty when the memory cannot be had. `alignment` is a power of two.
    static PixelMemory allocate(std::size_t alignment, std::size_t size);

    PixelMemory(PixelMemory&& other) noexcept;
    PixelMemory& operator=(PixelMemory&& other) noexcept;
    PixelMemory(const PixelMemory&) = delete;
    PixelMemory& operator=(const PixelMemory&) = delete;
    ~PixelMemory();

    std::uint8_t* data() const { return data_; }
    std::size_t size() const { return size_; }
    bool isMapped() const { return mapped_; }
    explicit operator bool() const { return data_ != nullptr; }

private:
    PixelMemory(std::uint8_t* data, std::size_t size, bool mapped)
        : data_(data), size_(size), mapped_(mapped) {}
    void release() noexcept;

    std::uint8_t* data_ = nullptr;
    std::size_t size_ = 0;
    bool mapped_ = false;
};

}  // namespace platform
