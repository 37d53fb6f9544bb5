#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "platform/audio-output/AudioSink.h"
#include "support/RecordingAudioSink.h"

namespace platform {

// A sound server that answers when the test says so: each connection asked for through its
// connector waits until the test answers it (with a recording sink in the channels asked for,
// on the test's clock) or refuses it (as a server that did not answer in time), or until the
// asker stops waiting. Safe from any thread.
class FakeSoundServer {
public:
    explicit FakeSoundServer(CMClockRef clock, int sampleRate = 48000);

    AudioSink::Connector connector();

    // Waits until the `count`th connection was asked for (counting from 1); the channels it
    // asked for, or none when that did not happen within a limit that only catches hangs.
    std::optional<std::uint64_t> waitForAttempt(int count);
    // The connection asked for next (or now) gets a sink, or is refused.
    void answer();
    void refuse();
    // Waits until a connection gave up waiting because its asker stopped it.
    bool waitUntilAbandoned();

    // The sink the last answer gave; it lives while its renderer keeps it.
    RecordingAudioSink* lastSink() const;

private:
    struct State {
        std::mutex mutex;
        std::condition_variable_any changed;
        std::vector<std::uint64_t> attempts;
        std::deque<bool> answers;
        int abandoned = 0;
        RecordingAudioSink* lastSink = nullptr;
    };
    template <typename Predicate>
    bool waitFor(Predicate predicate);

    const CMClockRef clock_;
    const int sampleRate_;
    const std::shared_ptr<State> state_ = std::make_shared<State>();
};

}  // namespace platform
