#pragma once
// The one switch between the vector and the scalar paths of the image
// library. SX_HAVE_SSE2 is 1 where the processor has SSE2 and the build does
// not ask for the scalar code (VELORA_NO_SIMD), else 0. A vector path is
// written as
//
//     #if SX_HAVE_SSE2
//         ... several pixels at a time ...
//     #endif
//         ... the scalar loop, which also finishes each row ...
//
// (or with an #else holding its scalar twin) and gives exactly the bytes of the
// scalar code. This header is the only one that includes the intrinsics or
// declares vector types; the build refuses any other source that mentions
// them (velora_check_vector_paths in cmake/Velora.cmake). In the scalar build
// the vector names are poisoned, so a path that escaped the switch fails to
// compile instead of being compiled in silently.

#include <cstdint>
#include <type_traits>

#if defined(VELORA_NO_SIMD)
#define SX_HAVE_SSE2 0
#if defined(_EMMINTRIN_H_INCLUDED) || defined(_XMMINTRIN_H_INCLUDED) || defined(_IMMINTRIN_H_INCLUDED)
#error "the scalar build includes vector intrinsics"
#endif
#pragma GCC poison __m128 __m128i __m128d __m256 __m256i __m256d vector_size __vector_size__ __builtin_convertvector
#elif defined(__SSE2__)
#define SX_HAVE_SSE2 1
#include <emmintrin.h>
#else
#define SX_HAVE_SSE2 0
#endif

// ---- Wider paths, chosen at run time ----
// SX_HAVE_AVX2 is 1 where the build may hold AVX2 paths beside the SSE2 ones.
// Such a path is a function marked SX_TARGET_AVX2 (compiled for AVX2 whatever
// the build's own target; it never enables FMA, so every float operation
// still rounds on its own) and is called only when SxUseAvx2() is true:
//
//     #if SX_HAVE_AVX2
//         if (SxUseAvx2()) { Row_Avx2(...); return; }
//     #endif
//         ... the SSE2 or scalar row ...
//
// It gives exactly the bytes of the narrower path. Helpers used inside such
// a path are marked SX_TARGET_AVX2 too, so that they inline there.
#if SX_HAVE_SSE2 && defined(__x86_64__) && defined(__GNUC__)
#define SX_HAVE_AVX2 1
#include <immintrin.h>
#define SX_TARGET_AVX2 __attribute__((target("avx2")))
#else
#define SX_HAVE_AVX2 0
#endif

#if SX_HAVE_AVX2
// ---- Eight pixels at a time: the per-pixel blend, composite and colour kernels ----
// Pixel words sit in 32-bit lanes; a channel is split out into its own lanes
// as a whole number 0..255 and brought back by SxPackChannels8.
SX_TARGET_AVX2 inline __m256i SxLoad8(const void* p) { return _mm256_loadu_si256(static_cast<const __m256i*>(p)); }
SX_TARGET_AVX2 inline void SxStore8(void* p, __m256i v) { _mm256_storeu_si256(static_cast<__m256i*>(p), v); }
// The byte at `Shift` of each pixel word, as an integer lane.
template <int Shift>
SX_TARGET_AVX2 inline __m256i SxChannel8(__m256i w) {
    if constexpr (Shift == 24) {
        return _mm256_srli_epi32(w, 24);
    } else if constexpr (Shift == 0) {
        return _mm256_and_si256(w, _mm256_set1_epi32(0xFF));
    } else {
        // One byte moved down, the other three cleared (index -1).
        constexpr char b = char(Shift / 8);
        return _mm256_shuffle_epi8(w, _mm256_setr_epi8(b, -1, -1, -1, b + 4, -1, -1, -1, b + 8, -1, -1, -1, b + 12,
                                                       -1, -1, -1, b, -1, -1, -1, b + 4, -1, -1, -1, b + 8, -1, -1,
                                                       -1, b + 12, -1, -1, -1));
    }
}
template <int Shift>
SX_TARGET_AVX2 inline __m256 SxChannelF8(__m256i w) { return _mm256_cvtepi32_ps(SxChannel8<Shift>(w)); }
// trunc(v) limited to 0..255 once packed by SxPackChannels8 or SxPackBytes8:
// values from 255 up become 255 here, NaN stays NaN (the second operand of
// min is what a NaN yields) and truncates to INT_MIN, which the saturating
// packs turn into 0 like any negative number, as SxTruncClampByte does.
SX_TARGET_AVX2 inline __m256i SxTruncForPack8(__m256 v) {
    return _mm256_cvttps_epi32(_mm256_min_ps(_mm256_set1_ps(255.0f), v));
}
// The same for lanes known to be finite and within +-2^31, where truncating
// alone keeps every value the packs then limit.
template <bool kBounded>
SX_TARGET_AVX2 inline __m256i SxTruncForPack8(__m256 v) {
    if constexpr (kBounded) return _mm256_cvttps_epi32(v);
    else return SxTruncForPack8(v);
}
// Pixel words from four lanes of channel values (each lane 0..255, or any
// int32 that the saturating packs limit to 0..255): alpha, red, green, blue.
SX_TARGET_AVX2 inline __m256i SxPackChannels8(__m256i a, __m256i r, __m256i g, __m256i b) {
    // Per 128-bit half: a0..a3 r0..r3 g0..g3 b0..b3, then each pixel's four bytes gathered.
    const __m256i planar = _mm256_packus_epi16(_mm256_packs_epi32(a, r), _mm256_packs_epi32(g, b));
    const __m256i order = _mm256_setr_epi8(0, 4, 8, 12, 1, 5, 9, 13, 2, 6, 10, 14, 3, 7, 11, 15,
                                           0, 4, 8, 12, 1, 5, 9, 13, 2, 6, 10, 14, 3, 7, 11, 15);
    return _mm256_shuffle_epi8(planar, order);
}
// The bytes of 32 bytes as four vectors of integer lanes in the order
// SxPackBytes8 undoes (each 128-bit half: its bytes 0-3, 4-7, 8-11, 12-15).
struct SxBytes8x4 {
    __m256i q[4];
};
SX_TARGET_AVX2 inline SxBytes8x4 SxUnpackBytes8(__m256i v) {
    const __m256i zero = _mm256_setzero_si256();
    const __m256i lo = _mm256_unpacklo_epi8(v, zero), hi = _mm256_unpackhi_epi8(v, zero);
    return {{_mm256_unpacklo_epi16(lo, zero), _mm256_unpackhi_epi16(lo, zero), _mm256_unpacklo_epi16(hi, zero),
             _mm256_unpackhi_epi16(hi, zero)}};
}
SX_TARGET_AVX2 inline __m256i SxPackBytes8(__m256i q0, __m256i q1, __m256i q2, __m256i q3) {
    return _mm256_packus_epi16(_mm256_packs_epi32(q0, q1), _mm256_packs_epi32(q2, q3));
}
#endif

// The widest vector paths the image library takes. The processor decides,
// unless a cap is set: tests and benchmarks lower it to compare the paths.
// Sse2 stands for the build's compiled-in paths (scalar in the scalar build).
enum class SxVectorLevel : int { Sse2 = 1, Avx2 = 2 };

// What this processor can run (its AVX2 and the system's saving of the wide
// registers), asked once.
SxVectorLevel SxProcessorVectorLevel();
// The level in use: the processor's, lowered to the cap.
SxVectorLevel SxVectorLevelInUse();
// Caps the level for the whole process; SxVectorLevel::Avx2 lifts the cap.
void SxSetVectorLevelCap(SxVectorLevel cap);

inline bool SxUseAvx2() {
#if SX_HAVE_AVX2
    return SxVectorLevelInUse() == SxVectorLevel::Avx2;
#else
    return false;
#endif
}

// ---- Four lanes of 32-bit numbers ----
// SxF4, SxI4 and SxU4 hold four floats, signed or unsigned 32-bit integers
// (one per pixel channel or column). Arithmetic is lane by lane with the
// scalar operations of the lane type: integer lanes wrap modulo 2^32, float
// lanes round each operation as a float does, so a formula over lanes gives
// the bytes of the same formula channel by channel. Vector types where the
// vector paths are on, plain arrays otherwise.

#if SX_HAVE_SSE2

typedef float SxF4 __attribute__((vector_size(16)));
typedef int32_t SxI4 __attribute__((vector_size(16)));
typedef uint32_t SxU4 __attribute__((vector_size(16)));

inline SxF4 SxToF4(SxI4 v) { return __builtin_convertvector(v, SxF4); }
// Truncates each lane toward zero (the lanes must be within the int range).
inline SxI4 SxTruncI4(SxF4 v) { return __builtin_convertvector(v, SxI4); }
// The same 32 bits read as signed numbers.
inline SxI4 SxBitsI4(SxU4 v) { return SxI4(v); }
// Each lane truncated toward zero and limited to 0..255; NaN gives 0.
inline SxI4 SxTruncClamp255(SxF4 v) {
    const SxF4 zero = {0.0f, 0.0f, 0.0f, 0.0f};
    const SxF4 top = {255.0f, 255.0f, 255.0f, 255.0f};
    v = v > zero ? v : zero;
    v = v < top ? v : top;
    return __builtin_convertvector(v, SxI4);
}

#else

template <typename T>
struct SxLanes4 {
    T lane[4];

    T operator[](int i) const { return lane[i]; }
    T& operator[](int i) { return lane[i]; }

    // One lane operation; integers go through their unsigned type so that
    // they wrap like the vector lanes.
    template <typename Op>
    static SxLanes4 Map(const SxLanes4& a, const SxLanes4& b, Op op) {
        SxLanes4 r;
        for (int i = 0; i < 4; ++i) {
            if constexpr (std::is_integral_v<T>) {
                using U = std::make_unsigned_t<T>;
                r.lane[i] = T(op(U(a.lane[i]), U(b.lane[i])));
            } else {
                r.lane[i] = op(a.lane[i], b.lane[i]);
            }
        }
        return r;
    }
    static SxLanes4 Splat(T s) { return SxLanes4{{s, s, s, s}}; }

    friend SxLanes4 operator+(const SxLanes4& a, const SxLanes4& b) { return Map(a, b, [](auto x, auto y) { return x + y; }); }
    friend SxLanes4 operator-(const SxLanes4& a, const SxLanes4& b) { return Map(a, b, [](auto x, auto y) { return x - y; }); }
    friend SxLanes4 operator*(const SxLanes4& a, const SxLanes4& b) { return Map(a, b, [](auto x, auto y) { return x * y; }); }
    friend SxLanes4 operator/(const SxLanes4& a, const SxLanes4& b) { return Map(a, b, [](auto x, auto y) { return x / y; }); }
    friend SxLanes4 operator*(const SxLanes4& a, T s) { return a * Splat(s); }
    friend SxLanes4 operator/(const SxLanes4& a, T s) { return a / Splat(s); }
    friend SxLanes4 operator>>(const SxLanes4& a, int s) {
        SxLanes4 r;
        for (int i = 0; i < 4; ++i) r.lane[i] = T(a.lane[i] >> s);
        return r;
    }
    SxLanes4& operator+=(const SxLanes4& b) { return *this = *this + b; }
    SxLanes4& operator-=(const SxLanes4& b) { return *this = *this - b; }
};

using SxF4 = SxLanes4<float>;
using SxI4 = SxLanes4<int32_t>;
using SxU4 = SxLanes4<uint32_t>;

inline SxF4 SxToF4(SxI4 v) { return SxF4{{float(v[0]), float(v[1]), float(v[2]), float(v[3])}}; }
inline SxI4 SxTruncI4(SxF4 v) { return SxI4{{int32_t(v[0]), int32_t(v[1]), int32_t(v[2]), int32_t(v[3])}}; }
inline SxI4 SxBitsI4(SxU4 v) { return SxI4{{int32_t(v[0]), int32_t(v[1]), int32_t(v[2]), int32_t(v[3])}}; }
inline SxI4 SxTruncClamp255(SxF4 v) {
    SxI4 r;
    for (int i = 0; i < 4; ++i) {
        float c = v[i] > 0.0f ? v[i] : 0.0f;
        c = c < 255.0f ? c : 255.0f;
        r[i] = int32_t(c);
    }
    return r;
}

#endif

// ---- HSL and HSV conversions: colour channels of eight pixels ----
#if SX_HAVE_AVX2
struct SxRgb8 {
    __m256i r, g, b;  // 0..255 in 32-bit lanes
};
// The red, green and blue of eight pixels (alpha, red, green, blue in memory).
SX_TARGET_AVX2 inline SxRgb8 SxUnpackRgb8(__m256i pixels) {
    return {SxChannel8<8>(pixels), SxChannel8<16>(pixels), SxChannel8<24>(pixels)};
}
#endif
