/*
 * Wraps platform services (CPU count, random draws, digests, clock) and adds small float helpers
 * for points, transforms, fitting, splines and a per-byte tone curve. Random values come from two
 * sources. One is unseeded platform draws, converted singly or a row at a time with identical
 * results. The other is the process-wide srandom/random sequence, whose three entry points here
 * each lock one recursive mutex. The debug timer keeps its start in one file-level variable, so
 * SxTimerLog reports time since the latest SxTimerStart.
 */
#include "Image/Core/SxHelpers.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "Foundation/SxSystem.h"

#include "Image/Core/SxSimd.h"

int SxGetCpuCount() { return SxPlatform::CpuCount(); }

namespace {
// Multiplying by the reciprocal gives the same float as dividing by 65535.0
// for every possible remainder, and is much cheaper per draw.
float RandomFromDraw(uint32_t r) { return float(double(r % 65535u) * (1.0 / 65535.0)); }
}  // namespace

float SxRandom01() { return RandomFromDraw(SxPlatform::Random32()); }

// Works in blocks of up to 256 so the draws fit in a stack array; e.g. n = 600 takes blocks of
// 256, 256 and 88, each filled by one Random32Row call before conversion.
void SxRandom01Row(float* out, int n) {
    constexpr int kBlock = 256;
    uint32_t draws[kBlock];
    for (int done = 0; done < n;) {
        const int m = n - done < kBlock ? n - done : kBlock;
        SxPlatform::Random32Row(draws, m);
        float* o = out + done;
        int i = 0;
#if SX_HAVE_SSE2
        // r % 65535 by folding: 2^16 leaves remainder 1, so r and lo + hi agree
        // modulo 65535 (lo, hi the halves of r); a second fold brings the sum
        // to at most 65536 and one conditional subtraction finishes. Then the
        // same double multiply and rounding to float as RandomFromDraw.
        const __m128i low16 = _mm_set1_epi32(0xFFFF);
        const __m128i m65534 = _mm_set1_epi32(65534);
        const __m128d scale = _mm_set1_pd(1.0 / 65535.0);
        for (; i + 4 <= m; i += 4) {
            const __m128i r = _mm_loadu_si128(reinterpret_cast<const __m128i*>(draws + i));
            __m128i v = _mm_add_epi32(_mm_and_si128(r, low16), _mm_srli_epi32(r, 16));
            v = _mm_add_epi32(_mm_and_si128(v, low16), _mm_srli_epi32(v, 16));
            // Folded values 65535 and 65536 become 0 and 1. Example: r = 0xFFFFFFFF folds to
            // 131070, then to 65535, then to 0, matching r % 65535.
            v = _mm_sub_epi32(v, _mm_and_si128(_mm_cmpgt_epi32(v, m65534), low16));
            const __m128 a = _mm_cvtpd_ps(_mm_mul_pd(_mm_cvtepi32_pd(v), scale));
            // _mm_cvtepi32_pd converts only the two low lanes, so shuffle 0xEE brings lanes 2 and
            // 3 down; movelh then puts the four floats back in order.
            const __m128 b = _mm_cvtpd_ps(_mm_mul_pd(_mm_cvtepi32_pd(_mm_shuffle_epi32(v, 0xEE)), scale));
            _mm_storeu_ps(o + i, _mm_movelh_ps(a, b));
        }
#endif
        for (; i < m; ++i) o[i] = RandomFromDraw(draws[i]);
        done += m;
    }
}

// Built on first use; it is recursive so SxRandomFromSeed can call SxSeedRandom and SxNextRandom01
// while already holding it.
std::recursive_mutex& SxSeededRandomMutex() {
    static std::recursive_mutex mutex;
    return mutex;
}

void SxSeedRandom(uint32_t seed) {
    std::lock_guard<std::recursive_mutex> lock(SxSeededRandomMutex());
    srandom(seed);
}

float SxNextRandom01() {
    std::lock_guard<std::recursive_mutex> lock(SxSeededRandomMutex());
    return RandomFromDraw(uint32_t(random()));
}

float SxRandomFromSeed(int a, int b) {
    std::lock_guard<std::recursive_mutex> lock(SxSeededRandomMutex());
    SxSeedRandom(uint32_t(a) + uint32_t(b));
    return SxNextRandom01();
}

float SxPointDistance(SxPoint a, SxPoint b) { return std::sqrt(SxPointDistanceSquared(a, b)); }

float SxPointDistanceSquared(SxPoint a, SxPoint b) {
    const float dx = b.x - a.x;
    const float dy = b.y - a.y;
    return dx * dx + dy * dy;
}

float SxPointLength(SxPoint v) { return std::sqrt(v.x * v.x + v.y * v.y); }

float SxPointLineDistance(SxPoint p, SxPoint a, SxPoint b) {
    const float cross = (p.x - a.x) * (b.y - a.y) - (p.y - a.y) * (b.x - a.x);
    // Example: p = (1, 1.4), a = (0, 0), b = (2, 0) gives cross -2.8, truncated to -2, so the
    // result is 2 / 2 = 1 rather than 1.4.
    const int truncated = int(cross);
    return float(std::abs(truncated)) / SxPointDistance(a, b);
}

SxPoint SxPointPerpendicular(SxPoint v, bool flag) { return flag ? SxPoint(v.y, -v.x) : SxPoint(-v.y, v.x); }

void SxPointRotate(SxPoint& p, float angle) {
    const float s = float(std::sin(double(angle)));
    const float c = float(std::cos(double(angle)));
    const SxPoint q(p.x * c + p.y * s, p.y * c - p.x * s);
    p = q;
}

void SxPointRotateAbout(SxPoint& p, SxPoint centre, float angle) {
    SxPoint q(p.x - centre.x, p.y - centre.y);
    SxPointRotate(q, angle);
    p = SxPoint(q.x + centre.x, q.y + centre.y);
}

float SxRotateTransformToVector(const SxAffineTransform& t) {
    const double angle = double(float(std::atan2(t.c, t.a)));
    // Rotating a transform concatenates a rotation before it; only the new a entry is needed.
    const double rotatedA = std::cos(angle) * t.a + std::sin(angle) * t.c;
    // With angle = atan2(c, a), cos·a + sin·c equals the length of (a, c); e.g. a = 3, c = 4 gives
    // 0.6·3 + 0.8·4 = 5.
    return float(rotatedA);
}

void SxFitScalePoint(SxPoint& p, SxPoint target, SxPoint source, int mode) {
    const float kx = target.x / source.x;
    const float ky = target.y / source.y;
    switch (mode) {
    case 1:
        p.x *= kx;
        p.y *= ky;
        break;
    case 2: {
        // Example: target (200, 100), source (100, 100) gives kx = 2, ky = 1; fill uses 2 so the
        // source covers the target, fit uses 1 so it stays inside.
        const float k = SxMaxFloat(kx, ky);
        p.x *= k;
        p.y *= k;
        break;
    }
    case 3: {
        const float k = SxMinFloat(kx, ky);
        p.x *= k;
        p.y *= k;
        break;
    }
    case 4: {
        const float k = SxMinFloat(kx, ky);
        // Adds half the leftover space per axis; in that example x shifts by (200 - 100) / 2 = 50
        // and y by 0.
        p.x = float(double(p.x * k) + (double(target.x) - double(source.x * k)) / 2.0);
        p.y = float(double(p.y * k) + (double(target.y) - double(source.y * k)) / 2.0);
        break;
    }
    default:
        break;
    }
}

float SxSplineValue(float p0, float p1, float p2, float p3, float t) {
    // s is the smoothstep 3t² - 2t³. At t = 0, s = 0 and a reduces to p1; at t = 1, u = 0, s = 1
    // and b reduces to p2.
    const float s = (3.0f - 2.0f * t) * t * t;
    const float a = p0 + (p2 - p0) * (t + 1.0f) / 2.0f + (p1 - (p0 + p2) / 2.0f) * (1.0f - t * t * t);
    const float u = 1.0f - t;
    const float b = p1 + (p3 - p1) * t / 2.0f + (p2 - (p1 + p3) / 2.0f) * (1.0f - u * u * u);
    return a * (1.0f - s) + b * s;
}

void SxSplinePoint(SxPoint& out, SxPoint p0, SxPoint p1, SxPoint p2, SxPoint p3, float t) {
    out = SxPoint(SxSplineValue(p0.x, p1.x, p2.x, p3.x, t), SxSplineValue(p0.y, p1.y, p2.y, p3.y, t));
}

void SxNormalize3(float* v) {
    const float k = 1.0f / std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
    v[0] *= k;
    v[1] *= k;
    v[2] *= k;
}

uint8_t SxAdjustChannelBrightnessContrast(uint8_t byte, float brightness, float contrast) {
    // Contrast is held inside (-1, 1): at 1 the exponent below would divide by zero, at -1 it
    // would be 0.
    if (contrast >= 1.0f) contrast = 0.99f;
    if (contrast <= -1.0f) contrast = -0.99f;
    int v = byte;
    if (brightness < 0.0f) {
        v = int((brightness + 1.0f) * float(v)) & 0xFF;
    } else if (brightness > 0.0f) {
        v = int((1.0f - float(v) / 255.0f) * brightness * 255.0f + float(v)) & 0xFF;
    }
    if (contrast == 0.0f) return uint8_t(v);
    const float n = float(v) / 255.0f;
    // Folding n about 0.5 lets one power curve serve both halves. Example: contrast 0.5 gives
    // exponent 2; v = 64 gives base ≈ 0.502, r ≈ 0.126, result 32.
    const float m = n > 0.5f ? 1.0f - n : n;
    const float base = 2.0f * m;
    const float exponent = contrast < 0.0f ? contrast + 1.0f : 1.0f / (1.0f - contrast);
    double r = std::pow(double(base), double(exponent)) / 2.0;
    if (n > 0.5f) r = 1.0 - r;
    return uint8_t(int(255.0 * r));
}

std::string SxSha1HexString(const std::string& text) { return SxPlatform::Sha1Hex(text); }
std::string SxMd5HexString(const std::string& text) { return SxPlatform::Md5Hex(text); }

namespace {
// One start time for the process; each SxTimerStart overwrites it, and without one SxTimerLog
// measures from 0.0.
double gTimerStart = 0.0;
}

void SxTimerStart() { gTimerStart = SxPlatform::NowSeconds(); }

void SxTimerLog(const char* label) {
    const double elapsed = SxPlatform::NowSeconds() - gTimerStart;
    if (label)
        std::fprintf(stderr, "%f = %s\n", elapsed, label);
    else
        std::fprintf(stderr, "%f\n", elapsed);
}
