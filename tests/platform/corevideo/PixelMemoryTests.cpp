/*
 * Checks that PixelMemory serves blocks at or above its mapping threshold as zeroed, aligned
 * mappings that are unmapped once their owner lets go, while smaller blocks come from the heap. It
 * then checks that a CVPixelBufferPool keeps its pictures' memory mapped while the pool lives, and
 * that each picture is unmapped once neither the pool nor a buffer holds it. Both tests skip when
 * mapsLargeBlocks is false. Mapping is observed from outside through mincore, so the checks do not
 * rely on how PixelMemory tracks its blocks.
 */
#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <vector>

#include <gtest/gtest.h>

#include "platform/corevideo/CVPixelBufferPool.h"
#include "platform/corevideo/PixelMemory.h"

using namespace platform;

namespace {

// Whether every page of the range is mapped in this process.
bool isMapped(const void* address, std::size_t size) {
    const auto page = static_cast<std::uintptr_t>(sysconf(_SC_PAGESIZE));
    // Rounds the address down to a page boundary and measures from there to the range's end. For
    // example, with 4096-byte pages, address 0x1234 and size 100 give start 0x1000, length 664 and
    // one residency entry.
    const auto start = reinterpret_cast<std::uintptr_t>(address) / page * page;
    const std::size_t length = reinterpret_cast<std::uintptr_t>(address) + size - start;
    std::vector<unsigned char> residency((length + page - 1) / page);
    // mincore fails with ENOMEM when any part of the range is unmapped, so success or any other
    // error counts as mapped.
    return mincore(reinterpret_cast<void*>(start), length, residency.data()) == 0 ||
           errno != ENOMEM;
}

bool isZero(const std::uint8_t* data, std::size_t size) {
    for (std::size_t i = 0; i < size; ++i) {
        if (data[i] != 0) {
            return false;
        }
    }
    return true;
}

}  // namespace

TEST(PixelMemory, LargeBlocksAreZeroedAlignedMappingsThatFreeingGivesBack) {
    if (!PixelMemory::mapsLargeBlocks) {
        GTEST_SKIP() << "the sanitizer's heap holds every block";
    }
    constexpr std::size_t hugePage = std::size_t{2} << 20;
    // The threshold itself, a 1080p picture (planes of 4:2:0 with their slack), and a block of
    // huge pages and a few bytes.
    for (const std::size_t size :
         {PixelMemory::mappingThreshold, std::size_t{3'133'568}, 6 * hugePage + 1}) {
        // Alignment 256 is requested, yet the check below expects huge-page alignment for any
        // block of at least one huge page.
        PixelMemory memory = PixelMemory::allocate(256, size);
        ASSERT_TRUE(memory) << size;
        EXPECT_TRUE(memory.isMapped()) << size;
        const auto address = reinterpret_cast<std::uintptr_t>(memory.data());
        EXPECT_EQ(address % (size >= hugePage ? hugePage : 256), 0u) << size;
        EXPECT_TRUE(isZero(memory.data(), size)) << size;
        // Writing the last byte shows that the whole requested size is writable.
        memory.data()[size - 1] = 0xff;

        // Moving hands the mapping over; the moved-from block owns nothing.
        PixelMemory moved = std::move(memory);
        EXPECT_FALSE(memory);
        EXPECT_EQ(moved.data(), reinterpret_cast<std::uint8_t*>(address));
        // Assigning an empty block destroys what moved held, and that must unmap the range the
        // saved address still points into.
        moved = PixelMemory();
        EXPECT_FALSE(isMapped(reinterpret_cast<void*>(address), size)) << size;
    }
    // Below the threshold the heap serves, zeroed and aligned all the same.
    const PixelMemory small = PixelMemory::allocate(4096, PixelMemory::mappingThreshold - 1);
    EXPECT_FALSE(small.isMapped());
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(small.data()) % 4096, 0u);
    EXPECT_TRUE(isZero(small.data(), PixelMemory::mappingThreshold - 1));
}

// A pool keeps its pictures for reuse while it lives, and they leave with it.
TEST(PixelMemory, APoolsPicturesStayWhileItLivesAndLeaveWithIt) {
    if (!PixelMemory::mapsLargeBlocks) {
        GTEST_SKIP() << "the sanitizer's heap holds every block";
    }
    const auto attributes = std::make_shared<const CFDictionary>(CFDictionary{
        {kCVPixelBufferWidthKey, std::int64_t{1920}},
        {kCVPixelBufferHeightKey, std::int64_t{1080}},
        {kCVPixelBufferPixelFormatTypeKey,
         std::int64_t{kCVPixelFormatType_420YpCbCr8BiPlanarVideoRange}}});
    CVPixelBufferPoolRef pool;
    ASSERT_EQ(CVPixelBufferPoolCreate(nullptr, attributes, &pool), kCVReturnSuccess);
    std::vector<void*> addresses;
    {
        std::vector<CVPixelBufferRef> buffers(3);
        for (CVPixelBufferRef& buffer : buffers) {
            ASSERT_EQ(CVPixelBufferPoolCreatePixelBuffer(pool, &buffer), kCVReturnSuccess);
            addresses.push_back(CVPixelBufferGetBaseAddressOfPlane(buffer, 0));
        }
    }
    // Half the pool's data size, starting at each plane-0 base address, is the range probed for
    // mapping.
    const std::size_t size = pool->geometry().dataSize / 2;
    for (void* address : addresses) {
        EXPECT_TRUE(isMapped(address, size));
    }
    CVPixelBufferRef again;
    ASSERT_EQ(CVPixelBufferPoolCreatePixelBuffer(pool, &again), kCVReturnSuccess);
    // The fourth request is served from the three pictures released above, so the pool's count
    // stays at 3.
    EXPECT_EQ(pool->allocatedBufferCount(), 3u);

    pool.reset();
    for (void* address : addresses) {
        // The picture handed back out is still held by again, so its range is skipped here and
        // checked only after again is released.
        if (address != CVPixelBufferGetBaseAddressOfPlane(again, 0)) {
            EXPECT_FALSE(isMapped(address, size));
        }
    }
    again.reset();
    for (void* address : addresses) {
        EXPECT_FALSE(isMapped(address, size));
    }
}
