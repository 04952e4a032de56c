// Pictures that the one open reads otherwise than their files say: a
// BigTIFF's orientation, a JPEG's orientation recorded past its first bytes,
// and a wide PNG whose rows need more scratch than the open's first budget
// holds.

#include <gtest/gtest.h>

#include <zlib.h>

#include <cstdint>
#include <string>
#include <vector>

#include "Formats/SxOpenPicture.h"
#include "Formats/SxPhotoOrientation.h"
#include "Foundation/SxFiles.h"
#include "support/Fixtures.h"

namespace {

// A JPEG whose EXIF segment follows a large colour profile (its segments
// past the first 256 KiB of the file) stands turned from its file as its
// bytes in memory say it is.
TEST(ReviewFindings, JpegExifAfterALargeProfileTurnsTheOpenedPhoto) {
    const std::string seed = ReadFixture("../../fuzz/seeds/picture/jpeg-exif-orientation6.jpg");
    // Five APP2 segments of 64 KiB each after the start-of-image marker.
    std::string profile;
    for (int i = 0; i < 5; ++i) {
        profile += std::string("\xFF\xE2\xFF\xFF", 4) + "ICC_PROFILE";
        profile += std::string(0xFFFF - 2 - 11, '\0');
    }
    const std::string jpeg = seed.substr(0, 2) + profile + seed.substr(2);
    EXPECT_EQ(SxPictureOrientation(jpeg), SxOrientation::Rotated90);
    ScratchFolder folder;
    folder.Write("turned.jpg", jpeg);
    const SxOpenedPicture unturned = SxDecodePictureRgba(seed);
    ASSERT_TRUE(unturned.image);
    const SxOpenedPicture opened = SxOpenPicture(folder.File("turned.jpg"));
    ASSERT_TRUE(opened.image) << opened.status.message;
    EXPECT_EQ(opened.image->width, unturned.image->height);
    EXPECT_EQ(opened.image->height, unturned.image->width);
}

void PutChunk(std::string& png, const char* type, const std::string& data) {
    const auto put32 = [&png](uint32_t v) {
        for (int shift = 24; shift >= 0; shift -= 8) png += char((v >> shift) & 0xFF);
    };
    put32(uint32_t(data.size()));
    const std::string body = std::string(type, 4) + data;
    png += body;
    put32(uint32_t(crc32(0, reinterpret_cast<const Bytef*>(body.data()), uInt(body.size()))));
}

// A PNG of w x h RGBA pixels of 8 bits, each row filtered by "none".
std::string RgbaPng(uint32_t w, uint32_t h) {
    std::string raw;
    for (uint32_t y = 0; y < h; ++y) {
        raw += '\0';
        for (uint32_t x = 0; x < w; ++x) raw += std::string{char(x * 13), char(x >> 8), char(y), '\xFF'};
    }
    uLongf size = compressBound(uLong(raw.size()));
    std::string packed(size, '\0');
    EXPECT_EQ(compress2(reinterpret_cast<Bytef*>(packed.data()), &size, reinterpret_cast<const Bytef*>(raw.data()),
                        uLong(raw.size()), 9),
              Z_OK);
    packed.resize(size);
    std::string png("\x89PNG\r\n\x1A\n", 8);
    std::string header;
    for (uint32_t v : {w, h}) {
        for (int shift = 24; shift >= 0; shift -= 8) header += char((v >> shift) & 0xFF);
    }
    header += std::string("\x08\x06\x00\x00\x00", 5);
    PutChunk(png, "IHDR", header);
    PutChunk(png, "IDAT", packed);
    PutChunk(png, "IEND", "");
    return png;
}

// A wide picture of few pixels (6 million, 2% of the most a picture may
// have) opens as a tall one of the same pixels does.
TEST(ReviewFindings, WidePngOpensAsItsTallTurnDoes) {
    constexpr uint32_t kLong = 6'000'000;
    const SxOpenedPicture tall = SxDecodePictureRgba(RgbaPng(1, kLong));
    ASSERT_TRUE(tall.image) << tall.status.message;
    const SxOpenedPicture wide = SxDecodePictureRgba(RgbaPng(kLong, 1));
    ASSERT_TRUE(wide.image) << wide.status.message;
    EXPECT_EQ(wide.image->width, int(kLong));
}

}  // namespace
