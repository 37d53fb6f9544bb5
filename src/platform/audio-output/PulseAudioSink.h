#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/audio-output/AudioSink.h"
#include "platform/audio-output/AudioTimingEstimator.h"

struct pa_threaded_mainloop;
struct pa_context;
struct pa_stream;
struct pa_time_event;

namespace platform {

class PulseAudioLoopWaker;

// Plays to the user's PulseAudio server through libpulse's asynchronous interface: a threaded
// main loop, and one playback stream in float samples at the rate of the server's default sink,
// with the channels of the audio it is connected for (the server mixes them for its sink), or
// else the sink's. The main loop's thread renders whenever the server wants more, and each render
// is told when its first frame will be heard, by the server's timing reports through an
// AudioTimingEstimator (libpulse's interpolated latency until a few reports came). A render
// allocates nothing: a buffer it cannot write to directly goes through one made at start.
class PulseAudioSink final : public AudioSink {
public:
    // Connects to the server of this session; null when no server answers, with the reason in
    // `failure`. Never starts a server.
    static std::unique_ptr<PulseAudioSink> connect(CMClockRef hostClock,
                                                   std::string* failure = nullptr,
                                                   const AudioSinkRequest& request = {});
    ~PulseAudioSink() override;

    std::string name() const override { return "PulseAudio"; }
    const AudioSinkFormat& format() const override { return format_; }
    const CMClockRef& clock() const override { return clock_; }
    void start(RenderCallback render, EventCallback events) override;
    void stop() override;
    // Asleep, the stream is corked and emptied, and the sink asks for no timing, so that the
    // server can suspend its sink.
    void setAsleep(bool asleep) override;
    std::optional<std::string> deviceUniqueID() const override;
    void setDeviceUniqueID(std::optional<std::string> deviceUniqueID) override;
    // Connects to the session's server again (the one the environment names now).
    Connector reconnector() const override;

    // The server's name of the sink the stream plays on now (tests record from its monitor).
    std::optional<std::string> currentSinkName() const;
    // The server's name of the sink it plays to by default, as it was when connecting.
    const std::optional<std::string>& defaultSinkName() const { return defaultSinkName_; }
    // Whether the server is PipeWire's PulseAudio server.
    bool isPipeWiresServer() const { return pipeWiresServer_; }

private:
    struct Callbacks;
    struct Passkey {};

public:
    PulseAudioSink(Passkey, CMClockRef hostClock);

private:
    bool open(std::string* failure, const AudioSinkRequest& request);
    // With the main loop locked: waits until `done` holds; false when the server took longer
    // than `timeout` or the request's stop came.
    bool wait(std::uint64_t timeout, const std::function<bool()>& done);
    void write(std::size_t byteCount);
    void releaseStream();
    void noteTiming();
    // With the main loop locked, on a started stream.
    void sleepStream();
    void wakeStream();
    CMTime hostTimeOfNextFrame();
    void report(Event event);

    const CMClockRef clock_;
    std::stop_token stop_;
    AudioSinkFormat format_;
    std::optional<std::string> defaultSinkName_;
    bool pipeWiresServer_ = false;
    pa_threaded_mainloop* mainloop_ = nullptr;
    pa_context* context_ = nullptr;
    pa_stream* stream_ = nullptr;
    // Ends the waits when the request's stop comes; dropped before the main loop.
    std::unique_ptr<PulseAudioLoopWaker> waker_;

    // Set by start(); read by the main loop's thread under the main loop's lock.
    RenderCallback render_;
    EventCallback events_;
    bool stopping_ = false;
    bool lost_ = false;
    bool timingKnown_ = false;
    bool asleep_ = false;
    // When each frame is heard, by the server's timing reports; made once the server is known.
    std::optional<AudioTimingEstimator> estimator_;
    // Whether a timing report asked for by the timer has not come yet.
    bool timingRequestPending_ = false;
    struct pa_time_event* timingTimer_ = nullptr;
    // Where a render goes when the server's buffer is not aligned for floats; sized at start.
    std::vector<float> scratch_;

    mutable std::mutex deviceMutex_;
    std::optional<std::string> deviceUniqueID_;
};

}  // namespace platform
