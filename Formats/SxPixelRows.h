#pragma once
// Rows of 32-bit pixels: the rows a writer reads where they lie (the one row
// source of the JPEG and PNG encoders), and rows of decoded pixels turned into
// the library's pixels (byte order, alpha and grey levels).

#include <cstddef>
#include <cstdint>

#include "Image/Core/SxTypes.h"

// How the bytes of a row hold a pixel (4 bytes each).
enum class SxPixelLayout {
    Argb,  // alpha, red, green, blue: the library's pixels
    Bgra,  // blue, green, red, alpha: 32-bit words 0xAARRGGBB on a little-endian host
};

// The rows of a picture where they lie: `height` rows of `width` pixels,
// `stride` bytes apart. What alpha means is the reader's to say (the JPEG
// encoder leaves it out, the PNG encoder takes it as straight).
struct SxPixelRowSource {
    const uint8_t* first = nullptr;
    size_t stride = 0;
    int width = 0;
    int height = 0;
    SxPixelLayout layout = SxPixelLayout::Argb;
    const uint8_t* Row(int y) const { return first + size_t(y) * stride; }
};

// Reverses the byte order of `pixelCount` 32-bit pixels. Source and
// destination may be the same buffer.
void SxReverseBytes32(const void* source, void* destination, size_t pixelCount);

// Premultiplies pixels in SxRgbaBytes order in place: each colour becomes
// colour * alpha / 255 by the byte rule (SxMulDiv255, exact rounding).
void SxPremultiplyRow(SxRgbaBytes* pixels, size_t count);

// How a row of 32-bit words (0xAARRGGBB, native order) holds its alpha:
// ignored and taken as opaque, straight, or premultiplied already.
enum class SxArgbWords { Opaque, Straight, Premultiplied };

// Turns `count` 32-bit words into premultiplied SxRgbaBytes. Source and
// destination may be the same buffer, so a picture decoded into its final
// buffer is converted where it lies.
void SxArgbWordsToPixels(const void* source, SxRgbaBytes* destination, size_t count, SxArgbWords words);

// The grey level of a premultiplied pixel (its colour laid over black).
inline SxAlphaByte SxGreyLevel(const SxRgbaBytes& p) {
    return SxAlphaByte((77u * p.red + 150u * p.green + 29u * p.blue + 128u) >> 8);
}
