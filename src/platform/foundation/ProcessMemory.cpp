#include "platform/foundation/ProcessMemory.h"

#include <malloc.h>

namespace platform {

void releaseFreeMemoryToSystem() {
#if defined(__GLIBC__) && !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
    malloc_trim(0);
#endif
}

void keepLargeBlocksInMappings() {
#if defined(__GLIBC__) && !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
    // The allocator's own starting threshold: setting it keeps it from moving.
    constexpr int kMappingThresholdBytes = 128 * 1024;
    mallopt(M_MMAP_THRESHOLD, kMappingThresholdBytes);
#endif
}

}  // namespace platform
