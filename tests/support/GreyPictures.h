#pragma once
// Grey resource pictures for the tests: a stand-in picture format, its
// decoder, and a fixture that points the resource folder at a scratch folder
// and installs the decoder for one test.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "Foundation/SxFiles.h"
#include "Image/Core/SxImage.h"
#include "Formats/SxPictureFiles.h"
#include "support/Fixtures.h"

// "GRY1", two bytes width, two bytes height (little-endian), the grey bytes.
inline std::string GreyPicture(const SxImageAlphaByte& image) {
    std::string bytes = "GRY1";
    for (int v : {image.width, image.height}) {
        bytes += char(v & 255);
        bytes += char(v >> 8);
    }
    bytes.append(reinterpret_cast<const char*>(image.data), size_t(image.PixelCount()));
    return bytes;
}

class GreyDecoder : public SxPictureDecoder {
public:
    SxOpenedPicture DecodeRgba(std::string_view) const override {
        return {nullptr, SxPictureStatus(SxPictureError::NotAPicture)};
    }
    SxOpenedGreyPicture DecodeGrey(std::string_view bytes) const override {
        const auto none = [] { return SxOpenedGreyPicture{nullptr, SxPictureStatus(SxPictureError::NotAPicture)}; };
        if (bytes.size() < 8 || bytes.substr(0, 4) != "GRY1") return none();
        const int w = uint8_t(bytes[4]) | uint8_t(bytes[5]) << 8;
        const int h = uint8_t(bytes[6]) | uint8_t(bytes[7]) << 8;
        if (bytes.size() != 8 + size_t(w) * h) return none();
        auto image = std::make_unique<SxImageAlphaByte>(w, h);
        std::memcpy(image->data, bytes.data() + 8, size_t(w) * h);
        return {std::move(image), SxStatus<SxPictureError>::Ok()};
    }
};

// A scratch resource folder and the grey decoder for one test.
class ResourcePictures : public ::testing::Test {
protected:
    void SetUp() override {
        previous_ = SxInstallPictureDecoder(&decoder_);
        SxPlatform::SetResourceDirectory(folder_.Path());
    }
    void TearDown() override {
        SxInstallPictureDecoder(previous_);
        SxPlatform::SetResourceDirectory("");
    }
    void Put(const std::string& name, const SxImageAlphaByte& picture) { folder_.Write(name, GreyPicture(picture)); }

    GreyDecoder decoder_;
    const SxPictureDecoder* previous_ = nullptr;
    ScratchFolder folder_;
};
