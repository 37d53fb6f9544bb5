#include "media-player/subtitle-views/SubtitleDrawingRasterizer.h"

#include <QImage>
#include <QPainterPath>
#include <algorithm>
#include <array>
#include <cmath>

namespace quillon {

namespace {

bool isFinite(QPointF point) {
    return std::isfinite(point.x()) && std::isfinite(point.y());
}

// The rows and columns of `picture` that the edge from a to b crosses, and one for the edge.
double edgeWork(QPointF a, QPointF b, const QRect& picture) {
    const auto crossed = [](double from, double to, double low, double high) {
        return std::max(0.0,
                        std::min(std::max(from, to), high) - std::max(std::min(from, to), low));
    };
    return 1 + crossed(a.y(), b.y(), picture.top(), picture.top() + picture.height()) +
           crossed(a.x(), b.x(), picture.left(), picture.left() + picture.width());
}

// Signed coverage accumulated cell by cell over a region of the picture: each edge adds, along
// every row it crosses, how much of each cell lies right of it, as differences from the cell
// before; a running sum along the row then gives each pixel's winding, fractional at the edges.
class CoverageAccumulator {
public:
    explicit CoverageAccumulator(const QRect& region)
        : region_(region),
          stride_(static_cast<std::size_t>(region.width()) + 2),
          cells_(stride_ * static_cast<std::size_t>(region.height()), 0.0f),
          firstCell_(static_cast<std::size_t>(region.height()), region.width() + 2),
          lastCell_(static_cast<std::size_t>(region.height()), -1) {}

    void addPolygon(const QPolygonF& polygon) {
        const qsizetype count = polygon.size();
        for (qsizetype i = 0; i + 1 < count; ++i) {
            addEdge(polygon[i], polygon[i + 1]);
        }
        if (count > 2) {
            addEdge(polygon[count - 1], polygon[0]);
        }
    }

    // Source over, in premultiplied colour, each pixel by its coverage.
    void fill(QImage& image, const QColor& color) {
        const QRgb source = qPremultiply(color.rgba());
        for (int row = 0; row < region_.height(); ++row) {
            const auto index = static_cast<std::size_t>(row);
            if (lastCell_[index] < 0) {
                continue;
            }
            float* cells = &cells_[index * stride_];
            auto* pixels =
                reinterpret_cast<QRgb*>(image.scanLine(region_.top() + row)) + region_.left();
            float winding = 0;
            for (int x = firstCell_[index]; x <= lastCell_[index]; ++x) {
                winding += cells[x];
                cells[x] = 0;
                if (x >= region_.width()) {
                    continue;
                }
                const int coverage =
                    static_cast<int>(std::min(1.0f, std::abs(winding)) * 255.0f + 0.5f);
                if (coverage > 0) {
                    pixels[x] = over(source, coverage, pixels[x]);
                }
            }
        }
    }

private:
    static int multiply(int value, int alpha) {
        const int product = value * alpha + 128;
        return (product + (product >> 8)) >> 8;
    }

    static QRgb over(QRgb source, int coverage, QRgb destination) {
        const int alpha = multiply(qAlpha(source), coverage);
        const int rest = 255 - alpha;
        return qRgba(multiply(qRed(source), coverage) + multiply(qRed(destination), rest),
                     multiply(qGreen(source), coverage) + multiply(qGreen(destination), rest),
                     multiply(qBlue(source), coverage) + multiply(qBlue(destination), rest),
                     alpha + multiply(qAlpha(destination), rest));
    }

    // The area under min(max(w, 0), 1) from 0 to z.
    static double ramp(double z) { return z <= 0 ? 0 : z >= 1 ? z - 0.5 : 0.5 * z * z; }

    void addEdge(QPointF a, QPointF b) {
        if (!isFinite(a) || !isFinite(b) || a.y() == b.y()) {
            return;
        }
        a -= region_.topLeft();
        b -= region_.topLeft();
        // What lies left of the region still counts for every pixel right of it, so that part
        // of the edge is laid along the region's left side; what lies right of it counts for
        // none, and goes to the spare cell beyond the last column.
        const double width = region_.width();
        std::array<double, 3> cuts{};
        std::size_t count = 0;
        const double dx = b.x() - a.x();
        for (const double side : {0.0, width}) {
            const double t = dx != 0 ? (side - a.x()) / dx : -1;
            if (t > 0 && t < 1) {
                cuts[count++] = t;
            }
        }
        if (count == 2 && cuts[0] > cuts[1]) {
            std::swap(cuts[0], cuts[1]);
        }
        cuts[count++] = 1;
        QPointF from = a;
        for (std::size_t i = 0; i < count; ++i) {
            const QPointF to = cuts[i] >= 1 ? b : a + (b - a) * cuts[i];
            const double middle = (from.x() + to.x()) / 2;
            const auto inside = [&](double x) {
                return middle <= 0 ? 0 : middle >= width ? width : std::clamp(x, 0.0, width);
            };
            addEdgeWithinColumns({inside(from.x()), from.y()}, {inside(to.x()), to.y()});
            from = to;
        }
    }

    void addEdgeWithinColumns(QPointF a, QPointF b) {
        if (a.y() == b.y()) {
            return;
        }
        const float direction = a.y() < b.y() ? 1.0f : -1.0f;
        if (a.y() > b.y()) {
            std::swap(a, b);
        }
        const double top = std::max(a.y(), 0.0);
        const double bottom = std::min(b.y(), static_cast<double>(region_.height()));
        if (!(top < bottom)) {
            return;
        }
        const double width = region_.width();
        const double slope = (b.x() - a.x()) / (b.y() - a.y());
        double x = std::clamp(a.x() + (top - a.y()) * slope, 0.0, width);
        for (int row = static_cast<int>(top); row < bottom; ++row) {
            const double rowTop = std::max(static_cast<double>(row), top);
            const double rowBottom = std::min(static_cast<double>(row) + 1, bottom);
            const double next = std::clamp(x + slope * (rowBottom - rowTop), 0.0, width);
            const double height = (rowBottom - rowTop) * direction;
            const double left = std::min(x, next);
            const double right = std::max(x, next);
            const double span = right - left;
            const auto index = static_cast<std::size_t>(row);
            float* cells = &cells_[index * stride_];
            const int first = static_cast<int>(left);
            const int last = std::max(first, static_cast<int>(std::ceil(right)));
            // Across the row the edge's x runs evenly over [left, right]: a cell's share right
            // of it is the mean, over those x, of the part of the cell right of x.
            double before = 0;
            for (int cell = first; cell < last; ++cell) {
                const double share = span < 1e-9
                                         ? std::clamp(cell + 1 - left, 0.0, 1.0)
                                         : (ramp(cell + 1 - left) - ramp(cell + 1 - right)) / span;
                cells[cell] += static_cast<float>(height * (share - before));
                before = share;
            }
            cells[last] += static_cast<float>(height * (1 - before));
            firstCell_[index] = std::min(firstCell_[index], first);
            lastCell_[index] = std::max(lastCell_[index], last);
            x = next;
        }
    }

    QRect region_;
    std::size_t stride_;
    std::vector<float> cells_;
    std::vector<int> firstCell_;
    std::vector<int> lastCell_;
};

}  // namespace

std::optional<SubtitleDrawingRasterizer::Outline> SubtitleDrawingRasterizer::flatten(
    const QPainterPath& path, const QTransform& toDevice, const QRect& picture,
    std::size_t segmentLimit) {
    Outline outline;
    const QRectF reach = QRectF(picture).adjusted(-1, -1, 1, 1);
    QPolygonF current;
    const auto finish = [&] {
        if (current.size() > 1) {
            outline.segments += static_cast<std::size_t>(current.size());
            outline.polygons.push_back(std::move(current));
        }
        current = QPolygonF();
    };
    for (int i = 0; i < path.elementCount(); ++i) {
        const QPainterPath::Element element = path.elementAt(i);
        const QPointF point = toDevice.map(QPointF(element.x, element.y));
        if (element.type == QPainterPath::MoveToElement) {
            finish();
        }
        if (element.type != QPainterPath::CurveToElement || current.isEmpty() ||
            i + 2 >= path.elementCount()) {
            if (isFinite(point)) {
                current.append(point);
            }
        } else {
            const QPointF second = toDevice.map(QPointF(path.elementAt(i + 1)));
            const QPointF end = toDevice.map(QPointF(path.elementAt(i + 2)));
            i += 2;
            const QPolygonF control{current.back(), point, second, end};
            if (!isFinite(point) || !isFinite(second) || !isFinite(end)) {
                continue;
            }
            if (!control.boundingRect().intersects(reach)) {
                current.append(end);
            } else {
                // The painter flattens curves to a quarter of a device pixel, a polygon to half
                // a unit: the curve is flattened at twice its size and brought back.
                QPainterPath curve(control[0] * 2);
                curve.cubicTo(control[1] * 2, control[2] * 2, control[3] * 2);
                const QList<QPolygonF> pieces = curve.toSubpathPolygons();
                for (qsizetype k = 1; !pieces.isEmpty() && k < pieces.front().size(); ++k) {
                    current.append(pieces.front()[k] / 2);
                }
            }
        }
        if (outline.segments + static_cast<std::size_t>(current.size()) > segmentLimit) {
            return std::nullopt;
        }
    }
    finish();
    for (const QPolygonF& polygon : outline.polygons) {
        for (qsizetype k = 0; k < polygon.size(); ++k) {
            outline.work += edgeWork(polygon[k], polygon[(k + 1) % polygon.size()], picture);
        }
    }
    return outline;
}

void SubtitleDrawingRasterizer::fill(QImage& image, const Outline& outline, const QColor& color) {
    QRectF bounds;
    for (const QPolygonF& polygon : outline.polygons) {
        bounds = bounds.united(polygon.boundingRect());
    }
    // An outline that lies left of the picture, or of the part the outline covers, still winds
    // the pixels right of it: the accumulator lays that part of it along the region's left side.
    const QRect region =
        bounds.intersected(QRectF(image.rect())).toAlignedRect().intersected(image.rect());
    if (region.isEmpty()) {
        return;
    }
    CoverageAccumulator accumulator(region);
    for (const QPolygonF& polygon : outline.polygons) {
        accumulator.addPolygon(polygon);
    }
    accumulator.fill(image, color);
}

}  // namespace quillon
