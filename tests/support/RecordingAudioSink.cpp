/*
 * A NullAudioSink whose tap appends every buffer it plays to one interleaved sample vector. Under
 * a single mutex it also keeps the event callback given to start and the sleep state. Readers copy
 * the samples or index into them under that same mutex, and simulate replays events through the
 * stored callback.
 */
#include "support/RecordingAudioSink.h"

#include <algorithm>

namespace platform {

RecordingAudioSink::RecordingAudioSink(CMClockRef clock, AudioSinkFormat format, CMTime period,
                                       double deviceClockRatio)
    : NullAudioSink(std::move(clock), format, period, deviceClockRatio) {
    // The tap captures this, so it feeds this sink's own record.
    setTap([this](const float* samples, std::size_t frameCount, CMTime) {
        record(samples, frameCount);
    });
}

void RecordingAudioSink::start(RenderCallback render, EventCallback events) {
    {
        std::lock_guard lock(mutex_);
        // A copy is kept before the callback is handed on, so simulate can reach the renderer
        // later.
        events_ = events;
    }
    NullAudioSink::start(std::move(render), std::move(events));
}

void RecordingAudioSink::setAsleep(bool asleep) {
    std::lock_guard lock(mutex_);
    // Only an awake-to-asleep change counts, so setAsleep(true) twice in a row counts once.
    timesPutToSleep_ += asleep && !asleep_ ? 1 : 0;
    asleep_ = asleep;
}

bool RecordingAudioSink::isAsleep() const {
    std::lock_guard lock(mutex_);
    return asleep_;
}

int RecordingAudioSink::timesPutToSleep() const {
    std::lock_guard lock(mutex_);
    return timesPutToSleep_;
}

void RecordingAudioSink::record(const float* samples, std::size_t frameCount) {
    std::lock_guard lock(mutex_);
    // A buffer of frameCount frames holds frameCount × channelCount floats; for example, 480
    // stereo frames append 960 samples.
    samples_.insert(samples_.end(), samples,
                    samples + frameCount * std::size_t(format().channelCount));
}

std::vector<float> RecordingAudioSink::samples() const {
    std::lock_guard lock(mutex_);
    return samples_;
}

std::int64_t RecordingAudioSink::frameCount() const {
    std::lock_guard lock(mutex_);
    return std::int64_t(samples_.size()) / format().channelCount;
}

float RecordingAudioSink::sample(std::int64_t frame, int channel) const {
    std::lock_guard lock(mutex_);
    const std::int64_t index = frame * format().channelCount + channel;
    if (frame < 0 || index >= std::int64_t(samples_.size())) {
        return 0;
    }
    return samples_[std::size_t(index)];
}

std::int64_t RecordingAudioSink::frameAtHostTime(CMTime hostTime) const {
    const CMTime start = hostTimeOfFrame(0);
    const double seconds = CMTimeGetSeconds(CMTimeSubtract(hostTime, start));
    // The search starts from an estimate two frames early to absorb rounding, then steps forward.
    // At 48000 Hz and 0.5 s, it starts at 23998.
    std::int64_t frame = std::max<std::int64_t>(0, std::int64_t(seconds * format().sampleRate) - 2);
    while (CMTimeCompare(hostTimeOfFrame(frame), hostTime) < 0) {
        ++frame;
    }
    return frame;
}

void RecordingAudioSink::simulate(Event event) {
    EventCallback events;
    {
        std::lock_guard lock(mutex_);
        // The callback is copied under the lock but called without it, so the callback may call
        // back into this sink.
        events = events_;
    }
    if (events) {
        events(event);
    }
}

}  // namespace platform
