// Feeds arbitrary bytes to the one decode of pictures in memory (the table's
// JPEG, PNG (libpng), TIFF (libtiff), GIF, BMP and WebP decoders, the memory
// budgets, the MagickWand for PSD), to the reader of the orientation a photo
// records (whose turn the decoded picture then takes) and to the camera raw
// decoder; then opens them as a user's file (SxOpenPicture), where every
// format (camera raw known by a file's extension) is decoded from the open
// file, read through its source. A decoded picture must have a size inside
// the limits and pixels that can be read in full; a refusal must say why;
// nothing may crash, leak or hang.

#include <fcntl.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>
#include <type_traits>

#include "Formats/SxCameraRaw.h"
#include "Formats/SxOpenPicture.h"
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

// The input as a file of its own folder, under two names: one no format
// claims (opened by its bytes) and a camera raw name (opened by libraw). It
// stays open for writing: each input is written over the last one and the
// file cut to its length (a file cut to nothing and written again is flushed
// to the disk on its close).
struct InputFile {
    std::string folder, picture, raw;
    int fd = -1;
};
InputFile input;

void RemoveInputFile() {
    ::close(input.fd);
    std::remove(input.raw.c_str());
    std::remove(input.picture.c_str());
    std::remove(input.folder.c_str());
}

bool WriteInputFile(const uint8_t* data, size_t size) {
    for (size_t at = 0; at < size;) {
        const ssize_t n = ::pwrite(input.fd, data + at, size - at, off_t(at));
        if (n <= 0) return false;
        at += size_t(n);
    }
    return ::ftruncate(input.fd, off_t(size)) == 0;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    const char* temp = std::getenv("TMPDIR");
    std::string pattern = std::string(temp && *temp ? temp : "/tmp") + "/velora-picture-fuzz-XXXXXX";
    if (!::mkdtemp(pattern.data())) std::abort();
    input.folder = pattern;
    input.picture = input.folder + "/input.picture";
    input.raw = input.folder + "/input.NEF";
    input.fd = ::open(input.picture.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (input.fd < 0 || ::link(input.picture.c_str(), input.raw.c_str()) != 0) std::abort();
    std::atexit(RemoveInputFile);
    return 0;
}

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

    // Opened as a user's file.
    if (!WriteInputFile(data, size)) __builtin_trap();
    const SxOpenedPicture opened = SxOpenPicture(input.picture);
    Check(opened.image.get(), opened.status.code);
    if (size >= 4 && (bytes.substr(0, 4) == "II*\0" || bytes.substr(0, 4) == "MM\0*")) {
        const SxOpenedPicture developed = SxOpenPicture(input.raw);
        Check(developed.image.get(), developed.status.code);
    }
    return 0;
}
