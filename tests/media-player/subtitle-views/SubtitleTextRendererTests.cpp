#include <gtest/gtest.h>

#include <QImage>
#include <chrono>
#include <thread>

#include "SubtitlesViewTestSupport.h"
#include "media-player/subtitle-views/FormattedTextSubtitleView.h"
#include "media-player/subtitle-views/SubtitleTextRenderer.h"
#include "media-player/subtitle-views/SubtitleTextRenderingView.h"

namespace {

using namespace platform;
using namespace quillon;
using namespace quillon::test;

// The widget drawn over black as it is now, without waiting for any picture.
QImage asItIs(QWidget& widget) {
    QImage image(widget.size(), QImage::Format_ARGB32);
    image.fill(Qt::black);
    widget.render(&image);
    return image;
}

TEST(SubtitleTextRendererTest, PicturesAreDrawnAwayFromTheMainThreadAndHandedOverOnIt) {
    const auto renderer = SubtitleTextRenderer::make(formatted("Hello"));
    const SubtitleTextRenderer::Geometry geometry{
        CGSizeMake(960, 540), 1, true, NSEdgeInsetsMake(0, 0, 0, 0), CGSizeMake(1.5, 1.5)};
    renderer->prepare(geometry);
    EXPECT_TRUE(renderer->isPreparing());

    // The main thread runs nothing of its queue meanwhile: the picture is drawn regardless.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (renderer->renderingCount() == 0 && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::yield();
    }
    ASSERT_EQ(renderer->renderingCount(), 1u);
    EXPECT_EQ(renderer->finished(), nullptr) << "handed over through the main queue only";
    ASSERT_TRUE(runMainQueueUntil([&] { return renderer->finished() != nullptr; }));
    EXPECT_FALSE(renderer->isPreparing());
    EXPECT_EQ(renderer->finished()->geometry, geometry);
    EXPECT_FALSE(renderer->finished()->image.isNull());
    EXPECT_GT(renderer->finished()->textFrame.width(), 0);

    // The picture there is not drawn again; one no longer wanted is not drawn at all.
    renderer->prepare(geometry);
    EXPECT_FALSE(renderer->isPreparing());
    SubtitleTextRenderer::Geometry other = geometry;
    other.size = CGSizeMake(800, 450);
    renderer->prepare(other);
    renderer->prepare(geometry);
    EXPECT_FALSE(renderer->isPreparing());
    DispatchQueue::main().drain();
    EXPECT_LE(renderer->renderingCount(), 2u);
    EXPECT_EQ(renderer->finished()->geometry, geometry);
}

TEST(SubtitleTextRendererTest, TheLastPictureStaysWhileANewOneIsDrawnAndFollowsTheSize) {
    FormattedTextSubtitleView view(formatted("HHHH"), true);
    view.resize(480, 270);
    view.performLayout();
    finishRenderings(view);
    const std::vector<int> small = rowsWith(asItIs(view), isWhite);
    ASSERT_FALSE(small.empty());

    // Twice as large: until the new picture is done, the old one is stretched to the new size.
    view.resize(960, 540);
    view.performLayout();
    SubtitleTextRenderingView& rendering = view.renderingView();
    EXPECT_TRUE(rendering.isRenderingPending());
    const std::vector<int> stretched = rowsWith(asItIs(view), isWhite);
    ASSERT_FALSE(stretched.empty());
    EXPECT_NEAR(stretched.front(), 2 * small.front(), 2);
    EXPECT_NEAR(stretched.back(), 2 * small.back() + 1, 2);
    EXPECT_NEAR(rendering.textFrame().maxY(), 540, 1) << "the boxes follow the picture";

    finishRenderings(view);
    const std::vector<int> redrawn = rowsWith(asItIs(view), isWhite);
    EXPECT_NEAR(redrawn.front(), stretched.front(), 3);
    EXPECT_NEAR(redrawn.back(), stretched.back(), 3);
    EXPECT_NEAR(rendering.textFrame().maxY(), 540, 1);
    EXPECT_EQ(rendering.renderingCount(), 2u);
}

}  // namespace
