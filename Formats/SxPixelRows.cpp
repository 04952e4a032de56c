/*
 * Converts rows of 32-bit ARGB words into the library's premultiplied SxRgbaBytes. Each word's
 * bytes are reversed one pixel at a time through a local copy, which is what lets source and
 * destination be the same buffer. Alpha is then forced opaque, applied by premultiplying, or kept
 * as it is, as SxArgbWords says.
 */
#include "Formats/SxPixelRows.h"

#include <cstring>

#include "Image/Core/SxImage.h"

namespace {

// Byte reversal that also sets alpha: the alpha byte of an opaque word is
// 0xFF by definition, and this makes sure of it in the same pass.
void ReverseBytes32Opaque(const void* source, SxRgbaBytes* destination, size_t pixelCount) {
    const unsigned char* src = static_cast<const unsigned char*>(source);
    unsigned char* dst = reinterpret_cast<unsigned char*>(destination);
    for (size_t i = 0; i < pixelCount; ++i) {
        uint32_t w;
        std::memcpy(&w, src + 4 * i, 4);
        // On a little-endian host the low byte of the swapped word is stored first, so OR-ing 0xFF
        // sets the alpha byte whatever the source held.
        w = __builtin_bswap32(w) | 0xFFu;  // alpha is the first byte in memory
        std::memcpy(dst + 4 * i, &w, 4);
    }
}

}  // namespace

void SxReverseBytes32(const void* source, void* destination, size_t pixelCount) {
    const unsigned char* src = static_cast<const unsigned char*>(source);
    unsigned char* dst = static_cast<unsigned char*>(destination);
    for (size_t i = 0; i < pixelCount; ++i) {
        uint32_t w;
        std::memcpy(&w, src + 4 * i, 4);
        w = __builtin_bswap32(w);
        std::memcpy(dst + 4 * i, &w, 4);
    }
}

void SxPremultiplyRow(SxRgbaBytes* pixels, size_t count) {
    for (size_t i = 0; i < count; ++i) {
        SxRgbaBytes& p = pixels[i];
        const uint32_t a = p.alpha;
        // Alpha 255 leaves each colour as it is, so the row skips the three divisions. Alpha 0
        // turns every colour to 0. For red 200 at alpha 128, 200 * 128 / 255 is 100.4, giving 100.
        if (a == 255) continue;
        p.red = uint8_t(SxMulDiv255(p.red, a));
        p.green = uint8_t(SxMulDiv255(p.green, a));
        p.blue = uint8_t(SxMulDiv255(p.blue, a));
    }
}

void SxArgbWordsToPixels(const void* source, SxRgbaBytes* destination, size_t count, SxArgbWords words) {
    switch (words) {
        case SxArgbWords::Opaque:
            ReverseBytes32Opaque(source, destination, count);
            break;
        case SxArgbWords::Straight:
            // Reversing first puts alpha in SxRgbaBytes' alpha field, which the premultiplying
            // pass reads in the destination.
            SxReverseBytes32(source, destination, count);
            SxPremultiplyRow(destination, count);
            break;
        case SxArgbWords::Premultiplied:
            SxReverseBytes32(source, destination, count);
            break;
    }
}
