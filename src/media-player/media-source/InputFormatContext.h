#pragma once

#include <cstdint>
#include <string>

#include "media-player/decoders/common/FFmpegPointers.h"
#include "media-player/media-source/InputOpening.h"
#include "platform/foundation/URL.h"

namespace quillon {

// An opened and probed demuxer context for a URL, opened as `opening` says (InputOpening.h). The
// stream search reads up to 32 s of media or 256 MiB of packets, whichever comes first. Throws
// the logged FFmpegError of a failed allocation, open or probe, or of a format the opening does
// not allow; nothing stays open then. A file URL that names a pipe, a device or a socket is not
// opened: its error (logged too) says that it is not a regular file. A cancelled opening throws
// AVERROR_EXIT without a line.
AVFormatContextPointer makeInputFormatContext(const platform::URL& url,
                                              const InputOpening& opening = {});

// What FFmpeg is given to open: "file://" and the plain (not percent-encoded) path of a file URL,
// the absolute string of any other.
std::string ffmpegLocation(const platform::URL& url);

// The container's duration measured from its start time, in FFmpeg's microseconds
// (AV_NOPTS_VALUE when it states none). Some files count their duration from zero on their
// time line (a Matroska file of FFmpeg's muxer, an MP4 whose edit list starts the media late),
// which for a file whose first timestamp is late is its end time; the others count it from the
// start time already.
std::int64_t durationFromStart(const AVFormatContext& context);

}  // namespace quillon
