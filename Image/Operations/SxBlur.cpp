// Box, double box and fractional blurs.
//
// One box pass is a row kernel (BoxRows) driven row by row by
// RunPass. The kernel keeps one running sum per source column (the window's
// rows) and sweeps a running row sum across the columns, so a pixel costs a
// constant number of additions whatever the radius.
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
//
// The double and fractional forms chain and combine passes row by row
// (BoxStream, a pass whose rows are computed when the next stage asks for
// them), so that between images of one size they need rings of a few rows
// instead of image-sized copies, and read and write each picture once.

#include "Image/Core/SxParallel.h"
#include "Image/Operations/SxBlur.h"
#include "Image/Operations/SxBoxRows.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <new>
#include <optional>
#include <type_traits>
#include <vector>

#include "Image/Core/SxAlloc.h"
#include "Image/Core/SxPixelMath.h"

#include "Image/Core/SxSimd.h"

namespace {

using V4i = SxI4;
using V4f = SxF4;
using V4u = SxU4;

// A radius argument this large already covers every possible image; larger
// values (and +inf) are limited to it so that ceil, trunc and halving stay finite.
constexpr float kMaxRadiusArg = 16777216.0f;

// Sums of whole numbers below this are exact in single precision.
constexpr int64_t kFloatExactLimit = int64_t(1) << 24;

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

// ---- Geometry of one pass ----

struct BoxPlan {
    int64_t r = 0;           // box radius
    int64_t srcW = 0;        // the image the windows read
    int64_t srcH = 0;
    int64_t x0 = 0, x1 = -1; // output columns, inclusive
    int64_t y0 = 0, y1 = -1; // output rows, inclusive
    int64_t lo = 0, hi = -1; // source columns that ever enter a row sum
    bool exact = false;      // integer sums give the float sums' bytes

    bool Empty() const { return x1 < x0 || y1 < y0; }
    int64_t Width() const { return x1 - x0 + 1; }
    int64_t Rows() const { return y1 - y0 + 1; }
    int64_t Columns() const { return hi - lo + 1; }
    // Output rows kept back when working in place.
    int64_t RingRows() const { return std::min(r, Rows()); }
};

// r = trunc(R + 0.5) for R >= 1; a box radius of max(w, h) already makes
// every window cover the whole image, so larger ones are limited to it.
int64_t BoxRadius(float radius, int64_t limit) {
    const float t = radius + 0.5f;
    if (!(t < float(limit))) return limit;
    return std::min(int64_t(t), limit);
}

BoxPlan MakePlan(int64_t srcW, int64_t srcH, int64_t x0, int64_t x1, int64_t y0, int64_t y1, float radius) {
    BoxPlan p;
    p.srcW = srcW;
    p.srcH = srcH;
    p.x0 = x0;
    p.x1 = x1;
    p.y0 = y0;
    p.y1 = y1;
    p.r = BoxRadius(radius, std::max(srcW, srcH));
    p.lo = std::max(x0 - p.r, int64_t(0));
    p.hi = std::min(x1 + p.r, srcW - 1);
    // A row sum briefly holds 2r + 1 columns (added before the old one leaves).
    const int64_t span = 2 * p.r + 1;
    p.exact = 255 * std::min(span, srcH) * std::min(span, srcW) < kFloatExactLimit;
    return p;
}

// ---- Scratch memory, reserved before a pass writes anything ----

// Pieces of one block of working memory, handed out in order, each starting
// on a cache line. PieceBytes gives the room a piece takes, so that a block
// can be sized before it is carved.
class Carver {
public:
    explicit Carver(uint8_t* block) : at_(block) {}
    static int64_t PieceBytes(int64_t bytes) { return (bytes + 63) / 64 * 64; }
    uint8_t* Take(int64_t bytes) {
        uint8_t* piece = at_;
        at_ += PieceBytes(bytes);
        return piece;
    }

private:
    uint8_t* at_;
};

// A pass on the driver's threads with all its memory taken (see ColumnPassOf).
class ColumnPass {
public:
    virtual ~ColumnPass() = default;
    virtual void Run(const uint8_t* src, int64_t srcStride, uint8_t* dst, int64_t dstStride) = 0;
};
bool UseColumnPass(const BoxPlan& p);
std::unique_ptr<ColumnPass> MakeColumnPass(const BoxPlan& p, int channels, bool inPlace);

struct BoxScratch {
    std::vector<int32_t> sumsI;  // column sums (and the grey row's sums)
    std::vector<float> sumsF;
    std::vector<float> count;    // window pixel count per output column
    std::vector<uint8_t> ring;

    template <typename T>
    static void Grow(std::vector<T>& v, int64_t n) {
        if (int64_t(v.size()) < n) v.resize(size_t(n));
    }
    // Column-band passes made ahead, each used once by a pass of its plan.
    struct Prepared {
        BoxPlan plan;
        int channels;
        bool inPlace;
        std::unique_ptr<ColumnPass> pass;
    };
    std::vector<Prepared> prepared;

    // Everything a whole pass of the plan needs.
    void ReservePass(const BoxPlan& p, int channels, bool inPlace) {
        if (p.Empty()) return;
        if (UseColumnPass(p)) prepared.push_back({p, channels, inPlace, MakeColumnPass(p, channels, inPlace)});
        else Reserve(p, channels, inPlace);
    }
    // Column sums, then the grey row's sums or prefix sums with room for a last group of four.
    static int64_t SumsCount(const BoxPlan& p, int channels) {
        return p.Columns() * channels + std::max(p.Width(), p.Columns() + 1) + 4;
    }
    // The memory of one row kernel of the plan.
    void Reserve(const BoxPlan& p, int channels, bool inPlace) {
        if (p.Empty()) return;
        const int64_t n = SumsCount(p, channels);
        if (p.exact) Grow(sumsI, n);
        else Grow(sumsF, n);
        Grow(count, p.Width());
        if (inPlace) Grow(ring, p.RingRows() * p.Width() * channels);
    }
};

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

// The source rows of one band of an operation that works an image in place,
// split into bands of rows [own0, own1]. Rows that other bands write (those
// in [written0, written1] outside its own) are read from copies made before
// any band starts: it reads up to `reach` rows beyond its own. Its own rows
// and rows no band writes come from the image. Not in place, every row comes
// from the image.
class BandSource final : public SxRowSource {
public:
    struct Rows {
        int64_t own0, own1, written0, written1, reach;
    };
    BandSource(const uint8_t* image, int64_t stride, int64_t rowBytes, const Rows& rows, bool inPlace,
               uint8_t* copies)
        : image_(image), stride_(stride), rowBytes_(rowBytes), own0_(rows.own0), own1_(rows.own1),
          above0_(inPlace ? std::max(rows.own0 - rows.reach, rows.written0) : rows.own0),
          below1_(inPlace ? std::min(rows.own1 + rows.reach, rows.written1) : rows.own1), copies_(copies) {}
    // The bytes of the copies of the rows of `rows`.
    static int64_t CopyBytes(int64_t rowBytes, const Rows& rows, bool inPlace) {
        if (!inPlace) return 0;
        return (std::max(rows.own0 - std::max(rows.own0 - rows.reach, rows.written0), int64_t(0)) +
                std::max(std::min(rows.own1 + rows.reach, rows.written1) - rows.own1, int64_t(0))) *
               rowBytes;
    }
    // Copies the other bands' rows; every band does so before any band writes.
    void CopyRows() {
        uint8_t* to = copies_;
        for (int64_t y = above0_; y < own0_; ++y, to += rowBytes_) std::memcpy(to, image_ + y * stride_, size_t(rowBytes_));
        for (int64_t y = own1_ + 1; y <= below1_; ++y, to += rowBytes_)
            std::memcpy(to, image_ + y * stride_, size_t(rowBytes_));
    }
    const uint8_t* Row(int64_t y) override {
        if (y < above0_ || y > below1_ || (y >= own0_ && y <= own1_)) return image_ + y * stride_;
        if (y < own0_) return copies_ + (y - above0_) * rowBytes_;
        return copies_ + (own0_ - above0_ + y - own1_ - 1) * rowBytes_;
    }

private:
    const uint8_t* image_;
    int64_t stride_, rowBytes_, own0_, own1_, above0_, below1_;
    uint8_t* copies_;
};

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

// The double box blur of a whole image as rows: the source itself where the
// radius copies, otherwise two chained streams at half the radius. Reading
// row y leaves source rows up to y unread from then on (both passes have the
// same radius), so the caller may then overwrite source row y.
struct DoubleRows {
    std::unique_ptr<SxBoxRowStream> first, second;
    SxRowSource* rows = nullptr;

    // Rows y0..y1 (inclusive) of the blur, on memory of their own or carved
    // from a block of Bytes().
    DoubleRows(SxRowSource& source, int64_t w, int64_t h, int channels, float radius, bool copies, int64_t y0,
               int64_t y1, Carver* memory) {
        if (copies) {
            rows = &source;
            return;
        }
        const Plans p(w, h, radius, y0, y1);
        first = MakeStream(source, p.first, channels, p.firstKeep, memory);
        second = MakeStream(*first, p.second, channels, 1, memory);
        rows = second.get();
    }
    static int64_t Bytes(int64_t w, int64_t h, int channels, float radius, bool copies, int64_t y0, int64_t y1) {
        if (copies) return 0;
        const Plans p(w, h, radius, y0, y1);
        return StreamBytes(p.first, channels, p.firstKeep) + StreamBytes(p.second, channels, 1);
    }

    // The two passes at half the radius: the second reads rows y - r .. y + r
    // of the first.
    struct Plans {
        BoxPlan first, second;
        int64_t firstKeep;
        Plans(int64_t w, int64_t h, float radius, int64_t y0, int64_t y1) {
            const float half = radius / 2.0f;
            const int64_t r = SxBoxRadiusFor(half, w, h);
            first = MakePlan(w, h, 0, w - 1, std::max<int64_t>(y0 - r, 0), std::min(y1 + r, h - 1), half);
            second = MakePlan(w, h, 0, w - 1, y0, y1, half);
            firstKeep = 2 * r + 1;
        }
    };

    // Whether rows of the blur are the same bytes whichever row they start at.
    static bool Splits(int64_t w, int64_t h, float radius, bool copies) {
        return copies || SxBoxRowStream::SumsExact(w, h, radius / 2.0f);
    }
};

void BoxPassColour(const SxImageRgbaBytes& src, SxImageRgbaBytes& dst, const BoxPlan& p, BoxScratch& s) {
    BoxPass<4>(reinterpret_cast<const uint8_t*>(src.pixels), int64_t(src.width) * 4, reinterpret_cast<uint8_t*>(dst.pixels),
               int64_t(dst.width) * 4, p, s);
}

void BoxPassGrey(const SxImageAlphaByte& src, SxImageAlphaByte& dst, const BoxPlan& p, BoxScratch& s) {
    BoxPass<1>(src.data, src.width, dst.data, dst.width, p, s);
}

// ---- Plans of the public operations ----

// Whole area both images cover.
BoxPlan ColourPlan(const SxImageRgbaBytes& src, const SxImageRgbaBytes& dst, float radius) {
    return MakePlan(src.width, src.height, 0, std::min(src.width, dst.width) - 1, 0, std::min(src.height, dst.height) - 1,
                    radius);
}

BoxPlan GreyPlan(const SxImageAlphaByte& src, const SxImageAlphaByte& dst, const SxRect* rect, float radius) {
    int64_t x0 = 0, y0 = 0;
    int64_t x1 = std::min(src.width, dst.width) - 1;
    int64_t y1 = std::min(src.height, dst.height) - 1;
    if (rect) {
        x0 = std::max<int64_t>(x0, SxTruncCoord(rect->left));
        y0 = std::max<int64_t>(y0, SxTruncCoord(rect->top));
        x1 = std::min<int64_t>(x1, SxTruncCoord(rect->right));
        y1 = std::min<int64_t>(y1, SxTruncCoord(rect->bottom));
    }
    return MakePlan(src.width, src.height, x0, x1, y0, y1, radius);
}

// ---- Copies ----

void CopyColour(const SxImageRgbaBytes& src, SxImageRgbaBytes& dst) { dst.CopyPixelsFrom(src); }

void CopyGrey(const SxImageAlphaByte& src, SxImageAlphaByte& dst) {
    if (src.data == dst.data) return;
    if (src.width == dst.width && src.height == dst.height) {
        std::memcpy(dst.data, src.data, size_t(src.PixelCount()));
        return;
    }
    const int w = std::min(src.width, dst.width);
    const int h = std::min(src.height, dst.height);
    for (int y = 0; y < h; ++y) std::memcpy(dst.GetRow(y), src.GetRow(y), size_t(w));
}

float LimitRadius(float radius) { return std::min(radius, kMaxRadiusArg); }

// ---- Multi-pass forms on checked images (scratch reserved by the caller) ----

// Two box passes at R / 2 (R > 2): source into destination, then the
// destination in place (the same bytes as blurring a clone of it).
struct DoublePlan {
    BoxPlan first, second;
};

DoublePlan DoubleColourPlan(const SxImageRgbaBytes& src, const SxImageRgbaBytes& dst, float radius) {
    const float half = radius / 2.0f;
    return {ColourPlan(src, dst, half), ColourPlan(dst, dst, half)};
}
DoublePlan DoubleGreyPlan(const SxImageAlphaByte& src, const SxImageAlphaByte& dst, const SxRect* rect, float radius) {
    const float half = radius / 2.0f;
    return {GreyPlan(src, dst, rect, half), GreyPlan(dst, dst, rect, half)};
}

bool ColourDoubleCopies(float radius) { return !(radius > 2.0f); }
bool GreyDoubleCopies(float radius) { return !(radius >= 2.0f); }

void ReserveDoubleColour(BoxScratch& s, const SxImageRgbaBytes& src, const SxImageRgbaBytes& dst, float radius) {
    if (ColourDoubleCopies(radius)) return;
    const DoublePlan d = DoubleColourPlan(src, dst, radius);
    s.ReservePass(d.first, 4, src.pixels == dst.pixels);
    s.ReservePass(d.second, 4, true);
}
void ReserveDoubleGrey(BoxScratch& s, const SxImageAlphaByte& src, const SxImageAlphaByte& dst, const SxRect* rect,
                       float radius) {
    if (GreyDoubleCopies(radius)) return;
    const DoublePlan d = DoubleGreyPlan(src, dst, rect, radius);
    s.ReservePass(d.first, 1, src.data == dst.data);
    s.ReservePass(d.second, 1, true);
}

void DoubleColour(const SxImageRgbaBytes& src, SxImageRgbaBytes& dst, float radius, BoxScratch& s) {
    if (ColourDoubleCopies(radius)) {
        CopyColour(src, dst);
        return;
    }
    const DoublePlan d = DoubleColourPlan(src, dst, radius);
    BoxPassColour(src, dst, d.first, s);
    BoxPassColour(dst, dst, d.second, s);
}

void DoubleGrey(const SxImageAlphaByte& src, SxImageAlphaByte& dst, const SxRect* rect, float radius, BoxScratch& s) {
    if (GreyDoubleCopies(radius)) {
        CopyGrey(src, dst);
        return;
    }
    const DoublePlan d = DoubleGreyPlan(src, dst, rect, radius);
    BoxPassGrey(src, dst, d.first, s);
    BoxPassGrey(dst, dst, d.second, s);
}

// The 8.8 fixed-point mix of the grey fractional blur over n bytes: t blurred
// at ceil(R), d at trunc(R). `out` may be either input.
void MixGreyRow(uint8_t* out, const uint8_t* d, const uint8_t* t, int n, uint32_t k) {
    const uint32_t j = 256u - k;
    for (int i = 0; i < n; ++i) out[i] = uint8_t((t[i] * k + d[i] * j + 127u) >> 8);
}

bool SameSize(const SxImageRgbaBytes& a, const SxImageRgbaBytes& b) { return a.width == b.width && a.height == b.height; }
bool SameSize(const SxImageAlphaByte& a, const SxImageAlphaByte& b) { return a.width == b.width && a.height == b.height; }
const uint8_t* Bytes(const SxImageRgbaBytes& image) { return reinterpret_cast<const uint8_t*>(image.pixels); }
uint8_t* Bytes(SxImageRgbaBytes& image) { return reinterpret_cast<uint8_t*>(image.pixels); }

// Fractional blur of an image into one of the same size, streamed: the double
// blurs at trunc(R) and ceil(R) are computed side by side and
// mix(out, lower, upper) combines each pair of rows into the destination row.
// Both blurs are done with source row y before it is written. A copying
// upper blur implies a copying lower one, so `upper` only aliases `out` when
// `lower` does too.
template <typename Mix>
void StreamFractional(const uint8_t* src, uint8_t* dst, int64_t w, int64_t h, int channels, float whole,
                      bool wholeCopies, float ceiling, bool ceilingCopies, SxBlurMemory* memory, Mix&& mix) {
    const int64_t rowBytes = w * channels;
    const bool inPlace = src == dst;
    // With an odd trunc(R) both radii halve to the same box radius: the two
    // blurs are then the same rows, computed once.
    const bool same = wholeCopies == ceilingCopies &&
                      (wholeCopies || SxBoxRadiusFor(whole / 2.0f, w, h) == SxBoxRadiusFor(ceiling / 2.0f, w, h));
    // Source rows a row of the blurs reads beyond itself.
    const int64_t reach = 2 * SxBoxRadiusFor(ceiling / 2.0f, w, h) + 1;
    // The rows y0..y1 of both blurs, mixed into the destination; in place,
    // with copies of the neighbouring bands' rows they read. The bands'
    // memory is one block, taken before any band starts and first written by
    // the band it belongs to.
    struct Band {
        BandSource source;
        std::optional<DoubleRows> upper, lower;
    };
    auto bandRowsOf = [&](int64_t y0, int64_t y1) { return BandSource::Rows{y0, y1, 0, h - 1, reach}; };
    auto bandBytes = [&](int64_t y0, int64_t y1) {
        return Carver::PieceBytes(BandSource::CopyBytes(rowBytes, bandRowsOf(y0, y1), inPlace)) +
               DoubleRows::Bytes(w, h, channels, ceiling, ceilingCopies, y0, y1) +
               (same ? 0 : DoubleRows::Bytes(w, h, channels, whole, wholeCopies, y0, y1));
    };
    SxBlurMemory ownMemory;
    if (!memory) memory = &ownMemory;
    std::optional<Carver> carver;
    auto makeBand = [&](int64_t y0, int64_t y1) {
        const BandSource::Rows rows = bandRowsOf(y0, y1);
        uint8_t* copies = carver->Take(BandSource::CopyBytes(rowBytes, rows, inPlace));
        auto band = std::make_unique<Band>(Band{BandSource(src, rowBytes, rowBytes, rows, inPlace, copies), {}, {}});
        band->upper.emplace(band->source, w, h, channels, ceiling, ceilingCopies, y0, y1, &*carver);
        if (!same) band->lower.emplace(band->source, w, h, channels, whole, wholeCopies, y0, y1, &*carver);
        return band;
    };
    auto runBand = [&](Band& band, int64_t y0, int64_t y1) {
        SxRowSource* lower = same ? band.upper->rows : band.lower->rows;
        for (int64_t y = y0; y <= y1; ++y) {
            const uint8_t* t = band.upper->rows->Row(y);
            const uint8_t* d = same ? t : lower->Row(y);
            mix(dst + y * rowBytes, d, t);
        }
    };
    // Bands of rows on the driver's threads where the sums are whole numbers
    // (float sums depend on where a band starts); every band's memory is taken
    // and, in place, every band's copies made before any row is written. A
    // few bands per thread keep the threads busy to the end; a band holds at
    // least the rows its first pass reads beyond it.
    // Float sums: whole passes on the driver's threads instead, with the
    // upper blur in a block of the blur memory.
    if (!ceilingCopies && SxParallelSlotCount() > 1 && w * h >= 2 * int64_t(SxParallelBandRows(1)) &&
        (!DoubleRows::Splits(w, h, ceiling, ceilingCopies) || !DoubleRows::Splits(w, h, whole, wholeCopies))) {
        // The upper blur in the kept memory (the bands below are not used on this path).
        const int64_t bytes = rowBytes * h;
        uint8_t* const upper = memory->Take(size_t(bytes));
        const BoxPlan pc = MakePlan(w, h, 0, w - 1, 0, h - 1, ceiling / 2.0f);
        const BoxPlan pw = MakePlan(w, h, 0, w - 1, 0, h - 1, whole / 2.0f);
        const bool lowerPasses = !same && !wholeCopies;
        BoxScratch s;
        s.ReservePass(pc, channels, false);
        s.ReservePass(pc, channels, true);
        if (lowerPasses) {
            s.ReservePass(pw, channels, src == dst);
            s.ReservePass(pw, channels, true);
        }
        auto pass = [&](const uint8_t* from, uint8_t* to, const BoxPlan& p) {
            if (channels == 4) BoxPass<4>(from, rowBytes, to, rowBytes, p, s);
            else BoxPass<1>(from, rowBytes, to, rowBytes, p, s);
        };
        pass(src, upper, pc);
        pass(upper, upper, pc);
        if (lowerPasses) {
            pass(src, dst, pw);
            pass(dst, dst, pw);
        }
        const uint8_t* lower = same ? upper : wholeCopies ? src : dst;
        SxParallelEachRow(0, int(h), w, [&](int y) {
            mix(dst + y * rowBytes, lower + y * rowBytes, upper + y * rowBytes);
        });
        return;
    }
    const int64_t bandRows = std::max<int64_t>(SxParallelBandRows(w), reach);
    const int bands = int(std::min<int64_t>(int64_t(4) * SxParallelSlotCount(), h / bandRows));
    if (bands <= 1 || !DoubleRows::Splits(w, h, ceiling, ceilingCopies) ||
        !DoubleRows::Splits(w, h, whole, wholeCopies)) {
        carver.emplace(memory->Take(size_t(bandBytes(0, h - 1))));
        runBand(*makeBand(0, h - 1), 0, h - 1);
        return;
    }
    auto bandFirst = [&](int i) { return h * i / bands; };
    int64_t total = 0;
    for (int i = 0; i < bands; ++i) total += bandBytes(bandFirst(i), bandFirst(i + 1) - 1);
    carver.emplace(memory->Take(size_t(total)));
    std::vector<std::unique_ptr<Band>> work;
    work.reserve(size_t(bands));
    for (int i = 0; i < bands; ++i) work.push_back(makeBand(bandFirst(i), bandFirst(i + 1) - 1));
    if (inPlace) SxParallelRows(0, bands, 0, [&](int b, int e) {
        for (int i = b; i < e; ++i) work[size_t(i)]->source.CopyRows();
    });
    SxParallelRows(0, bands, 0, [&](int b, int e) {
        for (int i = b; i < e; ++i) runBand(*work[size_t(i)], bandFirst(i), bandFirst(i + 1) - 1);
    });
}

// Double box blur (radius beyond the copy threshold) of an image into one of
// the same size, streamed: each destination row is written once both passes
// are done with the source row it replaces, so no image-sized buffer is needed
// in place either. The fractional stream with both radii the same.
void StreamDouble(const uint8_t* src, uint8_t* dst, int64_t w, int64_t h, int channels, float radius,
                  SxBlurMemory* memory = nullptr) {
    const size_t rowBytes = size_t(w * channels);
    StreamFractional(src, dst, w, h, channels, radius, false, radius, false, memory,
                     [rowBytes](uint8_t* out, const uint8_t*, const uint8_t* blurred) {
                         if (out != blurred) std::memcpy(out, blurred, rowBytes);
                     });
}

}  // namespace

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

uint8_t* SxBlurMemory::Take(size_t bytes) {
    if (size_ < bytes || !block_) {
        Clear();
        // From the pixel allocator, so that a large block starts on a huge page.
        block_.reset(SxAllocPixels<uint8_t>(int64_t(std::max<size_t>(bytes, 1)), 1));
        size_ = bytes;
    }
    return block_.get();
}

void SxBlurMemory::Clear() {
    block_.reset();
    size_ = 0;
}

void SxBoxBlur(const SxImageRgbaBytes* source, SxImageRgbaBytes* destination, float radius) {
    if (!SxHasPixels(source) || !SxHasPixels(destination)) return;
    if (!(radius >= 1.0f)) {
        CopyColour(*source, *destination);
        return;
    }
    BoxScratch s;
    const BoxPlan p = ColourPlan(*source, *destination, radius);
    s.ReservePass(p, 4, source->pixels == destination->pixels);
    BoxPassColour(*source, *destination, p, s);
}

void SxBoxBlurAlpha(const SxImageAlphaByte* source, SxImageAlphaByte* destination, const SxRect* rect, float radius) {
    if (!SxHasPixels(source) || !SxHasPixels(destination)) return;
    if (!(radius >= 1.0f)) {
        CopyGrey(*source, *destination);
        return;
    }
    BoxScratch s;
    const BoxPlan p = GreyPlan(*source, *destination, rect, radius);
    s.ReservePass(p, 1, source->data == destination->data);
    BoxPassGrey(*source, *destination, p, s);
}

namespace {

void DoubleBoxBlur(const SxImageRgbaBytes* source, SxImageRgbaBytes* destination, float radius, SxBlurMemory* memory) {
    if (!SxHasPixels(source) || !SxHasPixels(destination)) return;
    radius = LimitRadius(radius);
    if (ColourDoubleCopies(radius)) {
        CopyColour(*source, *destination);
        return;
    }
    if (SameSize(*source, *destination)) {
        StreamDouble(Bytes(*source), Bytes(*destination), source->width, source->height, 4, radius, memory);
        return;
    }
    BoxScratch s;
    ReserveDoubleColour(s, *source, *destination, radius);
    DoubleColour(*source, *destination, radius, s);
}

}  // namespace

void SxDoubleBoxBlur(const SxImageRgbaBytes* source, SxImageRgbaBytes* destination, float radius) {
    DoubleBoxBlur(source, destination, radius, nullptr);
}

void SxDoubleBoxBlurAlpha(const SxImageAlphaByte* source, SxImageAlphaByte* destination, const SxRect* rect,
                          float radius) {
    if (!SxHasPixels(source) || !SxHasPixels(destination)) return;
    radius = LimitRadius(radius);
    if (GreyDoubleCopies(radius)) {
        CopyGrey(*source, *destination);
        return;
    }
    if (!rect && SameSize(*source, *destination)) {
        StreamDouble(source->data, destination->data, source->width, source->height, 1, radius);
        return;
    }
    // With a rectangle the second pass also reads the destination's own
    // bytes around it, so the passes run one after the other.
    BoxScratch s;
    ReserveDoubleGrey(s, *source, *destination, rect, radius);
    DoubleGrey(*source, *destination, rect, radius, s);
}

void SxFractionalBlur(const SxImageRgbaBytes* source, SxImageRgbaBytes* destination, float radius,
                      SxBlurMemory* memory) {
    if (!SxHasPixels(source) || !SxHasPixels(destination)) return;
    if (!(radius > 1.0f)) {
        CopyColour(*source, *destination);
        return;
    }
    radius = LimitRadius(radius);
    const float c = std::ceil(radius);
    const float f = 1.0f - (c - radius);
    if (f == 1.0f) {
        DoubleBoxBlur(source, destination, radius, memory);
        return;
    }
    const float whole = std::trunc(radius);
    if (SameSize(*source, *destination)) {
        const int w = source->width;
        StreamFractional(Bytes(*source), Bytes(*destination), w, source->height, 4, whole, ColourDoubleCopies(whole), c,
                         ColourDoubleCopies(c), memory, [w, f](uint8_t* out, const uint8_t* lower, const uint8_t* upper) {
                             if (out != lower) std::memcpy(out, lower, size_t(w) * 4);
                             SxImageRgbaBytes d(w, 1, reinterpret_cast<SxRgbaBytes*>(out));
                             const SxImageRgbaBytes t(w, 1, reinterpret_cast<SxRgbaBytes*>(const_cast<uint8_t*>(upper)));
                             d.BlendTowardImage(t, f);
                         });
        return;
    }
    // Different sizes: the blur at c goes to an image of the source's
    // size, so that the destination is written last.
    BoxScratch s;
    SxImageRgbaBytes upper(source->width, source->height);
    ReserveDoubleColour(s, *source, upper, c);
    ReserveDoubleColour(s, *source, *destination, whole);
    DoubleColour(*source, upper, c, s);
    DoubleColour(*source, *destination, whole, s);
    // Mix over the area both cover, one row at a time (images of
    // different widths are not walked in step).
    const int w = std::min(destination->width, upper.width);
    const int h = std::min(destination->height, upper.height);
    SxParallelEachRow(0, h, w, [&](int y) {
        SxImageRgbaBytes d(w, 1, destination->GetRow(y));
        const SxImageRgbaBytes t(w, 1, upper.GetRow(y));
        d.BlendTowardImage(t, f);
    });
}

void SxFractionalBlurAlpha(const SxImageAlphaByte* source, SxImageAlphaByte* destination, float radius) {
    if (!SxHasPixels(source) || !SxHasPixels(destination)) return;
    if (!(radius > 1.0f)) {
        CopyGrey(*source, *destination);
        return;
    }
    radius = LimitRadius(radius);
    const float c = std::ceil(radius);
    const float f = 1.0f - (c - radius);
    if (f == 1.0f) {
        SxDoubleBoxBlurAlpha(source, destination, nullptr, radius);
        return;
    }
    const float whole = std::trunc(radius);
    const uint32_t k = uint32_t(f * 256.0f);  // 0 < f < 1
    if (SameSize(*source, *destination)) {
        const int w = source->width;
        StreamFractional(source->data, destination->data, w, source->height, 1, whole, GreyDoubleCopies(whole), c,
                         GreyDoubleCopies(c), nullptr, [w, k](uint8_t* out, const uint8_t* lower, const uint8_t* upper) {
                             MixGreyRow(out, lower, upper, w, k);
                         });
        return;
    }
    BoxScratch s;
    SxImageAlphaByte upper(source->width, source->height);
    ReserveDoubleGrey(s, *source, upper, nullptr, c);
    ReserveDoubleGrey(s, *source, *destination, nullptr, whole);
    DoubleGrey(*source, upper, nullptr, c, s);
    DoubleGrey(*source, *destination, nullptr, whole, s);
    const int w = std::min(destination->width, upper.width);
    const int h = std::min(destination->height, upper.height);
    SxParallelEachRow(0, h, w,
                      [&](int y) { MixGreyRow(destination->GetRow(y), destination->GetRow(y), upper.GetRow(y), w, k); });
}
