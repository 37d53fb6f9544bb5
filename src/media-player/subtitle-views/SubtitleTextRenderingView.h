#pragma once

#include <cstddef>

#include <QWidget>
#include <functional>
#include <memory>
#include <optional>

#include "media-player/decoders/subtitles/FormattedTextSubtitle.h"
#include "media-player/subtitle-views/SubtitleTextRenderer.h"
#include "platform/graphics/CGGeometry.h"
#include "platform/graphics/NSEdgeInsets.h"
#include "platform/graphics/NSMutableAttributedString.h"

namespace quillon {

// Shows one formatted subtitle, drawn by its SubtitleTextRenderer away from the main thread
// (see there for how it is laid out and drawn). The view asks its renderer for a picture at
// every change of its size, drawing scale, insets or edge, and shows the last finished one;
// until a new one is finished, the last one stays, stretched to the view's size when that has
// changed. Nothing it lays out or draws runs on the main thread.
//
// The box sits on the bottom edge of the container, in its middle or on its top edge as the
// style's vertical alignment says (without one: the bottom when drawsAtBottom, else the top),
// left, centred or right as its alignment says; a style with a position puts the box's aligned
// point there instead. The subtitle's drawings go under the text.
//
// Coordinates are top-down. Main thread only.
class SubtitleTextRenderingView : public QWidget {
public:
    // How far below its place the shadow layer's glyphs are drawn while their shadows are moved
    // back up: only the shadows land in the view.
    static constexpr platform::CGFloat shadowDisplacement = 100000.0;

    explicit SubtitleTextRenderingView(QWidget* parent = nullptr);
    ~SubtitleTextRenderingView() override;

    // Where a box goes whose style gives no vertical alignment.
    bool drawsAtBottom() const { return drawsAtBottom_; }
    void setDrawsAtBottom(bool drawsAtBottom);
    // Where the box goes: the style's vertical alignment, else the default above.
    SubtitleTextStyle::VerticalAlignment verticalAlignment() const;

    // How far down (negative: up) the text box is moved from its place so that it keeps clear
    // of the boxes of other subtitles on screen, in view points.
    platform::CGFloat stackingOffset() const { return stackingOffset_; }
    void setStackingOffset(platform::CGFloat offset);
    // Whether the box sits in the container by alignment alone and holds text, so that other
    // boxes may push it along: boxes placed at a point and drawings stay where they are put.
    bool isStackable() const;
    // The background box around the text, with the stacking offset, in view points, as the
    // picture shown has it; empty until a picture is finished.
    platform::CGRect boxFrame() const;

    // Where the text container sits inside the view, in view points.
    platform::NSEdgeInsets alignmentRectInsets() const { return alignmentRectInsets_; }
    void setAlignmentRectInsets(platform::NSEdgeInsets insets);

    // The drawing scale: stored, not applied to the view's own coordinates.
    platform::CGSize unitSquareSize() const { return unitSquareSize_; }
    void scaleUnitSquareToSize(platform::CGSize size);

    const std::optional<FormattedTextSubtitle>& subtitle() const { return subtitle_; }
    // Drawn by a renderer of its own.
    void setSubtitle(std::optional<FormattedTextSubtitle> subtitle);
    // Drawn by `renderer`, which may already hold a finished picture or have one on its way.
    void setRenderer(std::shared_ptr<SubtitleTextRenderer> renderer);
    const std::shared_ptr<SubtitleTextRenderer>& renderer() const { return renderer_; }
    // The subtitle's text with the style's alignment as its only paragraph style.
    const std::optional<platform::NSMutableAttributedString>& subtitleTextWithAlignment() const {
        return subtitleTextWithAlignment_;
    }

    // The text box, in view points, with the stacking offset, as the picture shown has it: laid
    // out across the container, shrunk to the text and placed by the alignments, or at the
    // style's position. Empty until a picture is finished, and without text.
    platform::CGRect textFrame() const;

    // The layers, for a drawing scale of `unitSquareSize` (see the class comment).
    struct LayeredTexts {
        platform::NSMutableAttributedString shadowText;
        platform::CGFloat shadowDisplacement;
        platform::NSMutableAttributedString outlineText;
        platform::NSMutableAttributedString fillText;
    };
    static LayeredTexts makeLayeredTexts(platform::CGSize unitSquareSize,
                                         const platform::NSAttributedString& text);

    // Where the subtitle's drawings go, in view points: their common bounding box stretched from
    // the canvas to the view and placed as a text box would be. Empty without drawings, and
    // until a picture is finished.
    platform::CGRect drawingFrame() const;

    // What the view asks its renderer for, at `pixelRatio` device pixels per point.
    SubtitleTextRenderer::Geometry renderingGeometry(double pixelRatio) const;
    // Whether the picture for the view as it is now is still on its way.
    bool isRenderingPending() const;
    // Called each time a new picture is shown.
    void setRenderingFinishedHandler(std::function<void()> handler) {
        renderingFinishedHandler_ = std::move(handler);
    }

    // How many pictures were drawn for the view, of this subtitle and those it had before.
    std::size_t renderingCount() const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void requestRendering();
    void renderingFinished();
    // The picture's boxes mapped to the view as it is now, where the picture is of another size.
    platform::CGRect shown(platform::CGRect frame) const;
    // The stacking offset as the picture is moved by it: in whole device pixels.
    platform::CGFloat pictureOffset(double pixelRatio) const;

    bool drawsAtBottom_ = true;
    platform::CGFloat stackingOffset_ = 0;
    platform::NSEdgeInsets alignmentRectInsets_;
    platform::CGSize unitSquareSize_{0, 0};
    std::optional<FormattedTextSubtitle> subtitle_;
    std::optional<platform::NSMutableAttributedString> subtitleTextWithAlignment_;
    std::shared_ptr<SubtitleTextRenderer> renderer_;
    std::function<void()> renderingFinishedHandler_;
    bool renderingRequestPosted_ = false;
    // Made by renderers the view had before.
    std::size_t earlierRenderings_ = 0;
};

}  // namespace quillon
