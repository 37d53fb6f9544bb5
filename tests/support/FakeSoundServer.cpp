/*
 * Each connection the renderer asks for through the connector runs on the asker's thread and
 * blocks on a State shared with the test-side methods. The test feeds that State through answer
 * and refuse, which queue outcomes, and reads it through waitForAttempt, waitUntilAbandoned and
 * lastSink. Every access holds the State's mutex, and every change wakes all waiters on `changed`.
 */
#include "support/FakeSoundServer.h"

namespace platform {

namespace {

// Only catches hangs: what is waited for is done by another thread of the test at once.
constexpr std::chrono::seconds kHangLimit{10};

}  // namespace

FakeSoundServer::FakeSoundServer(CMClockRef clock, int sampleRate)
    : clock_(std::move(clock)), sampleRate_(sampleRate) {}

AudioSink::Connector FakeSoundServer::connector() {
    // The lambda captures its own copies of the shared State pointer, the clock and the rate, so
    // connections asked for later still reach the same State.
    return [state = state_, clock = clock_, rate = sampleRate_](
               const AudioSinkRequest& request,
               std::string* failure) -> std::unique_ptr<AudioSink> {
        std::unique_lock lock(state->mutex);
        state->attempts.push_back(request.channelMask);
        state->changed.notify_all();
        std::stop_token stop = request.stop;
        // The stop-token overload returns false when the asker's stop is requested before any
        // answer is queued; the abandonment is counted and waiters are woken for
        // waitUntilAbandoned.
        if (!state->changed.wait(lock, stop, [&] { return !state->answers.empty(); })) {
            ++state->abandoned;
            state->changed.notify_all();
            *failure = "no longer wanted";
            return nullptr;
        }
        // Answers are used first in, first out, so answers queued before any attempt go to the
        // earliest attempts in turn.
        const bool answered = state->answers.front();
        state->answers.pop_front();
        if (!answered) {
            *failure = "the server did not answer in time";
            return nullptr;
        }
        // A mask of 0 means stereo (0x3); the channel count is the number of set bits, for example
        // 0x3 gives 2 and 0x3F gives 6.
        const std::uint64_t mask = request.channelMask != 0 ? request.channelMask : 0x3;
        auto sink = std::make_unique<RecordingAudioSink>(
            clock, AudioSinkFormat{rate, __builtin_popcountll(mask), mask});
        state->lastSink = sink.get();
        return sink;
    };
}

template <typename Predicate>
bool FakeSoundServer::waitFor(Predicate predicate) {
    std::unique_lock lock(state_->mutex);
    return state_->changed.wait_for(lock, kHangLimit, predicate);
}

std::optional<std::uint64_t> FakeSoundServer::waitForAttempt(int count) {
    // waitFor has released the lock by the time it returns, so it is taken again to read; attempts
    // only ever grow, so index count - 1 is still there.
    if (!waitFor([&] { return int(state_->attempts.size()) >= count; })) {
        return std::nullopt;
    }
    std::lock_guard lock(state_->mutex);
    return state_->attempts[std::size_t(count - 1)];
}

void FakeSoundServer::answer() {
    std::lock_guard lock(state_->mutex);
    state_->answers.push_back(true);
    state_->changed.notify_all();
}

void FakeSoundServer::refuse() {
    std::lock_guard lock(state_->mutex);
    state_->answers.push_back(false);
    state_->changed.notify_all();
}

bool FakeSoundServer::waitUntilAbandoned() {
    return waitFor([&] { return state_->abandoned > 0; });
}

RecordingAudioSink* FakeSoundServer::lastSink() const {
    std::lock_guard lock(state_->mutex);
    return state_->lastSink;
}

}  // namespace platform
