/*
 * Lays one formatted subtitle over the picture by sizing a child rendering view to fill this
 * widget and giving it insets and a drawing scale taken from the widget's height. The constructor
 * sets up the child and its renderer, then lays out once, and each resize lays out again. scale
 * and renderingGeometry are static, so a renderer can work out the same numbers without a view.
 */
#include "media-player/subtitle-views/FormattedTextSubtitleView.h"

#include <QResizeEvent>
#include <cmath>

#include "media-player/subtitle-views/SubtitleTextRenderingView.h"

namespace quillon {

using platform::CGFloat;

FormattedTextSubtitleView::FormattedTextSubtitleView(const FormattedTextSubtitle& subtitle,
                                                     bool drawsAtBottom, QWidget* parent,
                                                     std::shared_ptr<SubtitleTextRenderer> renderer)
    : QWidget(parent), subtitle_(subtitle), renderingView_(new SubtitleTextRenderingView(this)) {
    setGeometry(0, 0, 1, 1);
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_NoSystemBackground);
    renderingView_->setDrawsAtBottom(drawsAtBottom);
    // A renderer passed in is used as is; otherwise one is made from the stored copy of the
    // subtitle.
    renderingView_->setRenderer(renderer ? std::move(renderer)
                                         : SubtitleTextRenderer::make(subtitle_));
    performLayout();
}

FormattedTextSubtitleView::~FormattedTextSubtitleView() = default;

CGFloat FormattedTextSubtitleView::scale(const SubtitleTextStyle& style, CGFloat height) {
    const SubtitleTextStyle::ScalingInfo& info = style.scalingInfo;
    // For example, 5 percent of a 1080-high view is 54, and over an initial base size of 27 gives
    // a scale of 2.
    const CGFloat scale = (info.baseFontSizePercentageRelativeToVideoHeight * height / 100) /
                          info.initialBaseFontSize;
    // An initial base size of zero makes the quotient infinite or NaN, so it falls back to 1.
    return scale > 0 && std::isfinite(scale) ? scale : 1;
}

SubtitleTextRenderer::Geometry FormattedTextSubtitleView::renderingGeometry(
    const SubtitleTextStyle& style, platform::CGSize size, bool drawsAtBottom, double pixelRatio) {
    const CGFloat scale = FormattedTextSubtitleView::scale(style, size.height);
    const platform::NSEdgeInsets& insets = style.containerInsets;
    // With scale 2 and multiplier 1.5 the text is drawn at 3, while a top inset of 10 becomes 20.
    const CGFloat drawingScale = scale * style.scalingInfo.additionalFontSizeMultiplier;
    return {size,
            pixelRatio,
            drawsAtBottom,
            {insets.top * scale, insets.left * scale, insets.bottom * scale, insets.right * scale},
            {drawingScale, drawingScale}};
}

void FormattedTextSubtitleView::performLayout() {
    const SubtitleTextRenderer::Geometry geometry = renderingGeometry(
        subtitle_.style, {static_cast<CGFloat>(width()), static_cast<CGFloat>(height())},
        renderingView_->drawsAtBottom(), devicePixelRatioF());
    renderingView_->setGeometry(rect());
    renderingView_->setAlignmentRectInsets(geometry.alignmentRectInsets);
    renderingView_->scaleUnitSquareToSize(geometry.unitSquareSize);
}

void FormattedTextSubtitleView::resizeEvent(QResizeEvent* event) {
    // The base handler runs first so that width() and height() already hold the new size.
    QWidget::resizeEvent(event);
    performLayout();
}

}  // namespace quillon
