#pragma once

#include <optional>
#include <string>
#include <vector>

#include "SyncAnalysis.h"

namespace quillon::bench {

// The interface a sound server is played or recorded through.
enum class SoundInterface { pulseAudio, pipeWire };

struct ClipPlaybackOptions {
    // What the run is called in the report; "rate R" when empty.
    std::string label;
    std::string clipPath;
    double rate = 1;
    // How much of the clip to play; the whole clip when 0 or longer than it.
    double mediaSeconds = 0;
    // The server's sink the sound plays to; what it plays is recorded from its monitor.
    std::string sinkName;
    // How the player plays to it (PulseAudio's interface is PipeWire's PulseAudio server on a
    // PipeWire server), and how its monitor is recorded.
    SoundInterface player = SoundInterface::pulseAudio;
    SoundInterface recorder = SoundInterface::pulseAudio;
    // On the way: the time line pauses at media time `pauseAt` for `pauseSeconds`; with a
    // `seekTo`, the player seeks there while paused, once the sound has fallen asleep.
    struct Pause {
        double pauseAt = 0;
        double pauseSeconds = 0;
        std::optional<double> seekTo;
    };
    std::optional<Pause> pause;
    // On the way, in this order: at media time `at` the rate becomes `rate`, as a player changes
    // it (the time line goes on from where it stands); after a pause of `pauseSeconds` first,
    // when it is above 0.
    struct RateChange {
        double at = 0;
        double rate = 1;
        double pauseSeconds = 0;
    };
    std::vector<RateChange> rateChanges;
};

// Plays the clip from its start through the player's render pipeline at one rate: the player's
// synchronizer, display layer (into a FrameCodeSink) and audio renderer (to the given sink of
// the sound server), fed by the player's decoders. Records what the sink played and what the layer
// showed. Throws std::runtime_error when something needed cannot be set up.
PlaybackRecord playClip(const ClipPlaybackOptions& options);

}  // namespace quillon::bench
