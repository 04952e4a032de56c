// Camera raw through libraw, straight into the library's pixels.

#include "Formats/SxCameraRaw.h"

#include <libraw/libraw.h>

#include <memory>
#include <new>
#include <optional>

#include "Formats/SxDecodeSupport.h"

using SxDecode::AcceptableSize;
using SxDecode::SizeError;

namespace {

SxOpenedPicture Failed(SxPictureError code) { return {nullptr, SxPictureStatus(code)}; }

// Develops the raw file libraw has opened. Every failure of libraw itself is
// NotAPicture; the picture's own buffer that cannot be had is TooLarge.
SxOpenedPicture Develop(LibRaw& raw) {
    const auto& sizes = raw.imgdata.sizes;
    if (!AcceptableSize(sizes.raw_width, sizes.raw_height)) return Failed(SizeError(sizes.raw_width, sizes.raw_height));
    if (!AcceptableSize(sizes.width, sizes.height)) return Failed(SizeError(sizes.width, sizes.height));
    raw.imgdata.params.user_flip = 0;  // keep the stored orientation
    raw.imgdata.params.use_camera_wb = 1;
    raw.imgdata.params.output_bps = 8;
    raw.imgdata.params.half_size = 0;
    if (raw.unpack() != LIBRAW_SUCCESS || raw.dcraw_process() != LIBRAW_SUCCESS) {
        return Failed(SxPictureError::NotAPicture);
    }
    int status = LIBRAW_SUCCESS;
    std::unique_ptr<libraw_processed_image_t, void (*)(libraw_processed_image_t*)> processed(
        raw.dcraw_make_mem_image(&status), &LibRaw::dcraw_clear_mem);
    if (!processed || status != LIBRAW_SUCCESS || processed->type != LIBRAW_IMAGE_BITMAP || processed->bits != 8 ||
        (processed->colors != 3 && processed->colors != 1)) {
        return Failed(SxPictureError::NotAPicture);
    }
    const int w = processed->width, h = processed->height, colors = processed->colors;
    if (!AcceptableSize(w, h) || size_t(processed->data_size) < size_t(w) * size_t(h) * size_t(colors)) {
        return Failed(SxPictureError::NotAPicture);
    }
    SxPixelBuffer<SxRgbaBytes> pixels;
    std::unique_ptr<SxImageRgbaBytes> image;
    try {
        pixels.reset(SxAllocPixels<SxRgbaBytes>(w, h));
        image = std::make_unique<SxImageRgbaBytes>();
    } catch (const std::bad_alloc&) {
        return Failed(SxPictureError::TooLarge);
    }
    const unsigned char* src = processed->data;
    SxRgbaBytes* out = pixels.get();
    const size_t count = size_t(w) * size_t(h);
    for (size_t i = 0; i < count; ++i, src += colors) {
        out[i] = colors == 3 ? SxRgbaBytes(255, src[0], src[1], src[2]) : SxRgbaBytes(255, src[0], src[0], src[0]);
    }
    image->AdoptBuffer(pixels.release(), w, h);
    return {std::move(image), SxPictureStatus(SxPictureError::None)};
}

}  // namespace

SxOpenedPicture SxDecodeCameraRaw(std::string_view bytes) {
    try {
        auto raw = std::make_unique<LibRaw>();
        if (bytes.empty() || raw->open_buffer(const_cast<char*>(bytes.data()), bytes.size()) != LIBRAW_SUCCESS) {
            return Failed(SxPictureError::NotAPicture);
        }
        return Develop(*raw);
    } catch (...) {
        // libraw reports its own failures by status; anything thrown past it
        // (its own allocations) still must not reach the caller.
        return Failed(SxPictureError::NotAPicture);
    }
}

SxOrientation SxCameraRawOrientation(std::string_view bytes) {
    try {
        auto raw = std::make_unique<LibRaw>();
        if (bytes.empty() || raw->open_buffer(const_cast<char*>(bytes.data()), bytes.size()) != LIBRAW_SUCCESS) {
            return SxOrientation::Upright;
        }
        // libraw's flip: bit 2 swaps rows and columns, then bit 1 reads the
        // rows from the bottom and bit 0 the columns from the right, which are
        // the recorded orientations in this order.
        constexpr SxOrientation kOfFlip[8] = {
            SxOrientation::Upright,    SxOrientation::MirroredLeftRight, SxOrientation::MirroredTopBottom,
            SxOrientation::Rotated180, SxOrientation::Transposed,        SxOrientation::Rotated270,
            SxOrientation::Rotated90,  SxOrientation::Transversed,
        };
        const int flip = raw->imgdata.sizes.flip;
        return flip >= 0 && flip < 8 ? kOfFlip[flip] : SxOrientation::Upright;
    } catch (...) {
        return SxOrientation::Upright;
    }
}
