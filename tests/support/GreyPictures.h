#pragma once
// Grey resource pictures for the tests: grey BMPs, and a fixture that points
// the resource folder at a scratch folder for one test.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "Foundation/SxFiles.h"
#include "Image/Core/SxImage.h"
#include "Formats/SxPictureFiles.h"
#include "support/BmpFiles.h"
#include "support/Fixtures.h"

// An 8-bit BMP whose palette is the 256 grey levels, rows stored top-down:
// its grey levels are the picture's own.
inline std::string GreyPicture(const SxImageAlphaByte& image) {
    bmpfile::Bmp bmp;
    bmp.width = image.width;
    bmp.height = -image.height;
    bmp.bits = 8;
    for (uint32_t v = 0; v < 256; ++v) bmp.palette.push_back(v * 0x010101u);
    std::vector<std::vector<uint32_t>> rows(size_t(image.height));
    for (int y = 0; y < image.height; ++y) {
        for (int x = 0; x < image.width; ++x) rows[size_t(y)].push_back(image.data[size_t(y) * size_t(image.width) + size_t(x)]);
    }
    bmp.data = bmpfile::Rows(8, image.width, rows);
    return bmp.Bytes();
}

// A scratch resource folder for one test.
class ResourcePictures : public ::testing::Test {
protected:
    void SetUp() override { SxPlatform::SetResourceDirectory(folder_.Path()); }
    void TearDown() override { SxPlatform::SetResourceDirectory(""); }
    void Put(const std::string& name, const SxImageAlphaByte& picture) { folder_.Write(name, GreyPicture(picture)); }

    ScratchFolder folder_;
};
