/*
 * Encodes straight-alpha RGBA images into a named format and decodes bytes back through the
 * MagickWand API. Each call starts the library, works on a wand of its own and destroys that wand
 * before returning. Encoding builds the image from the pixel bytes, applies the settings, then
 * copies out a blob. Decoding reads the first frame, exports its pixels and records its
 * compression's name.
 */
#include "support/MagickCodec.h"

#include <wand/MagickWand.h>

#include <cstdint>
#include <cstdlib>

#include "Formats/SxMagickWand.h"

std::string MagickEncode(const SxImageRgbaBytes& image, const char* format) {
    return MagickEncode(image, format, MagickWriteSettings{});
}

std::string MagickEncode(const SxImageRgbaBytes& image, const char* format, const MagickWriteSettings& settings) {
    SxStartMagickWand();
    MagickWand* wand = NewMagickWand();
    std::string out;
    // The defines go on the wand before any image exists on it.
    for (const auto& [key, value] : settings.defines) MagickSetOption(wand, key.c_str(), value.c_str());
    if (MagickConstituteImage(wand, size_t(image.width), size_t(image.height), "ARGB", CharPixel, image.pixels) &&
        MagickSetImageFormat(wand, format)) {
        bool opaque = true;
        // The scan stops at the first pixel whose alpha is not 255; only a wholly opaque image has
        // its alpha channel switched off below.
        for (int64_t i = 0; i < image.PixelCount() && opaque; ++i) opaque = image.pixels[i].alpha == 255;
        if (opaque) MagickSetImageAlphaChannel(wand, DeactivateAlphaChannel);
        if (settings.palette) MagickSetImageType(wand, MagickGetImageAlphaChannel(wand) ? PaletteMatteType : PaletteType);
        if (settings.runLength) {
            MagickSetCompression(wand, RLECompression);
            MagickSetImageCompression(wand, RLECompression);
        }
        size_t length = 0;
        unsigned char* blob = MagickGetImageBlob(wand, &length);
        // When the blob is missing, or when building or formatting failed, out stays empty, which
        // callers take as failure.
        if (blob) out.assign(reinterpret_cast<const char*>(blob), length);
        MagickRelinquishMemory(blob);
    }
    DestroyMagickWand(wand);
    return out;
}

MagickPicture MagickDecode(const std::string& bytes) {
    SxStartMagickWand();
    MagickPicture picture;
    MagickWand* wand = NewMagickWand();
    if (MagickReadImageBlob(wand, bytes.data(), bytes.size())) {
        MagickResetIterator(wand);
        // Index 0 selects the first frame, so a multi-frame file yields the size and pixels of its
        // first picture.
        MagickSetIteratorIndex(wand, 0);
        const int w = int(MagickGetImageWidth(wand)), h = int(MagickGetImageHeight(wand));
        picture.pixels.resize(size_t(w) * size_t(h));
        // Width and height are set only after a successful export, so a failed export leaves width
        // 0.
        if (MagickExportImagePixels(wand, 0, 0, size_t(w), size_t(h), "ARGB", CharPixel, picture.pixels.data())) {
            picture.width = w;
            picture.height = h;
        }
        const char* names[] = {"Undefined", "None", "BZip", "DXT1", "DXT3", "DXT5", "Fax", "Group4", "JPEG",
                               "JPEG2000", "LosslessJPEG", "LZW", "RLE", "Zip"};
        const int c = int(MagickGetImageCompression(wand));
        // Indexes by the enum's numeric value, for example 12 gives "RLE"; a value outside the
        // table's 14 entries gives "Other".
        picture.compression = c >= 0 && c < int(sizeof names / sizeof *names) ? names[c] : "Other";
    }
    DestroyMagickWand(wand);
    return picture;
}
