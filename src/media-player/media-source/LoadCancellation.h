#pragma once

#include <atomic>

extern "C" {
#include <libavformat/avio.h>
}

namespace quillon {

// Gives up a load that is still opening its files: once cancelled, FFmpeg's interrupt callback
// of every context the load opens answers "stop", so that a read that waits (a slow disk, a
// demuxer reading on and on) returns AVERROR_EXIT instead of holding its worker for ever. A
// cancelled load fails, and its owner, who cancelled it, drops the outcome. Set from any thread.
class LoadCancellation {
public:
    void cancel() { cancelled_.store(true, std::memory_order_relaxed); }
    bool isCancelled() const { return cancelled_.load(std::memory_order_relaxed); }

    // For AVFormatContext::interrupt_callback. FFmpeg copies it into the inputs a demuxer opens
    // for itself, which may live as long as the context: this object must outlive the context.
    AVIOInterruptCB interruptCallback() const;

private:
    std::atomic<bool> cancelled_{false};
};

}  // namespace quillon
