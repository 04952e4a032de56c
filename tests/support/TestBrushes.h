#pragma once
// Brushes for the stroke tests: a brush whose dab is given byte by byte, and
// a ramp dab whose bytes are all different so that every stamped pixel tells
// which dab pixel landed on it. Header-only: the support library does not
// link the stroke library.

#include <cstring>
#include <memory>
#include <vector>

#include "Image/Strokes/SxBrush.h"

// The built-in round brush (or a brush derived from it), its dab already built.
template <class Brush = SxBrush>
std::unique_ptr<Brush> MakeBrush(float size, float softness, float opacity) {
    auto brush = std::make_unique<Brush>();
    brush->size = size;
    brush->softness = softness;
    brush->opacity = opacity;
    brush->BuildBrushImage();
    return brush;
}

// A brush with a fixed dab; counts how often it was built.
class FixedDabBrush : public SxBrush {
public:
    FixedDabBrush(int width, int height, std::vector<int> values)
        : dabWidth(width), dabHeight(height), dabValues(std::move(values)) {}

    void BuildBrushImage() override {
        DiscardDabs();
        brushImage = new SxImageAlphaByte(dabWidth, dabHeight);
        for (size_t i = 0; i < dabValues.size(); ++i) brushImage->data[i] = SxAlphaByte(dabValues[i]);
        ++builds;
    }

    int dabWidth;
    int dabHeight;
    std::vector<int> dabValues;
    int builds = 0;
};

// The ramp value of dab pixel (i, j) of a w-wide dab: 1 + (j * w + i) % 254,
// never 0, all different while w * h <= 254.
inline int RampValue(int i, int j, int w) { return 1 + (j * w + i) % 254; }

inline FixedDabBrush MakeRampBrush(int w, int h) {
    std::vector<int> values(size_t(w) * size_t(h));
    for (int j = 0; j < h; ++j)
        for (int i = 0; i < w; ++i) values[size_t(j * w + i)] = RampValue(i, j, w);
    return FixedDabBrush(w, h, std::move(values));
}

inline FixedDabBrush MakeConstantBrush(int w, int h, int value) {
    return FixedDabBrush(w, h, std::vector<int>(size_t(w) * size_t(h), value));
}
