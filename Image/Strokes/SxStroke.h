#pragma once
// One brush stroke of the stroke machinery: an ordered point list in image
// pixel coordinates with the colour, opacity and size to paint it with.
//
// Threading: SxShuffleStrokes reseeds and draws from the process-wide seeded
// random sequence (SxRandomFromSeed). Call it from one thread only; it holds
// SxSeededRandomMutex() for the whole shuffle, so the permutation is never
// interleaved with another seeded user, but other seeded users reseed the
// same state.

#include <vector>

#include "Image/Core/SxImage.h"
#include "Image/Core/SxTypes.h"

class SxStroke {
public:
    std::vector<SxPoint> points;
    SxColorWord color = 0xFFFFFFFFu;
    float opacity = 1.0f;
    float size = 10.0f;
    float extra = 1.0f;

    SxStroke() { points.reserve(2); }
    SxStroke(const std::vector<SxPoint>& pts, SxColorWord c, float op) : points(pts), color(c), opacity(op) {}
    SxStroke(const SxStroke&) = default;
    SxStroke(SxStroke&&) noexcept = default;
    SxStroke& operator=(const SxStroke&) = default;
    SxStroke& operator=(SxStroke&&) noexcept = default;
    virtual ~SxStroke() = default;

    void SetSize(float s) { size = s; }
    float GetSize() const { return size; }
    void SetOpacity(float o) { opacity = o; }
    float GetOpacity() const { return opacity; }
    void SetColor(SxColorWord c) { color = c; }
    SxColorWord GetColor() const { return color; }
    void SetExtra(float e) { extra = e; }
    float GetExtra() const { return extra; }
};

// Shuffles the list in place; the permutation depends only on the seed and the
// list's length (the last stroke never moves). Null or short lists are unchanged.
void SxShuffleStrokes(std::vector<SxStroke>* strokes, unsigned seed);

// Gives each stroke with points the image pixel under its middle point
// (index trunc(count * 0.5), coordinates truncated and clamped into the image).
// A stroke without points, an empty or null image, or a middle point with a
// NaN coordinate keeps its colour.
void SxSampleStrokeColors(const SxImageRgbaBytes* image, std::vector<SxStroke>* strokes);
