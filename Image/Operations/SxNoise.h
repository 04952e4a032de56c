#pragma once
// Fractal value noise: a lattice of pseudo-random 16-bit values, interpolated
// with the smoothstep curve and summed over up to eight octaves.
//
// The lattice hash tables are filled once per process, thread-safely, from the
// unseeded random source (SxPlatform::Random32, replaceable by tests) on the
// first hash; values therefore differ between runs but not within one.

#include <cstdint>

// Noise settings and the octave tables derived from them. A plain record kept
// by the caller; set it up with SxNoiseInit.
struct SxNoise {
    float seed;         // mixed into every lattice value
    float persistence;  // weight ratio of one octave to the previous one
    float period;       // lattice period in pixels at scale 1
    float scale;        // divides the base frequency
    int frequency[8];   // integer frequency of each octave
    float amplitude[8]; // weight of each octave; the used weights sum to 1
    float step[8];      // lattice cells per pixel of each octave
    int octaves;        // octaves in use, 0..8
};

constexpr int kSxNoiseMaxOctaves = 8;

namespace SxNoiseDetail {

// The four 256-byte permutation-like tables of the lattice hash.
struct HashTables {
    uint8_t t0[256];
    uint8_t t1[256];
    uint8_t t2[256];
    uint8_t t3[256];
    HashTables();  // draws T0[i], T1[i], T2[i], T3[i] for i = 0..255, in that order
};

// One instance per process, built on first use (thread-safe).
inline const HashTables& GetHashTables() {
    static const HashTables tables;
    return tables;
}

// The hash with the tables already at hand (for loops over many cells).
inline uint32_t Hash(const HashTables& t, int x, int y) {
    const uint32_t h = uint32_t(x) ^ uint32_t(y);
    const uint32_t lo = h & 255u;
    const uint32_t hi = (h >> 8) & 255u;
    return uint32_t(t.t3[hi ^ t.t2[lo]]) * 256u + t.t1[t.t0[hi] ^ lo];
}

}  // namespace SxNoiseDetail

// Lattice value 0..65535 of the cell (x, y); only the low 16 bits of x XOR y
// take part.
inline uint32_t SxNoiseHash(int x, int y) { return SxNoiseDetail::Hash(SxNoiseDetail::GetHashTables(), x, y); }

// seed, persistence 0.5, period 10, scale 1, 4 octaves, and the octave tables.
void SxNoiseInit(SxNoise* noise, int seed);
// Identical to SxNoiseInit.
void SxNoiseReset(SxNoise* noise, int seed);
// Sets the seed only.
void SxNoiseSetSeed(SxNoise* noise, int seed);
// Number of octaves = n truncated, limited to 0..8 (NaN gives 0); recomputes.
void SxNoiseSetOctaves(SxNoise* noise, float n);
// Set the field, then recompute the octave tables.
void SxNoiseSetPeriod(SxNoise* noise, float period);
void SxNoiseSetPersistence(SxNoise* noise, float persistence);
void SxNoiseSetScale(SxNoise* noise, float scale);
// Recomputes frequency, amplitude and step from period, scale, persistence
// and octaves. Settings that are not finite or would overflow give finite
// tables (see the implementation notes).
void SxNoiseRecompute(SxNoise* noise);

// One octave of 1-D noise, 0..1.
float SxNoise1D(const SxNoise* noise, float x);
// Fractal 2-D value noise, 0..1 (0 with no octaves).
float SxFractalNoise2D(const SxNoise* noise, float x, float y);
// Turbulence: the sum of the weighted |2 (v - 0.5)| of the octaves, 0 to about 1.
float SxTurbulence2D(const SxNoise* noise, float x, float y);
