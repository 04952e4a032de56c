// The box pass: a row kernel (BoxRows) driven row by row by RunPass, in
// bands of rows or of columns on the driver's threads, and its rows on
// demand (BoxStream). The kernel keeps one running sum per source column (the
// window's rows) and sweeps a running row sum across the columns, so a pixel
// costs a constant number of additions whatever the radius.
//
// Sums are single precision. While every partial sum stays below 2^24 a
// float sum of whole numbers is exact, so the kernels then sum in 32-bit
// integers (same bytes, shorter dependency chains); beyond that they add and
// subtract floats in exactly the order the definition gives, so that large
// radii round the same way.
//
// In place, output row y may only overwrite the source once the column sums
// no longer need source row y, which is r rows later; RunPass keeps the last
// r output rows in a ring instead of copying the whole source. Split into
// bands of rows, a band in place reads the rows of its neighbours it needs
// from copies made before any band writes (BandSource).

#include "Image/Operations/SxBoxPass.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <new>
#include <optional>
#include <type_traits>
#include <vector>

#include "Image/Core/SxAlloc.h"
#include "Image/Core/SxParallel.h"
#include "Image/Core/SxPixelMath.h"
#include "Image/Operations/SxBlur.h"

#include "Image/Core/SxSimd.h"

namespace SxBoxPasses {
namespace {

using V4i = SxI4;
using V4f = SxF4;
using V4u = SxU4;

// ---- Lane helpers: four 32-bit lanes, one per pixel channel or grey column ----

inline V4f ToFloat(V4i v) { return SxToF4(v); }
inline V4f ToFloat(V4f v) { return v; }

template <typename V>
inline V LoadV(const void* p) {
    V v;
    std::memcpy(&v, p, sizeof v);
    return v;
}
template <typename V>
inline void StoreV(void* p, V v) {
    std::memcpy(p, &v, sizeof v);
}

#if SX_HAVE_SSE2

// trunc(q) per lane limited to 0..255 (the packs saturate), as four bytes.
// A mean never leaves about 0..256, so the conversion is in range.
inline void StoreBytes(uint8_t* out, V4f q) {
    __m128i t = _mm_cvttps_epi32(__m128(q));
    t = _mm_packs_epi32(t, t);
    t = _mm_packus_epi16(t, t);
    const int32_t w = _mm_cvtsi128_si32(t);
    std::memcpy(out, &w, 4);
}

// The four 32-bit lanes of bytes i..i+15 of a row, widened.
struct Wide16 {
    __m128i v[4];
};
inline Wide16 Widen16(const uint8_t* p) {
    const __m128i z = _mm_setzero_si128();
    const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    const __m128i lo = _mm_unpacklo_epi8(b, z), hi = _mm_unpackhi_epi8(b, z);
    return {{_mm_unpacklo_epi16(lo, z), _mm_unpackhi_epi16(lo, z), _mm_unpacklo_epi16(hi, z), _mm_unpackhi_epi16(hi, z)}};
}
// add - sub of bytes i..i+15, sign-extended to 32 bits.
inline Wide16 Difference16(const uint8_t* add, const uint8_t* sub) {
    const __m128i z = _mm_setzero_si128();
    const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(add));
    const __m128i s = _mm_loadu_si128(reinterpret_cast<const __m128i*>(sub));
    const __m128i dlo = _mm_sub_epi16(_mm_unpacklo_epi8(a, z), _mm_unpacklo_epi8(s, z));
    const __m128i dhi = _mm_sub_epi16(_mm_unpackhi_epi8(a, z), _mm_unpackhi_epi8(s, z));
    const __m128i mlo = _mm_srai_epi16(dlo, 15), mhi = _mm_srai_epi16(dhi, 15);
    return {{_mm_unpacklo_epi16(dlo, mlo), _mm_unpackhi_epi16(dlo, mlo), _mm_unpacklo_epi16(dhi, mhi),
             _mm_unpackhi_epi16(dhi, mhi)}};
}

#else

inline void StoreBytes(uint8_t* out, V4f q) {
    for (int i = 0; i < 4; ++i) out[i] = SxTruncClampByte(q[i]);
}

#endif

#if SX_HAVE_AVX2
// Bytes p[0..7] as eight 32-bit lanes.
SX_TARGET_AVX2 inline __m256i Widen8(const uint8_t* p) {
    return _mm256_cvtepu8_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p)));
}

// UpdateColumns of whole-number sums on 32 bytes at a time; returns how many
// bytes it did.
template <bool Add, bool Sub>
SX_TARGET_AVX2 int64_t UpdateColumnsAvx2(int32_t* col, const uint8_t* add, const uint8_t* sub, int64_t n) {
    int64_t i = 0;
    for (; i + 32 <= n; i += 32) {
        for (int k = 0; k < 32; k += 8) {
            const __m256i d = Add && Sub ? _mm256_sub_epi32(Widen8(add + i + k), Widen8(sub + i + k))
                                         : Widen8(Add ? add + i + k : sub + i + k);
            __m256i* c = reinterpret_cast<__m256i*>(col + i + k);
            const __m256i v = _mm256_loadu_si256(c);
            _mm256_storeu_si256(c, Add ? _mm256_add_epi32(v, d) : _mm256_sub_epi32(v, d));
        }
    }
    return i;
}

SX_TARGET_AVX2 inline __m256i Load8Sums(const int32_t* p) {
    return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
}

// trunc(float(s) / k) for window sums s of k whole bytes (0 <= s <= 255 k,
// s < 2^24). kWhole: k < 2^16, where that is floor(s / k): a quotient that is
// not whole lies at least 1 / k > 2^-16 from the next whole number, more than
// half the float spacing below 256, so the rounded division never reaches
// it. floor(s / k) is then the product with the rounded reciprocal (off by at
// most one) corrected by the remainder, without a division.
template <bool kWhole>
SX_TARGET_AVX2 inline __m256i WindowMeans8(__m256i s, __m256 count, __m256 reciprocal, __m256i countI) {
    if constexpr (kWhole) {
        __m256i q = _mm256_cvttps_epi32(_mm256_mul_ps(_mm256_cvtepi32_ps(s), reciprocal));
        const __m256i r = _mm256_sub_epi32(s, _mm256_mullo_epi32(q, countI));
        q = _mm256_add_epi32(q, _mm256_srai_epi32(r, 31));  // r < 0: one less
        return _mm256_sub_epi32(q, _mm256_cmpgt_epi32(r, _mm256_sub_epi32(countI, _mm256_set1_epi32(1))));  // r >= k: one more
    } else {
        return _mm256_cvttps_epi32(_mm256_div_ps(_mm256_cvtepi32_ps(s), count));
    }
}

// The colour sweep of whole-number sums where every window adds a column and
// drops one and holds k pixels, four pixels at a time: the running sums of
// the four pixels are the sum before them plus the prefix sums of their
// differences (exact, modulo 2^32 as the serial sum), so the serial chain is
// one addition per four pixels; each mean is as WindowMeans8 gives it.
// `acc` holds the row sum's four lanes before and after. Returns the pixels done.
template <bool kWhole>
SX_TARGET_AVX2 int64_t SweepColourExactAvx2(const int32_t* addCol, const int32_t* subCol, uint8_t* out, int64_t n,
                                            float k, int32_t* acc) {
    __m256i sum = _mm256_broadcastsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(acc)));
    const __m256 count = _mm256_set1_ps(k);
    const __m256 reciprocal = _mm256_set1_ps(1.0f / k);
    const __m256i countI = _mm256_set1_epi32(kWhole ? int32_t(k) : 1);
    // After the packs the pixels sit as 0, 2 in the first half and 1, 3 in the second.
    const __m256i order = _mm256_setr_epi32(0, 4, 1, 5, 2, 6, 3, 7);
    int64_t i = 0;
    for (; i + 4 <= n; i += 4) {
        const __m256i d01 = _mm256_sub_epi32(Load8Sums(addCol + 4 * i), Load8Sums(subCol + 4 * i));
        const __m256i d23 = _mm256_sub_epi32(Load8Sums(addCol + 4 * i + 8), Load8Sums(subCol + 4 * i + 8));
        // [d0 | d0 + d1] and [d0 + d1 + d2 | d0 + d1 + d2 + d3]
        const __m256i p01 = _mm256_add_epi32(d01, _mm256_permute2x128_si256(d01, d01, 0x08));
        const __m256i p23 = _mm256_add_epi32(_mm256_add_epi32(d23, _mm256_permute2x128_si256(d23, d23, 0x08)),
                                             _mm256_permute2x128_si256(p01, p01, 0x11));
        const __m256i s01 = _mm256_add_epi32(sum, p01);
        const __m256i s23 = _mm256_add_epi32(sum, p23);
        sum = _mm256_add_epi32(sum, _mm256_permute2x128_si256(p23, p23, 0x11));
        const __m256i q01 = WindowMeans8<kWhole>(s01, count, reciprocal, countI);
        const __m256i q23 = WindowMeans8<kWhole>(s23, count, reciprocal, countI);
        const __m256i packed = _mm256_packus_epi16(_mm256_packs_epi32(q01, q23), _mm256_setzero_si256());
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 4 * i),
                         _mm256_castsi256_si128(_mm256_permutevar8x32_epi32(packed, order)));
    }
    _mm_storeu_si128(reinterpret_cast<__m128i*>(acc), _mm256_castsi256_si128(sum));
    return i;
}
#endif

// Column sums: col[i] += add[i] and / or col[i] -= sub[i] for the n bytes of
// a row (colour columns hold four sums, one per channel). Float sums add
// before they subtract, each step rounded, as defined.
template <typename S, bool Add, bool Sub>
void UpdateColumns(S* col, const uint8_t* add, const uint8_t* sub, int64_t n) {
    int64_t i = 0;
#if SX_HAVE_AVX2
    if constexpr (std::is_same_v<S, int32_t>) {
        if (SxUseAvx2()) i = UpdateColumnsAvx2<Add, Sub>(col, add, sub, n);
    }
#endif
#if SX_HAVE_SSE2
    for (; i + 16 <= n; i += 16) {
        if constexpr (std::is_same_v<S, int32_t>) {
            const Wide16 d = Add && Sub ? Difference16(add + i, sub + i) : Widen16(Add ? add + i : sub + i);
            for (int k = 0; k < 4; ++k) {
                __m128i* c = reinterpret_cast<__m128i*>(col + i + 4 * k);
                const __m128i v = _mm_loadu_si128(c);
                _mm_storeu_si128(c, Add ? _mm_add_epi32(v, d.v[k]) : _mm_sub_epi32(v, d.v[k]));
            }
        } else {
            const Wide16 a = Widen16(Add ? add + i : sub + i);
            const Wide16 b = Add && Sub ? Widen16(sub + i) : a;
            for (int k = 0; k < 4; ++k) {
                float* c = col + i + 4 * k;
                __m128 v = _mm_loadu_ps(c);
                if constexpr (Add) v = _mm_add_ps(v, _mm_cvtepi32_ps(a.v[k]));
                if constexpr (Sub) v = _mm_sub_ps(v, _mm_cvtepi32_ps(b.v[k]));
                _mm_storeu_ps(c, v);
            }
        }
    }
#endif
    for (; i < n; ++i) {
        if constexpr (Add) col[i] += S(add[i]);
        if constexpr (Sub) col[i] -= S(sub[i]);
    }
}

#if SX_HAVE_SSE2
// Stores the prefix sums of four lanes plus `carry` (the total before them)
// and returns the new total in every lane.
inline __m128i PrefixStore(__m128i v, __m128i carry, uint32_t* out) {
    v = _mm_add_epi32(v, _mm_slli_si128(v, 4));
    v = _mm_add_epi32(v, _mm_slli_si128(v, 8));
    v = _mm_add_epi32(v, carry);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out), v);
    return _mm_shuffle_epi32(v, 0xFF);
}
#endif

// Whole-number grey columns: UpdateColumns and, in the same pass, the prefix
// sums q[0] = 0, q[j + 1] = col[0] + ... + col[j] (modulo 2^32).
template <bool Add, bool Sub>
void UpdateColumnsPrefix(int32_t* col, uint32_t* q, const uint8_t* add, const uint8_t* sub, int64_t n) {
    q[0] = 0;
    uint32_t run = 0;
    int64_t i = 0;
#if SX_HAVE_SSE2
    __m128i carry = _mm_setzero_si128();
    for (; i + 16 <= n; i += 16) {
        Wide16 d{};
        if constexpr (Add || Sub) d = Add && Sub ? Difference16(add + i, sub + i) : Widen16(Add ? add + i : sub + i);
        for (int k = 0; k < 4; ++k) {
            __m128i* c = reinterpret_cast<__m128i*>(col + i + 4 * k);
            __m128i v = _mm_loadu_si128(c);
            if constexpr (Add || Sub) {
                v = Add ? _mm_add_epi32(v, d.v[k]) : _mm_sub_epi32(v, d.v[k]);
                _mm_storeu_si128(c, v);
            }
            carry = PrefixStore(v, carry, q + i + 4 * k + 1);
        }
    }
    run = uint32_t(_mm_cvtsi128_si32(carry));
#endif
    for (; i < n; ++i) {
        if constexpr (Add) col[i] += int32_t(add[i]);
        if constexpr (Sub) col[i] -= int32_t(sub[i]);
        q[i + 1] = run += uint32_t(col[i]);
    }
}

inline uint8_t MeanByte(float sum, float count) { return SxTruncClampByte(sum / count); }

// ---- Row sweep helpers ----

// Window pixel counts of the output columns for a column count `columnCount`
// (every column holds the same number of rows), summed in single precision
// in the same order as the row sums.
void BuildCounts(const BoxPlan& p, float columnCount, float* count) {
    float rc = 0.0f;
    const int64_t firstEnd = std::min(p.x0 + p.r, p.srcW);
    for (int64_t c = p.lo; c < firstEnd; ++c) rc += columnCount;
    for (int64_t s = p.x0; s <= p.x1; ++s) {
        if (s + p.r < p.srcW) rc += columnCount;
        if (s - p.r >= p.lo) rc -= columnCount;
        count[s - p.x0] = rc;
    }
}

// Splits the output columns into runs where adding column s + r and
// subtracting column s - r are each either always or never due, and calls
// run.template operator()<Add, Sub>(begin, end) for each.
template <typename Run>
void ForEachSweepRun(const BoxPlan& p, Run&& run) {
    const int64_t lastAdd = p.srcW - 1 - p.r;  // s + r inside the image
    const int64_t firstSub = p.lo + p.r;       // s - r among the summed columns
    int64_t s = p.x0;
    const int64_t end = p.x1 + 1;
    while (s < end) {
        const bool add = s <= lastAdd;
        const bool sub = s >= firstSub;
        int64_t e = end;
        if (add) e = std::min(e, lastAdd + 1);
        if (!sub) e = std::min(e, firstSub);
        if (add && sub) run.template operator()<true, true>(s, e);
        else if (add) run.template operator()<true, false>(s, e);
        else if (sub) run.template operator()<false, true>(s, e);
        else run.template operator()<false, false>(s, e);
        s = e;
    }
}

// ---- Row kernel ----

// One box pass over images of Channels bytes per pixel (4: colour, 1: grey),
// with integer (Exact) or single-precision sums. Start, then for each output
// row in order Advance(y) and Sweep(out).
template <int Channels, bool Exact>
class BoxRows {
    using S = std::conditional_t<Exact, int32_t, float>;
    using V = std::conditional_t<Exact, V4i, V4f>;

public:
    BoxRows(SxRowSource& source, const BoxPlan& p, BoxScratch& s)
        : BoxRows(source, p, Exact ? static_cast<void*>(s.sumsI.data()) : static_cast<void*>(s.sumsF.data()),
                  s.count.data()) {}
    // The same on memory of SumsBytes(p) and CountBytes(p) bytes, whatever it holds.
    BoxRows(SxRowSource& source, const BoxPlan& p, void* sums, float* count)
        : source_(source), p_(p), col_(static_cast<S*>(sums)), sums_(col_ + p.Columns() * Channels), count_(count) {}
    static int64_t SumsBytes(const BoxPlan& p) { return BoxScratch::SumsCount(p, Channels) * int64_t(sizeof(S)); }
    static int64_t CountBytes(const BoxPlan& p) { return p.Width() * int64_t(sizeof(float)); }

    // Column sums of rows y0 - r .. y0 + r - 1 (those inside the image).
    void Start() {
        std::fill(col_, col_ + p_.Columns() * Channels, S(0));
        columnCount_ = 0.0f;
        const int64_t first = std::max(p_.y0 - p_.r, int64_t(0));
        const int64_t last = std::min(p_.y0 + p_.r - 1, p_.srcH - 1);
        for (int64_t y = first; y <= last; ++y) {
            UpdateColumns<S, true, false>(col_, Row(y), nullptr, p_.Columns() * Channels);
            columnCount_ += 1.0f;
        }
        countsFor_ = -1.0f;
    }

    // Moves the column sums to the window of output row y (rows y - r + 1 .. y + r).
    void Advance(int64_t y) {
        const uint8_t* add = y + p_.r < p_.srcH ? Row(y + p_.r) : nullptr;
        const uint8_t* sub = y - p_.r >= 0 ? Row(y - p_.r) : nullptr;
        const int64_t n = p_.Columns() * Channels;
        if constexpr (Exact && Channels == 1) {
            // The grey sweep works from prefix sums of the columns, made here in
            // the same pass.
            uint32_t* q = reinterpret_cast<uint32_t*>(sums_);
            if (add && sub) UpdateColumnsPrefix<true, true>(col_, q, add, sub, n);
            else if (add) UpdateColumnsPrefix<true, false>(col_, q, add, nullptr, n);
            else if (sub) UpdateColumnsPrefix<false, true>(col_, q, nullptr, sub, n);
            else UpdateColumnsPrefix<false, false>(col_, q, nullptr, nullptr, n);
        } else {
            if (add && sub) UpdateColumns<S, true, true>(col_, add, sub, n);
            else if (add) UpdateColumns<S, true, false>(col_, add, nullptr, n);
            else if (sub) UpdateColumns<S, false, true>(col_, nullptr, sub, n);
        }
        if (add) columnCount_ += 1.0f;
        if (sub) columnCount_ -= 1.0f;
    }

    // Sweep of one row from float column sums kept elsewhere (`columnCount`
    // rows each): the column-band driver advances the sums itself.
    void SweepColumns(const S* columns, float columnCount, uint8_t* out) {
        static_assert(!Exact, "whole-number grey sweeps read prefix sums made by Advance");
        S* own = col_;
        col_ = const_cast<S*>(columns);
        columnCount_ = columnCount;
        Sweep(out);
        col_ = own;
    }

    // Writes the row's Width() output pixels to `out`.
    void Sweep(uint8_t* out) {
        if (columnCount_ != countsFor_) {
            BuildCounts(p_, columnCount_, count_);
            countsFor_ = columnCount_;
        }
        if constexpr (Channels == 4) SweepColour(out);
        else SweepGrey(out);
    }

private:
    const uint8_t* Row(int64_t y) const { return source_.Row(y) + p_.lo * Channels; }

    // The row sum holds one lane per channel.
    void SweepColour(uint8_t* out) {
        V rs = {};
        const int64_t firstEnd = std::min(p_.x0 + p_.r, p_.srcW);
        for (int64_t c = 0; c < firstEnd - p_.lo; ++c) rs += LoadV<V>(col_ + 4 * c);
        // Pointers set up per run (column s + r and s - r of the run's first
        // s), locals only in the loops: the byte stores may alias anything,
        // which would otherwise keep the row sum in memory.
        ForEachSweepRun(p_, [&]<bool Add, bool Sub>(int64_t s, int64_t e) {
            V acc = rs;
            const int64_t n = e - s;
            const S* addCol = Add ? col_ + 4 * (s + p_.r - p_.lo) : nullptr;
            const S* subCol = Sub ? col_ + 4 * (s - p_.r - p_.lo) : nullptr;
            uint8_t* o = out + 4 * (s - p_.x0);
            const float* count = count_ + (s - p_.x0);
            if constexpr (Exact && Add && Sub) {
                // Inside the image on both sides: whole-number sums may take the
                // difference first (a one-addition chain), and every window
                // holds the same number of pixels.
                const float k = count[0];
                int64_t i = 0;
#if SX_HAVE_AVX2
                // (Whole-number sums only; said again so that a compiler that
                // checks this branch before the lambda's own arguments are
                // known sees the column type.)
                if constexpr (std::is_same_v<S, int32_t>) {
                    if (SxUseAvx2()) {
                        int32_t lanes[4];
                        StoreV(lanes, acc);
                        i = k >= 1.0f && k < 65536.0f ? SweepColourExactAvx2<true>(addCol, subCol, o, n, k, lanes)
                                                      : SweepColourExactAvx2<false>(addCol, subCol, o, n, k, lanes);
                        acc = LoadV<V>(lanes);
                    }
                }
#endif
                for (; i < n; ++i) {
                    acc += LoadV<V>(addCol + 4 * i) - LoadV<V>(subCol + 4 * i);
                    StoreBytes(o + 4 * i, ToFloat(acc) / k);
                }
            } else {
                for (int64_t i = 0; i < n; ++i) {
                    if constexpr (Add) acc += LoadV<V>(addCol + 4 * i);
                    if constexpr (Sub) acc -= LoadV<V>(subCol + 4 * i);
                    StoreBytes(o + 4 * i, ToFloat(acc) / count[i]);
                }
            }
            rs = acc;
        });
    }

    // Whole-number sums: the window sum is a difference of prefix sums of the
    // columns (exact, as the running sum is), which leaves a one-addition
    // serial chain and lets the differences and divisions go four at a time.
    void SweepGrey(uint8_t* out)
        requires Exact
    {
        // q[j] = sum of the first j summed columns, modulo 2^32 (the
        // differences are below 2^24), made by Advance.
        const uint32_t* q = reinterpret_cast<const uint32_t*>(sums_);
        const int64_t columns = p_.Columns();
        // Output column s sums columns max(s - r + 1, 0) .. min(s + r, W - 1),
        // all among the summed ones: q[upper] - q[lower] with
        //   upper = s + r - lo + 1 while s + r is inside the image, else columns;
        //   lower = s - r + 1 - lo once s - r is a summed column, else 0.
        const uint32_t total = q[columns];
        ForEachSweepRun(p_, [&]<bool Add, bool Sub>(int64_t s, int64_t e) {
            const int64_t n = e - s;
            const uint32_t* upQ = Add ? q + (s + p_.r - p_.lo + 1) : nullptr;
            const uint32_t* lowQ = Sub ? q + (s - p_.r - p_.lo + 1) : nullptr;
            uint8_t* o = out + (s - p_.x0);
            const float* count = count_ + (s - p_.x0);
            const uint32_t t = total;
            const V4u totalV = {t, t, t, t};
            const V4u zeroV = {0, 0, 0, 0};
            int64_t i = 0;
            for (; i + 4 <= n; i += 4) {
                const V4u up = Add ? LoadV<V4u>(upQ + i) : totalV;
                const V4u low = Sub ? LoadV<V4u>(lowQ + i) : zeroV;
                StoreBytes(o + i, ToFloat(SxBitsI4(up - low)) / LoadV<V4f>(count + i));
            }
            for (; i < n; ++i) {
                const uint32_t up = Add ? upQ[i] : t;
                const uint32_t low = Sub ? lowQ[i] : 0u;
                o[i] = MeanByte(float(int32_t(up - low)), count[i]);
            }
        });
    }

    // Float sums: the running row sum in the defined order (serial); the
    // divisions then go four at a time.
    void SweepGrey(uint8_t* out)
        requires(!Exact)
    {
        S rs = 0;
        const int64_t firstEnd = std::min(p_.x0 + p_.r, p_.srcW);
        for (int64_t c = 0; c < firstEnd - p_.lo; ++c) rs += col_[c];
        ForEachSweepRun(p_, [&]<bool Add, bool Sub>(int64_t s, int64_t e) {
            S acc = rs;
            const int64_t n = e - s;
            const S* addCol = Add ? col_ + (s + p_.r - p_.lo) : nullptr;
            const S* subCol = Sub ? col_ + (s - p_.r - p_.lo) : nullptr;
            S* to = sums_ + (s - p_.x0);
            for (int64_t i = 0; i < n; ++i) {
                if constexpr (Add) acc += addCol[i];
                if constexpr (Sub) acc -= subCol[i];
                to[i] = acc;
            }
            rs = acc;
        });
        const int64_t n = p_.Width();
        int64_t i = 0;
        for (; i + 4 <= n; i += 4) StoreBytes(out + i, ToFloat(LoadV<V>(sums_ + i)) / LoadV<V4f>(count_ + i));
        for (; i < n; ++i) out[i] = MeanByte(float(sums_[i]), count_[i]);
    }

    SxRowSource& source_;
    const BoxPlan& p_;
    S* col_;
    S* sums_;  // grey: the row's sums before the division
    float* count_;
    float columnCount_ = 0.0f;
    float countsFor_ = -1.0f;
};

// ---- Driver ----

// Runs a kernel over the plan's rows into the destination rows `dstRow(y)`
// (already offset to column x0). In place, each output row waits in the ring
// until the column sums have dropped the source row it replaces.
template <typename Kernel, typename DstRow>
void RunPass(Kernel& k, const BoxPlan& p, bool inPlace, int64_t pixelBytes, uint8_t* ring, DstRow&& dstRow) {
    k.Start();
    if (!inPlace) {
        for (int64_t y = p.y0; y <= p.y1; ++y) {
            k.Advance(y);
            k.Sweep(dstRow(y));
        }
        return;
    }
    const int64_t rowBytes = p.Width() * pixelBytes;
    const int64_t slots = p.RingRows();
    auto slot = [&](int64_t y) { return ring + ((y - p.y0) % slots) * rowBytes; };
    for (int64_t y = p.y0; y <= p.y1; ++y) {
        k.Advance(y);
        const int64_t done = y - p.r;  // no later row reads this source row
        if (done >= p.y0) std::memcpy(dstRow(done), slot(done), size_t(rowBytes));
        k.Sweep(slot(y));
    }
    for (int64_t y = std::max(p.y0, p.y1 - p.r + 1); y <= p.y1; ++y) std::memcpy(dstRow(y), slot(y), size_t(rowBytes));
}

// A pass on the driver's threads that never moves where a sum starts: the
// column sums run down all rows as before, split between bands of columns,
// and each row's sweep across the columns is a task of its own. The rows go
// in strips: the column bands advance the sums over a strip and keep a copy
// of them for every row of it, then the strip's rows are swept. In place, an
// output row waits in a ring until no later strip reads its source row. All
// memory is taken when the pass is made, before anything is written.
template <int Channels, bool Exact>
class ColumnPassOf final : public ColumnPass {
    using S = std::conditional_t<Exact, int32_t, float>;
    // Sums of a column band (floats of one colour channel or grey column).
    static constexpr int64_t kBandSums = 256;

public:
    ColumnPassOf(const BoxPlan& p, bool inPlace)
        : p_(p), source_(nullptr, 0), n_(p.Columns() * Channels), rowBytes_(p.Width() * Channels),
          strip_(std::clamp<int64_t>((int64_t(4) << 20) / std::max<int64_t>(n_ * int64_t(sizeof(S)), 1), 16, 128)),
          col_(size_t(n_)), stripSums_(size_t(strip_ * n_)), counts_(size_t(strip_)),
          workers_([this] { return new Worker(source_, p_); }) {
        if (inPlace) {
            slots_ = strip_ + p.RingRows();
            ring_.resize(size_t(slots_ * rowBytes_));
        }
    }

    void Run(const uint8_t* src, int64_t srcStride, uint8_t* dst, int64_t dstStride) override {
        src_ = src;
        srcStride_ = srcStride;
        dst_ = dst;
        dstStride_ = dstStride;
        const int64_t bands = (n_ + kBandSums - 1) / kBandSums;
        const int64_t bandPixels = kBandSums / Channels * strip_;
        float columnCount = 0.0f;
        const int64_t startFirst = std::max(p_.y0 - p_.r, int64_t(0));
        const int64_t startLast = std::min(p_.y0 + p_.r - 1, p_.srcH - 1);
        for (int64_t y = startFirst; y <= startLast; ++y) columnCount += 1.0f;
        int64_t committed = p_.y0;
        for (int64_t a = p_.y0; a <= p_.y1; a += strip_) {
            const int64_t b = std::min(a + strip_, p_.y1 + 1);
            for (int64_t y = a; y < b; ++y) {
                if (y + p_.r < p_.srcH) columnCount += 1.0f;
                if (y - p_.r >= 0) columnCount -= 1.0f;
                counts_[size_t(y - a)] = columnCount;
            }
            SxParallelRows(0, int(bands), bandPixels, [&](int bb, int be) {
                for (int64_t band = bb; band < be; ++band) {
                    const int64_t c0 = band * kBandSums, c1 = std::min(c0 + kBandSums, n_);
                    if (a == p_.y0) StartBand(c0, c1, startFirst, startLast);
                    AdvanceBand(c0, c1, a, b);
                }
            });
            SxParallelEachRow(int(a), int(b), p_.Width(), [&](int y) {
                workers_.Local().rows.SweepColumns(stripSums_.data() + (y - a) * n_, counts_[size_t(y - a)], Out(y));
            });
            if (!ring_.empty()) {
                // Source rows before b - r are read by no later strip.
                const int64_t freeEnd = std::min(b - p_.r, p_.y1 + 1);
                Commit(committed, freeEnd);
                committed = std::max(committed, freeEnd);
            }
        }
        if (!ring_.empty()) Commit(committed, p_.y1 + 1);
    }

private:
    struct Worker {
        BoxScratch scratch;
        BoxRows<Channels, Exact> rows;
        Worker(SxRowSource& source, const BoxPlan& p) : scratch(Reserved(p)), rows(source, p, scratch) {}
        static BoxScratch Reserved(const BoxPlan& p) {
            BoxScratch s;
            s.Reserve(p, Channels, false);
            return s;
        }
    };

    const uint8_t* SourceRow(int64_t y) const { return src_ + y * srcStride_ + p_.lo * Channels; }
    uint8_t* DstRow(int64_t y) const { return dst_ + y * dstStride_ + p_.x0 * Channels; }
    uint8_t* Out(int64_t y) {
        if (ring_.empty()) return DstRow(y);
        return ring_.data() + ((y - p_.y0) % slots_) * rowBytes_;
    }
    void Commit(int64_t begin, int64_t end) {
        if (end <= begin) return;
        SxParallelEachRow(int(begin), int(end), p_.Width(),
                          [&](int y) { std::memcpy(DstRow(y), Out(y), size_t(rowBytes_)); });
    }

    void StartBand(int64_t c0, int64_t c1, int64_t first, int64_t last) {
        std::fill(col_.data() + c0, col_.data() + c1, S(0));
        for (int64_t y = first; y <= last; ++y)
            UpdateColumns<S, true, false>(col_.data() + c0, SourceRow(y) + c0, nullptr, c1 - c0);
    }

    void AdvanceBand(int64_t c0, int64_t c1, int64_t a, int64_t b) {
        S* col = col_.data() + c0;
        const int64_t n = c1 - c0;
        for (int64_t y = a; y < b; ++y) {
            const uint8_t* add = y + p_.r < p_.srcH ? SourceRow(y + p_.r) + c0 : nullptr;
            const uint8_t* sub = y - p_.r >= 0 ? SourceRow(y - p_.r) + c0 : nullptr;
            if (add && sub) UpdateColumns<S, true, true>(col, add, sub, n);
            else if (add) UpdateColumns<S, true, false>(col, add, nullptr, n);
            else if (sub) UpdateColumns<S, false, true>(col, nullptr, sub, n);
            std::memcpy(stripSums_.data() + (y - a) * n_ + c0, col, size_t(n) * sizeof(S));
        }
    }

    const BoxPlan p_;
    const uint8_t* src_ = nullptr;
    int64_t srcStride_ = 0;
    uint8_t* dst_ = nullptr;
    int64_t dstStride_ = 0;
    SxImageRows source_;  // the sweeps read no rows
    int64_t n_, rowBytes_, strip_;
    std::vector<S> col_;
    std::vector<S> stripSums_;
    std::vector<float> counts_;
    SxPerThread<Worker> workers_;
    int64_t slots_ = 0;
    std::vector<uint8_t> ring_;
};

}  // namespace

// Whether a pass goes to the column-band driver: with more than one thread,
// where bands of rows would not give the same bytes (float sums). Whole-number
// sums go to bands of rows instead, in place too (BoxPass).
bool UseColumnPass(const BoxPlan& p) {
    return !p.Empty() && SxParallelSlotCount() > 1 && !p.exact &&
           p.Width() * p.Rows() >= 2 * int64_t(SxParallelBandRows(1));
}

std::unique_ptr<ColumnPass> MakeColumnPass(const BoxPlan& p, int channels, bool inPlace) {
    if (channels == 4) return std::make_unique<ColumnPassOf<4, false>>(p, inPlace);
    return std::make_unique<ColumnPassOf<1, false>>(p, inPlace);
}

bool SamePlan(const BoxPlan& a, const BoxPlan& b) {
    return a.r == b.r && a.srcW == b.srcW && a.srcH == b.srcH && a.x0 == b.x0 && a.x1 == b.x1 && a.y0 == b.y0 &&
           a.y1 == b.y1;
}

template <int Channels>
void BoxPass(const uint8_t* src, int64_t srcStride, uint8_t* dst, int64_t dstStride, const BoxPlan& p, BoxScratch& s) {
    if (p.Empty()) return;
    const bool inPlace = src == dst;
    if (UseColumnPass(p)) {
        for (BoxScratch::Prepared& prepared : s.prepared) {
            if (prepared.pass && prepared.channels == Channels && prepared.inPlace == inPlace &&
                SamePlan(prepared.plan, p)) {
                const std::unique_ptr<ColumnPass> pass = std::move(prepared.pass);
                pass->Run(src, srcStride, dst, dstStride);
                return;
            }
        }
        MakeColumnPass(p, Channels, inPlace)->Run(src, srcStride, dst, dstStride);
        return;
    }
    SxImageRows source(src, srcStride);
    auto dstRow = [&](int64_t y) { return dst + y * dstStride + p.x0 * Channels; };
    // Whole-number sums: bands of rows on the driver's threads, each starting
    // its column sums at its first row (the same sums wherever they start),
    // with every band's memory taken before any row is written. In place, a
    // band reads the r rows of its neighbours next to it from copies made
    // before any band writes.
    const int64_t bandRows = std::max<int64_t>(SxParallelBandRows(p.Width()), 2 * p.r + 1);
    const int bands = int(std::min<int64_t>(int64_t(4) * SxParallelSlotCount(), p.Rows() / bandRows));
    if (p.exact && bands > 1) {
        using Kernel = BoxRows<Channels, true>;
        const int64_t rowBytes = p.srcW * Channels;
        // The bands' memory is one block, each band's part first written by
        // that band.
        struct Band {
            BoxPlan plan;
            BandSource::Rows rows;
            int64_t ringBytes, copyBytes;
            uint8_t *sums, *count, *ring;
            std::optional<BandSource> source;
        };
        std::vector<Band> work(static_cast<size_t>(bands));
        int64_t total = 0;
        for (int i = 0; i < bands; ++i) {
            Band& band = work[size_t(i)];
            band.plan = p;
            band.plan.y0 = p.y0 + p.Rows() * i / bands;
            band.plan.y1 = p.y0 + p.Rows() * (i + 1) / bands - 1;
            band.rows = {band.plan.y0, band.plan.y1, p.y0, p.y1, p.r};
            band.ringBytes = inPlace ? band.plan.RingRows() * band.plan.Width() * Channels : 0;
            band.copyBytes = BandSource::CopyBytes(rowBytes, band.rows, inPlace);
            total += Carver::PieceBytes(Kernel::SumsBytes(band.plan)) + Carver::PieceBytes(Kernel::CountBytes(band.plan)) +
                     Carver::PieceBytes(band.ringBytes) + Carver::PieceBytes(band.copyBytes);
        }
        SxBlurMemory memory;
        Carver carver(memory.Take(size_t(total)));
        for (Band& band : work) {
            band.sums = carver.Take(Kernel::SumsBytes(band.plan));
            band.count = carver.Take(Kernel::CountBytes(band.plan));
            band.ring = carver.Take(band.ringBytes);
            band.source.emplace(src, srcStride, rowBytes, band.rows, inPlace, carver.Take(band.copyBytes));
        }
        if (inPlace) SxParallelRows(0, bands, 0, [&](int b, int e) {
            for (int i = b; i < e; ++i) work[size_t(i)].source->CopyRows();
        });
        SxParallelRows(0, bands, 0, [&](int b, int e) {
            for (int i = b; i < e; ++i) {
                Band& band = work[size_t(i)];
                Kernel k(*band.source, band.plan, band.sums, reinterpret_cast<float*>(band.count));
                RunPass(k, band.plan, inPlace, Channels, band.ring, dstRow);
            }
        });
        return;
    }
    if (p.exact) {
        BoxRows<Channels, true> k(source, p, s);
        RunPass(k, p, inPlace, Channels, s.ring.data(), dstRow);
    } else {
        BoxRows<Channels, false> k(source, p, s);
        RunPass(k, p, inPlace, Channels, s.ring.data(), dstRow);
    }
}

template void BoxPass<1>(const uint8_t*, int64_t, uint8_t*, int64_t, const BoxPlan&, BoxScratch&);
template void BoxPass<4>(const uint8_t*, int64_t, uint8_t*, int64_t, const BoxPlan&, BoxScratch&);

namespace {

// ---- Rows on demand ----

template <int Channels, bool Exact>
class BoxStream final : public SxBoxRowStream {
    using Kernel = BoxRows<Channels, Exact>;

public:
    BoxStream(SxRowSource& source, const BoxPlan& p, int64_t keep)
        : plan_(p), scratch_(Reserved(p)), keep_(Keep(p, keep)), ownRing_(new uint8_t[size_t(RingBytes(p, keep_))]),
          ring_(ownRing_.get()), kernel_(source, plan_, scratch_), produced_(p.y0 - 1) {}
    // The same on Bytes(p, keep) bytes carved from `memory`.
    BoxStream(SxRowSource& source, const BoxPlan& p, int64_t keep, Carver& memory)
        : plan_(p), keep_(Keep(p, keep)), ring_(memory.Take(RingBytes(p, keep_))),
          kernel_(source, plan_, memory.Take(Kernel::SumsBytes(p)),
                  reinterpret_cast<float*>(memory.Take(Kernel::CountBytes(p)))),
          produced_(p.y0 - 1) {}
    static int64_t Bytes(const BoxPlan& p, int64_t keep) {
        return Carver::PieceBytes(RingBytes(p, Keep(p, keep))) + Carver::PieceBytes(Kernel::SumsBytes(p)) +
               Carver::PieceBytes(Kernel::CountBytes(p));
    }

    const uint8_t* Row(int64_t y) override {
        while (produced_ < y) {
            if (++produced_ == plan_.y0) kernel_.Start();
            kernel_.Advance(produced_);
            kernel_.Sweep(Slot(produced_));
        }
        return Slot(y);
    }
    int64_t BoxRadius() const override { return plan_.r; }

private:
    static BoxScratch Reserved(const BoxPlan& p) {
        BoxScratch s;
        s.Reserve(p, Channels, false);
        return s;
    }
    static int64_t Keep(const BoxPlan& p, int64_t keep) { return std::clamp<int64_t>(keep, 1, p.Rows()); }
    static int64_t RingBytes(const BoxPlan& p, int64_t keep) { return keep * p.Width() * Channels; }
    uint8_t* Slot(int64_t y) { return ring_ + (y % keep_) * plan_.Width() * Channels; }

    const BoxPlan plan_;
    BoxScratch scratch_;
    const int64_t keep_;
    std::unique_ptr<uint8_t[]> ownRing_;
    uint8_t* ring_;  // every row is written before it is read
    Kernel kernel_;
    int64_t produced_;
};

// A stream of the plan's rows (see SxBoxRowStream::CreateRows), on memory of
// its own or carved from a block of StreamBytes.
template <typename Make>
auto ForStreamType(const BoxPlan& p, int channels, Make&& make) {
    if (channels == 4) {
        if (p.exact) return make.template operator()<BoxStream<4, true>>();
        return make.template operator()<BoxStream<4, false>>();
    }
    if (p.exact) return make.template operator()<BoxStream<1, true>>();
    return make.template operator()<BoxStream<1, false>>();
}

}  // namespace

std::unique_ptr<SxBoxRowStream> MakeStream(SxRowSource& source, const BoxPlan& p, int channels, int64_t keep,
                                           Carver* memory) {
    return ForStreamType(p, channels, [&]<typename Stream>() -> std::unique_ptr<SxBoxRowStream> {
        if (memory) return std::make_unique<Stream>(source, p, keep, *memory);
        return std::make_unique<Stream>(source, p, keep);
    });
}
int64_t StreamBytes(const BoxPlan& p, int channels, int64_t keep) {
    return ForStreamType(p, channels, [&]<typename Stream>() { return Stream::Bytes(p, keep); });
}

}  // namespace SxBoxPasses

using namespace SxBoxPasses;

int64_t SxBoxRadiusFor(float radius, int64_t width, int64_t height) {
    return BoxRadius(radius, std::max<int64_t>({width, height, 1}));
}

std::unique_ptr<SxBoxRowStream> SxBoxRowStream::Create(SxRowSource& source, int64_t width, int64_t height,
                                                       int channels, float radius, int64_t keep) {
    return CreateRows(source, width, height, channels, radius, keep, 0, height - 1);
}

bool SxBoxRowStream::SumsExact(int64_t width, int64_t height, float radius) {
    return MakePlan(width, height, 0, width - 1, 0, height - 1, radius).exact;
}

std::unique_ptr<SxBoxRowStream> SxBoxRowStream::CreateRows(SxRowSource& source, int64_t width, int64_t height,
                                                           int channels, float radius, int64_t keep, int64_t firstRow,
                                                           int64_t lastRow) {
    return MakeStream(source, MakePlan(width, height, 0, width - 1, firstRow, lastRow, radius), channels, keep, nullptr);
}

