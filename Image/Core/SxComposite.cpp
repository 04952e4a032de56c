// Copying, "over" compositing, alpha operations and pixel blends of the
// colour image. Every whole-image operation is a row kernel called by a thin
// driver that works out (and clips) the rows and columns once.

#include <algorithm>
#include <cmath>
#include <cstring>

#include "Image/Core/SxImage.h"
#include "Image/Core/SxParallel.h"
#include "Image/Core/SxPixelMath.h"
#include "Image/Core/SxSimd.h"

namespace {

// Keeps the three colour bytes of a word and clears its low byte, the alpha. ColourMaskRow uses it
// to force alpha to 255, and InvertColors XORs with it so that each colour byte x becomes 255 - x
// while alpha stays.
constexpr SxColorWord kColourMask = 0xFFFFFF00u;

// ---- Row kernels ----

#if SX_HAVE_AVX2
// OverRow eight pixels at a time; returns how many it did.
SX_TARGET_AVX2 int OverRow_Avx2(SxRgbaBytes* dst, const SxRgbaBytes* src, int n, uint32_t o) {
    // Isolates the alpha byte of each 32-bit lane, and is also the value 255 that a fully opaque
    // lane is compared against.
    const __m256i lowByte = _mm256_set1_epi32(0xFF);
    const __m256i opacity = _mm256_set1_epi32(int(o));
    int i = 0;
    for (; i + 8 <= n; i += 8) {
        const __m256i s = SxLoad8(src + i);
        __m256i a = _mm256_and_si256(s, lowByte);
        // At o == 255 the multiply is skipped, so the effective alpha is exactly the source alpha.
        if (o != 255) a = SxMulDiv255x8(a, opacity);
        // All eight effective alphas are zero, so the destination pixels stay as they are.
        if (_mm256_testz_si256(a, a)) continue;
        // All eight lanes are opaque, so the source pixels are copied whole, alpha included.
        if (_mm256_movemask_ps(_mm256_castsi256_ps(_mm256_cmpeq_epi32(a, lowByte))) == 0xFF) {
            SxStore8(dst + i, s);
            continue;
        }
        // Mixed alphas: one blend call handles all eight, including any lanes at 0 or 255.
        SxStore8(dst + i, SxOverBlend8(SxLoad8(dst + i), s, a));
    }
    // A multiple of 8 no greater than n; for n = 21 it returns 16, and OverRow finishes from
    // there.
    return i;
}
#endif

// Over of `n` pixels where the effective alpha is the source alpha (o = 255)
// or the source alpha times o/255; at 255 the whole source pixel is copied.
// The vector paths are SxOverBlend8 (AVX2, eight pixels at a time) and
// SxOverBlend4 (four).
void OverRow(SxRgbaBytes* dst, const SxRgbaBytes* src, int n, uint32_t o) {
    int i = 0;
#if SX_HAVE_AVX2
    // AVX2 takes the whole blocks of eight, SSE2 continues at i with blocks of four, and the
    // scalar loop takes the rest. For n = 21 that is 16, 4 and 1 pixels.
    if (SxUseAvx2()) i = OverRow_Avx2(dst, src, n, o);
#endif
#if SX_HAVE_SSE2
    const __m128i lowByte = _mm_set1_epi32(0xFF);
    const __m128i opacity = _mm_set1_epi32(int(o));
    for (; i + 4 <= n; i += 4) {
        const __m128i s = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + i));
        __m128i a = _mm_and_si128(s, lowByte);
        if (o != 255) a = SxMulDiv255x(a, opacity);
        // Each set bit marks a lane whose effective alpha is zero; 0xF means all four are.
        const int zeroBits = _mm_movemask_ps(_mm_castsi128_ps(_mm_cmpeq_epi32(a, _mm_setzero_si128())));
        if (zeroBits == 0xF) continue;
        // 0xF here means all four effective alphas are 255, so the source is stored unchanged.
        const int fullBits = _mm_movemask_ps(_mm_castsi128_ps(_mm_cmpeq_epi32(a, lowByte)));
        if (fullBits == 0xF) {
            _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + i), s);
            continue;
        }
        // A lane at a = 255 is a source pixel of alpha 255, which the blend
        // gives back unchanged.
        __m128i* d = reinterpret_cast<__m128i*>(dst + i);
        _mm_storeu_si128(d, SxOverBlend4(_mm_loadu_si128(d), s, a));
    }
#endif
    // The last n % 4 pixels, or all of them when no vector path is built.
    for (; i < n; ++i) {
        const SxColorWord s = SxLoadWord(src + i);
        // Alpha is the low byte of the word; o == 255 skips the scale so the value is the source's
        // own.
        const uint32_t a = o == 255 ? (s & 0xFFu) : SxMulDiv255(s & 0xFFu, o);
        if (a == 0) continue;
        if (a == 255) {
            SxStoreWord(dst + i, s);
            continue;
        }
        SxStoreWord(dst + i, SxOverBlend(SxLoadWord(dst + i), s, a));
    }
}

// Over of one colour with the effective alpha alphaOf[mask]; alpha 255 and the
// colour's red, green and blue at 255.
void ColourMaskRow(SxRgbaBytes* dst, const SxAlphaByte* mask, int n, SxColorWord colour, const uint8_t* alphaOf) {
    // Stored when the effective alpha reaches 255: the colour's red, green and blue with alpha
    // forced to 255.
    const SxColorWord opaque = (colour & kColourMask) | 0xFFu;
    for (int i = 0; i < n; ++i) {
        // The table already folds together the colour's alpha, the mask value and any inversion,
        // so each pixel costs one lookup.
        const uint32_t a = alphaOf[mask[i]];
        if (a == 0) continue;
        if (a == 255) {
            SxStoreWord(dst + i, opaque);
            continue;
        }
        SxStoreWord(dst + i, SxOverBlend(SxLoadWord(dst + i), colour, a));
    }
}

// The double-precision over used with a mask; no shortcuts.
SxColorWord MaskedOver(SxColorWord d, SxColorWord s, int a) {
    // dA is the destination alpha; a is the effective source alpha, 0..255.
    const int dA = int(d & 0xFFu);
    // o is the resulting alpha, a + dA * (255 - a) / 255. For dA = 255 it is 255 whatever a is.
    const double o = double((255 - dA) * a) / 255.0 + double(dA);
    // k = dA * (255 - a) / 255, the destination's weight in each colour channel. The colours are
    // (cS * a + cD * k) / o, rounded by + 0.5. Example: dA = 255, a = 128, cS = 255, cD = 0 gives
    // 32640 / 255 + 0.5, so 128.
    const double k = o - double(a);
    // The alpha is truncated, not rounded, unlike the colour channels.
    uint32_t out = uint32_t(o) & 0xFFu;
    // o is 0 only when dA and a are both 0; the result is then the all-zero word, with the colour
    // dropped.
    if (o != 0.0) {
        const double r = 1.0 / o;
        // Shifts 8, 16 and 24 are the three colour bytes; the alpha at shift 0 was set above.
        for (int shift = 8; shift <= 24; shift += 8) {
            const int cX = int((s >> shift) & 0xFFu);
            const int dX = int((d >> shift) & 0xFFu);
            const double v = (double(cX * a) + double(dX) * k) * r + 0.5;
            out |= (uint32_t(v) & 0xFFu) << shift;
        }
    }
    return out;
}

// a = mask * source alpha / 255 in integer division.
void MaskedRow(SxRgbaBytes* dst, const SxRgbaBytes* src, const SxAlphaByte* mask, int n) {
    for (int i = 0; i < n; ++i) {
        const SxColorWord s = SxLoadWord(src + i);
        // Integer division truncates: mask 128 with alpha 255 gives 128, and mask 1 with alpha 254
        // gives 0.
        const int a = int(mask[i]) * int(s & 0xFFu) / 255;
        SxStoreWord(dst + i, MaskedOver(SxLoadWord(dst + i), s, a));
    }
}

// a = trunc(mask * opacity * source alpha / 255) in single precision.
void MaskedRowWithOpacity(SxRgbaBytes* dst, const SxRgbaBytes* src, const SxAlphaByte* mask, int n, float opacity) {
    for (int i = 0; i < n; ++i) {
        const SxColorWord s = SxLoadWord(src + i);
        // Example: mask 255, opacity 0.5, alpha 200 gives 255 * 0.5 * 200 / 255 = 100.
        const float fa = float(mask[i]) * opacity * float(s & 0xFFu) / 255.0f;
        // Limited to 0..255, so an opacity above 1 cannot push the alpha past a byte.
        const int a = SxTruncClampInt(fa, 0, 255, 0);
        SxStoreWord(dst + i, MaskedOver(SxLoadWord(dst + i), s, a));
    }
}

// Replaces the alpha byte of each pixel by table[alpha].
void AlphaTableRow(SxRgbaBytes* dst, int n, const uint8_t* table) {
    // Only the alpha changes; the caller builds the 256-entry table once per call.
    for (int i = 0; i < n; ++i) dst[i].alpha = table[dst[i].alpha];
}

// trunc(cX * t + pX * u) clamped, with u = 1 - t.
inline uint8_t LerpChannel(uint32_t c, uint32_t p, float t, float u) {
    // t = 0 gives back p, and t = 1 gives c.
    return SxTruncClampByte(float(c) * t + float(p) * u);
}

#if SX_HAVE_AVX2
// TowardColourRow on 32 bytes at a time; returns how many bytes it did.
// kBounded: the colour's parts and u are within +-2^20, so every sum is
// finite and far inside the int range.
template <bool kBounded>
SX_TARGET_AVX2 inline __m256i TowardColour8(__m256i q, __m256 part, __m256 u) {
    // part + q * u in each lane; the conversion takes the kBounded shortcut only when the caller
    // has proved the bounds.
    return SxTruncForPack8<kBounded>(_mm256_add_ps(part, _mm256_mul_ps(_mm256_cvtepi32_ps(q), u)));
}
template <bool kBounded>
SX_TARGET_AVX2 int64_t TowardColourRowAvx2(uint8_t* bytes, int64_t count, const float* colourPart, float u) {
    // The four per-byte products, repeated to fill eight lanes.
    const __m256 part = _mm256_setr_ps(colourPart[0], colourPart[1], colourPart[2], colourPart[3], colourPart[0],
                                       colourPart[1], colourPart[2], colourPart[3]);
    const __m256 fu = _mm256_set1_ps(u);
    int64_t i = 0;
    // 32 bytes, eight pixels, per step; the return is a multiple of 32, so the next loop still
    // starts at the first byte of a pixel.
    for (; i + 32 <= count; i += 32) {
        const SxBytes8x4 b = SxUnpackBytes8(SxLoad8(bytes + i));
        SxStore8(bytes + i, SxPackBytes8(TowardColour8<kBounded>(b.q[0], part, fu), TowardColour8<kBounded>(b.q[1], part, fu),
                                         TowardColour8<kBounded>(b.q[2], part, fu), TowardColour8<kBounded>(b.q[3], part, fu)));
    }
    return i;
}
#endif

// LerpChannel on every byte of `n` pixels toward one colour, whose products
// with t (colourPart, one per byte of a pixel in memory order) are the same
// for every pixel: byte = trunc(colourPart + p * u), clamped.
void TowardColourRow(SxRgbaBytes* row, int n, const float* colourPart, float u) {
    uint8_t* bytes = reinterpret_cast<uint8_t*>(row);
    // A byte count; int64_t keeps n * 4 from overflowing for large rows.
    const int64_t count = int64_t(n) * 4;
    int64_t i = 0;
#if SX_HAVE_AVX2
    if (SxUseAvx2()) {
        // 2^20. Each byte is at most 255, so with u and every part within 2^20 the sums stay far
        // inside the int range. A NaN fails every <= test and takes the unbounded path.
        bool bounded = std::fabs(u) <= 1048576.0f;
        for (int c = 0; c < 4; ++c) bounded = bounded && std::fabs(colourPart[c]) <= 1048576.0f;
        i = bounded ? TowardColourRowAvx2<true>(bytes, count, colourPart, u)
                    : TowardColourRowAvx2<false>(bytes, count, colourPart, u);
    }
#endif
#if SX_HAVE_SSE2
    const __m128i zero = _mm_setzero_si128();
    const __m128 part = _mm_loadu_ps(colourPart), fu = _mm_set1_ps(u);
    // Widens four 16-bit values to 32 bits, then converts them to floats. Those four values are
    // consecutive bytes starting at a multiple of 4, so lane k matches colourPart[k].
    auto quarter = [&](__m128i b16, bool high) {
        const __m128i b32 = high ? _mm_unpackhi_epi16(b16, zero) : _mm_unpacklo_epi16(b16, zero);
        return SxTruncClampBytes4(_mm_add_ps(part, _mm_mul_ps(_mm_cvtepi32_ps(b32), fu)));
    };
    // i is a multiple of 4 here (0 or a multiple of 32), and 16 keeps it one, so part stays lined
    // up with each byte's place in its pixel.
    for (; i + 16 <= count; i += 16) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + i));
        const __m128i lo = _mm_unpacklo_epi8(v, zero), hi = _mm_unpackhi_epi8(v, zero);
        // The packs keep the byte order, so bytes i..i+15 come back in their own places.
        const __m128i outLo = _mm_packs_epi32(quarter(lo, false), quarter(lo, true));
        const __m128i outHi = _mm_packs_epi32(quarter(hi, false), quarter(hi, true));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(bytes + i), _mm_packus_epi16(outLo, outHi));
    }
#endif
    // i & 3 is the byte's place in its pixel, matching the colourPart entry that the vector loops
    // used for it.
    for (; i < count; ++i) bytes[i] = SxTruncClampByte(colourPart[i & 3] + float(bytes[i]) * u);
}

// Moves `n` pixels of dst toward the pixels of src by t (u = 1 - t), every
// channel as LerpChannel.
void LerpRow(SxRgbaBytes* dst, const SxRgbaBytes* src, int n, float t, float u) {
    uint8_t* d = reinterpret_cast<uint8_t*>(dst);
    // dst is both the output and the operand weighted by u; src is weighted by t.
    SxMixBytes(d, reinterpret_cast<const uint8_t*>(src), t, d, u, int64_t(n) * 4);
}

// The byte that mask value m gives as effective alpha: trunc(m * (colour alpha / 255)).
void ColourMaskAlphaTable(uint8_t* table, SxColorWord colour, bool inverted) {
    // q is the colour's alpha as a fraction. With alpha 255, q is 1 and table[m] = m; inverted, m
    // = 0 then gives 255. With alpha 0 every entry is 0, so ColourMaskRow leaves every pixel.
    const float q = float(colour & 0xFFu) / 255.0f;
    for (int m = 0; m < 256; ++m) table[m] = SxTruncLow8(float(inverted ? 255 - m : m) * q);
}

// The opacity byte o = trunc(opacity * 255) of the opacity operations, whose
// effective alpha is source alpha times o/255. Opacity is 0..1; anything else
// is limited so that o stays a byte.
uint32_t OpacityByte(float opacity) { return uint32_t(SxTruncClampInt(opacity * 255.0f, 0, 255, 0)); }

// Pixel count two images walked in step can share: an image of another size
// is walked only as far as both buffers reach.
int64_t InStepCount(int64_t a, int64_t b) { return std::min(a, b); }

// Calls kernel(begin, count) over [0, total) one destination row at a time,
// rows spread over the driver's threads.
template <typename Kernel>
void ForEachRowChunk(int64_t total, int width, Kernel&& kernel) {
    // Empty or zero-width: no calls.
    if (width <= 0 || total <= 0) return;
    // Rounds up so that a final partial row is still visited. For total 10 and width 4 that is
    // three rows, the last with begin 8 and count 2.
    const int64_t rows = (total + width - 1) / width;
    // Each chunk is a distinct index range, so the parallel kernels never write the same pixel.
    SxParallelEachRow(0, int(rows), width, [&](int y) {
        const int64_t begin = int64_t(y) * width;
        kernel(begin, int(std::min<int64_t>(width, total - begin)));
    });
}

// Columns and rows of `rect` (null: the whole of a w x h area) walked as
// inclusive bounds and clipped to w x h.
struct RectWalk {
    // Inclusive column range after clipping.
    SxSpan cols;
    // Inclusive row range after clipping.
    SxSpan rows;
    bool Empty() const { return cols.Empty() || rows.Empty(); }
};
// A null rect stands for the whole destination, right and bottom inclusive at fullW - 1 and fullH
// - 1. It is then clipped to w x h, which callers pass as the overlap of the images involved.
RectWalk WalkRect(const SxRect* rect, int w, int h, int fullW, int fullH) {
    const SxRect whole(0.0f, 0.0f, float(fullW - 1), float(fullH - 1));
    const SxRect& r = rect ? *rect : whole;
    return RectWalk{SxWalkSpan(r.left, r.right, w), SxWalkSpan(r.top, r.bottom, h)};
}

// Shared by CopyRect of both image types: destination columns x0..x1 receive
// source columns x0 - off .. x1 - off (one axis).
struct CopyAxis {
    // First destination index to copy, inclusive.
    int64_t first;
    // Last destination index, inclusive; below first means nothing to copy.
    int64_t last;
    // Destination index minus source index.
    int64_t offset;
};
// Example: point 10, lo 2, hi 5, destSize 100, sourceSize 50. Then d = 10 and off = 8; first =
// max(10, 0, 8) = 10 and last = min(13, 99, 57) = 13, so destination 10..13 receives source 2..5.
CopyAxis CopyRectAxis(float point, float lo, float hi, int64_t destSize, int64_t sourceSize) {
    const int64_t d = SxTruncCoord(point);
    const int64_t off = SxTruncCoord(float(d) - lo);
    const int64_t end = SxTruncCoord(float(off) + hi);
    CopyAxis axis;
    axis.offset = off;
    // Taking off in the max keeps the first source index, first - off, at 0 or above.
    axis.first = std::max({d, int64_t(0), off});
    axis.last = std::min({end, destSize - 1, off + sourceSize - 1});
    // x != x holds only for NaN, and any NaN coordinate empties the axis.
    if (lo != lo || hi != hi || point != point) axis.last = axis.first - 1;
    return axis;
}

// Block copy of a rectangle of `bpp`-byte pixels between two row-major buffers.
void CopyBlock(uint8_t* dst, int64_t dstStride, const uint8_t* src, int64_t srcStride, const CopyAxis& ax,
               const CopyAxis& ay, int64_t bpp) {
    // Either axis empty: no bytes move.
    if (ax.last < ax.first || ay.last < ay.first) return;
    const int64_t rowBytes = (ax.last - ax.first + 1) * bpp;
    const int64_t rows = ay.last - ay.first + 1;
    uint8_t* d = dst + ay.first * dstStride + ax.first * bpp;
    // The source starts at first - offset on each axis.
    const uint8_t* s = src + (ay.first - ay.offset) * srcStride + (ax.first - ax.offset) * bpp;
    // True when the byte spans that the two rectangles cover cannot meet, so they may be copied in
    // any order and in parallel.
    const bool apart = d + (rows - 1) * dstStride + rowBytes <= s || s + (rows - 1) * srcStride + rowBytes <= d;
    if (apart) {
        // Both strides equal the row width, so the rectangle is one contiguous run of bytes.
        if (rowBytes == dstStride && rowBytes == srcStride) {
            SxParallelCopy(d, s, size_t(rowBytes * rows));
            return;
        }
        SxParallelEachRow(0, int(rows), rowBytes / bpp,
                          [&](int y) { std::memcpy(d + y * dstStride, s + y * srcStride, size_t(rowBytes)); });
        return;
    }
    // Overlapping but contiguous: one memmove handles the direction itself.
    if (rowBytes == dstStride && rowBytes == srcStride) {
        std::memmove(d, s, size_t(rowBytes * rows));
        return;
    }
    if (d > s) {
        // Same buffer moved down: walk the rows bottom-up so no source row is overwritten first.
        for (int64_t y = rows - 1; y >= 0; --y) std::memmove(d + y * dstStride, s + y * srcStride, size_t(rowBytes));
    } else {
        // Destination above or left of the source in the same buffer: top-down is the order that
        // reads each row before it is overwritten.
        for (int64_t y = 0; y < rows; ++y) std::memmove(d + y * dstStride, s + y * srcStride, size_t(rowBytes));
    }
}

// The pixel-by-pixel walk of CopyRectSwapped and CopyRectFromAlpha: source
// rows from trunc(top) while <= bottom land on destination row
// trunc(row - top + point.y); columns shift by trunc(point.x) - trunc(left).
// Positions outside either image are skipped.
template <typename RowFn>
void WalkShiftedRect(const SxRect& rect, const SxPoint& point, int srcW, int srcH, int dstW, int dstH, RowFn&& row) {
    const SxSpan rows = SxWalkSpan(rect.top, rect.bottom, srcH);
    SxSpan cols = SxWalkSpan(rect.left, rect.right, srcW);
    // A NaN point would give no valid shift, so nothing is copied.
    if (rows.Empty() || cols.Empty() || point.x != point.x || point.y != point.y) return;
    // Source column c lands on destination column c + shift.
    const int64_t shift = int64_t(SxTruncCoord(point.x)) - SxTruncCoord(rect.left);
    // Keeps c + shift within 0..dstW - 1. For shift -3 the walk starts no lower than source column
    // 3.
    cols = SxClipSpan(std::max<int64_t>(cols.first, -shift), std::min<int64_t>(cols.last, dstW - 1 - shift), srcW);
    if (cols.Empty()) return;
    for (int y = rows.first; y <= rows.last; ++y) {
        // Computed per row in float because top may be fractional; rows landing outside the
        // destination are skipped one by one.
        const int32_t dy = SxTruncCoord(float(y) - rect.top + point.y);
        if (dy < 0 || dy >= dstH) continue;
        // Arguments are source row, destination row, source column, destination column and count.
        row(y, dy, cols.first, int(cols.first + shift), cols.Count());
    }
}

}  // namespace

// ---- Pixel arithmetic ----

uint8_t SxLerpPixel(SxRgbaBytes* pixel, SxColorWord color, float t) {
    // t = 0 leaves the pixel as it is, and t = 1 makes it the colour.
    const float u = 1.0f - t;
    pixel->red = LerpChannel(SxWordRed(color), pixel->red, t, u);
    pixel->green = LerpChannel(SxWordGreen(color), pixel->green, t, u);
    pixel->blue = LerpChannel(SxWordBlue(color), pixel->blue, t, u);
    pixel->alpha = LerpChannel(SxWordAlpha(color), pixel->alpha, t, u);
    // The new alpha is returned so the caller need not read it back.
    return pixel->alpha;
}

void SxFadeAlpha(SxImageAlphaByte& image, float f) {
    if (!SxHasPixels(image)) return;
    uint8_t table[256];
    const float u = 1.0f - f;
    // Example: f = 0.25 maps 200 to 150. f = 1 clears every value.
    for (int v = 0; v < 256; ++v) table[v] = SxTruncLow8(float(v) * u);
    SxParallelEachRow(0, image.height, image.width, [&](int y) {
        SxAlphaByte* row = image.GetRow(y);
        // Each row is rewritten only through the table, so rows are independent.
        for (int x = 0; x < image.width; ++x) row[x] = table[row[x]];
    });
}

// ---- Copying ----

void SxImageRgbaBytes::CopyPixelsFrom(const SxImageRgbaBytes& source) {
    // No pixels, or the same buffer: nothing to do.
    if (!SxHasPixels(*this) || !SxHasPixels(source) || source.pixels == pixels) return;
    // Same size: the buffers match byte for byte, so one copy covers all rows.
    if (source.width == width && source.height == height) {
        SxParallelCopy(static_cast<void*>(pixels), source.pixels, size_t(PixelCount()) * 4);
        return;
    }
    // Different sizes: only the overlap at the top-left is copied, row by row.
    const int w = std::min(width, source.width);
    const int h = std::min(height, source.height);
    SxParallelEachRow(0, h, w,
                      [&](int y) { std::memcpy(static_cast<void*>(GetRow(y)), source.GetRow(y), size_t(w) * 4); });
}

void SxImageRgbaBytes::CopyRect(const SxImageRgbaBytes& source, const SxRect& sourceRect, const SxPoint& destPoint) {
    if (!SxHasPixels(*this) || !SxHasPixels(source)) return;
    const CopyAxis ax = CopyRectAxis(destPoint.x, sourceRect.left, sourceRect.right, width, source.width);
    const CopyAxis ay = CopyRectAxis(destPoint.y, sourceRect.top, sourceRect.bottom, height, source.height);
    // The strides are width * 4, so rows are taken as packed with no padding.
    CopyBlock(reinterpret_cast<uint8_t*>(pixels), int64_t(width) * 4, reinterpret_cast<const uint8_t*>(source.pixels),
              int64_t(source.width) * 4, ax, ay, 4);
}

void SxImageRgbaBytes::CopyRectSwapped(const SxImageRgbaBytes& source, const SxRect& sourceRect,
                                       const SxPoint& destPoint) {
    if (!SxHasPixels(*this) || !SxHasPixels(source)) return;
    WalkShiftedRect(sourceRect, destPoint, source.width, source.height, width, height,
                    [&](int sy, int dy, int sx, int dx, int n) {
                        const SxRgbaBytes* s = source.GetRow(sy) + sx;
                        SxRgbaBytes* d = GetRow(dy) + dx;
                        // The low byte, the alpha, trades places with the high byte, and the
                        // middle two bytes trade places.
                        for (int i = 0; i < n; ++i) SxStoreWord(d + i, __builtin_bswap32(SxLoadWord(s + i)));
                    });
}

void SxImageRgbaBytes::CopyRectFromAlpha(const SxImageAlphaByte& source, const SxRect& sourceRect,
                                         const SxPoint& destPoint) {
    if (!SxHasPixels(*this) || !SxHasPixels(source)) return;
    WalkShiftedRect(sourceRect, destPoint, source.width, source.height, width, height,
                    [&](int sy, int dy, int sx, int dx, int n) {
                        const SxAlphaByte* s = source.GetRow(sy) + sx;
                        SxRgbaBytes* d = GetRow(dy) + dx;
                        // Grey value g fills all four bytes, alpha included.
                        for (int i = 0; i < n; ++i) SxStoreWord(d + i, uint32_t(s[i]) * 0x01010101u);
                    });
}

void SxImageRgbaBytes::SetFromAlphaImage(const SxImageAlphaByte& source) {
    if (!SxHasPixels(*this) || !SxHasPixels(source)) return;
    const int w = std::min(width, source.width);
    const int h = std::min(height, source.height);
    SxParallelEachRow(0, h, w, [&](int y) {
        const SxAlphaByte* s = source.GetRow(y);
        SxRgbaBytes* d = GetRow(y);
        // Grey value g fills the three colour bytes, and alpha is set to 255.
        for (int x = 0; x < w; ++x) SxStoreWord(d + x, (uint32_t(s[x]) * 0x01010100u) | 0xFFu);
    });
}

void SxImageRgbaBytes::SwapByteOrder() {
    if (!SxHasPixels(*this)) return;
    SxParallelEachRow(0, height, width, [&](int y) {
        SxRgbaBytes* row = GetRow(y);
        // Each pixel's four bytes are reversed in place; doing it twice restores the image.
        for (int x = 0; x < width; ++x) SxStoreWord(row + x, __builtin_bswap32(SxLoadWord(row + x)));
    });
}

void SxImageRgbaBytes::InvertColors() {
    if (!SxHasPixels(*this)) return;
    SxParallelEachRow(0, height, width, [&](int y) {
        SxRgbaBytes* row = GetRow(y);
        // Colour bytes become 255 - x, and alpha is kept.
        for (int x = 0; x < width; ++x) SxStoreWord(row + x, SxLoadWord(row + x) ^ kColourMask);
    });
}

// ---- Compositing ----

void SxImageRgbaBytes::CompositeOver(const SxImageRgbaBytes& source, const SxRect* rect) {
    if (!SxHasPixels(*this) || !SxHasPixels(source)) return;
    // Clipped to the overlap of both images; a pixel meets the source pixel at the same x and y.
    const RectWalk walk =
        WalkRect(rect, std::min(width, source.width), std::min(height, source.height), width, height);
    if (walk.Empty()) return;
    SxParallelEachRow(walk.rows.first, walk.rows.last + 1, walk.cols.Count(), [&](int y) {
        // 255 means the source alpha is used as it stands.
        OverRow(GetRow(y) + walk.cols.first, source.GetRow(y) + walk.cols.first, walk.cols.Count(), 255);
    });
}

void SxImageRgbaBytes::CompositeOverWithOpacity(const SxImageRgbaBytes& source, float opacity) {
    if (!SxHasPixels(*this) || !SxHasPixels(source)) return;
    const uint32_t o = OpacityByte(opacity);
    // Every effective alpha is 0, so nothing changes.
    if (o == 0) return;  // every effective alpha is 0
    // Walked by flat pixel index: pixel i of the source goes over pixel i of this image, so rows
    // only line up when the widths match.
    ForEachRowChunk(InStepCount(PixelCount(), source.PixelCount()), width,
                    [&](int64_t begin, int n) { OverRow(pixels + begin, source.pixels + begin, n, o); });
}

void SxImageRgbaBytes::CompositeOverRectWithOpacity(const SxImageRgbaBytes& source, const SxRect* rect,
                                                    float opacity) {
    // Unlike CompositeOver, a null rect here means nothing is drawn.
    if (!rect || !SxHasPixels(*this) || !SxHasPixels(source)) return;
    const uint32_t o = OpacityByte(opacity);
    if (o == 0) return;
    const RectWalk walk =
        WalkRect(rect, std::min(width, source.width), std::min(height, source.height), width, height);
    if (walk.Empty()) return;
    SxParallelEachRow(walk.rows.first, walk.rows.last + 1, walk.cols.Count(), [&](int y) {
        OverRow(GetRow(y) + walk.cols.first, source.GetRow(y) + walk.cols.first, walk.cols.Count(), o);
    });
}

void SxImageRgbaBytes::CompositeColorWithMask(SxColorWord color, const SxImageAlphaByte& mask, const SxRect* rect) {
    if (!SxHasPixels(*this) || !SxHasPixels(mask)) return;
    uint8_t alphaOf[256];
    // The effective-alpha table is built once per call and shared by all rows.
    ColourMaskAlphaTable(alphaOf, color, false);
    const RectWalk walk = WalkRect(rect, std::min(width, mask.width), std::min(height, mask.height), width, height);
    if (walk.Empty()) return;
    SxParallelEachRow(walk.rows.first, walk.rows.last + 1, walk.cols.Count(), [&](int y) {
        ColourMaskRow(GetRow(y) + walk.cols.first, mask.GetRow(y) + walk.cols.first, walk.cols.Count(), color,
                      alphaOf);
    });
}

void SxImageRgbaBytes::CompositeColorWithMaskOffset(SxColorWord color, const SxImageAlphaByte& mask, int dx, int dy,
                                                    const SxRect* rect) {
    if (!SxHasPixels(*this) || !SxHasPixels(mask)) return;
    uint8_t alphaOf[256];
    ColourMaskAlphaTable(alphaOf, color, false);
    // The rectangle is in mask coordinates; mask (x, y) lands on (x + dx, y + dy).
    const RectWalk walk = WalkRect(rect, mask.width, mask.height, width, height);
    if (walk.Empty()) return;
    // Keeps x + dx within the destination. For dx = -5 the mask columns start at 5.
    const SxSpan cols = SxClipSpan(std::max<int64_t>(walk.cols.first, -int64_t(dx)),
                                   std::min<int64_t>(walk.cols.last, int64_t(width) - 1 - dx), mask.width);
    const SxSpan rows = SxClipSpan(std::max<int64_t>(walk.rows.first, -int64_t(dy)),
                                   std::min<int64_t>(walk.rows.last, int64_t(height) - 1 - dy), mask.height);
    if (cols.Empty() || rows.Empty()) return;
    SxParallelEachRow(rows.first, rows.last + 1, cols.Count(), [&](int y) {
        // The destination row and column are the mask's shifted by dy and dx.
        ColourMaskRow(GetRow(y + dy) + cols.first + dx, mask.GetRow(y) + cols.first, cols.Count(), color, alphaOf);
    });
}

void SxImageRgbaBytes::CompositeColorWithInvertedMask(SxColorWord color, const SxImageAlphaByte& mask) {
    if (!SxHasPixels(*this) || !SxHasPixels(mask)) return;
    uint8_t alphaOf[256];
    ColourMaskAlphaTable(alphaOf, color, true);
    const int w = std::min(width, mask.width);
    const int h = std::min(height, mask.height);
    // Same x and y in both images, over their overlap; the mask is inverted through the table.
    SxParallelEachRow(0, h, w, [&](int y) { ColourMaskRow(GetRow(y), mask.GetRow(y), w, color, alphaOf); });
}

void SxImageRgbaBytes::CompositeMasked(const SxImageRgbaBytes& source, const SxImageAlphaByte& mask) {
    if (!SxHasPixels(*this) || !SxHasPixels(source) || !SxHasPixels(mask)) return;
    // Flat index walk, as far as all three buffers reach.
    const int64_t n = InStepCount(InStepCount(PixelCount(), source.PixelCount()), mask.PixelCount());
    ForEachRowChunk(n, width, [&](int64_t begin, int count) {
        MaskedRow(pixels + begin, source.pixels + begin, mask.data + begin, count);
    });
}

void SxImageRgbaBytes::CompositeMaskedRect(const SxImageRgbaBytes& source, const SxImageAlphaByte& mask,
                                           const SxRect* rect) {
    if (!rect || !SxHasPixels(*this) || !SxHasPixels(source) || !SxHasPixels(mask)) return;
    // Clipped to the overlap of all three images.
    const RectWalk walk = WalkRect(rect, std::min({width, source.width, mask.width}),
                                   std::min({height, source.height, mask.height}), width, height);
    if (walk.Empty()) return;
    SxParallelEachRow(walk.rows.first, walk.rows.last + 1, walk.cols.Count(), [&](int y) {
        MaskedRow(GetRow(y) + walk.cols.first, source.GetRow(y) + walk.cols.first, mask.GetRow(y) + walk.cols.first,
                  walk.cols.Count());
    });
}

void SxImageRgbaBytes::CompositeMaskedWithOpacity(const SxImageRgbaBytes& source, const SxImageAlphaByte& mask,
                                                  float opacity) {
    if (!SxHasPixels(*this) || !SxHasPixels(source) || !SxHasPixels(mask)) return;
    const int64_t n = InStepCount(InStepCount(PixelCount(), source.PixelCount()), mask.PixelCount());
    ForEachRowChunk(n, width, [&](int64_t begin, int count) {
        // The opacity is applied per pixel in float, not turned into a byte first.
        MaskedRowWithOpacity(pixels + begin, source.pixels + begin, mask.data + begin, count, opacity);
    });
}

// ---- Alpha operations ----

void SxImageRgbaBytes::MultiplyAlphaByMask(const SxImageAlphaByte& mask) {
    if (!SxHasPixels(*this) || !SxHasPixels(mask)) return;
    float factor[256];
    // m / 255 as a float; m = 255 gives exactly 1, so an opaque mask leaves the alpha unchanged.
    for (int m = 0; m < 256; ++m) factor[m] = float(m) / 255.0f;
    ForEachRowChunk(InStepCount(PixelCount(), mask.PixelCount()), width, [&](int64_t begin, int n) {
        SxRgbaBytes* d = pixels + begin;
        const SxAlphaByte* m = mask.data + begin;
        // Example: alpha 200 with mask 128 gives trunc(200 * 128 / 255), which is 100.
        for (int i = 0; i < n; ++i) d[i].alpha = SxTruncLow8(float(d[i].alpha) * factor[m[i]]);
    });
}

void SxImageRgbaBytes::MultiplyAlphaByImageAlpha(const SxImageRgbaBytes& other) {
    if (!SxHasPixels(*this) || !SxHasPixels(other)) return;
    float factor[256];
    for (int m = 0; m < 256; ++m) factor[m] = float(m) / 255.0f;
    ForEachRowChunk(InStepCount(PixelCount(), other.PixelCount()), width, [&](int64_t begin, int n) {
        SxRgbaBytes* d = pixels + begin;
        const SxRgbaBytes* o = other.pixels + begin;
        // As MultiplyAlphaByMask, with the other image's alpha as the mask.
        for (int i = 0; i < n; ++i) d[i].alpha = SxTruncLow8(float(d[i].alpha) * factor[o[i].alpha]);
    });
}

void SxImageRgbaBytes::CopyAlphaFrom(const SxImageRgbaBytes& other) {
    if (!SxHasPixels(*this) || !SxHasPixels(other)) return;
    ForEachRowChunk(InStepCount(PixelCount(), other.PixelCount()), width, [&](int64_t begin, int n) {
        SxRgbaBytes* d = pixels + begin;
        const SxRgbaBytes* o = other.pixels + begin;
        // Only the alpha byte is copied; the colour bytes stay.
        for (int i = 0; i < n; ++i) d[i].alpha = o[i].alpha;
    });
}

void SxImageRgbaBytes::FadeAlpha(float t) {
    if (!SxHasPixels(*this)) return;
    uint8_t table[256];
    const float u = 1.0f - t;
    // Example: t = 0.5 maps 255 to 127. t = 1 clears the alpha.
    for (int a = 0; a < 256; ++a) table[a] = SxTruncLow8(float(a) * u);
    SxParallelEachRow(0, height, width, [&](int y) { AlphaTableRow(GetRow(y), width, table); });
}

void SxImageRgbaBytes::ScaleAlpha(float t) {
    if (!SxHasPixels(*this)) return;
    uint8_t table[256];
    // Example: t = 0.5 maps 255 to 127, the same as FadeAlpha with 1 - t.
    for (int a = 0; a < 256; ++a) table[a] = SxTruncLow8(float(a) * t);
    SxParallelEachRow(0, height, width, [&](int y) { AlphaTableRow(GetRow(y), width, table); });
}

// ---- Blends ----

void SxImageRgbaBytes::BlendTowardColor(SxColorWord color, float t) {
    if (!SxHasPixels(*this)) return;
    const float u = 1.0f - t;
    float colourPart[4];
    // The colour's share, t times byte c of the word, is the same for every pixel, so it is worked
    // out once here rather than per byte.
    for (int c = 0; c < 4; ++c) colourPart[c] = float((color >> (8 * c)) & 0xFFu) * t;
    // Each thread gets a range of rows [y0, y1).
    SxParallelRows(0, height, width, [&](int y0, int y1) {
        for (int y = y0; y < y1; ++y) TowardColourRow(GetRow(y), width, colourPart, u);
    });
}

void SxImageRgbaBytes::BlendTowardImage(const SxImageRgbaBytes& other, float t) {
    if (!SxHasPixels(*this) || !SxHasPixels(other)) return;
    const float u = 1.0f - t;
    // Flat index walk, as in CompositeOverWithOpacity.
    ForEachRowChunk(InStepCount(PixelCount(), other.PixelCount()), width,
                    [&](int64_t begin, int n) { LerpRow(pixels + begin, other.pixels + begin, n, t, u); });
}

// ---- Grey copy ----

void SxImageAlphaByte::CopyRect(const SxImageAlphaByte& source, const SxRect& sourceRect, const SxPoint& destPoint) {
    if (!SxHasPixels(*this) || !SxHasPixels(source)) return;
    const CopyAxis ax = CopyRectAxis(destPoint.x, sourceRect.left, sourceRect.right, width, source.width);
    const CopyAxis ay = CopyRectAxis(destPoint.y, sourceRect.top, sourceRect.bottom, height, source.height);
    // One-byte pixels: the strides are the widths themselves.
    CopyBlock(data, width, source.data, source.width, ax, ay, 1);
}
