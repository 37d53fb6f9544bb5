/*
 * Shows a subtitle by keeping a SubtitleTextRenderer for it and asking that renderer for pictures.
 * Each change of edge, insets, scale or size repaints the view at once and posts a single request
 * to the main queue, which asks the renderer to prepare a picture for the geometry the view then
 * has. The renderer's finished handler repaints the view and calls the view's own handler.
 * Painting shows the last finished picture, moved by the stacking offset and stretched to the
 * view's present size, and the frame accessors map the picture's boxes the same way.
 */
#include "media-player/subtitle-views/SubtitleTextRenderingView.h"

#include <QPaintEvent>
#include <QPainter>
#include <QPointer>
#include <cmath>

#include "libraries/calyxware/QtConversions.h"
#include "platform/dispatch/DispatchQueue.h"
#include "platform/graphics/NSAttributeDictionary.h"
#include "platform/graphics/NSColor.h"
#include "platform/graphics/NSShadow.h"

namespace quillon {

using platform::CGFloat;
using platform::CGRect;
using platform::CGSize;

namespace {

platform::NSRange wholeRange(const platform::NSAttributedString& text) {
    return {0, text.length()};
}

}  // namespace

// Mouse events pass to whatever lies under the view, and Qt fills no background for it, so only
// the picture's pixels cover what is below.
SubtitleTextRenderingView::SubtitleTextRenderingView(QWidget* parent) : QWidget(parent) {
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_NoSystemBackground);
}

// The renderer is shared and may outlive the view, so the handler that captures `this` is cleared
// here.
SubtitleTextRenderingView::~SubtitleTextRenderingView() {
    if (renderer_) {
        renderer_->setFinishedHandler(nullptr);
    }
}

void SubtitleTextRenderingView::setDrawsAtBottom(bool drawsAtBottom) {
    if (drawsAtBottom == drawsAtBottom_) {
        return;
    }
    drawsAtBottom_ = drawsAtBottom;
    requestRendering();
}

SubtitleTextStyle::VerticalAlignment SubtitleTextRenderingView::verticalAlignment() const {
    if (subtitle_ && subtitle_->style.verticalAlignmentInContainer) {
        return *subtitle_->style.verticalAlignmentInContainer;
    }
    return drawsAtBottom_ ? SubtitleTextStyle::VerticalAlignment::bottom
                          : SubtitleTextStyle::VerticalAlignment::top;
}

void SubtitleTextRenderingView::setStackingOffset(CGFloat offset) {
    if (offset == stackingOffset_) {
        return;
    }
    // The picture moves; it is not drawn again.
    stackingOffset_ = offset;
    update();
}

bool SubtitleTextRenderingView::isStackable() const {
    return subtitle_ && !subtitle_->style.position && subtitle_->drawings.empty() &&
           subtitleTextWithAlignment_ && subtitleTextWithAlignment_->length() > 0;
}

// Scales each axis from the picture's size to the view's present size. For example, a picture
// drawn at 400×200 shown in an 800×200 view gives scaleX 2 and scaleY 1, so a frame at x 10 with
// width 50 becomes x 20 with width 100. An axis of zero size in the picture is left unscaled.
CGRect SubtitleTextRenderingView::shown(CGRect frame) const {
    const auto& rendering = renderer_ ? renderer_->finished() : nullptr;
    if (!rendering || frame.isEmpty()) {
        return {};
    }
    const CGSize size = rendering->geometry.size;
    const CGFloat scaleX = size.width > 0 ? width() / size.width : 1;
    const CGFloat scaleY = size.height > 0 ? height() / size.height : 1;
    return platform::CGRectMake(frame.origin.x * scaleX, frame.origin.y * scaleY + stackingOffset_,
                                frame.size.width * scaleX, frame.size.height * scaleY);
}

CGRect SubtitleTextRenderingView::textFrame() const {
    const auto& rendering = renderer_ ? renderer_->finished() : nullptr;
    return rendering ? shown(rendering->textFrame) : CGRect{};
}

CGRect SubtitleTextRenderingView::boxFrame() const {
    const auto& rendering = renderer_ ? renderer_->finished() : nullptr;
    return rendering ? shown(rendering->boxFrame) : CGRect{};
}

CGRect SubtitleTextRenderingView::drawingFrame() const {
    const auto& rendering = renderer_ ? renderer_->finished() : nullptr;
    return rendering ? shown(rendering->drawingFrame) : CGRect{};
}

void SubtitleTextRenderingView::setAlignmentRectInsets(platform::NSEdgeInsets insets) {
    // Layout runs again for every subtitle that starts; what it leaves as it was stays drawn.
    if (insets == alignmentRectInsets_) {
        return;
    }
    alignmentRectInsets_ = insets;
    requestRendering();
}

void SubtitleTextRenderingView::scaleUnitSquareToSize(CGSize size) {
    if (size == unitSquareSize_) {
        return;
    }
    unitSquareSize_ = size;
    requestRendering();
}

void SubtitleTextRenderingView::setSubtitle(std::optional<FormattedTextSubtitle> subtitle) {
    setRenderer(subtitle ? SubtitleTextRenderer::make(std::move(*subtitle)) : nullptr);
}

// The old renderer's count goes into earlierRenderings_ so renderingCount keeps counting across
// subtitles. Its handler is cleared so a picture it finishes later no longer reaches this view.
void SubtitleTextRenderingView::setRenderer(std::shared_ptr<SubtitleTextRenderer> renderer) {
    if (renderer_) {
        renderer_->setFinishedHandler(nullptr);
        earlierRenderings_ += renderer_->renderingCount();
    }
    renderer_ = std::move(renderer);
    // Repaints at once, so the old renderer's picture disappears even before the new one has any
    // picture.
    update();
    if (!renderer_) {
        subtitle_.reset();
        subtitleTextWithAlignment_.reset();
        return;
    }
    // A copy of the subtitle and its aligned text is kept on the view, where isStackable and the
    // accessors read it.
    subtitle_ = renderer_->subtitle();
    subtitleTextWithAlignment_ = SubtitleTextRenderer::textWithAlignment(*subtitle_);
    // The handler lives no longer than the view: the view takes it back when it goes.
    renderer_->setFinishedHandler([this] { renderingFinished(); });
    requestRendering();
}

// width() and height() are whole points from Qt, converted here, so the geometry compares equal
// across repaints at the same size.
SubtitleTextRenderer::Geometry SubtitleTextRenderingView::renderingGeometry(
    double pixelRatio) const {
    return {CGSize{static_cast<CGFloat>(width()), static_cast<CGFloat>(height())}, pixelRatio,
            drawsAtBottom_, alignmentRectInsets_, unitSquareSize_};
}

// Pending covers two cases: a request posted but not yet run, or a picture the renderer is still
// drawing.
bool SubtitleTextRenderingView::isRenderingPending() const {
    return renderer_ && (renderingRequestPosted_ || renderer_->isPreparing());
}

std::size_t SubtitleTextRenderingView::renderingCount() const {
    return earlierRenderings_ + (renderer_ ? renderer_->renderingCount() : 0);
}

// update() repaints at once with the stale picture, stretched if needed. The flag folds every call
// made before the queue's next turn into one prepare.
void SubtitleTextRenderingView::requestRendering() {
    update();
    // A layout changes size, insets and scale one after the other: the picture is asked for
    // once they are all set.
    if (!renderer_ || renderingRequestPosted_) {
        return;
    }
    renderingRequestPosted_ = true;
    // QPointer lets the block see whether the view was destroyed before the queue ran it. The
    // pixel ratio and geometry are read when the block runs, not when it was posted.
    platform::DispatchQueue::main().async([view = QPointer<SubtitleTextRenderingView>(this)] {
        if (view) {
            view->renderingRequestPosted_ = false;
            if (view->renderer_) {
                view->renderer_->prepare(view->renderingGeometry(view->devicePixelRatioF()));
            }
        }
    });
}

// Runs through the renderer's finished handler, so only for the renderer the view holds now.
void SubtitleTextRenderingView::renderingFinished() {
    update();
    if (renderingFinishedHandler_) {
        renderingFinishedHandler_();
    }
}

void SubtitleTextRenderingView::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    requestRendering();
}

// Rounds the offset to whole device pixels so the picture is not resampled. For example, an offset
// of 10.3 at ratio 2 gives round(20.6) = 21 pixels, which is 10.5 points. A non-positive ratio
// leaves the offset as it is.
CGFloat SubtitleTextRenderingView::pictureOffset(double pixelRatio) const {
    return pixelRatio > 0 ? std::round(stackingOffset_ * pixelRatio) / pixelRatio : stackingOffset_;
}

SubtitleTextRenderingView::LayeredTexts SubtitleTextRenderingView::makeLayeredTexts(
    CGSize unitSquareSize, const platform::NSAttributedString& text) {
    // Each of the three layers starts as a full copy of the text.
    LayeredTexts layers{text.mutableCopy(), shadowDisplacement, text.mutableCopy(),
                        text.mutableCopy()};
    const platform::NSRange all = wholeRange(text);
    // Empty text has no range to change, so the three plain copies are returned as they are.
    if (all.length == 0) {
        return layers;
    }
    layers.shadowText.removeAttribute(platform::NSBackgroundColorAttributeName, all);
    layers.outlineText.removeAttribute(platform::NSBackgroundColorAttributeName, all);
    layers.fillText.removeAttribute(platform::NSBackgroundColorAttributeName, all);

    // Each range that carries a shadow keeps it only in the shadow layer, so outlines and fills
    // cast none.
    text.enumerateAttribute(
        platform::NSShadowAttributeName, all,
        [&](const platform::NSAttributeValue* value, platform::NSRange range, bool&) {
            const platform::NSShadow* shadow = value != nullptr ? value->shadow() : nullptr;
            if (shadow == nullptr) {
                return;
            }
            layers.outlineText.removeAttribute(platform::NSShadowAttributeName, range);
            layers.fillText.removeAttribute(platform::NSShadowAttributeName, range);
            // Shadow offsets are measured in the unscaled base space, so they are scaled here
            // by hand; the displacement brings the shadows back from where their glyphs go.
            platform::NSShadow displaced = *shadow;
            // For example, an offset of (2, 3) at a scale of (1.5, 1.5) becomes (3, 4.5 + 100000).
            displaced.shadowOffset.width *= unitSquareSize.width;
            displaced.shadowOffset.height *= unitSquareSize.height;
            displaced.shadowOffset.height += shadowDisplacement;
            layers.shadowText.addAttribute(platform::NSShadowAttributeName, displaced, range);
        });

    // Uses white at zero alpha. The outline layer keeps only its strokes, because its glyph fills,
    // underlines and strikethroughs become invisible. The fill layer's strokes become invisible,
    // so each outline is drawn once, in the outline layer.
    const platform::NSColor invisible = platform::NSColor::colorWithWhite(1, 0);
    layers.outlineText.addAttribute(platform::NSForegroundColorAttributeName, invisible, all);
    layers.outlineText.addAttribute(platform::NSUnderlineColorAttributeName, invisible, all);
    layers.outlineText.addAttribute(platform::NSStrikethroughColorAttributeName, invisible, all);
    layers.fillText.addAttribute(platform::NSStrokeColorAttributeName, invisible, all);
    return layers;
}

void SubtitleTextRenderingView::paintEvent(QPaintEvent* event) {
    QWidget::paintEvent(event);
    if (!renderer_) {
        return;
    }
    QPainter painter(this);
    // At the pixels of what is painted on: the screen's, or an image's that the view is rendered
    // into.
    const double ratio = calyxware::effectiveDevicePixelRatio(painter);
    const std::shared_ptr<const SubtitleTextRenderer::Rendering>& rendering = renderer_->finished();
    // prepare skips a geometry already finished or on its way, so repeated paints do not restart
    // drawing.
    if (!rendering || rendering->geometry != renderingGeometry(ratio)) {
        renderer_->prepare(renderingGeometry(ratio));
    }
    // A null image means the picture covers no pixels.
    if (!rendering || rendering->image.isNull()) {
        return;
    }
    // Translating before scaling keeps the offset in view points, so stretching does not stretch
    // it.
    painter.translate(0, pictureOffset(ratio));
    const CGSize size = rendering->geometry.size;
    if (size.width != width() || size.height != height()) {
        // The view has changed its size since: the picture follows until the new one is done.
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        painter.scale(width() / size.width, height() / size.height);
    }
    painter.drawImage(rendering->origin, rendering->image);
}

}  // namespace quillon
