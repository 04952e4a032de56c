#include "Formats/SxWebpDecoder.h"

#include <webp/decode.h>

#include <cstdint>
#include <new>

#include "Formats/SxPixelRows.h"

using SxDecode::AcceptableSize;
using SxDecode::Bytes;
using SxDecode::CanHold;
using SxDecode::SizeError;

namespace {

// Lossy WebP (VP8) codes every 16 x 16 macroblock with at least one bit
// (its prediction modes alone take more).
constexpr uint64_t kVp8PixelsPerByte = 16 * 16 * 8;

SxPictureBudget FeaturesBudget(std::string_view bytes, WebPBitstreamFeatures* features) {
    if (WebPGetFeatures(Bytes(bytes), bytes.size(), features) != VP8_STATUS_OK) return {SxPictureError::NotAPicture};
    if (!AcceptableSize(features->width, features->height)) return {SizeError(features->width, features->height)};
    const uint64_t pixels = uint64_t(features->width) * uint64_t(features->height);
    if (features->format == 1 && !CanHold(bytes.size(), pixels, kVp8PixelsPerByte)) return {SxPictureError::Truncated};
    return {};
}

}  // namespace

SxPictureBudget SxWebpBudget(std::string_view bytes) {
    WebPBitstreamFeatures features;
    return FeaturesBudget(bytes, &features);
}

bool SxIsAnimatedWebp(std::string_view bytes) {
    WebPBitstreamFeatures features;
    return WebPGetFeatures(Bytes(bytes), bytes.size(), &features) == VP8_STATUS_OK && features.has_animation;
}

SxDecodedPixels<SxRgbaBytes> SxDecodeWebp(std::string_view bytes) {
    using SxDecode::Failed;
    WebPBitstreamFeatures features;
    const SxPictureBudget budget = FeaturesBudget(bytes, &features);
    if (budget.error != SxPictureError::None) return Failed<SxRgbaBytes>(budget.error);
    const int w = features.width, h = features.height;
    SxPixelBuffer<SxRgbaBytes> buffer;
    try {
        buffer.reset(SxAllocPixels<SxRgbaBytes>(w, h));
    } catch (const std::bad_alloc&) {
        return Failed<SxRgbaBytes>(SxPictureError::TooLarge);
    }
    const size_t count = size_t(w) * size_t(h);
    WebPDecBuffer output;
    if (!WebPInitDecBuffer(&output)) return Failed<SxRgbaBytes>(SxPictureError::NotAPicture);
    // "BGRA" bytes are the 32-bit word 0xAARRGGBB on a little-endian host, as Qt's reader decodes them.
    output.colorspace = MODE_BGRA;
    output.is_external_memory = 1;
    output.u.RGBA.rgba = reinterpret_cast<uint8_t*>(buffer.get());
    output.u.RGBA.stride = w * 4;
    output.u.RGBA.size = count * 4;
    WebPIDecoder* decoder = WebPINewDecoder(&output);
    if (!decoder) return Failed<SxRgbaBytes>(SxPictureError::TooLarge);
    const VP8StatusCode status = WebPIUpdate(decoder, Bytes(bytes), bytes.size());
    int rows = 0;
    WebPIDecGetRGB(decoder, &rows, nullptr, nullptr, nullptr);
    WebPIDelete(decoder);
    WebPFreeDecBuffer(&output);
    if (status == VP8_STATUS_OUT_OF_MEMORY) return Failed<SxRgbaBytes>(SxPictureError::TooLarge);
    if (status != VP8_STATUS_OK && rows <= 0) {
        return Failed<SxRgbaBytes>(status == VP8_STATUS_SUSPENDED ? SxPictureError::Truncated : SxPictureError::NotAPicture);
    }
    SxArgbWordsToPixels(buffer.get(), buffer.get(), count, features.has_alpha ? SxArgbWords::Straight : SxArgbWords::Opaque);
    return SxDecode::Decoded(std::move(buffer), w, h,
                             status == VP8_STATUS_OK && rows >= h ? SxPictureError::None : SxPictureError::Damaged);
}
