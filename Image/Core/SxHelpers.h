#pragma once
// Small numeric, random, geometry and system helpers used across the library.

#include <cstdint>
#include <mutex>
#include <string>

#include "Image/Core/SxTypes.h"

// Minimum and maximum. For floats a comparison with NaN is false, so the
// second argument is returned (unlike std::min / std::max).
inline int SxMaxInt(int a, int b) { return a < b ? b : a; }
inline int SxMinInt(int a, int b) { return a < b ? a : b; }
inline float SxMinFloat(float a, float b) { return a < b ? a : b; }
inline float SxMaxFloat(float a, float b) { return a > b ? a : b; }
inline double SxMinDouble(double a, double b) { return a < b ? a : b; }
inline double SxMaxDouble(double a, double b) { return a > b ? a : b; }

// Number of processors (at least 1).
int SxGetCpuCount();

// Random numbers in [0, 1): r % 65535 / 65535 for an integer draw r, so the
// largest value is 65534/65535.
// Unseeded source; safe from any thread, not affected by seeding.
float SxRandom01();
// n values into out[0..n-1]: exactly those of n calls of SxRandom01 in turn
// (the same draws from the same source, in order), made a row at a time.
void SxRandom01Row(float* out, int n);
// The process-wide seeded sequence (srandom / random). It is one state for
// the whole process: every call below holds SxSeededRandomMutex() while it
// runs, and a caller that needs several draws from one seed without another
// thread reseeding in between holds the (recursive) mutex across them.
std::recursive_mutex& SxSeededRandomMutex();
void SxSeedRandom(uint32_t seed);
float SxNextRandom01();
// Seeds the sequence with a + b (added as unsigned, so it wraps instead of
// overflowing), then draws once: the same pair always gives the same number.
float SxRandomFromSeed(int a, int b);

// Point geometry, single precision.
inline float SxSquare(float x) { return x * x; }
float SxPointDistance(SxPoint a, SxPoint b);
float SxPointDistanceSquared(SxPoint a, SxPoint b);
float SxPointLength(SxPoint v);
// Distance of p from the line through a and b; the cross product is truncated
// to an integer before dividing by |b - a|. a must differ from b.
float SxPointLineDistance(SxPoint p, SxPoint a, SxPoint b);
SxPoint SxPointPerpendicular(SxPoint v, bool flag);
void SxPointRotate(SxPoint& p, float angle);
void SxPointRotateAbout(SxPoint& p, SxPoint centre, float angle);

// A 2-D affine transform (a b / c d / tx ty), as the platform's graphics library has it.
struct SxAffineTransform {
    double a = 1, b = 0, c = 0, d = 1, tx = 0, ty = 0;
};
// The transform's scale along x: the length of the vector (a, c).
float SxRotateTransformToVector(const SxAffineTransform& t);

// Maps a point of a source of size `source` into a target of size `target`:
// 1 stretch, 2 fill, 3 fit, 4 fit and centre, anything else leaves p.
void SxFitScalePoint(SxPoint& p, SxPoint target, SxPoint source, int mode);

// Smooth curve through p1 (t = 0) and p2 (t = 1) shaped by p0 and p3.
void SxSplinePoint(SxPoint& out, SxPoint p0, SxPoint p1, SxPoint p2, SxPoint p3, float t);
// The same blend for one coordinate.
float SxSplineValue(float p0, float p1, float p2, float p3, float t);

// Scales (x, y, z) to unit length. A zero vector gives NaN.
void SxNormalize3(float* v);

// One-byte brightness and contrast curve.
uint8_t SxAdjustChannelBrightnessContrast(uint8_t v, float brightness, float contrast);

// Lower-case hexadecimal digests of a string's UTF-8 bytes.
std::string SxSha1HexString(const std::string& text);
std::string SxMd5HexString(const std::string& text);

// Debugging timer: start, then log the seconds elapsed to standard error.
void SxTimerStart();
void SxTimerLog(const char* label);
