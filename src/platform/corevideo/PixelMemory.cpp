#include "platform/corevideo/PixelMemory.h"

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <utility>

namespace platform {

namespace {

// A page of the kernel's transparent huge pages. A UHD picture takes 3,000 to 6,000 faults of
// ordinary pages when first touched, which cost far more CPU than the decoding of the frame; in
// huge pages it takes a handful.
constexpr std::size_t hugePageSize = std::size_t{2} << 20;

std::size_t pageSize() {
    static const std::size_t size = [] {
        const long value = sysconf(_SC_PAGESIZE);
        return value > 0 ? static_cast<std::size_t>(value) : std::size_t{4096};
    }();
    return size;
}

std::size_t roundUp(std::size_t value, std::size_t multiple) {
    return (value + multiple - 1) / multiple * multiple;
}

// A mapping of `size` bytes whose start is a multiple of `alignment`: a larger one is made and
// its ends are unmapped.
std::uint8_t* mapAligned(std::size_t alignment, std::size_t size) {
    const std::size_t page = pageSize();
    alignment = std::max(alignment, page);
    const std::size_t length = roundUp(size, page);
    if (length < size || length > SIZE_MAX - alignment) {
        return nullptr;
    }
    const std::size_t reserved = alignment == page ? length : length + alignment - page;
    void* mapping =
        mmap(nullptr, reserved, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (mapping == MAP_FAILED) {
        return nullptr;
    }
    auto* start = static_cast<std::uint8_t*>(mapping);
    const auto address = reinterpret_cast<std::uintptr_t>(start);
    auto* aligned = start + (roundUp(address, alignment) - address);
    if (aligned != start) {
        munmap(start, static_cast<std::size_t>(aligned - start));
    }
    if (std::uint8_t* end = aligned + length; end != start + reserved) {
        munmap(end, static_cast<std::size_t>(start + reserved - end));
    }
    return aligned;
}

}  // namespace

PixelMemory PixelMemory::allocate(std::size_t alignment, std::size_t size) {
    if (size == 0) {
        return {};
    }
    if (size < mappingThreshold || !mapsLargeBlocks) {
        const std::size_t rounded = roundUp(size, alignment);
        auto* memory = static_cast<std::uint8_t*>(std::aligned_alloc(alignment, rounded));
        if (memory == nullptr) {
            return {};
        }
        std::memset(memory, 0, rounded);
        return PixelMemory(memory, size, false);
    }
    // The kernel hands out zeroed pages, and only as they are touched.
    if (size < hugePageSize) {
        auto* memory = mapAligned(alignment, size);
        return memory != nullptr ? PixelMemory(memory, size, true) : PixelMemory();
    }
    auto* memory = mapAligned(std::max(alignment, hugePageSize), size);
    if (memory == nullptr) {
        return {};
    }
    // A hint only: it works without.
    madvise(memory, size / hugePageSize * hugePageSize, MADV_HUGEPAGE);
    return PixelMemory(memory, size, true);
}

PixelMemory::PixelMemory(PixelMemory&& other) noexcept
    : data_(std::exchange(other.data_, nullptr)),
      size_(std::exchange(other.size_, 0)),
      mapped_(std::exchange(other.mapped_, false)) {}

PixelMemory& PixelMemory::operator=(PixelMemory&& other) noexcept {
    if (this != &other) {
        release();
        data_ = std::exchange(other.data_, nullptr);
        size_ = std::exchange(other.size_, 0);
        mapped_ = std::exchange(other.mapped_, false);
    }
    return *this;
}

PixelMemory::~PixelMemory() {
    release();
}

void PixelMemory::release() noexcept {
    if (data_ == nullptr) {
        return;
    }
    if (mapped_) {
        munmap(data_, roundUp(size_, pageSize()));
    } else {
        std::free(data_);
    }
    data_ = nullptr;
    size_ = 0;
    mapped_ = false;
}

}  // namespace platform
