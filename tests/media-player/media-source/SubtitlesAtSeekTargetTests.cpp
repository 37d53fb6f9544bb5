// A cue that began long before a seek target is still on screen there: the visual seek hands
// it over with the packets it read, whatever the key frame the seek lands on.

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "media-player/decoders/subtitles/FFmpegSubtitlesFrameDecoder.h"
#include "media-player/media-source/MediaSource.h"
#include "media-player/media-source/MediaSourceReading.h"
#include "platform/coremedia/CMTime.h"
#include "support/LongCueMedia.h"
#include "support/SignsAndLinesMedia.h"

using namespace quillon;
using namespace quillon::test;
using platform::CMTime;
using platform::CMTimeMake;

namespace {

// What the visual provider's seek decodes of the subtitles track, in the order decoded; with
// `readingOn`, also what it decodes as it goes on feeding the picture for a second past the
// target (a cue that starts at the target may lie after the target's picture in the file).
std::vector<SubtitlesFrame> decodedAfterSeek(MediaSource& source, CMTime target,
                                             bool readingOn = false) {
    const auto& video = source.videoTracks().front();
    const auto& subtitles = source.embeddedSubtitlesTracks().front();
    const std::shared_ptr<SubtitlesTrack> tracks[] = {subtitles};
    PacketsByTrack packets = seekVisualTracks(source, video, tracks, target);
    EXPECT_FALSE(packets.packets(*video).empty());
    subtitles->decoder()->flush();
    std::vector<SubtitlesFrame> decoded;
    const auto decode = [&](Packet& packet) {
        for (SubtitlesFrame& frame : subtitles->decoder()->decode(packet)) {
            decoded.push_back(std::move(frame));
        }
    };
    for (const PacketRef& packet : packets.takePackets(*subtitles)) {
        decode(*packet);
    }
    const CMTime until = platform::CMTimeAdd(target, CMTimeMake(1, 1));
    while (readingOn) {
        const auto next = readVisualPacket(source, video, tracks);
        if (!next) {
            break;
        }
        const AVPacket& read = next->packet->avPacket();
        const AVRational timeBase = next->track->streamTimeBase();
        if (platform::CMTimeCompare(CMTimeMake(read.pts * timeBase.num, timeBase.den), until) > 0) {
            break;
        }
        if (next->track == subtitles) {
            decode(*next->packet);
        }
    }
    return decoded;
}

struct Container {
    const char* extension;
    const char* subtitleCodec;
};

class SubtitlesAtSeekTarget : public ::testing::TestWithParam<Container> {
protected:
    void SetUp() override {
        source = MediaSource::make(
            platform::URL::fileURL(media.make(GetParam().extension, GetParam().subtitleCodec)),
            platform::kCMTimeInvalid, true);
        ASSERT_EQ(source->videoTracks().size(), 1u);
        ASSERT_EQ(source->embeddedSubtitlesTracks().size(), 1u);
    }

    std::vector<SubtitlesFrame> framesAfterSeek(double seconds) {
        const CMTime target = CMTimeMake(static_cast<std::int64_t>(seconds * 1000), 1000);
        const std::vector<SubtitlesFrame> decoded = decodedAfterSeek(*source, target);
        const auto chosen = subtitlesFrames(target, decoded);
        return chosen ? std::vector<SubtitlesFrame>(chosen->begin(), chosen->end())
                      : std::vector<SubtitlesFrame>{};
    }

    LongCueMedia media;
    std::shared_ptr<MediaSource> source;
};

TEST_P(SubtitlesAtSeekTarget, ACueBegunLongBeforeTheTargetIsHandedOverOnce) {
    const CMTime longCueStart = CMTimeMake(1, 1);
    const CMTime longCueEnd = CMTimeMake(30, 1);
    // Well past every key frame and the ten seconds the seek's own reference looks back.
    for (const double target : {14.0, 29.5, 2.5, 14.0}) {
        SCOPED_TRACE(target);
        const std::vector<SubtitlesFrame> frames = framesAfterSeek(target);
        ASSERT_FALSE(frames.empty());
        EXPECT_EQ(frames.front().startTime, longCueStart);
        EXPECT_EQ(frames.front().endTime, longCueEnd);
        std::size_t longCues = 0;
        for (const SubtitlesFrame& frame : frames) {
            longCues += frame.startTime == longCueStart;
        }
        EXPECT_EQ(longCues, 1u) << "the look-back and the seek's read met the cue both";
    }
    // Between the cues nothing is on screen; the next cue is what follows.
    const std::vector<SubtitlesFrame> between = framesAfterSeek(31);
    if (!between.empty()) {
        EXPECT_EQ(between.front().startTime, CMTimeMake(32, 1));
    }
    const std::vector<SubtitlesFrame> onNext = framesAfterSeek(33);
    ASSERT_FALSE(onNext.empty());
    EXPECT_EQ(onNext.front().startTime, CMTimeMake(32, 1));
}

INSTANTIATE_TEST_SUITE_P(Containers, SubtitlesAtSeekTarget,
                         ::testing::Values(Container{"mkv", "srt"}, Container{"mkv", "ass"},
                                           Container{"mp4", "mov_text"}),
                         [](const ::testing::TestParamInfo<Container>& info) {
                             return std::string(info.param.extension) + "_" +
                                    info.param.subtitleCodec;
                         });

// Signs up for a minute over dialogue and overlapping groups, a key frame every 10 s: after a
// seek anywhere, forwards or backwards, the cues on screen are exactly those of the script, each
// once, however long before the key frame they began.
class SignsAndLinesAtSeekTarget : public ::testing::TestWithParam<bool> {};

TEST_P(SignsAndLinesAtSeekTarget, EveryCueOnScreenAtTheTargetIsHandedOverOnce) {
    const SignsAndLinesMedia media(300);
    const auto source = MediaSource::make(platform::URL::fileURL(media.make(GetParam())),
                                          platform::kCMTimeInvalid, true);
    ASSERT_EQ(source->embeddedSubtitlesTracks().size(), 1u);

    std::vector<int> targets;
    std::mt19937 random(58);
    std::uniform_int_distribution<int> anywhere(0, 299999);
    for (int index = 0; index < 40; ++index) {
        targets.push_back(anywhere(random));
    }
    // The edges of the first minute's cues: a cue starting exactly at the target is on screen,
    // one ending there is not.
    for (const auto& cue : media.cues()) {
        if (cue.endMilliseconds < 100000) {
            targets.push_back(cue.startMilliseconds);
            targets.push_back(cue.endMilliseconds);
        }
    }
    using Span = std::pair<int, int>;
    for (const int target : targets) {
        SCOPED_TRACE(target);
        std::vector<Span> expected;
        for (const auto& cue : media.cues()) {
            if (cue.onScreenAt(target)) {
                expected.emplace_back(cue.startMilliseconds, cue.endMilliseconds);
            }
        }
        std::vector<Span> shown;
        const CMTime time = CMTimeMake(target, 1000);
        for (const SubtitlesFrame& frame :
             subtitlesFramesToShow(time, decodedAfterSeek(*source, time, true))) {
            const Span span{static_cast<int>(std::lround(CMTimeGetSeconds(frame.startTime) * 1000)),
                            static_cast<int>(std::lround(CMTimeGetSeconds(frame.endTime) * 1000))};
            if (span.first <= target && target < span.second) {
                shown.push_back(span);
            }
        }
        std::sort(expected.begin(), expected.end());
        std::sort(shown.begin(), shown.end());
        EXPECT_EQ(shown, expected);
    }
}

INSTANTIATE_TEST_SUITE_P(Muxers, SignsAndLinesAtSeekTarget, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& info) {
                             return info.param ? "mkvmerge" : "ffmpeg";
                         });

}  // namespace
