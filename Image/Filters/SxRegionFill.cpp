/*
 * Fills a grey mask either from a polygon, setting covered pixels to 255, or by a seeded flood
 * fill whose mask values grade how close each reached pixel's colour is to the seed's. The flood
 * fill treats the existing mask as a floor. A pixel is taken and rewritten only when its score
 * beats the stored byte, so a fill only raises values.
 */
#include "Image/Filters/SxRegionFill.h"

#include <algorithm>
#include <climits>
#include <cmath>

#include "Image/Core/SxHelpers.h"
#include "Image/Core/SxPolygonFill.h"
#include "Image/Core/SxPixelMath.h"

void SxFillPolygonMask(SxImageAlphaByte* mask, std::vector<SxPoint>* polygon) {
    SxScanFillPolygon(mask, polygon, 255);
}

void SxFloodFillSimilar(const SxImageRgbaBytes* image, SxImageAlphaByte* mask, const SxPoint* seed,
                        int32_t toleranceRed, uint32_t toleranceGreen, int32_t toleranceBlue,
                        int32_t toleranceAlpha) {
    if (!image || !mask || !seed) return;
    const int w = image->width, h = image->height;
    if (w <= 0 || h <= 0 || mask->width != w || mask->height != h) return;
    // Seeds in (-1, w) by (-1, h) are accepted; int() truncates toward zero, so -0.5 maps to pixel
    // 0.
    if (!(seed->x > -1.0f && seed->x < float(w) && seed->y > -1.0f && seed->y < float(h))) return;
    const int sx = int(seed->x), sy = int(seed->y);
    const SxRgbaBytes c0 = image->GetRow(sy)[sx];

    float table[4][256];
    const float tolerance[4] = {float(toleranceRed), float(toleranceGreen), float(toleranceBlue),
                                float(toleranceAlpha)};
    const int centre[4] = {c0.red, c0.green, c0.blue, c0.alpha};
    for (int c = 0; c < 4; ++c) {
        // A zero tolerance becomes 0.0001, so any difference in that channel scores far below
        // zero.
        const float t = tolerance[c] == 0.0f ? 0.0001f : tolerance[c];
        for (int k = 0; k < 256; ++k) table[c][k] = SxSquare(float(k - centre[c]) / t);
    }
    auto value = [&](int x, int y) {
        const SxRgbaBytes p = image->GetRow(y)[x];
        const float sum = table[0][p.red] + table[1][p.green] + table[2][p.blue] + table[3][p.alpha];
        // The score is 255 minus 255 times the tolerance-scaled distance, and the seed colour
        // itself scores 255. A red differing by 5 with tolerance 10 gives sum 0.25, sqrt 0.5 and
        // 127. Scores of 0 or less never pass, since mask bytes are at least 0.
        const double v = 255.0 - 255.0 * std::sqrt(double(sum));
        // Huge distances are pinned to INT_MIN before the int conversion.
        return v <= -2147483648.0 ? INT_MIN : int(v);
    };
    auto acceptable = [&](int x, int y) { return value(x, y) > mask->GetRow(y)[x]; };

    struct Seed {
        int x, y;
    };
    std::vector<Seed> stack{{sx, sy}};
    int pops = 0;
    // The pop limit stops the fill after 99999 seeds even while seeds remain.
    while (!stack.empty() && pops < 99999) {
        const Seed s = stack.back();
        stack.pop_back();
        ++pops;
        const int y = s.y;
        SxAlphaByte* row = mask->GetRow(y);
        // One scan: accept pixels from x0 in direction `step` until one is refused.
        auto scan = [&](int x0, int step) {
            bool runAbove = false, runBelow = false;
            for (int x = x0; x >= 0 && x < w; x += step) {
                const int v = value(x, y);
                // The scan stops at the first pixel it cannot improve. Since the byte is raised to
                // v, a pixel already filled with this score ends later scans.
                if (v <= row[x]) break;
                row[x] = SxAlphaByte(v);
                if (y > 0) {
                    if (acceptable(x, y - 1)) {
                        // Only the first pixel of each run of acceptable neighbours is pushed,
                        // giving one seed per run.
                        if (!runAbove) stack.push_back({x, y - 1});
                        runAbove = true;
                    } else {
                        runAbove = false;
                    }
                }
                if (y < h - 1) {
                    if (acceptable(x, y + 1)) {
                        if (!runBelow) stack.push_back({x, y + 1});
                        runBelow = true;
                    } else {
                        runBelow = false;
                    }
                }
            }
        };
        scan(s.x, 1);
        // The leftward scan starts one pixel left of the seed, so the seed's own pixel is not
        // scored again.
        if (s.x > 0) scan(s.x - 1, -1);
    }
}
