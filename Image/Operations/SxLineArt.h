#pragma once
// Filters that turn a photo's tones into drawn lines, on 8-bit grey images
// (two entry points take colour images): the line art (the ratio of two
// recursive Gaussian blurs pushed to black and white by thresholds from its
// own histogram), the pencil sketch (median smoothing, Sobel edges, contrast,
// blur and optional shading), difference-of-Gaussians edges, and the Sobel
// magnitude and recursive-Gaussian coefficients they are built on.
//
// All images of one call have the same size; null or empty images, images of
// other sizes and arguments that are not finite numbers leave the
// destination untouched. A destination may be its source.

#include "Image/Core/SxImage.h"

// sqrt(2 ln 255): a radius r becomes the sigma r / kappa at which a Gaussian
// has fallen to 1/255 at distance r.
constexpr double kSxLineArtKappa = 3.3290429691304455;

// Deriche's fourth-order recursive approximation of the Gaussian (1993),
// with his constants as published (the coefficients are not normalised, so
// a flat line comes out within a unit or so of its value). Index 0 of d, m,
// bn and bm is unused.
struct SxRecursiveGaussian {
    double n[5] = {};   // causal numerators N0..N4 (N4 = 0)
    double d[5] = {};   // denominators D1..D4
    double m[5] = {};   // anti-causal numerators M1..M4: Mi = Ni - Di N0
    double bn[5] = {};  // border terms Di SN / SD
    double bm[5] = {};  // border terms Di SM / SD
};

// The coefficients for sigma (> 0; otherwise the set is left as it is).
void SxDericheCoefficients(double sigma, SxRecursiveGaussian* out);

// Blurs one line x[0 .. length - 1] in double precision: the causal pass
// N0 x[k] + N1 x[k-1] + ... - D1 y+[k-1] - ... - D4 y+[k-4], the anti-causal
// pass M1 x[k+1] + ... - D1 y-[k+1] - ..., the line continued with its end
// values in the filter's steady state beyond either end (a term reaching past
// the start contributes (Ni - BNi) x[0], past the end (Mi - BMi) x[L-1]);
// out[k * outStep] = the sum of both passes clamped to 0..255, truncated.
// `work` holds 2 x length doubles.
void SxRecursiveGaussianLine(const double* x, int length, const SxRecursiveGaussian& c, double* work,
                             uint8_t* out, int64_t outStep);

// The line art. sigmaA = (|max(1, (1 - detail) 10)| + 1) / kappa and
// sigmaB = (|radius| + 1) / kappa; A and B = src blurred (columns, then rows,
// bytes after each pass) with them. For pixels with B >= 1, q = A / B (float):
// the dark threshold t1 is 0.75 - k / 1000 for the first k at which the
// running count of trunc(1000 q) over q < 0.75 passes a quarter of them (1
// when there are none); the light threshold t2 is k / 1000 - 0.75 for the
// first k at which the count over 0.75 <= q < 2 passes the share
// 1 - threshold (1 when no k does, 0 when 1 - threshold is 0 or there are
// none). Output: 0 where B < 3; for q < 0.75, A (t1 - min(t1, 0.75 - q)) / t1;
// otherwise 255 - (255 - A)(1 - g), g = min(t2, q - 0.75) / t2 (1 when t2
// is 0); clamped, truncated.
void SxLineArtAlpha(const SxImageAlphaByte* src, SxImageAlphaByte* dst, float radius, float detail, float threshold);
// The line art of the lightness (max + min + 1) / 2 of red, green and blue:
// into red, green and blue of dst (alpha from src), or into a grey image.
void SxLineArtRgba(const SxImageRgbaBytes* src, SxImageRgbaBytes* dst, float radius, float detail, float threshold);
void SxLineArtRgbaToAlpha(const SxImageRgbaBytes* src, SxImageAlphaByte* dst, float radius, float detail,
                          float threshold);

// dst = min(|Gx| + |Gy|, 255) with the 3 x 3 Sobel kernels (Gx = left column
// minus right, Gy = bottom row minus top, weights 1, 2, 1); the first and
// last rows and columns are 0.
void SxSobelEdges(const SxImageAlphaByte* src, SxImageAlphaByte* dst);

// The pencil sketch: light lines on black in dst. src is overwritten with the
// median-smoothed image (inverted unless keepPositive). Median radius
// trunc((smoothing 9 + 3) scale), on two threads when the machine has more
// than one processor; Sobel edges boosted by strength x 5, a contrast of
// min(strength 0.1 + 0.85, 1), a fractional blur at 1.5 scale, and with
// shade > 0 the dark areas (below trunc(27 shade), blurred at 1.75 scale)
// screened onto the lines.
void SxPencilSketch(SxImageAlphaByte* src, SxImageAlphaByte* dst, bool keepPositive, float strength, float smoothing,
                    float shade, float scale);

// The working size of SxSketchAtWorkingSize for a width x height image:
// L = 1200 below 1500 pixels of width, else 1500; q = L, or (width L) /
// height when (height L) / width exceeds L (integer divisions);
// s = (q + 1) / width, and the size is (trunc(width s), trunc(height s)),
// all in single precision. False for an empty size.
bool SxSketchWorkingSize(int width, int height, int* workingWidth, int* workingHeight);

// The pencil sketch at the working size (bilinear resizing both ways), with
// strength, smoothing 1 - 0.85 detail, no shading and the scale
// max(width, height) / 1400 of the full-size image; in place.
void SxSketchAtWorkingSize(SxImageAlphaByte* image, float strength, float detail);

// A sketch from the line art: the inverted line art (detail 1, threshold
// 0.25) minus the blurred dark areas (below 15, blurred at 3.25), then
// brightness 0.25 and contrast 0.75.
void SxSketchDoG(const SxImageAlphaByte* src, SxImageAlphaByte* dst, float radius);

// Difference of Gaussians: max(fine - coarse, 0) with fine blurred at
// trunc(radius) and coarse at trunc(2 + radius) (each held within 1..20),
// stretched to 255 by its largest value M (when M > 0; 255 / M in single
// precision, products truncated). SxEdgesDoG then applies brightness 0.45 and
// contrast 0.95 and a Gaussian blur at 0.5.
void SxEdgesDoG(const SxImageAlphaByte* src, SxImageAlphaByte* dst, float radius);
void SxEdgesDoGRaw(const SxImageAlphaByte* src, SxImageAlphaByte* dst, float radius);
