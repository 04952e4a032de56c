// Drawing into the library's images: integer lines, midpoint circles and
// discs, rectangles, anti-aliased rounded rectangles, nine-piece frames and
// the bounding box of a mask.
//
// Coordinates arrive as floats from callers that compute them; a coordinate
// that is not finite draws nothing, and every pixel written is inside the
// image. Coordinates are limited to +-2^30 before truncation, which keeps
// the integer arithmetic in range without changing any pixel of an image.

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "Image/Core/SxImage.h"
#include "Image/Core/SxPixelMath.h"

namespace {

bool Finite(SxPoint p) { return std::isfinite(p.x) && std::isfinite(p.y); }

// Radii of circles beyond this draw nothing: the midpoint walk costs one
// step per pixel of radius.
constexpr float kMaxCircleRadius = 16777216.0f;

// The line rule shared by both image classes. put(x, y) writes one pixel of
// a width x height image.
template <typename Put>
void LineImpl(SxPoint start, SxPoint end, int64_t width, int64_t height, bool unroundedSinglePixelTest, Put&& put) {
    if (!Finite(start) || !Finite(end) || width <= 0 || height <= 0) return;
    const int64_t x0 = SxTruncCoord(start.x), y0 = SxTruncCoord(start.y);
    const int64_t x1 = SxTruncCoord(end.x), y1 = SxTruncCoord(end.y);
    const int64_t dx = x1 - x0, dy = y1 - y0;
    if (dx == 0 && dy == 0) {
        const bool inside = unroundedSinglePixelTest
                                ? start.x >= 0.0f && start.x < float(width) && start.y >= 0.0f && start.y < float(height)
                                : x0 >= 0 && x0 < width && y0 >= 0 && y0 < height;
        if (inside) put(x0, y0);
        return;
    }
    const int64_t cx0 = std::max<int64_t>(std::min(x0, x1), 0), cx1 = std::min<int64_t>(std::max(x0, x1), width - 1);
    const int64_t cy0 = std::max<int64_t>(std::min(y0, y1), 0), cy1 = std::min<int64_t>(std::max(y0, y1), height - 1);
    if (cx1 < cx0 || cy1 < cy0) return;
    if (std::llabs(dx) >= std::llabs(dy)) {
        for (int64_t x = cx0; x <= cx1; ++x) {
            const int64_t y = (x - x0) * dy / dx + y0;
            if (y >= cy0 && y <= cy1) put(x, y);
        }
    } else {
        for (int64_t y = cy0; y <= cy1; ++y) {
            const int64_t x = (y - y0) * dx / dy + x0;
            if (x >= cx0 && x <= cx1) put(x, y);
        }
    }
}

// The midpoint circle walk: step(x, y) is called after each step with the
// current offsets (x < y on entry to the step). Returns false when the radius
// is refused.
template <typename Step>
void MidpointWalk(float radius, Step&& step) {
    const int64_t r = int64_t(radius);
    if (r < 1) return;
    int64_t f = int64_t(1.0f - radius);
    int64_t ddy = int64_t(-2.0f * radius);
    int64_t ddx = 1;
    int64_t x = 0, y = r;
    while (x < y) {
        if (f >= 0) {
            --y;
            f += ddy + 2;
            ddy += 2;
        }
        ++x;
        f += ddx + 2;
        ddx += 2;
        step(x, y);
    }
}

bool UsableCircle(SxPoint c, float radius) {
    return Finite(c) && std::isfinite(radius) && std::fabs(radius) <= kMaxCircleRadius;
}

// The four diameters' lines and the spans of a filled disc; line(a, b)
// draws one line of the image's class.
template <typename Line>
void FillCircleImpl(SxPoint c, float radius, Line&& line) {
    if (!UsableCircle(c, radius)) return;
    line(SxPoint(c.x, c.y - radius), SxPoint(c.x, c.y + radius));
    line(SxPoint(c.x - radius, c.y), SxPoint(c.x + radius, c.y));
    MidpointWalk(radius, [&](int64_t x, int64_t y) {
        const float fx = float(x), fy = float(y);
        line(SxPoint(c.x - fx, c.y + fy), SxPoint(c.x + fx, c.y + fy));
        line(SxPoint(c.x - fx, c.y - fy), SxPoint(c.x + fx, c.y - fy));
        line(SxPoint(c.x - fy, c.y + fx), SxPoint(c.x + fy, c.y + fx));
        line(SxPoint(c.x - fy, c.y - fx), SxPoint(c.x + fy, c.y - fx));
    });
}

// ---- Rounded rectangle path ----
//
// The path (start at the left edge below the top-left corner, down the left
// edge, round the corners, back to the start without closing) is rasterised
// here: each pixel's coverage of the filled shape and of the stroke is the
// share of a 4 x 4 grid of sample points inside them. Image rows run top-down
// like every other drawing operation.

constexpr int kGrid = 4;

struct RoundedPath {
    double l = 0, t = 0, w = 0, h = 0;
    double r = 0;         // corner radius, 0 for a plain rectangle
    double half = 0;      // half the line width; 0 draws no stroke
    bool squareCaps = false;

    // Inside the filled shape (the rectangle with its corners rounded).
    bool InFill(double px, double py) const {
        if (px < l || px > l + w || py < t || py > t + h) return false;
        if (r <= 0) return true;
        const double cx = px < l + r ? l + r : (px > l + w - r ? l + w - r : px);
        const double cy = py < t + r ? t + r : (py > t + h - r ? t + h - r : py);
        const double dx = px - cx, dy = py - cy;
        return dx * dx + dy * dy <= r * r;
    }

    static double SegmentDistance(double px, double py, double ax, double ay, double bx, double by) {
        const double vx = bx - ax, vy = by - ay;
        const double len2 = vx * vx + vy * vy;
        double u = len2 > 0 ? ((px - ax) * vx + (py - ay) * vy) / len2 : 0.0;
        u = std::clamp(u, 0.0, 1.0);
        const double dx = px - (ax + u * vx), dy = py - (ay + u * vy);
        return std::sqrt(dx * dx + dy * dy);
    }

    // Distance from the path (for a plain rectangle, from its four sides).
    double PathDistance(double px, double py) const {
        const double x0 = l, x1 = l + w, y0 = t, y1 = t + h;
        double d = std::min({SegmentDistance(px, py, x0, y0 + r, x0, y1 - r), SegmentDistance(px, py, x0 + r, y1, x1 - r, y1),
                             SegmentDistance(px, py, x1, y1 - r, x1, y0 + r), SegmentDistance(px, py, x1 - r, y0, x0 + r, y0)});
        if (r <= 0) return d;
        // Quarter arcs: each corner's arc faces away from the shape's middle.
        const double cxs[2] = {x0 + r, x1 - r}, cys[2] = {y0 + r, y1 - r};
        for (int i = 0; i < 2; ++i)
            for (int j = 0; j < 2; ++j) {
                const double vx = px - cxs[i], vy = py - cys[j];
                const bool facing = (i == 0 ? vx <= 0 : vx >= 0) && (j == 0 ? vy <= 0 : vy >= 0);
                if (facing) d = std::min(d, std::fabs(std::sqrt(vx * vx + vy * vy) - r));
            }
        return d;
    }

    // Within half the line width of the path (or of a square cap).
    bool InStroke(double px, double py) const {
        if (half <= 0) return false;
        if (r <= 0) {
            // The closed rectangle with mitred corners: the band between the
            // rectangle grown and shrunk by half the width.
            const bool outer = px >= l - half && px <= l + w + half && py >= t - half && py <= t + h + half;
            const bool inner = px > l + half && px < l + w - half && py > t + half && py < t + h - half;
            return outer && !inner;
        }
        if (PathDistance(px, py) <= half) return true;
        // The path starts and ends at (l, t + r) heading down the left edge:
        // square caps reach half the width back up and down from there.
        return squareCaps && px >= l - half && px <= l + half && py >= t + r - half && py <= t + r + half;
    }

    // Pixels whose centre lies farther than this from the path are wholly
    // inside or outside the fill and untouched by the stroke (mitred corners
    // and caps reach half the width times sqrt 2; half a pixel's diagonal).
    double Reach() const { return half * 1.41422 + 0.70711; }
};

// Bounds (pixel columns and rows, clipped) that can receive coverage.
SxSpan PathSpan(double lo, double hi, int64_t size) {
    if (!(hi >= lo)) return SxSpan{};
    const double a = std::floor(lo) - 1, b = std::ceil(hi) + 1;
    return SxClipSpan(int64_t(std::max(a, -2e9)), int64_t(std::min(b, 2e9)), size);
}

// Calls paint(x, y, fillCoverage, strokeCoverage) for every pixel where either is above 0.
template <typename Paint>
void RasterisePath(const RoundedPath& path, int64_t width, int64_t height, Paint&& paint) {
    const double reach = path.half + 1.0;
    const SxSpan cols = PathSpan(path.l - reach, path.l + path.w + reach, width);
    const SxSpan rows = PathSpan(path.t - reach, path.t + path.h + reach, height);
    const double far = path.Reach();
    for (int64_t y = rows.first; y <= rows.last; ++y)
        for (int64_t x = cols.first; x <= cols.last; ++x) {
            const double cx = double(x) + 0.5, cy = double(y) + 0.5;
            if (path.PathDistance(cx, cy) > far) {
                if (path.InFill(cx, cy)) paint(x, y, 1.0f, 0.0f);
                continue;
            }
            int fill = 0, stroke = 0;
            for (int j = 0; j < kGrid; ++j)
                for (int i = 0; i < kGrid; ++i) {
                    const double px = double(x) + (i + 0.5) / kGrid, py = double(y) + (j + 0.5) / kGrid;
                    fill += path.InFill(px, py);
                    stroke += path.InStroke(px, py);
                }
            if (fill || stroke) paint(x, y, float(fill) / (kGrid * kGrid), float(stroke) / (kGrid * kGrid));
        }
}

// The path of a rectangle argument, or false when it cannot be drawn.
bool MakePath(const SxRect& rect, float cornerRadius, float lineWidth, bool squareCaps, RoundedPath* path) {
    if (!std::isfinite(rect.left) || !std::isfinite(rect.top) || !std::isfinite(rect.right) ||
        !std::isfinite(rect.bottom) || !std::isfinite(cornerRadius) || std::isnan(lineWidth))
        return false;
    path->l = rect.left;
    path->t = rect.top;
    path->w = std::trunc(double(rect.right) - double(rect.left) + 1.0);
    path->h = std::trunc(double(rect.bottom) - double(rect.top) + 1.0);
    if (!(path->w > 0) || !(path->h > 0)) return false;
    // A corner radius beyond half the shorter side is limited to it.
    path->r = cornerRadius > 0 ? std::min(double(cornerRadius), std::min(path->w, path->h) / 2) : 0.0;
    path->half = lineWidth > 0 ? std::min(double(lineWidth), 1e9) / 2 : 0.0;
    path->squareCaps = squareCaps;
    return true;
}

// Premultiplied "source over" of one layer of colour c (straight bytes) at
// coverage k onto premultiplied channel values p (0..255 scale).
struct Premul {
    float a, r, g, b;
};
void OverLayer(Premul& p, SxColorWord c, float k) {
    const float sa = float(SxWordAlpha(c)) / 255.0f * k;
    if (sa <= 0.0f) return;
    const float u = 1.0f - sa;
    p.a = 255.0f * sa + p.a * u;
    p.r = float(SxWordRed(c)) * sa + p.r * u;
    p.g = float(SxWordGreen(c)) * sa + p.g * u;
    p.b = float(SxWordBlue(c)) * sa + p.b * u;
}

// Calls layer(true) for the fill and layer(false) for the stroke in the
// path's order: filled then stroked, a plain rectangle stroked then filled.
template <typename Layer>
void InPaintOrder(const RoundedPath& path, Layer&& layer) {
    const bool fillFirst = path.r > 0;
    layer(fillFirst);
    layer(!fillFirst);
}

uint8_t RoundByte(float v) { return uint8_t(std::clamp(std::lround(v), 0L, 255L)); }

}  // namespace

// ---- Lines ----

void SxImageRgbaBytes::DrawLine(SxPoint start, SxPoint end, SxColorWord color) {
    if (!pixels) return;
    LineImpl(start, end, width, height, true, [&](int64_t x, int64_t y) { SetPixel(color, int(x), int(y)); });
}

void SxImageAlphaByte::DrawLine(SxPoint start, SxPoint end, SxAlphaByte value) {
    if (!data) return;
    LineImpl(start, end, width, height, false, [&](int64_t x, int64_t y) { data[y * width + x] = value; });
}

// ---- Circles ----

void SxImageRgbaBytes::DrawCircle(SxPoint c, SxColorWord color, float radius) {
    if (!pixels || !UsableCircle(c, radius)) return;
    auto put = [&](float fx, float fy) {
        const int64_t x = SxTruncCoord(fx), y = SxTruncCoord(fy);
        if (x >= 0 && x < width && y >= 0 && y < height) SetPixel(color, int(x), int(y));
    };
    put(c.x, c.y + radius);
    put(c.x, c.y - radius);
    put(c.x + radius, c.y);
    put(c.x - radius, c.y);
    MidpointWalk(radius, [&](int64_t x, int64_t y) {
        const float fx = float(x), fy = float(y);
        put(c.x + fx, c.y + fy);
        put(c.x - fx, c.y + fy);
        put(c.x + fx, c.y - fy);
        put(c.x - fx, c.y - fy);
        put(c.x + fy, c.y + fx);
        put(c.x - fy, c.y + fx);
        put(c.x + fy, c.y - fx);
        put(c.x - fy, c.y - fx);
    });
}

void SxImageRgbaBytes::FillCircle(SxPoint c, SxColorWord color, float radius) {
    FillCircleImpl(c, radius, [&](SxPoint a, SxPoint b) { DrawLine(a, b, color); });
}

void SxImageAlphaByte::FillCircle(SxPoint c, SxAlphaByte value, float radius) {
    FillCircleImpl(c, radius, [&](SxPoint a, SxPoint b) { DrawLine(a, b, value); });
}

// ---- Rectangles ----

void SxImageAlphaByte::FillRect(const SxRect& rect, SxAlphaByte value) {
    if (!data || width <= 0 || height <= 0) return;
    if (!std::isfinite(rect.left) || !std::isfinite(rect.top) || !std::isfinite(rect.right) ||
        !std::isfinite(rect.bottom))
        return;
    const SxSpan cols = SxClipSpan(SxTruncCoord(rect.left), SxTruncCoord(rect.right), width);
    const SxSpan rows = SxClipSpan(SxTruncCoord(rect.top), SxTruncCoord(rect.bottom), height);
    if (cols.Empty()) return;
    for (int64_t y = rows.first; y <= rows.last; ++y) std::fill_n(GetRow(int(y)) + cols.first, cols.Count(), value);
}

void SxImageRgbaBytes::DrawRoundedRect(const SxRect& rect, SxColorWord fill, SxColorWord stroke, float cornerRadius,
                                       float lineWidth) {
    RoundedPath path;
    if (!pixels || width <= 0 || height <= 0 || !MakePath(rect, cornerRadius, lineWidth, true, &path)) return;
    RasterisePath(path, width, height, [&](int64_t x, int64_t y, float fillCover, float strokeCover) {
        const float fillAlpha = float(SxWordAlpha(fill)) * fillCover;
        const float strokeAlpha = float(SxWordAlpha(stroke)) * strokeCover;
        if (fillAlpha <= 0.0f && strokeAlpha <= 0.0f) return;  // the pixel is not drawn on
        SxRgbaBytes& d = GetRow(int(y))[x];
        const float da = float(d.alpha) / 255.0f;
        Premul p{float(d.alpha), float(d.red) * da, float(d.green) * da, float(d.blue) * da};
        InPaintOrder(path, [&](bool isFill) {
            OverLayer(p, isFill ? fill : stroke, isFill ? fillCover : strokeCover);
        });
        // Back to straight alpha, only for the pixels drawn on.
        const uint8_t a = RoundByte(p.a);
        const uint8_t pr = RoundByte(p.r), pg = RoundByte(p.g), pb = RoundByte(p.b);
        if (a == 0) {
            d = SxRgbaBytes(0, 0, 0, 0);
        } else if (a == 255) {
            d = SxRgbaBytes(255, pr, pg, pb);
        } else {
            const float s = float(a) / 255.0f;
            d = SxRgbaBytes(a, SxTruncClampByte(float(pr) / s), SxTruncClampByte(float(pg) / s),
                            SxTruncClampByte(float(pb) / s));
        }
    });
}

void SxImageAlphaByte::DrawRoundedRect(const SxRect& rect, SxAlphaByte fill, SxAlphaByte stroke, float cornerRadius,
                                       float lineWidth) {
    RoundedPath path;
    if (!data || width <= 0 || height <= 0 || !MakePath(rect, cornerRadius, lineWidth, false, &path)) return;
    RasterisePath(path, width, height, [&](int64_t x, int64_t y, float fillCover, float strokeCover) {
        SxAlphaByte& d = GetRow(int(y))[x];
        float g = float(d);
        InPaintOrder(path, [&](bool isFill) {
            const float k = isFill ? fillCover : strokeCover;
            g = float(isFill ? fill : stroke) * k + g * (1.0f - k);
        });
        d = RoundByte(g);
    });
}

// ---- Nine-piece frame ----

void SxImageRgbaBytes::DrawNinePieceFrame(const SxImageRgbaBytes* const* pieces, const SxRect& frame, float s) {
    if (!pixels || !pieces || !std::isfinite(s) || !std::isfinite(frame.left) || !std::isfinite(frame.top) ||
        !std::isfinite(frame.right) || !std::isfinite(frame.bottom))
        return;
    enum { TL, T, TR, L, M, R, BL, B, BR };
    auto w = [&](int i) { return pieces[i] ? float(pieces[i]->width) * s : 0.0f; };
    auto h = [&](int i) { return pieces[i] ? float(pieces[i]->height) * s : 0.0f; };
    const float left = frame.left, top = frame.top, right = frame.right, bottom = frame.bottom;
    auto trunc = [](float v) { return float(SxTruncCoord(v)); };
    struct Place {
        int piece;
        float l, t, r, b;
    };
    const Place places[9] = {
        {TL, left, top, w(TL) + left, h(TL) + top},
        {T, w(TL) + left, top, right - w(TR), h(TL) + top},
        {TR, right - w(TR), top, right, h(TL) + top},
        {BL, left, bottom - h(BL), w(BL) + left, bottom},
        {B, w(BL) + left, bottom - h(BL), right - w(BR), bottom},
        {BR, right - w(BR), bottom - h(BL), right, bottom},
        {L, left, h(TL) + top, w(L) + left, bottom - h(BL)},
        {R, right - w(R), h(TR) + top, right, bottom - h(BL)},
        {M, w(L) + left, h(T) + top, right - w(R), bottom - h(B)},
    };
    for (const Place& p : places) {
        const SxImageRgbaBytes* piece = pieces[p.piece];
        if (!SxHasPixels(piece)) continue;
        const SxRect from(0.0f, 0.0f, float(piece->width - 1), float(piece->height - 1));
        const SxRect to(trunc(p.l), trunc(p.t), trunc(p.r), trunc(p.b));
        ResampleRect(*piece, &from, &to, SxSampleMode::Bilinear);
    }
}

// ---- Bounding box ----

SxRect SxImageAlphaByte::GetBoundingBox(SxAlphaByte threshold) const {
    int64_t minX = width, minY = height, maxX = 0, maxY = 0;
    for (int64_t y = 0; data && y < height; ++y) {
        const SxAlphaByte* row = GetRow(int(y));
        for (int64_t x = 0; x < width; ++x) {
            if (row[x] <= threshold) continue;
            minX = std::min(minX, x);
            maxX = std::max(maxX, x);
            minY = std::min(minY, y);
            maxY = std::max(maxY, y);
        }
    }
    return SxRect(float(minX), float(minY), float(maxX), float(maxY));
}
