/*
 * Waits on a PulseAudio threaded main loop until a condition holds, a deadline passes or a stop is
 * requested, and connects a context on top of that wait. The deadline is a timer on the context
 * whose callback marks a Deadline and signals the loop, waking the waiter to see it.
 * connectPulseAudioContext asks to connect, starts the loop, then waits for the context to become
 * ready or fail.
 */
#include "platform/audio-output/PulseAudioConnection.h"

namespace platform {

namespace {

// Lives on the waiter's stack; the timer and the waiter touch it only under the loop's lock.
struct Deadline {
    pa_threaded_mainloop* mainloop;
    bool passed = false;
};

// Runs on the loop's thread with its lock held, so it signals without locking.
void deadlinePassed(pa_mainloop_api*, pa_time_event*, const struct timeval*, void* userdata) {
    auto* deadline = static_cast<Deadline*>(userdata);
    deadline->passed = true;
    pa_threaded_mainloop_signal(deadline->mainloop, 0);
}

}  // namespace

PulseAudioLoopWaker::PulseAudioLoopWaker(pa_threaded_mainloop* mainloop, std::stop_token stop)
    : callback_(std::move(stop), Wake{mainloop}) {}

// Locks first, so the signal cannot slip in between a waiter's check and its wait.
void PulseAudioLoopWaker::Wake::operator()() const {
    pa_threaded_mainloop_lock(mainloop);
    pa_threaded_mainloop_signal(mainloop, 0);
    pa_threaded_mainloop_unlock(mainloop);
}

PulseAudioWait waitOnPulseAudioLoop(pa_threaded_mainloop* mainloop, pa_context* context,
                                    pa_usec_t timeout, const std::stop_token& stop,
                                    const std::function<bool()>& done) {
    Deadline deadline{mainloop};
    pa_time_event* timer =
        pa_context_rttime_new(context, pa_rtclock_now() + timeout, &deadlinePassed, &deadline);
    PulseAudioWait result = PulseAudioWait::done;
    for (;;) {
        // Checked before stop and deadline, so a condition met at the same moment still counts as
        // done.
        if (done()) {
            result = PulseAudioWait::done;
            break;
        }
        if (stop.stop_requested()) {
            result = PulseAudioWait::stopped;
            break;
        }
        // A timer that could not be made ends the wait at once, rather than waiting with no
        // deadline.
        if (deadline.passed || timer == nullptr) {
            result = PulseAudioWait::timedOut;
            break;
        }
        pa_threaded_mainloop_wait(mainloop);
    }
    // Freed under the lock, so the timer can't fire into the finished wait.
    if (timer != nullptr) {
        pa_threaded_mainloop_get_api(mainloop)->time_free(timer);
    }
    return result;
}

bool connectPulseAudioContext(pa_threaded_mainloop* mainloop, pa_context* context,
                              pa_usec_t timeout, const std::stop_token& stop,
                              std::string* failure) {
    if (pa_context_connect(context, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0) {
        *failure = pa_strerror(pa_context_errno(context));
        return false;
    }
    if (pa_threaded_mainloop_start(mainloop) < 0) {
        *failure = "the PulseAudio main loop did not start";
        return false;
    }
    const PulseAudioWait wait = waitOnPulseAudioLoop(mainloop, context, timeout, stop, [&] {
        const pa_context_state_t state = pa_context_get_state(context);
        // A failed or terminated context also ends the wait; the state is checked again below.
        return state == PA_CONTEXT_READY || !PA_CONTEXT_IS_GOOD(state);
    });
    if (wait == PulseAudioWait::timedOut) {
        *failure = "the server did not answer in time";
        return false;
    }
    if (wait == PulseAudioWait::stopped) {
        *failure = "no longer wanted";
        return false;
    }
    if (pa_context_get_state(context) != PA_CONTEXT_READY) {
        *failure = pa_strerror(pa_context_errno(context));
        return false;
    }
    return true;
}

}  // namespace platform
