// The pencil brush's dab.

#include "Image/Strokes/SxPencilBrush.h"

float SxPencilBrush::QuarticFalloff(float t) { return t * t * t * t; }

void SxPencilBrush::BuildBrushImage() { BuildDab(&QuarticFalloff); }
