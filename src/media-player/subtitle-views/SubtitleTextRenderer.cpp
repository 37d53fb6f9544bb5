#include "media-player/subtitle-views/SubtitleTextRenderer.h"

#include <QPainter>
#include <QPainterPath>
#include <QPainterPathStroker>
#include <QPen>
#include <algorithm>
#include <cmath>
#include <limits>
#include <mutex>
#include <set>

#include "libraries/calyxware/LayoutManager.h"
#include "libraries/calyxware/QtConversions.h"
#include "libraries/calyxware/TextContainer.h"
#include "libraries/calyxware/TextStorage.h"
#include "libraries/calyxware/TextView.h"
#include "media-player/subtitle-views/SubtitleDrawingRasterizer.h"
#include "media-player/subtitle-views/SubtitleTextRenderingView.h"
#include "platform/dispatch/DispatchQueue.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/NeverDestroyed.h"
#include "platform/graphics/FontDatabase.h"
#include "platform/graphics/NSAttributeDictionary.h"
#include "platform/graphics/NSParagraphStyle.h"

namespace quillon {

using platform::CGFloat;
using platform::CGRect;
using platform::CGSize;
using platform::CGSizeMake;

namespace {

// What the drawings of one subtitle may cost at the size they are drawn: segments after
// flattening, and the rows and columns of pixels their edges cross (one edge across a 1080p
// picture from corner to corner crosses about 3,000). At the bound a picture takes about a tenth
// of a second on a desktop core.
constexpr std::size_t maximumDrawingSegments = 50'000;
constexpr double maximumDrawingWork = 8'000'000;

// One queue for every view: its thread never ends, so nothing of the text system that the
// thread keeps for itself is taken down while the process exits.
platform::DispatchQueue& renderingQueue() {
    static platform::NeverDestroyed<std::shared_ptr<platform::DispatchQueue>> queue(
        platform::DispatchQueue::makeSerial("Subtitle Rendering Queue"));
    return *queue.get();
}

bool isUsableScale(CGSize size) {
    return size.width > 0 && size.height > 0 && std::isfinite(size.width) &&
           std::isfinite(size.height);
}


// One subtitle laid out and drawn for one geometry. The text goes through a text system of its
// own, sized as a text view of the container's frame scaled by the drawing scale would size it:
// laid out across the container, measured, then shrunk to the text and placed.
class Drawer {
public:
    Drawer(const FormattedTextSubtitle& subtitle, const SubtitleTextRenderer::Geometry& geometry)
        : subtitle_(subtitle),
          geometry_(geometry),
          text_(SubtitleTextRenderer::textWithAlignment(subtitle)),
          storage_(std::make_shared<calyxware::TextStorage>()),
          manager_(std::make_shared<calyxware::LayoutManager>()),
          container_(std::make_shared<calyxware::TextContainer>()) {
        container_->setLineFragmentPadding(0);
        container_->setLineBreakMode(platform::NSLineBreakByTruncatingTail);
        storage_->addLayoutManager(manager_);
        manager_->addTextContainer(container_);
    }

    bool hasText() const { return text_.length() > 0; }

    // The text box, placed; empty when the text cannot be laid out.
    CGRect textFrame() {
        if (!isUsableScale(geometry_.unitSquareSize)) {
            return {};
        }
        const platform::NSEdgeInsets& i = geometry_.alignmentRectInsets;
        const CGSize u = geometry_.unitSquareSize;
        const CGFloat px = u.width * subtitle_.style.overlayStyle.insets.width;
        const CGFloat py = u.height * subtitle_.style.overlayStyle.insets.height;
        const CGSize size = geometry_.size;
        // The container: the frame's extent divided by the drawing scale.
        frame_ =
            platform::CGRectMake(i.left + px, i.top + py, size.width - (i.left + i.right + 2 * px),
                                 size.height - (i.top + i.bottom + 2 * py));
        bounds_ = CGSizeMake(frame_.size.width / u.width, frame_.size.height / u.height);
        updateContainerSize();
        storage_->setAttributedString(text_);

        const CGFloat usedHeight = manager_->usedRectForTextContainer(*container_).height();
        using calyxware::TextView;
        const CGSize scale = CGSizeMake(TextView::drawingScale(frame_.size.width, bounds_.width),
                                        TextView::drawingScale(frame_.size.height, bounds_.height));
        const CGSize fitted = CGSizeMake(std::ceil(scale.width * usedTextWidth()),
                                         std::ceil(scale.height * usedHeight));
        const CGRect placed = placedBox(frame_, fitted);
        // The text keeps its drawing scale in the box it was placed in, as a view's bounds do.
        bounds_ = CGSizeMake(
            TextView::scaledBoundsExtent(frame_.size.width, bounds_.width, placed.size.width),
            TextView::scaledBoundsExtent(frame_.size.height, bounds_.height, placed.size.height));
        frame_ = placed;
        updateContainerSize();
        return frame_;
    }

    // The box of `size` placed in `container` by the alignments, or at the style's position.
    CGRect placedBox(CGRect container, CGSize size) const {
        using Vertical = SubtitleTextStyle::VerticalAlignment;
        const SubtitleTextStyle& style = subtitle_.style;
        const Vertical vertical = verticalAlignment();
        // The part of the box's width and height that lies before its anchor.
        CGFloat before = 0;
        switch (style.alignmentInContainer) {
            case SubtitleTextStyle::Alignment::left:
                break;
            case SubtitleTextStyle::Alignment::center:
                before = 0.5;
                break;
            case SubtitleTextStyle::Alignment::right:
                before = 1;
                break;
        }
        const CGFloat above = vertical == Vertical::bottom   ? 1
                              : vertical == Vertical::middle ? 0.5
                                                             : 0;
        const CGSize view = geometry_.size;
        if (const std::optional<SubtitleTextStyle::Position>& position = style.position) {
            // A box placed at a point keeps the script's bottom alignment unless it names
            // another.
            const CGFloat positionedAbove = style.verticalAlignmentInContainer ? above : 1;
            const CGSize canvas = position->canvasSize;
            const CGFloat scaleX = canvas.width > 0 ? view.width / canvas.width : 1;
            const CGFloat scaleY = canvas.height > 0 ? view.height / canvas.height : 1;
            return platform::CGRectMake(position->point.x * scaleX - size.width * before,
                                        position->point.y * scaleY - size.height * positionedAbove,
                                        size.width, size.height);
        }
        return platform::CGRectMake(
            container.origin.x + (container.size.width - size.width) * before,
            container.origin.y + (container.size.height - size.height) * above, size.width,
            size.height);
    }

    // Where the drawings go: their common bounding box stretched from the canvas to the view and
    // placed as a text box would be; and that bounding box.
    std::pair<CGRect, QRectF> drawingFrame() const {
        if (subtitle_.drawings.empty()) {
            return {};
        }
        QRectF bounds;
        for (const SubtitleDrawing& drawing : subtitle_.drawings) {
            bounds = bounds.united(drawing.path->boundingRect());
        }
        const CGSize canvas = subtitle_.drawings.front().canvasSize;
        const CGSize view = geometry_.size;
        const CGFloat scaleX = canvas.width > 0 ? view.width / canvas.width : 1;
        const CGFloat scaleY = canvas.height > 0 ? view.height / canvas.height : 1;
        const platform::NSEdgeInsets& i = geometry_.alignmentRectInsets;
        const CGRect container = platform::CGRectMake(
            i.left, i.top, view.width - (i.left + i.right), view.height - (i.top + i.bottom));
        return {placedBox(container, {bounds.width() * scaleX, bounds.height() * scaleY}), bounds};
    }

    // The background box, the text's background colours, shadows, outlines and fills, with
    // the painter at the view's top left corner. Needs textFrame() first.
    void drawText(QPainter& painter) {
        const CGSize u = geometry_.unitSquareSize;
        const SubtitleTextStyle::OverlayStyle& overlay = subtitle_.style.overlayStyle;

        // The box grows with the drawing scale in its margins, but keeps the style's corner
        // radius.
        const CGRect box =
            frame_.insetBy(-overlay.insets.width * u.width, -overlay.insets.height * u.height);
        painter.save();
        QPainterPath boxPath;
        boxPath.addRoundedRect(calyxware::toQRectF(box), overlay.cornerRadius,
                               overlay.cornerRadius);
        painter.fillPath(boxPath, calyxware::toQColor(overlay.backgroundColor));
        painter.restore();

        const SubtitleTextRenderingView::LayeredTexts layers =
            SubtitleTextRenderingView::makeLayeredTexts(u, text_);
        painter.translate(frame_.origin.x, frame_.origin.y);
        QPen pen = painter.pen();
        pen.setJoinStyle(Qt::BevelJoin);
        painter.setPen(pen);

        // The storage still holds the text with its background colours.
        painter.save();
        painter.scale(u.width, u.height);
        manager_->drawBackgroundForGlyphRange(glyphs(), platform::CGPointZero, painter);
        painter.restore();

        painter.save();
        painter.translate(0, layers.shadowDisplacement);
        painter.scale(u.width, u.height);
        storage_->setAttributedString(layers.shadowText);
        manager_->drawGlyphsForGlyphRange(glyphs(), platform::CGPointZero, painter);
        painter.restore();

        painter.scale(u.width, u.height);

        painter.save();
        storage_->setAttributedString(layers.outlineText);
        manager_->drawGlyphsForGlyphRange(glyphs(), platform::CGPointZero, painter);
        painter.restore();

        painter.save();
        storage_->setAttributedString(layers.fillText);
        manager_->drawGlyphsForGlyphRange(glyphs(), platform::CGPointZero, painter);
        painter.restore();
    }

    // The drawings, each outline under its fill, within the budget of the whole subtitle.
    SubtitleTextRenderer::DrawingTreatment drawDrawings(QImage& image) const {
        using Treatment = SubtitleTextRenderer::DrawingTreatment;
        const auto [frame, bounds] = drawingFrame();
        if (frame.isEmpty()) {
            return Treatment::whole;
        }
        const double ratio = geometry_.pixelRatio;
        QTransform toDevice;
        toDevice.scale(ratio, ratio);
        toDevice.translate(frame.origin.x, frame.origin.y);
        toDevice.scale(frame.size.width / bounds.width(), frame.size.height / bounds.height());
        toDevice.translate(-bounds.left(), -bounds.top());
        // As the painter strokes with a pen in the drawing's own units: curves of the outline
        // are followed to a quarter of a device pixel.
        const qreal deviceScale = std::sqrt(std::abs(toDevice.determinant()));

        std::size_t segmentsLeft = maximumDrawingSegments;
        double workLeft = maximumDrawingWork;
        Treatment treatment = Treatment::whole;
        for (const SubtitleDrawing& drawing : subtitle_.drawings) {
            const auto fill = SubtitleDrawingRasterizer::flatten(*drawing.path, toDevice,
                                                                 image.rect(), segmentsLeft);
            if (!fill || fill->work > workLeft) {
                treatment = Treatment::leftOut;
                continue;
            }
            segmentsLeft -= fill->segments;
            workLeft -= fill->work;
            if (drawing.outlineColor && drawing.outlineWidth > 0) {
                QPainterPathStroker stroker;
                stroker.setWidth(2 * drawing.outlineWidth);
                stroker.setCapStyle(Qt::SquareCap);
                stroker.setJoinStyle(Qt::RoundJoin);
                stroker.setCurveThreshold(deviceScale > 0 ? 0.25 / deviceScale : 0.25);
                const auto outline = SubtitleDrawingRasterizer::flatten(
                    stroker.createStroke(*drawing.path), toDevice, image.rect(), segmentsLeft);
                if (outline && outline->work <= workLeft) {
                    segmentsLeft -= outline->segments;
                    workLeft -= outline->work;
                    SubtitleDrawingRasterizer::fill(image, *outline,
                                                    calyxware::toQColor(*drawing.outlineColor));
                } else if (treatment == Treatment::whole) {
                    treatment = Treatment::withoutOutlines;
                }
            }
            SubtitleDrawingRasterizer::fill(image, *fill, calyxware::toQColor(drawing.fillColor));
        }
        return treatment;
    }

private:
    SubtitleTextStyle::VerticalAlignment verticalAlignment() const {
        if (subtitle_.style.verticalAlignmentInContainer) {
            return *subtitle_.style.verticalAlignmentInContainer;
        }
        return geometry_.drawsAtBottom ? SubtitleTextStyle::VerticalAlignment::bottom
                                       : SubtitleTextStyle::VerticalAlignment::top;
    }

    void updateContainerSize() {
        container_->setSize(
            CGSizeMake(std::max(0.0, bounds_.width), std::max(0.0, bounds_.height)));
    }

    platform::NSRange glyphs() { return manager_->glyphRangeForTextContainer(*container_); }

    // The width of the union of the used rectangles of the container's lines, and of the extra
    // line fragment when it has a size.
    CGFloat usedTextWidth() {
        std::optional<CGRect> used;
        const CGRect extra = manager_->extraLineFragmentUsedRect();
        if (extra.size.width != 0 || extra.size.height != 0) {
            used = extra;
        }
        manager_->enumerateLineFragmentsForGlyphRange(
            glyphs(), [&used](const CGRect&, const CGRect& usedRect, calyxware::TextContainer&,
                              platform::NSRange,
                              bool&) { used = used ? used->unionWith(usedRect) : usedRect; });
        return used ? used->width() : 0;
    }

    const FormattedTextSubtitle& subtitle_;
    const SubtitleTextRenderer::Geometry& geometry_;
    const platform::NSMutableAttributedString text_;
    std::shared_ptr<calyxware::TextStorage> storage_;
    std::shared_ptr<calyxware::LayoutManager> manager_;
    std::shared_ptr<calyxware::TextContainer> container_;
    // The text box as a text view would have it: its frame, and its bounds, whose ratio to the
    // frame is the drawing scale.
    CGRect frame_;
    CGSize bounds_{0, 0};
};

// The rectangle of the pixels of `image` that are not transparent; empty when all are.
QRect drawnPixels(const QImage& image) {
    int top = image.height();
    int bottom = -1;
    int left = image.width();
    int right = -1;
    for (int y = 0; y < image.height(); ++y) {
        const auto* line = reinterpret_cast<const QRgb*>(image.constScanLine(y));
        for (int x = 0; x < image.width(); ++x) {
            if (qAlpha(line[x]) != 0) {
                top = std::min(top, y);
                bottom = y;
                left = std::min(left, x);
                right = std::max(right, x);
            }
        }
    }
    return bottom < 0 ? QRect() : QRect(QPoint(left, top), QPoint(right, bottom));
}

// Whether the drawings of the subtitle at `origin` are yet to be warned about: once per file and
// time, however often the frame is decoded again (after a seek) or drawn again (at a new size).
bool isFirstWarningAbout(const std::string& origin) {
    static platform::NeverDestroyed<std::mutex> mutex;
    static platform::NeverDestroyed<std::set<std::string>> warned;
    const std::lock_guard lock(mutex.get());
    return origin.empty() || warned->insert(origin).second;
}

std::string_view treatmentText(SubtitleTextRenderer::DrawingTreatment treatment) {
    return treatment == SubtitleTextRenderer::DrawingTreatment::leftOut
               ? "is left out"
               : "is drawn without its outline";
}

}  // namespace

bool SubtitleTextRenderer::Geometry::isDrawable() const {
    const QSize pixels = (QSizeF(size.width, size.height) * pixelRatio).toSize();
    return !pixels.isEmpty() && isUsableScale(unitSquareSize);
}

std::shared_ptr<SubtitleTextRenderer> SubtitleTextRenderer::make(FormattedTextSubtitle subtitle,
                                                                 std::string origin) {
    return std::make_shared<SubtitleTextRenderer>(Passkey{}, std::move(subtitle),
                                                  std::move(origin));
}

SubtitleTextRenderer::SubtitleTextRenderer(Passkey, FormattedTextSubtitle subtitle,
                                           std::string origin)
    : subtitle_(std::make_shared<const FormattedTextSubtitle>(std::move(subtitle))),
      origin_(std::move(origin)),
      shared_(std::make_shared<Shared>()) {}

SubtitleTextRenderer::~SubtitleTextRenderer() {
    // Whatever is still queued for this renderer is dropped when its turn comes.
    shared_->latestRequest = std::numeric_limits<std::uint64_t>::max();
}

platform::NSMutableAttributedString SubtitleTextRenderer::textWithAlignment(
    const FormattedTextSubtitle& subtitle) {
    platform::NSParagraphStyle paragraphStyle = platform::NSParagraphStyle::defaultParagraphStyle();
    if (subtitle.style.alignmentInContainer == SubtitleTextStyle::Alignment::center) {
        paragraphStyle.alignment = platform::NSTextAlignmentCenter;
    }
    platform::NSMutableAttributedString text = subtitle.formattedText
                                                   ? subtitle.formattedText->mutableCopy()
                                                   : platform::NSMutableAttributedString();
    if (text.length() > 0) {
        text.addAttribute(platform::NSParagraphStyleAttributeName, paragraphStyle,
                          {0, text.length()});
    }
    return text;
}

SubtitleTextRenderer::Rendering SubtitleTextRenderer::render(const FormattedTextSubtitle& subtitle,
                                                             const Geometry& geometry,
                                                             DrawingTreatment* treatment) {
    Rendering rendering;
    rendering.geometry = geometry;
    if (treatment != nullptr) {
        *treatment = DrawingTreatment::whole;
    }
    if (!geometry.isDrawable()) {
        return rendering;
    }
    Drawer drawer(subtitle, geometry);
    rendering.textFrame = drawer.textFrame();
    if (drawer.hasText()) {
        const SubtitleTextStyle::OverlayStyle& overlay = subtitle.style.overlayStyle;
        rendering.boxFrame =
            rendering.textFrame.insetBy(-overlay.insets.width * geometry.unitSquareSize.width,
                                        -overlay.insets.height * geometry.unitSquareSize.height);
    } else {
        rendering.textFrame = {};
    }
    rendering.drawingFrame = drawer.drawingFrame().first;

    const double ratio = geometry.pixelRatio;
    const QSize pixels = (QSizeF(geometry.size.width, geometry.size.height) * ratio).toSize();
    QImage full(pixels, QImage::Format_ARGB32_Premultiplied);
    full.fill(Qt::transparent);
    const DrawingTreatment drawings = drawer.drawDrawings(full);
    if (treatment != nullptr) {
        *treatment = drawings;
    }
    if (drawer.hasText()) {
        full.setDevicePixelRatio(ratio);
        QPainter painter(&full);
        painter.setRenderHint(QPainter::Antialiasing);
        drawer.drawText(painter);
    }
    // Only the part that was drawn on is kept: painting it over every video frame is then cheap.
    const QRect drawn = drawnPixels(full);
    if (!drawn.isEmpty()) {
        rendering.image = full.copy(drawn);
        rendering.image.setDevicePixelRatio(ratio);
        rendering.origin = QPointF(drawn.topLeft()) / ratio;
    }
    return rendering;
}

void SubtitleTextRenderer::prepare(const Geometry& geometry) {
    if (!geometry.isDrawable() || preparing_ == geometry) {
        return;
    }
    if (finished_ && finished_->geometry == geometry) {
        // Back to the picture already there: whatever was on its way is no longer wanted.
        if (preparing_) {
            preparing_.reset();
            shared_->latestRequest = ++requestCount_;
            // A picture of the geometry left behind, already being drawn, is not taken.
            finishedRequest_ = requestCount_;
        }
        return;
    }
    const std::uint64_t request = ++requestCount_;
    shared_->latestRequest = request;
    preparing_ = geometry;
    renderingQueue().async([shared = shared_, renderer = weak_from_this(), subtitle = subtitle_,
                            origin = origin_, geometry, request] {
        if (shared->latestRequest.load() != request) {
            return;
        }
        std::optional<Rendering> rendering;
        DrawingTreatment treatment = DrawingTreatment::whole;
        // Fonts are drawn from Qt's font database, which goes away with the application.
        platform::whileTextSystemIsUp(
            [&] { rendering.emplace(render(*subtitle, geometry, &treatment)); });
        if (!rendering) {
            return;
        }
        ++shared->renderingCount;
        if (treatment != DrawingTreatment::whole && !shared->warnedAboutDrawings.exchange(true) &&
            isFirstWarningAbout(origin)) {
            platform::logWarning("A subtitle drawing{}{} is too complex to draw and {}.",
                                 origin.empty() ? "" : " ", origin, treatmentText(treatment));
        }
        platform::DispatchQueue::main().async(
            [renderer, request,
             finished = std::make_shared<const Rendering>(std::move(*rendering))]() mutable {
                if (const auto self = renderer.lock()) {
                    self->finish(request, std::move(finished));
                }
            });
    });
}

void SubtitleTextRenderer::finish(std::uint64_t request,
                                  std::shared_ptr<const Rendering> rendering) {
    // A picture overtaken by a newer request is still closer to what the view shows now than
    // the one before it, and is kept until the newer one is done.
    if (request <= finishedRequest_) {
        return;
    }
    finishedRequest_ = request;
    finished_ = std::move(rendering);
    if (request == requestCount_) {
        preparing_.reset();
    }
    if (finishedHandler_) {
        finishedHandler_();
    }
}

}  // namespace quillon
