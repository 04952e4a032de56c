// Rows of decoded 32-bit words into the library's pixels.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "Formats/SxPixelRows.h"
#include "Image/Core/SxImage.h"

TEST(PixelRows, ByteReversalIsTheOnePixelConversion) {
    const uint8_t in[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    uint8_t out[8] = {};
    // Each group of four bytes is reversed on its own, so with a count of 2 the bytes 1 to 4
    // become 4, 3, 2, 1 and the bytes 5 to 8 become 8, 7, 6, 5.
    SxReverseBytes32(in, out, 2);
    EXPECT_EQ(std::vector<uint8_t>(out, out + 8), (std::vector<uint8_t>{4, 3, 2, 1, 8, 7, 6, 5}));
    // Source and destination are the same buffer here, and reversing a second time must give back
    // the input.
    SxReverseBytes32(out, out, 2);  // in place
    EXPECT_EQ(std::vector<uint8_t>(out, out + 8), std::vector<uint8_t>(in, in + 8));
}

// The word 0x80FF4020 (alpha 0x80) in each reading, in place.
TEST(PixelRows, WordsBecomePremultipliedPixels) {
    const struct {
        SxArgbWords words;
        SxRgbaBytes expected;
    } cases[] = {
        {SxArgbWords::Opaque, SxRgbaBytes(255, 0xFF, 0x40, 0x20)},
        {SxArgbWords::Straight,
         SxRgbaBytes(0x80, uint8_t(SxMulDiv255(0xFF, 0x80)), uint8_t(SxMulDiv255(0x40, 0x80)), uint8_t(SxMulDiv255(0x20, 0x80)))},
        {SxArgbWords::Premultiplied, SxRgbaBytes(0x80, 0xFF, 0x40, 0x20)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(int(c.words));
        const uint32_t word = 0x80FF4020u;
        SxRgbaBytes pixel;
        std::memcpy(&pixel, &word, 4);
        // Opaque forces alpha to 255 and keeps the colour, Straight scales each channel by alpha
        // over 255, and Premultiplied keeps the bytes as they are.
        SxArgbWordsToPixels(&pixel, &pixel, 1, c.words);
        EXPECT_EQ(pixel, c.expected);
    }
    SxRgbaBytes grey(255, 255, 255, 255);
    EXPECT_EQ(SxGreyLevel(grey), 255);
    EXPECT_EQ(SxGreyLevel(SxRgbaBytes(255, 0, 0, 0)), 0);
}
