/*
 * Reads one stream of a media file through libavformat: the constructor opens and probes the file,
 * picks the best stream of the asked type and has the demuxer discard the others, then readPacket
 * and seek work on that stream alone. The format context and the one reused packet are held by
 * unique_ptrs that free them with libavformat's own functions.
 */
#include "ClipDemuxer.h"

#include <new>
#include <stdexcept>

namespace quillon::bench {

ClipDemuxer::ClipDemuxer(const std::string& path, AVMediaType type) {
    AVFormatContext* raw = nullptr;
    if (avformat_open_input(&raw, path.c_str(), nullptr, nullptr) < 0) {
        throw std::runtime_error("cannot open " + path);
    }
    // The context is owned before probing, so a throw from any later step still closes the input.
    context_.reset(raw);
    if (avformat_find_stream_info(raw, nullptr) < 0) {
        throw std::runtime_error("cannot probe " + path);
    }
    const int index = av_find_best_stream(raw, type, -1, -1, nullptr, 0);
    if (index < 0) {
        throw std::runtime_error("no " + std::string(av_get_media_type_string(type)) +
                                 " stream in " + path);
    }
    stream_ = raw->streams[index];
    // Only the chosen stream's packets are wanted: let the demuxer skip the others.
    for (unsigned other = 0; other < raw->nb_streams; ++other) {
        if (int(other) != index) {
            raw->streams[other]->discard = AVDISCARD_ALL;
        }
    }
    packet_.reset(av_packet_alloc());
    if (!packet_) {
        throw std::bad_alloc();
    }
}

double ClipDemuxer::durationSeconds() const {
    if (stream_->duration != AV_NOPTS_VALUE && stream_->duration > 0) {
        return double(stream_->duration) * av_q2d(stream_->time_base);
    }
    if (context_->duration != AV_NOPTS_VALUE && context_->duration > 0) {
        return double(context_->duration) / AV_TIME_BASE;
    }
    return 0;
}

void ClipDemuxer::seek(double seconds) {
    // Seconds become stream ticks, truncated toward zero: 2.5 s in a 1/1000 time base gives 2500.
    const auto timestamp = std::int64_t(seconds / av_q2d(stream_->time_base));
    if (av_seek_frame(context_.get(), stream_->index, timestamp, AVSEEK_FLAG_BACKWARD) < 0) {
        throw std::runtime_error("the clip cannot seek");
    }
}

PacketRef ClipDemuxer::readPacket() {
    // A failed read, whether at the end of the file or on an error, ends the loop with null;
    // packets of other streams are unreferenced and skipped.
    while (av_read_frame(context_.get(), packet_.get()) >= 0) {
        if (packet_->stream_index == stream_->index) {
            return Packet::make(*packet_);
        }
        av_packet_unref(packet_.get());
    }
    return nullptr;
}

}  // namespace quillon::bench
