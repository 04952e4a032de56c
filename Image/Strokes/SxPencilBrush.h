#pragma once
// The pencil brush: a round dab that falls off much more steeply than the
// painting brush's, a dark point with a faint halo rather than a soft disc.

#include "Image/Strokes/SxBrush.h"

// Same fields and use as SxBrush; only the round dab's fall-off differs:
// between the inner radius and the radius a = t^4 x opacity with
// t = (R - d) / F, instead of the smoothstep. A shaped dab keeps the
// smoothstep. With softness 1 and opacity 1 a round dab holds
// trunc(255 (1 - d/R)^4): 255 on the centre of an even width, 15 at half the
// radius, 0 at the rim.
class SxPencilBrush : public SxBrush {
public:
    void BuildBrushImage() override;

protected:
    // t^4 in single precision.
    static float QuarticFalloff(float t);
};
