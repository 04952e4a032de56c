// The grey blit. The bilinear mode, which the effects run over every pixel of
// a full-size photo, interpolates each source row horizontally once (per
// destination column, with the sampler's own arithmetic) and keeps the last
// two such rows, so that enlarging rows reuse them; both steps run on four
// columns at a time. The result is the bytes that sampling every pixel with
// SxImageRgbaBytes::GetPixelInterpolated gives.

#include "Image/Core/SxParallel.h"
#include "Image/Core/SxDrawRgbaScaled.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

#include "Image/Core/SxPixelMath.h"
#include "Image/Core/SxSimd.h"

namespace {

bool IsFinite(const SxRect& r) {
    return std::isfinite(r.left) && std::isfinite(r.top) && std::isfinite(r.right) && std::isfinite(r.bottom);
}

inline uint8_t GreyOf(SxColorWord w) {
    return uint8_t((((w >> 8) & 0xFFu) + ((w >> 16) & 0xFFu) + (w >> 24)) / 3u);
}

// Bilinear axis as the colour sampler sets it up: i0 = trunc(pos) limited to
// the image, i1 = i0 + 1 unless i0 is the last index, f = pos - i0, g = 1 - f.
struct Axis {
    int32_t i0;
    int32_t i1;
    float f;
    float g;
};

inline Axis MakeAxis(float pos, int32_t size) {
    Axis a;
    int32_t i = SxTruncCoord(pos);
    a.i0 = i < 0 ? 0 : (i >= size ? size - 1 : i);
    a.i1 = a.i0 < size - 1 ? a.i0 + 1 : a.i0;
    a.f = pos - float(a.i0);
    a.g = 1.0f - a.f;
    return a;
}

// The destination's written range for a scaled draw.
struct Range {
    int32_t x0, x1, y0, y1;
    bool Empty() const { return x1 < x0 || y1 < y0; }
};

Range ClippedRange(const SxRect& d, const SxImageAlphaByte& dst) {
    Range r;
    r.x0 = std::max(SxTruncCoord(d.left), 0);
    r.y0 = std::max(SxTruncCoord(d.top), 0);
    r.x1 = std::min(SxTruncCoord(d.right), dst.width - 1);
    r.y1 = std::min(SxTruncCoord(d.bottom), dst.height - 1);
    return r;
}

// ---- Equal sizes: unscaled copy ----

// The last whole coordinate below `edge` (ceil(edge) - 1), kept in a range
// where the int64 arithmetic below cannot overflow.
int64_t LastBelow(float edge) {
    const double c = std::ceil(double(edge));
    const double limit = double(int64_t(1) << 40);
    return int64_t(std::clamp(c, -limit, limit)) - 1;
}

void CopyRows(SxImageAlphaByte& dst, const SxImageRgbaBytes* src, const SxRect& s, const SxRect& d, int first,
              int last) {
    const int64_t sx0 = SxTruncCoord(s.left), sy0 = SxTruncCoord(s.top);
    const int64_t dx0 = SxTruncCoord(d.left), dy0 = SxTruncCoord(d.top);
    // Source rows from sy0 while below the bottom edge, limited to those whose
    // destination row lies in first..last; columns likewise with the image.
    const int64_t yBegin = std::max<int64_t>(sy0, sy0 - dy0 + first);
    const int64_t yEnd = std::min<int64_t>(sy0 - dy0 + last, LastBelow(s.bottom));
    const int64_t xBegin = std::max<int64_t>(sx0, sx0 - dx0);
    const int64_t xEnd = std::min<int64_t>(sx0 - dx0 + dst.width - 1, LastBelow(s.right));
    const bool hasSource = SxHasPixels(src);
    for (int64_t y = yBegin; y <= yEnd; ++y) {
        SxAlphaByte* out = dst.GetRow(int(dy0 + (y - sy0)));
        const bool rowInside = hasSource && y >= 0 && y < src->height;
        const SxRgbaBytes* in = rowInside ? src->GetRow(int(y)) : nullptr;
        for (int64_t x = xBegin; x <= xEnd; ++x) {
            const bool inside = rowInside && x >= 0 && x < src->width;
            out[dx0 + (x - sx0)] = inside ? GreyOf(SxLoadWord(in + x)) : 0;
        }
    }
}

// ---- Scaled draws ----

// Source position of a destination coordinate for Nearest, Bilinear and Bicubic.
struct Mapping {
    float sl, sw, dl;
    float dw;  // integer destination extent, at least 1
    float At(int v) const { return sl + sw * (float(v) - dl) / dw; }
};

void NearestRows(SxImageAlphaByte& dst, const SxImageRgbaBytes& src, const Range& r, const Mapping& mx,
                 const Mapping& my) {
    for (int y = r.y0; y <= r.y1; ++y) {
        const int32_t sy = SxTruncCoord(my.At(y));
        SxAlphaByte* out = dst.GetRow(y);
        for (int x = r.x0; x <= r.x1; ++x) out[x] = GreyOf(src.GetPixel(SxTruncCoord(mx.At(x)), sy));
    }
}

void BicubicRows(SxImageAlphaByte& dst, const SxImageRgbaBytes& src, const Range& r, const Mapping& mx,
                 const Mapping& my) {
    for (int y = r.y0; y <= r.y1; ++y) {
        const float sy = my.At(y);
        SxAlphaByte* out = dst.GetRow(y);
        for (int x = r.x0; x <= r.x1; ++x) {
            const SxColorWord w = src.GetPixelInterpolated(SxSampleMode::Bicubic, mx.At(x), sy);
            const double sum = double(((w >> 8) & 0xFFu) + ((w >> 16) & 0xFFu) + (w >> 24));
            out[x] = uint8_t(sum / 3.0);
        }
    }
}

// One source row interpolated across the destination columns: for each
// column the truncated, clamped upper (or lower) pair of the bilinear sample,
// kept as floats in planar red, green and blue arrays for the vertical step.
struct HorizontalRow {
    int32_t sourceRow = -1;
    std::vector<float> red, green, blue;
};

// The per-column table of the horizontal step.
struct Columns {
    std::vector<int32_t> i0, i1;
    std::vector<float> f, g;
    size_t Size() const { return f.size(); }
};

inline float HorizontalChannel(uint32_t p0, uint32_t p1, float f, float g) {
    return float(SxTruncClampByte(float(p1) * f + float(p0) * g));
}

#if SX_HAVE_SSE2
inline __m128 ChannelOf(__m128i words, int shift) {
    return _mm_cvtepi32_ps(_mm_and_si128(_mm_srl_epi32(words, _mm_cvtsi32_si128(shift)), _mm_set1_epi32(0xFF)));
}
#endif

void Interpolate(HorizontalRow& h, const SxImageRgbaBytes& src, int32_t row, const Columns& c) {
    const size_t n = c.Size();
    h.red.resize(n);
    h.green.resize(n);
    h.blue.resize(n);
    const SxRgbaBytes* in = src.GetRow(row);
    size_t i = 0;
#if SX_HAVE_SSE2
    for (; i + 4 <= n; i += 4) {
        const __m128i p0 = _mm_set_epi32(int(SxLoadWord(in + c.i0[i + 3])), int(SxLoadWord(in + c.i0[i + 2])),
                                         int(SxLoadWord(in + c.i0[i + 1])), int(SxLoadWord(in + c.i0[i])));
        const __m128i p1 = _mm_set_epi32(int(SxLoadWord(in + c.i1[i + 3])), int(SxLoadWord(in + c.i1[i + 2])),
                                         int(SxLoadWord(in + c.i1[i + 1])), int(SxLoadWord(in + c.i1[i])));
        const __m128 f = _mm_loadu_ps(&c.f[i]);
        const __m128 g = _mm_loadu_ps(&c.g[i]);
        auto channel = [&](int shift, float* out) {
            const __m128 v = _mm_add_ps(_mm_mul_ps(ChannelOf(p1, shift), f), _mm_mul_ps(ChannelOf(p0, shift), g));
            _mm_storeu_ps(out, _mm_cvtepi32_ps(SxTruncClampBytes4(v)));
        };
        channel(8, &h.red[i]);
        channel(16, &h.green[i]);
        channel(24, &h.blue[i]);
    }
#endif
    for (; i < n; ++i) {
        const SxRgbaBytes p0 = in[c.i0[i]];
        const SxRgbaBytes p1 = in[c.i1[i]];
        h.red[i] = HorizontalChannel(p0.red, p1.red, c.f[i], c.g[i]);
        h.green[i] = HorizontalChannel(p0.green, p1.green, c.f[i], c.g[i]);
        h.blue[i] = HorizontalChannel(p0.blue, p1.blue, c.f[i], c.g[i]);
    }
    h.sourceRow = row;
}

// trunc(lower * fy + upper * gy) clamped to 0..255, for one channel.
inline uint32_t Vertical(float upper, float lower, float fy, float gy) {
    return SxTruncClampByte(lower * fy + upper * gy);
}

void VerticalRow(SxAlphaByte* out, const HorizontalRow& upper, const HorizontalRow& lower, float fy, float gy) {
    const size_t n = upper.red.size();
    size_t i = 0;
#if SX_HAVE_SSE2
    const __m128 vf = _mm_set1_ps(fy), vg = _mm_set1_ps(gy);
    auto sumOfFour = [&](size_t k) {
        auto channel = [&](const std::vector<float>& u, const std::vector<float>& l) {
            return SxTruncClampBytes4(_mm_add_ps(_mm_mul_ps(_mm_loadu_ps(&l[k]), vf), _mm_mul_ps(_mm_loadu_ps(&u[k]), vg)));
        };
        return _mm_add_epi32(_mm_add_epi32(channel(upper.red, lower.red), channel(upper.green, lower.green)),
                             channel(upper.blue, lower.blue));
    };
    // The sums are at most 765: sum / 3 = (sum * 43691) >> 17 exactly, on
    // eight 16-bit lanes.
    const __m128i third = _mm_set1_epi16(short(43691));
    for (; i + 8 <= n; i += 8) {
        const __m128i sums = _mm_packs_epi32(sumOfFour(i), sumOfFour(i + 4));
        const __m128i grey = _mm_srli_epi16(_mm_mulhi_epu16(sums, third), 1);
        _mm_storel_epi64(reinterpret_cast<__m128i*>(out + i), _mm_packus_epi16(grey, grey));
    }
#endif
    for (; i < n; ++i) {
        const uint32_t sum = Vertical(upper.red[i], lower.red[i], fy, gy) +
                             Vertical(upper.green[i], lower.green[i], fy, gy) +
                             Vertical(upper.blue[i], lower.blue[i], fy, gy);
        out[i] = uint8_t(sum / 3u);
    }
}

void BilinearRows(SxImageAlphaByte& dst, const SxImageRgbaBytes& src, const Range& r, const Mapping& mx,
                  const Mapping& my) {
    const int n = r.x1 - r.x0 + 1;
    Columns columns;
    columns.i0.resize(size_t(n));
    columns.i1.resize(size_t(n));
    columns.f.resize(size_t(n));
    columns.g.resize(size_t(n));
    for (int i = 0; i < n; ++i) {
        const Axis a = MakeAxis(mx.At(r.x0 + i), src.width);
        columns.i0[size_t(i)] = a.i0;
        columns.i1[size_t(i)] = a.i1;
        columns.f[size_t(i)] = a.f;
        columns.g[size_t(i)] = a.g;
    }

    // The last two source rows interpolated; enlarging reuses them for
    // several destination rows.
    HorizontalRow rows[2];
    auto rowFor = [&](int32_t sourceRow, const HorizontalRow* keep) -> const HorizontalRow& {
        for (HorizontalRow& h : rows)
            if (h.sourceRow == sourceRow) return h;
        HorizontalRow& slot = (&rows[0] == keep) ? rows[1] : rows[0];
        Interpolate(slot, src, sourceRow, columns);
        return slot;
    };

    for (int y = r.y0; y <= r.y1; ++y) {
        const Axis ay = MakeAxis(my.At(y), src.height);
        const HorizontalRow& upper = rowFor(ay.i0, nullptr);
        const HorizontalRow& lower = rowFor(ay.i1, &upper);
        VerticalRow(dst.GetRow(y) + r.x0, upper, lower, ay.f, ay.g);
    }
}

void BoxRows(SxImageAlphaByte& dst, const SxImageRgbaBytes& src, const Range& r, const SxRect& s, const SxRect& d) {
    const float sw = s.right - s.left, sh = s.bottom - s.top;
    const float dw = d.right - d.left, dh = d.bottom - d.top;
    const float colLimitBase = float(src.width), rowLimitBase = float(src.height);
    for (int y = r.y0; y <= r.y1; ++y) {
        float fy0 = (float(y) - d.top) * sh / dh + s.top;
        float fy1 = (float(y + 1) - d.top) * sh / dh + s.top;
        if (!(fy0 < fy1)) fy1 = fy0 + 1.0f;
        const float rowLimit = std::min(rowLimitBase, fy1);
        SxAlphaByte* out = dst.GetRow(y);
        for (int x = r.x0; x <= r.x1; ++x) {
            float fx0 = (float(x) - d.left) * sw / dw + s.left;
            float fx1 = (float(x + 1) - d.left) * sw / dw + s.left;
            if (!(fx0 < fx1)) fx1 = fx0 + 1.0f;
            const float colLimit = std::min(colLimitBase, fx1);
            float sum = 0.0f;
            int count = 0;
            if (std::isfinite(fy0) && std::isfinite(fx0)) {
                // Positions before the source's first row or column hold no pixel.
                const int32_t row0 = std::max(SxTruncCoord(fy0), 0);
                const int32_t col0 = std::max(SxTruncCoord(fx0), 0);
                for (int32_t sy = row0; float(sy) < rowLimit; ++sy) {
                    const SxRgbaBytes* in = src.GetRow(sy);
                    for (int32_t sx = col0; float(sx) < colLimit; ++sx) {
                        const SxRgbaBytes p = in[sx];
                        sum += float(int(p.red) + int(p.green) + int(p.blue)) / 3.0f;
                        ++count;
                    }
                }
            }
            out[x] = count > 0 ? SxTruncClampByte(sum / float(count)) : 0;
        }
    }
}

}  // namespace

void SxDrawRgbaScaledRows(SxImageAlphaByte* destination, const SxImageRgbaBytes* source, const SxRect& s,
                          const SxRect& d, SxSampleMode mode, int first, int last) {
    if (!SxHasPixels(destination) || !IsFinite(s) || !IsFinite(d)) return;
    first = std::max(first, 0);
    last = std::min(last, destination->height - 1);
    if (last < first) return;

    const bool sameSize = SxTruncCoord(s.right - s.left) == SxTruncCoord(d.right - d.left) &&
                          SxTruncCoord(s.bottom - s.top) == SxTruncCoord(d.bottom - d.top);
    if (sameSize) {
        CopyRows(*destination, source, s, d, first, last);
        return;
    }

    Range r = ClippedRange(d, *destination);
    r.y0 = std::max(r.y0, first);
    r.y1 = std::min(r.y1, last);
    if (r.Empty()) return;
    if (mode == SxSampleMode::Automatic)
        mode = (d.right - d.left) > (s.right - s.left) ? SxSampleMode::Bilinear : SxSampleMode::Box;
    if (mode > SxSampleMode::Box) return;

    if (!SxHasPixels(source)) {
        // Every sample of an empty picture is 0.
        for (int y = r.y0; y <= r.y1; ++y) std::fill_n(destination->GetRow(y) + r.x0, r.x1 - r.x0 + 1, SxAlphaByte(0));
        return;
    }
    if (mode == SxSampleMode::Box) {
        BoxRows(*destination, *source, r, s, d);
        return;
    }
    const Mapping mx{s.left, s.right - s.left, d.left, float(std::max(SxTruncCoord(d.right - d.left), 1))};
    const Mapping my{s.top, s.bottom - s.top, d.top, float(std::max(SxTruncCoord(d.bottom - d.top), 1))};
    if (mode == SxSampleMode::Nearest)
        NearestRows(*destination, *source, r, mx, my);
    else if (mode == SxSampleMode::Bilinear)
        BilinearRows(*destination, *source, r, mx, my);
    else
        BicubicRows(*destination, *source, r, mx, my);
}

void SxDrawRgbaScaled(SxImageAlphaByte* destination, const SxImageRgbaBytes* source, const SxRect& sourceRect,
                      const SxRect& destRect, SxSampleMode mode) {
    if (!SxHasPixels(destination)) return;
    SxParallelRows(0, destination->height, destination->width, [&](int first, int end) {
        SxDrawRgbaScaledRows(destination, source, sourceRect, destRect, mode, first, end - 1);
    });
}
