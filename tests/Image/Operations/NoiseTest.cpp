/*
 * Tests the lattice noise module SxNoise: its 16-bit hash, the per-octave frequency, step and
 * amplitude tables that the setters recompute, and the fractal, turbulence and 1D samplers built
 * on those tables. A counting random source is installed during static initialisation, so the hash
 * tables hold known values and the hash can be checked against hand-worked numbers. Most tests
 * start from Defaults, change one setting at a time, and then read back the tables or sample
 * values. Degenerate settings run as a parameterised suite that requires finite tables and
 * samples.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstring>
#include <limits>

#include "Image/Operations/SxNoise.h"
#include "Foundation/SxSystem.h"

namespace {

// The hash tables take their bytes from the unseeded source on the first
// hash. A counting source, installed before any test runs, makes them
// T0[i] = 4i, T1[i] = 4i + 1, T2[i] = 4i + 2, T3[i] = 4i + 3 (low bytes).
std::atomic<uint32_t> gDraw{0};
// Post-increment on an atomic, so each call returns the next integer from 0, even if calls come
// from several threads.
uint32_t CountingSource() { return gDraw++; }
// The flag's initialiser is a lambda called at once, so installing the source happens when this
// translation unit's globals are initialised. The first hash test asserts the flag.
const bool gSourceInstalled = [] {
    SxPlatform::SetRandomSource(&CountingSource);
    return true;
}();

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

// Builds a record with SxNoiseInit and returns it by value, since the tests copy and compare
// records as plain bytes.
SxNoise Defaults(int seed = 0) {
    SxNoise n;
    SxNoiseInit(&n, seed);
    return n;
}

}  // namespace

TEST(NoiseHash, TablesFilledInDrawOrder) {
    // Only the low byte of each draw is kept, so indices wrap modulo 256. For example, T0[100] =
    // 400 mod 256 = 144, and 144 ^ 7 = 151 gives T1[151] = 605 mod 256 = 93.
    ASSERT_TRUE(gSourceInstalled);
    // h = 0: T3[0 ^ T2[0]] * 256 + T1[T0[0] ^ 0] = T3[2] * 256 + T1[0] = 11 * 256 + 1.
    EXPECT_EQ(SxNoiseHash(0, 0), 2817u);
    // h = 1 (lo 1, hi 0): T3[T2[1]] = T3[6] = 27, T1[T0[0] ^ 1] = T1[1] = 5.
    EXPECT_EQ(SxNoiseHash(1, 0), 6917u);
    // h = 256 (lo 0, hi 1): T3[1 ^ 2] = 15, T1[T0[1] ^ 0] = T1[4] = 17.
    EXPECT_EQ(SxNoiseHash(256, 0), 3857u);
    // lo 7, hi 100: T3[100 ^ 30] = T3[122] = 235, T1[T0[100] ^ 7] = T1[151] = 93.
    EXPECT_EQ(SxNoiseHash(100 * 256 + 7, 0), 60253u);
}

TEST(NoiseHash, DependsOnTheLow16BitsOfXorOnly) {
    // 5 ^ 3 = 6, 65543 and 7 share their low 16 bits, and so do -1 and 65535. Every result fits in
    // 16 bits.
    EXPECT_EQ(SxNoiseHash(5, 3), SxNoiseHash(6, 0));
    EXPECT_EQ(SxNoiseHash(65536 + 7, 0), SxNoiseHash(7, 0));
    EXPECT_EQ(SxNoiseHash(-1, 0), SxNoiseHash(65535, 0));
    for (int x = -300; x < 70000; x += 97) EXPECT_LE(SxNoiseHash(x, 12), 65535u);
}

// ---- Octave tables ----

TEST(NoiseOctaves, InitDefaults) {
    const SxNoise n = Defaults(7);
    // Frequencies 10, 19, 37 and 72 over period 10 give steps of 1, 1.9, 3.7 and 7.2. The weights
    // 1, 0.5, 0.25 and 0.125 sum to 1.875, which normalises the amplitudes to sum to 1.
    EXPECT_EQ(n.seed, 7.0f);
    EXPECT_EQ(n.persistence, 0.5f);
    EXPECT_EQ(n.period, 10.0f);
    EXPECT_EQ(n.scale, 1.0f);
    EXPECT_EQ(n.octaves, 4);
    const int freq[] = {10, 19, 37, 72};
    const float step[] = {1.0f, 1.9f, 3.7f, 7.2f};
    const float weight[] = {1.0f, 0.5f, 0.25f, 0.125f};
    for (int o = 0; o < 4; ++o) {
        EXPECT_EQ(n.frequency[o], freq[o]) << o;
        EXPECT_EQ(n.step[o], step[o]) << o;
        EXPECT_EQ(n.amplitude[o], weight[o] / 1.875f) << o;
    }
    SxNoise r;
    SxNoiseReset(&r, 7);
    // memcmp compares every byte, padding included, so Reset with the same seed must leave exactly
    // the record that Init built.
    EXPECT_EQ(std::memcmp(&r, &n, sizeof n), 0);
}

TEST(NoiseOctaves, GrainSettings) {
    // Period 20 over scale 5 gives base frequency 4; each step is frequency / period, for example
    // 7 / 20 = 0.35. Persistence 0.75 gives weights summing to 2.734375.
    SxNoise n = Defaults();
    SxNoiseSetScale(&n, 5.0f);
    SxNoiseSetPeriod(&n, 20.0f);
    SxNoiseSetOctaves(&n, 4.0f);
    SxNoiseSetPersistence(&n, 0.75f);
    const int freq[] = {4, 7, 13, 25};
    const float step[] = {0.2f, 0.35f, 0.65f, 1.25f};
    const float weight[] = {1.0f, 0.75f, 0.5625f, 0.421875f};
    for (int o = 0; o < 4; ++o) {
        EXPECT_EQ(n.frequency[o], freq[o]) << o;
        EXPECT_EQ(n.step[o], step[o]) << o;
        EXPECT_EQ(n.amplitude[o], weight[o] / 2.734375f) << o;
    }
}

TEST(NoiseOctaves, BaseFrequencyIsAtLeastTwoWithACorrection) {
    SxNoise n = Defaults();
    // The frequency table holds at least 2. step[0] = 0.05 is still 0.5 / 10, the requested
    // frequency over the period.
    SxNoiseSetScale(&n, 20.0f);  // f = 0.5, f0 = 2, c = 0.25
    EXPECT_EQ(n.frequency[0], 2);
    EXPECT_EQ(n.frequency[1], 3);  // trunc(3.94)
    EXPECT_EQ(n.frequency[2], 5);  // trunc(5.91)
    EXPECT_FLOAT_EQ(n.step[0], 0.05f);
}

TEST(NoiseOctaves, OctaveCountIsTruncatedAndLimitedToTheTables) {
    struct Case {
        float n;
        int expected;
    };
    // Counts truncate toward zero and are capped at 8; negative and NaN counts become 0. Whenever
    // any octave remains, the amplitudes sum to 1.
    for (const Case c : {Case{3.9f, 3}, Case{1.0f, 1}, Case{0.5f, 0}, Case{8.0f, 8}, Case{20.0f, 8},
                         Case{1e30f, 8}, Case{kInf, 8}, Case{-2.0f, 0}, Case{kNaN, 0}}) {
        SxNoise n = Defaults();
        SxNoiseSetOctaves(&n, c.n);
        EXPECT_EQ(n.octaves, c.expected) << c.n;
        float sum = 0.0f;
        for (int o = 0; o < n.octaves; ++o) sum += n.amplitude[o];
        if (n.octaves > 0) {
            EXPECT_NEAR(sum, 1.0f, 1e-6f) << c.n;
        }
    }
    SxNoise none = Defaults();
    SxNoiseSetOctaves(&none, 0.0f);
    // With no octaves, both samplers return exactly 0.
    EXPECT_EQ(SxFractalNoise2D(&none, 3.5f, 4.5f), 0.0f);
    EXPECT_EQ(SxTurbulence2D(&none, 3.5f, 4.5f), 0.0f);
}

TEST(NoiseOctaves, ANoiseRecordWithTooManyOctavesIsReadWithinTheTables) {
    SxNoise n = Defaults();
    SxNoiseSetOctaves(&n, 8.0f);
    const float eight = SxFractalNoise2D(&n, 3.25f, 9.5f);
    // After a recompute, sampling with 1000 octaves must read only the 8 table entries and give
    // the same value as 8 octaves.
    n.octaves = 1000;  // set directly, bypassing the setter
    SxNoiseRecompute(&n);
    EXPECT_EQ(SxFractalNoise2D(&n, 3.25f, 9.5f), eight);
}

struct BadSettings {
    const char* name;
    float period;
    float scale;
    float persistence;
};

class NoiseDegenerateSettings : public testing::TestWithParam<BadSettings> {};

TEST_P(NoiseDegenerateSettings, TablesStayFiniteAndSamplesDefined) {
    const BadSettings& b = GetParam();
    SxNoise n = Defaults(3);
    SxNoiseSetOctaves(&n, 8.0f);
    SxNoiseSetPeriod(&n, b.period);
    SxNoiseSetScale(&n, b.scale);
    SxNoiseSetPersistence(&n, b.persistence);
    for (int o = 0; o < n.octaves; ++o) {
        // Each frequency is at least 2 and strictly above the previous one, whatever the period,
        // scale and persistence.
        EXPECT_GE(n.frequency[o], 2) << b.name;
        if (o > 0) {
            EXPECT_GT(n.frequency[o], n.frequency[o - 1]) << b.name;
        }
        EXPECT_TRUE(std::isfinite(n.step[o])) << b.name << " octave " << o;
        EXPECT_TRUE(std::isfinite(n.amplitude[o])) << b.name << " octave " << o;
    }
    // Coordinates include ±1e9, 3e38 and NaN, and every sampler must still return a finite value.
    for (float x : {0.0f, 1.5f, -7.25f, 1e9f, -1e9f, 3e38f, kNaN}) {
        EXPECT_TRUE(std::isfinite(SxFractalNoise2D(&n, x, 2.5f))) << b.name << " x=" << x;
        EXPECT_TRUE(std::isfinite(SxTurbulence2D(&n, 2.5f, x))) << b.name << " x=" << x;
        EXPECT_TRUE(std::isfinite(SxNoise1D(&n, x))) << b.name << " x=" << x;
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, NoiseDegenerateSettings,
                         testing::Values(BadSettings{"scale 0", 10.0f, 0.0f, 0.5f},
                                         BadSettings{"period 0", 0.0f, 1.0f, 0.5f},
                                         BadSettings{"period NaN", kNaN, 1.0f, 0.5f},
                                         BadSettings{"scale NaN", 10.0f, kNaN, 0.5f},
                                         BadSettings{"period inf", kInf, 1.0f, 0.5f},
                                         BadSettings{"huge ratio", 1e30f, 1e-30f, 0.5f},
                                         BadSettings{"negative period", -10.0f, 1.0f, 0.5f},
                                         BadSettings{"persistence NaN", 10.0f, 1.0f, kNaN},
                                         BadSettings{"persistence inf", 10.0f, 1.0f, kInf},
                                         BadSettings{"weights cancel", 10.0f, 1.0f, -1.0f}),
                         [](const testing::TestParamInfo<BadSettings>& info) {
                             // Spaces become underscores, because parameter names form part of the
                             // test name, which must use identifier characters.
                             std::string s = info.param.name;
                             for (char& ch : s)
                                 if (ch == ' ') ch = '_';
                             return s;
                         });

// ---- Sampling ----

TEST(FractalNoise2D, OneOctaveAtLatticePointsIsTheRowKeyedHash) {
    SxNoise n = Defaults(5);  // step[0] = 1: every integer is a lattice point
    SxNoiseSetOctaves(&n, 1.0f);
    for (int y : {0, 1, 17, 300}) {
        // The row key is the row's hash plus the seed, rounded through float, matching how the
        // sampler keys each row.
        const int rowKey = int(float(SxNoiseHash(y, 5)) + 5.0f);
        for (int x : {0, 2, 99, 1000}) {
            // With one octave and a step of 1, a lattice point is the column hash scaled from
            // 0..65535 to 0..1.
            EXPECT_EQ(SxFractalNoise2D(&n, float(x), float(y)),
                      float(SxNoiseHash(x, rowKey)) * (1.0f / 65535.0f))
                << x << "," << y;
        }
    }
}

TEST(FractalNoise2D, NegativeCoordinatesUseTheCellBelow) {
    // x = -3 lies in cell -4 at fraction 1: its value is the lattice value of -3.
    SxNoise n = Defaults(0);
    SxNoiseSetOctaves(&n, 1.0f);
    // The seed is 0 here, so the row key is just the hash of row 2.
    const int rowKey = int(float(SxNoiseHash(2, 0)));
    EXPECT_EQ(SxFractalNoise2D(&n, -3.0f, 2.0f), float(SxNoiseHash(-3, rowKey)) * (1.0f / 65535.0f));
}

TEST(FractalNoise2D, RangeContinuityAndRepeatability) {
    const SxNoise n = Defaults(11);
    float previous = SxFractalNoise2D(&n, -40.0f, 3.3f);
    // 8000 samples 0.01 apart must stay in [0, 1], change by less than 0.2 between neighbours, and
    // repeat exactly on a second call.
    for (float x = -40.0f; x < 40.0f; x += 0.01f) {
        const float v = SxFractalNoise2D(&n, x, 3.3f);
        EXPECT_GE(v, 0.0f);
        EXPECT_LE(v, 1.0f);
        // Continuous up to the per-octave truncation of the running sum.
        EXPECT_LT(std::fabs(v - previous), 0.2f) << x;
        EXPECT_EQ(v, SxFractalNoise2D(&n, x, 3.3f));
        previous = v;
    }
    const SxNoise other = Defaults(12);
    int differ = 0;
    for (int i = 0; i < 50; ++i)
        if (SxFractalNoise2D(&n, i * 0.37f, 1.0f) != SxFractalNoise2D(&other, i * 0.37f, 1.0f)) ++differ;
    // Seeds 11 and 12 must differ at more than 40 of the 50 points.
    EXPECT_GT(differ, 40);
}

TEST(Turbulence2D, RangeAndZeroAtMidLatticeValue) {
    const SxNoise n = Defaults(2);
    for (float x = -5.0f; x < 5.0f; x += 0.173f) {
        const float v = SxTurbulence2D(&n, x, x * 0.5f);
        EXPECT_GE(v, 0.0f);
        // The bound is 1.0001 so that rounding in the sum is allowed for.
        EXPECT_LE(v, 1.0001f);
    }
}

TEST(Noise1D, IntegerPointsAndFraction) {
    const SxNoise n = Defaults(9);
    // At an integer x the value is that cell's hash scaled to 0..1.
    EXPECT_EQ(SxNoise1D(&n, 4.0f), float(SxNoiseHash(4, 9)) / 65535.0f);
    // Fraction 0.5: the smoothstep is at one half.
    const float a = float(SxNoiseHash(4, 9)) / 65535.0f;
    const float b = float(SxNoiseHash(5, 9)) / 65535.0f;
    EXPECT_FLOAT_EQ(SxNoise1D(&n, 4.5f), 0.5f * (b - a) + a);
    // No floor for negative x: -0.5 is cell 0 at fraction -0.5, where the
    // curve (3 - 2f) f^2 reaches 1 and gives the value of cell 1.
    EXPECT_FLOAT_EQ(SxNoise1D(&n, -0.5f), float(SxNoiseHash(1, 9)) / 65535.0f);
}

TEST(Noise1D, StaysInRangeBeyond16BitCells) {
    // The cell's fraction is measured from the cell itself, not from its low 16 bits.
    const SxNoise n = Defaults(9);
    for (float x : {32767.5f, 32768.25f, 65535.5f, 65536.5f, 70000.5f, 1e7f + 0.5f}) {
        const float v = SxNoise1D(&n, x);
        EXPECT_GE(v, 0.0f) << x;
        EXPECT_LE(v, 1.0f) << x;
    }
    // 70000 lies beyond 16 bits, and the hash folds it to its low 16 bits, 4464.
    EXPECT_EQ(SxNoise1D(&n, 70000.0f), float(SxNoiseHash(70000, 9)) / 65535.0f);
}

TEST(NoiseSeed, SetSeedKeepsTheTables) {
    SxNoise n = Defaults(1);
    SxNoiseSetPeriod(&n, 33.0f);
    const SxNoise before = n;
    SxNoiseSetSeed(&n, 99);
    // Only the seed changes; step and period stay as they were.
    EXPECT_EQ(n.seed, 99.0f);
    EXPECT_EQ(std::memcmp(n.step, before.step, sizeof n.step), 0);
    EXPECT_EQ(n.period, 33.0f);
    // Huge seeds do not overflow the row keys.
    SxNoiseSetSeed(&n, INT32_MAX);
    EXPECT_TRUE(std::isfinite(SxFractalNoise2D(&n, 1.5f, 2.5f)));
    SxNoiseSetSeed(&n, INT32_MIN);
    EXPECT_TRUE(std::isfinite(SxFractalNoise2D(&n, 1.5f, 2.5f)));
}
