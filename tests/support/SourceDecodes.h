#pragma once
// A format's decode (Formats/SxPictureFormats.h) of bytes in memory, through
// a picture source of its own.

#include <memory>
#include <string_view>
#include <utility>

#include "Formats/SxDecodeSupport.h"
#include "Formats/SxPictureSource.h"
#include "Image/Core/SxImage.h"

template <typename Decode>
SxDecodedPixels<SxRgbaBytes> DecodeBytes(Decode decode, std::string_view bytes) {
    SxPictureSource source(bytes);
    return decode(source);
}

// The same as an image of its own: null with the decoder's status on
// failure; and the orientation the decoder read (camera raw).
struct DecodedImage {
    std::unique_ptr<SxImageRgbaBytes> image;
    SxStatus<SxPictureError> status;
    SxOrientation stored = SxOrientation::Upright;
};

template <typename Decode>
DecodedImage DecodeImage(Decode decode, std::string_view bytes) {
    SxDecodedPixels<SxRgbaBytes> decoded = DecodeBytes(decode, bytes);
    DecodedImage result{nullptr, std::move(decoded.status), decoded.stored};
    if (decoded.pixels) {
        result.image = std::make_unique<SxImageRgbaBytes>();
        result.image->AdoptBuffer(decoded.pixels.release(), decoded.width, decoded.height);
    }
    return result;
}
