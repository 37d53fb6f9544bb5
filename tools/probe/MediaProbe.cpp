/*
 * Loads a media file through MediaSource and turns what it finds into readable text. The
 * constructor starts an asynchronous load and blocks on a semaphore until one of two handlers
 * stores either the source or the load error in a mutex-guarded variant. It then throws on error
 * or after five minutes, and otherwise keeps the source. describeSource walks the source's tracks
 * and metadata through the per-kind formatting helpers. describeFirstFrames feeds packets from the
 * first video and first audio track to their decoders until each yields a sample buffer.
 */
#include "MediaProbe.h"

#include <chrono>
#include <mutex>
#include <optional>
#include <variant>
#include <vector>

#include <fmt/format.h>

#include "ProbeError.h"
#include "media-player/decoders/common/CoreMediaCompatibleDecodeSession.h"
#include "media-player/media-source/MediaSourceMetadata.h"
#include "media-player/media-source/MediaSourceReading.h"
#include "platform/coreaudio/AudioStreamBasicDescription.h"
#include "platform/coremedia/CMAudioFormatDescription.h"
#include "platform/coremedia/CMSampleBuffer.h"
#include "platform/corevideo/CVPixelBuffer.h"
#include "platform/dispatch/DispatchSemaphore.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/URL.h"

namespace quillon::probe {
namespace {

using platform::CMTime;

// Times that are not numeric (invalid, indefinite or infinite) get CoreMedia's own description.
// Numeric ones show seconds plus the raw value and timescale: value 3003 at timescale 1000 prints
// "3.003000 s (3003/1000)".
std::string timeText(CMTime time) {
    if (!platform::CMTIME_IS_NUMERIC(time)) {
        return platform::CMTimeCopyDescription(time);
    }
    return fmt::format("{:.6f} s ({}/{})", platform::CMTimeGetSeconds(time), time.value,
                       time.timescale);
}

const char* mediaTypeName(MediaType type) {
    switch (type) {
        case MediaType::video:
            return "video";
        case MediaType::audio:
            return "audio";
        case MediaType::subtitles:
            return "subtitles";
    }
    // Reached only if type holds a value outside the three enumerators, since the switch returns
    // for each of them.
    return "?";
}

std::string rationalText(AVRational value) {
    return fmt::format("{}/{}", value.num, value.den);
}

// A ratio as the reduced fraction that ffprobe prints for sample and display aspect ratios
// (before any display transform).
std::string ratioText(double ratio) {
    // av_d2q finds the closest fraction whose numerator and denominator stay within 1048576. A
    // ratio of 1.7777… becomes 16/9, printed "16:9".
    const AVRational fraction = av_d2q(ratio, 1024 * 1024);
    return fmt::format("{}:{}", fraction.num, fraction.den);
}

std::string characteristicsText(MediaCharacteristics characteristics) {
    std::vector<std::string> names;
    if (characteristics.contains(MediaCharacteristics::describesVideoForAccessibility())) {
        names.emplace_back("describes video");
    }
    if (characteristics.contains(MediaCharacteristics::hearingImpaired())) {
        names.emplace_back("for the hearing impaired");
    }
    if (characteristics.contains(MediaCharacteristics::hearingImpairedWithCleanEffects())) {
        names.emplace_back("for the hearing impaired, with clean effects");
    }
    // Only these three characteristics are named; any others in the set are not printed, and a set
    // with none of the three prints "none".
    return names.empty() ? "none" : fmt::format("{}", fmt::join(names, ", "));
}

std::string commonTrackText(const MediaTrack& track, const char* kind) {
    std::vector<std::string> flags;
    if (track.isDefault()) {
        flags.emplace_back("default");
    }
    if (track.isForced()) {
        flags.emplace_back("forced");
    }
    // Language codes and the title come from the file and go through escapedForLog. Output is a
    // two-line block with a two-space indent, then a five-space continuation indent that the
    // per-kind helpers follow.
    return fmt::format(
        "  {} {} (stream #{}, time base {})\n     languages: {}, title: {}, flags: {}, "
        "characteristics: {}\n",
        kind, track.id(), track.streamIndex(), rationalText(track.streamTimeBase()),
        track.languageCodes().empty()
            ? "none"
            : platform::escapedForLog(fmt::format("{}", fmt::join(track.languageCodes(), ", "))),
        track.title() ? fmt::format("\"{}\"", platform::escapedForLog(*track.title())) : "none",
        flags.empty() ? "none" : fmt::format("{}", fmt::join(flags, ", ")),
        characteristicsText(track.mediaCharacteristics()));
}

std::string videoTrackText(const VideoTrack& track) {
    const VideoDimensions& d = track.dimensions();
    std::string text = commonTrackText(track, "Video");
    // The display aspect ratio is the square-pixel width over height: a square-pixel size of
    // 1920x1080 gives 16:9.
    text += fmt::format(
        "     {}x{}, pixel aspect ratio {:g} ({}), display aspect ratio {}, shown at {:g}x{:g} "
        "(aspect ratio {:.4f}){}\n",
        d.width, d.height, d.pixelAspectRatio, ratioText(d.pixelAspectRatio),
        ratioText(d.squarePixelSize.width / d.squarePixelSize.height), d.effectiveSize.width,
        d.effectiveSize.height, d.aspectRatio,
        d.displayTransform ? ", with a display transform" : "");
    // An open context may still have no codec set, in which case the name prints as "?".
    const AVCodecContext& context = track.decoder()->decoderContext();
    text += fmt::format("     {} decoder {}, frame rate {}\n",
                        track.decoder()->isDecodingOnHardware() ? "hardware" : "software",
                        context.codec != nullptr ? context.codec->name : "?",
                        track.frameRate() ? rationalText(*track.frameRate()) : "unknown");
    return text;
}

std::string audioTrackText(const AudioTrack& track) {
    std::string text = commonTrackText(track, "Audio");
    const AVCodecContext& context = track.decoder()->decoderContext();
    text += fmt::format("     {} decoder, {} Hz, {} channels{}\n",
                        context.codec != nullptr ? context.codec->name : "?", context.sample_rate,
                        context.ch_layout.nb_channels,
                        track.decoder()->remixesChannels() ? ", remixed to a playable layout" : "");
    return text;
}

std::string subtitlesTrackText(const SubtitlesTrack& track, const char* kind) {
    std::string text = commonTrackText(track, kind);
    // Unlike the video and audio decoders, this returns a pointer that may be null, so both it and
    // its codec are checked before the name is read.
    const AVCodecContext* context = track.decoder()->decoderContext();
    text +=
        fmt::format("     {} decoder\n",
                    context != nullptr && context->codec != nullptr ? context->codec->name : "?");
    return text;
}

// Absent values add no line at all, which lets metadataText tell an empty result from a filled
// one.
void appendMetadata(std::string& text, const char* name, const std::optional<std::string>& value) {
    if (value) {
        text += fmt::format("  {}: {}\n", name, platform::escapedForLog(*value));
    }
}

void appendMetadata(std::string& text, const char* name, const std::optional<std::int64_t>& value) {
    if (value) {
        text += fmt::format("  {}: {}\n", name, *value);
    }
}

// Fields are printed in a fixed order, and only those present produce a line.
std::string metadataText(const MediaSource::OptionalMetadata& metadata) {
    std::string text;
    if (metadata.mediaSubtype) {
        text += fmt::format("  Media kind: {}\n", platform::describe(*metadata.mediaSubtype));
    }
    appendMetadata(text, "Title", metadata.title);
    appendMetadata(text, "Description", metadata.shortDescription);
    appendMetadata(text, "Synopsis", metadata.fullDescription);
    appendMetadata(text, "Artist", metadata.artist);
    appendMetadata(text, "Composer", metadata.composer);
    appendMetadata(text, "Album", metadata.albumTitle);
    appendMetadata(text, "Show", metadata.showTitle);
    appendMetadata(text, "Season", metadata.seasonNumber);
    appendMetadata(text, "Episode", metadata.episodeNumber);
    if (metadata.artwork) {
        text += fmt::format("  Artwork: {}x{} {}\n", metadata.artwork->width(),
                            metadata.artwork->height(), metadata.artwork->mimeType());
    }
    appendMetadata(text, "Lyrics", metadata.lyrics);
    appendMetadata(text, "Year", metadata.releaseYear);
    appendMetadata(text, "Genre", metadata.genre);
    appendMetadata(text, "Copyright", metadata.copyright);
    // "none" appears only when no field at all was present.
    return text.empty() ? "  none\n" : text;
}

std::string fourCharCodeText(std::uint32_t code) {
    std::string text;
    for (int shift = 24; shift >= 0; shift -= 8) {
        const char c = static_cast<char>((code >> shift) & 0xff);
        text += (c >= 0x20 && c < 0x7f) ? c : '?';
    }
    return text;
}

std::string sampleBufferText(const platform::CMSampleBufferRef& buffer) {
    std::string text = fmt::format(
        "pts {}, duration {}", timeText(platform::CMSampleBufferGetPresentationTimeStamp(buffer)),
        timeText(platform::CMSampleBufferGetDuration(buffer)));
    // A buffer with an image buffer is described as video. Otherwise, if its format description
    // carries an audio stream description, it is described as audio. With neither, only pts and
    // duration are printed.
    if (auto image = platform::CMSampleBufferGetImageBuffer(buffer)) {
        text += fmt::format(", {}x{} pixel buffer '{}'", platform::CVPixelBufferGetWidth(image),
                            platform::CVPixelBufferGetHeight(image),
                            fourCharCodeText(platform::CVPixelBufferGetPixelFormatType(image)));
    } else if (const auto* format = platform::CMAudioFormatDescriptionGetStreamBasicDescription(
                   platform::CMSampleBufferGetFormatDescription(buffer))) {
        text += fmt::format(", {} frames at {:g} Hz, {} channels",
                            platform::CMSampleBufferGetNumSamples(buffer), format->mSampleRate,
                            format->mChannelsPerFrame);
    }
    return text;
}

// Decodes packets from `read` until the decoder gives its first sample buffer, draining at the
// end of the track.
template <typename Read>
std::string firstSampleBuffer(const std::shared_ptr<CoreMediaCompatibleDecoder>& decoder,
                              Read&& read) {
    platform::CMSampleBufferRef first;
    // Keeps only the first buffer delivered. Later buffers from the same decode or drain call are
    // dropped.
    CoreMediaCompatibleDecodeSession session(decoder, [&](platform::CMSampleBufferRef buffer) {
        if (!first) {
            first = std::move(buffer);
        }
    });
    // A null packet means the track has ended. drain flushes frames the decoder still holds, and
    // the loop ends whether or not that produced a buffer.
    while (!first) {
        PacketRef packet = read();
        if (!packet) {
            session.drain();
            break;
        }
        session.decode(*packet);
    }
    return first ? sampleBufferText(first) : "none (the track ended first)";
}

}  // namespace

MediaProbe::MediaProbe(const std::filesystem::path& path) {
    const std::filesystem::path absolute = std::filesystem::absolute(path);
    // Shared with the handlers, which may in principle outlive a wait that gave up.
    struct Outcome {
        std::mutex mutex;
        // Holds monostate until one of the handlers stores a source or an error.
        std::variant<std::monostate, std::shared_ptr<MediaSource>, MediaSourceLoadError> value;
    };
    // Captured by value in both handlers, so a handler that runs after a timed-out constructor has
    // thrown still writes into live memory.
    auto outcome = std::make_shared<Outcome>();
    // Signalled by whichever handler stores a result; the constructor waits on it below.
    const platform::DispatchSemaphore answered;
    const auto cancellation = MediaSource::load(
        platform::URL::fileURL(absolute.string()),
        [outcome, answered](std::shared_ptr<MediaSource> source) {
            std::lock_guard lock(outcome->mutex);
            outcome->value = std::move(source);
            answered.signal();
        },
        [outcome, answered](const MediaSourceLoadError& error) {
            std::lock_guard lock(outcome->mutex);
            outcome->value = error;
            answered.signal();
        });
    // A load always answers; the wait only keeps a wedged demuxer from hanging a terminal.
    if (answered.wait(std::chrono::minutes(5)) != platform::DispatchTimeoutResult::success) {
        // Cancels the pending load before throwing, so the source is not kept.
        cancellation->cancel();
        throw probeFailure(fmt::format("Loading '{}' did not finish", path.string()));
    }
    // Read under the same mutex the handlers write under.
    std::lock_guard lock(outcome->mutex);
    if (auto* error = std::get_if<MediaSourceLoadError>(&outcome->value)) {
        // The stored load error itself is thrown as the exception, unwrapped.
        throw *error;
    }
    // With the semaphore signalled and no error stored, a handler has placed the source here.
    // std::get would throw std::bad_variant_access if the variant still held monostate.
    source_ = std::get<std::shared_ptr<MediaSource>>(outcome->value);
}

std::string MediaProbe::describeSource() const {
    // The constructor either throws or sets source_, so it is set here.
    const MediaSource& source = *source_;
    // What the file says is shown as a log line shows it: it may hold terminal controls.
    std::string text = fmt::format("File: {}\n", platform::escapedForLog(source.url().path()));
    text += fmt::format("Source: {}\n", source.id());
    text += fmt::format("Media type: {}\n", mediaTypeName(source.mediaType()));
    text += fmt::format("Start time: {}\n", timeText(source.startTime()));
    text += fmt::format("Duration: {}\n", timeText(source.duration()));
    // The container name comes from the input format of the visual tracks' format context.
    text += fmt::format("Container: {}\n", source.formatContextForVisualTracks().iformat->name);

    text += "Tracks:\n";
    // Tracks are listed by kind: video, then audio, then embedded subtitles, then external
    // subtitles.
    for (const auto& track : source.videoTracks()) {
        text += videoTrackText(*track);
    }
    for (const auto& track : source.audioTracks()) {
        text += audioTrackText(*track);
    }
    for (const auto& track : source.embeddedSubtitlesTracks()) {
        text += subtitlesTrackText(*track, "Subtitles");
    }
    for (const auto& track : source.externalSubtitlesTracks()) {
        text += subtitlesTrackText(*track, "External subtitles");
        // The path of the separate source the external track came from.
        text += fmt::format("     from {}\n", track->externalMediaSource()->url().path());
    }

    text += "Metadata:\n";
    // A source without optional metadata prints the same "none" line as metadata with every field
    // absent.
    text += source.optionalMetadata() ? metadataText(*source.optionalMetadata()) : "  none\n";
    return text;
}

// Only the first track of each kind is decoded, video before audio. Each result falls back to a
// "none" text when that kind has no track.
std::string MediaProbe::describeFirstFrames() {
    const MediaSource& source = *source_;
    std::string video = "none (no video track)";
    if (!source.videoTracks().empty()) {
        const auto& track = source.videoTracks().front();
        video = firstSampleBuffer(track->decoder(), [&]() -> PacketRef {
            // Reads with empty options. A missing result or a null packet becomes nullptr, which
            // firstSampleBuffer treats as the end of the track.
            auto next = readVisualPacket(source, track, {});
            return next ? next->packet : nullptr;
        });
    }
    std::string audio = "none (no audio track)";
    if (!source.audioTracks().empty()) {
        const auto& track = source.audioTracks().front();
        // The audio reader already returns a packet reference, so it is passed through unchanged.
        audio = firstSampleBuffer(track->decoder(),
                                  [&] { return readAudioPacketOnQueue(source, *track); });
    }
    return fmt::format("First video sample buffer: {}\nFirst audio sample buffer: {}\n", video,
                       audio);
}

}  // namespace quillon::probe
