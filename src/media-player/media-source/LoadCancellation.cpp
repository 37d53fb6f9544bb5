#include "media-player/media-source/LoadCancellation.h"

namespace quillon {

namespace {

int isInterrupted(void* opaque) {
    return static_cast<const LoadCancellation*>(opaque)->isCancelled() ? 1 : 0;
}

}  // namespace

AVIOInterruptCB LoadCancellation::interruptCallback() const {
    // FFmpeg's callback takes a mutable pointer; it is only read through.
    return AVIOInterruptCB{&isInterrupted, const_cast<LoadCancellation*>(this)};
}

}  // namespace quillon
