#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

extern "C" {
#include <libavformat/avformat.h>
}

#include "media-player/decoders/common/CallSite.h"
#include "media-player/decoders/common/FFmpegCall.h"
#include "media-player/decoders/common/FFmpegError.h"
#include "media-player/media-source/LoadCancellation.h"
#include "media-player/media-source/SupportedFileExtensions.h"

namespace quillon {

// What a file is opened as. Whatever its name, a file's bytes choose its demuxer, and some
// demuxers open further files that the file names (playlists, image sequences, packages,
// concatenation scripts): a subtitle file beside a film must not reach a pipe or a device that
// way, nor name itself until no file can be opened any more.
// - A media file may be any format but a concatenation script (whose demuxer opens the files it
//   lists out of reach of these checks), and what its demuxer opens must be regular files.
// - A subtitle file may only be one of the formats that the subtitle extensions need (see
//   subtitlesDemuxerNames), and its demuxer opens no further file (a VobSub index excepted: it
//   reads the pictures of its own .sub, which must then be a regular file).
enum class InputFileKind { media, subtitles };

struct InputOpening {
    InputFileKind kind = InputFileKind::media;
    // Interrupts the opening once cancelled; none for an opening that cannot be cancelled. Each
    // context opened with it keeps it for its whole life.
    std::shared_ptr<const LoadCancellation> cancellation;
};

// The FFmpeg demuxers that subtitle files of the given extensions need, each once, in a fixed
// order; an extension no demuxer reads gives none.
std::vector<std::string> subtitlesDemuxerNames(const SupportedFileExtensions& extensions);

// Makes a freshly allocated context open only what `opening` allows (above): through the file
// protocol, with the nested opens checked, interrupted once the opening is cancelled.
// An allocation that fails is logged at `site` and thrown.
void restrictInputs(AVFormatContext& context, const InputOpening& opening, const CallSite& site);

// The checked call of an FFmpeg function that opens or probes for `opening` (retried while it
// answers AVERROR(EAGAIN)): a failure is logged at `site` and thrown as its FFmpegError, but
// once the opening is cancelled, a failure is the cancellation's, thrown as AVERROR_EXIT without
// a line.
template <typename Call>
std::int32_t performOpeningCall(const InputOpening& opening, const CallSite& site, Call&& call) {
    const std::int32_t result = runFFmpegCall(true, call);
    if (result < 0) {
        if (opening.cancellation && opening.cancellation->isCancelled()) {
            throw FFmpegError(AVERROR_EXIT);
        }
        reportFFmpegFailure(result, {}, site);
    }
    return result;
}

// The format of the file at `location`, found as avformat_open_input would find it, through the
// checks of a context that restrictInputs prepared for `opening`. A format that the opening's
// kind does not allow is refused as FFmpeg refuses data it cannot read (AVERROR_INVALIDDATA).
// Failures are thrown as performOpeningCall throws them.
const AVInputFormat* probeAllowedFormat(AVFormatContext& context, const std::string& location,
                                        const InputOpening& opening, const CallSite& site);

}  // namespace quillon
