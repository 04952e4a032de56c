/*
 * Tests the pixel-region accessors that copy single pixels, rows and columns between an image and
 * caller buffers. Colour pixels move as four bytes or as one colour word, and grey pixels as one
 * byte. Each read followed by the matching write is checked as an exact round trip. Any
 * coordinate, row or column outside the image must leave the image alone; outside row reads also
 * leave the buffer alone, while outside pixel and column reads write zeros.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "Image/Filters/SxPixelRegions.h"
#include "support/TestImages.h"

namespace {

// Pixel i in row-major order holds bytes 10i+1 to 10i+4, so every byte is distinct; pixel (1, 1)
// is index 4 and holds 41..44.
std::unique_ptr<SxImageRgbaBytes> Sample() {
    auto img = std::make_unique<SxImageRgbaBytes>(3, 2);
    for (int i = 0; i < 6; ++i) img->pixels[i] = SxRgbaBytes(uint8_t(10 * i + 1), uint8_t(10 * i + 2), uint8_t(10 * i + 3), uint8_t(10 * i + 4));
    return img;
}

TEST(PixelRegions, PixelReadsAndWrites) {
    auto img = Sample();
    uint8_t px[4] = {9, 9, 9, 9};
    SxPixelRgnGetPixel(img.get(), px, 1, 1);
    EXPECT_EQ(std::vector<int>(px, px + 4), (std::vector<int>{41, 42, 43, 44}));
    // Each of these lies one step or more outside the 3 x 2 image on one axis, so the read must
    // overwrite the 9s with zeros.
    for (auto [x, y] : {std::pair{-1, 0}, std::pair{3, 0}, std::pair{0, 2}, std::pair{0, -5}}) {
        SxPixelRgnGetPixel(img.get(), px, x, y);
        EXPECT_EQ(std::vector<int>(px, px + 4), (std::vector<int>{0, 0, 0, 0}));
    }
    const uint8_t value[4] = {200, 201, 202, 203};
    SxPixelRgnSetPixel(img.get(), value, 2, 0);
    EXPECT_EQ(img->pixels[2], SxRgbaBytes(200, 201, 202, 203));
    const auto before = Words(*img);
    // Column 3 and row -1 are both outside, so neither write may touch any pixel.
    SxPixelRgnSetPixel(img.get(), value, 3, 0);
    SxPixelRgnSetPixel(img.get(), value, 0, -1);
    EXPECT_EQ(Words(*img), before);
}

TEST(PixelRegions, RowAndColumnRoundTripsLeaveTheImageUnchanged) {
    auto img = Sample();
    const auto before = Words(*img);
    std::vector<uint8_t> row(3 * 4), col(2 * 4);
    std::vector<SxColorWord> words(2);
    SxPixelRgnGetRow(img.get(), row.data(), 1);
    EXPECT_EQ(row[0], 31);
    // Row 1 holds pixels 3, 4 and 5: byte 0 is the first byte of pixel 3 (31) and byte 11 is the
    // last byte of pixel 5 (54).
    EXPECT_EQ(row[11], 54);
    SxPixelRgnSetRow(img.get(), row.data(), 1);
    SxPixelRgnGetCol(img.get(), col.data(), 2);
    SxPixelRgnSetCol(img.get(), col.data(), 2);
    SxPixelRgnGetColWords(img.get(), words.data(), 2);
    SxPixelRgnSetColWords(img.get(), words.data(), 2);
    EXPECT_EQ(Words(*img), before);
    // The byte column and the word column hold the same values.
    EXPECT_EQ(std::memcmp(col.data(), words.data(), 8), 0);
    // Column 2 holds pixels 2 and 5, so the second word is made from pixel 5's bytes 51..54.
    EXPECT_EQ(words[1], SxMakeColorWord(51, 52, 53, 54));
}

TEST(PixelRegions, GreyRows) {
    auto grey = MakeGrey(3, 2, {1, 2, 3, 4, 5, 6});
    uint8_t row[3] = {};
    SxPixelRgnAlphaGetRow(grey.get(), row, 1);
    EXPECT_EQ(std::vector<int>(row, row + 3), (std::vector<int>{4, 5, 6}));
    const uint8_t fresh[3] = {7, 8, 9};
    SxPixelRgnAlphaSetRow(grey.get(), fresh, 0);
    EXPECT_EQ(Bytes(*grey), (std::vector<int>{7, 8, 9, 4, 5, 6}));
}

TEST(PixelRegions, RowsAndColumnsOutsideTheImageDoNothing) {
    auto img = Sample();
    auto grey = MakeGrey(3, 2, {1, 2, 3, 4, 5, 6});
    const auto before = Words(*img);
    std::vector<uint8_t> buffer(16, 0xAB);
    std::vector<SxColorWord> words(2, 0xABABABABu);
    // Row 2 equals the height, the first index past the end.
    for (int i : {-1, 2, 3, 1000000}) {
        SxPixelRgnSetRow(img.get(), buffer.data(), i);
        SxPixelRgnGetRow(img.get(), buffer.data(), i);
        SxPixelRgnAlphaSetRow(grey.get(), buffer.data(), i);
        SxPixelRgnAlphaGetRow(grey.get(), buffer.data(), i);
    }
    for (int i : {-1, 3, 1000000}) {
        SxPixelRgnSetCol(img.get(), buffer.data(), i);
        SxPixelRgnSetColWords(img.get(), words.data(), i);
    }
    EXPECT_EQ(Words(*img), before);
    EXPECT_EQ(Bytes(*grey), (std::vector<int>{1, 2, 3, 4, 5, 6}));
    // Outside row reads leave the buffer as it was rather than zeroing it, unlike the column reads
    // below.
    EXPECT_EQ(buffer[0], 0xAB);
    // Column reads outside give zeros.
    SxPixelRgnGetCol(img.get(), buffer.data(), 3);
    SxPixelRgnGetColWords(img.get(), words.data(), -1);
    EXPECT_EQ(std::vector<uint8_t>(buffer.begin(), buffer.begin() + 8), std::vector<uint8_t>(8, 0));
    EXPECT_EQ(words, std::vector<SxColorWord>(2, 0u));
    // A null image or a null buffer must return without touching anything; the test only checks
    // that these calls come back.
    SxPixelRgnGetRow(nullptr, buffer.data(), 0);
    SxPixelRgnGetRow(img.get(), nullptr, 0);
}

}  // namespace
