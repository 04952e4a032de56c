// Stack blur, 16-bit box blur, run-length Gaussian, motion blur and the RGB
// median.

#include "Image/Operations/SxBlurMore.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <new>
#include <type_traits>
#include <vector>

#include "Image/Core/SxSimd.h"

#include "Image/Core/SxAlloc.h"
#include "Image/Core/SxParallel.h"
#include "Image/Core/SxPixelMath.h"
#include "Image/Operations/SxMedianWindow.h"

namespace {


bool SameSize(const SxImageRgbaBytes& a, const SxImageRgbaBytes& b) { return a.width == b.width && a.height == b.height; }

// ---- Stack blur ----
//
// A pass runs along lines of `lanes` independent values (one pixel's four
// channels for the rows, a whole row of channels for the columns). The
// window sum, the sum of the samples entering (offsets 1..r) and of those
// leaving (offsets -r..0) are updated in constant time per output, reading
// the clamped positions directly instead of keeping a circular stack of
// copies: the integer sums are the same.

// Truncating division by d = (r + 1)^2 for sums n below 2^31:
// floor(n / d) = trunc((n + 0.5) * (1 / d)) in double precision. The half
// keeps exact multiples off the rounding edge, and the double product errs by
// far less than the gap 0.5 / d to the next whole number.
struct SmallDivider {
    double inv;
    explicit SmallDivider(int64_t divisor) : inv(1.0 / double(divisor)) {}
    uint8_t operator()(int32_t n) const { return uint8_t(int32_t((double(n) + 0.5) * inv)); }
};
struct LargeDivider {
    uint64_t d;
    explicit LargeDivider(uint64_t divisor) : d(divisor) {}
    uint8_t operator()(uint64_t n) const { return uint8_t(n / d); }
};

// Radii up to this use 32-bit sums and SmallDivider (255 (r + 1)^2 < 2^31).
constexpr int64_t kSmallStackRadius = 2800;

// Sum of 1..m.
inline uint64_t Triangle(int64_t m) { return m <= 0 ? 0 : uint64_t(m) * uint64_t(m + 1) / 2; }

// The sums of position 0 of a line of `count` positions of `lanes` values:
// the weighted window sum, the samples entering (offsets 1..r) and those
// leaving (offsets -r..0), positions past the ends reading the end position.
template <typename Acc, typename At>
void StackStart(int64_t count, int64_t lanes, int64_t r, At&& at, Acc* sum, Acc* in, Acc* outSum) {
    const int64_t last = count - 1;
    // Offsets -r..0 all read position 0: weights 1..r + 1.
    const uint8_t* p0 = at(0);
    const Acc wLeft = Acc(Triangle(r + 1));
    for (int64_t k = 0; k < lanes; ++k) {
        sum[k] = wLeft * Acc(p0[k]);
        outSum[k] = Acc(r + 1) * Acc(p0[k]);
        in[k] = 0;
    }
    // Offsets 1..r: positions inside the line one by one, the rest read the last position.
    const int64_t direct = std::min(r, last - 1);
    for (int64_t i = 1; i <= direct; ++i) {
        const uint8_t* p = at(i);
        const Acc w = Acc(r + 1 - i);
        for (int64_t k = 0; k < lanes; ++k) {
            sum[k] += w * Acc(p[k]);
            in[k] += Acc(p[k]);
        }
    }
    const int64_t firstTail = std::max<int64_t>(1, last);
    if (firstTail <= r) {
        const uint8_t* p = at(last);
        const Acc w = Acc(Triangle(r + 1 - firstTail));
        const Acc n = Acc(r - firstTail + 1);
        for (int64_t k = 0; k < lanes; ++k) {
            sum[k] += w * Acc(p[k]);
            in[k] += n * Acc(p[k]);
        }
    }
}

// Lanes [begin, end) of one step: the output from the sums, then the
// window moved on by one position (leave, enter and centre being the
// positions x - r, x + r + 1 and x + 1, clamped). With out null only the move.
template <typename Acc, typename Div>
inline void StackStepScalar(int64_t begin, int64_t end, const Div& div, uint8_t* out, const uint8_t* leave,
                            const uint8_t* enter, const uint8_t* centre, Acc* sum, Acc* in, Acc* outSum) {
    for (int64_t k = begin; k < end; ++k) {
        if (out) out[k] = div(sum[k]);
        if (!leave) continue;
        Acc sk = sum[k] - outSum[k];
        Acc o = outSum[k] - Acc(leave[k]);
        Acc n = in[k] + Acc(enter[k]);
        sk += n;
        o += Acc(centre[k]);
        n -= Acc(centre[k]);
        sum[k] = sk;
        outSum[k] = o;
        in[k] = n;
    }
}

#if SX_HAVE_SSE2
// Four bytes widened to four 32-bit lanes.
inline __m128i Widen4(const uint8_t* p) {
    int32_t w;
    std::memcpy(&w, p, 4);
    const __m128i z = _mm_setzero_si128();
    return _mm_unpacklo_epi16(_mm_unpacklo_epi8(_mm_cvtsi32_si128(w), z), z);
}
// SmallDivider on four lanes: the same double operations.
inline void Divide4(__m128i n, __m128d inv, uint8_t* out) {
    const __m128d half = _mm_set1_pd(0.5);
    const __m128d lo = _mm_mul_pd(_mm_add_pd(_mm_cvtepi32_pd(n), half), inv);
    const __m128d hi = _mm_mul_pd(_mm_add_pd(_mm_cvtepi32_pd(_mm_shuffle_epi32(n, 0xEE)), half), inv);
    __m128i q = _mm_unpacklo_epi64(_mm_cvttpd_epi32(lo), _mm_cvttpd_epi32(hi));
    q = _mm_packs_epi32(q, q);
    q = _mm_packus_epi16(q, q);
    const int32_t w = _mm_cvtsi128_si32(q);
    std::memcpy(out, &w, 4);
}
#endif

// One step over `lanes` lanes of 32-bit sums; four lanes at a time with SSE2.
inline void StackStepSmall(int64_t lanes, const SmallDivider& div, uint8_t* out, const uint8_t* leave,
                           const uint8_t* enter, const uint8_t* centre, int32_t* sum, int32_t* in, int32_t* outSum) {
    int64_t k = 0;
#if SX_HAVE_SSE2
    const __m128d inv = _mm_set1_pd(div.inv);
    for (; k + 4 <= lanes; k += 4) {
        __m128i* ps = reinterpret_cast<__m128i*>(sum + k);
        __m128i* pi = reinterpret_cast<__m128i*>(in + k);
        __m128i* po = reinterpret_cast<__m128i*>(outSum + k);
        __m128i sk = _mm_loadu_si128(ps);
        if (out) Divide4(sk, inv, out + k);
        if (!leave) continue;
        const __m128i c = Widen4(centre + k);
        __m128i o = _mm_loadu_si128(po);
        __m128i n = _mm_add_epi32(_mm_loadu_si128(pi), Widen4(enter + k));
        sk = _mm_add_epi32(_mm_sub_epi32(sk, o), n);
        o = _mm_add_epi32(_mm_sub_epi32(o, Widen4(leave + k)), c);
        n = _mm_sub_epi32(n, c);
        _mm_storeu_si128(ps, sk);
        _mm_storeu_si128(po, o);
        _mm_storeu_si128(pi, n);
    }
#endif
    StackStepScalar(k, lanes, div, out, leave, enter, centre, sum, in, outSum);
}

template <typename Acc, typename Div>
inline void StackStep(int64_t lanes, const Div& div, uint8_t* out, const uint8_t* leave, const uint8_t* enter,
                      const uint8_t* centre, Acc* sum, Acc* in, Acc* outSum) {
    if constexpr (std::is_same_v<Acc, int32_t>)
        StackStepSmall(lanes, div, out, leave, enter, centre, sum, in, outSum);
    else
        StackStepScalar(0, lanes, div, out, leave, enter, centre, sum, in, outSum);
}

// One stack-blur pass over `count` positions of `lanes` values each. at(i)
// gives the lanes of position i; outAt(i) where its results go.
template <typename Acc, typename Div, typename At, typename OutAt>
void StackPass(int64_t count, int64_t lanes, int64_t r, const Div& div, At&& at, OutAt&& outAt, Acc* sum, Acc* in,
               Acc* outSum) {
    const int64_t last = count - 1;
    auto clampPos = [last](int64_t i) { return i < 0 ? 0 : (i > last ? last : i); };
    StackStart(count, lanes, r, at, sum, in, outSum);
    for (int64_t x = 0; x < last; ++x)
        StackStep(lanes, div, outAt(x), at(clampPos(x - r)), at(clampPos(x + r + 1)), at(x + 1), sum, in, outSum);
    StackStep<Acc>(lanes, div, outAt(last), nullptr, nullptr, nullptr, sum, in, outSum);
}

// Rows first, then columns. The columns at output row y read the row
// pass's rows y - r .. y + r + 1 (clamped), so the row pass fills a ring of
// 2r + 2 rows on demand instead of an image-sized plane.
// Both passes on the driver's threads: the row pass into a whole plane in
// bands of rows, then the column pass in bands of columns, each band running
// the unchanged sums down all rows of its own lanes. All memory comes first.
template <typename Acc, typename Div>
void ThreadedStackBlurPasses(const SxImageRgbaBytes& src, SxImageRgbaBytes& dst, int64_t r, const Div& div) {
    const int64_t w = src.width, h = src.height;
    const int64_t lanes = w * 4;
    constexpr int64_t kBandLanes = 256;
    std::unique_ptr<SxRgbaBytes, void (*)(SxRgbaBytes*)> plane(SxAllocPixels<SxRgbaBytes>(w, h),
                                                               SxFreePixels<SxRgbaBytes>);
    const uint8_t* planeBytes = reinterpret_cast<const uint8_t*>(plane.get());
    struct Sums {
        std::vector<Acc> sum, in, outSum;
    };
    SxPerThread<Sums> sums([] {
        return new Sums{std::vector<Acc>(kBandLanes), std::vector<Acc>(kBandLanes), std::vector<Acc>(kBandLanes)};
    });
    SxParallelEachRow(0, int(h), w, [&](int y) {
        const uint8_t* row = reinterpret_cast<const uint8_t*>(src.GetRow(y));
        uint8_t* o = reinterpret_cast<uint8_t*>(plane.get()) + y * lanes;
        Acc rowSum[4], rowIn[4], rowOut[4];
        StackPass<Acc>(
            w, 4, r, div, [row](int64_t x) { return row + x * 4; }, [o](int64_t x) { return o + x * 4; }, rowSum, rowIn,
            rowOut);
    });
    uint8_t* dstBytes = reinterpret_cast<uint8_t*>(dst.pixels);
    const int bands = int((lanes + kBandLanes - 1) / kBandLanes);
    SxParallelEachRow(0, bands, kBandLanes / 4 * h, [&](int band) {
        const int64_t c0 = int64_t(band) * kBandLanes;
        Sums& s = sums.Local();
        StackPass<Acc>(
            h, std::min(kBandLanes, lanes - c0), r, div, [&](int64_t y) { return planeBytes + y * lanes + c0; },
            [&](int64_t y) { return dstBytes + y * lanes + c0; }, s.sum.data(), s.in.data(), s.outSum.data());
    });
}

template <typename Acc, typename Div>
void StackBlurPasses(const SxImageRgbaBytes& src, SxImageRgbaBytes& dst, int64_t r, const Div& div) {
    const int64_t w = src.width, h = src.height;
    if (SxParallelSlotCount() > 1 && w * h >= 2 * int64_t(SxParallelBandRows(1))) {
        ThreadedStackBlurPasses<Acc>(src, dst, r, div);
        return;
    }
    const int64_t lanes = w * 4;
    const int64_t ringRows = std::min(h, 2 * r + 2);
    std::unique_ptr<SxRgbaBytes, void (*)(SxRgbaBytes*)> ring(SxAllocPixels<SxRgbaBytes>(w, ringRows),
                                                              SxFreePixels<SxRgbaBytes>);
    uint8_t* ringBytes = reinterpret_cast<uint8_t*>(ring.get());
    const size_t laneCount = static_cast<size_t>(lanes);
    std::vector<Acc> sum(laneCount), in(laneCount), outSum(laneCount);
    Acc rowSum[4], rowIn[4], rowOut[4];
    int64_t rowsDone = 0;
    // Row i of the row pass; computing it may reuse the slot of row i - ringRows.
    auto rowAt = [&](int64_t i) -> const uint8_t* {
        for (; rowsDone <= i; ++rowsDone) {
            const uint8_t* row = reinterpret_cast<const uint8_t*>(src.GetRow(int(rowsDone)));
            uint8_t* o = ringBytes + (rowsDone % ringRows) * lanes;
            StackPass<Acc>(
                w, 4, r, div, [row](int64_t x) { return row + x * 4; }, [o](int64_t x) { return o + x * 4; }, rowSum,
                rowIn, rowOut);
        }
        return ringBytes + (i % ringRows) * lanes;
    };
    uint8_t* dstBytes = reinterpret_cast<uint8_t*>(dst.pixels);
    StackPass<Acc>(
        h, lanes, r, div, rowAt, [dstBytes, lanes](int64_t y) { return dstBytes + y * lanes; }, sum.data(), in.data(),
        outSum.data());
}

// ---- 16-bit box blur ----
//
// Written as the grey box pass defines it: float column sums and counts,
// each column brought to row y just before it enters the row sum, the row
// sweep starting at max(x0 - 2r, -r); the float sums are inexact beyond 2^24,
// so the order of the additions is part of the result.

constexpr float kMaxRadiusArg = 16777216.0f;

void BoxPass16(const SxImageAlpha16& src, SxImageAlpha16& dst, int64_t x0, int64_t x1, int64_t y0, int64_t y1,
               int64_t r) {
    const int64_t w = src.width, h = src.height;
    const int64_t lo = std::max<int64_t>(x0 - r, 0), hi = std::min<int64_t>(x1 + r, w - 1);
    std::vector<float> col(size_t(w), 0.0f), cnt(size_t(w), 0.0f);
    for (int64_t y = std::max<int64_t>(y0 - r, 0); y <= std::min<int64_t>(y0 + r - 1, h - 1); ++y) {
        const uint16_t* row = src.GetRow(int(y));
        for (int64_t x = lo; x <= hi; ++x) {
            col[size_t(x)] += float(row[x]);
            cnt[size_t(x)] += 1.0f;
        }
    }
    std::vector<uint16_t> out(size_t(x1 - x0 + 1));
    for (int64_t y = y0; y <= y1; ++y) {
        const uint16_t* addRow = y + r < h ? src.GetRow(int(y + r)) : nullptr;
        const uint16_t* subRow = y - r >= 0 ? src.GetRow(int(y - r)) : nullptr;
        float rs = 0.0f, rc = 0.0f;
        for (int64_t s = std::max(x0 - 2 * r, -r); s <= x1; ++s) {
            const int64_t ca = s + r;
            if (ca >= 0 && ca < w) {
                if (addRow) {
                    col[size_t(ca)] += float(addRow[ca]);
                    cnt[size_t(ca)] += 1.0f;
                }
                if (subRow) {
                    col[size_t(ca)] -= float(subRow[ca]);
                    cnt[size_t(ca)] -= 1.0f;
                }
                rs += col[size_t(ca)];
                rc += cnt[size_t(ca)];
            }
            const int64_t cs = s - r;
            if (cs >= x0 - r && cs >= 0) {
                rs -= col[size_t(cs)];
                rc -= cnt[size_t(cs)];
            }
            if (s >= x0) {
                const float m = rs / rc;
                out[size_t(s - x0)] = !(m > 0.0f) ? 0 : (m >= 65535.0f ? 65535 : uint16_t(m));
            }
        }
        std::memcpy(dst.GetRow(int(y)) + x0, out.data(), out.size() * sizeof(uint16_t));
    }
}

void CopyGrey16(const SxImageAlpha16& src, SxImageAlpha16& dst) {
    if (src.data == dst.data) return;
    const int w = std::min(src.width, dst.width);
    const int h = std::min(src.height, dst.height);
    for (int y = 0; y < h; ++y) std::memcpy(dst.GetRow(y), src.GetRow(y), size_t(w) * sizeof(uint16_t));
}

// ---- Gaussian ----

constexpr int64_t kMaxGaussianHalfWidth = int64_t(1) << 20;

struct GaussianTaps {
    int64_t L = 0;
    std::vector<int64_t> prefix;  // P[0] = 0, P[j + 1] = P[j] + tap[j], j < 2L
    // Taps 0 .. 2L - 1 as 16-bit values, zero-padded to a multiple of 8, for
    // lines summed term by term; empty when 2L x 255 x 255 would pass 2^31.
    std::vector<int16_t> taps16;
};

// Half-widths up to this sum term by term in 32 bits.
constexpr int64_t kDirectHalfWidth = 16000;

GaussianTaps MakeTaps(double radius, bool* ok) {
    GaussianTaps t;
    *ok = false;
    const double ln255 = std::log(255.0);
    const double e = std::fabs(radius * double(1.35f)) + 1.0;
    const double s = e / std::sqrt(2.0 * ln255);
    const double halfWidth = std::ceil(std::sqrt(2.0 * s * s * ln255));
    if (!(halfWidth >= 1.0) || halfWidth > double(kMaxGaussianHalfWidth)) return t;
    t.L = int64_t(halfWidth);
    std::vector<int64_t> tap(size_t(2 * t.L + 1));
    tap[size_t(t.L)] = 255;
    for (int64_t i = 1; i <= t.L; ++i) {
        const double di = double(i);
        const int64_t v = int64_t(255.0 * std::exp(-(di * di) / (2.0 * s * s)));
        tap[size_t(t.L + i)] = v;
        tap[size_t(t.L - i)] = v;
    }
    t.prefix.assign(size_t(2 * t.L + 1), 0);
    for (int64_t j = 0; j < 2 * t.L; ++j) t.prefix[size_t(j + 1)] = t.prefix[size_t(j)] + tap[size_t(j)];
    if (t.L <= kDirectHalfWidth) {
        t.taps16.assign(size_t((2 * t.L + 7) / 8 * 8), 0);
        for (int64_t j = 0; j < 2 * t.L; ++j) t.taps16[size_t(j)] = int16_t(tap[size_t(j)]);
    }
    *ok = true;
    return t;
}

// floor(n / d) for 0 <= n < 2^49 as trunc((n + 0.5) * (1 / d)) in double
// precision (see SmallDivider): much cheaper than an integer division.
inline uint8_t DivideByWeights(int64_t n, double inv) { return uint8_t(int64_t((double(n) + 0.5) * inv)); }

// Scratch of the line blur, sized for the longest line.
struct GaussianScratch {
    std::vector<int32_t> runEnd;
    std::vector<uint8_t> out;
    std::vector<int16_t> padded;
    GaussianScratch(int64_t longest, const GaussianTaps& t)
        : runEnd(size_t(longest)), out(size_t(longest)), padded(t.taps16.empty() ? 0 : size_t(longest) + t.taps16.size() + 8) {}
};

// sum(tap[k] x padded[p + k]) over the zero-padded taps; 32-bit sums fit
// (2L x 255 x 255 < 2^31).
inline int32_t DirectSum(const int16_t* taps, const int16_t* padded, int64_t count) {
    int64_t k = 0;
    int32_t sum = 0;
#if SX_HAVE_SSE2
    __m128i acc = _mm_setzero_si128();
    for (; k + 8 <= count; k += 8)
        acc = _mm_add_epi32(acc, _mm_madd_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(taps + k)),
                                                _mm_loadu_si128(reinterpret_cast<const __m128i*>(padded + k))));
    acc = _mm_add_epi32(acc, _mm_shuffle_epi32(acc, 0x4E));
    acc = _mm_add_epi32(acc, _mm_shuffle_epi32(acc, 0xB1));
    sum = _mm_cvtsi128_si32(acc);
#endif
    for (; k < count; ++k) sum += int32_t(taps[k]) * int32_t(padded[k]);
    return sum;
}

// Blurs line[0..n-1] in place. Each value is the integer sum of the taps
// times the values under the window, divided by P[2L]. Lines of long runs
// of equal values sum run by run through the prefix sums; lines of short
// runs term by term: the same whole-number sums either way.
void GaussianLine(uint8_t* line, int64_t n, const GaussianTaps& t, GaussianScratch& scratch) {
    const int64_t L = t.L;
    const int64_t* P = t.prefix.data();
    const int64_t total = P[2 * L];
    const double inv = 1.0 / double(total);
    std::vector<uint8_t>& out = scratch.out;
    int64_t runs = 1;
    for (int64_t q = 0; q + 1 < n; ++q) runs += line[q] != line[q + 1];
    const int64_t first = line[0], last = line[n - 1];
    if (!t.taps16.empty() && runs * 8 > n) {
        // Short runs: the line padded with its end values, then term by term.
        int16_t* padded = scratch.padded.data();
        const int64_t width = int64_t(t.taps16.size());
        for (int64_t j = 0; j < n + width; ++j) {
            const int64_t q = j - L;
            padded[j] = int16_t(q < 0 ? first : (q >= n ? last : line[q]));
        }
        for (int64_t p = 0; p < n; ++p) out[size_t(p)] = DivideByWeights(DirectSum(t.taps16.data(), padded + p, width), inv);
        std::memcpy(line, out.data(), size_t(n));
        return;
    }
    // Where each position's run of equal values ends.
    int32_t* runEnd = scratch.runEnd.data();
    runEnd[n - 1] = int32_t(n - 1);
    for (int64_t q = n - 2; q >= 0; --q) runEnd[q] = line[q] == line[q + 1] ? runEnd[q + 1] : int32_t(q);
    for (int64_t p = 0; p < n; ++p) {
        int64_t sum = 0;
        if (p < L) sum += first * P[L - p];  // offsets before the line's start
        const int64_t qa = std::max<int64_t>(p - L, 0);
        const int64_t qb = std::min<int64_t>(p + L - 1, n - 1);
        for (int64_t q = qa; q <= qb;) {
            const int64_t e = std::min<int64_t>(runEnd[q], qb);
            sum += int64_t(line[q]) * (P[e - p + L + 1] - P[q - p + L]);
            q = e + 1;
        }
        if (p + L - 1 > n - 1) sum += last * (total - P[n - p + L]);  // offsets past the line's end
        out[size_t(p)] = DivideByWeights(sum, inv);
    }
    std::memcpy(line, out.data(), size_t(n));
}

// ---- Motion blur ----

constexpr float kMaxMotionLength = 1073741824.0f;  // 2^30

void MotionBlurRows(const SxImageRgbaBytes& src, SxImageRgbaBytes& dst, int64_t n, double angle) {
    const int64_t w = src.width, h = src.height;
    const int64_t dx = int64_t(std::cos(angle) * double(n));
    const int64_t dy = int64_t(std::sin(angle) * double(n));
    const int64_t sx = dx > 0 ? 1 : (dx < 0 ? -1 : 0);
    const int64_t sy = dy > 0 ? 1 : (dy < 0 ? -1 : 0);
    const int64_t adx = dx < 0 ? -dx : dx, ady = dy < 0 ? -dy : dy;
    const bool xMajor = adx >= ady;
    const int64_t major = std::max(adx, ady), minor = std::min(adx, ady);
    SxParallelEachRow(0, int(h), w * n, [&](int row) {
        const int64_t y = row;
        SxRgbaBytes* out = dst.GetRow(row);
        for (int64_t x = 0; x < w; ++x) {
            int64_t px = x, py = y, e = 2 * minor - major;
            uint64_t sa = 0, sr = 0, sg = 0, sb = 0, k = 0;
            for (int64_t i = 0; i < n; ++i) {
                const SxRgbaBytes p = src.pixels[py * w + px];
                sa += p.alpha;
                sr += uint64_t(p.red) * p.alpha;
                sg += uint64_t(p.green) * p.alpha;
                sb += uint64_t(p.blue) * p.alpha;
                ++k;
                if (e >= 0 && major > 0) {
                    while (e >= 0) {
                        if (xMajor) py += sy;
                        else if (dx != 0) px += sx;
                        e -= 2 * major;
                    }
                }
                if (xMajor) px += sx;
                else py += sy;
                if (px < 0 || px >= w || py < 0 || py >= h) break;
                e += 2 * minor;
            }
            SxRgbaBytes& d = out[x];
            const uint64_t a = sa / k;
            d.alpha = uint8_t(a);
            if (a != 0) {
                d.red = uint8_t(sr / sa);
                d.green = uint8_t(sg / sa);
                d.blue = uint8_t(sb / sa);
            }
        }
    });
}

}  // namespace

// ---- Median window (shared with the histogram median filter) ----

namespace {

void MedianBand(const SxImageRgbaBytes& src, SxImageRgbaBytes& dst, int r, uint32_t target, bool alphaFromSource,
                std::vector<const SxRgbaBytes*>& rows, int bandBegin, int bandEnd);

void MedianRows(const SxImageRgbaBytes& src, SxImageRgbaBytes& dst, int r, uint32_t target, bool alphaFromSource) {
    const int w = src.width, h = src.height;
    // Every band's row table is had before any band writes.
    SxPerThread<std::vector<const SxRgbaBytes*>> rowTables(
        [r] { return new std::vector<const SxRgbaBytes*>(size_t(2 * int64_t(r) + 1)); });
    SxParallelRows(0, h, int64_t(w) * (2 * int64_t(r) + 1), [&](int bandBegin, int bandEnd) {
        MedianBand(src, dst, r, target, alphaFromSource, rowTables.Local(), bandBegin, bandEnd);
    });
}

// Rows [bandBegin, bandEnd) of the median window; every row starts its
// histograms afresh.
void MedianBand(const SxImageRgbaBytes& src, SxImageRgbaBytes& dst, int r, uint32_t target, bool alphaFromSource,
                std::vector<const SxRgbaBytes*>& rows, int bandBegin, int bandEnd) {
    const int w = src.width, h = src.height;
    struct Channel {
        uint32_t count[256];
        int median;
        uint32_t below;  // window values < median
    };
    Channel ch[3];
    auto clampX = [w](int x) { return x < 0 ? 0 : (x >= w ? w - 1 : x); };
    auto clampY = [h](int y) { return y < 0 ? 0 : (y >= h ? h - 1 : y); };
    auto add = [&ch](const SxRgbaBytes& p, int delta) {
        const uint8_t v[3] = {p.red, p.green, p.blue};
        for (int c = 0; c < 3; ++c) {
            ch[c].count[v[c]] += uint32_t(delta);
            if (v[c] < ch[c].median) ch[c].below += uint32_t(delta);
        }
    };
    // Moves each channel's median to the smallest v with count(<= v) >= target.
    auto settle = [&ch, target]() {
        for (Channel& c : ch) {
            while (c.median < 255 && c.below + c.count[c.median] < target) c.below += c.count[c.median++];
            while (c.median > 0 && c.below >= target) c.below -= c.count[--c.median];
        }
    };
    for (int y = bandBegin; y < bandEnd; ++y) {
        for (int dy = -r; dy <= r; ++dy) rows[size_t(dy + r)] = src.GetRow(clampY(y + dy));
        for (Channel& c : ch) {
            std::memset(c.count, 0, sizeof c.count);
            c.median = 0;
            c.below = 0;
        }
        for (const SxRgbaBytes* row : rows)
            for (int dx = -r; dx <= r; ++dx) add(row[clampX(dx)], 1);
        SxRgbaBytes* out = dst.GetRow(y);
        for (int x = 0; x < w; ++x) {
            if (x > 0) {
                const int leave = clampX(x - r - 1), enter = clampX(x + r);
                if (leave != enter)
                    for (const SxRgbaBytes* row : rows) {
                        add(row[leave], -1);
                        add(row[enter], 1);
                    }
            }
            settle();
            // No median reaches the target (a target above the window size): 0.
            SxRgbaBytes& d = out[x];
            uint8_t m[3];
            for (int c = 0; c < 3; ++c)
                m[c] = ch[c].below + ch[c].count[ch[c].median] >= target ? uint8_t(ch[c].median) : 0;
            d.red = m[0];
            d.green = m[1];
            d.blue = m[2];
            if (alphaFromSource) d.alpha = src.GetRow(y)[x].alpha;
        }
    }
}

}  // namespace

void SxMedianWindowFilter(const SxImageRgbaBytes& src, SxImageRgbaBytes& dst, int r, uint32_t target,
                          bool alphaFromSource) {
    if (!SxHasPixels(src) || r < 0 || dst.width != src.width || dst.height != src.height) return;
    if (src.pixels == dst.pixels) {
        const SxImageRgbaBytes copy(src);
        MedianRows(copy, dst, r, target, alphaFromSource);
    } else {
        MedianRows(src, dst, r, target, alphaFromSource);
    }
}

void SxStackBlur(const SxImageRgbaBytes* source, SxImageRgbaBytes* destination, float radius) {
    if (!SxHasPixels(source) || !SxHasPixels(destination)) return;
    if (!(radius >= 1.0f)) {
        destination->CopyPixelsFrom(*source);
        return;
    }
    if (!SameSize(*source, *destination)) return;
    const int64_t r = int64_t(std::min(radius, kMaxRadiusArg));
    if (r <= kSmallStackRadius)
        StackBlurPasses<int32_t>(*source, *destination, r, SmallDivider((r + 1) * (r + 1)));
    else
        StackBlurPasses<uint64_t>(*source, *destination, r, LargeDivider(uint64_t((r + 1) * (r + 1))));
}

void SxBoxBlurAlpha16(const SxImageAlpha16* source, SxImageAlpha16* destination, const SxRect* rect, float radius) {
    if (!SxHasPixels(source) || !SxHasPixels(destination)) return;
    if (!(radius >= 1.0f)) {
        CopyGrey16(*source, *destination);
        return;
    }
    int64_t x0 = 0, y0 = 0;
    int64_t x1 = std::min(source->width, destination->width) - 1;
    int64_t y1 = std::min(source->height, destination->height) - 1;
    if (rect) {
        x0 = std::max<int64_t>(x0, SxTruncCoord(rect->left));
        y0 = std::max<int64_t>(y0, SxTruncCoord(rect->top));
        x1 = std::min<int64_t>(x1, SxTruncCoord(rect->right));
        y1 = std::min<int64_t>(y1, SxTruncCoord(rect->bottom));
    }
    if (x1 < x0 || y1 < y0) return;
    // r = trunc(R + 0.5); a radius of max(w, h) already covers the image.
    const int64_t limit = std::max(source->width, source->height);
    const float t = std::min(radius, kMaxRadiusArg) + 0.5f;
    const int64_t r = t < float(limit) ? int64_t(t) : limit;
    if (source->data == destination->data) {
        const SxImageAlpha16 copy(*source);
        BoxPass16(copy, *destination, x0, x1, y0, y1, r);
    } else {
        BoxPass16(*source, *destination, x0, x1, y0, y1, r);
    }
}

void SxGaussianBlurAlpha(SxImageAlphaByte* image, double radius) {
    if (!SxHasPixels(image) || !(radius > 0.0) || !std::isfinite(radius)) return;
    bool ok = false;
    const GaussianTaps taps = MakeTaps(radius, &ok);
    if (!ok) return;
    const int64_t w = image->width, h = image->height;
    const int64_t longest = std::max(w, h);
    // Each thread's buffers are had before any line is written.
    constexpr int64_t kBlock = 32;
    struct Work {
        GaussianScratch scratch;
        std::vector<uint8_t> columns;
    };
    SxPerThread<Work> work([&] {
        return new Work{GaussianScratch(longest, taps), std::vector<uint8_t>(size_t(kBlock) * size_t(h))};
    });
    // Columns are gathered a block at a time, reading whole row pieces;
    // the blocks, then the rows, go to the driver's threads.
    const int blocks = int((w + kBlock - 1) / kBlock);
    SxParallelEachRow(0, blocks, kBlock * h, [&](int block) {
        GaussianScratch& scratch = work.Local().scratch;
        std::vector<uint8_t>& columns = work.Local().columns;
        const int64_t x0 = int64_t(block) * kBlock;
        const int64_t b = std::min(kBlock, w - x0);
        for (int64_t y = 0; y < h; ++y) {
            const uint8_t* row = image->data + y * w + x0;
            for (int64_t i = 0; i < b; ++i) columns[size_t(i * h + y)] = row[i];
        }
        for (int64_t i = 0; i < b; ++i) GaussianLine(columns.data() + i * h, h, taps, scratch);
        for (int64_t y = 0; y < h; ++y) {
            uint8_t* row = image->data + y * w + x0;
            for (int64_t i = 0; i < b; ++i) row[i] = columns[size_t(i * h + y)];
        }
    });
    SxParallelEachRow(0, int(h), w, [&](int y) { GaussianLine(image->GetRow(y), w, taps, work.Local().scratch); });
}

void SxMotionBlur(const SxImageRgbaBytes* source, SxImageRgbaBytes* destination, float length, float angle) {
    if (!SxHasPixels(source) || !SxHasPixels(destination) || !SameSize(*source, *destination)) return;
    if (!std::isfinite(length) || !std::isfinite(angle) || !(length >= 1.0f)) return;
    const int64_t n = int64_t(std::min(length, kMaxMotionLength));
    if (source->pixels == destination->pixels) {
        const SxImageRgbaBytes copy(*source);
        MotionBlurRows(copy, *destination, n, double(angle));
    } else {
        MotionBlurRows(*source, *destination, n, double(angle));
    }
}

void SxMedianBlur(const SxImageRgbaBytes* source, SxImageRgbaBytes* destination, float radius) {
    if (!SxHasPixels(source) || !SxHasPixels(destination)) return;
    if (!(radius > 0.0f) || 3.0f * radius > float(destination->width) ||
        3.0f * radius > float(destination->height)) {
        destination->CopyPixelsFrom(*source);
        return;
    }
    if (!SameSize(*source, *destination)) return;
    const int r = int(std::round(radius));
    const uint64_t n = 2 * uint64_t(r) + 1;
    const uint32_t target = uint32_t((n * n + 1) / 2);
    SxMedianWindowFilter(*source, *destination, r, target, true);
}
