#pragma once

#include <QColor>
#include <QPolygonF>
#include <QRect>
#include <QTransform>
#include <cstddef>
#include <optional>
#include <vector>

class QImage;
class QPainterPath;

namespace quillon {

// Draws the shapes of subtitle drawings: an outline is flattened into polygons in device pixels
// and filled under the non-zero rule, with each pixel covered by the exact share of its area
// that lies inside. The work grows with the rows and columns the edges cross and with nothing
// else, so what a shape costs is known once it is flattened, before any of it is drawn: the
// drawings come from files, and a general-purpose rasterizer takes seconds, or minutes, over
// some shapes a file may choose (thousands of long edges crossing each other, dense hatching).
// Any thread.
class SubtitleDrawingRasterizer {
public:
    struct Outline {
        std::vector<QPolygonF> polygons;
        std::size_t segments = 0;
        // The rows and columns of the picture the edges cross: what filling the outline costs.
        double work = 0;
    };

    // `path` mapped by `toDevice` and flattened in device pixels as finely as the painter's
    // own filling does. Curves that do not reach `picture` become their chords, which change
    // nothing inside it. None once the outline has more than `segmentLimit` segments.
    static std::optional<Outline> flatten(const QPainterPath& path, const QTransform& toDevice,
                                          const QRect& picture, std::size_t segmentLimit);

    // Fills the outline over what `image` (premultiplied ARGB32, device pixels) holds.
    static void fill(QImage& image, const Outline& outline, const QColor& color);
};

}  // namespace quillon
