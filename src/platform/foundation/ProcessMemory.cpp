#include "platform/foundation/ProcessMemory.h"

#include <malloc.h>

namespace platform {

void releaseFreeMemoryToSystem() {
#if defined(__GLIBC__) && !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
    malloc_trim(0);
#endif
}

}  // namespace platform
