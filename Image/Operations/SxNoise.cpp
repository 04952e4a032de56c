#include "Image/Operations/SxNoise.h"

#include <cmath>

#include "Foundation/SxSystem.h"

namespace SxNoiseDetail {

HashTables::HashTables() {
    for (int i = 0; i < 256; ++i) {
        t0[i] = uint8_t(SxPlatform::Random32());
        t1[i] = uint8_t(SxPlatform::Random32());
        t2[i] = uint8_t(SxPlatform::Random32());
        t3[i] = uint8_t(SxPlatform::Random32());
    }
}

}  // namespace SxNoiseDetail

namespace {

// Largest base frequency: eight octaves growing by at most 1.97 each stay
// far inside the int range.
constexpr int kMaxBaseFrequency = 1 << 24;
// Lattice coordinates are limited to this magnitude before conversion to int;
// only the low 16 bits of a coordinate reach the hash anyway.
constexpr float kMaxLattice = 1073741824.0f;  // 2^30

// Truncation toward zero for values that may be NaN or out of range: NaN
// gives 0, anything beyond the int range is limited to it.
inline int TruncToInt(float x) {
    if (std::isnan(x)) return 0;
    if (x >= 2147483520.0f) return INT32_MAX;
    if (x <= -2147483648.0f) return INT32_MIN;
    return int(x);
}

inline float LimitLattice(float s) {
    if (s > kMaxLattice) return kMaxLattice;
    if (s < -kMaxLattice) return -kMaxLattice;
    return s;
}

inline int UsedOctaves(const SxNoise* noise) {
    if (noise->octaves < 0) return 0;
    return noise->octaves > kSxNoiseMaxOctaves ? kSxNoiseMaxOctaves : noise->octaves;
}

// The integer seed that keys the rows.
inline int SeedKey(const SxNoise* noise) { return TruncToInt(noise->seed); }

// Lattice cell and fraction along one axis: the integer part of s, one lower
// when the coordinate itself is negative.
struct Axis {
    int cell;
    float frac;
};

inline Axis AxisFor(float coordinate, float step) {
    const float s = LimitLattice(coordinate * step);
    int cell = TruncToInt(s);
    if (coordinate < 0.0f) cell -= 1;
    return {cell, s - float(cell)};
}

// The four corner hashes of a cell.
struct Corners {
    float a, b, c, d;
};

inline Corners CornersFor(const SxNoiseDetail::HashTables& tables, const SxNoise* noise, Axis ax, Axis ay) {
    const int seedKey = SeedKey(noise);
    const int r0 = TruncToInt(float(SxNoiseDetail::Hash(tables, ay.cell, seedKey)) + noise->seed);
    const int r1 = TruncToInt(float(SxNoiseDetail::Hash(tables, ay.cell + 1, seedKey)) + noise->seed);
    return {float(SxNoiseDetail::Hash(tables, ax.cell, r0)), float(SxNoiseDetail::Hash(tables, ax.cell + 1, r0)),
            float(SxNoiseDetail::Hash(tables, ax.cell, r1)), float(SxNoiseDetail::Hash(tables, ax.cell + 1, r1))};
}

inline float Interpolate(const Corners& k, float fx, float fy) {
    const float top = (k.b - k.a) * fx * fx * (3.0f - 2.0f * fx) + k.a;
    const float bottom = (k.d - k.c) * fx * fx * (3.0f - 2.0f * fx) + k.c;
    return (3.0f - 2.0f * fy) * fy * fy * (bottom - top) + top;
}

}  // namespace

void SxNoiseInit(SxNoise* noise, int seed) {
    if (!noise) return;
    *noise = SxNoise{};
    noise->seed = float(seed);
    noise->persistence = 0.5f;
    noise->period = 10.0f;
    noise->scale = 1.0f;
    noise->octaves = 4;
    SxNoiseRecompute(noise);
}

void SxNoiseReset(SxNoise* noise, int seed) { SxNoiseInit(noise, seed); }

void SxNoiseSetSeed(SxNoise* noise, int seed) {
    if (noise) noise->seed = float(seed);
}

void SxNoiseSetOctaves(SxNoise* noise, float n) {
    if (!noise) return;
    // NaN and negative counts give no octaves; the tables hold eight.
    int count = 0;
    if (n >= float(kSxNoiseMaxOctaves))
        count = kSxNoiseMaxOctaves;
    else if (n > 0.0f)
        count = int(n);
    noise->octaves = count;
    SxNoiseRecompute(noise);
}

void SxNoiseSetPeriod(SxNoise* noise, float period) {
    if (!noise) return;
    noise->period = period;
    SxNoiseRecompute(noise);
}

void SxNoiseSetPersistence(SxNoise* noise, float persistence) {
    if (!noise) return;
    noise->persistence = persistence;
    SxNoiseRecompute(noise);
}

void SxNoiseSetScale(SxNoise* noise, float scale) {
    if (!noise) return;
    noise->scale = scale;
    SxNoiseRecompute(noise);
}

void SxNoiseRecompute(SxNoise* noise) {
    if (!noise) return;
    const float f = noise->period / noise->scale;
    // The base frequency is at least 2. A NaN or negative ratio takes 2, a
    // huge one is limited so that the octave frequencies cannot overflow.
    int f0;
    if (!(f >= 2.0f))
        f0 = 2;
    else if (f > float(kMaxBaseFrequency))
        f0 = kMaxBaseFrequency;
    else
        f0 = int(f);
    const float c = float(f0) > f ? f / float(f0) : 1.0f;

    const int count = UsedOctaves(noise);
    int frequency = f0;
    float weight = 1.0f;
    float sum = 0.0f;
    for (int o = 0; o < count; ++o) {
        noise->frequency[o] = frequency;
        noise->amplitude[o] = weight;
        noise->step[o] = float(frequency) / noise->period * c;
        sum += weight;
        const int next = int(double(frequency) * 1.97);
        frequency = next > frequency ? next : frequency + 1;
        weight *= noise->persistence;
    }
    for (int o = 0; o < count; ++o) {
        noise->amplitude[o] /= sum;
        // Settings without a finite result (a zero or infinite period, a
        // persistence that is not finite or makes the weights cancel) leave
        // that octave without effect instead of spreading NaN.
        if (!std::isfinite(noise->amplitude[o])) noise->amplitude[o] = 0.0f;
        if (!std::isfinite(noise->step[o])) noise->step[o] = 0.0f;
    }
}

float SxNoise1D(const SxNoise* noise, float x) {
    if (!noise || std::isnan(x)) return 0.0f;
    const SxNoiseDetail::HashTables& tables = SxNoiseDetail::GetHashTables();
    const int seedKey = SeedKey(noise);
    // The cell index is the integer part of x (no floor for negative x). The
    // fraction is taken from that same index, so it stays within (-1, 1) for
    // every x; the hash only sees the index's low 16 bits.
    const int i = TruncToInt(LimitLattice(x));
    const float a = float(SxNoiseDetail::Hash(tables, i, seedKey)) / 65535.0f;
    const float b = float(SxNoiseDetail::Hash(tables, i + 1, seedKey)) / 65535.0f;
    const float f = LimitLattice(x) - float(i);
    return (3.0f - 2.0f * f) * f * f * (b - a) + a;
}

float SxFractalNoise2D(const SxNoise* noise, float x, float y) {
    if (!noise || std::isnan(x) || std::isnan(y)) return 0.0f;
    const SxNoiseDetail::HashTables& tables = SxNoiseDetail::GetHashTables();
    const int count = UsedOctaves(noise);
    int sum = 0;
    for (int o = 0; o < count; ++o) {
        const Axis ax = AxisFor(x, noise->step[o]);
        const Axis ay = AxisFor(y, noise->step[o]);
        const float v = Interpolate(CornersFor(tables, noise, ax, ay), ax.frac, ay.frac);
        sum = TruncToInt(v * noise->amplitude[o] + float(sum));
    }
    return float(sum) * (1.0f / 65535.0f);
}

float SxTurbulence2D(const SxNoise* noise, float x, float y) {
    if (!noise || std::isnan(x) || std::isnan(y)) return 0.0f;
    const SxNoiseDetail::HashTables& tables = SxNoiseDetail::GetHashTables();
    const int count = UsedOctaves(noise);
    float sum = 0.0f;
    for (int o = 0; o < count; ++o) {
        const Axis ax = AxisFor(x, noise->step[o]);
        const Axis ay = AxisFor(y, noise->step[o]);
        Corners k = CornersFor(tables, noise, ax, ay);
        k.a /= 65535.0f;
        k.b /= 65535.0f;
        k.c /= 65535.0f;
        k.d /= 65535.0f;
        const float v = Interpolate(k, ax.frac, ay.frac);
        sum += std::fabs(2.0f * (v - 0.5f)) * noise->amplitude[o];
    }
    return sum;
}
