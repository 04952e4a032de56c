#pragma once
// The whole-image HSL conversions eight pixels at a time on AVX2, for the hue
// shift (byte HLS, truncating) and the hue-and-saturation adjustment (integer
// HSL, rounding). They give the bytes of the per-pixel formulas.
//
// A row goes in blocks, in three passes, so that the long chains of many
// pixels overlap and each table read is a plain load (the processor's gathers
// are slow next to its loads and divisions):
//
// 1. Forward, in vector lanes: lightness, saturation and where the hue sits in
//    the conversion's hue table (SxHslTables, packed: CompactHueTable). Saturation and lightness are
//    exact quotients of small integers: the formulas divide in double
//    precision and truncate (or add 0.5 and truncate), and a correctly
//    rounded quotient of two integers truncates to the integer quotient, so
//    trunc(255 d / D) and trunc((510 d + D) / (2 D)) are done as
//    single-precision divisions of exact floats: a quotient (below 256) that
//    is not whole lies at least 1 / 1022 from one, far beyond the float's
//    rounding error (under 2^-15).
// 2. Per pixel, by the caller: the hue from its table, the operation's new
//    (h, l, s) and where the channel function puts each channel (Place);
//    for byte HLS also the levels: m2(l, s) and l / 127.5 from tables its
//    formula filled, and m1 = l / 127.5 - m2.
// 3. Inverse, in vector lanes. Byte HLS runs the double-precision formula,
//    four lanes at a time: the ramp value m1 + (m2 - m1) k / 42.5, each operation in the formula's own order (no
//    fused operations), so every rounding is the scalar code's. The integer
//    HSL's rounded bytes are exact roundings of whole-number quotients
//    (SxHslTables::RoundedChannel), done in single precision. Of a pixel's
//    three channels at most one sits on a ramp of the channel function (their
//    hues are 85 apart, a ramp is 42.5 wide), so one ramp value a pixel is
//    computed.

#include "Image/Core/SxSimd.h"
#include "Image/Operations/SxHslTables.h"

#include <memory>

#if SX_HAVE_AVX2

namespace SxHslWide {

// Byte HLS truncates its saturation, lightness and channels; the integer HSL
// rounds them (adds 0.5, then truncates).
enum class Rounding { Truncate, Nearest };

// At most one channel's slot is on a ramp (1..42; slot 0 is the bottom level).
constexpr bool OneRampAtMost() {
    for (int h = 0; h < 256; ++h) {
        const SxHslTables::ChannelSlots c = SxHslTables::SlotsOf(h);
        const int ramps = (c.red >= 1 && c.red <= 42) + (c.green >= 1 && c.green <= 42) + (c.blue >= 1 && c.blue <= 42);
        if (ramps > 1) return false;
    }
    return true;
}
static_assert(OneRampAtMost());

constexpr int kBlock = 64;

// The hue table packed for pass 1: [case][delta^2 + delta + n], the
// entries of delta d (n = -d..d) side by side, so the table is half the size
// and the entries in use share fewer cache lines. [case][0] is a grey's 0.
struct CompactHueTable {
    uint8_t v[3][256 * 256];
};

inline std::unique_ptr<CompactHueTable> BuildCompactHueTable(const SxHslTables::HueTable& hues) {
    auto t = std::make_unique<CompactHueTable>();
    for (int c = 0; c < 3; ++c)
        for (int d = 1; d < 256; ++d)
            for (int n = -d; n <= d; ++n) t->v[c][d * d + d + n] = hues.v[c][d][n + 255];
    return t;
}

// One block between the passes.
struct Block {
    alignas(32) int32_t hue[kBlock];    // pass 1: the hue's table entry
    alignas(32) int32_t ls[kBlock];     // (l << 8) | s
    alignas(32) uint32_t place[kBlock];  // pass 2: Place of the new hue
    alignas(32) double m2[kBlock];      // pass 2: m2(l, s)
    alignas(32) double m1[kBlock];      // pass 2: l / 127.5 - m2
};

// Pass 1 for eight pixels (alpha, red, green, blue in memory) at block[i..].
template <Rounding R>
SX_TARGET_AVX2 inline __attribute__((always_inline)) void Forward(__m256i pixels, Block& block, int i) {
    const __m256i byte = _mm256_set1_epi32(255), one = _mm256_set1_epi32(1), zero = _mm256_setzero_si256();
    const auto [r, g, b] = SxUnpackRgb8(pixels);
    const __m256i max = _mm256_max_epi32(_mm256_max_epi32(r, g), b);
    const __m256i min = _mm256_min_epi32(_mm256_min_epi32(r, g), b);
    const __m256i delta = _mm256_sub_epi32(max, min);
    const __m256i sum = _mm256_add_epi32(max, min);
    // The hue entry in the compact table: the largest channel, red winning
    // ties, then green. A grey reads [0][0], which holds 0.
    const __m256i redMax = _mm256_cmpeq_epi32(r, max), greenMax = _mm256_cmpeq_epi32(g, max);
    const __m256i n = _mm256_blendv_epi8(
        _mm256_blendv_epi8(_mm256_sub_epi32(r, g), _mm256_sub_epi32(b, r), greenMax), _mm256_sub_epi32(g, b), redMax);
    const __m256i table = _mm256_blendv_epi8(
        _mm256_blendv_epi8(_mm256_set1_epi32(2 * 256 * 256), _mm256_set1_epi32(256 * 256), greenMax), zero, redMax);
    const __m256i entry = _mm256_add_epi32(
        _mm256_add_epi32(table, _mm256_mullo_epi32(delta, _mm256_add_epi32(delta, one))), n);
    // Saturation over D = max + min below a sum of 256, 511 - max - min from
    // there (at least 1); 0 for a grey.
    const __m256i low = _mm256_cmpgt_epi32(_mm256_set1_epi32(256), sum);
    const __m256i d =
        _mm256_max_epi32(_mm256_blendv_epi8(_mm256_sub_epi32(_mm256_set1_epi32(511), sum), sum, low), one);
    __m256 num, den;
    if constexpr (R == Rounding::Truncate) {
        num = _mm256_cvtepi32_ps(_mm256_mullo_epi32(delta, byte));
        den = _mm256_cvtepi32_ps(d);
    } else {
        num = _mm256_cvtepi32_ps(_mm256_add_epi32(_mm256_mullo_epi32(delta, _mm256_set1_epi32(510)), d));
        den = _mm256_cvtepi32_ps(_mm256_add_epi32(d, d));
    }
    const __m256i grey = _mm256_cmpeq_epi32(delta, zero);
    const __m256i s = _mm256_andnot_si256(grey, _mm256_cvttps_epi32(_mm256_div_ps(num, den)));
    const __m256i l = R == Rounding::Truncate ? _mm256_srli_epi32(sum, 1)
                                              : _mm256_srli_epi32(_mm256_add_epi32(sum, one), 1);
    _mm256_store_si256(reinterpret_cast<__m256i*>(block.hue + i), entry);
    _mm256_store_si256(reinterpret_cast<__m256i*>(block.ls + i), _mm256_or_si256(_mm256_slli_epi32(l, 8), s));
}

// The inverse's level m2 for every (l, s), as the conversion's formula gives
// it (half a megabyte), and l / 127.5 for every l.
struct LevelTable {
    double m2[256 * 256];  // [(l << 8) | s]
    double lOver127_5[256];
};

// A level table from the conversion's m2(l, s).
template <typename M2Fn>
std::unique_ptr<LevelTable> BuildLevelTable(M2Fn m2) {
    auto t = std::make_unique<LevelTable>();
    for (int l = 0; l < 256; ++l) {
        t->lOver127_5[l] = double(l) / 127.5;
        for (int s = 0; s < 256; ++s) t->m2[(l << 8) | s] = m2(l, s);
    }
    return t;
}

// Where the channel function puts each channel of a pixel of hue h, packed
// for pass 3: bits 0..5 the k of the channel on a ramp (0 when none is),
// bits 31 and 30 red on the top level or on the ramp, 29 and 28 green, 27
// and 26 blue; neither bit: the bottom level. From the table slots: a ramp
// at 1..42 (slot 0 is the bottom level too).
constexpr uint32_t PlaceOf(int h) {
    const SxHslTables::ChannelSlots c = SxHslTables::SlotsOf(h);
    uint32_t place = 0;
    const int slots[3] = {c.red, c.green, c.blue};
    for (int ch = 0; ch < 3; ++ch) {
        const int slot = slots[ch];
        if (slot == SxHslTables::kTopSlot) place |= 1u << (31 - 2 * ch);
        if (slot >= 1 && slot <= 42) place |= (1u << (30 - 2 * ch)) | uint32_t(slot);
    }
    return place;
}

struct PlaceTable {
    uint32_t v[256];
};
constexpr PlaceTable BuildPlaces() {
    PlaceTable t{};
    for (int h = 0; h < 256; ++h) t.v[h] = PlaceOf(h);
    return t;
}
inline constexpr PlaceTable kPlaces = BuildPlaces();

// Pass 2 for block[i]: the place of the new hue and the levels of (l, s),
// m1 = l / 127.5 - m2 as the formula computes it.
inline void ReadLevels(const LevelTable& t, Block& block, int i, uint32_t place) {
    block.place[i] = place;
    const int ls = block.ls[i];
    block.m2[i] = t.m2[ls];
    block.m1[i] = t.lOver127_5[ls >> 8] - block.m2[i];
}

// trunc(v x 255) for four doubles. For every l and s (0..255) and k the
// levels and the ramp give products within 0..255, so this is TruncClamp.
SX_TARGET_AVX2 inline __m128i ChannelTrunc(__m256d v) {
    return _mm256_cvttpd_epi32(_mm256_mul_pd(v, _mm256_set1_pd(255.0)));
}

struct Levels4 {
    __m128i top, bottom, ramp;
};

// The truncated bytes of m2, m1 and the ramp value for four lanes from
// block[i..].
SX_TARGET_AVX2 inline Levels4 ChannelLevels(const Block& block, int i, __m128i k) {
    const __m256d m2 = _mm256_load_pd(block.m2 + i), m1 = _mm256_load_pd(block.m1 + i);
    const __m256d ramp = _mm256_add_pd(
        m1, _mm256_div_pd(_mm256_mul_pd(_mm256_sub_pd(m2, m1), _mm256_cvtepi32_pd(k)), _mm256_set1_pd(42.5)));
    return {ChannelTrunc(m2), ChannelTrunc(m1), ChannelTrunc(ramp)};
}

// The lane's byte by its place bits (top at bit 31 of topBit, ramp at bit 31
// of rampBit); l for a grey.
SX_TARGET_AVX2 inline __m256i Choose(__m256i topBit, __m256i rampBit, __m256i top, __m256i ramp, __m256i bottom,
                                     __m256i grey, __m256i l) {
    const __m256 v = _mm256_blendv_ps(
        _mm256_blendv_ps(_mm256_castsi256_ps(bottom), _mm256_castsi256_ps(ramp), _mm256_castsi256_ps(rampBit)),
        _mm256_castsi256_ps(top), _mm256_castsi256_ps(topBit));
    return _mm256_castps_si256(_mm256_blendv_ps(v, _mm256_castsi256_ps(l), _mm256_castsi256_ps(grey)));
}

// The red, green and blue bytes of eight pixels from their places and
// levels, placed as a pixel word without alpha (red bits 8..15, green
// 16..23, blue 24..31).
SX_TARGET_AVX2 inline __m256i PackChannels(__m256i place, __m256i top, __m256i ramp, __m256i bottom, __m256i grey,
                                           __m256i l) {
    const __m256i r8 = Choose(place, _mm256_slli_epi32(place, 1), top, ramp, bottom, grey, l);
    const __m256i g8 = Choose(_mm256_slli_epi32(place, 2), _mm256_slli_epi32(place, 3), top, ramp, bottom, grey, l);
    const __m256i b8 = Choose(_mm256_slli_epi32(place, 4), _mm256_slli_epi32(place, 5), top, ramp, bottom, grey, l);
    return _mm256_or_si256(_mm256_or_si256(_mm256_slli_epi32(r8, 8), _mm256_slli_epi32(g8, 16)),
                           _mm256_slli_epi32(b8, 24));
}

// Pass 3 of byte HLS for block[i..i + 7] (PackChannels' word).
SX_TARGET_AVX2 inline __attribute__((always_inline)) __m256i InverseTruncated(const Block& block, int i) {
    const __m256i place = _mm256_load_si256(reinterpret_cast<const __m256i*>(block.place + i));
    const __m256i ls = _mm256_load_si256(reinterpret_cast<const __m256i*>(block.ls + i));
    const __m256i l = _mm256_srli_epi32(ls, 8);
    const __m256i grey = _mm256_cmpeq_epi32(_mm256_and_si256(ls, _mm256_set1_epi32(255)), _mm256_setzero_si256());
    const __m256i k = _mm256_and_si256(place, _mm256_set1_epi32(63));
    const Levels4 lo = ChannelLevels(block, i, _mm256_castsi256_si128(k));
    const Levels4 hi = ChannelLevels(block, i + 4, _mm256_extracti128_si256(k, 1));
    const __m256i top = _mm256_setr_m128i(lo.top, hi.top);
    const __m256i bottom = _mm256_setr_m128i(lo.bottom, hi.bottom);
    const __m256i ramp = _mm256_setr_m128i(lo.ramp, hi.ramp);
    return PackChannels(place, top, ramp, bottom, grey, l);
}

// trunc(num / den) of whole numbers below 2^24, in single precision.
SX_TARGET_AVX2 inline __m256i Quotient(__m256i num, float den) {
    return _mm256_cvttps_epi32(_mm256_div_ps(_mm256_cvtepi32_ps(num), _mm256_set1_ps(den)));
}

// Pass 3 of the integer HSL for block[i..i + 7] (PackChannels' word), in
// integers (SxHslTables::RoundedChannel): each rounding is a quotient of whole numbers
// below 2^24, done as a single-precision division and truncated (exact: a
// quotient below 256 that is not whole lies at least 1 / 43350 from one,
// beyond the division's error of 256 x 2^-24). No level table is read.
SX_TARGET_AVX2 inline __attribute__((always_inline)) __m256i InverseRounded(const Block& block, int i) {
    const __m256i place = _mm256_load_si256(reinterpret_cast<const __m256i*>(block.place + i));
    const __m256i ls = _mm256_load_si256(reinterpret_cast<const __m256i*>(block.ls + i));
    const __m256i l = _mm256_srli_epi32(ls, 8);
    const __m256i s = _mm256_and_si256(ls, _mm256_set1_epi32(255));
    const __m256i k = _mm256_and_si256(place, _mm256_set1_epi32(63));
    const __m256i c255 = _mm256_set1_epi32(255);
    const __m256i n2 = _mm256_blendv_epi8(
        _mm256_mullo_epi32(_mm256_add_epi32(s, c255), l),
        _mm256_sub_epi32(_mm256_mullo_epi32(_mm256_add_epi32(l, s), c255), _mm256_mullo_epi32(l, s)),
        _mm256_cmpgt_epi32(l, _mm256_set1_epi32(127)));
    const __m256i n1 = _mm256_sub_epi32(_mm256_mullo_epi32(l, _mm256_set1_epi32(510)), n2);
    const __m256i top = Quotient(_mm256_add_epi32(_mm256_add_epi32(n2, n2), c255), 510.0f);
    const __m256i bottom = Quotient(_mm256_add_epi32(_mm256_add_epi32(n1, n1), c255), 510.0f);
    const __m256i rampNum = _mm256_add_epi32(_mm256_mullo_epi32(n1, _mm256_set1_epi32(85)),
                                             _mm256_mullo_epi32(_mm256_add_epi32(k, k), _mm256_sub_epi32(n2, n1)));
    const __m256i ramp = Quotient(_mm256_add_epi32(_mm256_add_epi32(rampNum, rampNum), _mm256_set1_epi32(21675)), 43350.0f);
    const __m256i grey = _mm256_cmpeq_epi32(s, _mm256_setzero_si256());
    return PackChannels(place, top, ramp, bottom, grey, l);
}

}  // namespace SxHslWide

#endif
