// Integer HSV to RGB (the forward conversion is inline in the header).

#include "Image/Operations/SxHsv.h"

#include <cmath>

#include "Image/Core/SxSimd.h"

namespace SxHsvDetail {

constexpr SaturationTable BuildSaturationTable() {
    SaturationTable t{};
    for (int max = 1; max < 256; ++max)
        for (int min = 0; min <= max; ++min) t.v[max][min] = uint8_t(SaturationFormula(max, min));
    return t;
}

constinit const SaturationTable kSaturation = BuildSaturationTable();

constexpr HueReciprocalTable BuildHueReciprocals() {
    HueReciprocalTable t{};
    for (uint64_t d = 1; d < 256; ++d) t.m[d] = uint32_t((uint64_t(1) << 32) / (2 * d) + 1);
    return t;
}

constinit const HueReciprocalTable kHueReciprocal = BuildHueReciprocals();

}  // namespace SxHsvDetail

namespace {

inline SxHsvPixel HsvOf(SxRgbaBytes p) {
    int h = p.red, s = p.green, v = p.blue;
    SxRgbToHsv(&h, &s, &v);
    return SxHsvPixel{uint16_t(h), uint8_t(s), uint8_t(v)};
}

#if SX_HAVE_AVX2
// Eight pixels at a time in 32-bit lanes. Both roundings are exact quotients
// of small integers, done as single-precision divisions: the numerators are
// below 2^24, so each is an exact float, and a quotient that is not a whole
// number lies at least 1 / (2 x 255) from one, far beyond the division's
// rounding error (under 2^-14 for quotients below 512), so truncating the
// rounded quotient gives the exact floor.
//   saturation: rnd(255 delta / max) = floor((510 delta + max) / (2 max)),
//   hue: floor((2n + delta) / (2 delta)) as in SxHsvDetail::Hue.
SX_TARGET_AVX2 void RgbToHsvRow_Avx2(const SxRgbaBytes* src, int count, SxHsvPixel* out) {
    int i = 0;
    for (; i + 8 <= count; i += 8) {
        const auto [r, g, b] = SxUnpackRgb8(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(src + i)));
        const __m256i max = _mm256_max_epi32(_mm256_max_epi32(r, g), b);
        const __m256i min = _mm256_min_epi32(_mm256_min_epi32(r, g), b);
        const __m256i delta = _mm256_sub_epi32(max, min);
        // Saturation; max = 0 divides 0 by 1.
        const __m256i maxNZ = _mm256_max_epi32(max, _mm256_set1_epi32(1));
        const __m256i satNum = _mm256_add_epi32(_mm256_mullo_epi32(delta, _mm256_set1_epi32(510)), max);
        const __m256i sat = _mm256_cvttps_epi32(
            _mm256_div_ps(_mm256_cvtepi32_ps(satNum), _mm256_cvtepi32_ps(_mm256_add_epi32(maxNZ, maxNZ))));
        // Hue numerator n by the largest channel, red first, then blue unless green is the max.
        const __m256i sixty = _mm256_set1_epi32(60);
        const __m256i nRed0 = _mm256_mullo_epi32(_mm256_sub_epi32(g, b), sixty);
        const __m256i nRed = _mm256_add_epi32(
            nRed0, _mm256_and_si256(_mm256_cmpgt_epi32(_mm256_setzero_si256(), nRed0),
                                    _mm256_mullo_epi32(delta, _mm256_set1_epi32(360))));
        const __m256i nBlue = _mm256_add_epi32(_mm256_mullo_epi32(_mm256_sub_epi32(r, g), sixty),
                                               _mm256_mullo_epi32(delta, _mm256_set1_epi32(240)));
        const __m256i nGreen = _mm256_add_epi32(_mm256_mullo_epi32(_mm256_sub_epi32(b, r), sixty),
                                                _mm256_mullo_epi32(delta, _mm256_set1_epi32(120)));
        const __m256i redMax = _mm256_cmpeq_epi32(r, max), greenMax = _mm256_cmpeq_epi32(g, max);
        const __m256i n = _mm256_blendv_epi8(_mm256_blendv_epi8(nBlue, nGreen, greenMax), nRed, redMax);
        const __m256i deltaNZ = _mm256_max_epi32(delta, _mm256_set1_epi32(1));
        __m256i hue = _mm256_cvttps_epi32(
            _mm256_div_ps(_mm256_cvtepi32_ps(_mm256_add_epi32(_mm256_add_epi32(n, n), delta)),
                          _mm256_cvtepi32_ps(_mm256_add_epi32(deltaNZ, deltaNZ))));
        // 360 is 0; a grey (delta 0) has hue 0.
        hue = _mm256_andnot_si256(_mm256_or_si256(_mm256_cmpeq_epi32(hue, _mm256_set1_epi32(360)),
                                                  _mm256_cmpeq_epi32(delta, _mm256_setzero_si256())),
                                  hue);
        const __m256i packed =
            _mm256_or_si256(_mm256_or_si256(hue, _mm256_slli_epi32(sat, 16)), _mm256_slli_epi32(max, 24));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + i), packed);
    }
    for (; i < count; ++i) out[i] = HsvOf(src[i]);
}
#endif

}  // namespace

void SxRgbToHsvRow(const SxRgbaBytes* src, int count, SxHsvPixel* out) {
#if SX_HAVE_AVX2
    if (SxUseAvx2()) {
        RgbToHsvRow_Avx2(src, count, out);
        return;
    }
#endif
    for (int i = 0; i < count; ++i) out[i] = HsvOf(src[i]);
}

void SxHsvToRgb(int* h, int* s, int* v) {
    if (*s == 0) {
        *h = *v;
        *s = *v;
        return;
    }
    const double H = double(*h == 360 ? 0 : *h) / 60.0;
    const double fi = std::floor(H);
    if (fi < 0.0 || fi > 5.0) return;  // hue above 359 (other than 360) or negative
    const int i = int(fi);

    const double sat = double(*s) / 255.0;
    const double val = double(*v) / 255.0;
    const double f = H - fi;
    const double V = val * 255.0;
    const double T = (1.0 - (1.0 - f) * sat) * val * 255.0;
    const double Q = (1.0 - sat * f) * val * 255.0;
    const double P = (1.0 - sat) * val * 255.0;

    double r, g, b;
    switch (i) {
        case 0: r = V, g = T, b = P; break;
        case 1: r = Q, g = V, b = P; break;
        case 2: r = P, g = V, b = T; break;
        case 3: r = P, g = Q, b = V; break;
        case 4: r = T, g = P, b = V; break;
        default: r = V, g = P, b = Q; break;
    }
    *h = int(SxHsvDetail::RoundHalfAway(r));
    *s = int(SxHsvDetail::RoundHalfAway(g));
    *v = int(SxHsvDetail::RoundHalfAway(b));
}
