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
