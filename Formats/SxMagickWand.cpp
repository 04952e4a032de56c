// The MagickWand round trip: map "ARGB" with one unsigned byte per channel is
// the memory order of SxRgbaBytes, and converts exactly to ImageMagick's
// 16-bit quanta and back.

#include "Formats/SxMagickWand.h"

#include <wand/MagickWand.h>

#include <cstdlib>
#include <mutex>

#include "Image/Core/SxImage.h"

void SxStartMagickWand() {
    static std::once_flag once;
    std::call_once(once, [] {
        MagickWandGenesis();
        std::atexit(MagickWandTerminus);
    });
}

MagickWand* SxImageRgbaBytes::CreateMagickWand() const {
    if (!pixels || width <= 0 || height <= 0) return nullptr;
    SxStartMagickWand();
    MagickWand* wand = NewMagickWand();
    if (!wand) return nullptr;
    if (MagickConstituteImage(wand, size_t(width), size_t(height), "ARGB", CharPixel, pixels) == MagickFalse) {
        DestroyMagickWand(wand);
        return nullptr;
    }
    return wand;
}

bool SxImageRgbaBytes::ReadFromMagickWand(MagickWand* wand) {
    if (!wand) return false;
    bool ok = pixels && width > 0 && height > 0 && MagickGetNumberImages(wand) > 0 &&
              MagickGetImageWidth(wand) == size_t(width) && MagickGetImageHeight(wand) == size_t(height);
    if (ok) ok = MagickExportImagePixels(wand, 0, 0, size_t(width), size_t(height), "ARGB", CharPixel, pixels) != MagickFalse;
    DestroyMagickWand(wand);
    return ok;
}
