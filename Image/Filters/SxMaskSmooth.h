#pragma once
// Edge-preserving smoothing of 8-bit masks and colour images along a
// diffusion tensor field (CImg's diffusion_tensors, then blur_anisotropic),
// gradient magnitudes, and a watershed clean-up of masks.
//
// s = max(width, height) / 1024 (SxSizeScale) makes the strengths
// proportional to the image size. A field is usually computed at the working
// size of limit 1000 (SxTensorWorkingSize), multiplied by s and enlarged back
// by nearest neighbour. Every field is diffusion_tensors(0, 1.0, alpha,
// sigma + 1, false) on the image's values 0..255; a smoothing pass is
// blur_anisotropic(field, amplitude, dl, da, gauss_prec, 0, true). Alpha of
// colour images is never changed.
//
// Null or empty images, arguments that are not finite and pass counts above
// kSxMaxSmoothPasses do nothing. Running out of memory (in CImg too) throws
// std::bad_alloc with the image as it was.

#include <cstdint>

#include "Image/Filters/SxCImgBridge.h"

constexpr uint32_t kSxMaxSmoothPasses = 1000;

// With `median`: a median of radius trunc(s) (two threads with 2 or more
// processors), then SxLineArtAlpha(mask, mask, s * line, 1.0, 0.2). Then one
// pass (30, 2.0, da, g) with (da, g) = (70, 1.1) for mode 2, (95, 1.1) for
// mode 1, (130, 0.65) otherwise, over a field from the working size (alpha 0)
// when the working width is below the width, else from the full size
// unscaled; each further pass up to `iterations` recomputes the field at
// full size.
void SxSmoothMask(SxImageAlphaByte* mask, bool median, uint32_t mode, uint32_t iterations, float sigma, float line);

// A median of radius trunc((1 + s) / 2), blur(0.3 s) and sharpen(4000), one
// pass (30, 0.8, 30, 1.1) over a working-size field (alpha 0); with
// `equalise`, the histogram equalised over the image's own range (a flat
// image has none and is kept) and the values stretched to 0..255.
void SxSmoothMaskSharpened(SxImageAlphaByte* mask, bool equalise, float sigma);

// The field of the image's red, green and blue at the working size, scaled
// by s, enlarged to the image's size when `fullSize`. Empty for an empty
// image.
SxCImgFloat SxTensorFieldRgba(const SxImageRgbaBytes* image, bool fullSize, float sigma, float alpha);

// max(1, iterations) passes (60, 0.8, 30, 1.1) over SxTensorFieldRgba's
// full-size field; red, green and blue written back.
void SxAnisotropicSmoothRgba(SxImageRgbaBytes* image, int32_t iterations, float sigma, float alpha);

// The same field from the mask: a first pass (30, 1.1, 75, 1.1), further
// passes (30, 2.0, 135, 0.65).
void SxAnisotropicSmoothAlpha(SxImageAlphaByte* mask, int32_t iterations, float sigma, float alpha);

// Per channel, in place: when sigma > 0 a Deriche blur along x and y (each
// axis longer than one pixel), then sqrt(gx^2 + gy^2) of CImg's gradient of
// scheme 3, raised to `power` when it is not 1, and with `normalise`
// stretched to 0..1 over all channels. Not finite sigma or power: unchanged.
void SxGradientMagnitude(SxCImgFloat& image, bool normalise, float sigma, float power);
// The same with another gradient scheme (2 is Sobel); false when the image
// was left unchanged (refused arguments, empty image).
bool SxGradientMagnitudeScheme(SxCImgFloat& image, bool normalise, float sigma, float power, int scheme);

// On red, green and blue / 255: each pixel becomes the grey
// trunc((m_red + m_green + m_blue) * 85), kept within 0..255; alpha kept.
void SxGradientMagnitudeRgba(SxImageRgbaBytes* image, bool normalise, float sigma, float power);
// On the mask / 255 with scheme 2: each byte becomes trunc(m * 255), kept
// within 0..255.
void SxGradientMagnitudeAlpha(SxImageAlphaByte* mask, bool normalise, float sigma, float power);

// CImg's Deriche blur deriche(sigma, 0, axis, true) along x, then y, each
// only along an axis longer than one pixel. In place; byte and float images.
template <class T>
void SxDericheBlurXY(cimg_library::CImg<T>& image, float sigma);

// Watershed segmentation of `values` (any channel count) in place: the seeds
// are the inner pixels (not on the border) whose gradient is below
// `threshold` and no larger than the gradient of any of their four
// neighbours, so flat areas are seeded too. Each seed is a label of its own;
// the labels spread over the other pixels in order of -gradient (the
// flattest first, four neighbours), and each pixel then takes the values of
// the seed whose label reached it (all channels alike, whatever they hold,
// 0 included). Without any seed every value becomes 0. `gradient` is a
// one-channel image of the values' width and height. Images narrower or
// lower than 3 pixels and a gradient of another size leave the values as
// they are and return false. Built for byte and float values.
template <class T>
bool SxWatershedFromSeeds(cimg_library::CImg<T>& values, const SxCImgFloat& gradient, float threshold);

// Watershed clean-up of a mask: G = SxGradientMagnitude of mask / 255 (sigma,
// power 1); the mask / 255 (Deriche-blurred when sigma is not 0) is spread
// from the seeds below threshold / 255 in order of -G; the mask receives
// trunc(value * 255) kept within 0..255. Threshold 0 sets no seed: all 0.
// Masks narrower or lower than 3 pixels are left unchanged.
void SxWatershedMask(SxImageAlphaByte* mask, float threshold, float sigma);
