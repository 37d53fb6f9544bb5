#pragma once

#include <memory>
#include <optional>
#include <vector>

#include "media-player/decoders/common/FFmpegPointers.h"
#include "media-player/media-source/ExternalSubtitlesTrack.h"
#include "media-player/media-source/LoadCancellation.h"
#include "media-player/media-types/Packet.h"
#include "platform/coremedia/CMTime.h"

namespace quillon {

// One reader's own pass over the subtitle file of an external track. The two tracks of one file
// (the two languages of a VobSub pair or a Matroska subtitle file) are often shown at once, one
// in each position; through the file's one shared context each reader would skip the other's
// packets and move the other's position with every seek. So a file with more than one stream is
// opened once more for each reading, under the interrupt callback of the file's source, so that
// a document given up ends the opening (a text file is parsed whole) at once. A file with one
// stream has one reader at most and is read through its source's context, parsed already. Where
// the opening fails, it reads through the file's source as well.
//
// Not thread-safe: used by one serial queue (a data provider's) at a time. Read and seek
// failures are thrown as the logged FFmpegError; the end of the file is no failure.
class ExternalSubtitlesReading {
public:
    explicit ExternalSubtitlesReading(std::shared_ptr<ExternalSubtitlesTrack> track);
    ~ExternalSubtitlesReading();
    ExternalSubtitlesReading(const ExternalSubtitlesReading&) = delete;
    ExternalSubtitlesReading& operator=(const ExternalSubtitlesReading&) = delete;

    const std::shared_ptr<ExternalSubtitlesTrack>& track() const { return track_; }
    // Whether the file is read through a context of this reading's own.
    bool hasOwnContext() const { return context_ != nullptr; }

    // The track's next packet; null at the end of the file.
    PacketRef readPacket();
    // Moves the position to `to`. For text subtitles, the returned packets are every cue still
    // on screen there however early it began (a sign may stay for minutes under short lines),
    // followed by the first cue after it, if any; other subtitles are positioned at their last
    // event at or before `to` and return none. The caller reads on with readPacket.
    std::vector<PacketRef> seek(platform::CMTime to);

private:
    std::shared_ptr<ExternalSubtitlesTrack> track_;
    // Read by the own context's interrupt callback: declared before it, so it outlives it.
    std::shared_ptr<const LoadCancellation> cancellation_;
    AVFormatContextPointer context_;
    bool isText_ = false;
};

}  // namespace quillon
