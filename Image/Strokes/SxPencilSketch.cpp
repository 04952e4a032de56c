// Pencil sketches: the stroke generators and the textured renderer chained
// with a pencil brush.

#include "Image/Strokes/SxPencilSketch.h"

#include <cmath>
#include <cstdint>

#include "Image/Core/SxHelpers.h"
#include "Image/Strokes/SxGeneratorSupport.h"
#include "Image/Strokes/SxHatchStrokes.h"
#include "Image/Strokes/SxPatternStrokes.h"
#include "Image/Strokes/SxPencilBrush.h"
#include "Image/Strokes/SxStrokeRender.h"

namespace {

// The side of the square that SxPencilWorkingSize fits a photo into, enlarging or shrinking it.
constexpr int kWorkingSide = 1500;
// The line setting that every hatching call in this file passes.
constexpr float kHatchLineSetting = 10.0f;

// The range 0..kSxMaxPencilSize is inclusive; a NaN size fails both comparisons and is refused.
bool PencilSizeAccepted(float size) { return size >= 0.0f && size <= kSxMaxPencilSize; }

// A pencil of size trunc(size), softness 1 and opacity 1, its dab not built.
void SetUpPencil(SxPencilBrush& brush, float size) {
    // Truncated toward zero: a size of 3.7 gives a 3-pixel pencil.
    brush.size = std::trunc(size);
    brush.softness = 1.0f;
    brush.opacity = 1.0f;
}

// Paints the strokes onto the destination with the pencil: resampled, faded,
// the texture eating into the paint.
void PaintStrokes(SxImageRgbaBytes* destination, std::vector<SxStroke>& strokes, SxPencilBrush& brush,
                  const SxImageAlphaByte* texture, float gain, float textureScale) {
    // The destination fills both image parameters: the strokes are stamped on a copy of it, fading
    // over their second half, the texture modulates that copy's alpha, and the copy is composited
    // back. The strokes are shuffled and their points resampled in place.
    SxRenderStrokes(destination, destination, &strokes, &brush, texture, true, 0.0f, gain, textureScale);
}

}  // namespace

void SxPencilSketchRender(const SxImageRgbaBytes* source, SxImageRgbaBytes* destination, int count, int seed,
                          const SxImageAlphaByte* texture, float length, float jitter, float size, float angleBase,
                          float gain, float textureScale) {
    if (!SxHasPixels(source) || !SxHasPixels(destination) ||
        !SxAllFinite(length, jitter, size, angleBase, gain, textureScale) || !PencilSizeAccepted(size))
        return;
    SxPencilBrush brush;
    SetUpPencil(brush, size);
    // Built now, but the pattern generator rebuilds the brush at its first candidate with the
    // untruncated size, softness 1 and that candidate's opacity; the hatching then reads that
    // brush and the painting stamps with it.
    brush.BuildBrushImage();

    std::vector<SxStroke> strokes;
    // Seed 0 fixes the pattern strokes for given settings; there is no mask, and the colour word
    // is not read because photo colours are on.
    SxGeneratePatternStrokes(source, nullptr, SxStrokePatternGrid, count, 0, &brush, length, jitter, size, angleBase,
                             360.0f, strokes, false, true, 0xFFFFFFFFu);
    // The hatching uses the caller's seed, and its strokes follow the pattern strokes in the same
    // list.
    SxGenerateHatchStrokes(source, strokes, count, seed, &brush, kHatchLineSetting);
    PaintStrokes(destination, strokes, brush, texture, gain, textureScale);
}

void SxPencilSketchRenderSimple(const SxImageRgbaBytes* source, SxImageRgbaBytes* destination, int density, int seed,
                                const SxImageAlphaByte* texture, float size, float gain, float textureScale) {
    if (!SxHasPixels(source) || !SxHasPixels(destination) || !SxAllFinite(size, gain, textureScale) ||
        !PencilSizeAccepted(size))
        return;
    SxPencilBrush brush;
    SetUpPencil(brush, size);
    brush.BuildBrushImage();

    std::vector<SxStroke> strokes;
    SxGenerateHatchStrokes(source, strokes, density, seed, &brush, kHatchLineSetting);
    PaintStrokes(destination, strokes, brush, texture, gain, textureScale);
}

bool SxPencilWorkingSize(int w, int h, int* workWidth, int* workHeight) {
    *workWidth = 0;
    *workHeight = 0;
    if (w <= 0 || h <= 0) return false;
    // 64-bit products: a side times 1500 can pass the int range.
    const int64_t fittedHeight = int64_t(h) * kWorkingSide / w;
    // Worked: 4000 x 3000 gives 3000 * 1500 / 4000 = 1125, so 1500 x 1125; 1000 x 2000 gives 3000,
    // which is above 1500, so 1000 * 1500 / 2000 = 750 and 750 x 1500.
    if (fittedHeight <= kWorkingSide) {
        *workWidth = kWorkingSide;
        *workHeight = int(fittedHeight);
    } else {
        *workWidth = int(int64_t(w) * kWorkingSide / h);
        *workHeight = kWorkingSide;
    }
    return true;
}

void SxPencilGenerateStrokes(const SxImageRgbaBytes* photo, std::vector<SxStroke>* strokes, int density, int seed,
                             SxColorWord color, float size, float strength) {
    int nw = 0, nh = 0;
    if (!strokes || !SxHasPixels(photo) || !SxAllFinite(size, strength) || !PencilSizeAccepted(size) ||
        !SxPencilWorkingSize(photo->width, photo->height, &nw, &nh))
        return;
    // Marks where the new strokes start, so only those are rescaled and recoloured below.
    const size_t first = strokes->size();
    {
        // One pixel larger each way than the working size, so a working height of 0 (4000 x 2
        // gives 1500 x 0) still makes a one-pixel-high image.
        SxImageRgbaBytes work(nw + 1, nh + 1);
        const SxRect whole(0.0f, 0.0f, float(photo->width - 1), float(photo->height - 1));
        const SxRect into(0.0f, 0.0f, float(nw), float(nh));
        work.ResampleRect(*photo, &whole, &into, SxSampleMode::Bilinear);

        SxPencilBrush brush;  // the generator reads only its size
        SetUpPencil(brush, size);
        SxGenerateEdgeHatchStrokes(&work, *strokes, density, seed, &brush, strength);
    }
    const SxPoint photoSize{float(photo->width), float(photo->height)};
    const SxPoint workSize{float(nw + 1), float(nh + 1)};
    // Example: a 3000 x 2000 photo is worked at 1500 x 1000 in a 1501 x 1001 image, so x is
    // stretched by 3000 / 1501.
    for (size_t i = first; i < strokes->size(); ++i) {
        SxStroke& stroke = (*strokes)[i];
        for (SxPoint& p : stroke.points) SxFitScalePoint(p, photoSize, workSize, 1);
        // Overrides whatever colour the edge hatching gave each new stroke.
        stroke.color = color;
    }
}

void SxPencilSketchRenderFitted(const SxImageRgbaBytes* photo, SxImageRgbaBytes* destination, int density, int seed,
                                const SxImageAlphaByte* texture, SxColorWord color, float size, float gain,
                                float textureScale, float strength) {
    if (!SxHasPixels(photo) || !SxHasPixels(destination) || !SxAllFinite(size, gain, textureScale, strength) ||
        !PencilSizeAccepted(size))
        return;
    std::vector<SxStroke> strokes;
    // The strokes come first, made with the generator's own unbuilt pencil; the painting pencil is
    // set up and built afterwards, both from the truncated size.
    SxPencilGenerateStrokes(photo, &strokes, density, seed, color, size, strength);

    SxPencilBrush brush;
    SetUpPencil(brush, size);
    brush.BuildBrushImage();
    PaintStrokes(destination, strokes, brush, texture, gain, textureScale);
}
