// Camera raw through libraw, straight into the library's pixels.

#include "Formats/SxCameraRaw.h"

#include <libraw/libraw.h>

#include <cerrno>
#include <memory>
#include <new>
#include <optional>

#include "Formats/SxDecodeSupport.h"

using SxDecode::AcceptableSize;
using SxDecode::SizeError;

namespace {

SxOpenedPicture Failed(SxPictureError code) { return {nullptr, SxPictureStatus(code)}; }

// What a failure of libraw means: without the memory for its buffers the
// picture is too large; any other failure says the file is not a picture
// libraw can read.
SxPictureError LibrawError(int code) {
    return code == LIBRAW_UNSUFFICIENT_MEMORY || code == ENOMEM ? SxPictureError::TooLarge : SxPictureError::NotAPicture;
}

// Develops the raw file libraw has opened. A failure of libraw itself is
// NotAPicture unless it ran out of memory; the picture's own buffer that
// cannot be had is TooLarge.
SxOpenedPicture Develop(LibRaw& raw) {
    const auto& sizes = raw.imgdata.sizes;
    if (!AcceptableSize(sizes.raw_width, sizes.raw_height)) return Failed(SizeError(sizes.raw_width, sizes.raw_height));
    if (!AcceptableSize(sizes.width, sizes.height)) return Failed(SizeError(sizes.width, sizes.height));
    raw.imgdata.params.user_flip = 0;  // keep the stored orientation
    raw.imgdata.params.use_camera_wb = 1;
    raw.imgdata.params.output_bps = 8;
    raw.imgdata.params.half_size = 0;
    int status = raw.unpack();
    if (status == LIBRAW_SUCCESS) status = raw.dcraw_process();
    if (status != LIBRAW_SUCCESS) return Failed(LibrawError(status));
    // dcraw_process does not pass on a failure to allocate the picture's
    // working copy: it drops all it knew of the file (its colours and sizes
    // among it) and answers success. What it knew, gone, is that failure.
    if (raw.imgdata.idata.colors == 0 || raw.imgdata.sizes.iwidth == 0 || raw.imgdata.sizes.iheight == 0)
        return Failed(SxPictureError::TooLarge);
    // dcraw_make_mem_image sets ENOMEM when its buffer cannot be had.
    std::unique_ptr<libraw_processed_image_t, void (*)(libraw_processed_image_t*)> processed(
        raw.dcraw_make_mem_image(&status), &LibRaw::dcraw_clear_mem);
    if (status != LIBRAW_SUCCESS) return Failed(LibrawError(status));
    if (!processed || processed->type != LIBRAW_IMAGE_BITMAP || processed->bits != 8 ||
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

namespace {

// libraw's flip: bit 2 swaps rows and columns, then bit 1 reads the rows from
// the bottom and bit 0 the columns from the right, which are the recorded
// orientations in this order.
SxOrientation FlipOrientation(int flip) {
    constexpr SxOrientation kOfFlip[8] = {
        SxOrientation::Upright,    SxOrientation::MirroredLeftRight, SxOrientation::MirroredTopBottom,
        SxOrientation::Rotated180, SxOrientation::Transposed,        SxOrientation::Rotated270,
        SxOrientation::Rotated90,  SxOrientation::Transversed,
    };
    return flip >= 0 && flip < 8 ? kOfFlip[flip] : SxOrientation::Upright;
}

}  // namespace

SxCameraRawPicture SxDevelopCameraRaw(std::string_view bytes) {
    try {
        if (bytes.empty()) return {Failed(SxPictureError::NotAPicture)};
        auto raw = std::make_unique<LibRaw>();
        const int opened = raw->open_buffer(const_cast<char*>(bytes.data()), bytes.size());
        if (opened != LIBRAW_SUCCESS) return {Failed(LibrawError(opened))};
        // Read before development, which puts the flip asked for in its place.
        const SxOrientation stored = FlipOrientation(raw->imgdata.sizes.flip);
        SxCameraRawPicture developed{Develop(*raw)};
        if (developed.picture.image) developed.stored = stored;
        return developed;
    } catch (const std::bad_alloc&) {
        // An allocation of ours or of libraw's that was thrown past it.
        return {Failed(SxPictureError::TooLarge)};
    } catch (...) {
        // libraw reports its own failures by status; anything else thrown
        // past it still must not reach the caller.
        return {Failed(SxPictureError::NotAPicture)};
    }
}

SxOpenedPicture SxDecodeCameraRaw(std::string_view bytes) { return SxDevelopCameraRaw(bytes).picture; }

SxOrientation SxCameraRawOrientation(std::string_view bytes) {
    try {
        auto raw = std::make_unique<LibRaw>();
        if (bytes.empty() || raw->open_buffer(const_cast<char*>(bytes.data()), bytes.size()) != LIBRAW_SUCCESS) {
            return SxOrientation::Upright;
        }
        return FlipOrientation(raw->imgdata.sizes.flip);
    } catch (...) {
        return SxOrientation::Upright;
    }
}
