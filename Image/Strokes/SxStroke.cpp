/*
 * Reorders stroke lists deterministically from a seed, holding the seeded-random mutex for the
 * whole pass, and colours each stroke from the image pixel under its middle point.
 */
#include "Image/Strokes/SxStroke.h"

#include <algorithm>
#include <cmath>
#include <mutex>
#include <utility>

#include "Image/Core/SxHelpers.h"

void SxShuffleStrokes(std::vector<SxStroke>* strokes, unsigned seed) {
    if (strokes == nullptr || strokes->size() < 2) return;
    const size_t n = strokes->size();
    const float nf = float(n);
    std::lock_guard<std::recursive_mutex> lock(SxSeededRandomMutex());
    for (size_t i = 0; i + 1 < n; ++i) {
        const float r = SxRandomFromSeed(int(i), int(seed));
        // Example: n = 4 and r = 0.6 give trunc(2.4 - 1) = 1, so stroke i swaps with stroke 1; the
        // clamps keep j within 0..n-1.
        const float jf = std::max(std::trunc(r * nf - 1.0f), 0.0f);
        const size_t j = std::min(size_t(jf), n - 1);
        if (j != i) std::swap((*strokes)[i], (*strokes)[j]);
    }
}

void SxSampleStrokeColors(const SxImageRgbaBytes* image, std::vector<SxStroke>* strokes) {
    if (image == nullptr || strokes == nullptr || image->pixels == nullptr || image->width <= 0 ||
        image->height <= 0)
        return;
    for (SxStroke& stroke : *strokes) {
        const size_t k = stroke.points.size();
        if (k == 0) continue;
        // Five points give index trunc(2.5) = 2; a single point gives 0.
        const size_t m = size_t(std::trunc(float(k) * 0.5f));
        const SxPoint p = stroke.points[std::min(m, k - 1)];
        if (std::isnan(p.x) || std::isnan(p.y)) continue;
        // Clamp in float first so huge coordinates never overflow the int.
        const float fx = std::clamp(std::trunc(p.x), 0.0f, float(image->width - 1));
        const float fy = std::clamp(std::trunc(p.y), 0.0f, float(image->height - 1));
        stroke.color = image->GetPixel(int(fx), int(fy));
    }
}
