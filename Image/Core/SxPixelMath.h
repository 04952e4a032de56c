#pragma once
// Inline pixel arithmetic shared by the copying, compositing and resampling
// kernels: the "over" rule, float-to-byte conversions that are defined for
// every input, and the walk of an inclusive float rectangle clipped to an image.

#include <array>
#include <cmath>
#include <cstdint>

#include "Image/Core/SxImage.h"
#include "Image/Core/SxTypes.h"

// 1.0f / s for s = 1..255 (entry 0 is unused). Single precision on purpose:
// the over rule multiplies by this reciprocal instead of dividing.
inline constexpr std::array<float, 256> kSxOverReciprocal = [] {
    std::array<float, 256> table{};
    for (int s = 1; s < 256; ++s) table[size_t(s)] = 1.0f / float(s);
    return table;
}();

// "Over" for an effective alpha 0 < a < 255: the destination word `d`
// receives the colour bytes of `colour` (its alpha byte is ignored).
// k = dA * (255 - a) / 255 by the byte rule, new alpha k + a, each colour
// trunc(float(dX * k + cX * a) * (1.0f / float(k + a))).
inline SxColorWord SxOverBlend(SxColorWord d, SxColorWord colour, uint32_t a) {
    const uint32_t k = SxMulDiv255(d & 0xFFu, 255u - a);
    const uint32_t s = k + a;
    const float r = kSxOverReciprocal[s];
    const uint32_t red = uint32_t(float(((d >> 8) & 0xFFu) * k + ((colour >> 8) & 0xFFu) * a) * r);
    const uint32_t green = uint32_t(float(((d >> 16) & 0xFFu) * k + ((colour >> 16) & 0xFFu) * a) * r);
    const uint32_t blue = uint32_t(float((d >> 24) * k + (colour >> 24) * a) * r);
    return s | (red << 8) | (green << 16) | (blue << 24);
}

// Truncates toward zero and clamps to [lo, hi]; NaN gives `nanValue`. Float
// to int conversion of an out-of-range value is undefined, so every position
// or bound computed from caller floats goes through here.
inline int32_t SxTruncClampInt(float v, int32_t lo, int32_t hi, int32_t nanValue) {
    if (v != v) return nanValue;
    if (v <= float(lo)) return lo;
    if (v >= float(hi)) return hi;
    const int32_t t = int32_t(v);
    return t < lo ? lo : (t > hi ? hi : t);
}

// A safe range for image coordinates: comparisons with any image size give
// the same answer as for the exact value.
constexpr int32_t kSxCoordLimit = 1 << 30;
inline int32_t SxTruncCoord(float v) { return SxTruncClampInt(v, -kSxCoordLimit, kSxCoordLimit, -kSxCoordLimit); }

// Float to byte keeping only the low 8 bits of the truncated value (for
// results the inputs keep within 0..255); non-finite or huge values give 0.
inline uint8_t SxTruncLow8(float v) {
    if (!(v > -2147483648.0f && v < 2147483648.0f)) return 0;
    return uint8_t(uint32_t(int32_t(v)) & 0xFFu);
}

// Float to byte: truncated toward zero, then clamped to 0..255; NaN gives 0.
inline uint8_t SxTruncClampByte(float v) {
    if (!(v > 0.0f)) return 0;
    if (v >= 255.0f) return 255;
    return uint8_t(int32_t(v));
}

// An inclusive range of whole coordinates; empty when last < first.
struct SxSpan {
    int32_t first = 0;
    int32_t last = -1;
    bool Empty() const { return last < first; }
    int32_t Count() const { return last < first ? 0 : last - first + 1; }
};

// The coordinates c from trunc(lo) while c <= hi, limited to 0..size-1.
inline SxSpan SxWalkSpan(float lo, float hi, int64_t size) {
    SxSpan s;
    if (lo != lo || !(hi >= float(-kSxCoordLimit)) || size <= 0) return s;
    s.first = SxTruncCoord(lo);
    s.last = hi >= float(kSxCoordLimit) ? kSxCoordLimit : int32_t(std::floor(hi));
    if (s.first < 0) s.first = 0;
    if (int64_t(s.last) > size - 1) s.last = int32_t(size - 1);
    return s;
}

// [lo, hi] intersected with [0, size - 1].
inline SxSpan SxClipSpan(int64_t lo, int64_t hi, int64_t size) {
    SxSpan s;
    if (lo < 0) lo = 0;
    if (hi > size - 1) hi = size - 1;
    if (hi < lo) return s;
    s.first = int32_t(lo);
    s.last = int32_t(hi);
    return s;
}
