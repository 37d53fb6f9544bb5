#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QPainterPathStroker>
#include <cmath>
#include <limits>

#include "media-player/subtitle-views/SubtitleDrawingRasterizer.h"
#include "support/WidgetApplicationEnvironment.h"

namespace {

using namespace quillon;

QImage blank(int width, int height) {
    QImage image(width, height, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    return image;
}

// `path` filled by the rasterizer, in opaque white.
QImage filled(const QPainterPath& path, int width = 40, int height = 30,
              const QTransform& toDevice = {}) {
    QImage image = blank(width, height);
    const auto outline =
        SubtitleDrawingRasterizer::flatten(path, toDevice, image.rect(), 1'000'000);
    EXPECT_TRUE(outline.has_value());
    if (outline) {
        SubtitleDrawingRasterizer::fill(image, *outline, Qt::white);
    }
    return image;
}

QPainterPath rectangle(QRectF rect, bool clockwise = true) {
    QPainterPath path;
    path.setFillRule(Qt::WindingFill);
    if (clockwise) {
        path.addPolygon(QPolygonF(rect));
    } else {
        path.addPolygon(QPolygonF({rect.topLeft(), rect.bottomLeft(), rect.bottomRight(),
                                   rect.topRight(), rect.topLeft()}));
    }
    path.closeSubpath();
    return path;
}

TEST(SubtitleDrawingRasterizerTest, PixelsAreCoveredByTheShareOfTheirAreaInside) {
    // Edges through the middle of pixels: half covered there, a quarter at the corners.
    const QImage image = filled(rectangle({5.5, 4.5, 10, 6}));
    EXPECT_EQ(qAlpha(image.pixel(10, 7)), 255);
    EXPECT_NEAR(qAlpha(image.pixel(5, 7)), 128, 1);
    EXPECT_NEAR(qAlpha(image.pixel(15, 7)), 128, 1);
    EXPECT_NEAR(qAlpha(image.pixel(10, 4)), 128, 1);
    EXPECT_NEAR(qAlpha(image.pixel(5, 4)), 64, 1);
    EXPECT_EQ(qAlpha(image.pixel(4, 7)) + qAlpha(image.pixel(16, 7)) + qAlpha(image.pixel(10, 11)),
              0);

    // A diagonal edge halves the pixels it crosses corner to corner.
    QPainterPath triangle;
    triangle.addPolygon(QPolygonF({{0, 0}, {20, 0}, {20, 20}}));
    EXPECT_NEAR(qAlpha(filled(triangle).pixel(10, 10)), 128, 1);
}

TEST(SubtitleDrawingRasterizerTest, OverlapsFollowTheNonZeroRule) {
    // Two figures turning the same way cover their overlap once; one turning the other way
    // inside a larger one leaves a hole.
    QPainterPath same = rectangle({2, 2, 20, 10});
    same.addPath(rectangle({12, 6, 20, 10}));
    const QImage overlapping = filled(same);
    EXPECT_EQ(qAlpha(overlapping.pixel(15, 8)), 255);
    EXPECT_EQ(qAlpha(overlapping.pixel(5, 4)), 255);

    QPainterPath holed = rectangle({2, 2, 30, 20});
    holed.addPath(rectangle({10, 8, 10, 6}, false));
    const QImage hole = filled(holed);
    EXPECT_EQ(qAlpha(hole.pixel(15, 10)), 0);
    EXPECT_EQ(qAlpha(hole.pixel(5, 10)), 255);
}

TEST(SubtitleDrawingRasterizerTest, WhatLiesOutsideThePictureStillWindsWhatIsInside) {
    // Sides far left, far above and far below the picture: only its right side shows.
    const QImage huge = filled(rectangle({-1e7, -1e7, 1e7 + 20.5, 2e7}));
    EXPECT_EQ(qAlpha(huge.pixel(0, 0)), 255);
    EXPECT_EQ(qAlpha(huge.pixel(19, 29)), 255);
    EXPECT_NEAR(qAlpha(huge.pixel(20, 15)), 128, 1);
    EXPECT_EQ(qAlpha(huge.pixel(21, 15)), 0);

    // A point that is no number leaves the rest of the figure drawn.
    QPainterPath broken;
    broken.moveTo(2, 2);
    broken.lineTo(18, 2);
    broken.lineTo(std::numeric_limits<double>::quiet_NaN(), 5);
    broken.lineTo(18, 18);
    broken.lineTo(2, 18);
    broken.closeSubpath();
    EXPECT_EQ(qAlpha(filled(broken).pixel(10, 10)), 255);
}

TEST(SubtitleDrawingRasterizerTest, FlatteningCountsTheWorkAndStopsAtTheLimit) {
    const QRect picture(0, 0, 100, 50);
    // One edge across the picture's width and height, and its way back.
    QPainterPath diagonal;
    diagonal.moveTo(0, 0);
    diagonal.lineTo(100, 50);
    const auto outline = SubtitleDrawingRasterizer::flatten(diagonal, {}, picture, 100);
    ASSERT_TRUE(outline.has_value());
    EXPECT_EQ(outline->segments, 2u);
    EXPECT_DOUBLE_EQ(outline->work, 2 * (1 + 50 + 100));

    // Scaled to the device, the same edge crosses twice the rows and columns.
    EXPECT_DOUBLE_EQ(
        SubtitleDrawingRasterizer::flatten(diagonal, QTransform::fromScale(2, 2), picture, 100)
            ->work,
        2 * (1 + 50 + 100));

    // Curves far from the picture are their chords; near it they are followed closely.
    QPainterPath curves;
    curves.moveTo(-5000, 0);
    curves.cubicTo(-5000, 4000, -9000, 4000, -9000, 0);
    curves.moveTo(10, 10);
    curves.cubicTo(10, 40, 90, 40, 90, 10);
    const auto flattened = SubtitleDrawingRasterizer::flatten(curves, {}, picture, 1000);
    ASSERT_TRUE(flattened.has_value());
    EXPECT_EQ(flattened->polygons.at(0).size(), 2);
    EXPECT_GT(flattened->polygons.at(1).size(), 10);

    EXPECT_FALSE(SubtitleDrawingRasterizer::flatten(curves, {}, picture, 5).has_value());
}

TEST(SubtitleDrawingRasterizerTest, OrdinaryShapesLookAsThePainterDrawsThem) {
    // An outlined wave, as subtitle signs are drawn: outline under fill.
    QPainterPath wave;
    wave.setFillRule(Qt::WindingFill);
    wave.moveTo(20, 40);
    wave.cubicTo(70, 0, 170, 80, 220, 40);
    wave.lineTo(220, 140);
    wave.cubicTo(140, 180, 80, 100, 20, 140);
    wave.closeSubpath();
    QPainterPathStroker stroker;
    stroker.setWidth(6);
    stroker.setJoinStyle(Qt::RoundJoin);

    QImage expected = blank(240, 180);
    {
        QPainter painter(&expected);
        painter.setRenderHint(QPainter::Antialiasing);
        QPen pen(Qt::black, 6);
        pen.setJoinStyle(Qt::RoundJoin);
        painter.strokePath(wave, pen);
        painter.fillPath(wave, Qt::yellow);
    }
    QImage drawn = blank(240, 180);
    const auto outline =
        SubtitleDrawingRasterizer::flatten(stroker.createStroke(wave), {}, drawn.rect(), 100'000);
    const auto fill = SubtitleDrawingRasterizer::flatten(wave, {}, drawn.rect(), 100'000);
    ASSERT_TRUE(outline && fill);
    SubtitleDrawingRasterizer::fill(drawn, *outline, Qt::black);
    SubtitleDrawingRasterizer::fill(drawn, *fill, Qt::yellow);

    int differing = 0;
    int inked = 0;
    for (int y = 0; y < expected.height(); ++y) {
        for (int x = 0; x < expected.width(); ++x) {
            const QRgb a = expected.pixel(x, y);
            const QRgb b = drawn.pixel(x, y);
            inked += qAlpha(a) > 0 ? 1 : 0;
            differing += std::abs(qRed(a) - qRed(b)) > 12 || std::abs(qGreen(a) - qGreen(b)) > 12 ||
                                 std::abs(qAlpha(a) - qAlpha(b)) > 12
                             ? 1
                             : 0;
        }
    }
    EXPECT_GT(inked, 20'000);
    EXPECT_EQ(differing, 0);
}

}  // namespace
