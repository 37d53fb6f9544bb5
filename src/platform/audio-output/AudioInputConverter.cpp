/*
 * Converts linear PCM sample buffers into float chunks in the sink's output format with
 * libswresample, and places each chunk on the output's frame time line. convert reads a buffer's
 * format with InputFormat::of and starts a new Stream (a resampler and a start frame) when the
 * format changes or the buffer does not begin where the previous one ended. It then reads the data
 * in blocks, turns each sample into a float in FFmpeg's channel order in scratch_, and resamples
 * into the caller's storage. The Stream persists between calls, so the buffers of one stream pass
 * through one resampler and their chunks follow on from producedFrames. reset drops the Stream,
 * and channelMaskOf reports the mask a buffer would map to.
 */
#include "platform/audio-output/AudioInputConverter.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>

extern "C" {
#include <libavutil/channel_layout.h>
#include <libavutil/error.h>
#include <libswresample/swresample.h>
}

#include <fmt/format.h>

#include "platform/coreaudio/AudioChannelLabel.h"
#include "platform/coremedia/CMAudioFormatDescription.h"
#include "platform/foundation/AVError.h"
#include "platform/foundation/Error.h"
#include "platform/foundation/FatalError.h"

namespace platform {

namespace {

// Input is converted this many frames at a time, so the scratch space stays small.
constexpr std::size_t kConversionBlockFrames = 4096;
// Buffers that start this close to where the previous one ended continue its stream: containers
// with millisecond timestamps place consecutive buffers a fraction of a millisecond off.
constexpr double kContinuityToleranceSeconds = 0.002;

// The sample encodings accepted, read little-endian: InputFormat::of refuses big-endian audio.
enum class SampleType { u8, s16, s32, s64, f32, f64 };

// Width of one sample in bytes; the final return only covers values outside the enum.
std::size_t bytesOf(SampleType type) {
    switch (type) {
        case SampleType::u8:
            return 1;
        case SampleType::s16:
            return 2;
        case SampleType::s32:
        case SampleType::f32:
            return 4;
        case SampleType::s64:
        case SampleType::f64:
            return 8;
    }
    return 0;
}

// Every rejection becomes the same AVFoundation decode-failed NSError, with `why` as its failure
// reason.
[[noreturn]] void throwUnsupported(const std::string& why) {
    throw NSError(AVFoundationErrorDomain, AVErrorDecodeFailed,
                  {{NSLocalizedDescriptionKey, std::string("The audio cannot be played.")},
                   {NSLocalizedFailureReasonErrorKey, why}});
}

// FFmpeg's channel of a Core Audio label; 0 for labels FFmpeg has no channel for.
std::uint64_t ffmpegChannelOfLabel(AudioChannelLabel label) {
    // The label's value minus one is the bit index, so the first label in the range gives bit 0.
    if (label >= kAudioChannelLabel_Left && label <= kAudioChannelLabel_TopBackRight) {
        // Front left … top back right are numbered alike on both sides.
        return std::uint64_t{1} << (label - 1);
    }
    // Headphone and binaural pairs fold onto front left and right, so a layout naming both them
    // and a front pair is refused as a duplicate in placeChannels.
    switch (label) {
        case kAudioChannelLabel_Mono:
            return AV_CH_FRONT_CENTER;
        case kAudioChannelLabel_RearSurroundLeft:
            return AV_CH_SURROUND_DIRECT_LEFT;
        case kAudioChannelLabel_RearSurroundRight:
            return AV_CH_SURROUND_DIRECT_RIGHT;
        case kAudioChannelLabel_LeftWide:
            return AV_CH_WIDE_LEFT;
        case kAudioChannelLabel_RightWide:
            return AV_CH_WIDE_RIGHT;
        case kAudioChannelLabel_LFE2:
            return AV_CH_LOW_FREQUENCY_2;
        case kAudioChannelLabel_LeftTotal:
            return AV_CH_STEREO_LEFT;
        case kAudioChannelLabel_RightTotal:
            return AV_CH_STEREO_RIGHT;
        case kAudioChannelLabel_LeftSideSurround:
            return AV_CH_SIDE_LEFT;
        case kAudioChannelLabel_RightSideSurround:
            return AV_CH_SIDE_RIGHT;
        case kAudioChannelLabel_HeadphonesLeft:
        case kAudioChannelLabel_BinauralLeft:
            return AV_CH_FRONT_LEFT;
        case kAudioChannelLabel_HeadphonesRight:
        case kAudioChannelLabel_BinauralRight:
            return AV_CH_FRONT_RIGHT;
        default:
            return 0;
    }
}

// Used when the layout has a rear surround left label: the plain surround pair then becomes
// FFmpeg's side pair and the rear pair its back pair, instead of the direct surround channels
// ffmpegChannelOfLabel gives them.
std::uint64_t ffmpegChannelBesideRearSurround(AudioChannelLabel label) {
    switch (label) {
        case kAudioChannelLabel_LeftSurround:
            return AV_CH_SIDE_LEFT;
        case kAudioChannelLabel_RightSurround:
            return AV_CH_SIDE_RIGHT;
        case kAudioChannelLabel_RearSurroundLeft:
            return AV_CH_BACK_LEFT;
        case kAudioChannelLabel_RearSurroundRight:
            return AV_CH_BACK_RIGHT;
        default:
            return ffmpegChannelOfLabel(label);
    }
}

// The channels FFmpeg would assume for a count.
std::uint64_t defaultChannelMask(int channelCount) {
    // The layout is zeroed before filling and uninitialised after, so any storage it holds is
    // released.
    AVChannelLayout layout{};
    av_channel_layout_default(&layout, channelCount);
    // Only native order carries a bitmask; any other order gives 0 here.
    const std::uint64_t mask = layout.order == AV_CHANNEL_ORDER_NATIVE ? layout.u.mask : 0;
    av_channel_layout_uninit(&layout);
    if (mask != 0) {
        return mask;
    }
    // Fallback: the lowest channelCount bits, e.g. 3 gives 0b111; 64 and above would shift out of
    // range, so every bit is set instead.
    return channelCount >= 64 ? ~std::uint64_t{0} : (std::uint64_t{1} << channelCount) - 1;
}

// memcpy rather than a cast, since the input bytes need not be aligned for Sample.
template <typename Sample>
Sample load(const std::uint8_t* bytes) {
    Sample value;
    std::memcpy(&value, bytes, sizeof value);
    return value;
}

// Integers are scaled into [-1, 1) by 2^(bits-1), u8 first centred on 128: s16 16384 gives 0.5, u8
// 0 gives -1 and u8 255 gives 0.9921875. s32 and s64 divide in double, so precision is kept until
// the final narrowing.
float toFloat(const std::uint8_t* bytes, SampleType type) {
    switch (type) {
        case SampleType::u8:
            return (float(bytes[0]) - 128.0f) / 128.0f;
        case SampleType::s16:
            return float(load<std::int16_t>(bytes)) / 32768.0f;
        case SampleType::s32:
            return float(double(load<std::int32_t>(bytes)) / 2147483648.0);
        case SampleType::s64:
            return float(double(load<std::int64_t>(bytes)) / 9223372036854775808.0);
        case SampleType::f32:
            return load<float>(bytes);
        case SampleType::f64:
            return float(load<double>(bytes));
    }
    return 0;
}

// swr_free takes the pointer's address, so it is given the address of the parameter copy.
struct SwrContextDeleter {
    void operator()(SwrContext* context) const { swr_free(&context); }
};

}  // namespace

// Compared whole to decide whether a buffer continues the current stream, so a change in channel
// placement alone also starts a new one.
struct AudioInputConverter::InputFormat {
    SampleType type = SampleType::f32;
    int channelCount = 0;
    int sampleRate = 0;
    std::uint64_t channelMask = 0;
    // Where each channel of the stream goes among the channels in FFmpeg's order.
    std::vector<int> destinationOfChannel;

    // Interleaved and packed: s16 stereo takes 4 bytes per frame.
    std::size_t bytesPerFrame() const { return bytesOf(type) * std::size_t(channelCount); }

    bool operator==(const InputFormat&) const = default;

    // Anything it cannot read throws through throwUnsupported.
    static InputFormat of(const CMSampleBufferRef& sampleBuffer) {
        const CMFormatDescriptionRef description = CMSampleBufferGetFormatDescription(sampleBuffer);
        const AudioStreamBasicDescription* asbd =
            description ? CMAudioFormatDescriptionGetStreamBasicDescription(description) : nullptr;
        if (asbd == nullptr) {
            throwUnsupported("The sample buffer has no audio format.");
        }
        if (asbd->mFormatID != kAudioFormatLinearPCM) {
            throwUnsupported("Only linear PCM audio can be played.");
        }
        if ((asbd->mFormatFlags & kAudioFormatFlagIsBigEndian) != 0) {
            throwUnsupported("Big-endian audio cannot be played.");
        }
        const std::uint32_t channels = asbd->mChannelsPerFrame;
        // One non-interleaved channel is laid out as an interleaved one, so only several channels
        // are refused.
        if ((asbd->mFormatFlags & kAudioFormatFlagIsNonInterleaved) != 0 && channels > 1) {
            throwUnsupported("Non-interleaved audio cannot be played.");
        }
        // !(rate >= 1) also refuses NaN. The rate must be whole because it is kept as an int, and
        // 64 channels is as many as the 64-bit mask can hold.
        if (channels == 0 || channels > 64 || !(asbd->mSampleRate >= 1) ||
            asbd->mSampleRate > 1'000'000 ||
            std::nearbyint(asbd->mSampleRate) != asbd->mSampleRate) {
            throwUnsupported(fmt::format("Unsupported audio format: {}.",
                                         AudioStreamBasicDescriptionCopyDescription(*asbd)));
        }
        InputFormat format;
        format.channelCount = int(channels);
        format.sampleRate = int(asbd->mSampleRate);
        // The sample width is derived from the frame size; the packing check below confirms the
        // division was exact: 6 bytes over 4 channels gives 1, and 1 × 4 ≠ 6 is refused.
        const std::uint32_t sampleBytes = asbd->mBytesPerFrame / channels;
        const bool isFloat = (asbd->mFormatFlags & kAudioFormatFlagIsFloat) != 0;
        const bool isSigned = (asbd->mFormatFlags & kAudioFormatFlagIsSignedInteger) != 0;
        if (isFloat && sampleBytes == 4) {
            format.type = SampleType::f32;
        } else if (isFloat && sampleBytes == 8) {
            format.type = SampleType::f64;
        } else if (!isFloat && !isSigned && sampleBytes == 1) {
            format.type = SampleType::u8;
        } else if (!isFloat && isSigned && sampleBytes == 2) {
            format.type = SampleType::s16;
        } else if (!isFloat && isSigned && sampleBytes == 4) {
            // Fewer significant bits sit high in the word, so the word's scale still holds.
            format.type = SampleType::s32;
        } else if (!isFloat && isSigned && sampleBytes == 8) {
            format.type = SampleType::s64;
        } else {
            throwUnsupported(fmt::format("Unsupported audio sample type: {}.",
                                         AudioStreamBasicDescriptionCopyDescription(*asbd)));
        }
        if (asbd->mBytesPerFrame != sampleBytes * channels) {
            throwUnsupported("The audio frames are not packed.");
        }
        format.placeChannels(description);
        return format;
    }

    // The FFmpeg channels of the layout's labels; FFmpeg's default for the count when the
    // layout is missing or names a channel FFmpeg has not, or one twice.
    void placeChannels(const CMFormatDescriptionRef& description) {
        // One FFmpeg channel bit per stream channel, in stream order.
        std::vector<std::uint64_t> channelBits;
        if (const AudioChannelLayout* layout =
                CMAudioFormatDescriptionGetChannelLayout(description, nullptr)) {
            // The layout is used only when it names exactly one label per channel.
            if (const auto labels = AudioChannelLayoutCopyChannelLabels(*layout);
                labels && int(labels->size()) == channelCount) {
                // Beside a rear surround pair, the surround pair is the side one (7.1 with
                // both), and the rear pair takes FFmpeg's back channels.
                const bool hasRearSurround =
                    std::find(labels->begin(), labels->end(),
                              kAudioChannelLabel_RearSurroundLeft) != labels->end();
                std::uint64_t seen = 0;
                for (const AudioChannelLabel label : *labels) {
                    const std::uint64_t bit = hasRearSurround
                                                  ? ffmpegChannelBesideRearSurround(label)
                                                  : ffmpegChannelOfLabel(label);
                    // An unknown or repeated channel discards the whole layout, not just that
                    // channel, so every stream channel still gets a distinct place from the
                    // default.
                    if (bit == 0 || (seen & bit) != 0) {
                        channelBits.clear();
                        break;
                    }
                    seen |= bit;
                    channelBits.push_back(bit);
                }
            }
        }
        if (channelBits.empty()) {
            const std::uint64_t mask = defaultChannelMask(channelCount);
            // The default mask's bits are taken lowest first, until there is one per channel.
            for (int bit = 0; bit < 64 && int(channelBits.size()) < channelCount; ++bit) {
                if ((mask & (std::uint64_t{1} << bit)) != 0) {
                    channelBits.push_back(std::uint64_t{1} << bit);
                }
            }
        }
        channelMask = 0;
        for (const std::uint64_t bit : channelBits) {
            channelMask |= bit;
        }
        destinationOfChannel.clear();
        // A channel's destination is the number of mask bits below its own, its rank in FFmpeg's
        // order. With labels right then left (bits 2 and 1, mask 3), right gets popcount(3 & 1) =
        // 1 and left gets 0, so the stream's first channel is written second.
        for (const std::uint64_t bit : channelBits) {
            destinationOfChannel.push_back(std::popcount(channelMask & (bit - 1)));
        }
    }
};

// State kept across the buffers of one continuous stream.
struct AudioInputConverter::Stream {
    InputFormat format;
    std::unique_ptr<SwrContext, SwrContextDeleter> resampler;
    // Output frames on the time line: where the stream began and how many it has given.
    std::int64_t startFrame = 0;
    std::int64_t producedFrames = 0;
    // Where the next buffer of this stream should begin, in seconds.
    double expectedSeconds = 0;
};

AudioInputConverter::AudioInputConverter(AudioSinkFormat output) : output_(output) {}

AudioInputConverter::~AudioInputConverter() = default;

// The next convert call then starts a new stream and resampler.
void AudioInputConverter::reset() {
    stream_.reset();
}

std::uint64_t AudioInputConverter::channelMaskOf(const CMSampleBufferRef& sampleBuffer) {
    // An Error thrown while reading the format gives 0 instead of propagating.
    try {
        return InputFormat::of(sampleBuffer).channelMask;
    } catch (const Error&) {
        return 0;
    }
}

void AudioInputConverter::startStream(const InputFormat& format, CMTime presentationTime) {
    auto stream = std::make_unique<Stream>();
    stream->format = format;
    // Both sides are float: convert has already turned samples into floats in FFmpeg's channel
    // order, so the resampler only changes layout and rate.
    AVChannelLayout inputLayout{};
    AVChannelLayout outputLayout{};
    av_channel_layout_from_mask(&inputLayout, format.channelMask);
    av_channel_layout_from_mask(&outputLayout, output_.channelMask);
    SwrContext* context = nullptr;
    int status =
        swr_alloc_set_opts2(&context, &outputLayout, AV_SAMPLE_FMT_FLT, output_.sampleRate,
                            &inputLayout, AV_SAMPLE_FMT_FLT, format.sampleRate, 0, nullptr);
    // Owned at once, so the context is freed even when setup fails and the throw below leaves.
    stream->resampler.reset(context);
    if (status >= 0) {
        status = swr_init(context);
    }
    // The layouts are released before the possible throw.
    av_channel_layout_uninit(&inputLayout);
    av_channel_layout_uninit(&outputLayout);
    if (status < 0) {
        char text[AV_ERROR_MAX_STRING_SIZE] = {};
        av_strerror(status, text, sizeof text);
        throwUnsupported(fmt::format("The audio cannot be converted for the output: {}.", text));
    }
    // The start in output frames, rounded: 1.5 s at 48000 Hz gives 72000.
    stream->startFrame = CMTimeConvertScale(presentationTime, output_.sampleRate,
                                            kCMTimeRoundingMethod_RoundHalfAwayFromZero)
                             .value;
    stream->expectedSeconds = CMTimeGetSeconds(presentationTime);
    stream_ = std::move(stream);
}

std::optional<AudioChunk> AudioInputConverter::convert(const CMSampleBufferRef& sampleBuffer,
                                                       std::vector<float> storage) {
    const InputFormat format = InputFormat::of(sampleBuffer);
    const CMTime presentationTime = CMSampleBufferGetPresentationTimeStamp(sampleBuffer);
    if (!CMTIME_IS_NUMERIC(presentationTime)) {
        throwUnsupported("The sample buffer has no presentation time.");
    }
    const CMBlockBufferRef data = CMSampleBufferGetDataBuffer(sampleBuffer);
    const auto frameCount = std::size_t(CMSampleBufferGetNumSamples(sampleBuffer));
    // A buffer with no frames or no data gives no chunk and leaves the stream as it was, expected
    // start included.
    if (frameCount == 0 || !data) {
        return std::nullopt;
    }
    const std::size_t bytesPerFrame = format.bytesPerFrame();
    // Checked up front, so every block read below stays within the data.
    if (CMBlockBufferGetDataLength(data) < frameCount * bytesPerFrame) {
        throwUnsupported("The sample buffer holds fewer bytes than its frames need.");
    }

    const double seconds = CMTimeGetSeconds(presentationTime);
    // 1024 frames at 48000 Hz from 2.000 s expect the next buffer at 2.02133 s; one at 2.021 s
    // continues the stream, one at 2.03 s restarts it, aligned to its own time.
    if (!stream_ || !(stream_->format == format) ||
        std::abs(seconds - stream_->expectedSeconds) > kContinuityToleranceSeconds) {
        startStream(format, presentationTime);
    }
    Stream& stream = *stream_;
    stream.expectedSeconds = seconds + double(frameCount) / format.sampleRate;

    AudioChunk chunk;
    // Continuing chunks start from the counter, not the buffer's own time, so they abut without
    // rounding gaps.
    chunk.startFrame = stream.startFrame + stream.producedFrames;
    const auto outputChannels = std::size_t(output_.channelCount);
    // An upper bound on the output for this many input frames plus what the resampler holds;
    // storage is sized once, with a negative answer taken as 0.
    const int capacity = swr_get_out_samples(stream.resampler.get(), int(frameCount));
    storage.resize(std::size_t(std::max(capacity, 0)) * outputChannels);
    std::size_t produced = 0;

    // scratch_ holds one block of float samples; gatherBuffer_ is where
    // CMBlockBufferAccessDataBytes copies a block whose bytes are not contiguous.
    scratch_.resize(kConversionBlockFrames * std::size_t(format.channelCount));
    gatherBuffer_.resize(kConversionBlockFrames * bytesPerFrame);
    const std::size_t sampleBytes = bytesOf(format.type);
    for (std::size_t first = 0; first < frameCount; first += kConversionBlockFrames) {
        const std::size_t count = std::min(kConversionBlockFrames, frameCount - first);
        char* bytes = nullptr;
        if (CMBlockBufferAccessDataBytes(data, first * bytesPerFrame, count * bytesPerFrame,
                                         gatherBuffer_.data(), &bytes) != 0) {
            throwUnsupported("The sample buffer's data cannot be read.");
        }
        const auto* input = reinterpret_cast<const std::uint8_t*>(bytes);
        const auto channels = std::size_t(format.channelCount);
        // Each frame is reordered in place: stream channel c goes to its FFmpeg position within
        // the same frame.
        for (std::size_t frame = 0; frame < count; ++frame) {
            for (std::size_t channel = 0; channel < channels; ++channel) {
                scratch_[frame * channels + std::size_t(format.destinationOfChannel[channel])] =
                    toFloat(input + (frame * channels + channel) * sampleBytes, format.type);
            }
        }
        const auto* in = reinterpret_cast<const std::uint8_t*>(scratch_.data());
        // Output continues after the frames already produced, with only the remaining room
        // offered.
        auto* out = reinterpret_cast<std::uint8_t*>(storage.data() + produced * outputChannels);
        const int converted =
            swr_convert(stream.resampler.get(), &out,
                        int(storage.size() / outputChannels - produced), &in, int(count));
        if (converted < 0) {
            throwUnsupported("The audio cannot be converted for the output.");
        }
        // The resampler may hold frames back, so a block can yield fewer than its share; the held
        // frames come out with later buffers of the same stream.
        produced += std::size_t(converted);
    }
    storage.resize(produced * outputChannels);
    stream.producedFrames += std::int64_t(produced);
    // When the resampler kept every frame there is no chunk, but the stream and its expected start
    // carry on.
    if (produced == 0) {
        return std::nullopt;
    }
    chunk.samples = std::move(storage);
    return chunk;
}

}  // namespace platform
