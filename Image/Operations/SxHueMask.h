#pragma once
// Masks that mark the pixels of a colour image whose colour is near a given
// colour: by hue range (selective colour), by channel distance, by a list of
// hues. Hues and saturations are those of SxRgbToHsv (hue 0..359 degrees,
// saturation 0..255); hue distances are measured around the circle, so hues
// on both sides of 0 are close.
//
// The mask is indexed mask[y * mask width + x] and should be at least as
// large as the image; only the part of the image that the mask covers is
// looked at (a smaller mask is never written past its end).

#include <vector>

#include "Image/Core/SxImage.h"

// Writes `value` where the pixel's hue is less than `tolerance` degrees from
// `hue` and its saturation is at least 51. Every other mask byte is left as it
// was, so several calls add ranges to one mask. `unused` is not read.
void SxSelectiveHueMask(const SxImageRgbaBytes* image, SxImageAlphaByte* mask, int hue, int tolerance, int unused,
                        SxAlphaByte value);

// Sets the whole mask to 255 - value, then writes `value` where the largest
// absolute difference of red, green and blue from `color` is below
// `tolerance`. Alpha is ignored.
void SxColorDistanceMask(const SxImageRgbaBytes* image, SxImageAlphaByte* mask, SxColorWord color, int tolerance,
                         SxAlphaByte value);

// Sets the whole mask to 255 - value, then writes `value` where the pixel's
// hue is less than `tolerance` degrees from the hue of any of `colors` and
// float(luminanceLimit) is greater than SxLuminanceFlag of the pixel (a limit
// of 1 leaves out pure white, 0 leaves out everything). Saturation is not
// tested.
void SxHueListMask(const SxImageRgbaBytes* image, SxImageAlphaByte* mask, const std::vector<SxRgbaBytes>& colors,
                   int tolerance, int luminanceLimit, SxAlphaByte value);

// 1.0 when the colour's grey (R + G + B) / 3 is 255, else 0.0.
float SxLuminanceFlag(SxColorWord color);
