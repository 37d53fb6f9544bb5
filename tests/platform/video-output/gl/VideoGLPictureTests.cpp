/*
 * Renders one generated frame through the raster widget and through the OpenGL widget, with the
 * same layer geometry set up by an optional callback, and requires the two grabbed images to
 * differ by at most 2 at their most different pixel. The cases cover 8-bit BT.709, BT.2020 SDR,
 * 10-bit PQ and HLG, a quarter turn and an anamorphic picture. The last test paints a normal frame
 * first, then a frame too tall for any texture, and expects the GL widget to fail and name that
 * size in its reason. Every test is skipped when no X server offers OpenGL.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <chrono>
#include <memory>
#include <string>
#include <thread>

#include "platform/avfoundation/AVSampleBufferDisplayLayer.h"
#include "platform/video-output/AVVideoGLWidget.h"
#include "platform/video-output/AVVideoWidget.h"
#include "platform/video-output/gl/GLTestPictures.h"
#include "support/GLDisplayEnvironment.h"

namespace {

using namespace platform;
using quillon::test::GLDisplayEnvironment;
using quillon::test::GLTestPicture;

// A 16:9 view; the turned and anamorphic cases are sized so that their picture spans its full
// height or width.
constexpr int kViewWidth = 384;
constexpr int kViewHeight = 216;

// The same frame, with the same layer geometry, through both paths.
class GLPictureTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Skipping from SetUp means the test body never runs, so no GL widget is built without a
        // display.
        if (!GLDisplayEnvironment::available()) {
            GTEST_SKIP() << "no X server for OpenGL";
        }
    }

    using Arrange = std::function<void(AVSampleBufferDisplayLayer&)>;

    QImage raster(const CMSampleBufferRef& frame, const Arrange& arrange = {}) {
        AVVideoWidget widget;
        widget.resize(kViewWidth, kViewHeight);
        auto layer = std::make_shared<AVSampleBufferDisplayLayer>();
        // The callback runs before the sink is attached and the frame queued, so the first picture
        // already uses the arranged geometry.
        if (arrange) {
            arrange(*layer);
        }
        layer->setVideoSink(widget.sink());
        layer->enqueueSampleBuffer(frame);
        return quillon::test::grabWhenPainted(widget, [&] { return widget.grab().toImage(); });
    }

    QImage gl(const CMSampleBufferRef& frame, const Arrange& arrange = {}) {
        AVVideoGLWidget widget;
        widget.resize(kViewWidth, kViewHeight);
        widget.show();
        auto layer = std::make_shared<AVSampleBufferDisplayLayer>();
        if (arrange) {
            arrange(*layer);
        }
        layer->setVideoSink(widget.sink());
        layer->enqueueSampleBuffer(frame);
        QImage image =
            quillon::test::grabWhenPainted(widget, [&] { return widget.grabFramebuffer(); });
        // Checked inside the helper so that every agreement test also fails when the GL widget
        // gave up instead of drawing.
        EXPECT_FALSE(widget.hasFailed());
        return image;
    }

    void expectAgreement(const GLTestPicture& picture, const Arrange& arrange = {}) {
        // One frame object feeds both paths, so both read the same pixels and attachments.
        const CMSampleBufferRef frame = picture.make();
        const QImage fromRaster = raster(frame, arrange);
        const QImage fromGL = gl(frame, arrange);
        const quillon::test::PictureDifference difference =
            quillon::test::compare(fromRaster, fromGL);
        // The message gives the position of the largest difference and both pixels in hex, to show
        // which channel drifted.
        EXPECT_LE(difference.largest, 2)
            << "at (" << difference.at.x() << ", " << difference.at.y() << "): raster " << std::hex
            << fromRaster.pixel(difference.at) << ", GL " << fromGL.pixel(difference.at);
        // Not a black picture on both sides.
        EXPECT_GT(qGreen(fromGL.pixel(kViewWidth / 2, kViewHeight / 2)), 20);
    }
};

TEST_F(GLPictureTest, AgreesWithTheRasterPathOnEightBitBT709) {
    // A default picture first, then the same picture as two-plane 8-bit video range.
    expectAgreement({});
    GLTestPicture biPlanar;
    biPlanar.format = kCVPixelFormatType_420YpCbCr8BiPlanarVideoRange;
    expectAgreement(biPlanar);
}

TEST_F(GLPictureTest, AgreesOnBT2020SDRThroughLinearLight) {
    GLTestPicture picture;
    picture.primaries = kCVImageBufferColorPrimaries_ITU_R_2020;
    picture.matrix = kCVImageBufferYCbCrMatrix_ITU_R_2020;
    // Just above black the gamut matrix nearly cancels a component, and the raster path's
    // 4096-step curve shows there as up to 3 code values.
    picture.lumaBottom = 128;
    expectAgreement(picture);
}

TEST_F(GLPictureTest, AgreesOnTenBitPQToneMapped) {
    GLTestPicture picture;
    picture.format = kCVPixelFormatType_420YpCbCr10BiPlanarVideoRange;
    picture.primaries = kCVImageBufferColorPrimaries_ITU_R_2020;
    picture.transfer = kCVImageBufferTransferFunction_SMPTE_ST_2084_PQ;
    picture.matrix = kCVImageBufferYCbCrMatrix_ITU_R_2020;
    picture.hdrPeak = 1000;
    picture.lumaTop = 850;
    expectAgreement(picture);
}

TEST_F(GLPictureTest, AgreesOnTenBitHLG) {
    GLTestPicture picture;
    picture.format = kCVPixelFormatType_420YpCbCr10BiPlanarVideoRange;
    picture.primaries = kCVImageBufferColorPrimaries_ITU_R_2020;
    picture.transfer = kCVImageBufferTransferFunction_ITU_R_2100_HLG;
    picture.lumaTop = 850;
    picture.matrix = kCVImageBufferYCbCrMatrix_ITU_R_2020;
    expectAgreement(picture);
}

TEST_F(GLPictureTest, AgreesOnAQuarterTurnedPicture) {
    GLTestPicture picture;
    picture.format = kCVPixelFormatType_420YpCbCr8BiPlanarVideoRange;
    // Turned, it fills the view's height at its own size.
    picture.width = 216;
    picture.height = 120;
    expectAgreement(picture, [&](AVSampleBufferDisplayLayer& layer) {
        layer.setBounds(CGRectMake(0, 0, 216, 120));
        layer.setAffineTransform(CGAffineTransformMakeRotation(1.5707963267948966));
    });
}

TEST_F(GLPictureTest, AgreesOnAnAnamorphicPicture) {
    // 192 × 108 pixels shown 2:1 wide.
    GLTestPicture picture;
    // Pixels 192 wide stretched onto bounds 384 wide, at the same 108 height: twice as wide per
    // pixel, and as wide as the view.
    picture.width = 192;
    picture.height = 108;
    expectAgreement(picture, [&](AVSampleBufferDisplayLayer& layer) {
        layer.setBounds(CGRectMake(0, 0, 384, 108));
    });
}

TEST_F(GLPictureTest, APictureLargerThanAnyTextureGivesWayToTheRasterPath) {
    AVVideoGLWidget widget;
    widget.resize(kViewWidth, kViewHeight);
    std::string reason;
    widget.setFailureHandler([&](const std::string& why) { reason = why; });
    widget.show();
    auto layer = std::make_shared<AVSampleBufferDisplayLayer>();
    layer->setVideoSink(widget.sink());
    layer->enqueueSampleBuffer(GLTestPicture{}.make());
    quillon::test::grabWhenPainted(widget, [&] { return widget.grabFramebuffer(); });
    // The size is asked for only after a normal frame was painted without failing, so the failure
    // below comes from the tall frame.
    ASSERT_GT(widget.largestTextureSize(), 0);
    ASSERT_FALSE(widget.hasFailed());

    // A film of an extreme shape, one plane taller than the context takes.
    GLTestPicture tall;
    tall.width = 16;
    // One plane then has 16 rows more than the context accepts: with a limit of 16384 the frame is
    // 16 × 16400.
    tall.height = std::size_t(widget.largestTextureSize()) + 16;
    layer->flush();
    layer->enqueueSampleBuffer(tall.make());
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    // Each pass requests a repaint, so the widget keeps trying the queued frame until the failure
    // handler fills the reason or 30 s pass.
    while (reason.empty() && std::chrono::steady_clock::now() < deadline) {
        widget.update();
        QApplication::processEvents();
        std::this_thread::yield();
    }
    EXPECT_TRUE(widget.hasFailed());
    // The reason must name the frame's size as "16 × height", written with a multiplication sign.
    EXPECT_NE(reason.find("16 × " + std::to_string(tall.height)), std::string::npos) << reason;
}

}  // namespace
