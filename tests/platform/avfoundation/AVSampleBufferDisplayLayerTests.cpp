/*
 * Tests for AVSampleBufferDisplayLayer, driven by a manual clock through an
 * AVSampleBufferRenderSynchronizer, with a recording sink that logs every picture change. Each
 * test enqueues frames spaced 0.04 s apart, then sets the synchronizer's rate or seeks, advances
 * the clock, and checks what the sink logged along with the layer's counts, status and readiness
 * callbacks. Readiness blocks run on dispatch queues, so tests drain a queue before counting
 * calls. In these tests a jump in setRate shows only the newest frame that came due, while
 * advanceSeconds shows frames one by one as each comes due.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <vector>

#include "platform/avfoundation/AVSampleBufferDisplayLayer.h"
#include "platform/avfoundation/AVSampleBufferRenderSynchronizer.h"
#include "platform/dispatch/DispatchQueue.h"
#include "support/AVVideoRecordingSink.h"
#include "support/ManualClock.h"
#include "support/VideoFrameFactory.h"

namespace {

using namespace platform;
using quillon::test::VideoFrameFactory;

// At a timescale of 25, frame n is due at n/25 s; for example, frameTime(3) is 0.12 s.
CMTime frameTime(int n) {
    return CMTimeMake(n, 25);
}

class DisplayLayerTest : public ::testing::Test {
protected:
    // The sink records each shown frame with its presentation time, host time and timebase time.
    // Adding the layer to the synchronizer gives it the timebase that the manual clock drives.
    void SetUp() override {
        layer->setVideoSink(sink);
        synchronizer.addRenderer(layer);
    }
    // Blocks in the tests capture locals by reference, so requests are stopped and the main queue
    // is drained before those locals go out of scope.
    void TearDown() override {
        layer->stopRequestingMediaData();
        DispatchQueue::main().drain();
    }

    // Enqueues frames first through last, both included.
    void enqueueFrames(int first, int last) {
        for (int n = first; n <= last; ++n) {
            layer->enqueueSampleBuffer(VideoFrameFactory::frame(n));
        }
    }

    std::shared_ptr<ManualClock> clock = ManualClock::make();
    AVSampleBufferRenderSynchronizer synchronizer{clock};
    std::shared_ptr<AVSampleBufferDisplayLayer> layer =
        std::make_shared<AVSampleBufferDisplayLayer>(4, 2);
    std::shared_ptr<AVVideoRecordingSink> sink = std::make_shared<AVVideoRecordingSink>();
};

TEST_F(DisplayLayerTest, ShowsEachFrameWhenItsTimeComes) {
    const CMTime start = clock->time();
    enqueueFrames(0, 3);
    // While the rate is still 0, frame 0 is due at time 0 and shows at once.
    EXPECT_EQ(sink->shownPresentationTimes(), (std::vector<CMTime>{frameTime(0)}));
    synchronizer.setRate(1);
    clock->advanceSeconds(1);

    const auto entries = sink->entries();
    ASSERT_EQ(entries.size(), 4u);
    for (int n = 0; n < 4; ++n) {
        EXPECT_EQ(entries[n].presentationTime, frameTime(n));
        // Host time is the clock time at the start plus the frame's offset, so frame 3 shows at
        // start + 0.12 s.
        EXPECT_EQ(entries[n].hostTime, CMTimeAdd(start, frameTime(n)));
        EXPECT_EQ(entries[n].time, frameTime(n));
    }
    EXPECT_EQ(layer->displayedFrame(), entries.back().frame);
    EXPECT_EQ(layer->droppedFrameCount(), 0u);
    // Once the last frame has shown, no alarm stays armed.
    EXPECT_EQ(clock->armedAlarmCount(), 0u) << "nothing left to show";
}

TEST_F(DisplayLayerTest, AJumpShowsOnlyTheNewestFrameThatCameDue) {
    enqueueFrames(0, 3);
    synchronizer.setRate(1, CMTimeMake(1, 10));
    // 0.1 s: frames 1 (0.04) and 2 (0.08) came due at once; only frame 2 shows.
    EXPECT_EQ(sink->shownPresentationTimes(), (std::vector<CMTime>{frameTime(0), frameTime(2)}));
    // The dropped frame is frame 1, and the one still queued is frame 3 (0.12 s).
    EXPECT_EQ(layer->droppedFrameCount(), 1u);
    EXPECT_EQ(layer->queuedFrameCount(), 1u);
}

TEST_F(DisplayLayerTest, WhilePausedAfterASeekShowsTheFrameThatCoversTheTime) {
    enqueueFrames(0, 3);
    synchronizer.setRate(1);
    clock->advanceSeconds(0.05);

    // A seek to 0.5 s: the clock stands, the layer is flushed and refilled from the frame that
    // covers 0.5 s (frame 12, 0.48 to 0.52).
    synchronizer.setRate(0, CMTimeMake(1, 2));
    const auto before = layer->displayedFrame();
    layer->flush();
    EXPECT_EQ(layer->displayedFrame(), before) << "the old picture stays until new frames come";
    sink->clear();
    enqueueFrames(12, 14);
    // Frame 12 (0.48 s) covers 0.5 s, so it shows even while paused.
    EXPECT_EQ(sink->shownPresentationTimes(), (std::vector<CMTime>{frameTime(12)}));
    clock->advanceSeconds(5);
    EXPECT_EQ(sink->shownPresentationTimes(), (std::vector<CMTime>{frameTime(12)}));

    synchronizer.setRate(1);
    clock->advanceSeconds(0.04);
    // After resuming at 0.5 s and advancing 0.04 s, the time is 0.54 s, which passes frame 13
    // (0.52 s) but not frame 14 (0.56 s).
    EXPECT_EQ(sink->shownPresentationTimes(), (std::vector<CMTime>{frameTime(12), frameTime(13)}));
}

TEST_F(DisplayLayerTest, FirstFrameStandsInWhenNoFrameHasComeYetAfterAFlush) {
    layer->flush();
    enqueueFrames(1, 2);
    // At time 0 the first frame (0.04) has not come, yet it shows rather than nothing.
    EXPECT_EQ(sink->shownPresentationTimes(), (std::vector<CMTime>{frameTime(1)}));
    EXPECT_EQ(layer->queuedFrameCount(), 2u);
    synchronizer.setRate(1);
    clock->advanceSeconds(0.1);
    // Frame 1 is not logged again when 0.04 s arrives; advancing to 0.1 s adds only frame 2.
    EXPECT_EQ(sink->shownPresentationTimes(), (std::vector<CMTime>{frameTime(1), frameTime(2)}));
}

TEST_F(DisplayLayerTest, FlushAndRemoveImageTakesThePictureOff) {
    enqueueFrames(0, 1);
    layer->flushAndRemoveImage();
    EXPECT_EQ(layer->displayedFrame(), nullptr);
    EXPECT_EQ(layer->queuedFrameCount(), 0u);
    const auto entries = sink->entries();
    ASSERT_EQ(entries.size(), 2u);
    // The entries are frame 0 being shown and then a null picture; frame 1 never shows.
    EXPECT_EQ(entries.back().frame, nullptr);
}

TEST_F(DisplayLayerTest, FramesEnqueuedOutOfOrderShowInPresentationOrder) {
    layer->enqueueSampleBuffer(VideoFrameFactory::frame(0));
    layer->enqueueSampleBuffer(VideoFrameFactory::frame(2));
    layer->enqueueSampleBuffer(VideoFrameFactory::frame(1));
    synchronizer.setRate(1);
    clock->advanceSeconds(0.1);
    EXPECT_EQ(sink->shownPresentationTimes(),
              (std::vector<CMTime>{frameTime(0), frameTime(1), frameTime(2)}));
}

TEST_F(DisplayLayerTest, ReadinessFollowsTheWaterMarks) {
    std::atomic<int> requests{0};
    layer->requestMediaDataWhenReadyOnQueue(DispatchQueue::main().shared_from_this(),
                                            [&] { ++requests; });
    DispatchQueue::main().drain();
    EXPECT_EQ(requests.load(), 1) << "ready at once";

    // Frame 0 shows at once, so four more fill the layer to its high-water mark of 4.
    enqueueFrames(0, 4);
    EXPECT_FALSE(layer->isReadyForMoreMediaData());
    DispatchQueue::main().drain();
    EXPECT_EQ(requests.load(), 1);

    synchronizer.setRate(1);
    clock->advanceSeconds(0.04);
    // At 0.04 s frame 1 shows, leaving frames 2 to 4.
    EXPECT_EQ(layer->queuedFrameCount(), 3u);
    EXPECT_TRUE(layer->isReadyForMoreMediaData());
    DispatchQueue::main().drain();
    EXPECT_EQ(requests.load(), 1) << "above the low-water mark";

    clock->advanceSeconds(0.04);
    EXPECT_EQ(layer->queuedFrameCount(), 2u);
    DispatchQueue::main().drain();
    // Frame 2 shows at 0.08 s, which drops the queue to 2 and schedules a second request.
    EXPECT_EQ(requests.load(), 2) << "used down to the low-water mark";

    layer->flush();
    DispatchQueue::main().drain();
    EXPECT_EQ(requests.load(), 3) << "after a flush";
}

TEST_F(DisplayLayerTest, NoRequestAfterStopEvenWhenOneWasWaiting) {
    std::atomic<int> requests{0};
    layer->requestMediaDataWhenReadyOnQueue(DispatchQueue::main().shared_from_this(),
                                            [&] { ++requests; });
    layer->stopRequestingMediaData();
    // The request scheduled at once is still waiting here, and stopping cancels it.
    DispatchQueue::main().drain();
    enqueueFrames(0, 4);
    synchronizer.setRate(1);
    clock->advanceSeconds(1);
    layer->flush();
    DispatchQueue::main().drain();
    EXPECT_EQ(requests.load(), 0);
}

TEST_F(DisplayLayerTest, StopFromInsideTheBlockEndsTheRequests) {
    std::atomic<int> requests{0};
    auto queue = DispatchQueue::makeSerial("Display Layer Test Queue");
    std::shared_ptr<AVSampleBufferDisplayLayer> target = layer;
    // The block holds its own shared_ptr to the layer, so it can call stop from the serial queue.
    layer->requestMediaDataWhenReadyOnQueue(queue, [&, target] {
        ++requests;
        target->stopRequestingMediaData();
    });
    queue->sync([] {});
    // A flush would normally schedule a new request. The second sync lets any such request run
    // before the count is checked.
    layer->flush();
    queue->sync([] {});
    EXPECT_EQ(requests.load(), 1);
}

TEST_F(DisplayLayerTest, AReplacedRequestRunsOnlyTheNewBlock) {
    std::vector<int> runs;
    layer->requestMediaDataWhenReadyOnQueue(DispatchQueue::main().shared_from_this(),
                                            [&] { runs.push_back(1); });
    layer->requestMediaDataWhenReadyOnQueue(DispatchQueue::main().shared_from_this(),
                                            [&] { runs.push_back(2); });
    DispatchQueue::main().drain();
    // The first block was scheduled before it was replaced, yet only the second one runs.
    EXPECT_EQ(runs, (std::vector<int>{2}));
}

TEST_F(DisplayLayerTest, ABufferWithoutAPictureFailsTheLayerUntilAFlush) {
    CMSampleBufferRef empty;
    // The buffer has no data buffer and zero samples, so it carries no picture.
    ASSERT_EQ(CMSampleBufferCreateReady(nullptr, nullptr, 0, 0, nullptr, 0, nullptr, &empty),
              noErr);
    EXPECT_EQ(layer->status(), AVQueuedSampleBufferRenderingStatus::unknown);
    layer->enqueueSampleBuffer(empty);
    EXPECT_EQ(layer->status(), AVQueuedSampleBufferRenderingStatus::failed);
    ASSERT_NE(layer->error(), nullptr);
    EXPECT_EQ(layer->error()->code(), AVErrorDecodeFailed);
    layer->enqueueSampleBuffer(VideoFrameFactory::frame(0));
    // While the layer is failed, new buffers are neither queued nor shown.
    EXPECT_EQ(layer->queuedFrameCount(), 0u);
    EXPECT_EQ(layer->displayedFrame(), nullptr);

    layer->flush();
    layer->enqueueSampleBuffer(VideoFrameFactory::frame(0));
    EXPECT_EQ(layer->status(), AVQueuedSampleBufferRenderingStatus::rendering);
    EXPECT_EQ(layer->error(), nullptr);
}

TEST_F(DisplayLayerTest, GeometryReachesTheSink) {
    layer->setBounds(CGRectMake(0, 0, 160, 90));
    layer->setAffineTransform(CGAffineTransformMakeRotation(1.5707963267948966));
    layer->setVideoGravity(AVLayerVideoGravityResizeAspectFill);
    const auto geometry = sink->geometry();
    EXPECT_EQ(geometry.bounds.size.width, 160);
    EXPECT_EQ(geometry.videoGravity, AVLayerVideoGravityResizeAspectFill);
    // The b term of a rotation transform is the sine of its angle, so a value of 1 shows the
    // rotation reached the sink.
    EXPECT_NEAR(geometry.transform.b, 1.0, 1e-9);
}

// A paused window must leave the machine asleep: what was armed for playback comes due at most
// once, nothing arms again while the clock stands, and whatever was set meanwhile still runs
// when its time comes after playback resumes.
TEST_F(DisplayLayerTest, PausedPlaybackArmsNothingAndResumesOnTime) {
    std::vector<CMTime> periodic;
    int crossed = 0;
    auto boundary =
        synchronizer.addBoundaryTimeObserver({frameTime(2)}, nullptr, [&] { ++crossed; });
    enqueueFrames(0, 3);
    synchronizer.setRate(1);
    clock->advanceSeconds(0.05);
    // Paused at 0.05 s, after frames 0 and 1 have shown and before the boundary at 0.08 s.
    synchronizer.setRate(0);
    clock->advanceSeconds(60);
    auto observer = synchronizer.addPeriodicTimeObserver(
        CMTimeMake(1, 10), nullptr, [&](CMTime time) { periodic.push_back(time); });
    auto lateBoundary =
        synchronizer.addBoundaryTimeObserver({frameTime(3)}, nullptr, [&] { crossed += 10; });
    clock->advanceSeconds(60);
    EXPECT_EQ(clock->armedAlarmCount(), 0u);
    DispatchQueue::main().drain();
    EXPECT_EQ(crossed, 0);
    // The periodic observer fires once when added, at the standing time of 0.05 s. While paused it
    // arms no alarm for 0.15 s.
    EXPECT_EQ(periodic, (std::vector<CMTime>{frameTime(1) + CMTimeMake(1, 100)}));
    EXPECT_EQ(sink->shownPresentationTimes(), (std::vector<CMTime>{frameTime(0), frameTime(1)}));

    const CMTime resumedAt = clock->time();
    synchronizer.setRate(1);
    clock->advanceSeconds(0.1);
    DispatchQueue::main().drain();
    // From 0.05 s to 0.15 s, both boundaries are crossed: 0.08 s adds 1 and 0.12 s adds 10.
    EXPECT_EQ(crossed, 11);
    EXPECT_EQ(periodic.size(), 3u) << "added, resumed, and 0.1 s crossed";
    const auto entries = sink->entries();
    ASSERT_EQ(entries.size(), 4u);
    // Frame 2 (0.08 s) shows 0.03 s after resuming at 0.05 s, and frame 3 (0.12 s) shows 0.07 s
    // after.
    EXPECT_EQ(entries[2].hostTime, CMTimeAdd(resumedAt, CMTimeMake(3, 100)));
    EXPECT_EQ(entries[3].hostTime, CMTimeAdd(resumedAt, CMTimeMake(7, 100)));
    synchronizer.removeTimeObserver(observer);
    synchronizer.removeTimeObserver(boundary);
    synchronizer.removeTimeObserver(lateBoundary);
}

TEST_F(DisplayLayerTest, LeavingTheSynchronizerStopsTheClock) {
    enqueueFrames(0, 3);
    synchronizer.setRate(1);
    synchronizer.removeRenderer(layer, kCMTimeInvalid, nullptr);
    // Removing the renderer takes away its timebase, so advancing the clock shows nothing more and
    // arms no alarm.
    EXPECT_EQ(layer->timebase(), nullptr);
    clock->advanceSeconds(1);
    EXPECT_EQ(sink->shownPresentationTimes(), (std::vector<CMTime>{frameTime(0)}));
    EXPECT_EQ(clock->armedAlarmCount(), 0u);
}

}  // namespace
