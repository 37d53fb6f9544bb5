#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>

#include "platform/clock/CMClock.h"
#include "platform/coremedia/CMTime.h"

namespace platform {

// What a sink plays: interleaved 32-bit float frames at a rate, with the channels of an FFmpeg
// channel mask in FFmpeg's native order.
struct AudioSinkFormat {
    int sampleRate = 48000;
    int channelCount = 2;
    std::uint64_t channelMask = 0x3;  // front left, front right

    std::size_t bytesPerFrame() const { return sizeof(float) * std::size_t(channelCount); }

    friend bool operator==(const AudioSinkFormat&, const AudioSinkFormat&) = default;
};

// The most channels a sink plays: what the render pipeline stretches at other rates than 1.
inline constexpr int kMaximumSinkChannelCount = 8;

// The channels a sound server's stream carries for audio of `wanted` channels (an FFmpeg mask;
// 0 when none is known yet): those of them that the server can name (`nameable`), so that the
// server mixes them for whichever device plays them, also after the stream moved to another;
// where the server can name none of them, the device's own (`device`; stereo when 0). More than
// kMaximumSinkChannelCount become 7.1, which the audio is mixed down to.
std::uint64_t streamChannelMask(std::uint64_t wanted, std::uint64_t nameable,
                                std::uint64_t device);

// A sample rate a server names, when the player can play at it; 48 kHz otherwise (the server
// then converts).
int usableSampleRate(std::int64_t rate);

// What a sink of a sound server is connected for.
struct AudioSinkRequest {
    // The channels of the audio to play (an FFmpeg mask), which the stream carries (see
    // streamChannelMask); 0 for the device's own.
    std::uint64_t channelMask = 0;
    // Ends every wait for the server early (connecting, setting up a stream, moving it), for
    // as long as the sink lives: the sink then fails as if the server did not answer.
    std::stop_token stop;
};

// Where the audio renderer's sound goes: a sound server's playback stream, or nothing at all.
// A sink pulls: it asks its render callback for the next frames whenever it has room, and says
// when the first of them will be heard, on the host clock.
class AudioSink {
public:
    // Fill frameCount frames at `samples` (frameCount × channelCount floats); the first one is
    // heard at host time `hostTime`.
    using RenderCallback =
        std::function<void(float* samples, std::size_t frameCount, CMTime hostTime)>;

    enum class Event {
        // The output went to another device: what was queued for the old one is lost.
        deviceChanged,
        // The output is gone for good (the server went away or dropped the stream); the sink
        // renders nothing more.
        deviceLost,
    };
    using EventCallback = std::function<void(Event)>;

    virtual ~AudioSink() = default;

    // For logs: "PulseAudio", "null".
    virtual std::string name() const = 0;
    virtual const AudioSinkFormat& format() const = 0;
    // The host clock the sink's times are on.
    virtual const CMClockRef& clock() const = 0;

    // Starts pulling. The callbacks run on the sink's own thread (on the mover's thread for a
    // manual clock), one at a time, until stop(); a device that cannot be opened is reported as
    // lost from inside start(). Callbacks must not call back into the sink. A sink is started
    // once. A sink of a sound server waits here for its stream to be set up (a few seconds at
    // most, or until its request's stop), and so does a change of its device.
    virtual void start(RenderCallback render, EventCallback events) = 0;
    // Once it returns, no callback runs or starts. Never call it from a callback, nor while
    // holding a lock that a callback takes.
    virtual void stop() = 0;

    // Asleep, a sink stops playing and asks for no frames (what it had buffered is dropped), so
    // that its server may let the device sleep: for when there is nothing to play for a while.
    // Awake again, it plays on, each render saying afresh when its frames are heard. May be set
    // before start(), which then sets the stream up asleep. Never from a callback; may wait for
    // the server briefly. A sink that cannot sleep plays on (silence, as it is given).
    virtual void setAsleep(bool asleep) { (void)asleep; }

    // The device the sink plays on: empty for the system's default output. Changing it moves the
    // output and reports deviceChanged.
    virtual std::optional<std::string> deviceUniqueID() const = 0;
    virtual void setDeviceUniqueID(std::optional<std::string> deviceUniqueID) = 0;

    // Connects a sink of a sound server for a request: null, with why in `failure`, while the
    // server does not answer. May be called on any thread, and waits for the server for a few
    // seconds at most, or until the request's stop is asked for.
    using Connector = std::function<std::unique_ptr<AudioSink>(const AudioSinkRequest& request,
                                                               std::string* failure)>;
    // Connects a sink of the same kind afresh: for when this one was lost, or the audio it is to
    // play has other channels. Empty for sinks that cannot come back. Outlives the sink.
    virtual Connector reconnector() const { return {}; }
};

// The name a sound server shows for the player's streams and connections.
std::string audioClientName();
// A server that takes connections and refuses streams is asked again and again: the terminal
// hears of it once (per `logged`), the log every time.
void logRefusedStream(std::atomic<bool>& logged, const std::string& line);

// Chooses the sound server the player plays through: "pipewire" or "pulseaudio"; unset (or
// "auto"), the session's own.
inline constexpr const char* kSoundServerEnvironmentVariable = "QUILLON_SOUND_SERVER";

// Connects to the user's sound server, on the host clock: PipeWire through its own interface
// where the session's sound server is PipeWire, else PulseAudio (or PipeWire's PulseAudio
// server); null when none answers (the chosen one, when the environment chooses). May wait for
// the servers for a few seconds: never on the main thread. What plays is a debug line; a
// fallback that loses something (PipeWire's own interface refused, a chosen server that does
// not answer, no sound at all) is a warning, once per process.
std::unique_ptr<AudioSink> connectDefaultAudioSink(const AudioSinkRequest& request = {},
                                                   std::string* failure = nullptr);

}  // namespace platform
