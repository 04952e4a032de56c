#pragma once
// Texture operations beside the film grain: random pixel scatter,
// displacement by a tiled texture, the canvas effect (resource picture
// "Canvas.jpg"), the emboss light set-up, Rec. 709 grey through a table, the
// paper tone curve and the fibre paper (resource picture "Fibers.jpg"), a
// fractal-noise fill and a noise erosion of the borders of white areas.
//
// Arguments come from anywhere: null or empty images, sizes or scales that
// leave nothing to sample, and values that are not numbers make an operation
// return without effect (or, where it first copies its source, after that
// copy). A position is written only when it lies inside the destination.

#include <cstdint>

#include "Image/Core/SxImage.h"

// ---- Scatter ----
// Not thread-safe: both scatters reseed the process-wide seeded sequence
// (SxSeedRandom / SxNextRandom01, that is srandom / random) and draw 2 x
// width x height numbers from it; nothing else may use that sequence at the
// same time. The same seed and images always give the same result.

// When the destination is another image the source is first copied into it
// (the area both cover). Then, row by row over the source, u and v are drawn
// for every pixel, and the pixel (x, y) is written to
// (trunc(u r + x - 0.5 r), trunc(v r + y - 0.5 r)) when that lies inside the
// destination (single precision). In place, the pixels are read from a
// private copy: the same result as into another image.
void SxScatterPixels(const SxImageRgbaBytes* source, SxImageRgbaBytes* destination, unsigned seed, float radius);
void SxScatterPixelsAlpha(const SxImageAlphaByte* source, SxImageAlphaByte* destination, unsigned seed,
                          float radius);

// ---- Displacement and canvas ----

// Copies the source into the destination, then moves every source pixel
// along the texture: the texture resized (mode 3) to trunc(width x scale) x
// trunc(height x scale) tiles the picture; with t its bilinear value at
// (x mod its width, y mod its height) / 255, angle = t 2 pi (single
// precision) and r = t amount, the pixel goes to
// (trunc(sin(angle) r + x), trunc(cos(angle) r + y)), sine and cosine in
// double precision. A texture that resizes to less than one pixel (or one
// beyond the size limit) leaves the copy. In place, the pixels are read from
// a private copy.
void SxDisplaceByTexture(const SxImageRgbaBytes* source, SxImageRgbaBytes* destination,
                         const SxImageAlphaByte* texture, float scale, float amount);

// SxDisplaceByTexture with the grey resource picture "Canvas.jpg" at scale
// 0.15 strength + 2 and amount 0.75 strength, then the destination
// median-filtered at radius trunc(strength x 0.5 + 1) (SxMedianFilterColor).
// Without the picture the displacement is skipped (the source is copied).
void SxCanvasEffect(const SxImageRgbaBytes* source, SxImageRgbaBytes* destination, float strength);

// ---- Emboss light ----

struct SxEmbossLight {
    int lightX = 0;          // trunc(cos az cos el x 255)
    int lightY = 0;          // trunc(sin az cos el x 255)
    int nzSquared = 0;       // Nz^2
    int nzLightZ = 0;        // Nz x light z
    int lightZ = 0;          // trunc(255 sin el): the shade of a flat surface
    double sinElevation = 0; // sin el
    uint8_t table[256] = {}; // i -> i
};

// Fills the record for a light at azimuth and elevation in degrees; the
// normal's z is Nz = 1530 for a depth below 1 (or not a number), else
// trunc(1530 / depth). Angles that are not finite leave the record.
void SxEmbossSetup(SxEmbossLight* record, float azimuth, float elevation, float depth);

// ---- Grey conversions and paper ----

// Converts an interleaved buffer of `count` pixels in place to one byte per
// pixel, written from the start while reading ahead. channels below 3: a grey
// byte g (then an alpha byte a when hasAlpha), giving table[g a / 255] or
// table[g]; 3 or more: red, green, blue (then alpha), giving table[y] with
// y = trunc(0.2126 R + 0.7152 G + 0.0722 B + 0.5), or trunc(a y / 255.0) with
// alpha (double precision). The buffer holds count x (3 or 1, plus 1 with
// alpha) bytes (the caller's limit).
void SxGreyFromRgb(uint8_t* buffer, int64_t count, int channels, bool hasAlpha, const uint8_t table[256]);

// Every byte through the paper curve: p < 20 gives trunc(p / 20 x 193),
// 20 <= p < 50 gives trunc(((p - 20) / -30 + 1) x 65 + 128), others 128
// (single precision).
void SxPaperCurve(SxImageAlphaByte* picture);

// The paper curve, then the fibres of the grey resource picture "Fibers.jpg"
// resized (bilinear) to the picture: with fibre value f, p above 128 becomes
// min(128 + trunc(f (p - 128) / 128), 255), p below 128 becomes (f p) >> 8.
// Without the picture that step is skipped. Then, for a gain other than 1,
// every byte becomes trunc(p x gain) within 0..255 (a gain that is not a
// number is skipped).
void SxFibersPaper(SxImageAlphaByte* picture, float gain);

// ---- Noise ----

// Writes every pixel: trunc(SxFractalNoise2D(x, y) x 255) of a noise with
// the seed, scale `scale x scaleFactor`, the period and the octaves
// (persistence 0.5).
void SxFillWithNoise(SxImageAlphaByte* picture, unsigned seed, float scale, float period, float octaves,
                     float scaleFactor);

// Roughens the borders of white areas. The destination starts as a copy of
// the source (in place the source is read from a private copy). Four passes
// over the source (rows left to right and right to left, columns top to
// bottom and bottom to top): where a pixel of value 255 follows one below 255
// in the scanning direction, L = SxFractalNoise2D(x / scale, y / scale) x
// amount (noise with the seed and the default settings; the quotients in
// single precision), and ceil(L / 2) destination pixels from there on in the
// scanning direction become 0, stopping at the border. A scale below 1 does
// nothing.
void SxNoiseEffectAlpha(const SxImageAlphaByte* source, SxImageAlphaByte* destination, int scale, unsigned seed,
                        double amount);
