#pragma once

// What the media source benchmarks share: the player's side of a measure (loading, decoding the
// picture to a seek target as the visual data provider does) and the comparison's side (running
// a contestant in a child process of its own and timing it).

#include <cstddef>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "media-player/decoders/common/CoreMediaCompatibleDecodeSession.h"
#include "media-player/media-source/MediaSource.h"
#include "platform/coremedia/CMTime.h"

namespace quillon::bench {

std::shared_ptr<MediaSource> load(const std::string& path);
std::shared_ptr<VideoTrack> defaultVideoTrack(const MediaSource& source);

// Reads and decodes visual packets until `done` holds or the file ends (then drains), as the
// visual data provider does: a packet that fails to decode is logged and skipped, a failed read
// ends the track.
void decodeVideoUntil(const MediaSource& source, const std::shared_ptr<VideoTrack>& video,
                      CoreMediaCompatibleDecodeSession& session, const bool& done);

struct SeekOutcome {
    // The picture shown at the target: the one that covers it, or the first after it.
    std::optional<platform::CMTime> shown;
    // Of the subtitle packets the seek read, those whose event spans the target.
    std::size_t cuesOnScreen = 0;
};
// The visual data provider's seek: the visual tracks (the video and `subtitles`) sought to
// `target` (on the file's time line) and the picture decoded forward to the one that covers it.
SeekOutcome seekToPicture(const MediaSource& source, const std::shared_ptr<VideoTrack>& video,
                          std::span<const std::shared_ptr<SubtitlesTrack>> subtitles,
                          platform::CMTime target);

struct Run {
    double milliseconds = 0;
    std::string output;
};
// Runs the command in a child process and times it from fork to exit. Its standard output is
// kept; its standard error (FFmpeg's and the decoder's notes) is shown only when it fails.
Run runChild(const std::vector<std::string>& command);

double median(std::vector<double> values);
std::string selfPath();

}  // namespace quillon::bench
