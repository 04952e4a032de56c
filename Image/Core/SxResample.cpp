// Sampling at fractional positions, rectangle resampling and resizing of the
// colour and grey images. The resamplers precompute one table entry per
// destination column and per destination row (source indices, fractions,
// weights) with exactly the arithmetic of the single-position samplers, so a
// resampled pixel is byte for byte the pixel the sampler gives there; the
// row kernels then only read the tables.

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <optional>
#include <vector>

#include "Image/Core/SxParallel.h"
#include "Image/Core/SxAlloc.h"
#include "Image/Core/SxHelpers.h"
#include "Image/Core/SxImage.h"
#include "Image/Core/SxPixelMath.h"
#include "Image/Core/SxSimd.h"

namespace {

inline int32_t ClampIndex(int32_t i, int32_t size) { return i < 0 ? 0 : (i >= size ? size - 1 : i); }
inline uint32_t Channel(SxColorWord w, int shift) { return (w >> shift) & 0xFFu; }

// ---- Bilinear, colour (single precision, both steps truncate) ----

struct BilinearAxis {
    int32_t i0;
    int32_t i1;
    float f;  // position - i0
    float g;  // 1 - f
};

// i0 = trunc(pos) limited to the image, i1 = i0 + 1 unless i0 is the last index.
inline BilinearAxis MakeBilinearAxis(float pos, int32_t size) {
    BilinearAxis a;
    a.i0 = ClampIndex(SxTruncCoord(pos), size);
    a.i1 = a.i0 < size - 1 ? a.i0 + 1 : a.i0;
    a.f = pos - float(a.i0);
    a.g = 1.0f - a.f;
    return a;
}

inline SxColorWord BilinearWord(SxColorWord p00, SxColorWord p10, SxColorWord p01, SxColorWord p11, float fx,
                                float gx, float fy, float gy) {
    SxColorWord out = 0;
    for (int shift = 0; shift <= 24; shift += 8) {
        const uint8_t upper = SxTruncClampByte(float(Channel(p10, shift)) * fx + float(Channel(p00, shift)) * gx);
        const uint8_t lower = SxTruncClampByte(float(Channel(p11, shift)) * fx + float(Channel(p01, shift)) * gx);
        out |= uint32_t(SxTruncClampByte(float(lower) * fy + float(upper) * gy)) << shift;
    }
    return out;
}

// ---- Bilinear, grey (8.8 fixed point) ----

struct FixedAxis {
    int32_t i0;
    int32_t i1;
    int64_t f;  // trunc((pos - i0) * 256)
};

inline FixedAxis MakeFixedAxis(float pos, int32_t size) {
    FixedAxis a;
    a.i0 = ClampIndex(SxTruncCoord(pos), size);
    a.i1 = a.i0 < size - 1 ? a.i0 + 1 : a.i0;
    a.f = SxTruncCoord((pos - float(a.i0)) * 256.0f);
    return a;
}

inline uint8_t FixedLerp(int64_t p0, int64_t p1, int64_t f) { return uint8_t((p0 * (256 - f) + p1 * f + 127) >> 8); }

inline uint8_t BilinearGrey(const SxAlphaByte* row0, const SxAlphaByte* row1, const FixedAxis& ax, int64_t g) {
    const uint8_t upper = FixedLerp(row0[ax.i0], row0[ax.i1], ax.f);
    const uint8_t lower = FixedLerp(row1[ax.i0], row1[ax.i1], ax.f);
    return FixedLerp(upper, lower, g);
}

// ---- Four-by-four neighbourhoods (bicubic and the smooth four-point blend) ----

// Keys cubic weight, a = -0.5.
inline float KeysWeight(float d) {
    const float a = std::fabs(d);
    if (a < 1.0f) return 1.5f * a * a * a - 2.5f * a * a + 1.0f;
    return -0.5f * a * a * a + 2.5f * a * a - 4.0f * a + 2.0f;
}

struct CubicAxis {
    int32_t idx[4];  // trunc(pos) - 1 .. + 2, each limited to the image
    float frac;      // pos - trunc(pos)
    float w[4];      // w(1 + f), w(f), w(1 - f), w(2 - f)
};

inline CubicAxis MakeCubicAxis(float pos, int32_t size) {
    CubicAxis a;
    const int32_t i = SxTruncCoord(pos);
    for (int k = 0; k < 4; ++k) a.idx[k] = ClampIndex(i - 1 + k, size);
    const float f = pos - float(i);
    a.frac = f;
    a.w[0] = KeysWeight(1.0f + f);
    a.w[1] = KeysWeight(f);
    a.w[2] = KeysWeight(1.0f - f);
    a.w[3] = KeysWeight(2.0f - f);
    return a;
}

// Sum of the 16 samples, each weighted by its column weight times its row weight.
template <typename Sample>
inline float BicubicSum(const CubicAxis& ax, const CubicAxis& ay, Sample&& sample) {
    float sum = 0.0f;
    for (int j = 0; j < 4; ++j)
        for (int i = 0; i < 4; ++i) sum += float(sample(ax.idx[i], ay.idx[j])) * (ax.w[i] * ay.w[j]);
    return sum;
}

// The 4 x 4 pixels around a sample position, words[row][column].
void LoadNeighbourhood(const SxImageRgbaBytes& img, const CubicAxis& ax, const CubicAxis& ay, SxColorWord (&words)[4][4]) {
    for (int j = 0; j < 4; ++j) {
        const SxRgbaBytes* row = img.GetRow(ay.idx[j]);
        for (int i = 0; i < 4; ++i) words[j][i] = SxLoadWord(row + ax.idx[i]);
    }
}

SxColorWord BicubicWord(const SxImageRgbaBytes& img, const CubicAxis& ax, const CubicAxis& ay) {
    SxColorWord words[4][4];
    LoadNeighbourhood(img, ax, ay, words);
    SxColorWord out = 0;
    for (int shift = 0; shift <= 24; shift += 8) {
        float sum = 0.0f;
        for (int j = 0; j < 4; ++j)
            for (int i = 0; i < 4; ++i) sum += float(Channel(words[j][i], shift)) * (ax.w[i] * ay.w[j]);
        out |= uint32_t(SxTruncClampByte(sum + 0.5f)) << shift;
    }
    return out;
}

uint8_t BicubicGrey(const SxImageAlphaByte& img, const CubicAxis& ax, const CubicAxis& ay) {
    const float sum = BicubicSum(ax, ay, [&](int32_t x, int32_t y) { return img.GetRow(y)[x]; });
    return SxTruncClampByte(sum + 0.5f);
}

// Rows reduced with the smooth four-point blend at the column fraction, then
// the four row values at the row fraction.
SxColorWord SplineWord(const SxImageRgbaBytes& img, const CubicAxis& ax, const CubicAxis& ay) {
    SxColorWord words[4][4];
    LoadNeighbourhood(img, ax, ay, words);
    SxColorWord out = 0;
    for (int shift = 0; shift <= 24; shift += 8) {
        float v[4];
        for (int j = 0; j < 4; ++j)
            v[j] = SxSplineValue(float(Channel(words[j][0], shift)), float(Channel(words[j][1], shift)),
                                 float(Channel(words[j][2], shift)), float(Channel(words[j][3], shift)), ax.frac);
        out |= uint32_t(SxTruncClampByte(SxSplineValue(v[0], v[1], v[2], v[3], ay.frac) + 0.5f)) << shift;
    }
    return out;
}

// ---- Box average ----

// The samples of one axis of a box footprint: coordinates from trunc(f0)
// while below min(size, f1) (with f1 = f0 + 1 when f0 >= f1). `count` is all
// of them, also those before 0; [first, end) are the ones inside the image.
struct BoxAxis {
    int64_t count = 0;
    int32_t first = 0;
    int32_t end = 0;
};

BoxAxis MakeBoxAxis(float f0, float f1, int32_t size) {
    BoxAxis a;
    if (f0 >= f1) f1 = f0 + 1.0f;
    const float limit = f1 < float(size) ? f1 : float(size);
    if (f0 != f0) return a;
    const int64_t start = SxTruncCoord(f0);
    // c < limit exactly when c < ceil(limit) for whole c.
    const int64_t stop = limit <= float(-kSxCoordLimit) ? -kSxCoordLimit : int64_t(std::ceil(double(limit)));
    if (stop <= start) return a;
    a.count = stop - start;
    a.first = int32_t(std::max<int64_t>(start, 0));
    a.end = int32_t(std::max<int64_t>(std::min<int64_t>(stop, size), a.first));
    return a;
}

// Up to this many samples the float sum of bytes never rounds (255 * n < 2^24),
// so an integer sum gives the same value; above it the float sum is kept.
constexpr int64_t kExactSampleCount = 65793;

// trunc(float sum * (1 / count)), low 8 bits; 0 without samples.
inline uint8_t BoxMean(float sum, int64_t count) {
    if (count <= 0) return 0;
    return SxTruncLow8(sum * (1.0f / float(count)));
}

constexpr size_t kBoxCountSlots = 8;
constexpr uint8_t kNoCountSlot = 0xFF;

// The footprints of the destination columns of a box resampling.
struct BoxColumns {
    std::vector<BoxAxis> axes;
    std::vector<uint8_t> single;     // exactly one sample, inside the source
    std::vector<uint8_t> countSlot;   // index of the column's sample count in `counts`
    std::vector<int64_t> counts;      // the distinct column sample counts
    bool allSingle = true;
    int32_t spanFirst = 0;        // source columns any footprint touches
    int32_t spanEnd = 0;
};

BoxColumns MakeBoxColumns(int first, int n, float destLeft, float scale, float sourceLeft, int32_t size) {
    BoxColumns bc;
    bc.axes.resize(size_t(n));
    bc.single.resize(size_t(n));
    bc.countSlot.resize(size_t(n));
    bool any = false;
    for (int i = 0; i < n; ++i) {
        const int x = first + i;
        const BoxAxis a = MakeBoxAxis((float(x) - destLeft) * scale + sourceLeft,
                                      (float(x + 1) - destLeft) * scale + sourceLeft, size);
        bc.axes[size_t(i)] = a;
        // A uniform scale gives two or three distinct counts; a column whose
        // count is not among the first few divides by itself.
        size_t slot = 0;
        while (slot < bc.counts.size() && bc.counts[slot] != a.count) ++slot;
        if (slot == bc.counts.size() && slot < kBoxCountSlots) bc.counts.push_back(a.count);
        bc.countSlot[size_t(i)] = slot < kBoxCountSlots ? uint8_t(slot) : kNoCountSlot;
        bc.single[size_t(i)] = a.count == 1 && a.end - a.first == 1;
        bc.allSingle = bc.allSingle && bc.single[size_t(i)];
        if (a.end <= a.first) continue;
        if (!any || a.first < bc.spanFirst) bc.spanFirst = a.first;
        if (!any || a.end > bc.spanEnd) bc.spanEnd = a.end;
        any = true;
    }
    return bc;
}

// Per source column c of [first, end), the four channel sums of rows [r0, r1)
// into sums[4c .. 4c+3]. Used only while the sums stay below 2^24.
void ColumnSumsColour(const SxImageRgbaBytes& src, int32_t r0, int32_t r1, int32_t first, int32_t end,
                      uint32_t* sums) {
    std::fill(sums + 4 * int64_t(first), sums + 4 * int64_t(end), 0u);
    for (int32_t r = r0; r < r1; ++r) {
        const SxRgbaBytes* row = src.GetRow(r);
        int32_t c = first;
#if SX_HAVE_SSE2
        const __m128i zero = _mm_setzero_si128();
        for (; c + 4 <= end; c += 4) {
            const __m128i px = _mm_loadu_si128(reinterpret_cast<const __m128i*>(row + c));
            const __m128i lo = _mm_unpacklo_epi8(px, zero), hi = _mm_unpackhi_epi8(px, zero);
            __m128i* out = reinterpret_cast<__m128i*>(sums + 4 * int64_t(c));
            _mm_storeu_si128(out, _mm_add_epi32(_mm_loadu_si128(out), _mm_unpacklo_epi16(lo, zero)));
            _mm_storeu_si128(out + 1, _mm_add_epi32(_mm_loadu_si128(out + 1), _mm_unpackhi_epi16(lo, zero)));
            _mm_storeu_si128(out + 2, _mm_add_epi32(_mm_loadu_si128(out + 2), _mm_unpacklo_epi16(hi, zero)));
            _mm_storeu_si128(out + 3, _mm_add_epi32(_mm_loadu_si128(out + 3), _mm_unpackhi_epi16(hi, zero)));
        }
#endif
        for (; c < end; ++c) {
            const SxColorWord w = SxLoadWord(row + c);
            uint32_t* s = sums + 4 * int64_t(c);
            s[0] += w & 0xFFu;
            s[1] += (w >> 8) & 0xFFu;
            s[2] += (w >> 16) & 0xFFu;
            s[3] += w >> 24;
        }
    }
}

// One destination row of the colour box. A footprint of a single sample
// inside the source gives that sample unchanged (trunc(float(v) * 1.0f) = v);
// up to kExactSampleCount samples the sums are exact integers, read from the
// column sums; larger footprints keep the float sums in row order.
void BoxRowColour(SxRgbaBytes* dst, const SxImageRgbaBytes& src, const BoxAxis& ay, const BoxColumns& bc, int n,
                  std::vector<uint32_t>& colSums, std::vector<float>& recips) {
    const bool rowSingle = ay.count == 1 && ay.end - ay.first == 1;
    if (rowSingle && bc.allSingle) {
        const SxRgbaBytes* row = src.GetRow(ay.first);
        for (int i = 0; i < n; ++i) SxStoreWord(dst + i, SxLoadWord(row + bc.axes[size_t(i)].first));
        return;
    }
    const int64_t rowsInside = ay.end - ay.first;
    if (rowsInside > 0 && rowsInside <= kExactSampleCount && bc.spanEnd > bc.spanFirst)
        ColumnSumsColour(src, ay.first, ay.end, bc.spanFirst, bc.spanEnd, colSums.data());
    // 1 / count for each distinct count of this row.
    recips.resize(bc.counts.size());
    for (size_t k = 0; k < bc.counts.size(); ++k) {
        const int64_t count = ay.count * bc.counts[k];
        recips[k] = count > 0 ? 1.0f / float(count) : 0.0f;
    }
    for (int i = 0; i < n; ++i) {
        const BoxAxis& ax = bc.axes[size_t(i)];
        const int64_t count = ay.count * ax.count;
        const int64_t inside = rowsInside * (ax.end - ax.first);
        if (count <= 0 || inside <= 0) {
            SxStoreWord(dst + i, 0u);
            continue;
        }
        if (rowSingle && bc.single[size_t(i)]) {
            SxStoreWord(dst + i, SxLoadWord(src.GetRow(ay.first) + ax.first));
            continue;
        }
        const uint8_t slot = bc.countSlot[size_t(i)];
        const float recip = slot != kNoCountSlot ? recips[slot] : 1.0f / float(count);
        SxColorWord out = 0;
        if (inside <= kExactSampleCount) {
            const uint32_t* sums = colSums.data();
#if SX_HAVE_SSE2
            __m128i total = _mm_setzero_si128();
            for (int32_t c = ax.first; c < ax.end; ++c)
                total = _mm_add_epi32(total, _mm_loadu_si128(reinterpret_cast<const __m128i*>(sums + 4 * int64_t(c))));
            // The means are within 0..255, so the packs keep them exactly.
            const __m128i means = _mm_cvttps_epi32(_mm_mul_ps(_mm_cvtepi32_ps(total), _mm_set1_ps(recip)));
            const __m128i packed = _mm_packs_epi32(means, means);
            out = SxColorWord(_mm_cvtsi128_si32(_mm_packus_epi16(packed, packed)));
#else
            uint32_t t[4] = {0, 0, 0, 0};
            for (int32_t c = ax.first; c < ax.end; ++c)
                for (int k = 0; k < 4; ++k) t[k] += sums[4 * int64_t(c) + k];
            for (int k = 0; k < 4; ++k) out |= uint32_t(SxTruncLow8(float(t[k]) * recip)) << (8 * k);
#endif
        } else {
            float ch[4] = {0.0f, 0.0f, 0.0f, 0.0f};
            for (int32_t r = ay.first; r < ay.end; ++r) {
                const SxRgbaBytes* row = src.GetRow(r);
                for (int32_t c = ax.first; c < ax.end; ++c) {
                    const SxColorWord w = SxLoadWord(row + c);
                    for (int k = 0; k < 4; ++k) ch[k] += float(Channel(w, 8 * k));
                }
            }
            for (int k = 0; k < 4; ++k) out |= uint32_t(SxTruncLow8(ch[k] * recip)) << (8 * k);
        }
        SxStoreWord(dst + i, out);
    }
}

// ---- Colour bilinear resampling in two passes ----
// The sampler's first step (along a source row) depends only on the source
// row and the destination column, its second step (between two rows) only on
// two first-step results and the destination row. So the first step of a
// source row is computed once for all destination columns and reused by
// every destination row that reads that source row.

struct BilinearColumns {
    std::vector<int32_t> i0, i1;
    std::vector<float> f, g;
    bool whole = true;  // every fraction is 0: the first step is the left pixel itself
};

BilinearColumns MakeBilinearColumns(const std::vector<BilinearAxis>& axes) {
    BilinearColumns t;
    const size_t n = axes.size();
    t.i0.resize(n);
    t.i1.resize(n);
    t.f.resize(n);
    t.g.resize(n);
    for (size_t i = 0; i < n; ++i) {
        t.i0[i] = axes[i].i0;
        t.i1[i] = axes[i].i1;
        t.f[i] = axes[i].f;
        t.g[i] = axes[i].g;
        t.whole = t.whole && axes[i].f == 0.0f;
    }
    return t;
}

#if SX_HAVE_SSE2
inline __m128 WordChannels(SxColorWord w) {
    const __m128i zero = _mm_setzero_si128();
    const __m128i v = _mm_unpacklo_epi8(_mm_cvtsi32_si128(int(w)), zero);
    return _mm_cvtepi32_ps(_mm_unpacklo_epi16(v, zero));
}

template <int J>
inline __m128i HorizontalLane(const SxRgbaBytes* row, const BilinearColumns& t, int i, __m128 f4, __m128 g4) {
    const int32_t i0 = t.i0[size_t(i + J)], i1 = t.i1[size_t(i + J)];
    __m128 p0, p1;
    if (i1 == i0 + 1) {
        // Both neighbours with one load.
        const __m128i zero = _mm_setzero_si128();
        const __m128i pair = _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(row + i0)), zero);
        p0 = _mm_cvtepi32_ps(_mm_unpacklo_epi16(pair, zero));
        p1 = _mm_cvtepi32_ps(_mm_unpackhi_epi16(pair, zero));
    } else {
        p0 = WordChannels(SxLoadWord(row + i0));
        p1 = WordChannels(SxLoadWord(row + i1));
    }
    const __m128 f = _mm_shuffle_ps(f4, f4, J * 0x55);
    const __m128 g = _mm_shuffle_ps(g4, g4, J * 0x55);
    return SxTruncClampBytes4(_mm_add_ps(_mm_mul_ps(p1, f), _mm_mul_ps(p0, g)));
}
#endif

// First step for one source row: each channel trunc(P(i1) f + P(i0) g) clamped.
void HorizontalPass(const SxRgbaBytes* row, const BilinearColumns& t, int n, SxRgbaBytes* out) {
    if (t.whole) {
        for (int i = 0; i < n; ++i) SxStoreWord(out + i, SxLoadWord(row + t.i0[size_t(i)]));
        return;
    }
    int i = 0;
#if SX_HAVE_SSE2
    for (; i + 4 <= n; i += 4) {
        const __m128 f4 = _mm_loadu_ps(t.f.data() + i);
        const __m128 g4 = _mm_loadu_ps(t.g.data() + i);
        const __m128i c0 = HorizontalLane<0>(row, t, i, f4, g4);
        const __m128i c1 = HorizontalLane<1>(row, t, i, f4, g4);
        const __m128i c2 = HorizontalLane<2>(row, t, i, f4, g4);
        const __m128i c3 = HorizontalLane<3>(row, t, i, f4, g4);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i),
                         _mm_packus_epi16(_mm_packs_epi32(c0, c1), _mm_packs_epi32(c2, c3)));
    }
#endif
    for (; i < n; ++i) {
        const SxColorWord p0 = SxLoadWord(row + t.i0[size_t(i)]);
        const SxColorWord p1 = SxLoadWord(row + t.i1[size_t(i)]);
        SxColorWord w = 0;
        for (int shift = 0; shift <= 24; shift += 8)
            w |= uint32_t(SxTruncClampByte(float(Channel(p1, shift)) * t.f[size_t(i)] +
                                           float(Channel(p0, shift)) * t.g[size_t(i)]))
                 << shift;
        SxStoreWord(out + i, w);
    }
}

// Second step for one destination row: every byte trunc(lower fy + upper gy) clamped.
void VerticalPass(const SxRgbaBytes* upper, const SxRgbaBytes* lower, float fy, float gy, int n, SxRgbaBytes* out) {
    SxMixBytes(reinterpret_cast<uint8_t*>(out), reinterpret_cast<const uint8_t*>(lower), fy,
               reinterpret_cast<const uint8_t*>(upper), gy, int64_t(n) * 4);
}

// First step of the grey bilinear sample for one source row: each byte
// interpolated between its two columns.
void HorizontalPass(const SxAlphaByte* row, const std::vector<FixedAxis>& t, int n, SxAlphaByte* out) {
    for (int i = 0; i < n; ++i) {
        const FixedAxis& ax = t[size_t(i)];
        out[i] = FixedLerp(row[ax.i0], row[ax.i1], ax.f);
    }
}

// Second step for one grey destination row: FixedLerp(upper, lower, g) per
// byte. For 0 <= g <= 256 every term and the sum stay below 2^16, so sixteen
// bytes go at a time in 16-bit lanes.
void VerticalPass(const SxAlphaByte* upper, const SxAlphaByte* lower, int64_t g, int n, SxAlphaByte* out) {
    int i = 0;
#if SX_HAVE_SSE2
    if (g >= 0 && g <= 256) {
        const __m128i z = _mm_setzero_si128();
        const __m128i wu = _mm_set1_epi16(int16_t(256 - g)), wl = _mm_set1_epi16(int16_t(g));
        const __m128i half = _mm_set1_epi16(127);
        auto mix = [&](__m128i u, __m128i l) {
            return _mm_srli_epi16(_mm_add_epi16(_mm_add_epi16(_mm_mullo_epi16(u, wu), _mm_mullo_epi16(l, wl)), half),
                                  8);
        };
        for (; i + 16 <= n; i += 16) {
            const __m128i u = _mm_loadu_si128(reinterpret_cast<const __m128i*>(upper + i));
            const __m128i l = _mm_loadu_si128(reinterpret_cast<const __m128i*>(lower + i));
            const __m128i lo = mix(_mm_unpacklo_epi8(u, z), _mm_unpacklo_epi8(l, z));
            const __m128i hi = mix(_mm_unpackhi_epi8(u, z), _mm_unpackhi_epi8(l, z));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), _mm_packus_epi16(lo, hi));
        }
    }
#endif
    for (; i < n; ++i) out[i] = FixedLerp(upper[i], lower[i], g);
}

// Two cached first-step rows, tagged with their source row.
template <typename Image, typename Pixel, typename Columns>
class HorizontalRowCache {
public:
    HorizontalRowCache(const Image& src, const Columns& t, int n)
        : src_(src), t_(t), n_(n), rows_{std::vector<Pixel>(size_t(n)), std::vector<Pixel>(size_t(n))} {}

    // The first step of source row r; the cached row `keep` is not evicted.
    const Pixel* Get(int32_t r, int32_t keep) {
        for (int k = 0; k < 2; ++k)
            if (tags_[k] == r) return rows_[k].data();
        const int slot = tags_[0] == keep ? 1 : 0;
        HorizontalPass(src_.GetRow(r), t_, n_, rows_[slot].data());
        tags_[slot] = r;
        return rows_[slot].data();
    }

private:
    const Image& src_;
    const Columns& t_;
    int n_;
    std::vector<Pixel> rows_[2];
    int32_t tags_[2] = {-1, -1};
};

void BoxRowGrey(SxAlphaByte* dst, const SxImageAlphaByte& src, const BoxAxis& ay, const BoxAxis* cols, int n,
                std::vector<uint32_t>& colSums, int32_t spanFirst, int32_t spanEnd) {
    const int64_t rowsInside = ay.end - ay.first;
    if (rowsInside <= kExactSampleCount && spanEnd > spanFirst) {
        uint32_t* sums = colSums.data();
        std::fill(sums + spanFirst, sums + spanEnd, 0u);
        for (int32_t r = ay.first; r < ay.end; ++r) {
            const SxAlphaByte* row = src.GetRow(r);
            for (int32_t c = spanFirst; c < spanEnd; ++c) sums[c] += row[c];
        }
    }
    for (int i = 0; i < n; ++i) {
        const BoxAxis& ax = cols[i];
        const int64_t count = ay.count * ax.count;
        const int64_t inside = rowsInside * (ax.end - ax.first);
        uint8_t out = 0;
        if (count > 0 && inside > 0) {
            float sum = 0.0f;
            if (inside <= kExactSampleCount) {
                uint32_t s = 0;
                for (int32_t c = ax.first; c < ax.end; ++c) s += colSums[size_t(c)];
                sum = float(s);
            } else {
                for (int32_t r = ay.first; r < ay.end; ++r) {
                    const SxAlphaByte* row = src.GetRow(r);
                    for (int32_t c = ax.first; c < ax.end; ++c) sum += float(row[c]);
                }
            }
            out = BoxMean(sum, count);
        }
        dst[i] = out;
    }
}

// The source columns every footprint of a row of `cols` touches.
void BoxColumnSpan(const std::vector<BoxAxis>& cols, int32_t& first, int32_t& end) {
    first = 0;
    end = 0;
    bool any = false;
    for (const BoxAxis& a : cols) {
        if (a.end <= a.first) continue;
        if (!any || a.first < first) first = a.first;
        if (!any || a.end > end) end = a.end;
        any = true;
    }
}

// ---- Rectangles ----

SxRect WholeRect(int w, int h) { return SxRect(0.0f, 0.0f, float(w - 1), float(h - 1)); }

// Destination columns max(trunc(left), 0) .. min(trunc(right), size - 1).
SxSpan DestSpan(float lo, float hi, int32_t size) {
    if (lo != lo || hi != hi) return SxSpan{};
    return SxClipSpan(SxTruncCoord(lo), SxTruncCoord(hi), size);
}

// Equal sizes: trunc(right - left) and trunc(bottom - top) agree.
bool SameExtent(const SxRect& s, const SxRect& d) {
    return SxTruncCoord(s.right - s.left) == SxTruncCoord(d.right - d.left) &&
           SxTruncCoord(s.bottom - s.top) == SxTruncCoord(d.bottom - d.top);
}

// The source rectangle that the equal-size copy takes.
SxRect EqualSizeSource(const SxRect& s) {
    return SxRect(s.left, s.top, s.left + float(SxTruncCoord(s.right - s.left)),
                  s.top + float(SxTruncCoord(s.bottom - s.top)));
}

// The rectangles of a resample (null: the whole image), the destination
// columns and rows it writes and its mode (Automatic chosen by the direction).
struct ResampleSetup {
    SxRect s;
    SxRect d;
    SxSpan cols;
    SxSpan rows;
    SxSampleMode mode = SxSampleMode::Nearest;
};

// Fills `setup`; false where nothing is left to do: no destination pixels,
// an equal-size rectangle (copied here), an empty span or a mode past lastMode.
template <typename Image>
bool SetUpResample(Image& dest, const Image& source, const SxRect* sourceRect, const SxRect* destRect,
                   SxSampleMode mode, SxSampleMode lastMode, ResampleSetup& setup) {
    if (!SxHasPixels(dest)) return false;
    const SxRect s = sourceRect ? *sourceRect : WholeRect(source.width, source.height);
    const SxRect d = destRect ? *destRect : WholeRect(dest.width, dest.height);

    if (SameExtent(s, d)) {
        dest.CopyRect(source, EqualSizeSource(s), SxPoint(d.left, d.top));
        return false;
    }
    setup.s = s;
    setup.d = d;
    setup.cols = DestSpan(d.left, d.right, dest.width);
    setup.rows = DestSpan(d.top, d.bottom, dest.height);
    if (mode == SxSampleMode::Automatic)
        mode = (d.right - d.left) > (s.right - s.left) ? SxSampleMode::Bilinear : SxSampleMode::Box;
    setup.mode = mode;
    return mode <= lastMode && !setup.cols.Empty() && !setup.rows.Empty();
}

}  // namespace

// ---- Colour sampling ----

SxColorWord SxImageRgbaBytes::GetPixelInterpolated(SxSampleMode mode, float x, float y) const {
    if (!SxHasPixels(*this)) return 0;
    if (mode == SxSampleMode::Nearest) return GetPixel(SxTruncCoord(x), SxTruncCoord(y));
    if (mode == SxSampleMode::Bilinear) {
        const BilinearAxis ax = MakeBilinearAxis(x, width);
        const BilinearAxis ay = MakeBilinearAxis(y, height);
        const SxRgbaBytes* row0 = GetRow(ay.i0);
        const SxRgbaBytes* row1 = GetRow(ay.i1);
        return BilinearWord(SxLoadWord(row0 + ax.i0), SxLoadWord(row0 + ax.i1), SxLoadWord(row1 + ax.i0),
                            SxLoadWord(row1 + ax.i1), ax.f, ax.g, ay.f, ay.g);
    }
    const CubicAxis ax = MakeCubicAxis(x, width);
    const CubicAxis ay = MakeCubicAxis(y, height);
    return mode == SxSampleMode::Bicubic ? BicubicWord(*this, ax, ay) : SplineWord(*this, ax, ay);
}

// ---- Grey sampling ----

SxAlphaByte SxImageAlphaByte::GetPixelInterpolated(SxSampleMode mode, float x, float y) const {
    if (!SxHasPixels(*this)) return 0;
    if (mode == SxSampleMode::Nearest) {
        // Linear index trunc(width * y + x), in double so it stays exact for large images.
        const double index = std::trunc(double(width) * double(y) + double(x));
        if (!(index >= 0.0 && index < double(PixelCount()))) return 0;
        return data[int64_t(index)];
    }
    if (mode == SxSampleMode::Bilinear) {
        const FixedAxis ax = MakeFixedAxis(x, width);
        const FixedAxis ay = MakeFixedAxis(y, height);
        return BilinearGrey(GetRow(ay.i0), GetRow(ay.i1), ax, ay.f);
    }
    return BicubicGrey(*this, MakeCubicAxis(x, width), MakeCubicAxis(y, height));
}

// ---- Colour resampling ----

void SxImageRgbaBytes::ResampleRect(const SxImageRgbaBytes& source, const SxRect* sourceRect, const SxRect* destRect,
                                    SxSampleMode mode) {
    // The value 5, past the named modes, is bilinear too; above it nothing is drawn.
    ResampleSetup setup;
    if (!SetUpResample(*this, source, sourceRect, destRect, mode, SxSampleMode(5), setup)) return;
    const SxRect& s = setup.s;
    const SxRect& d = setup.d;
    const SxSpan& cols = setup.cols;
    const SxSpan& rows = setup.rows;
    mode = setup.mode;
    // Resampling an image into itself depends on the order of its rows.
    std::optional<SxSerialScope> inPlace;
    if (source.pixels == pixels) inPlace.emplace();

    const float sx = float(SxTruncCoord(s.right - s.left + 1.0f)) / float(SxTruncCoord(d.right - d.left + 1.0f));
    const float sy = float(SxTruncCoord(s.bottom - s.top + 1.0f)) / float(SxTruncCoord(d.bottom - d.top + 1.0f));
    const int n = cols.Count();
    auto sourceX = [&](int x) { return s.left + (float(x) - d.left) * sx; };
    auto sourceY = [&](int y) { return s.top + (float(y) - d.top) * sy; };

    if (!SxHasPixels(source)) {
        // Nothing to sample: every mode gives transparent black.
        SxParallelEachRow(rows.first, rows.last + 1, n,
                          [&](int y) { std::memset(static_cast<void*>(GetRow(y) + cols.first), 0, size_t(n) * 4); });
        return;
    }

    if (mode == SxSampleMode::Nearest) {
        std::vector<int32_t> srcCol(static_cast<size_t>(n));
        for (int i = 0; i < n; ++i) {
            const int32_t c = SxTruncCoord(sourceX(cols.first + i));
            srcCol[size_t(i)] = c >= 0 && c < source.width ? c : -1;
        }
        SxParallelEachRow(rows.first, rows.last + 1, n, [&](int y) {
            SxRgbaBytes* dst = GetRow(y) + cols.first;
            const int32_t r = SxTruncCoord(sourceY(y));
            if (r < 0 || r >= source.height) {
                std::memset(static_cast<void*>(dst), 0, size_t(n) * 4);
                return;
            }
            const SxRgbaBytes* row = source.GetRow(r);
            for (int i = 0; i < n; ++i) {
                const int32_t c = srcCol[size_t(i)];
                SxStoreWord(dst + i, c >= 0 ? SxLoadWord(row + c) : 0u);
            }
        });
        return;
    }

    if (mode == SxSampleMode::Box) {
        const BoxColumns bc = MakeBoxColumns(cols.first, n, d.left, sx, s.left, source.width);
        struct Sums {
            std::vector<uint32_t> colSums;
            std::vector<float> recips;
        };
        SxPerThread<Sums> sums([&] { return new Sums{std::vector<uint32_t>(size_t(source.width) * 4), {}}; });
        SxParallelRows(rows.first, rows.last + 1, n, [&](int band, int bandEnd) {
            Sums& local = sums.Local();
            BoxAxis previous;
            for (int y = band; y < bandEnd; ++y) {
                const BoxAxis ay =
                    MakeBoxAxis((float(y) - d.top) * sy + s.top, (float(y + 1) - d.top) * sy + s.top, source.height);
                SxRgbaBytes* dst = GetRow(y) + cols.first;
                if (y > band && ay.count == previous.count && ay.first == previous.first && ay.end == previous.end) {
                    // The same source rows as the row above: the same pixels.
                    std::memcpy(static_cast<void*>(dst), GetRow(y - 1) + cols.first, size_t(n) * 4);
                    continue;
                }
                BoxRowColour(dst, source, ay, bc, n, local.colSums, local.recips);
                previous = ay;
            }
        });
        return;
    }

    // Bilinear, Bicubic and 5: the bilinear sampler at each mapped position, in two passes.
    std::vector<BilinearAxis> colAxes(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i) colAxes[size_t(i)] = MakeBilinearAxis(sourceX(cols.first + i), source.width);
    const BilinearColumns table = MakeBilinearColumns(colAxes);
    using Cache = HorizontalRowCache<SxImageRgbaBytes, SxRgbaBytes, BilinearColumns>;
    SxPerThread<Cache> caches([&] { return new Cache(source, table, n); });
    SxParallelRows(rows.first, rows.last + 1, n, [&](int band, int bandEnd) {
        Cache& cache = caches.Local();
        for (int y = band; y < bandEnd; ++y) {
            const BilinearAxis ay = MakeBilinearAxis(sourceY(y), source.height);
            SxRgbaBytes* dst = GetRow(y) + cols.first;
            const SxRgbaBytes* upper = cache.Get(ay.i0, ay.i1);
            if (ay.f == 0.0f) {
                // lower * 0 + upper * 1 is upper exactly.
                std::memcpy(static_cast<void*>(dst), upper, size_t(n) * 4);
                continue;
            }
            const SxRgbaBytes* lower = cache.Get(ay.i1, ay.i0);
            VerticalPass(upper, lower, ay.f, ay.g, n, dst);
        }
    });
}

void SxImageRgbaBytes::Resize(int newWidth, int newHeight, SxSampleMode mode) {
    SxPixelBuffer<SxRgbaBytes> buffer(SxAllocPixels<SxRgbaBytes>(newWidth, newHeight));
    if (mode == SxSampleMode::Automatic) {
        if (width > newWidth)
            mode = SxSampleMode::Bilinear;
        else if (width < newWidth)
            mode = SxSampleMode::Box;
    }
    SxImageRgbaBytes target(newWidth, newHeight, buffer.get());
    const SxRect sourceRect = WholeRect(width, height);
    const SxRect destRect = WholeRect(newWidth, newHeight);
    target.ResampleRect(*this, &sourceRect, &destRect, mode);
    AdoptBuffer(buffer.release(), newWidth, newHeight);
}

// ---- Grey resampling ----

void SxImageAlphaByte::ResampleRect(const SxImageAlphaByte& source, const SxRect* sourceRect, const SxRect* destRect,
                                    SxSampleMode mode) {
    ResampleSetup setup;
    if (!SetUpResample(*this, source, sourceRect, destRect, mode, SxSampleMode::Box, setup)) return;
    const SxRect& s = setup.s;
    const SxRect& d = setup.d;
    const SxSpan& cols = setup.cols;
    const SxSpan& rows = setup.rows;
    mode = setup.mode;
    // Resampling an image into itself depends on the order of its rows.
    std::optional<SxSerialScope> inPlace;
    if (source.data == data) inPlace.emplace();
    const int n = cols.Count();

    if (!SxHasPixels(source)) {
        SxParallelEachRow(rows.first, rows.last + 1, n, [&](int y) { std::memset(GetRow(y) + cols.first, 0, size_t(n)); });
        return;
    }

    const float extentX = s.right - s.left;
    const float extentY = s.bottom - s.top;
    if (mode == SxSampleMode::Box) {
        const float sx = extentX * (1.0f / (d.right - d.left));
        const float sy = extentY * (1.0f / (d.bottom - d.top));
        std::vector<BoxAxis> colAxes(static_cast<size_t>(n));
        for (int i = 0; i < n; ++i) {
            const int x = cols.first + i;
            colAxes[size_t(i)] = MakeBoxAxis((float(x) - d.left) * sx + s.left, (float(x + 1) - d.left) * sx + s.left,
                                             source.width);
        }
        int32_t spanFirst, spanEnd;
        BoxColumnSpan(colAxes, spanFirst, spanEnd);
        SxPerThread<std::vector<uint32_t>> sums([&] { return new std::vector<uint32_t>(size_t(source.width)); });
        SxParallelEachRow(rows.first, rows.last + 1, n, [&](int y) {
            const BoxAxis ay =
                MakeBoxAxis((float(y) - d.top) * sy + s.top, (float(y + 1) - d.top) * sy + s.top, source.height);
            BoxRowGrey(GetRow(y) + cols.first, source, ay, colAxes.data(), n, sums.Local(), spanFirst, spanEnd);
        });
        return;
    }

    const int32_t dW = std::max(SxTruncCoord(d.right - d.left), 1);
    const int32_t dH = std::max(SxTruncCoord(d.bottom - d.top), 1);
    if (mode == SxSampleMode::Nearest) {
        std::vector<int32_t> srcCol(static_cast<size_t>(n));
        for (int i = 0; i < n; ++i) {
            const int32_t c = SxTruncCoord(extentX * (float(cols.first + i) - d.left) / float(dW) + s.left);
            srcCol[size_t(i)] = c >= 0 && c < source.width ? c : -1;
        }
        SxParallelEachRow(rows.first, rows.last + 1, n, [&](int y) {
            SxAlphaByte* dst = GetRow(y) + cols.first;
            const int32_t r = SxTruncCoord(extentY * (float(y) - d.top) / float(dH) + s.top);
            if (r < 0 || r >= source.height) {
                std::memset(dst, 0, size_t(n));
                return;
            }
            const SxAlphaByte* row = source.GetRow(r);
            for (int i = 0; i < n; ++i) {
                const int32_t c = srcCol[size_t(i)];
                dst[i] = c >= 0 ? row[c] : 0;
            }
        });
        return;
    }

    const float rW = 1.0f / float(dW);
    const float rH = 1.0f / float(dH);
    auto sourceX = [&](int x) { return extentX * (float(x) - d.left) * rW + s.left; };
    auto sourceY = [&](int y) { return extentY * (float(y) - d.top) * rH + s.top; };

    if (mode == SxSampleMode::Bilinear) {
        std::vector<FixedAxis> colAxes(static_cast<size_t>(n));
        for (int i = 0; i < n; ++i) colAxes[size_t(i)] = MakeFixedAxis(sourceX(cols.first + i), source.width);
        if (inPlace) {
            // Rows written earlier are read again: no first-step row is kept.
            for (int y = rows.first; y <= rows.last; ++y) {
                const FixedAxis ay = MakeFixedAxis(sourceY(y), source.height);
                const SxAlphaByte* row0 = source.GetRow(ay.i0);
                const SxAlphaByte* row1 = source.GetRow(ay.i1);
                SxAlphaByte* dst = GetRow(y) + cols.first;
                for (int i = 0; i < n; ++i) dst[i] = BilinearGrey(row0, row1, colAxes[size_t(i)], ay.f);
            }
            return;
        }
        // The first step of a source row serves every destination row that
        // reads it (BilinearGrey's upper and lower bytes).
        using Cache = HorizontalRowCache<SxImageAlphaByte, SxAlphaByte, std::vector<FixedAxis>>;
        SxPerThread<Cache> caches([&] { return new Cache(source, colAxes, n); });
        SxParallelRows(rows.first, rows.last + 1, n, [&](int band, int bandEnd) {
            Cache& cache = caches.Local();
            for (int y = band; y < bandEnd; ++y) {
                const FixedAxis ay = MakeFixedAxis(sourceY(y), source.height);
                const SxAlphaByte* upper = cache.Get(ay.i0, ay.i1);
                const SxAlphaByte* lower = cache.Get(ay.i1, ay.i0);
                VerticalPass(upper, lower, ay.f, n, GetRow(y) + cols.first);
            }
        });
        return;
    }

    // Bicubic.
    std::vector<CubicAxis> colAxes(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i) colAxes[size_t(i)] = MakeCubicAxis(sourceX(cols.first + i), source.width);
    SxParallelEachRow(rows.first, rows.last + 1, n, [&](int y) {
        const CubicAxis ay = MakeCubicAxis(sourceY(y), source.height);
        SxAlphaByte* dst = GetRow(y) + cols.first;
        for (int i = 0; i < n; ++i) dst[i] = BicubicGrey(source, colAxes[size_t(i)], ay);
    });
}

void SxImageAlphaByte::Resize(int newWidth, int newHeight, SxSampleMode mode) {
    SxPixelBuffer<SxAlphaByte> buffer(SxAllocPixels<SxAlphaByte>(newWidth, newHeight));
    if (mode == SxSampleMode::Automatic) {
        if (width > newWidth)
            mode = SxSampleMode::Bilinear;
        else if (width < newWidth)
            mode = SxSampleMode::Box;
    }
    {
        // A borrowed view of the new buffer: it lets go of it before it is destroyed.
        struct BorrowedView {
            SxImageAlphaByte image;
            ~BorrowedView() { image.data = nullptr; }
        } target;
        target.image.data = buffer.get();
        target.image.width = newWidth;
        target.image.height = newHeight;
        const SxRect sourceRect(0.0f, 0.0f, float(width), float(height));
        const SxRect destRect(0.0f, 0.0f, float(newWidth), float(newHeight));
        target.image.ResampleRect(*this, &sourceRect, &destRect, mode);
    }
    AdoptBuffer(buffer.release(), newWidth, newHeight);
}
