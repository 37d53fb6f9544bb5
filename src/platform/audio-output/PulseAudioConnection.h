#pragma once

#include <functional>
#include <stop_token>
#include <string>

#include <pulse/pulseaudio.h>

namespace platform {

// Wakes whoever waits on a threaded main loop when `stop` is requested, so that the wait can
// end. Made while the loop is not locked by the caller, and dropped while it is not either: the
// wake locks the loop.
class PulseAudioLoopWaker {
public:
    PulseAudioLoopWaker(pa_threaded_mainloop* mainloop, std::stop_token stop);
    PulseAudioLoopWaker(const PulseAudioLoopWaker&) = delete;
    PulseAudioLoopWaker& operator=(const PulseAudioLoopWaker&) = delete;

private:
    struct Wake {
        pa_threaded_mainloop* mainloop;
        void operator()() const;
    };
    std::stop_callback<Wake> callback_;
};

enum class PulseAudioWait { done, timedOut, stopped };

// Waits on the main loop, locked by the caller, until `done` holds (checked whenever the loop
// is signalled), `timeout` has passed or `stop` is requested (a PulseAudioLoopWaker of the same
// token must exist for the wait to end at once).
PulseAudioWait waitOnPulseAudioLoop(pa_threaded_mainloop* mainloop, pa_context* context,
                                    pa_usec_t timeout, const std::stop_token& stop,
                                    const std::function<bool()>& done);

// Connects `context` (without spawning a server) and starts `mainloop`, then waits until the
// context is ready, fails, or the server has not answered within `timeout`, or `stop` is
// requested. Called with the main loop locked; the context's state callback must signal the
// main loop. On failure says why in `failure` and returns false.
bool connectPulseAudioContext(pa_threaded_mainloop* mainloop, pa_context* context,
                              pa_usec_t timeout, const std::stop_token& stop,
                              std::string* failure);

}  // namespace platform
