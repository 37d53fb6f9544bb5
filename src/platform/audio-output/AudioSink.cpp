/*
 * Connects the player to a sound server and holds small helpers that the sinks share.
 * connectDefaultAudioSink reads the environment's choice of server. Unless PulseAudio is chosen,
 * it tries PipeWire's own interface first, then PulseAudio, which may be PipeWire's PulseAudio
 * server. It returns null, with the reason in the optional failure string, when nothing answers.
 * Each fallback that loses something warns once per process through its own static atomic flag,
 * and a stop asked for on the request ends the attempt with no warning. streamChannelMask and
 * usableSampleRate bring what a server reports into what the player can play.
 */
#include "platform/audio-output/AudioSink.h"

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include <fmt/format.h>

extern "C" {
#include <libavutil/channel_layout.h>
}

#include "platform/audio-output/PipeWireSink.h"
#include "platform/audio-output/PulseAudioSink.h"
#include "platform/foundation/Log.h"

namespace platform {

namespace {

// Rates a sound card runs at; a server that names another is not believed.
constexpr std::int64_t kLowestSampleRate = 8000;
constexpr std::int64_t kHighestSampleRate = 384000;

enum class SoundServer { automatic, pipeWire, pulseAudio };

// Unset, empty or "auto" give automatic. Any other unknown value, for example
// QUILLON_SOUND_SERVER=alsa, warns once and also gives automatic, so a typo never leaves the
// player silent.
SoundServer chosenSoundServer() {
    const char* chosen = std::getenv(kSoundServerEnvironmentVariable);
    if (chosen == nullptr || *chosen == '\0' || std::strcmp(chosen, "auto") == 0) {
        return SoundServer::automatic;
    }
    if (std::strcmp(chosen, "pipewire") == 0) {
        return SoundServer::pipeWire;
    }
    if (std::strcmp(chosen, "pulseaudio") == 0) {
        return SoundServer::pulseAudio;
    }
    // The flag is static and exchanged atomically, so connections made from several threads print
    // this warning at most once per process.
    static std::atomic<bool> logged{false};
    if (!logged.exchange(true)) {
        logWarning("{} names no sound server the player knows (“{}”; it knows “pipewire” and "
                   "“pulseaudio”), so it plays through the session's own.",
                   kSoundServerEnvironmentVariable, chosen);
    }
    return SoundServer::automatic;
}

// Once per process: a machine without sound says so once, not for every film.
void logOnce(std::atomic<bool>& logged, const std::string& line) {
    if (!logged.exchange(true)) {
        logWarning("{}", line);
    }
}

}  // namespace

std::string audioClientName() {
    // program_invocation_short_name is glibc's name of the running program without its directory;
    // "player" stands in when it is null.
    return program_invocation_short_name != nullptr ? program_invocation_short_name : "player";
}

// The first call for a given flag warns, and every later call for it logs at info level only.
void logRefusedStream(std::atomic<bool>& logged, const std::string& line) {
    if (!logged.exchange(true)) {
        logWarning("{}", line);
    } else {
        logInfo("{}", line);
    }
}

// Worked example: wanted 5.1 (0x3F) with a server that can name only 0x3 gives 0x3. If wanted is
// 0, or none of it is nameable, the device's mask is used, or stereo when that is 0 too. A
// 12-channel mask is above kMaximumSinkChannelCount, so it becomes 7.1 (8 channels).
std::uint64_t streamChannelMask(std::uint64_t wanted, std::uint64_t nameable,
                                std::uint64_t device) {
    std::uint64_t mask = wanted & nameable;
    if (mask == 0) {
        mask = device != 0 ? device : AV_CH_LAYOUT_STEREO;
    }
    if (__builtin_popcountll(mask) > kMaximumSinkChannelCount) {
        mask = AV_CH_LAYOUT_7POINT1;
    }
    return mask;
}

int usableSampleRate(std::int64_t rate) {
    // For example, 44100 stays 44100, while 0 or 1000000 becomes 48000.
    return rate >= kLowestSampleRate && rate <= kHighestSampleRate ? int(rate) : 48000;
}

std::unique_ptr<AudioSink> connectDefaultAudioSink(const AudioSinkRequest& request,
                                                   std::string* failure) {
    const CMClockRef& clock = CMClockGetHostTimeClock();
    const SoundServer chosen = chosenSoundServer();
    std::string pipeWireFailure;
    // PipeWireSink::connect reports through this whether the server was absent, unanswered or
    // playing sound. The later steps read it to decide whether a PulseAudio sink is acceptable and
    // how to word the fallback.
    PipeWireSink::Server pipeWire = PipeWireSink::Server::absent;
    const auto fail = [&](const std::string& why) -> std::unique_ptr<AudioSink> {
        if (failure != nullptr) {
            *failure = why;
        }
        return nullptr;
    };
    // Whoever asked gave up waiting (a window that closed): nothing to tell.
    const auto abandoned = [&] { return request.stop.stop_requested(); };
    // This is skipped only when PulseAudio is chosen. When PipeWire itself is chosen and fails,
    // the function returns below without trying PulseAudio.
    if (chosen != SoundServer::pulseAudio) {
        if (auto sink = PipeWireSink::connect(clock, &pipeWireFailure, &pipeWire, request)) {
            logDebug("Audio plays through PipeWire.");
            return sink;
        }
        if (abandoned()) {
            return fail(pipeWireFailure);
        }
        if (chosen == SoundServer::pipeWire) {
            static std::atomic<bool> logged{false};
            logOnce(logged, fmt::format("PipeWire does not answer ({}), so audio plays to a null "
                                        "sink until it answers.",
                                        pipeWireFailure));
            return fail(pipeWireFailure);
        }
    }
    const bool pipeWirePlaysSound = pipeWire == PipeWireSink::Server::playsSound;
    std::string pulseFailure;
    if (auto sink = PulseAudioSink::connect(clock, &pulseFailure, request)) {
        if (pipeWire == PipeWireSink::Server::unanswered && sink->isPipeWiresServer()) {
            // The session's server is PipeWire, and it hangs (its PulseAudio server answers by
            // itself, and would take the stream only once PipeWire answers): the sound waits
            // for PipeWire's own interface, which places it exactly.
            static std::atomic<bool> logged{false};
            logOnce(logged, fmt::format("PipeWire does not answer ({}), so audio plays to a null "
                                        "sink until it answers.",
                                        pipeWireFailure));
            return fail(pipeWireFailure);
        }
        if (chosen == SoundServer::automatic &&
            (pipeWirePlaysSound || sink->isPipeWiresServer())) {
            // The session's sound server is PipeWire, and its own interface failed: its
            // PulseAudio server places the sound less exactly.
            static std::atomic<bool> logged{false};
            logOnce(logged, fmt::format("PipeWire does not take the sound ({}), so it plays "
                                        "through its PulseAudio server.",
                                        pipeWireFailure));
        } else {
            // The PipeWire reason is appended only in automatic mode. When PulseAudio is chosen,
            // PipeWire was never tried and pipeWireFailure is empty.
            logDebug("Audio plays through PulseAudio{}.",
                     chosen == SoundServer::automatic
                         ? fmt::format(" (PipeWire: {})", pipeWireFailure)
                         : std::string());
        }
        return sink;
    }
    if (abandoned()) {
        return fail(pulseFailure);
    }
    if (chosen == SoundServer::pulseAudio) {
        static std::atomic<bool> logged{false};
        logOnce(logged, fmt::format("PulseAudio does not answer ({}), so audio plays to a null "
                                    "sink until it answers.",
                                    pulseFailure));
        return fail(pulseFailure);
    }
    // PipeWire's reason is named only when a PipeWire server was there (it played sound or hung).
    // When PipeWire is absent, only PulseAudio's reason is given.
    const std::string why = pipeWirePlaysSound || pipeWire == PipeWireSink::Server::unanswered
                                ? fmt::format("PipeWire: {}; PulseAudio: {}", pipeWireFailure,
                                              pulseFailure)
                                : pulseFailure;
    static std::atomic<bool> logged{false};
    logOnce(logged,
            fmt::format("No sound server answers ({}), so audio plays to a null sink until one "
                        "answers.",
                        why));
    return fail(why);
}

}  // namespace platform
