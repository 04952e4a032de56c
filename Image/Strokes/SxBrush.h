#pragma once
// The painting brush: turns a diameter, a softness, an opacity and an optional
// grey shape picture into an 8-bit dab, and keeps one copy of that dab
// resampled to the last requested scale.

#include "Image/Core/SxImage.h"
#include "Image/Core/SxTypes.h"

// Polymorphic so that other brushes (the pencil) can supply their own dab:
// every user builds the dab through the virtual BuildBrushImage.
//
// Use: create, set size / softness / opacity (and shapeImage, whose ownership
// passes to the brush), then call BuildBrushImage. Nothing rebuilds the dab
// when a field changes; whoever changes a field builds again. The dab and the
// scaled dab stay owned by the brush. Not thread-safe: one thread at a time.
class SxBrush {
public:
    // The dab at its base size; null until the first build.
    SxImageAlphaByte* brushImage = nullptr;
    // The cached dab at the last requested scale; null when there is none.
    SxImageAlphaByte* scaledImage = nullptr;
    // Optional grey shape picture (owned); null gives a round dab. Assign it
    // only while it is null (or after deleting the old one).
    SxImageAlphaByte* shapeImage = nullptr;
    float size = 0.0f;      // dab diameter in pixels
    float softness = 0.0f;  // fraction of the radius over which the dab fades out, 0..1
    float opacity = 0.0f;   // peak dab value as a fraction of 255, 0..1

    SxBrush() = default;
    SxBrush(const SxBrush&) = delete;
    SxBrush& operator=(const SxBrush&) = delete;
    // Frees the dab, the scaled dab and the shape picture.
    virtual ~SxBrush();

    // Replaces brushImage by a freshly built dab and discards the scaled dab.
    virtual void BuildBrushImage();

    // The dab resampled by `scale` (bilinear), at least 1 x 1. Builds the dab
    // first (through the virtual call) when there is none. The second argument
    // is accepted and ignored. The result is borrowed: valid until the next
    // call, the next build or the brush's destruction.
    virtual SxImageAlphaByte* GetScaledBrushImage(float scale, float ignored);

    // The scaled dab's byte at column trunc(x), row trunc(y); 0 when there is
    // no scaled dab or the position lies outside it.
    virtual SxAlphaByte GetScaledValue(float x, float y);

protected:
    // Fall-off of the round dab between the inner radius and the radius, as a
    // function of t = (R - d) / F (1 at the inner radius, 0 at the rim); the
    // result is multiplied by the opacity.
    using Falloff = float (*)(float t);

    // (3 - 2t) t^2: the fall-off of this brush and of every shaped dab.
    static float SmoothstepFalloff(float t);

    // Builds the dab from the fields with `roundFalloff` for a round dab
    // (a shaped dab always uses the smoothstep), replacing brushImage and
    // discarding the scaled dab. Derived brushes call it from their own
    // BuildBrushImage with another fall-off.
    void BuildDab(Falloff roundFalloff);

    // Frees brushImage and scaledImage and sets both to null.
    void DiscardDabs();
};
