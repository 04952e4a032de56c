/*
 * Builds the mask the stroke generators search, bright where the photo's line art has lines.
 */
#include "Image/Strokes/SxGeneratorSupport.h"

#include "Image/Operations/SxEffectOps.h"
#include "Image/Operations/SxLineArt.h"

void SxInvertedLineArtMask(const SxImageRgbaBytes& source, SxImageRgbaBytes& work, float radius, float threshold,
                           SxImageAlphaByte& mask) {
    SxLineArtRgba(&source, &work, radius, 1.0f, threshold);
    mask.SetFromRgbaAverage(work);
    SxAlphaByte* p = mask.data;
    // Each byte becomes 255 minus itself, so the dark lines turn bright before the contrast step.
    for (int64_t i = 0, n = mask.PixelCount(); i < n; ++i) p[i] = SxAlphaByte(255 - p[i]);
    SxBrightnessContrastAlpha(&mask, &mask, 0.4f, 0.95f);
}
