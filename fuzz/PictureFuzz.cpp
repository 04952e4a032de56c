// Feeds arbitrary bytes to the one decode of pictures in memory (the table's
// JPEG, PNG (libpng), TIFF (libtiff), GIF, BMP and WebP decoders, the memory
// budgets, the MagickWand for PSD), to the reader of the orientation a photo
// records (whose turn the decoded picture then takes) and to the camera raw
// decoder. A decoded picture must have a size inside the limits and pixels
// that can be read in full; a refusal must say why; nothing may crash, leak
// or hang.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>
#include <type_traits>

#include "Formats/SxOpenPicture.h"
#include "Formats/SxCameraRaw.h"
#include "Formats/SxPhotoOrientation.h"
#include "Formats/SxPictureFiles.h"

namespace {

const unsigned char* BufferOf(const SxImageRgbaBytes& image) { return reinterpret_cast<const unsigned char*>(image.pixels); }
const unsigned char* BufferOf(const SxImageAlphaByte& image) { return image.data; }

template <typename Image>
void Check(const Image* image, SxPictureError error) {
    if (!image) {
        if (error == SxPictureError::None || error == SxPictureError::Damaged) __builtin_trap();
        return;
    }
    if (error != SxPictureError::None && error != SxPictureError::Damaged) __builtin_trap();
    if (image->width <= 0 || image->height <= 0 || image->PixelCount() > kSxMaxImportPixelCount) __builtin_trap();
    // Read every pixel byte, so that a buffer shorter than its size shows.
    const unsigned char* bytes = BufferOf(*image);
    const size_t n = size_t(image->PixelCount()) * (std::is_same_v<Image, SxImageRgbaBytes> ? 4 : 1);
    unsigned sum = 0;
    for (size_t i = 0; i < n; i += 61) sum += bytes[i];
    volatile unsigned sink = sum + bytes[n - 1];
    (void)sink;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);

    const SxOpenedPicture colourOpened = SxDecodePictureRgba(bytes);
    const std::unique_ptr<SxImageRgbaBytes>& colour = colourOpened.image;
    Check(colour.get(), colourOpened.status.code);
    const SxOpenedGreyPicture greyOpened = SxDecodePictureGrey(bytes);
    const std::unique_ptr<SxImageAlphaByte>& grey = greyOpened.image;
    Check(grey.get(), greyOpened.status.code);
    // The same picture in both forms.
    if (colour && grey && (colour->width != grey->width || colour->height != grey->height)) __builtin_trap();

    const SxOrientation stored = SxPictureOrientation(bytes);
    if (int(stored) < 1 || int(stored) > 8) __builtin_trap();
    if (colour) {
        SxTurnUpright(*colour, stored);
        Check(colour.get(), colourOpened.status.code);
    }

    // Camera raw only for the few signatures libraw knows cheaply: a TIFF
    // container (NEF, CR2, DNG) or a Fuji file.
    if (size >= 4 && (bytes.substr(0, 2) == "II" || bytes.substr(0, 2) == "MM" || bytes.substr(0, 4) == "FUJI")) {
        SxPictureSource source(bytes);
        const SxDecodedPixels<SxRgbaBytes> raw = SxDecodeCameraRaw(source);
        if (raw.pixels ? raw.width <= 0 || raw.height <= 0 : raw.status.code == SxPictureError::None) __builtin_trap();
    }
    return 0;
}
