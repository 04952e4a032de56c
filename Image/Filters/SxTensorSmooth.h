#pragma once
// Structure-following smoothing over a diffusion tensor field (CImg's
// diffusion_tensors; three channels a, b, c of the symmetric tensor
// [[a, b], [b, c]] per pixel): an explicit tensor diffusion of 8-bit images
// in 16-bit precision, and a line-integral smoothing that averages colours
// along short streamlines in several directions.
//
// Images narrower or lower than 3 pixels are left unchanged; so are images
// given a field of another size (where the filter does not resize it) and
// arguments that would not end (see each function). Running out of memory
// (in CImg too) throws std::bad_alloc with the image as it was.

#include <cstdint>

#include "Image/Filters/SxCImgBridge.h"

// The field of an 8-bit image at full size: diffusion_tensors(0, 1.0, s,
// 1.1 s, false) on its values 0..255, s = max(width, height) / 1024. Empty
// for an empty image.
SxCImgFloat SxTensorFieldAlpha(const SxImageAlphaByte* image);

// The scale factor s = max(w, h) / 1024 (single precision) that keeps the
// filters' strengths proportional to the image size.
float SxSizeScale(int w, int h);

// The reduced size a field is computed at for an image of w x h and a limit
// (the fitted size plus one in both directions).
void SxTensorWorkingSize(int w, int h, int limit, int* workWidth, int* workHeight);

// Diffuses the image in place along `field` (null: computed at a working
// size of at most 701 pixels, scaled and enlarged back), in
// trunc(strength * 12 * s) + 1 sweeps (none when that count is negative),
// each U += 0.3 (a Ixx + 2 b Ixy + c Iyy) in single precision on
// U = byte * 256 + 255, updated in place row by row; the result is U's high
// byte. `unused` is not read. A strength that is not finite or asks for more
// than kSxTensorMaxSweeps sweeps does nothing.
void SxTensorDiffuseAlpha(SxImageAlphaByte* image, uint64_t unused, const SxCImgFloat* field, float strength);
constexpr int kSxTensorMaxSweeps = 4096;

// Red, green and blue each diffused along the field of the image's grey
// copy; alpha unchanged.
void SxOrientedSmoothRgba(SxImageRgbaBytes* image, float strength);

// Line-integral smoothing of the colour channels (alpha unchanged). A field
// of another size is resized to the image (nearest neighbour); null uses
// SxTensorFieldAlpha of the grey copy.
void SxLineIntegralSmoothRgba(SxImageRgbaBytes* image, const SxCImgFloat* field, float amplitude, float dl,
                              float da, float gauss);

// In place on a CImg image of the field's size. Directions start at
// (360 mod trunc(da)) / 2 degrees and advance by da below 360; every pixel
// follows the field from itself in steps of dl (quantised to 1/64 pixel,
// kept within the step byte's range) over a length
// sqrt(dx^2 + dy^2 + 1e-5) * sqrt(2 amplitude) * gauss, and the mean colour
// of its samples divided by N = 360 / da is added to it (clamped). Does
// nothing for trunc(da) < 1, dl not above 0, values that are not finite, a
// field of another size, or paths longer than kSxLineIntegralMaxSteps steps.
void SxLineIntegralSmooth(SxCImgBytes& image, const SxCImgFloat& field, float amplitude, float dl, float da,
                          float gauss);
constexpr int kSxLineIntegralMaxSteps = 1 << 16;
