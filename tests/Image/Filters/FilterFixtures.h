#pragma once
// Small images shared by the filter tests.

#include <algorithm>
#include <memory>

#include "Image/Core/SxImage.h"

// A grey image of one value.
inline std::unique_ptr<SxImageAlphaByte> FilledGrey(int w, int h, int value) {
    auto mask = std::make_unique<SxImageAlphaByte>(w, h);
    std::fill(mask->data, mask->data + int64_t(w) * h, uint8_t(value));
    return mask;
}

// A noisy colour picture (pixel i has alpha i * 3, low 8 bits), so that
// every window sees several colours and intensities.
inline std::unique_ptr<SxImageRgbaBytes> TexturedRgba(int w, int h) {
    auto img = std::make_unique<SxImageRgbaBytes>(w, h);
    uint32_t seed = 99;
    for (int i = 0; i < w * h; ++i) {
        seed = seed * 1664525u + 1013904223u;
        img->pixels[i] = SxRgbaBytes(uint8_t(i * 3), uint8_t(seed >> 24), uint8_t((seed >> 16) & 0xC0), uint8_t(i * 7));
    }
    return img;
}
