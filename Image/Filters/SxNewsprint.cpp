/*
 * Halftones an RGBA image through a w x w threshold matrix made from a spot function. The matrix
 * holds either the cells' ranks by spot value or the scaled values themselves. For each pixel, the
 * oversampled position is rotated into one or three screen angles, the matrix is tiled by
 * wrapping, and the cells around that position are compared with the channel values. A
 * tent-weighted count of the cells the channel exceeds becomes the output byte. Rows run in
 * parallel, and alpha is copied from the source.
 */
#include "Image/Filters/SxNewsprint.h"
#include "Image/Core/SxParallel.h"

#include <algorithm>
#include <cmath>
#include <vector>

double SxSpotRound(double x, double y) { return 1.0 - (x * x + y * y); }

double SxSpotLine(double /*x*/, double y) { return std::fabs(y); }

double SxSpotDiamond(double x, double y) {
    const double s = std::fabs(x) + std::fabs(y);
    if (s <= 1.0) return s * s / 2.0;
    return s * s / 2.0 - (s - 1.0) * (s - 1.0);
}

double SxSpotPSSquare(double x, double y) {
    const double a = std::fabs(x), b = std::fabs(y);
    if (a + b <= 1.0) return 1.0 - (a * a + b * b);
    return (a - 1.0) * (a - 1.0) + (b - 1.0) * (b - 1.0) - 1.0;
}

double SxSpotPSDiamond(double x, double y) {
    const double a = std::fabs(x), b = std::fabs(y);
    const double s = a + b;
    if (s <= 0.75) return 1.0 - (a * a + b * b);
    if (s <= 1.23) return 1.0 - (a + 0.76 * b);
    return (a - 1.0) * (a - 1.0) + (b - 1.0) * (b - 1.0) - 1.0;
}

// The null entry ends the table. The flag chooses direct value thresholds over ranking.
const SxSpotEntry SxSpotFunctions[6] = {
    {"Round", SxSpotRound, false, {0.22, 0.5, 0.9}},
    {"Line", SxSpotLine, false, {0.15, 0.5, 0.8}},
    {"Diamond", SxSpotDiamond, true, {0.15, 0.5, 0.8}},
    {"PS Square (Euclidean Dot)", SxSpotPSSquare, false, {0.15, 0.5, 0.9}},
    {"PS Diamond", SxSpotPSDiamond, false, {0.15, 0.5, 0.9}},
    {nullptr, nullptr, false, {0, 0, 0}},
};

// Equal values compare as 0, so the stable sort keeps tied cells in row-major order.
int SxSpotOrderCompare(const SxSpotValue& a, const SxSpotValue& b) {
    if (b.value > a.value) return -1;
    if (a.value > b.value) return 1;
    return 0;
}

std::unique_ptr<uint8_t[]> SxSpotToThreshold(int spot, int w) {
    // Null for an unknown spot or a size outside 1..kSxNewsprintMaxMatrix.
    if (spot < 0 || spot >= kSxSpotCount || w < 1 || w > kSxNewsprintMaxMatrix) return nullptr;
    const SxSpotEntry& entry = SxSpotFunctions[spot];
    const size_t cells = size_t(w) * size_t(w);
    std::vector<SxSpotValue> values(cells);
    for (int r = 0; r < w; ++r)
        for (int c = 0; c < w; ++c) {
            // A one-cell screen has no spread of positions: its one cell is the centre.
            const double x = w > 1 ? 2.0 * (double(c) / (w - 1) - 0.5) : 0.0;
            const double y = w > 1 ? 2.0 * (double(r) / (w - 1) - 0.5) : 0.0;
            double v = entry.function(x, y);
            v = std::clamp(v, -1.0, 1.0);
            values[size_t(r) * w + c] = {r * w + c, v};
        }
    auto matrix = std::make_unique<uint8_t[]>(cells);
    if (entry.balanced) {
        // Balanced spots use the value directly: trunc(value x 254), with no ranking.
        for (const SxSpotValue& p : values) matrix[size_t(p.index)] = uint8_t(int(p.value * 254.0));
        return matrix;
    }
    std::stable_sort(values.begin(), values.end(),
                     [](const SxSpotValue& a, const SxSpotValue& b) { return SxSpotOrderCompare(a, b) < 0; });
    // Rank i gets 255 x i / cells. Example: 25 cells give 0 for rank 0 and 244 for rank 24, so the
    // thresholds stay below 255.
    for (size_t i = 0; i < cells; ++i) matrix[size_t(values[i].index)] = uint8_t((255 * int64_t(i)) / int64_t(cells));
    return matrix;
}

namespace {

struct Screen {
    double cosA, sinA;
};

Screen MakeScreen(double degrees) {
    // The radians pass through single precision before cos and sin.
    const float radians = float((degrees * M_PI) / 180.0);
    return {std::cos(double(radians)), std::sin(double(radians))};
}

inline int Mod(int64_t v, int w) {
    const int64_t m = v % w;
    // Wraps negative screen coordinates into 0..w-1. Example: Mod(-1, 5) = 4.
    return int(m < 0 ? m + w : m);
}

}  // namespace

void SxNewsprint(const SxImageRgbaBytes* source, SxImageRgbaBytes* dest, int oversample, int mode, int spot,
                 float cellSize) {
    if (!source || !dest || source->width != dest->width || source->height != dest->height) return;
    if (spot < 0 || spot >= kSxSpotCount || oversample < 1 || oversample > kSxNewsprintMaxOversample) return;
    // Below 1 (and NaN) counts as 1.
    const float cell = std::fabs(cellSize) > 1.0f ? std::fabs(cellSize) : 1.0f;
    const float cells = std::roundf(float(oversample) * cell);
    // The negated test also rejects NaN and infinity. Since oversample >= 1 and cell >= 1, w is at
    // least 1.
    if (!(cells <= float(kSxNewsprintMaxMatrix))) return;
    const int w = int(cells);
    const std::unique_ptr<uint8_t[]> matrix = SxSpotToThreshold(spot, w);
    if (!matrix) return;

    std::vector<Screen> screens;
    // Mode 0 is one screen at 15 degrees and mode 3 one at 45. Any other mode uses 15, 75 and 0
    // degrees, one screen each for red, green and blue.
    if (mode == 0)
        screens = {MakeScreen(15)};
    else if (mode == 3)
        screens = {MakeScreen(45)};
    else
        screens = {MakeScreen(15), MakeScreen(75), MakeScreen(0)};

    const int h = oversample / 2, b = h + 1;
    // Each tent factor b - |d| over d = -h..h sums to b^2, so the weights sum to 255 x b^4. A
    // channel above every threshold thus gives exactly 255. Example: oversample 3 gives h = 1, b =
    // 2, weights 4, 2, 1 (x 255) and norm 16.
    const uint32_t norm = uint32_t(b) * b * b * b;
    // Weights of the oversampled neighbourhood, row-major over dy, dx.
    std::vector<uint32_t> weights;
    for (int dy = -h; dy <= h; ++dy)
        for (int dx = -h; dx <= h; ++dx) weights.push_back(uint32_t((b - std::abs(dx)) * (b - std::abs(dy)) * 255));

    // Cost estimate per row, for the parallel driver's scheduling.
    const int64_t work = int64_t(dest->width) * int64_t(screens.size() * weights.size());
    SxParallelEachRow(0, dest->height, work, [&](int y) {
        const SxRgbaBytes* srow = source->GetRow(y);
        SxRgbaBytes* drow = dest->GetRow(y);
        for (int x = 0; x < dest->width; ++x) {
            const SxRgbaBytes p = srow[x];
            const int channel[3] = {p.red, p.green, p.blue};
            uint32_t sums[3] = {0, 0, 0};
            const double X = double(x) * oversample, Y = double(y) * oversample;
            for (size_t s = 0; s < screens.size(); ++s) {
                const Screen& sc = screens[s];
                // Rotates the oversampled position into screen coordinates and rounds to the
                // nearest matrix cell.
                const int64_t u = int64_t(std::floor(X * sc.cosA + Y * sc.sinA + 0.5));
                const int64_t v = int64_t(std::floor(Y * sc.cosA - X * sc.sinA + 0.5));
                // One screen serves all three channels; three screens one each.
                const int c0 = screens.size() == 1 ? 0 : int(s);
                const int c1 = screens.size() == 1 ? 2 : int(s);
                size_t k = 0;
                for (int dy = -h; dy <= h; ++dy) {
                    const uint8_t* mrow = matrix.get() + size_t(Mod(v + dy, w)) * size_t(w);
                    for (int dx = -h; dx <= h; ++dx, ++k) {
                        // A channel strictly above the threshold counts, so channel 0 never adds
                        // anything.
                        const int t = mrow[Mod(u + dx, w)];
                        for (int c = c0; c <= c1; ++c)
                            if (channel[c] > t) sums[c] += weights[k];
                    }
                }
            }
            // Alpha is taken unchanged from the source, and each sum / norm stays within 0..255.
            drow[x] = SxRgbaBytes(p.alpha, uint8_t(sums[0] / norm), uint8_t(sums[1] / norm), uint8_t(sums[2] / norm));
        }
    });
}
