#pragma once
// The photo palette (a few colours drawn from a photo through ImageMagick's
// colour quantizer) and small operations over colour lists.
//
// Colours of a palette are compared by red, green and blue only; alpha is
// carried along from the pixel that first showed the colour.

#include <vector>

#include "Foundation/SxStatus.h"
#include "Image/Core/SxImage.h"

using SxPalette = std::vector<SxRgbaBytes>;

// Why no palette was drawn.
enum class SxPaletteError {
    None = 0,
    BadSize,          // n is outside 2..256
    NoPixels,         // the source has no pixels
    QuantizerFailed,  // ImageMagick did not take, reduce or give back the picture
};

// A palette, or none with the reason.
struct SxPaletteResult {
    SxPalette palette;
    SxStatus<SxPaletteError> status;
};

// The size of the working copy the palette is drawn from.
constexpr int kSxPaletteWorkSize = 200;

// At most n (2..256) distinct colours of `source`: a private copy is shrunk to
// 200 x 200 (nearest neighbour), optionally posterised to n levels per
// channel, reduced to n colours by ImageMagick (sRGB, no dithering) and its
// distinct colours are listed in the order of a row-by-row scan; with `sort`,
// ascending by R + G + B (equal sums keep their order). The source is not
// changed. No palette, with the reason, when n is outside 2..256, the source
// has no pixels or ImageMagick fails (its own description in the message):
// the caller never gets an unreduced list in place of the palette. Out of
// memory throws std::bad_alloc.
SxPaletteResult SxExtractPalette(const SxImageRgbaBytes* source, int n, bool posterize, bool sort);

// The distinct colours of the image in the order a row-by-row scan first meets them.
SxPalette SxUniqueColors(const SxImageRgbaBytes* image);

// Index of the first entry with the pixel's red, green and blue, or -1.
int SxFindColor(const SxPalette& palette, SxRgbaBytes pixel);

// Index of the entry nearest in squared RGB distance (the first of equally
// near entries); 0 for an empty palette.
int SxNearestColor(const SxPalette& palette, SxRgbaBytes pixel);

// Replaces every pixel by its nearest palette entry (all four bytes). False,
// and the image unchanged, for an empty palette.
bool SxMapToPalette(SxImageRgbaBytes* image, const SxPalette& palette);

// Maps the image onto its own n-colour palette (no posterising, no sorting).
// False, and the image unchanged, when that palette cannot be made.
bool SxQuantizeToPalette(SxImageRgbaBytes* image, int n);
