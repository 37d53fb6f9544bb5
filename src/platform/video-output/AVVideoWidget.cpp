/*
 * Raster widget: its VideoPicturePresenter makes pictures on its own thread and reports each one
 * to the sink, which queues a repaint. Resize and paint pass the view's size, ratio and
 * screen-sized limit to the sink, so pictures come in the shape wanted. paintEvent takes the
 * presenter's latest picture and draws it where the current frame's placement says, either through
 * the frame's transform or axis-aligned on whole points, painting black only where the picture
 * leaves the view uncovered.
 */
#include "platform/video-output/AVVideoWidget.h"

#include <cmath>

#include <QPainter>
#include <QRegion>
#include <QScreen>

namespace platform {

AVVideoWidget::AVVideoWidget(QWidget* parent) : QWidget(parent), AVVideoOutput(this) {
    // Qt does not erase the background first, since every paint covers each pixel itself.
    setAttribute(Qt::WA_OpaquePaintEvent);
    VideoViewSink* sink = sink_.get();
    // The callback runs on the presenter's thread and only tells the sink, which queues a repaint.
    presenter_ = std::make_unique<VideoPicturePresenter>([sink] { sink->pictureIsReady(); });
    sink_->attach(presenter_.get());
}

AVVideoWidget::~AVVideoWidget() {
    sink_->detach();
    // The presenter's thread ends before the sink it reports to can go.
    presenter_.reset();
}

bool AVVideoWidget::currentPictureIsReady() const {
    // Ready when the presenter's newest frame is the sink's current one; both null also counts.
    return presenter_->newestFrame() == sink_->snapshot().frame;
}

QSize AVVideoWidget::largestPicture() const {
    const QScreen* screen = this->screen();
    if (screen == nullptr) {
        return {};
    }
    // The logical screen size is scaled by the ratio and rounded up: 1440 × 900 at 2.0 gives 2880
    // × 1800.
    const QSizeF pixels = QSizeF(screen->size()) * devicePixelRatioF();
    return {static_cast<int>(std::ceil(pixels.width())),
            static_cast<int>(std::ceil(pixels.height()))};
}

void AVVideoWidget::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    sink_->setView(size(), devicePixelRatioF(), largestPicture());
}

void AVVideoWidget::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    const double ratio = devicePixelRatioF();
    const QSize largest = largestPicture();
    sink_->setView(size(), ratio, largest);
    const VideoViewSink::Snapshot current = sink_->snapshot();
    const VideoPicturePresenter::PictureRef picture = presenter_->takePicture();
    paintedFrame_ = nullptr;
    // Black until both a frame and a finished picture exist.
    if (!current.frame || !picture) {
        painter.fillRect(rect(), Qt::black);
        return;
    }
    const VideoPlacement placement =
        placeVideoPicture(current.frame, current.geometry, size(), ratio, largest);
    if (!placement.valid) {
        painter.fillRect(rect(), Qt::black);
        return;
    }
    // The picture's own serial is counted, which can lag the snapshot's.
    sink_->didPaint(picture->serial);
    paintedFrame_ = picture->frame;
    paintedLayout_ = picture->layout;
    // While a picture of the wanted shape is on its way, the last one is stretched to it.
    const QPointF centre(width() / 2.0, height() / 2.0);
    if (placement.drawnTurned) {
        painter.fillRect(rect(), Qt::black);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        painter.translate(centre);
        painter.setTransform(placement.turn, true);
        painter.drawImage(
            QRectF(QPointF(-placement.logical.width() / 2, -placement.logical.height() / 2),
                   placement.logical),
            picture->image);
        return;
    }
    const QSizeF shown = QSizeF(placement.shownSize) / ratio;
    // The top-left is rounded to whole logical points, as the GL path does.
    const QRectF target(QPointF(std::round(centre.x() - shown.width() / 2),
                                std::round(centre.y() - shown.height() / 2)),
                        shown);
    // Black goes only where the opaque picture leaves the view uncovered (the bars, and the
    // edge pixels that it covers in part): filling the whole view first would write every
    // pixel twice each frame.
    const QRect covered(QPoint(static_cast<int>(std::ceil(target.left())),
                               static_cast<int>(std::ceil(target.top()))),
                        QPoint(static_cast<int>(std::floor(target.right())) - 1,
                               static_cast<int>(std::floor(target.bottom())) - 1));
    // Covered holds only whole pixels: a target from x 100.5 to 699.5 covers columns 101 to 698,
    // and 100 and 699 get black under the picture's soft edge.
    for (const QRect& bar : QRegion(rect()).subtracted(QRegion(covered))) {
        painter.fillRect(bar, Qt::black);
    }
    // Smooth scaling only when the picture is stretched, that is, when it is of another shape or
    // shrunk to the screen.
    if (picture->layout != placement.layout ||
        placement.layout.turnedSize() != placement.shownSize) {
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
    }
    painter.drawImage(target, picture->image);
}

}  // namespace platform
