#include "Image/Core/SxParallel.h"
#include "Image/Operations/SxGrain.h"

#include <cmath>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

#include "Image/Core/SxPixelMath.h"
#include "Image/Operations/SxBlur.h"
#include "Image/Operations/SxNoise.h"

#include "Image/Core/SxSimd.h"

namespace {

constexpr int kGrainOctaves = 4;
// Lattice positions are limited to this before conversion to int; a
// position can only get there with a texture dimension near the int range
// and a tiny D, and the hash only sees a position's low 16 bits anyway.
constexpr float kMaxLattice = 1073741824.0f;  // 2^30

inline int LatticeCell(float f) { return f >= kMaxLattice ? int(kMaxLattice) : int(f); }

// The unsigned seed as the row keys use it: the hash takes int(seed), the
// key adds the seed as a float and converts back, wrapping modulo 2^32 where
// the sum leaves the int range.
inline int RowKey(uint32_t hash, float seed) {
    const float v = float(hash) + seed;
    return int32_t(uint32_t(int64_t(v)));
}

// Precomputed per octave and column: the lattice cell and fraction of
// fx = (2x) step / D, which do not depend on the row.
struct ColumnLattice {
    std::vector<int> cell;     // width + 1 entries: column `width` tells whether the last column carries
    std::vector<float> frac;
};

struct GrainSetup {
    SxNoise noise;
    float seedF;
    int seedInt;
    float d;
    ColumnLattice columns[kGrainOctaves];
};

void BuildColumns(GrainSetup& s, int width) {
    for (int o = 0; o < kGrainOctaves; ++o) {
        ColumnLattice& c = s.columns[o];
        c.cell.resize(size_t(width) + 1);
        c.frac.resize(size_t(width) + 1);
        for (int x = 0; x <= width; ++x) {
            float fx = float(int64_t(2) * x) * s.noise.step[o] / s.d;
            if (fx > kMaxLattice) fx = kMaxLattice;
            const int ix = LatticeCell(fx);
            c.cell[size_t(x)] = ix;
            c.frac[size_t(x)] = fx - float(ix);
        }
    }
}

// Rows y0..y1-1 of the texture; `acc` is one row of accumulators.
void MakeGrainRows(const GrainSetup& s, SxImageAlphaByte* grain, int y0, int y1, int* acc) {
    const SxNoiseDetail::HashTables& tables = SxNoiseDetail::GetHashTables();
    const int w = grain->width;
    for (int y = y0; y < y1; ++y) {
        std::memset(acc, 0, sizeof(int) * size_t(w));
        for (int o = 0; o < kGrainOctaves; ++o) {
            float fy = float(int64_t(2) * y) * s.noise.step[o] / s.d;
            if (fy > kMaxLattice) fy = kMaxLattice;
            const int iy = LatticeCell(fy);
            const float wy = fy - float(iy);
            const float sy = 3.0f - 2.0f * wy;
            const float amplitude = s.noise.amplitude[o];
            const int r0 = RowKey(SxNoiseDetail::Hash(tables, iy, s.seedInt), s.seedF);
            const int r1 = RowKey(SxNoiseDetail::Hash(tables, iy + 1, s.seedInt), s.seedF);
            int left0 = int(SxNoiseDetail::Hash(tables, 0, r0));
            int left1 = int(SxNoiseDetail::Hash(tables, 0, r1));
            const int* cells = s.columns[o].cell.data();
            const float* fracs = s.columns[o].frac.data();
            int lastCell = -1;
            int right0 = 0;
            int right1 = 0;
            for (int x = 0; x < w; ++x) {
                const int ix = cells[x];
                if (ix != lastCell) {  // same cell, same right values
                    right0 = int(SxNoiseDetail::Hash(tables, ix + 1, r0));
                    right1 = int(SxNoiseDetail::Hash(tables, ix + 1, r1));
                    lastCell = ix;
                }
                const float wx = fracs[x];
                const float sx = 3.0f - 2.0f * wx;
                const int top = int(float(right0 - left0) * wx * wx * sx + float(left0));
                const int bottom = int(float(right1 - left1) * wx * wx * sx + float(left1));
                acc[x] = int(float(acc[x]) + (float(bottom - top) * wy * wy * sy + float(top)) * amplitude);
                if (cells[x + 1] > ix) {
                    left0 = right0;
                    left1 = right1;
                }
            }
        }
        SxAlphaByte* row = grain->GetRow(y);
        for (int x = 0; x < w; ++x) {
            const int v = int(double(acc[x]) / 257.0);
            row[x] = SxAlphaByte(v < 0 ? 0 : v > 255 ? 255 : v);
        }
    }
}

// An amount from a preset: NaN adds nothing, and beyond +-256 every
// non-neutral texture byte already saturates a channel.
inline float UsableAmount(float amount) {
    if (std::isnan(amount)) return 0.0f;
    if (amount > 256.0f) return 256.0f;
    if (amount < -256.0f) return -256.0f;
    return amount;
}

// The texture to apply: the caller's, or a new blurred noise texture of the
// picture's size held by `owned`. Null when none can be had or the caller's
// is smaller than the picture.
const SxImageAlphaByte* TextureFor(const SxImageAlphaByte* grain, int width, int height, unsigned seed, float a,
                                   float radius, std::unique_ptr<SxImageAlphaByte>& owned) {
    if (!grain) {
        owned = std::make_unique<SxImageAlphaByte>(width, height);
        SxMakeGrainTexture(owned.get(), seed, a, radius);
        SxFractionalBlurAlpha(owned.get(), owned.get(), radius * 1.5f);
        grain = owned.get();
    }
    if (!SxHasPixels(grain) || grain->width < width || grain->height < height) return nullptr;
    return grain;
}

// Rows y0..y1-1: each colour channel c with texture byte g becomes
// clamp(trunc(c + float(g - 127) * amount)); alpha stays. Four pixels at a
// time in single-precision lanes where the processor has them (alpha gets
// + 0, which leaves it), the rest through a table of the same sums.
// The sums of one amount, made once per picture before its rows are worked.
struct GrainSums {
    float shift[256];
    uint8_t table[65536];
#if SX_HAVE_SSE2
    alignas(16) float lanes[256][4];
#endif
    explicit GrainSums(float amount) {
        for (int g = 0; g < 256; ++g) shift[g] = float(g - 127) * amount;
        for (int g = 0; g < 256; ++g)
            for (int c = 0; c < 256; ++c) table[size_t(g * 256 + c)] = SxTruncClampByte(float(c) + shift[g]);
#if SX_HAVE_SSE2
        for (int g = 0; g < 256; ++g) {
            lanes[g][0] = 0.0f;
            lanes[g][1] = lanes[g][2] = lanes[g][3] = shift[g];
        }
#endif
    }
};

void AddGrainRows(SxImageRgbaBytes* picture, const SxImageAlphaByte* texture, int y0, int y1, const GrainSums& sums) {
    const uint8_t* table = sums.table;
#if SX_HAVE_SSE2
    const auto& lanes = sums.lanes;
    const __m128i zero = _mm_setzero_si128();
    auto grainLanes = [&](__m128i p16, bool high, SxAlphaByte g) {
        const __m128i p32 = high ? _mm_unpackhi_epi16(p16, zero) : _mm_unpacklo_epi16(p16, zero);
        return _mm_cvttps_epi32(_mm_add_ps(_mm_cvtepi32_ps(p32), _mm_load_ps(lanes[g])));
    };
#endif
    const int w = picture->width;
    for (int y = y0; y < y1; ++y) {
        SxRgbaBytes* p = picture->GetRow(y);
        const SxAlphaByte* g = texture->GetRow(y);
        int x = 0;
#if SX_HAVE_SSE2
        for (; x + 4 <= w; x += 4) {
            const __m128i px = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + x));
            const __m128i lo = _mm_unpacklo_epi8(px, zero);
            const __m128i hi = _mm_unpackhi_epi8(px, zero);
            // Truncated lanes, clamped to 0..255 by the saturating packs.
            const __m128i first = _mm_packs_epi32(grainLanes(lo, false, g[x]), grainLanes(lo, true, g[x + 1]));
            const __m128i second = _mm_packs_epi32(grainLanes(hi, false, g[x + 2]), grainLanes(hi, true, g[x + 3]));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(p + x), _mm_packus_epi16(first, second));
        }
#endif
        for (; x < w; ++x) {
            const uint8_t* row = &table[size_t(g[x]) << 8];
            p[x].red = row[p[x].red];
            p[x].green = row[p[x].green];
            p[x].blue = row[p[x].blue];
        }
    }
}

}  // namespace

void SxMakeGrainTexture(SxImageAlphaByte* grain, unsigned seed, float a, float radius) {
    if (!SxHasPixels(grain)) return;
    const float d = 2.0f * radius * (a / 15.0f);
    if (!(d > 0.0f)) {
        std::memset(grain->data, 127, size_t(grain->PixelCount()));
        return;
    }
    auto setup = std::make_unique<GrainSetup>();
    SxNoiseInit(&setup->noise, int(seed));
    SxNoiseSetScale(&setup->noise, 5.0f);
    SxNoiseSetPeriod(&setup->noise, 20.0f);
    SxNoiseSetOctaves(&setup->noise, 4.0f);
    SxNoiseSetPersistence(&setup->noise, 0.75f);
    setup->seedF = float(seed);
    setup->seedInt = int(seed);
    setup->d = d;
    BuildColumns(*setup, grain->width);
    SxPerThread<std::vector<int>> acc([&] { return new std::vector<int>(size_t(grain->width)); });
    SxParallelRows(0, grain->height, grain->width,
                   [&](int y0, int y1) { MakeGrainRows(*setup, grain, y0, y1, acc.Local().data()); });
}

void SxAddGrain(SxImageRgbaBytes* picture, const SxImageAlphaByte* grain, unsigned seed, float a, float radius,
                float amount) {
    if (!SxHasPixels(picture)) return;
    std::unique_ptr<SxImageAlphaByte> owned;
    const SxImageAlphaByte* texture = TextureFor(grain, picture->width, picture->height, seed, a, radius, owned);
    if (!texture) return;
    const auto sums = std::make_unique<GrainSums>(UsableAmount(amount));
    SxParallelRows(0, picture->height, picture->width,
                   [&](int y0, int y1) { AddGrainRows(picture, texture, y0, y1, *sums); });
}

void SxAddGrainAlpha(SxImageAlphaByte* picture, const SxImageAlphaByte* grain, unsigned seed, float a, float radius,
                     float amount) {
    if (!SxHasPixels(picture)) return;
    std::unique_ptr<SxImageAlphaByte> owned;
    const SxImageAlphaByte* texture = TextureFor(grain, picture->width, picture->height, seed, a, radius, owned);
    if (!texture) return;
    const float kf = (1.0f - amount) * 256.0f;
    const int k = std::isnan(kf) ? 256 : kf <= 0.0f ? 0 : kf >= 256.0f ? 256 : int(kf);
    std::unique_ptr<uint8_t[]> table(new uint8_t[65536]);
    for (int g = 0; g < 256; ++g) {
        for (int p = 0; p < 256; ++p) {
            int v = p + g - 127;
            v = v < 0 ? 0 : v > 255 ? 255 : v;
            table[size_t(g * 256 + p)] = uint8_t((p * k + v * (256 - k) + 127) >> 8);
        }
    }
    const int w = picture->width;
    SxParallelEachRow(0, picture->height, w, [&](int y) {
        SxAlphaByte* p = picture->GetRow(y);
        const SxAlphaByte* g = texture->GetRow(y);
        for (int x = 0; x < w; ++x) p[x] = table[(size_t(g[x]) << 8) + p[x]];
    });
}

void SxGrainPixel(SxRgbaBytes* pixel, uint8_t grain, float amount) {
    if (!pixel || std::isnan(amount)) return;
    const SxColorWord before = SxLoadWord(pixel);
    auto add = [grain](uint8_t c) {
        const int v = int(c) + int(grain) - 127;
        return uint8_t(v < 0 ? 0 : v > 255 ? 255 : v);
    };
    pixel->red = add(pixel->red);
    pixel->green = add(pixel->green);
    pixel->blue = add(pixel->blue);
    SxLerpPixel(pixel, before, 1.0f - UsableAmount(amount));
}
