#include "Image/Filters/SxSpread.h"

#include <cmath>
#include <vector>

#include "Image/Core/SxHelpers.h"

namespace {

// Offset of one axis: floor(float(u a + u a - a) * trig), the product in
// single precision.
double Offset(float u, float amount, float trig) {
    const float t = u * amount + u * amount - amount;
    return std::floor(double(t * trig));
}

// The walk over a width x height grid of values, rows packed.
template <class T>
void Spread(T* data, int width, int height, uint32_t seed, float amount) {
    if (!data || width <= 0 || height <= 0 || !std::isfinite(amount)) return;
    SxSeedRandom(seed);
    std::vector<float> draws(size_t(width) * 3);
    for (int y = 0; y < height; ++y) {
        SxRandom01Row(draws.data(), width * 3);
        for (int x = 0; x < width; ++x) {
            const float* u = &draws[size_t(x) * 3];
            const float angle = float(double(u[0]) * 6.283185307179586 - 3.141592653589793);
            // Whole numbers in double: inside the image exactly when 0 <= n < size.
            const double nx = Offset(u[1], amount, std::sin(angle)) + double(x);
            const double ny = Offset(u[2], amount, std::cos(angle)) + double(y);
            if (!(nx >= 0.0 && nx < double(width) && ny >= 0.0 && ny < double(height))) continue;
            data[int64_t(ny) * width + int64_t(nx)] = data[int64_t(y) * width + x];
        }
    }
}

}  // namespace

void SxSpreadPixels(SxImageRgbaBytes* image, uint32_t seed, float amount) {
    if (!image) return;
    Spread(image->pixels, image->width, image->height, seed, amount);
}

void SxSpreadAlpha(SxImageAlphaByte* image, uint32_t seed, float amount) {
    if (!image) return;
    Spread(image->data, image->width, image->height, seed, amount);
}
