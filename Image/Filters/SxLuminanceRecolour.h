#pragma once
// Rebuilds a pixel's colour around a new luminance (the output stage of the
// local histogram equalisation). Alpha is neither read nor written.

#include <cstdint>

#include "Image/Core/SxImage.h"

// The new luminance as an accumulator value: signed 16 bits in 1/128 grey
// levels around 127.5 (acc + 16320 is 128 x the grey level).
//
// Colour methods:
//   0  CIE XYZ, out-of-gamut luminance desaturated toward white
//   1  as 0, dark pixels faded toward grey (the equalisation's method)
//   2  CIE XYZ, luminance limited to the gamut
//   3  as 2 with the shadow fade
//   4  grey at the new luminance
//   5  chroma scaling; 6 with the shadow fade; 7 with the highlight fade;
//      8 with both fades
//   9 and above: the colour is left as it was
// Under every method a grey source pixel (red = green = blue) or a near-black
// one (red <= 5, green <= 1, blue <= 14) becomes grey at the new luminance.
void SxLuminanceRecolourPixel(const SxRgbaBytes& source, int16_t acc, uint32_t method, SxRgbaBytes* dest);

// trunc((acc + 16320) / 128) clamped to 0..255.
inline int SxLuminanceFromAccumulator(int16_t acc) {
    const int v = (int(acc) + 16320) / 128;
    return v < 0 ? 0 : (v > 255 ? 255 : v);
}

// Every pixel of `dest` from the pixel of `source` at the same place and the
// accumulator plane (width x height values, rows packed). The two images
// must have the plane's size; they may be the same image. Returns without
// effect when a size differs or an argument is null.
void SxLuminanceRecolour(const SxImageRgbaBytes* source, SxImageRgbaBytes* dest, const int16_t* acc, int width,
                         int height, uint32_t method);
