// Dab stamping: placement, clipping and the per-row kernels of the five stamps.

#include "Image/Strokes/SxDabStamp.h"

#include <cmath>
#include <cstdint>
#include <cstring>
#include <type_traits>

#include "Image/Core/SxParallel.h"
#include "Image/Core/SxPixelMath.h"
#include "Image/Core/SxSimd.h"

namespace {

// Coverage of one pixel: the dab byte scaled by the mask byte. Without a mask
// the product with 255 rounds back to the dab byte itself.
template <bool kMask>
inline uint32_t Coverage(uint32_t d, const SxAlphaByte* maskRow, int i) {
    if constexpr (kMask) {
        return SxMulDiv255(maskRow[i], d);
    } else {
        (void)maskRow;
        (void)i;
        return d;
    }
}

// What a stamp lays over the target: one colour word, or the pixels of a
// source row. The source's own alpha scales the coverage.
struct ColourSource {
    SxColorWord color;
    SxColorWord Word(int) const { return color; }
};

struct ImageSource {
    const SxRgbaBytes* src;
    SxColorWord Word(int i) const { return SxLoadWord(src + i); }
};

#if SX_HAVE_SSE2
// ---- Four pixels at a time (SSE2) ----
// The same integer and single-precision steps as the scalar code, lane by
// lane, so the bytes are identical; the scalar loops finish each row.

// Four dab (or mask) bytes as 32-bit lanes.
inline __m128i LoadBytes4(const SxAlphaByte* p) {
    int32_t v;
    std::memcpy(&v, p, 4);
    const __m128i zero = _mm_setzero_si128();
    return _mm_unpacklo_epi16(_mm_unpacklo_epi8(_mm_cvtsi32_si128(v), zero), zero);
}

// Coverage of four pixels in 32-bit lanes.
template <bool kMask>
inline __m128i Coverage4(__m128i d4, const SxAlphaByte* maskRow, int i) {
    if constexpr (kMask) {
        return SxMulDiv255x(LoadBytes4(maskRow + i), d4);
    } else {
        (void)maskRow;
        (void)i;
        return d4;
    }
}

// Four source pixels from i on, alpha in the low byte of each 32-bit lane.
inline __m128i Pixels4(ColourSource source, int) { return _mm_set1_epi32(int32_t(source.color)); }
inline __m128i Pixels4(ImageSource source, int i) {
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(source.src + i));
}

// Lays the source over pixels i.. in steps of four; returns where the scalar loop goes on.
template <bool kMask, typename Source>
int OverRow4(SxRgbaBytes* dst, Source source, const SxAlphaByte* dab, const SxAlphaByte* maskRow,
             int count, int i) {
    const __m128i lowByte = _mm_set1_epi32(255);
    for (; i + 4 <= count; i += 4) {
        uint32_t d;
        std::memcpy(&d, dab + i, 4);
        if (d == 0) continue;  // four untouched pixels
        const __m128i s = Pixels4(source, i);
        const __m128i a4 = SxMulDiv255x(Coverage4<kMask>(LoadBytes4(dab + i), maskRow, i), _mm_and_si128(s, lowByte));
        __m128i* p = reinterpret_cast<__m128i*>(dst + i);
        const int full = _mm_movemask_epi8(_mm_cmpeq_epi32(a4, lowByte));
        if (full == 0xFFFF) {
            _mm_storeu_si128(p, s);  // four fully covered pixels: the source words
        } else if (_mm_movemask_epi8(_mm_cmpeq_epi32(a4, _mm_setzero_si128())) != 0xFFFF) {
            _mm_storeu_si128(p, SxOverBlend4(_mm_loadu_si128(p), s, a4));
        }
    }
    return i;
}

#if SX_HAVE_AVX2
// ---- Eight pixels at a time (AVX2): the steps of the four-pixel path ----

SX_TARGET_AVX2 inline __m256i LoadBytes8(const SxAlphaByte* p) {
    return _mm256_cvtepu8_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p)));
}

template <bool kMask>
SX_TARGET_AVX2 inline __m256i Coverage8(__m256i d8, const SxAlphaByte* maskRow, int i) {
    if constexpr (kMask) {
        return SxMulDiv255x8(LoadBytes8(maskRow + i), d8);
    } else {
        (void)maskRow;
        (void)i;
        return d8;
    }
}

SX_TARGET_AVX2 inline __m256i Pixels8(ColourSource source, int) { return _mm256_set1_epi32(int32_t(source.color)); }
SX_TARGET_AVX2 inline __m256i Pixels8(ImageSource source, int i) { return SxLoad8(source.src + i); }

// Lays the source over the leading multiple of eight pixels; returns where the narrower loops go on.
template <bool kMask, typename Source>
SX_TARGET_AVX2 int OverRow8(SxRgbaBytes* dst, Source source, const SxAlphaByte* dab, const SxAlphaByte* maskRow,
                            int count) {
    const __m256i lowByte = _mm256_set1_epi32(255);
    int i = 0;
    for (; i + 8 <= count; i += 8) {
        uint64_t d;
        std::memcpy(&d, dab + i, 8);
        if (d == 0) continue;  // eight untouched pixels
        const __m256i s = Pixels8(source, i);
        const __m256i a8 = SxMulDiv255x8(Coverage8<kMask>(LoadBytes8(dab + i), maskRow, i), _mm256_and_si256(s, lowByte));
        SxRgbaBytes* p = dst + i;
        if (_mm256_movemask_epi8(_mm256_cmpeq_epi32(a8, lowByte)) == -1) {
            SxStore8(p, s);  // eight fully covered pixels: the source words
        } else if (_mm256_movemask_epi8(_mm256_cmpeq_epi32(a8, _mm256_setzero_si256())) != -1) {
            SxStore8(p, SxOverBlend8(SxLoad8(p), s, a8));
        }
    }
    return i;
}
#endif

// Lowers the alpha of four pixels at a time: a saturating byte subtraction of
// the coverage, which sits in the alpha (low) byte of each 32-bit lane.
template <bool kMask>
int EraseRow4(SxRgbaBytes* dst, const SxAlphaByte* dab, const SxAlphaByte* maskRow, int count) {
    int i = 0;
    for (; i + 4 <= count; i += 4) {
        uint32_t d;
        std::memcpy(&d, dab + i, 4);
        if (d == 0) continue;
        const __m128i k4 = Coverage4<kMask>(LoadBytes4(dab + i), maskRow, i);
        __m128i* p = reinterpret_cast<__m128i*>(dst + i);
        _mm_storeu_si128(p, _mm_subs_epu8(_mm_loadu_si128(p), k4));
    }
    return i;
}
#endif

// ---- Row kernels: `count` pixels of one dab row onto one target row ----

// Lays the source over the row at the coverage times the source alpha
// (a colour of alpha 255 leaves the coverage itself: the product rounds back).
template <bool kMask, typename Source>
void OverRow(SxRgbaBytes* dst, Source source, const SxAlphaByte* dab, const SxAlphaByte* maskRow,
             int count) {
    int i = 0;
#if SX_HAVE_AVX2
    if (SxUseAvx2()) i = OverRow8<kMask>(dst, source, dab, maskRow, count);
#endif
#if SX_HAVE_SSE2
    i = OverRow4<kMask>(dst, source, dab, maskRow, count, i);
#endif
    for (; i < count; ++i) {
        const uint32_t d = dab[i];
        if (d == 0) continue;
        const uint32_t k = Coverage<kMask>(d, maskRow, i);
        const SxColorWord s = source.Word(i);
        const uint32_t a = SxMulDiv255(k, SxWordAlpha(s));
        if (a == 0) continue;
        if (a == 255) {
            SxStoreWord(dst + i, s);
            continue;
        }
        SxStoreWord(dst + i, SxOverBlend(SxLoadWord(dst + i), s, a));
    }
}

template <bool kMask>
void EraseRow(SxRgbaBytes* dst, const SxAlphaByte* dab, const SxAlphaByte* maskRow, int count) {
#if SX_HAVE_SSE2
    int i = EraseRow4<kMask>(dst, dab, maskRow, count);
#else
    int i = 0;
#endif
    for (; i < count; ++i) {
        const uint32_t d = dab[i];
        if (d == 0) continue;
        const uint32_t k = Coverage<kMask>(d, maskRow, i);
        const uint32_t pa = dst[i].alpha;
        dst[i].alpha = uint8_t(pa > k ? pa - k : 0);
    }
}

template <bool kMask>
void StampGreyRow(SxAlphaByte* dst, const SxAlphaByte* dab, const SxAlphaByte* maskRow, int count, float value) {
    for (int i = 0; i < count; ++i) {
        const uint32_t d = dab[i];
        if (d == 0) continue;
        const uint32_t k = Coverage<kMask>(d, maskRow, i);
        if (kMask && k == 0) continue;
        const uint32_t s = uint32_t(float(k) / 255.0f * value);  // at most 255
        const uint32_t t = dst[i];
        dst[i] = uint8_t(t + s * (255u - t) / 255u);
    }
}

template <bool kMask>
void EraseGreyRow(SxAlphaByte* dst, const SxAlphaByte* dab, const SxAlphaByte* maskRow, int count, float amount) {
    for (int i = 0; i < count; ++i) {
        const uint32_t d = dab[i];
        if (d == 0) continue;
        const uint32_t k = Coverage<kMask>(d, maskRow, i);
        if (kMask && k == 0) continue;
        const float v = float(dst[i]) - float(k) * amount;
        // Clamping before the truncation gives the same byte as truncating first.
        dst[i] = v <= 0.0f ? 0 : v >= 255.0f ? 255 : uint8_t(int(v));
    }
}

// ---- Drivers ----

// The dab and its placement, limited to the area every image of the call covers.
struct Stamp {
    const SxImageAlphaByte* dab = nullptr;
    SxDabPlacement place;
};

// Fetches the brush's dab at scale 1.0 and places it within areaWidth x
// areaHeight. A mask, when given, narrows the area to its own size.
bool PrepareStamp(SxBrush* brush, const SxPoint* centre, const SxImageAlphaByte* mask, int areaWidth,
                  int areaHeight, Stamp* stamp) {
    if (!brush || !centre) return false;
    if (mask) {
        if (!SxHasPixels(mask)) return false;
        if (mask->width < areaWidth) areaWidth = mask->width;
        if (mask->height < areaHeight) areaHeight = mask->height;
    }
    const SxImageAlphaByte* dab = brush->GetScaledBrushImage(1.0f, 0.0f);
    if (!SxHasPixels(dab)) return false;
    stamp->dab = dab;
    return SxPlaceDab(*centre, dab->width, dab->height, areaWidth, areaHeight, &stamp->place);
}

// Calls row(y, dabRow, maskRow, count) once for each stamped row, rows spread
// over the driver's threads (a row touches only its own target row); dabRow
// and maskRow point at the row's first stamped pixel (maskRow null without a
// mask).
template <typename RowFn>
void ForEachRow(const Stamp& stamp, const SxImageAlphaByte* mask, RowFn&& row) {
    const SxDabPlacement& p = stamp.place;
    const int count = p.right - p.left;
    const int dabColumn = p.left - p.x0;
    SxParallelEachRow(p.top, p.bottom, count, [&](int y) {
        const SxAlphaByte* dabRow = stamp.dab->GetRow(y - p.y0) + dabColumn;
        const SxAlphaByte* maskRow = mask ? mask->GetRow(y) + p.left : nullptr;
        row(y, dabRow, maskRow, count);
    });
}

// ForEachRow with the mask's presence as a compile-time constant: calls
// row(masked, y, dabRow, maskRow, count), masked a std::bool_constant.
template <typename RowFn>
void ForEachStampRow(const Stamp& stamp, const SxImageAlphaByte* mask, RowFn&& row) {
    if (mask) {
        ForEachRow(stamp, mask, [&](int y, const SxAlphaByte* dab, const SxAlphaByte* m, int count) {
            row(std::true_type{}, y, dab, m, count);
        });
    } else {
        ForEachRow(stamp, nullptr, [&](int y, const SxAlphaByte* dab, const SxAlphaByte* m, int count) {
            row(std::false_type{}, y, dab, m, count);
        });
    }
}

}  // namespace

bool SxPlaceDab(const SxPoint& centre, int dabWidth, int dabHeight, int areaWidth, int areaHeight,
                SxDabPlacement* placement) {
    if (!placement || dabWidth <= 0 || dabHeight <= 0 || areaWidth <= 0 || areaHeight <= 0) return false;
    // Half the dab is taken by real division, so an odd dab stays centred on
    // the point (integer division would move it half a pixel right and down).
    const float left = centre.x - float(dabWidth) * 0.5f;
    const float top = centre.y - float(dabHeight) * 0.5f;
    // Far-away or non-finite positions cannot overlap any image; this also
    // keeps the conversions below defined.
    constexpr float kFar = 4.0e9f;
    if (!(left > -kFar && left < kFar && top > -kFar && top < kFar)) return false;
    const int64_t x0 = int64_t(left);  // truncation toward zero
    const int64_t y0 = int64_t(top);
    const int64_t l = x0 > 0 ? x0 : 0;
    const int64_t t = y0 > 0 ? y0 : 0;
    const int64_t r = x0 + dabWidth < areaWidth ? x0 + dabWidth : areaWidth;
    const int64_t b = y0 + dabHeight < areaHeight ? y0 + dabHeight : areaHeight;
    if (l >= r || t >= b) return false;
    // Every dab pixel inside the area is stamped; the rectangle is not narrowed
    // any further (not by the brush size either).
    // Overlapping, so x0 > -dabWidth and x0 < areaWidth: both fit an int.
    placement->x0 = int(x0);
    placement->y0 = int(y0);
    placement->left = int(l);
    placement->top = int(t);
    placement->right = int(r);
    placement->bottom = int(b);
    return true;
}

void SxStampBrushColor(SxImageRgbaBytes* target, const SxImageAlphaByte* mask, const SxPoint* centre,
                       SxColorWord color, SxBrush* brush) {
    if (!SxHasPixels(target) || SxWordAlpha(color) == 0) return;
    Stamp stamp;
    if (!PrepareStamp(brush, centre, mask, target->width, target->height, &stamp)) return;
    const int left = stamp.place.left;
    ForEachStampRow(stamp, mask, [&](auto masked, int y, const SxAlphaByte* dab, const SxAlphaByte* m, int count) {
        OverRow<decltype(masked)::value>(target->GetRow(y) + left, ColourSource{color}, dab, m, count);
    });
}

void SxStampBrushImage(SxImageRgbaBytes* target, const SxImageRgbaBytes* source, const SxImageAlphaByte* mask,
                       const SxPoint* centre, SxBrush* brush) {
    if (!SxHasPixels(target) || !SxHasPixels(source)) return;
    const int areaWidth = target->width < source->width ? target->width : source->width;
    const int areaHeight = target->height < source->height ? target->height : source->height;
    Stamp stamp;
    if (!PrepareStamp(brush, centre, mask, areaWidth, areaHeight, &stamp)) return;
    const int left = stamp.place.left;
    ForEachStampRow(stamp, mask, [&](auto masked, int y, const SxAlphaByte* dab, const SxAlphaByte* m, int count) {
        const ImageSource row{source->GetRow(y) + left};
        OverRow<decltype(masked)::value>(target->GetRow(y) + left, row, dab, m, count);
    });
}

void SxEraseBrush(SxImageRgbaBytes* target, const SxImageAlphaByte* mask, const SxPoint* centre, SxBrush* brush) {
    if (!SxHasPixels(target)) return;
    Stamp stamp;
    if (!PrepareStamp(brush, centre, mask, target->width, target->height, &stamp)) return;
    const int left = stamp.place.left;
    ForEachStampRow(stamp, mask, [&](auto masked, int y, const SxAlphaByte* dab, const SxAlphaByte* m, int count) {
        EraseRow<decltype(masked)::value>(target->GetRow(y) + left, dab, m, count);
    });
}

void SxStampBrushGrey(SxImageAlphaByte* target, const SxImageAlphaByte* mask, const SxPoint* centre,
                      SxAlphaByte value, SxBrush* brush) {
    if (!SxHasPixels(target) || value == 0) return;
    Stamp stamp;
    if (!PrepareStamp(brush, centre, mask, target->width, target->height, &stamp)) return;
    const int left = stamp.place.left;
    const float v = float(value);
    ForEachStampRow(stamp, mask, [&](auto masked, int y, const SxAlphaByte* dab, const SxAlphaByte* m, int count) {
        StampGreyRow<decltype(masked)::value>(target->GetRow(y) + left, dab, m, count, v);
    });
}

void SxEraseBrushGrey(SxImageAlphaByte* target, const SxImageAlphaByte* mask, const SxPoint* centre, SxBrush* brush,
                      float amount) {
    if (!SxHasPixels(target) || std::isnan(amount)) return;
    Stamp stamp;
    if (!PrepareStamp(brush, centre, mask, target->width, target->height, &stamp)) return;
    const int left = stamp.place.left;
    ForEachStampRow(stamp, mask, [&](auto masked, int y, const SxAlphaByte* dab, const SxAlphaByte* m, int count) {
        EraseGreyRow<decltype(masked)::value>(target->GetRow(y) + left, dab, m, count, amount);
    });
}
