#pragma once

#include <QImage>
#include <QPointF>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "media-player/decoders/subtitles/FormattedTextSubtitle.h"
#include "platform/graphics/CGGeometry.h"
#include "platform/graphics/NSEdgeInsets.h"
#include "platform/graphics/NSMutableAttributedString.h"

namespace quillon {

// Draws one formatted subtitle into a picture, away from the main thread: the text is laid out
// at the style's own font sizes across the container width divided by the drawing scale, then
// drawn scaled, in layers (the style's rounded background box, the text's background colours,
// the shadows, the outlines, the fills), over the subtitle's drawings. The box sits on the
// bottom edge of the container, in its middle or on its top edge as the style's vertical
// alignment says (without one: the bottom when drawsAtBottom, else the top), left, centred or
// right as its alignment says; a style with a position puts the box's aligned point there.
//
// A renderer holds one subtitle and, on the main thread, is asked for pictures of it at the
// geometries its view takes; each is drawn on the "Subtitle Rendering Queue", which every
// renderer shares, and the last one finished stays until a newer one is. What the subtitle's
// drawings may cost is bounded, so that no picture holds the queue up for long: past the bound
// a drawing loses its outline, or is left out, with one warning.
class SubtitleTextRenderer : public std::enable_shared_from_this<SubtitleTextRenderer> {
    struct Passkey {};

public:
    // Everything a picture depends on besides the subtitle.
    struct Geometry {
        // The view's size, in points, and the device pixels per point of the picture.
        platform::CGSize size{0, 0};
        double pixelRatio = 1;
        bool drawsAtBottom = true;
        // Where the text container sits inside the view, in points.
        platform::NSEdgeInsets alignmentRectInsets;
        // The drawing scale.
        platform::CGSize unitSquareSize{0, 0};

        // Whether a picture can be drawn at all: a size and a positive, finite scale.
        bool isDrawable() const;
        friend bool operator==(const Geometry&, const Geometry&) = default;
    };

    struct Rendering {
        Geometry geometry;
        // What was drawn, cut to the pixels it covers (null when nothing was), and where its top
        // left corner goes, in points.
        QImage image;
        QPointF origin;
        // The text box and the background box around it (empty without text), and the box the
        // drawings fill (empty without drawings), in points.
        platform::CGRect textFrame;
        platform::CGRect boxFrame;
        platform::CGRect drawingFrame;
    };

    // What became of the subtitle's drawings in one picture.
    enum class DrawingTreatment { whole, withoutOutlines, leftOut };

    // `origin` says where the subtitle comes from in the warning about drawings too costly to
    // draw ("at 0:00:02.000 in “film.ass”").
    static std::shared_ptr<SubtitleTextRenderer> make(FormattedTextSubtitle subtitle,
                                                      std::string origin = {});
    SubtitleTextRenderer(Passkey, FormattedTextSubtitle subtitle, std::string origin);
    ~SubtitleTextRenderer();
    SubtitleTextRenderer(const SubtitleTextRenderer&) = delete;
    SubtitleTextRenderer& operator=(const SubtitleTextRenderer&) = delete;

    // The subtitle drawn for `geometry`, here and now; any thread. `treatment`, when given,
    // learns what became of the drawings.
    static Rendering render(const FormattedTextSubtitle& subtitle, const Geometry& geometry,
                            DrawingTreatment* treatment = nullptr);

    // The subtitle's text with the style's alignment as its only paragraph style: centred for a
    // centred style, the default otherwise.
    static platform::NSMutableAttributedString textWithAlignment(
        const FormattedTextSubtitle& subtitle);

    const FormattedTextSubtitle& subtitle() const { return *subtitle_; }

    // The rest runs on the main thread.

    // Starts drawing the picture for `geometry` unless it is the last one finished or the one
    // on its way; a request that a newer one overtakes before its turn is dropped.
    void prepare(const Geometry& geometry);
    // The last picture finished, of whatever geometry; none before the first.
    const std::shared_ptr<const Rendering>& finished() const { return finished_; }
    // Whether a picture is on its way.
    bool isPreparing() const { return preparing_.has_value(); }
    // Called each time a picture is finished.
    void setFinishedHandler(std::function<void()> handler) {
        finishedHandler_ = std::move(handler);
    }
    // How many pictures were drawn.
    std::size_t renderingCount() const { return shared_->renderingCount.load(); }

private:
    // What the queue's blocks share with the renderer, which they never keep alive.
    struct Shared {
        // The request the queue should draw; older ones are dropped when their turn comes.
        std::atomic<std::uint64_t> latestRequest{0};
        std::atomic<std::size_t> renderingCount{0};
        std::atomic<bool> warnedAboutDrawings{false};
    };

    void finish(std::uint64_t request, std::shared_ptr<const Rendering> rendering);

    // Shared with the blocks that draw it.
    const std::shared_ptr<const FormattedTextSubtitle> subtitle_;
    const std::string origin_;
    const std::shared_ptr<Shared> shared_;
    std::uint64_t requestCount_ = 0;
    std::uint64_t finishedRequest_ = 0;
    std::optional<Geometry> preparing_;
    std::shared_ptr<const Rendering> finished_;
    std::function<void()> finishedHandler_;
};

}  // namespace quillon
