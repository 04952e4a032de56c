#pragma once
// Deterministic pseudo-random test images (a linear congruential sequence).

#include <cstdint>
#include <memory>

#include "Image/Core/SxImage.h"

inline uint32_t NextTestRandom(uint32_t& seed) {
    seed = seed * 1664525u + 1013904223u;
    return seed >> 8;
}

// Every byte of every pixel drawn from the sequence started at `seed`.
inline std::unique_ptr<SxImageRgbaBytes> RandomTestImage(int w, int h, uint32_t seed) {
    auto img = std::make_unique<SxImageRgbaBytes>(w, h);
    for (int64_t i = 0; i < img->PixelCount(); ++i)
        img->pixels[i] = SxRgbaBytes(uint8_t(NextTestRandom(seed)), uint8_t(NextTestRandom(seed)),
                                     uint8_t(NextTestRandom(seed)), uint8_t(NextTestRandom(seed)));
    return img;
}

inline std::unique_ptr<SxImageAlphaByte> RandomTestGrey(int w, int h, uint32_t seed) {
    auto img = std::make_unique<SxImageAlphaByte>(w, h);
    for (int64_t i = 0; i < img->PixelCount(); ++i) img->data[i] = uint8_t(NextTestRandom(seed));
    return img;
}
