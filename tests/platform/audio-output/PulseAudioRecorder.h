/*
 * Wraps the session's PulseAudio server for tests. Each class runs its own threaded mainloop, and
 * every libpulse call it makes holds that mainloop's lock. PulseAudioRecorder opens a record
 * stream on a named source. Its read callback runs on the mainloop thread and appends float
 * samples, plus one host-time estimate of frame 0, to state guarded by mutex_. The test thread
 * reads that state back through samples(), firstFrameHostNanoseconds() and waitUntilRecorded().
 * PulseAudioModules makes each server request synchronous: reset done_, start the operation, and
 * wait until its callback sets done_ and signals.
 */
#pragma once

#include <pulse/pulseaudio.h>

#include <cerrno>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>
#include <unistd.h>

#include "platform/clock/CMClock.h"

namespace quillon::test {

// Records a PulseAudio source (a sink's monitor, to hear what was played) in float samples, and
// works out on the host clock when the first recorded frame was played: at every read, the
// stream's latency says how long ago the frame at the read position was captured.
class PulseAudioRecorder {
public:
    // Blocks until both the context and the stream are READY, or until either fails. NOAUTOSPAWN
    // keeps a missing server missing instead of starting one. On failure ready_ stays false and
    // the object can still be destroyed.
    PulseAudioRecorder(const std::string& sourceName, int sampleRate, int channelCount)
        : sampleRate_(sampleRate), channelCount_(channelCount) {
        mainloop_ = pa_threaded_mainloop_new();
        context_ = pa_context_new(pa_threaded_mainloop_get_api(mainloop_), "recorder");
        pa_context_set_state_callback(context_, &signal, this);
        // The lock is taken before the mainloop thread starts, so no state callback can signal
        // between a state check below and the wait that follows it; the wait releases the lock
        // while it sleeps.
        pa_threaded_mainloop_lock(mainloop_);
        pa_context_connect(context_, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr);
        pa_threaded_mainloop_start(mainloop_);
        // Ends on READY or on FAILED/TERMINATED, which PA_CONTEXT_IS_GOOD rejects; each state
        // change signals through signal().
        while (PA_CONTEXT_IS_GOOD(pa_context_get_state(context_)) &&
               pa_context_get_state(context_) != PA_CONTEXT_READY) {
            pa_threaded_mainloop_wait(mainloop_);
        }
        if (pa_context_get_state(context_) == PA_CONTEXT_READY) {
            // Native-endian float32 matches samples_, so peeked bytes are appended without
            // conversion.
            const pa_sample_spec sampleSpec{PA_SAMPLE_FLOAT32NE, std::uint32_t(sampleRate),
                                            std::uint8_t(channelCount)};
            stream_ = pa_stream_new(context_, "Recording", &sampleSpec, nullptr);
            pa_stream_set_state_callback(stream_, &signalStream, this);
            pa_stream_set_read_callback(stream_, &read, this);
            pa_stream_set_overflow_callback(stream_, &overflow, this);
            // A maxlength of -1 leaves the limit to the server. At 48000 Hz stereo, 10 ms of
            // fragsize is 480 frames × 8 bytes = 3840 bytes per fragment.
            pa_buffer_attr attributes{};
            attributes.maxlength = std::uint32_t(-1);
            attributes.fragsize =
                std::uint32_t(pa_usec_to_bytes(10 * PA_USEC_PER_MSEC, &sampleSpec));
            // The timing flags keep timing info current, so pa_stream_get_latency in read() can
            // answer from it without its own round trip.
            const auto flags =
                pa_stream_flags_t(PA_STREAM_INTERPOLATE_TIMING | PA_STREAM_AUTO_TIMING_UPDATE |
                                  PA_STREAM_ADJUST_LATENCY);
            pa_stream_connect_record(stream_, sourceName.c_str(), &attributes, flags);
            while (PA_STREAM_IS_GOOD(pa_stream_get_state(stream_)) &&
                   pa_stream_get_state(stream_) != PA_STREAM_READY) {
                pa_threaded_mainloop_wait(mainloop_);
            }
            ready_ = pa_stream_get_state(stream_) == PA_STREAM_READY;
        }
        pa_threaded_mainloop_unlock(mainloop_);
    }

    // Callbacks are cleared under the lock before the disconnect, so none can reach this object as
    // it is destroyed. The mainloop is stopped only after unlocking, because libpulse forbids
    // stopping it with the lock held.
    ~PulseAudioRecorder() {
        pa_threaded_mainloop_lock(mainloop_);
        if (stream_ != nullptr) {
            pa_stream_set_read_callback(stream_, nullptr, nullptr);
            pa_stream_set_overflow_callback(stream_, nullptr, nullptr);
            pa_stream_set_state_callback(stream_, nullptr, nullptr);
            pa_stream_disconnect(stream_);
            pa_stream_unref(stream_);
        }
        pa_context_set_state_callback(context_, nullptr, nullptr);
        pa_context_disconnect(context_);
        pa_context_unref(context_);
        pa_threaded_mainloop_unlock(mainloop_);
        pa_threaded_mainloop_stop(mainloop_);
        pa_threaded_mainloop_free(mainloop_);
    }

    // Written only in the constructor, before any other call can be made, so it is read without
    // mutex_.
    bool isRecording() const { return ready_; }

    // Whether the server threw recorded frames away because this side read too slowly: the
    // recording then misses sound and its times no longer hold.
    bool overflowed() const {
        std::lock_guard lock(mutex_);
        return overflowed_;
    }

    // Interleaved, channelCount_ samples per frame; the caller gets a copy taken under the lock.
    std::vector<float> samples() const {
        std::lock_guard lock(mutex_);
        return samples_;
    }

    // The host time (nanoseconds) at which the first recorded frame was played: the median of
    // what every read said.
    std::int64_t firstFrameHostNanoseconds() const {
        std::lock_guard lock(mutex_);
        std::vector<std::int64_t> estimates = estimates_;
        std::sort(estimates.begin(), estimates.end());
        return estimates.empty() ? 0 : estimates[estimates.size() / 2];
    }

    // Waits until the recording holds what was played up to `hostNanoseconds`, by what the
    // latest read said; false when `timeout` passed first.
    bool waitUntilRecorded(std::int64_t hostNanoseconds, std::chrono::milliseconds timeout) const {
        // Rechecked on each notify from read(); recordedUntil_ stays empty until a read with
        // latency has happened.
        std::unique_lock lock(mutex_);
        return recorded_.wait_for(
            lock, timeout, [&] { return recordedUntil_ && *recordedUntil_ >= hostNanoseconds; });
    }

private:
    static void signal(pa_context*, void* self) {
        pa_threaded_mainloop_signal(static_cast<PulseAudioRecorder*>(self)->mainloop_, 0);
    }
    static void signalStream(pa_stream*, void* self) {
        pa_threaded_mainloop_signal(static_cast<PulseAudioRecorder*>(self)->mainloop_, 0);
    }

    static void overflow(pa_stream*, void* self) {
        auto* recorder = static_cast<PulseAudioRecorder*>(self);
        std::lock_guard lock(recorder->mutex_);
        recorder->overflowed_ = true;
    }

    // Runs on the mainloop thread. The host time is taken first so that it and the latency
    // describe the same moment. The loop then peeks and drops fragments until none is left.
    static void read(pa_stream* stream, std::size_t, void* userdata) {
        auto* self = static_cast<PulseAudioRecorder*>(userdata);
        const std::int64_t now = platform::CMClockConvertHostTimeToNanoseconds(
            platform::CMClockGetHostTimeClock()->time());
        pa_usec_t latency = 0;
        int negative = 0;
        // When latency is unavailable this callback adds no estimate, but its samples are still
        // appended.
        const bool hasLatency = pa_stream_get_latency(stream, &latency, &negative) == 0;
        const void* data = nullptr;
        std::size_t size = 0;
        bool first = true;
        while (pa_stream_peek(stream, &data, &size) == 0 && size > 0) {
            std::lock_guard lock(self->mutex_);
            // Counted before this fragment is appended, so it is the frame index of the read
            // position.
            const auto framesBefore = std::int64_t(self->samples_.size()) / self->channelCount_;
            // The latency is that of the frame at the read position when the callback began.
            if (hasLatency && std::exchange(first, false)) {
                // Latency is in microseconds, and the frame at the read position was captured that
                // long before now. Example: now = 5 000 000 000 ns with 20 000 µs latency gives 4
                // 980 000 000 ns; 48000 frames before it at 48 kHz puts frame 0 at 3 980 000 000
                // ns.
                const auto captured = now + (negative ? 1 : -1) * std::int64_t(latency) * 1000;
                self->estimates_.push_back(captured -
                                           framesBefore * 1'000'000'000 / self->sampleRate_);
            }
            if (data != nullptr) {
                const auto* samples = static_cast<const float*>(data);
                // size counts bytes over all channels, so size / sizeof(float) is a sample count,
                // not a frame count.
                self->samples_.insert(self->samples_.end(), samples,
                                      samples + size / sizeof(float));
            } else {
                // A hole in the recording: keep the frame count right.
                self->samples_.insert(self->samples_.end(), size / sizeof(float), 0.0f);
            }
            // Every peek, holes included, needs its drop; otherwise the next peek returns the same
            // fragment.
            pa_stream_drop(stream);
        }
        std::lock_guard lock(self->mutex_);
        if (!self->estimates_.empty()) {
            // The latest frame-0 estimate plus the length of everything recorded. Example: 3.98 s
            // plus 96000 frames at 48 kHz gives 5.98 s.
            const auto frames = std::int64_t(self->samples_.size()) / self->channelCount_;
            self->recordedUntil_ =
                self->estimates_.back() + frames * 1'000'000'000 / self->sampleRate_;
        }
        // Notifies even without an estimate; waiters recheck their predicate.
        self->recorded_.notify_all();
    }

    const int sampleRate_;
    const int channelCount_;
    pa_threaded_mainloop* mainloop_ = nullptr;
    pa_context* context_ = nullptr;
    pa_stream* stream_ = nullptr;
    bool ready_ = false;
    // Guards every field below it against the mainloop thread's callbacks.
    mutable std::mutex mutex_;
    std::vector<float> samples_;
    // One host time of frame 0 per read callback that had latency.
    std::vector<std::int64_t> estimates_;
    std::optional<std::int64_t> recordedUntil_;
    bool overflowed_ = false;
    mutable std::condition_variable recorded_;
};

}  // namespace quillon::test

namespace quillon::test {

// Loads and unloads modules of the session's sound server, to add and take away sinks.
class PulseAudioModules {
public:
    // Waits for READY or failure, as the recorder does, but keeps no flag; requests made
    // afterwards report their own failure.
    PulseAudioModules() {
        mainloop_ = pa_threaded_mainloop_new();
        context_ = pa_context_new(pa_threaded_mainloop_get_api(mainloop_), "modules");
        pa_context_set_state_callback(context_, &signal, this);
        pa_threaded_mainloop_lock(mainloop_);
        pa_context_connect(context_, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr);
        pa_threaded_mainloop_start(mainloop_);
        while (PA_CONTEXT_IS_GOOD(pa_context_get_state(context_)) &&
               pa_context_get_state(context_) != PA_CONTEXT_READY) {
            pa_threaded_mainloop_wait(mainloop_);
        }
        pa_threaded_mainloop_unlock(mainloop_);
    }

    ~PulseAudioModules() {
        for (const std::uint32_t module : loaded_) {
            unload(module);
        }
        // Same teardown order as the recorder: disconnect under the lock, stop the mainloop after
        // unlocking.
        pa_threaded_mainloop_lock(mainloop_);
        pa_context_set_state_callback(context_, nullptr, nullptr);
        pa_context_disconnect(context_);
        pa_context_unref(context_);
        pa_threaded_mainloop_unlock(mainloop_);
        pa_threaded_mainloop_stop(mainloop_);
        pa_threaded_mainloop_free(mainloop_);
    }

    // The module's index, or PA_INVALID_INDEX.
    std::uint32_t load(const std::string& name, const std::string& arguments) {
        pa_threaded_mainloop_lock(mainloop_);
        // Reset so that a null operation or a refused load returns PA_INVALID_INDEX.
        index_ = PA_INVALID_INDEX;
        done_ = false;
        pa_operation* operation =
            pa_context_load_module(context_, name.c_str(), arguments.c_str(), &loaded, this);
        // done_ is written by the callback on the mainloop thread with the lock held, and read
        // here with it held, so each wake rechecks a consistent value.
        while (operation != nullptr && !done_) {
            pa_threaded_mainloop_wait(mainloop_);
        }
        if (operation != nullptr) {
            pa_operation_unref(operation);
        }
        // Copied while still locked; only an index the server accepted goes into loaded_ for later
        // unloading.
        const std::uint32_t index = index_;
        pa_threaded_mainloop_unlock(mainloop_);
        if (index != PA_INVALID_INDEX) {
            loaded_.push_back(index);
        }
        return index;
    }

    // Makes the sink the server's default; false when the server refused.
    bool setDefaultSink(const std::string& name) {
        pa_threaded_mainloop_lock(mainloop_);
        done_ = false;
        succeeded_ = false;
        pa_operation* operation =
            pa_context_set_default_sink(context_, name.c_str(), &succeeded, this);
        while (operation != nullptr && !done_) {
            pa_threaded_mainloop_wait(mainloop_);
        }
        if (operation != nullptr) {
            pa_operation_unref(operation);
        }
        const bool result = succeeded_;
        pa_threaded_mainloop_unlock(mainloop_);
        return result;
    }

    // Moves this process's playback streams to the sink, as the desktop's sound settings do;
    // how many it moved.
    int moveOurStreams(const std::string& sinkName) {
        pa_threaded_mainloop_lock(mainloop_);
        done_ = false;
        // listed() refills ours_; the moves below run only once the listing has ended.
        ours_.clear();
        pa_operation* operation = pa_context_get_sink_input_info_list(context_, &listed, this);
        while (operation != nullptr && !done_) {
            pa_threaded_mainloop_wait(mainloop_);
        }
        if (operation != nullptr) {
            pa_operation_unref(operation);
        }
        int moved = 0;
        // One move at a time: done_ and succeeded_ are single result slots, so they are reset
        // before each operation.
        for (const std::uint32_t input : ours_) {
            done_ = false;
            succeeded_ = false;
            pa_operation* move = pa_context_move_sink_input_by_name(context_, input,
                                                                    sinkName.c_str(), &succeeded,
                                                                    this);
            while (move != nullptr && !done_) {
                pa_threaded_mainloop_wait(mainloop_);
            }
            if (move != nullptr) {
                pa_operation_unref(move);
            }
            // Counts only the moves the server confirmed.
            moved += succeeded_ ? 1 : 0;
        }
        pa_threaded_mainloop_unlock(mainloop_);
        return moved;
    }

    void unload(std::uint32_t module) {
        pa_threaded_mainloop_lock(mainloop_);
        done_ = false;
        pa_operation* operation = pa_context_unload_module(context_, module, &finished, this);
        while (operation != nullptr && !done_) {
            pa_threaded_mainloop_wait(mainloop_);
        }
        if (operation != nullptr) {
            pa_operation_unref(operation);
        }
        pa_threaded_mainloop_unlock(mainloop_);
        // Removes the module so the destructor does not unload it again; an index not in loaded_
        // leaves the list unchanged.
        std::erase(loaded_, module);
    }

private:
    static void signal(pa_context*, void* self) {
        pa_threaded_mainloop_signal(static_cast<PulseAudioModules*>(self)->mainloop_, 0);
    }
    // The server passes PA_INVALID_INDEX when the load failed.
    static void loaded(pa_context*, std::uint32_t index, void* userdata) {
        auto* self = static_cast<PulseAudioModules*>(userdata);
        self->index_ = index;
        self->done_ = true;
        pa_threaded_mainloop_signal(self->mainloop_, 0);
    }
    static void succeeded(pa_context*, int success, void* userdata) {
        auto* self = static_cast<PulseAudioModules*>(userdata);
        self->succeeded_ = success != 0;
        self->done_ = true;
        pa_threaded_mainloop_signal(self->mainloop_, 0);
    }
    // Called once per sink input, then once with endOfList nonzero, which also covers an error.
    // Entries return early, so done_ is set only at the end.
    static void listed(pa_context*, const pa_sink_input_info* info, int endOfList,
                       void* userdata) {
        auto* self = static_cast<PulseAudioModules*>(userdata);
        if (endOfList == 0 && info != nullptr) {
            // PipeWire's streams name their application, not their process (the PipeWire
            // tests run one at a time).
            const char* process = pa_proplist_gets(info->proplist, PA_PROP_APPLICATION_PROCESS_ID);
            const char* application = pa_proplist_gets(info->proplist, PA_PROP_APPLICATION_NAME);
            // Matches on the process-id property when the stream has one. Otherwise it falls back
            // to comparing the application name with program_invocation_short_name, the GNU
            // variable declared through <cerrno>.
            if (process != nullptr ? std::to_string(::getpid()) == process
                                   : application != nullptr &&
                                         std::string_view(program_invocation_short_name) ==
                                             application) {
                self->ours_.push_back(info->index);
            }
            return;
        }
        self->done_ = true;
        pa_threaded_mainloop_signal(self->mainloop_, 0);
    }
    static void finished(pa_context*, int, void* userdata) {
        auto* self = static_cast<PulseAudioModules*>(userdata);
        self->done_ = true;
        pa_threaded_mainloop_signal(self->mainloop_, 0);
    }

    pa_threaded_mainloop* mainloop_ = nullptr;
    pa_context* context_ = nullptr;
    // index_, done_ and succeeded_ are result slots shared with the callbacks for the one request
    // in flight, read and written only under the mainloop lock.
    std::uint32_t index_ = PA_INVALID_INDEX;
    bool done_ = false;
    bool succeeded_ = false;
    // Indices this object loaded and has not unloaded; the destructor unloads what remains.
    std::vector<std::uint32_t> loaded_;
    std::vector<std::uint32_t> ours_;
};

}  // namespace quillon::test
