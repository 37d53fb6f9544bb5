/*
 * Tests a subtitles view that shows timed subtitle frames against a synchronizer whose clock the
 * test moves by hand, with the main dispatch queue drained at chosen points so that timed
 * callbacks and queued closures run when the test says. The fixture builds defaults, style
 * manager, clock, synchronizer and view as members, in declaration order. Each test plays from a
 * position, enqueues frames directly or as closures queued the way a provider would queue them,
 * advances the clock, and checks which texts are on screen, the frame counts, or rows of pixels in
 * the view drawn over black.
 */
#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "SubtitlesViewTestSupport.h"
#include "media-player/decoders/subtitles/SubtitleTextStyleManager.h"
#include "media-player/subtitle-views/FormattedTextSubtitleView.h"
#include "media-player/subtitle-views/ImageSubtitleView.h"
#include "media-player/subtitle-views/SubtitleTextRenderingView.h"
#include "media-player/subtitle-views/SubtitlesView.h"
#include "platform/avfoundation/AVSampleBufferRenderSynchronizer.h"
#include "platform/dispatch/DispatchQueue.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/UserDefaults.h"
#include "support/FakeCaptionAppearance.h"
#include "support/ManualClock.h"

namespace {

using namespace platform;
using namespace quillon;
using namespace quillon::test;

// A subtitles view on a synchronizer driven by a manual clock, with the main queue pumped by
// the test.
class SubtitlesViewTest : public ::testing::Test {
protected:
    // The directory is checked first because the defaults file lives in it. The 960 x 540 size is
    // what the pixel tests divide into thirds and sixths.
    void SetUp() override {
        ASSERT_TRUE(directory.isValid());
        view->resize(960, 540);
        // Shown, so that size changes reach the children at once.
        view->show();
    }
    // The view is released before the last drain, so that whatever its release queues on the main
    // queue runs inside this test and not in the next one.
    void TearDown() override {
        view.reset();
        deliver();
    }

    // Runs what the main queue holds, including what that queues in turn.
    static void deliver() {
        // Repeating the drain lets closures queued by earlier closures run as well; the fixed
        // number of rounds bounds how long such a chain may be.
        for (int round = 0; round < 4; ++round) {
            DispatchQueue::main().drain();
        }
    }

    // Rate 1 from `from` seconds; the drain lets the view's time observers see the new rate before
    // the test enqueues frames or checks the screen.
    void play(double from) {
        synchronizer->setRate(1, seconds(from));
        deliver();
    }
    // At rate 1, media time moves by the same seconds as the clock: after play(0), advance(0.9)
    // reaches 0.9 s. The drain then runs the boundary callbacks that have come due.
    void advance(double by) {
        clock->advanceSeconds(by);
        deliver();
    }

    // The texts of the formatted subtitles on screen, bottom to top.
    std::vector<std::string> shownTexts() const {
        // Only formatted text views are read; image subtitle views in the same list are skipped,
        // so the result can be empty while images are shown.
        std::vector<std::string> texts;
        for (QWidget* child : view->subtitleViews()) {
            if (auto* text = dynamic_cast<FormattedTextSubtitleView*>(child)) {
                texts.push_back(text->subtitle().formattedText->string());
            }
        }
        return texts;
    }

    // Queued on the main queue rather than enqueued directly, so the frame arrives only after
    // whatever is already queued, as a provider's frame would; a null source stands for no source
    // in particular.
    void enqueueFromProvider(SubtitlesFrame frame, SubtitlesView::FrameSource source = nullptr) {
        DispatchQueue::main().async(
            SubtitlesView::enqueueFrameClosure(view, std::move(frame), source));
    }

    // Members are built in declaration order: the defaults need the directory, the style manager
    // needs the caption appearance and the defaults, the synchronizer needs the clock, and the
    // view needs both.
    QTemporaryDir directory;
    std::shared_ptr<UserDefaults> defaults = std::make_shared<UserDefaults>(
        directory.filePath(QStringLiteral("defaults.conf")).toStdString());
    std::shared_ptr<FakeCaptionAppearance> captionAppearance =
        std::make_shared<FakeCaptionAppearance>();
    std::shared_ptr<SubtitleTextStyleManager> styleManager =
        SubtitleTextStyleManager::make(captionAppearance, defaults);
    std::shared_ptr<ManualClock> clock = ManualClock::make();
    std::shared_ptr<AVSampleBufferRenderSynchronizer> synchronizer =
        std::make_shared<AVSampleBufferRenderSynchronizer>(clock);
    // The first argument is true for the main view; the tests make the secondary view with false
    // and expect it to draw at the top.
    std::shared_ptr<SubtitlesView> view = SubtitlesView::make(
        true, MediaPlayerTimeObserverManager(synchronizer, kCMTimeZero), styleManager);
};

// A runs from 1 to 3 s and B from 2 to 5 s. The pending count holds frames not yet ended and the
// waiting count holds frames not yet started, so both are 2 before playback reaches 1 s.
TEST_F(SubtitlesViewTest, FramesShowAtTheirTimesOverlapAndKeepTheCountOfPendingFrames) {
    play(0);
    view->enqueueFrame(textFrame(1, 3, "A"));
    view->enqueueFrame(textFrame(2, 5, "B"));
    EXPECT_EQ(view->pendingFrameCount(), 2u);
    EXPECT_EQ(view->waitingFrameCount(), 2u);

    advance(0.9);
    EXPECT_TRUE(shownTexts().empty());
    advance(0.1);
    EXPECT_EQ(shownTexts(), (std::vector<std::string>{"A"}));
    EXPECT_EQ(view->waitingFrameCount(), 1u) << "a frame on screen no longer waits";
    advance(1);
    EXPECT_EQ(shownTexts(), (std::vector<std::string>{"A", "B"})) << "the later one on top";
    for (QWidget* child : view->subtitleViews()) {
        EXPECT_EQ(child->geometry(), view->rect()) << "each child fills the view";
    }
    advance(1);
    EXPECT_EQ(shownTexts(), (std::vector<std::string>{"B"}));
    EXPECT_EQ(view->pendingFrameCount(), 1u);
    advance(2);
    EXPECT_TRUE(shownTexts().empty());
    EXPECT_EQ(view->pendingFrameCount(), 0u);

    // Children follow the view's size.
    view->enqueueFrame(textFrame(6, 7, "C"));
    // The clock is at 6 s here, so C is on screen before the resize.
    advance(1);
    view->resize(640, 360);
    ASSERT_EQ(view->subtitleViews().size(), 1u);
    EXPECT_EQ(view->subtitleViews()[0]->geometry(), QRect(0, 0, 640, 360));
}

// With rate 0 at 4 s, "running" (3 to 6) is under way, "later" (5 to 7) has yet to start and
// "over" (1 to 2) is already past, which leaves 2 pending.
TEST_F(SubtitlesViewTest, LateFramesAndAPausedClock) {
    // Paused at 4 s: a frame that already started shows at once and stays while paused.
    synchronizer->setRate(0, seconds(4));
    view->enqueueFrame(textFrame(3, 6, "running"));
    view->enqueueFrame(textFrame(5, 7, "later"));
    view->enqueueFrame(textFrame(1, 2, "over"));
    deliver();
    EXPECT_EQ(shownTexts(), (std::vector<std::string>{"running"}))
        << "a frame that already ended comes and goes at once";
    EXPECT_EQ(view->pendingFrameCount(), 2u);
    advance(10);
    EXPECT_EQ(shownTexts(), (std::vector<std::string>{"running"})) << "the clock is stopped";

    // No time is given, so playback resumes from 4 s; the next advances reach 5 s, when "later"
    // joins, and then 6 s, when "running" ends.
    synchronizer->setRate(1);
    advance(1);
    EXPECT_EQ(shownTexts(), (std::vector<std::string>{"running", "later"}));
    advance(1);
    EXPECT_EQ(shownTexts(), (std::vector<std::string>{"later"}));
}

// At 1.5 s "shown" is on screen and "pending" waits for 4 s.
TEST_F(SubtitlesViewTest, ClearingForASeekForgetsEverythingIncludingStartsAlreadyOnTheirWay) {
    play(0);
    view->enqueueFrame(textFrame(1, 3, "shown"));
    view->enqueueFrame(textFrame(4, 6, "pending"));
    advance(1.5);
    ASSERT_EQ(shownTexts(), (std::vector<std::string>{"shown"}));

    // A provider's frame that had already started when it arrived, then the provider's flush:
    // the frame's start is queued behind the flush.
    enqueueFromProvider(textFrame(1, 9, "stale"));
    // The flush is requested after the closure for "stale" is already queued, so both run in the
    // drain below.
    view->removeAllSubtitlesAsync();
    deliver();
    EXPECT_TRUE(shownTexts().empty());
    EXPECT_EQ(view->pendingFrameCount(), 0u);

    // Seek back: none of the old frames come back.
    synchronizer->setRate(1, seconds(0));
    advance(10);
    EXPECT_TRUE(shownTexts().empty());
}

// At 1 s "old" (0.5 to 5) is on screen and "old pending" (4 to 6) waits, both tagged with the
// embedded source.
TEST_F(SubtitlesViewTest, APositionHandedToAnotherSourceKeepsTheOldOnesLateFramesAndClearsOut) {
    // Stand-ins for two tracks: only their identity matters.
    const char tracks[2] = {};
    const auto embedded = reinterpret_cast<SubtitlesView::FrameSource>(&tracks[0]);
    const auto external = reinterpret_cast<SubtitlesView::FrameSource>(&tracks[1]);
    play(0);
    enqueueFromProvider(textFrame(0.5, 5, "old"), embedded);
    enqueueFromProvider(textFrame(4, 6, "old pending"), embedded);
    advance(1);
    ASSERT_EQ(shownTexts(), (std::vector<std::string>{"old"}));

    // The old source's frame was on its way when the position changed hands.
    enqueueFromProvider(textFrame(1, 6, "late"), embedded);
    // The handover runs at once, while "late" is still in the queue, so "late", "new" and the
    // embedded clear all arrive after it.
    view->acceptFramesOnlyFrom(external);
    enqueueFromProvider(textFrame(1, 6, "new"), external);
    enqueueFromProvider(clearFrame(1.2), embedded);
    // At 1.5 s only the external cue shows, and no embedded frame counts as pending any more.
    advance(0.5);
    EXPECT_EQ(shownTexts(), (std::vector<std::string>{"new"}));
    EXPECT_EQ(view->pendingFrameCount(embedded), 0u);

    // The old source's clear arrives last and leaves the new one's frames.
    view->removeSubtitlesAsync(embedded);
    deliver();
    EXPECT_EQ(shownTexts(), (std::vector<std::string>{"new"}));
    // The one frame left pending is "new", which runs until 6 s.
    EXPECT_EQ(view->pendingFrameCount(external), 1u);
    // No track for the position: nothing stays.
    view->acceptFramesOnlyFrom(nullptr);
    deliver();
    EXPECT_TRUE(shownTexts().empty());
    EXPECT_EQ(view->pendingFrameCount(), 0u);
}

// The clear frames fall at 0.5 s and 3 s, around A (1 to 10) and B (5 to 8).
TEST_F(SubtitlesViewTest, AClearFrameRemovesOnlyWhatIsOnScreen) {
    play(0);
    view->enqueueFrame(clearFrame(0.5));
    view->enqueueFrame(textFrame(1, 10, "A"));
    view->enqueueFrame(textFrame(5, 8, "B"));
    view->enqueueFrame(clearFrame(3));
    EXPECT_EQ(view->pendingFrameCount(), 2u) << "clear frames are not counted";
    advance(0.5);
    EXPECT_EQ(view->pendingFrameCount(), 2u) << "nothing was on screen to clear";
    advance(1.5);
    ASSERT_EQ(shownTexts(), (std::vector<std::string>{"A"}));
    // At 3 s the clear removes A although A runs until 10 s, and A no longer counts; only B is
    // left pending.
    advance(1);
    EXPECT_TRUE(shownTexts().empty());
    EXPECT_EQ(view->pendingFrameCount(), 1u);
    advance(2);
    EXPECT_EQ(shownTexts(), (std::vector<std::string>{"B"})) << "a waiting frame survives";
}

// One frame has no texts and the other has no images; each counts as pending but adds no child
// view. At 2.5 s the first has ended and only the second still counts.
TEST_F(SubtitlesViewTest, EmptyFramesShowNothingButStillCount) {
    play(0);
    view->enqueueFrame({seconds(1), seconds(2), Subtitles::formattedText({})});
    view->enqueueFrame({seconds(1), seconds(3), Subtitles::images({})});
    EXPECT_EQ(view->pendingFrameCount(), 2u);
    advance(1.5);
    EXPECT_TRUE(view->subtitleViews().empty());
    advance(1);
    EXPECT_EQ(view->pendingFrameCount(), 1u);
}

// The plain text frame is queued before the caption appearance changes, yet it must show the
// changed style, because the style is taken when the frame starts at 1 s.
TEST_F(SubtitlesViewTest, PlainTextTakesTheUserStyleAtItsStartTime) {
    play(0);
    view->enqueueFrame({seconds(1), seconds(2), Subtitles::text({"plain"})});
    FakeCaptionAppearance::Values values;
    values.foregroundColor = NSColor::colorWithSRGBRed(1, 1, 0, 1);
    captionAppearance->setValues(values);
    // Read after the change, this is the style the shown subtitle must carry.
    const SubtitleTextStyle changed = styleManager->userSpecifiedStyle();
    advance(1);
    ASSERT_EQ(view->subtitleViews().size(), 1u);
    const auto* shown = dynamic_cast<FormattedTextSubtitleView*>(view->subtitleViews()[0]);
    ASSERT_NE(shown, nullptr);
    EXPECT_EQ(shown->subtitle().style, changed);
    EXPECT_EQ(shown->subtitle().style.textAttributes.foregroundColor(),
              NSColor::colorWithSRGBRed(1, 1, 0, 1));
    EXPECT_EQ(shown->subtitle().formattedText->attributesAtIndex(0),
              changed.textAttributes.underlyingTextAttributes);
    EXPECT_EQ(shown->subtitle().formattedText->string(), "plain");
}

TEST_F(SubtitlesViewTest, TheSecondaryViewDrawsItsTextAtTheTop) {
    auto secondary = SubtitlesView::make(
        false, MediaPlayerTimeObserverManager(synchronizer, kCMTimeZero), styleManager);
    play(0);
    secondary->enqueueFrame(textFrame(1, 2, "top"));
    advance(1);
    ASSERT_EQ(secondary->subtitleViews().size(), 1u);
    auto* top = dynamic_cast<FormattedTextSubtitleView*>(secondary->subtitleViews()[0]);
    ASSERT_NE(top, nullptr);
    EXPECT_FALSE(top->renderingView().drawsAtBottom());
}

// The first image starts at 1 s under 1920 x 1080; the dimensions change to 1280 x 720 before the
// second starts at 2 s. solidImage is given blue 0, green 0, red 255.
TEST_F(SubtitlesViewTest, ImagesUseTheDimensionsCurrentWhenTheyStart) {
    play(0);
    view->updateVideoDimensions(VideoDimensions(1920, 1080, std::nullopt, 1));
    deliver();
    ImageSubtitle image{solidImage(4, 4, 0, 0, 255), CGRectMake(0, 0, 4, 4), std::nullopt};
    view->enqueueFrame({seconds(1), seconds(10), Subtitles::images({image})});
    view->enqueueFrame({seconds(2), seconds(10), Subtitles::images({image})});
    advance(1);
    view->updateVideoDimensions(VideoDimensions(1280, 720, std::nullopt, 1));
    deliver();
    advance(1);
    const auto children = view->subtitleViews();
    ASSERT_EQ(children.size(), 2u);
    auto* first = dynamic_cast<ImageSubtitleView*>(children[0]);
    auto* second = dynamic_cast<ImageSubtitleView*>(children[1]);
    ASSERT_TRUE(first != nullptr && second != nullptr);
    EXPECT_EQ(first->videoDimensions(), CGSizeMake(1920, 1080));
    EXPECT_EQ(second->videoDimensions(), CGSizeMake(1280, 720));
}

// The checks below require the view to survive the deletion of its parent, left with no parent,
// while its frames keep showing.
TEST_F(SubtitlesViewTest, TheViewTakesNoMouseEventsAndOutlivesItsParent) {
    EXPECT_EQ(view->hitTest(CGPointMake(10, 10)), nullptr);
    EXPECT_TRUE(view->testAttribute(Qt::WA_TransparentForMouseEvents));

    auto parent = std::make_unique<QWidget>();
    view->setParent(parent.get());
    play(0);
    view->enqueueFrame(textFrame(1, 2, "still here"));
    parent.reset();
    EXPECT_EQ(view->parentWidget(), nullptr);
    advance(1);
    EXPECT_EQ(shownTexts(), (std::vector<std::string>{"still here"}));
}

// The frame, the queued closure, the dimension update and the flush are all still to run when the
// last reference goes.
TEST_F(SubtitlesViewTest, FramesAndObserversForAViewThatIsGoneDoNothing) {
    play(0);
    view->enqueueFrame(textFrame(1, 2, "pending"));
    std::weak_ptr<SubtitlesView> weakView = view;
    enqueueFromProvider(textFrame(1, 2, "in flight"));
    view->updateVideoDimensions(VideoDimensions(640, 480, std::nullopt, 1));
    view->removeAllSubtitlesAsync();

    // The last reference goes on a provider's thread: the widget goes on the main queue.
    std::thread([owned = std::move(view)]() mutable { owned.reset(); }).join();
    deliver();
    EXPECT_TRUE(weakView.expired());
    // Advancing past both frames' times lets any timer left from the old view fire once the view
    // has gone.
    advance(2);
}

// --- Subtitles on screen together ----------------------------------------------------------------

SubtitlesFrame colouredFrame(double start, double end, const std::string& text,
                             const NSColor& colour) {
    // The white foreground from plainStyle is overwritten, so only the colour sets one cue apart
    // from another.
    SubtitleTextStyle style = plainStyle();
    style.textAttributes.underlyingTextAttributes.insert_or_assign(NSForegroundColorAttributeName,
                                                                   colour);
    return {seconds(start), seconds(end), Subtitles::formattedText({formatted(text, style)})};
}

// Fully saturated sRGB colours that the isRed, isGreen and isBlue thresholds pick out.
const NSColor red = NSColor::colorWithSRGBRed(1, 0, 0, 1);
const NSColor green = NSColor::colorWithSRGBRed(0, 1, 0, 1);
const NSColor blue = NSColor::colorWithSRGBRed(0, 0, 1, 1);

// Red runs from 1 to 4 s, green from 2 to 6 s and blue from 5 to 7 s. The rows red takes alone at
// 1 s are the yardstick for the later checks.
TEST_F(SubtitlesViewTest, OverlappingCuesStackAndKeepTheirPlacesUntilTheNextOneStarts) {
    play(0);
    view->enqueueFrame(colouredFrame(1, 4, "HHHH", red));
    view->enqueueFrame(colouredFrame(2, 6, "HHHH", green));
    view->enqueueFrame(colouredFrame(5, 7, "HHHH", blue));
    advance(1);
    const std::vector<int> alone = rowsWith(picture(*view), isRed);
    ASSERT_FALSE(alone.empty());
    auto* first = dynamic_cast<FormattedTextSubtitleView*>(view->subtitleViews().at(0));
    ASSERT_NE(first, nullptr);
    // Kept so that the next check can show that red is not drawn again when green joins.
    const std::size_t renderings = first->renderingView().renderingCount();

    advance(1);
    QImage both = picture(*view);
    EXPECT_EQ(first->renderingView().renderingCount(), renderings)
        << "a cue that stays where it is is not drawn again";
    const std::vector<int> earlier = rowsWith(both, isRed);
    const std::vector<int> later = rowsWith(both, isGreen);
    ASSERT_FALSE(later.empty());
    ASSERT_EQ(earlier, alone) << "the cue on screen does not move";
    EXPECT_LT(later.back(), earlier.front()) << "the later cue goes above, clear of the earlier";

    advance(2);  // the earlier one ends
    EXPECT_TRUE(rowsWith(picture(*view), isRed).empty());
    EXPECT_EQ(rowsWith(picture(*view), isGreen), later) << "no jump while it is read";

    // At 5 s blue starts, green falls into the rows red held alone, and blue sits above it.
    advance(1);  // the next one starts: the stack closes up
    QImage next = picture(*view);
    EXPECT_EQ(rowsWith(next, isGreen), alone);
    ASSERT_FALSE(rowsWith(next, isBlue).empty());
    EXPECT_LT(rowsWith(next, isBlue).back(), alone.front());
}

// In the secondary view the stacking is reversed: the earlier cue keeps the top, within the first
// sixth, which is 90 of 540 rows, and the later cue lies below it.
TEST_F(SubtitlesViewTest, AtTheTopTheLaterCueGoesBelow) {
    auto secondary = SubtitlesView::make(
        false, MediaPlayerTimeObserverManager(synchronizer, kCMTimeZero), styleManager);
    secondary->resize(960, 540);
    secondary->show();
    play(0);
    secondary->enqueueFrame(colouredFrame(1, 4, "HHHH", red));
    secondary->enqueueFrame(colouredFrame(2, 4, "HHHH", green));
    advance(2);
    const QImage image = picture(*secondary);
    const std::vector<int> earlier = rowsWith(image, isRed);
    const std::vector<int> later = rowsWith(image, isGreen);
    ASSERT_FALSE(earlier.empty());
    ASSERT_FALSE(later.empty());
    EXPECT_LT(earlier.back(), later.front());
    EXPECT_LT(earlier.front(), 540 / 6) << "the first one stays at the top";
}

// The ASS override \an8 asks for top centre and \an2 for bottom centre. The 540 rows are split
// into thirds of 180: the sign must land in the top third, the dialogue in the bottom third, and
// nothing in between.
TEST_F(SubtitlesViewTest, AnAlignmentOverrideInASubRipCuePutsItAtTheTop) {
    ASSEvents events;
    play(0);
    view->enqueueFrame(
        {seconds(1), seconds(3), Subtitles::formattedText({events.decodeSubRip("{\\an8}Sign")})});
    view->enqueueFrame(
        {seconds(1), seconds(3), Subtitles::formattedText({events.decodeSubRip("Dialogue")})});
    advance(1);
    const QImage image = picture(*view);
    const int third = 540 / 3;
    EXPECT_FALSE(rowsWith(image, isWhite, QRect(0, 0, 960, third)).empty()) << "the sign";
    EXPECT_TRUE(rowsWith(image, isWhite, QRect(0, third, 960, third)).empty());
    EXPECT_FALSE(rowsWith(image, isWhite, QRect(0, 2 * third, 960, third)).empty())
        << "the dialogue";

    // The secondary view keeps plain cues at the top, and one aligned to the bottom goes there.
    auto secondary = SubtitlesView::make(
        false, MediaPlayerTimeObserverManager(synchronizer, kCMTimeZero), styleManager);
    secondary->resize(960, 540);
    secondary->show();
    secondary->enqueueFrame(
        {seconds(3), seconds(5), Subtitles::formattedText({events.decodeSubRip("{\\an2}Low")})});
    // The clock is now at 3 s, when "Low" starts; the next advance reaches 5 s, where "Low" ends
    // and "High" starts.
    advance(2);
    const QImage low = picture(*secondary);
    EXPECT_TRUE(rowsWith(low, isWhite, QRect(0, 0, 960, 2 * third)).empty());
    EXPECT_FALSE(rowsWith(low, isWhite, QRect(0, 2 * third, 960, third)).empty());
    secondary->enqueueFrame(
        {seconds(5), seconds(7), Subtitles::formattedText({events.decodeSubRip("High")})});
    advance(2);
    const QImage high = picture(*secondary);
    EXPECT_FALSE(rowsWith(high, isWhite, QRect(0, 0, 960, third)).empty());
    EXPECT_TRUE(rowsWith(high, isWhite, QRect(0, third, 960, 2 * third)).empty());
}

}  // namespace

// --- Text drawn ahead, and drawings too costly to draw ----------------------------------------

TEST_F(SubtitlesViewTest, TextIsDrawnAheadSoThatItShowsAtItsStartTime) {
    // The frame is queued while the clock is at 0, so all of the drawing ahead happens before the
    // 1 s start.
    play(0);
    view->enqueueFrame(textFrame(1, 3, "HHHH"));
    ASSERT_TRUE(runMainQueueUntil([&] { return !view->isDrawingAhead(); }));
    // A new size before the start: drawn again, ahead again.
    view->resize(1280, 720);
    // The resize alone starts a new drawing ahead, so two pictures are drawn in all, one for each
    // size, as the count below expects.
    EXPECT_TRUE(view->isDrawingAhead());
    ASSERT_TRUE(runMainQueueUntil([&] { return !view->isDrawingAhead(); }));

    advance(1);
    auto* shown = dynamic_cast<FormattedTextSubtitleView*>(view->subtitleViews().at(0));
    ASSERT_NE(shown, nullptr);
    EXPECT_FALSE(shown->renderingView().isRenderingPending());
    EXPECT_EQ(shown->renderingView().renderingCount(), 2u);
    // The view is drawn directly, without finishRenderings, so the white rows prove the picture
    // was ready when the cue started.
    QImage image(view->size(), QImage::Format_ARGB32);
    image.fill(Qt::black);
    view->render(&image);
    EXPECT_FALSE(rowsWith(image, isWhite).empty()) << "on screen at once, with no waiting";
}

// An event of `points` random points within a 1280 x 720 script, yellow, outlined in red.
FormattedTextSubtitle scribble(ASSEvents& events, int points) {
    // The style sets alignment 7 and an outline of 2; the event adds \pos(0,0) and \p1, which
    // turns on ASS drawing mode, so the text is read as path commands and not shown as letters.
    const std::string header =
        "[Script Info]\nScriptType: v4.00+\nPlayResX: 1280\nPlayResY: 720\n\n[V4+ Styles]\n"
        "Format: Name, Fontname, Fontsize, PrimaryColour, SecondaryColour, OutlineColour, "
        "BackColour, Bold, Italic, Underline, StrikeOut, ScaleX, ScaleY, Spacing, Angle, "
        "BorderStyle, Outline, Shadow, Alignment, MarginL, MarginR, MarginV, Encoding\n"
        "Style: Default,DejaVu Sans,20,&H0000FFFF,&H0,&H000000FF,&H0,0,0,0,0,100,100,0,0,1,2,0,"
        "7,0,0,0,0\n\n[Events]\n"
        "Format: Layer, Start, End, Style, Name, MarginL, MarginR, MarginV, Effect, Text\n";
    // The fixed seed gives the same points on every run, so the drawing costs the same each time.
    std::mt19937 random(7);
    std::uniform_int_distribution<int> x(0, 1280);
    std::uniform_int_distribution<int> y(0, 720);
    std::string commands = "m";
    // Only the first point follows "m" (move); " l" comes after it, so every later point is the
    // end of a line segment, which makes 9,999 segments for 10,000 points.
    for (int i = 0; i < points; ++i) {
        commands += " " + std::to_string(x(random)) + " " + std::to_string(y(random));
        if (i == 0) {
            commands += " l";
        }
    }
    return events.decode(header, "0,Default,,0,0,0,,{\\pos(0,0)\\p1}" + commands);
}

TEST_F(SubtitlesViewTest, ADrawingTooCostlyLosesItsOutlineOrIsLeftOutWithOneWarning) {
    ASSEvents events;
    const FormattedTextSubtitle hostile = scribble(events, 10'000);
    // The name given with the handover is the one the warning quotes; draining before the capture
    // starts keeps whatever the handover logs out of the lines counted below.
    view->acceptFramesOnlyFrom(nullptr, "film.en.ass");
    DispatchQueue::main().drain();
    ScopedLogCapture log;
    play(0);
    view->enqueueFrame({seconds(2), seconds(9), Subtitles::formattedText({hostile})});
    // At 2 s the drawing has started and is drawn for 960 x 540.
    advance(2);

    // In 960 x 540 the filling fits the bound and the outline does not.
    const QImage small = picture(*view);
    const auto yellow = [](QColor c) { return c.red() > 200 && c.green() > 200 && c.blue() < 60; };
    EXPECT_FALSE(rowsWith(small, yellow).empty());
    EXPECT_TRUE(rowsWith(small, isRed).empty());

    // At twice the size not even the filling fits: the drawing is left out, and the frame drawn
    // again after a seek is no new news.
    view->resize(1920, 1080);
    // The larger picture is drawn here, before the flush and the new frame at 2 s, which is
    // already under way when it arrives at 3 s.
    finishRenderings(*view);
    view->removeAllSubtitlesAsync();
    DispatchQueue::main().drain();
    view->enqueueFrame({seconds(2), seconds(9), Subtitles::formattedText({hostile})});
    advance(1);
    EXPECT_TRUE(rowsWith(picture(*view), yellow).empty());

    // Every line mentioning "too complex" is counted: neither leaving the drawing out at the
    // larger size nor drawing it again after the flush may add a warning to the one about the
    // outline.
    std::size_t warnings = 0;
    for (const std::string& line : log.lines()) {
        warnings += line.find("too complex") != std::string::npos ? 1 : 0;
    }
    EXPECT_EQ(warnings, 1u);
    EXPECT_TRUE(log.contains(
        "A subtitle drawing at 0:00:02.000 in “film.en.ass” is too complex to draw and is drawn "
        "without its outline."));
}
