#include "media-player/media-source/ExternalSubtitlesReading.h"

#include <span>
#include <utility>

extern "C" {
#include <libavcodec/codec_desc.h>
}

#include "media-player/decoders/common/CallSite.h"
#include "media-player/decoders/common/FFmpegCall.h"
#include "media-player/media-source/InputFormatContext.h"
#include "media-player/media-source/MediaSource.h"
#include "media-player/media-source/MediaSourceReading.h"
#include "media-player/media-source/PacketReading.h"
#include "media-player/media-source/StreamIndexSet.h"
#include "media-player/media-source/StreamTimestamp.h"
#include "platform/foundation/Error.h"
#include "platform/foundation/Log.h"

namespace quillon {

namespace {

// A context of the track's file in which the track's stream index names the same stream as in
// the source's own; none when the file holds one stream only (its source's context serves), no
// longer opens, or opens differently.
AVFormatContextPointer openOwnContext(const ExternalSubtitlesTrack& track,
                                      const std::shared_ptr<const LoadCancellation>& cancellation) {
    const MediaSource& source = *track.externalMediaSource();
    const AVFormatContext& shared = source.formatContextForVisualTracks();
    if (shared.nb_streams <= 1) {
        return nullptr;
    }
    AVFormatContextPointer context;
    try {
        context = makeInputFormatContext(source.url(), {InputFileKind::subtitles, cancellation});
    } catch (const platform::Error& error) {
        if (!cancellation || !cancellation->isCancelled()) {
            platform::logWarning("Reading external subtitles through the shared context of {}: {}",
                                 source.url().path(), error.localizedDescription());
        }
        return nullptr;
    }
    const std::uint32_t index = track.streamIndex();
    if (context->nb_streams != shared.nb_streams || index >= context->nb_streams ||
        context->streams[index]->codecpar->codec_id != shared.streams[index]->codecpar->codec_id ||
        av_cmp_q(context->streams[index]->time_base, shared.streams[index]->time_base) != 0) {
        platform::logWarning(
            "Reading external subtitles through the shared context of {}: the file "
            "changed since it was opened",
            source.url().path());
        return nullptr;
    }
    return context;
}

bool isTextSubtitles(const ExternalSubtitlesTrack& track) {
    const AVFormatContext& shared = track.externalMediaSource()->formatContextForVisualTracks();
    if (track.streamIndex() >= shared.nb_streams) {
        return false;
    }
    const AVCodecDescriptor* descriptor =
        avcodec_descriptor_get(shared.streams[track.streamIndex()]->codecpar->codec_id);
    return descriptor != nullptr && (descriptor->props & AV_CODEC_PROP_TEXT_SUB) != 0;
}

// Text subtitle demuxers hold every cue in memory, sorted by start; their own seek looks back
// only as far as a run of cues that overlap one another, and so loses a long sign beneath
// short lines that do not overlap each other. Reading the cues from the start finds them all.
std::vector<PacketRef> seekToCuesOnScreen(AVFormatContext& context, std::uint32_t index,
                                          platform::CMTime to) {
    if (platform::CMTIME_IS_INVALID(to) || platform::CMTIME_IS_INDEFINITE(to)) {
        reportFFmpegFailure(AVERROR(EINVAL), {}, CallSite("seek(_:to:)"));
    }
    const StreamIndexSet indexes{index};
    enableStreams(indexes, context);
    seek(context, platform::kCMTimeNegativeInfinity);
    const AVRational timeBase = context.streams[index]->time_base;
    std::vector<PacketRef> packets;
    while (PacketRef packet = readPacket(indexes, context)) {
        const AVPacket& read = packet->avPacket();
        const auto start = cmTimeFromTimestamp(read.pts, timeBase);
        if (start && platform::CMTimeCompare(*start, to) > 0) {
            packets.push_back(std::move(packet));
            break;
        }
        // A cue whose end is unknown may still be on screen: the decoder's frame will tell.
        const auto end =
            start && read.duration > 0 ? cmTimeFromTimestamp(read.pts + read.duration, timeBase)
                                       : std::nullopt;
        if (!end || platform::CMTimeCompare(*end, to) > 0) {
            packets.push_back(std::move(packet));
        }
    }
    return packets;
}

}  // namespace

ExternalSubtitlesReading::ExternalSubtitlesReading(std::shared_ptr<ExternalSubtitlesTrack> track)
    : track_(std::move(track)),
      cancellation_(track_->externalMediaSource()->loadCancellation()),
      context_(openOwnContext(*track_, cancellation_)),
      isText_(isTextSubtitles(*track_)) {}

ExternalSubtitlesReading::~ExternalSubtitlesReading() = default;

PacketRef ExternalSubtitlesReading::readPacket() {
    if (context_) {
        return quillon::readPacket(StreamIndexSet{track_->streamIndex()}, *context_);
    }
    const std::shared_ptr<SubtitlesTrack> fileTracks[] = {track_->externalMediaSourceTrack()};
    auto next = readVisualPacket(*track_->externalMediaSource(), nullptr, fileTracks);
    return next ? std::move(next->packet) : nullptr;
}

std::vector<PacketRef> ExternalSubtitlesReading::seek(platform::CMTime to) {
    if (isText_) {
        if (context_) {
            return seekToCuesOnScreen(*context_, track_->streamIndex(), to);
        }
        const MediaSource& source = *track_->externalMediaSource();
        return source.visualTracksQueue()->sync([&] {
            return seekToCuesOnScreen(source.formatContextForVisualTracks(),
                                      track_->streamIndex(), to);
        });
    }
    if (context_) {
        enableStreams(StreamIndexSet{track_->streamIndex()}, *context_);
        quillon::seek(*context_, to);
        return {};
    }
    return seekExternalSubtitlesTrack(*track_, to);
}

}  // namespace quillon
