#include "Image/Operations/SxEllipse.h"

#include <cmath>
#include <cstring>

#include <optional>

#include "Foundation/SxSystem.h"
#include "Image/Core/SxParallel.h"
#include "Image/Core/SxSimd.h"

#include "Image/Core/SxHelpers.h"
#include "Image/Core/SxPixelMath.h"

namespace {

// Pixels are worked in chunks: the chunk's distances first, then its values.
constexpr int kChunk = 256;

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
        int i = 0;
        if (rotated) {
            const double vy = double(float(y)) - cy;
#if SX_HAVE_SSE2
            // Two pixels at a time: the same IEEE operations in the same order
            // (the square root is correctly rounded too), so the same doubles.
            const __m128d c = _mm_set1_pd(cx), cs = _mm_set1_pd(cosA), sn = _mm_set1_pd(sinA);
            const __m128d rx = _mm_set1_pd(irx), ry = _mm_set1_pd(iry), vyv = _mm_set1_pd(vy);
            const __m128d vyCos = _mm_mul_pd(vyv, cs), vySin = _mm_mul_pd(vyv, sn);
            for (; i + 2 <= n; i += 2) {
                const __m128d vx = _mm_sub_pd(XPair(x0 + i), c);
                const __m128d ux = _mm_mul_pd(_mm_add_pd(_mm_mul_pd(vx, cs), vySin), rx);
                const __m128d uy = _mm_mul_pd(_mm_sub_pd(vyCos, _mm_mul_pd(vx, sn)), ry);
                _mm_storeu_pd(d + i, _mm_sqrt_pd(_mm_add_pd(_mm_mul_pd(ux, ux), _mm_mul_pd(uy, uy))));
            }
#endif
            for (; i < n; ++i) {
                const double vx = double(float(x0 + i)) - cx;
                const double ux = (vx * cosA + vy * sinA) * irx;
                const double uy = (vy * cosA - vx * sinA) * iry;
                d[i] = std::sqrt(ux * ux + uy * uy);
            }
        } else {
            const double vy = (double(float(y)) - cy) * iry;
            const double vy2 = vy * vy;
#if SX_HAVE_SSE2
            const __m128d c = _mm_set1_pd(cx), rx = _mm_set1_pd(irx), vy2v = _mm_set1_pd(vy2);
            for (; i + 2 <= n; i += 2) {
                const __m128d vx = _mm_mul_pd(_mm_sub_pd(XPair(x0 + i), c), rx);
                _mm_storeu_pd(d + i, _mm_sqrt_pd(_mm_add_pd(_mm_mul_pd(vx, vx), vy2v)));
            }
#endif
            for (; i < n; ++i) {
                const double vx = (double(float(x0 + i)) - cx) * irx;
                d[i] = std::sqrt(vx * vx + vy2);
            }
        }
    }

#if SX_HAVE_SSE2
    // double(float(x)), double(float(x + 1)).
    static __m128d XPair(int x) { return _mm_cvtps_pd(_mm_cvtepi32_ps(_mm_set_epi32(0, 0, x + 1, x))); }
#endif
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
// finite here, so clamping first gives the same byte). One draw per pixel, in
// pixel order; the chunk's draws are made first, together.
template <bool kInnerZero>
void MaskChunk(SxAlphaByte* out, int n, const double* distance, double inner, double outerScale, bool invert) {
    float draws[kChunk];
    SxRandom01Row(draws, n);
    int i = 0;
#if SX_HAVE_SSE2
    // Four pixels at a time with MaskLevel's operations: min(t, 1) and
    // max(0, t) pick operands exactly as its comparisons do (NaN gives 1),
    // and so do the clamps of the value.
    const __m128d innerV = _mm_set1_pd(inner), scaleV = _mm_set1_pd(outerScale);
    const __m128d oneD = _mm_set1_pd(1.0), zeroD = _mm_setzero_pd();
    const __m128 three = _mm_set1_ps(3.0f), two = _mm_set1_ps(2.0f), oneF = _mm_set1_ps(1.0f);
    const __m128 c255 = _mm_set1_ps(255.0f), half = _mm_set1_ps(0.5f), zeroF = _mm_setzero_ps();
    for (; i + 4 <= n; i += 4) {
        __m128d t0 = _mm_loadu_pd(distance + i), t1 = _mm_loadu_pd(distance + i + 2);
        if constexpr (!kInnerZero) {
            t0 = _mm_div_pd(_mm_sub_pd(t0, innerV), scaleV);
            t1 = _mm_div_pd(_mm_sub_pd(t1, innerV), scaleV);
        }
        t0 = _mm_max_pd(zeroD, _mm_min_pd(t0, oneD));
        t1 = _mm_max_pd(zeroD, _mm_min_pd(t1, oneD));
        const __m128 tf = _mm_movelh_ps(_mm_cvtpd_ps(t0), _mm_cvtpd_ps(t1));
        __m128 level = _mm_mul_ps(_mm_mul_ps(_mm_sub_ps(three, _mm_mul_ps(two, tf)), tf), tf);
        if (invert) level = _mm_sub_ps(oneF, level);
        const __m128 r = _mm_loadu_ps(draws + i);
        __m128 value = _mm_add_ps(_mm_mul_ps(c255, level), _mm_mul_ps(three, _mm_sub_ps(r, half)));
        value = _mm_min_ps(c255, _mm_max_ps(zeroF, value));
        __m128i b = _mm_cvttps_epi32(value);
        b = _mm_packs_epi32(b, b);
        b = _mm_packus_epi16(b, b);
        const int32_t word = _mm_cvtsi128_si32(b);
        std::memcpy(out + i, &word, 4);
    }
#endif
    for (; i < n; ++i) {
        const float r = draws[i];
        float value = 255.0f * MaskLevel<kInnerZero>(distance[i], inner, outerScale, invert) + 3.0f * (r - 0.5f);
        value = value < 0.0f ? 0.0f : value;
        value = value > 255.0f ? 255.0f : value;
        out[i] = SxAlphaByte(int(value));
    }
}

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
    if (!SxHasPixels(mask)) return;
    // One draw per pixel: from each thread's own generator by default; a
    // replaced (scripted) source gives its draws in row order, on one thread.
    std::optional<SxSerialScope> inOrder;
    if (SxPlatform::HasRandomSource()) inOrder.emplace();
    SxParallelRows(0, mask->height, mask->width,
                   [&](int y0, int y1) { RenderMaskRows(*this, mask, y0, y1, invert); });
}

void SxEllipse::RenderVignette(SxImageRgbaBytes* picture, SxColorWord color, bool invert) {
    UpdateCache();
    if (!SxHasPixels(picture)) return;
    SxParallelRows(0, picture->height, picture->width,
                   [&](int y0, int y1) { RenderVignetteRows(*this, picture, y0, y1, color, invert); });
}
