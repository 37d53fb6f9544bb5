/*
 * Keeps, under one mutex, the current frame and its serial, the layer's geometry, the next frame,
 * the view's size and the frame counts, because the layer calls in from any thread and the widget
 * from its own. placeVideoPicture turns a frame and geometry into the placement both paths draw
 * by. Every change of frame, geometry or view asks an attached presenter for the current picture
 * and has it prepare the next; repaints go to the view queued, at most one pending at a time.
 * didPaint counts presented and skipped frames from the serials, and a flush restarts the
 * since-flush counts.
 */
#include "platform/video-output/VideoViewSink.h"

#include <QMetaObject>
#include <QPointer>
#include <QWidget>
#include <algorithm>
#include <array>
#include <cmath>
#include <optional>

namespace platform {

namespace {

// The integer matrix of a transform that only turns by quarter turns and mirrors (entries 0 and
// ±1), as the display matrices of video files do; none for any other.
std::optional<std::array<int, 4>> axisAlignedTurn(const QTransform& turn) {
    // A value counts as 0 or ±1 within 1e-9; the determinant check then rejects, for example, all
    // ones, whose determinant is 0.
    auto unit = [](double value) {
        return std::abs(value) < 1e-9 || std::abs(std::abs(value) - 1) < 1e-9;
    };
    if (!(unit(turn.m11()) && unit(turn.m12()) && unit(turn.m21()) && unit(turn.m22()) &&
          std::abs(std::abs(turn.determinant()) - 1) < 1e-9)) {
        return std::nullopt;
    }
    return std::array<int, 4>{
        static_cast<int>(std::lround(turn.m11())), static_cast<int>(std::lround(turn.m12())),
        static_cast<int>(std::lround(turn.m21())), static_cast<int>(std::lround(turn.m22()))};
}

}  // namespace

VideoPlacement placeVideoPicture(const CMSampleBufferRef& frame,
                                 const AVVideoLayerGeometry& geometry, QSize view, double ratio,
                                 QSize largest) {
    VideoPlacement placement;
    // No pixels or an empty view leave the placement invalid.
    const CVPixelBufferRef pixels = frame ? CMSampleBufferGetImageBuffer(frame) : nullptr;
    if (!pixels || view.isEmpty()) {
        return placement;
    }
    CGSize content = geometry.bounds.size;
    // Empty layer bounds fall back to the buffer's display size.
    if (!(content.width > 0 && content.height > 0)) {
        content = CVImageBufferGetDisplaySize(pixels);
    }
    const CGAffineTransform& t = geometry.transform;
    // Only the 2 × 2 part is kept; any translation is dropped.
    placement.turn = QTransform(t.a, t.b, t.c, t.d, 0, 0);
    const QRectF turned = placement.turn.mapRect(
        QRectF(-content.width / 2, -content.height / 2, content.width, content.height));
    if (!(turned.width() > 0 && turned.height() > 0)) {
        return placement;
    }
    // Aspect fits the smaller scale, aspect-fill the larger, and any other gravity stretches each
    // axis. 1920 × 1080 in 800 × 600 gives 0.417 and 0.556, so aspect-fit shows 800 × 450.
    double scaleX = view.width() / turned.width();
    double scaleY = view.height() / turned.height();
    if (geometry.videoGravity == AVLayerVideoGravityResizeAspect) {
        scaleX = scaleY = std::min(scaleX, scaleY);
    } else if (geometry.videoGravity == AVLayerVideoGravityResizeAspectFill) {
        scaleX = scaleY = std::max(scaleX, scaleY);
    }
    // The scale applies on screen, after the turn: a quarter turn swaps the axes it scales.
    const bool quarterTurn = std::abs(t.b) > std::abs(t.a);
    placement.logical = QSizeF(content.width * (quarterTurn ? scaleY : scaleX),
                               content.height * (quarterTurn ? scaleX : scaleY));
    placement.layout.size =
        QSize(std::max(1, static_cast<int>(std::lround(placement.logical.width() * ratio))),
              std::max(1, static_cast<int>(std::lround(placement.logical.height() * ratio))));
    if (!placement.turn.isIdentity()) {
        if (const auto turn = axisAlignedTurn(placement.turn)) {
            placement.layout.turn = *turn;
        } else {
            placement.drawnTurned = true;
        }
    }
    // shownSize keeps the size on screen while layout.size alone is shrunk: 5120 × 2880 shown with
    // a largest of 2560 × 1440 gives a shrink of 0.5, so the picture is made at half size.
    placement.shownSize = placement.layout.turnedSize();
    if (!largest.isEmpty()) {
        const QSize shown = placement.shownSize;
        const double shrink = std::min({1.0, static_cast<double>(largest.width()) / shown.width(),
                                        static_cast<double>(largest.height()) / shown.height()});
        if (shrink < 1) {
            QSize& made = placement.layout.size;
            made = QSize(std::max(1, static_cast<int>(std::lround(made.width() * shrink))),
                         std::max(1, static_cast<int>(std::lround(made.height() * shrink))));
        }
    }
    placement.valid = true;
    return placement;
}

void VideoViewSink::attach(VideoPicturePresenter* presenter) {
    std::lock_guard lock(mutex_);
    presenter_ = presenter;
}

void VideoViewSink::displayFrame(const CMSampleBufferRef& frame, CMTime, CMTime) {
    std::lock_guard lock(mutex_);
    // The serial grows only for a new non-null frame, so a repeated frame keeps its serial and
    // present() does nothing for it.
    const bool changed = frame != frame_;
    if (changed) {
        frame_ = frame;
        if (frame) {
            ++serial_;
        }
    }
    present();
    // A view without presenter draws the frame itself: it is ready as soon as it is handed over.
    if (!frame || (presenter_ == nullptr && changed)) {
        requestRepaint();
    }
}

void VideoViewSink::geometryDidChange(const AVVideoLayerGeometry& geometry) {
    std::lock_guard lock(mutex_);
    geometry_ = geometry;
    present();
    // A new geometry reshapes the next frame's picture too.
    prepare();
    requestRepaint();
}

void VideoViewSink::frameIsNext(const CMSampleBufferRef& frame) {
    std::lock_guard lock(mutex_);
    next_ = frame;
    prepare();
}

void VideoViewSink::framesWereDroppedLate(std::size_t count) {
    std::lock_guard lock(mutex_);
    sinceFlush_.droppedLate += count;
    totals_.droppedLate += count;
}

void VideoViewSink::layerWasFlushed() {
    std::lock_guard lock(mutex_);
    sinceFlush_ = {};
    // Frames skipped up to this serial count only in the totals, not since the flush.
    flushedAfterSerial_ = serial_;
}

void VideoViewSink::setView(QSize size, double ratio, QSize largestPicture) {
    std::lock_guard lock(mutex_);
    // paintEvent calls this on every paint, so an unchanged view returns without asking the
    // presenter again.
    if (size == viewSize_ && ratio == ratio_ && largestPicture == largestPicture_) {
        return;
    }
    viewSize_ = size;
    ratio_ = ratio;
    largestPicture_ = largestPicture;
    present();
    prepare();
}

void VideoViewSink::pictureIsReady() {
    std::lock_guard lock(mutex_);
    requestRepaint();
}

void VideoViewSink::didPaint(std::uint64_t serial) {
    std::lock_guard lock(mutex_);
    // Repeated or older serials are ignored. Painting serial 10 after 5, with a flush after 7,
    // adds 4 unpainted to the totals (6 to 9) and 2 since the flush (8 and 9).
    if (serial <= paintedSerial_) {
        return;
    }
    ++sinceFlush_.presented;
    ++totals_.presented;
    totals_.unpainted += serial - paintedSerial_ - 1;
    const std::uint64_t since = std::max(paintedSerial_, flushedAfterSerial_);
    if (serial > since) {
        sinceFlush_.unpainted += serial - since - 1;
    }
    paintedSerial_ = serial;
}

bool VideoViewSink::isShownBy(const CMSampleBufferRef& frame, const VideoPictureLayout& layout,
                              QSize size, double ratio) {
    // snapshot() takes the lock itself, so the largest size is read under a second lock
    // afterwards.
    const Snapshot current = snapshot();
    if (current.frame != frame) {
        return false;
    }
    // Both null: showing nothing is the current state.
    if (!current.frame) {
        return true;
    }
    QSize largest;
    {
        std::lock_guard lock(mutex_);
        largest = largestPicture_;
    }
    const VideoPlacement placement =
        placeVideoPicture(current.frame, current.geometry, size, ratio, largest);
    return placement.valid && placement.layout == layout;
}

VideoViewSink::Snapshot VideoViewSink::snapshot() {
    std::lock_guard lock(mutex_);
    return {frame_, serial_, geometry_, next_};
}

AVVideoFrameCounts VideoViewSink::sinceFlush() {
    std::lock_guard lock(mutex_);
    return sinceFlush_;
}

AVVideoFrameCounts VideoViewSink::totals() {
    std::lock_guard lock(mutex_);
    return totals_;
}

void VideoViewSink::addToTotals(const AVVideoFrameCounts& counts) {
    // Only the totals grow; the since-flush counts stay as they are.
    std::lock_guard lock(mutex_);
    totals_.presented += counts.presented;
    totals_.droppedLate += counts.droppedLate;
    totals_.unpainted += counts.unpainted;
}

void VideoViewSink::detach() {
    std::lock_guard lock(mutex_);
    // After this, requestRepaint and present do nothing.
    view_ = nullptr;
    presenter_ = nullptr;
}

// Under `mutex_`: asks for the current frame in the shape the view wants, unless it was asked
// for already.
void VideoViewSink::present() {
    if (presenter_ == nullptr) {
        return;
    }
    if (!frame_) {
        // With no frame, the presenter is told to show nothing, and presentedSerial_ is reset so
        // that the next frame is asked for.
        presenter_->present(nullptr, 0, {});
        presentedSerial_ = 0;
        return;
    }
    const VideoPlacement placement =
        placeVideoPicture(frame_, geometry_, viewSize_, ratio_, largestPicture_);
    // The same serial in the same layout was already asked for.
    if (!placement.valid || (presentedSerial_ == serial_ && presentedLayout_ == placement.layout)) {
        return;
    }
    presentedSerial_ = serial_;
    presentedLayout_ = placement.layout;
    presenter_->present(frame_, serial_, placement.layout);
}

// Under `mutex_`.
void VideoViewSink::prepare() {
    // Nothing to prepare when there is no next frame or it is already the current one.
    if (presenter_ == nullptr || !next_ || next_ == frame_) {
        return;
    }
    const VideoPlacement placement =
        placeVideoPicture(next_, geometry_, viewSize_, ratio_, largestPicture_);
    if (placement.valid) {
        presenter_->prepare(next_, placement.layout);
    }
}

// Under `mutex_`. A repaint posted to a view that is then destroyed is discarded with it, and the
// view detaches under the same lock before it goes.
void VideoViewSink::requestRepaint() {
    // repaintPending_ keeps at most one queued update per view.
    if (view_ == nullptr || repaintPending_) {
        return;
    }
    repaintPending_ = true;
    QWidget* view = view_;
    QMetaObject::invokeMethod(
        view,
        [this, view] {
            {
                std::lock_guard lock(mutex_);
                // Cleared under the lock before update(), so a request made during the paint
                // queues another.
                repaintPending_ = false;
            }
            view->update();
        },
        Qt::QueuedConnection);
}

}  // namespace platform
