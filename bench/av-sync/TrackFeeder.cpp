/*
 * Feeds one demuxed track through a decode session into a queued sample-buffer renderer on its own
 * serial queue, and records each enqueued buffer's presentation time under a mutex. The renderer's
 * readiness callback runs fill on that queue. stop and seek wait on the queue so no fill overlaps
 * them, and seek moves the demuxer and swaps the decode session there before feeding starts again.
 */
#include "TrackFeeder.h"

#include <fmt/format.h>

#include "media-player/decoders/audio/FFmpegAudioDecoder.h"
#include "media-player/decoders/video/FFmpegVideoDecoder.h"
#include "platform/foundation/Error.h"
#include "platform/foundation/Log.h"

namespace quillon::bench {

namespace {

// Video streams get the video decoder; any other type goes to the audio factory.
std::shared_ptr<CoreMediaCompatibleDecoder> makeDecoder(const AVStream& stream) {
    if (stream.codecpar->codec_type == AVMEDIA_TYPE_VIDEO) {
        return std::make_shared<FFmpegVideoDecoder>(stream);
    }
    return FFmpegAudioDecoder::make(stream);
}

}  // namespace

TrackFeeder::TrackFeeder(const std::string& clipPath, AVMediaType type,
                         platform::AVQueuedSampleBufferRenderingRef renderer)
    : renderer_(std::move(renderer)),
      queue_(platform::DispatchQueue::makeSerial(
          type == AVMEDIA_TYPE_VIDEO ? "Benchmark Video Feeder" : "Benchmark Audio Feeder",
          platform::DispatchQoS::userInitiated)),
      demuxer_(clipPath, type) {
    enqueued_.reserve(4096);
    // Made in the body, once demuxer_ exists, because the decoder is built from its stream.
    session_ = makeSession();
}

std::shared_ptr<CoreMediaCompatibleDecodeSession> TrackFeeder::makeSession() {
    return CoreMediaCompatibleDecodeSession::make(
        makeDecoder(demuxer_.stream()), [this](platform::CMSampleBufferRef sampleBuffer) {
            const platform::CMTime time =
                platform::CMSampleBufferGetPresentationTimeStamp(sampleBuffer);
            {
                std::lock_guard lock(mutex_);
                enqueued_.push_back(platform::CMTimeGetSeconds(time));
            }
            renderer_->enqueueSampleBuffer(sampleBuffer);
        });
}

TrackFeeder::~TrackFeeder() {
    stop();
}

void TrackFeeder::start() {
    renderer_->requestMediaDataWhenReadyOnQueue(queue_, [this] { fill(); });
}

void TrackFeeder::stop() {
    renderer_->stopRequestingMediaData();
    // A fill that was already running ends before the feeder goes.
    queue_->sync([] {});
}

void TrackFeeder::seek(double seconds) {
    stop();
    // After stop, nothing else on the queue touches the demuxer or the session. The new session
    // drops whatever the old decoder held, and enqueued_ keeps the times from before the seek.
    queue_->sync([&] {
        demuxer_.seek(seconds);
        session_ = makeSession();
        finished_.store(false);
        renderer_->flush();
    });
    start();
}

std::vector<double> TrackFeeder::enqueuedPresentationTimes() const {
    std::lock_guard lock(mutex_);
    return enqueued_;
}

void TrackFeeder::fill() {
    // Stops once the renderer is full or the end was reached; the renderer asks again when it
    // wants more.
    while (!finished_.load() && renderer_->isReadyForMoreMediaData()) {
        const PacketRef packet = demuxer_.readPacket();
        // At the end of the file the flag is set and requests stop, but this pass still drains the
        // session so its last frames are enqueued.
        if (!packet) {
            finished_.store(true);
            renderer_->stopRequestingMediaData();
        }
        try {
            if (packet) {
                session_->decode(*packet);
            } else {
                session_->drain();
            }
        } catch (const platform::Error& error) {
            // A broken packet costs its frames, which the figures then show; playback goes on.
            decodeFailures_.fetch_add(1);
            platform::logWarning("av-sync: decoding failed: {}", error.debugDescription());
        }
    }
}

}  // namespace quillon::bench
