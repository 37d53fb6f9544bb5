/*
 * Checks how AudioProperties turns an FFmpeg sample format, sample rate, channel layout and
 * decoder bit depth into Core Audio descriptions. Flags, sizes and buffer-level values are checked
 * right after construction, then through makeStreamBasicDescription in its interleaved and planar
 * forms and through makeAudioFormatDescription. The static helpers makeAudioFormatFlags and
 * channelLayout, and the free nativeChannelMask, are checked on their own, including the errors
 * they throw and the lines they log. Spatialization marking is checked against overridden
 * operating-system versions and the user default, which the fixture clears after each test.
 */
#include "media-player/decoders/audio/AudioProperties.h"

#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "AudioDecoderTestSupport.h"
#include "media-player/decoders/common/FFmpegError.h"
#include "platform/coremedia/CMAudioFormatDescription.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/ProcessInfo.h"
#include "platform/foundation/UserDefaults.h"

namespace quillon {
namespace {

using namespace platform;

// Builds a native-order layout from a mask; the return code of av_channel_layout_from_mask is not
// checked here.
AVChannelLayout layoutFromMask(std::uint64_t mask) {
    AVChannelLayout layout{};
    av_channel_layout_from_mask(&layout, mask);
    return layout;
}

TEST(AudioPropertiesTests, describesPlanarFloatStereoAsInterleavedFloat) {
    const AVChannelLayout stereo = AV_CHANNEL_LAYOUT_STEREO;
    // A bit depth of 0 leaves bitsPerSample to the sample size: 4 bytes of float gives 32, as
    // checked below.
    const AudioProperties properties(AV_SAMPLE_FMT_FLTP, 48000, stereo, 0);
    EXPECT_EQ(properties.audioFormatFlags, 17u);
    EXPECT_TRUE(properties.needsConversionToInterleaved);
    EXPECT_EQ(properties.bytesPerSample, 4);
    EXPECT_EQ(properties.bitsPerSample, 32);
    EXPECT_EQ(properties.bufferLevelProperties,
              (AudioProperties::BufferLevelProperties{48000, 2, AV_CH_LAYOUT_STEREO}));

    // Interleaved, both channels share one buffer, so a frame is 4 bytes times 2 channels, 8
    // bytes, and one frame makes one packet.
    const AudioStreamBasicDescription interleaved = properties.makeStreamBasicDescription(true);
    EXPECT_EQ(interleaved.mFormatID, kAudioFormatLinearPCM);
    EXPECT_EQ(interleaved.mFormatFlags, 17u);
    EXPECT_EQ(interleaved.mBytesPerFrame, 8u);
    EXPECT_EQ(interleaved.mBytesPerPacket, 8u);
    EXPECT_EQ(interleaved.mFramesPerPacket, 1u);
    EXPECT_EQ(interleaved.mChannelsPerFrame, 2u);
    EXPECT_EQ(interleaved.mBitsPerChannel, 32u);
    // Planar keeps each channel in its own buffer, so a frame there is one 4-byte sample; its
    // flags are 32 above the interleaved ones, the same gap as between U8 and U8P below.
    const AudioStreamBasicDescription planar = properties.makeStreamBasicDescription(false);
    EXPECT_EQ(planar.mFormatFlags, 49u);
    EXPECT_EQ(planar.mBytesPerFrame, 4u);
    EXPECT_TRUE(AudioStreamBasicDescriptionIsValid(interleaved));
    EXPECT_TRUE(AudioStreamBasicDescriptionIsValid(planar));
}

TEST(AudioPropertiesTests, mapsSampleFormatsToFlagsAndRefusesOthers) {
    // One of each kind: unsigned, signed, float; packed and planar.
    EXPECT_EQ(AudioProperties::makeAudioFormatFlags(AV_SAMPLE_FMT_U8), 16u);
    EXPECT_EQ(AudioProperties::makeAudioFormatFlags(AV_SAMPLE_FMT_S64), 20u);
    EXPECT_EQ(AudioProperties::makeAudioFormatFlags(AV_SAMPLE_FMT_DBL), 17u);
    EXPECT_EQ(AudioProperties::makeAudioFormatFlags(AV_SAMPLE_FMT_U8P), 48u);
    EXPECT_EQ(AudioProperties::makeAudioFormatFlags(AV_SAMPLE_FMT_S16P), 52u);
    // Collects log lines while in scope, so the refusal below can be checked by its message.
    ScopedLogCapture log;
    EXPECT_EQ(
        [] {
            // The lambda returns the thrown error, or eof when nothing throws, so a missing throw
            // shows up as a mismatch rather than as a test that silently passes.
            try {
                // AV_SAMPLE_FMT_NB is one past the last real sample format, so no mapping exists
                // for it.
                AudioProperties::makeAudioFormatFlags(AV_SAMPLE_FMT_NB);
            } catch (const FFmpegError& error) {
                return error;
            }
            return FFmpegError::eof();
        }(),
        FFmpegError::unknownSampleFormat(AV_SAMPLE_FMT_NB));
    EXPECT_TRUE(log.contains("Could not initialize AudioFormatFlags: Unknown sample format"));

    // Significant bits come from the decoder when it knows them (24-bit FLAC in 32-bit words).
    const AVChannelLayout mono = AV_CHANNEL_LAYOUT_MONO;
    // A nonzero decoder bit depth wins over the sample size: 24 is kept although S32 stores 32
    // bits per sample.
    EXPECT_EQ(AudioProperties(AV_SAMPLE_FMT_S32, 96000, mono, 24).bitsPerSample, 24);
    // The constructor throws for a format that has no flags, as makeAudioFormatFlags does.
    EXPECT_THROW(AudioProperties(AV_SAMPLE_FMT_NONE, 48000, mono, 0), FFmpegError);
}

// Returns the error channelLayout throws for these arguments; if it throws none, the test fails
// here and eof comes back, which matches no expected error.
FFmpegError layoutError(std::uint64_t layout, std::intptr_t channels) {
    try {
        AudioProperties::channelLayout(layout, channels);
    } catch (const FFmpegError& error) {
        return error;
    }
    ADD_FAILURE() << "layout " << layout << " with " << channels << " channels was accepted";
    return FFmpegError::eof();
}

TEST(AudioPropertiesTests, choosesTheLayoutTagOfAnFFmpegLayout) {
    using Properties = AudioProperties;
    {
        ScopedLogCapture log;
        // A zero mask means FFmpeg gave no layout, so a default tag is picked from the channel
        // count alone and that choice is logged.
        EXPECT_EQ(Properties::channelLayout(0, 6), kAudioChannelLayoutTag_MPEG_5_1_A);
        EXPECT_TRUE(log.contains(
            "FFmpeg did not provide a channel layout, so using the default standard layout for 6 "
            "channels: " +
            std::to_string(kAudioChannelLayoutTag_MPEG_5_1_A) + "."));
    }
    EXPECT_EQ(Properties::channelLayout(0, 8), kAudioChannelLayoutTag_MPEG_7_1_C);
    // Nine channels have no default tag, so the count itself is refused.
    EXPECT_EQ(layoutError(0, 9), FFmpegError::unsupportedChannelCount(9));

    EXPECT_EQ(Properties::channelLayout(AV_CH_LAYOUT_MONO, 1), kAudioChannelLayoutTag_Mono);
    // A one-channel mask other than the mono mask still maps to mono.
    EXPECT_EQ(Properties::channelLayout(AV_CH_FRONT_LEFT, 1), kAudioChannelLayoutTag_Mono);
    EXPECT_EQ(Properties::channelLayout(AV_CH_LAYOUT_STEREO, 2), kAudioChannelLayoutTag_Stereo);
    // Three-channel layouts map to different tags depending on which three channels they hold.
    EXPECT_EQ(Properties::channelLayout(AV_CH_LAYOUT_2POINT1, 3), kAudioChannelLayoutTag_DVD_4);
    EXPECT_EQ(Properties::channelLayout(AV_CH_LAYOUT_SURROUND, 3),
              kAudioChannelLayoutTag_MPEG_3_0_A);
    EXPECT_EQ(Properties::channelLayout(AV_CH_LAYOUT_QUAD, 4), kAudioChannelLayoutTag_ITU_2_2);
    EXPECT_EQ(Properties::channelLayout(AV_CH_LAYOUT_5POINT1_BACK, 6),
              kAudioChannelLayoutTag_MPEG_5_1_A);
    // Side surrounds stand in for the back ones.
    EXPECT_EQ(Properties::channelLayout(AV_CH_LAYOUT_5POINT1, 6),
              kAudioChannelLayoutTag_MPEG_5_1_A);
    EXPECT_EQ(Properties::channelLayout(AV_CH_LAYOUT_6POINT1_BACK, 7),
              kAudioChannelLayoutTag_MPEG_6_1_A);
    EXPECT_EQ(Properties::channelLayout(AV_CH_LAYOUT_7POINT1, 8),
              kAudioChannelLayoutTag_MPEG_7_1_C);
    // The two eight-channel masks differ in one channel pair, and so get different tags.
    EXPECT_EQ(Properties::channelLayout(AV_CH_LAYOUT_7POINT1_WIDE_BACK, 8),
              kAudioChannelLayoutTag_MPEG_7_1_A);

    // The downmix layout uses a stereo-left channel that no tag covers, and the error names that
    // channel.
    EXPECT_EQ(layoutError(AV_CH_LAYOUT_STEREO_DOWNMIX, 2),
              FFmpegError::unexpectedChannelType(AV_CH_STEREO_LEFT));
    // A two-channel mask given a count of three is refused as a mismatch.
    EXPECT_EQ(layoutError(AV_CH_LAYOUT_STEREO, 3),
              FFmpegError::channelLayoutDoesNotMatchChannelCount(AV_CH_LAYOUT_STEREO, 3));
    // Six channels that no six-channel tag holds.
    EXPECT_EQ(layoutError(AV_CH_LAYOUT_6POINT0_FRONT, 6),
              FFmpegError::unsupportedChannelLayout(AV_CH_LAYOUT_6POINT0_FRONT));
    // More channels than any tag has.
    EXPECT_EQ(layoutError(AV_CH_LAYOUT_HEXADECAGONAL, 16),
              FFmpegError::unsupportedChannelLayout(AV_CH_LAYOUT_HEXADECAGONAL));
}

TEST(AudioPropertiesTests, reportsAChannelMaskOnlyForChannelsInNativeOrder) {
    // A native-order layout gives back its own mask.
    EXPECT_EQ(nativeChannelMask(layoutFromMask(AV_CH_LAYOUT_5POINT1)), AV_CH_LAYOUT_5POINT1);
    AVChannelLayout unspecified{};
    av_channel_layout_default(&unspecified, 3);
    // With unspecified order the result is 0, which is a different answer from the nullopt below.
    unspecified.order = AV_CHANNEL_ORDER_UNSPEC;
    EXPECT_EQ(nativeChannelMask(unspecified), 0u);

    // A custom order whose channels already run in native order still yields the matching mask.
    AVChannelLayout custom = test::customLayout({AV_CHAN_FRONT_LEFT, AV_CHAN_FRONT_RIGHT});
    EXPECT_EQ(nativeChannelMask(custom), AV_CH_LAYOUT_STEREO);
    // Right before left breaks native order, so no mask is reported.
    std::swap(custom.u.map[0].id, custom.u.map[1].id);
    EXPECT_EQ(nativeChannelMask(custom), std::nullopt);
    av_channel_layout_uninit(&custom);
}

class SpatializationTests : public ::testing::Test {
protected:
    // Builds a planar-float description for the mask and reports whether it carries
    // QLEnableSpatialization set to true; an absent or other value counts as unmarked. The channel
    // check catches a mask whose count differs from what the case means.
    static bool marked(std::uint64_t mask, int channels) {
        AVChannelLayout layout = layoutFromMask(mask);
        EXPECT_EQ(layout.nb_channels, channels);
        const AudioProperties properties(AV_SAMPLE_FMT_FLTP, 48000, layout, 0);
        const CMAudioFormatDescriptionRef description = properties.makeAudioFormatDescription();
        const CFValue* value = CMFormatDescriptionGetExtension(description, QLEnableSpatialization);
        return value != nullptr && CFValueEqual(*value, CFValue(true));
    }

    // Clears the preference so a value set by one test does not carry into the next.
    void TearDown() override { UserDefaults::standard().removeObject(QPAllowAudioSpatialization); }
};

TEST_F(SpatializationTests, asksForSpatializationOnlyWhereTheSystemNeedsAskingAndTheUserAllows) {
    UserDefaults::standard().set(true, QPAllowAudioSpatialization);
    {
        // Overrides the reported system for this block only.
        ProcessInfo::ScopedOverride system({OperatingSystem::macOS, {11, 6, 0}, "", false});
        EXPECT_TRUE(marked(AV_CH_LAYOUT_5POINT1, 6));
        EXPECT_TRUE(marked(AV_CH_LAYOUT_SURROUND, 3));
        // On this system the 6- and 3-channel layouts are marked, but stereo and mono are not.
        EXPECT_FALSE(marked(AV_CH_LAYOUT_STEREO, 2));
        EXPECT_FALSE(marked(AV_CH_LAYOUT_MONO, 1));
        // Turning the user default off removes the mark even here; it is turned back on for the
        // cases below.
        UserDefaults::standard().set(false, QPAllowAudioSpatialization);
        EXPECT_FALSE(marked(AV_CH_LAYOUT_5POINT1, 6));
        UserDefaults::standard().set(true, QPAllowAudioSpatialization);
    }
    // Versions on either side, 11.3.9 and 12.0.0, get no mark for the same 5.1 layout.
    for (const NSOperatingSystemVersion version :
         {NSOperatingSystemVersion{11, 3, 9}, NSOperatingSystemVersion{12, 0, 0}}) {
        ProcessInfo::ScopedOverride system({OperatingSystem::macOS, version, "", false});
        EXPECT_FALSE(marked(AV_CH_LAYOUT_5POINT1, 6));
    }
    // This system, whatever its kernel's version numbers.
    EXPECT_FALSE(ProcessInfo::processInfo()->isMacOS());
    // With no override the real process info is used, which is not macOS, so multichannel layouts
    // stay unmarked.
    EXPECT_FALSE(marked(AV_CH_LAYOUT_5POINT1, 6));
    EXPECT_FALSE(marked(AV_CH_LAYOUT_7POINT1, 8));
}

TEST(AudioPropertiesTests, describesTheFormatWithItsLayoutTag) {
    const AVChannelLayout layout = layoutFromMask(AV_CH_LAYOUT_5POINT1);
    const AudioProperties properties(AV_SAMPLE_FMT_S16, 44100, layout, 0);
    const CMAudioFormatDescriptionRef description = properties.makeAudioFormatDescription();
    std::size_t layoutSize = 0;
    const AudioChannelLayout* channelLayout =
        CMAudioFormatDescriptionGetChannelLayout(description, &layoutSize);
    ASSERT_NE(channelLayout, nullptr);
    EXPECT_EQ(layoutSize, 32u);
    // The format carries the tag that channelLayout chooses for 5.1, and the interleaved stream
    // description, not the planar one.
    EXPECT_EQ(*channelLayout, AudioChannelLayout::withTag(kAudioChannelLayoutTag_MPEG_5_1_A));
    EXPECT_EQ(*CMAudioFormatDescriptionGetStreamBasicDescription(description),
              properties.makeStreamBasicDescription(true));

    // A description every second must not log the default-layout line every second.
    AVChannelLayout unspecified{};
    // An unspecified order carries no mask, so this layout needs a default tag, which is the case
    // that logs.
    unspecified.order = AV_CHANNEL_ORDER_UNSPEC;
    unspecified.nb_channels = 2;
    const AudioProperties noLayout(AV_SAMPLE_FMT_S16, 44100, unspecified, 0);
    ScopedLogCapture log;
    for (int second = 0; second < 3; ++second) {
        const AudioProperties copy = noLayout;
        EXPECT_NE(copy.makeAudioFormatDescription(), nullptr);
    }
    // Three copies each made a description, yet only one line was logged, so copying does not
    // restart the logging.
    EXPECT_EQ(log.lines().size(), 1u);
}

}  // namespace
}  // namespace quillon
