#include "Image/Operations/SxEllipse.h"

#include <cmath>

#include "Image/Core/SxHelpers.h"
#include "Image/Core/SxPixelMath.h"

namespace {

// `inner` as the fall-off uses it: NaN counts as 0, values above 1 as 1 (a
// hard edge at the outline instead of a fall-off that runs backwards).
inline double UsableInner(double inner) {
    if (std::isnan(inner)) return 0.0;
    return inner > 1.0 ? 1.0 : inner;
}

// t = (d - inner) / (1 - inner) clamped to 0..1. NaN (a NaN distance, or
// d = inner = 1) gives 1, outside; inner = 1 gives 0 inside and 1 outside.
inline double Falloff(double d, double inner) {
    const double t = (d - inner) / (1.0 - inner);
    if (!(t < 1.0)) return 1.0;
    return t < 0.0 ? 0.0 : t;
}

// Distances of the pixels (x0 .. x0 + n - 1, y), in the order of operations
// of NormalizedDistance; the row's part is computed once.
struct RowDistance {
    double cx, cy, cosA, sinA, irx, iry;
    bool rotated;

    explicit RowDistance(const SxEllipse& e)
        : cx(e.center.x), cy(e.center.y), cosA(e.rotation[0]), sinA(e.rotation[1]), irx(e.invRadius[0]),
          iry(e.invRadius[1]), rotated(e.angle != 0.0) {}

    void Run(int y, int x0, int n, double* d) const {
        if (rotated) {
            const double vy = double(float(y)) - cy;
            for (int i = 0; i < n; ++i) {
                const double vx = double(float(x0 + i)) - cx;
                const double ux = (vx * cosA + vy * sinA) * irx;
                const double uy = (vy * cosA - vx * sinA) * iry;
                d[i] = std::sqrt(ux * ux + uy * uy);
            }
        } else {
            const double vy = (double(float(y)) - cy) * iry;
            const double vy2 = vy * vy;
            for (int i = 0; i < n; ++i) {
                const double vx = (double(float(x0 + i)) - cx) * irx;
                d[i] = std::sqrt(vx * vx + vy2);
            }
        }
    }
};

// Smoothstep of the fall-off in single precision, (3 - 2t) t^2, inverted
// when asked. Written without branches so that a chunk of pixels vectorises.
// With inner = 0 (the effects' vignettes) t = (d - 0) / 1 is d itself.
template <bool kInnerZero>
inline float MaskLevel(double d, double inner, double outerScale, bool invert) {
    double t = kInnerZero ? d : (d - inner) / outerScale;
    t = t < 1.0 ? t : 1.0;  // NaN counts as outside
    t = t < 0.0 ? 0.0 : t;
    const float tf = float(t);
    const float s = (3.0f - 2.0f * tf) * tf * tf;
    return invert ? 1.0f - s : s;
}

// 255 v plus a dither of at most 1.5, truncated and clamped (the value is
// finite here, so clamping first gives the same byte). The draw is taken
// per pixel, in pixel order; interleaving it with the pixel's arithmetic lets
// the two overlap.
template <bool kInnerZero>
void MaskChunk(SxAlphaByte* out, int n, const double* distance, double inner, double outerScale, bool invert) {
    for (int i = 0; i < n; ++i) {
        const float r = SxRandom01();
        float value = 255.0f * MaskLevel<kInnerZero>(distance[i], inner, outerScale, invert) + 3.0f * (r - 0.5f);
        value = value < 0.0f ? 0.0f : value;
        value = value > 255.0f ? 255.0f : value;
        out[i] = SxAlphaByte(int(value));
    }
}

// Pixels are worked in chunks: the chunk's distances first, then its values.
constexpr int kChunk = 256;

// Calls chunk(pixels, n, distance) for rows y0..y1-1 of the image, a chunk of
// at most kChunk pixels at a time with their distances from the ellipse.
// (Chunk functions capture by value: byte stores may alias anything reached
// through a reference, which would reload the constants for every pixel.)
template <typename Image, typename ChunkFn>
void ForEachDistanceChunk(const SxEllipse& e, Image* image, int y0, int y1, ChunkFn&& chunk) {
    const RowDistance geometry(e);
    const int w = image->width;
    double distance[kChunk];
    for (int y = y0; y < y1; ++y) {
        auto* row = image->GetRow(y);
        for (int x0 = 0; x0 < w; x0 += kChunk) {
            const int n = w - x0 < kChunk ? w - x0 : kChunk;
            geometry.Run(y, x0, n, distance);
            chunk(row + x0, n, distance);
        }
    }
}

void RenderMaskRows(const SxEllipse& e, SxImageAlphaByte* mask, int y0, int y1, bool invert) {
    const double inner = UsableInner(e.inner);
    const double outerScale = 1.0 - inner;
    const bool innerZero = inner == 0.0;
    ForEachDistanceChunk(e, mask, y0, y1, [=](SxAlphaByte* pixels, int n, const double* distance) {
        if (innerZero)
            MaskChunk<true>(pixels, n, distance, inner, outerScale, invert);
        else
            MaskChunk<false>(pixels, n, distance, inner, outerScale, invert);
    });
}

// Exact x / d for x < 2^17 and 1 <= d <= 510 by one multiplication:
// m = ceil(2^32 / d) errs by less than x / 2^32 < 1/d.
struct Reciprocals {
    uint64_t m[511];
    Reciprocals() {
        m[0] = 0;
        for (uint64_t d = 1; d < 511; ++d) m[d] = ((uint64_t(1) << 32) + d - 1) / d;
    }
    uint32_t Divide(uint32_t x, uint32_t d) const { return uint32_t((uint64_t(x) * m[d]) >> 32); }
};

void RenderVignetteRows(const SxEllipse& e, SxImageRgbaBytes* picture, int y0, int y1, SxColorWord color,
                        bool invert) {
    static const Reciprocals reciprocals;
    const double inner = UsableInner(e.inner);
    const double outerScale = 1.0 - inner;
    const bool innerZero = inner == 0.0;
    const float colorAlpha = float(SxWordAlpha(color));
    const uint32_t cr = SxWordRed(color);
    const uint32_t cg = SxWordGreen(color);
    const uint32_t cb = SxWordBlue(color);
    ForEachDistanceChunk(e, picture, y0, y1, [=](SxRgbaBytes* pixels, int n, const double* distance) {
        for (int i = 0; i < n; ++i) {
            const float level = innerZero ? MaskLevel<true>(distance[i], inner, outerScale, invert)
                                          : MaskLevel<false>(distance[i], inner, outerScale, invert);
            const uint32_t a = SxTruncLow8(level * colorAlpha);
            if (a == 0) continue;
            SxRgbaBytes& p = pixels[i];
            if (a == 255) {
                p = SxRgbaBytes(255, uint8_t(cr), uint8_t(cg), uint8_t(cb));
                continue;
            }
            // Over with k = (255 - a) * alpha / 255 by the byte rule, each
            // colour (p k + c a) / (k + a) truncated.
            const uint32_t k = SxMulDiv255(255u - a, p.alpha);
            const uint32_t sum = k + a;
            p = SxRgbaBytes(uint8_t(sum), uint8_t(reciprocals.Divide(p.red * k + cr * a, sum)),
                            uint8_t(reciprocals.Divide(p.green * k + cg * a, sum)),
                            uint8_t(reciprocals.Divide(p.blue * k + cb * a, sum)));
        }
    });
}

}  // namespace

void SxEllipse::UpdateCache() {
    rotation[0] = std::cos(angle);
    rotation[1] = std::sin(angle);
    rotation[2] = std::cos(angle);
    rotation[3] = std::sin(-angle);
    invRadius[0] = 1.0 / double(radius.x);
    invRadius[1] = 1.0 / double(radius.y);
}

namespace {

// A point relative to the centre, turned into the ellipse's own axes (still
// in pixels).
void IntoAxes(const SxEllipse& e, SxPoint p, double& vx, double& vy) {
    vx = double(p.x) - double(e.center.x);
    vy = double(p.y) - double(e.center.y);
    if (e.angle != 0.0) {
        const double ux = vx * e.rotation[0] + vy * e.rotation[1];
        const double uy = vy * e.rotation[0] - vx * e.rotation[1];
        vx = ux;
        vy = uy;
    }
}

// A point in the ellipse's own axes (already in pixels) turned back by the
// angle and moved to the centre.
SxPoint TurnAndMove(const SxEllipse& e, double x, double y) {
    if (e.angle != 0.0) {
        const double tx = x * e.rotation[2] + y * e.rotation[3];
        const double ty = y * e.rotation[2] - x * e.rotation[3];
        x = tx;
        y = ty;
    }
    return SxPoint(float(x + double(e.center.x)), float(y + double(e.center.y)));
}

}  // namespace

double SxEllipse::NormalizedDistance(SxPoint p) const {
    double vx, vy;
    IntoAxes(*this, p, vx, vy);
    vx *= invRadius[0];
    vy *= invRadius[1];
    return std::sqrt(vx * vx + vy * vy);
}

void SxEllipse::FromUnit(SxPoint& p) const { p = TurnAndMove(*this, double(p.x * radius.x), double(p.y * radius.y)); }

void SxEllipse::ToUnit(SxPoint& p) const {
    double vx, vy;
    IntoAxes(*this, p, vx, vy);
    p = SxPoint(float(vx * invRadius[0]), float(vy * invRadius[1]));
}

double SxEllipse::RadiusAtAngle(double t) const {
    const double x = double(radius.x) * std::cos(t);
    const double y = double(radius.y) * std::sin(t);
    return std::sqrt(x * x + y * y);
}

SxPoint SxEllipse::CornerPoint(int i) const {
    const double rx = radius.x;
    const double ry = radius.y;
    switch (i) {
    case 0:
        return TurnAndMove(*this, -rx, -ry);
    case 1:
        return TurnAndMove(*this, rx, -ry);
    case 2:
        return TurnAndMove(*this, -rx, ry);
    case 3:
        return TurnAndMove(*this, rx, ry);
    default:
        return SxPoint(0.0f, 0.0f);
    }
}

SxPoint SxEllipse::ControlPoint(unsigned i) const {
    const double rx = radius.x;
    const double ry = radius.y;
    switch (i) {
    case 0:
        return TurnAndMove(*this, 0.0, -ry);
    case 1:
        return TurnAndMove(*this, rx, 0.0);
    case 2:
        return TurnAndMove(*this, 0.0, ry);
    case 3:
        return TurnAndMove(*this, -rx, 0.0);
    default:
        return SxPoint(0.0f, 0.0f);
    }
}

SxPoint SxEllipse::PointAtAngle(double t) const {
    return TurnAndMove(*this, double(radius.x) * std::cos(t), double(radius.y) * std::sin(t));
}

bool SxEllipse::Contains(SxPoint p) const {
    return 1.0 - Falloff(NormalizedDistance(p), UsableInner(inner)) > 0.0;
}

void SxEllipse::FitToSize(SxPoint newSize, SxPoint oldSize, int mode) {
    if (mode < 1 || mode > 4) return;
    if (!(oldSize.x > 0.0f && oldSize.y > 0.0f && std::isfinite(oldSize.x) && std::isfinite(oldSize.y))) return;
    if (!(std::isfinite(newSize.x) && std::isfinite(newSize.y))) return;
    // The centre moves like any point of the picture; the radii only scale
    // (mode 4 scales like mode 3 and centres the point, not the lengths).
    SxFitScalePoint(center, newSize, oldSize, mode);
    SxFitScalePoint(radius, newSize, oldSize, mode == 4 ? 3 : mode);
}

void SxEllipse::RenderMask(SxImageAlphaByte* mask, bool invert) {
    UpdateCache();
    if (!mask || !mask->data || mask->width <= 0 || mask->height <= 0) return;
    RenderMaskRows(*this, mask, 0, mask->height, invert);
}

void SxEllipse::RenderVignette(SxImageRgbaBytes* picture, SxColorWord color, bool invert) {
    UpdateCache();
    if (!picture || !picture->pixels || picture->width <= 0 || picture->height <= 0) return;
    RenderVignetteRows(*this, picture, 0, picture->height, color, invert);
}
