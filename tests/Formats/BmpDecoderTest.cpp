// The BMP decoder: every header version and depth from small files made
// here, run-length data, hostile headers, and BMPs written by ImageMagick
// against ImageMagick's own reading of them.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "Formats/SxBmpDecoder.h"
#include "Formats/SxPictureFormats.h"
#include "support/SourceDecodes.h"
#include "support/BmpFiles.h"
#include "support/MagickCodec.h"
#include "support/TestImages.h"

namespace {

using bmpfile::Bmp;
using bmpfile::Rows;

// Builds a pixel from alpha, red, green and blue in that order; the uint8_t casts wrap anything
// outside 0 to 255, so callers pass byte values.
SxRgbaBytes Px(int a, int r, int g, int b) { return SxRgbaBytes(uint8_t(a), uint8_t(r), uint8_t(g), uint8_t(b)); }

// Flattens a decoded picture into one {alpha, red, green, blue} vector per pixel, in buffer order,
// so gtest compares and prints plain numbers; the expected lists are written top row first, so the
// decoder must store rows that way whatever order the file used.
std::vector<std::vector<int>> Channels(const SxDecodedPixels<SxRgbaBytes>& d) {
    std::vector<std::vector<int>> out;
    for (size_t i = 0; i < size_t(d.width) * size_t(d.height); ++i) {
        const SxRgbaBytes p = d.pixels.get()[i];
        out.push_back({p.alpha, p.red, p.green, p.blue});
    }
    return out;
}

// The same flattening for the expected lists, so both sides of EXPECT_EQ have one type.
std::vector<std::vector<int>> Channels(const std::vector<SxRgbaBytes>& pixels) {
    std::vector<std::vector<int>> out;
    for (const SxRgbaBytes& p : pixels) out.push_back({p.alpha, p.red, p.green, p.blue});
    return out;
}

// Colours as 0xRRGGBB, the form the palettes and Rows take; kTeal's bytes 0x0A, 0x80, 0xC8 are the
// 10, 128, 200 of kTealPx.
constexpr uint32_t kWhite = 0xFFFFFF, kRed = 0xFF0000, kTeal = 0x0A80C8;
// Expected pixels, alpha first; kClear (all zero) is what both a pixel no data reached and a fully
// transparent pixel decode to.
const SxRgbaBytes kWhitePx = Px(255, 255, 255, 255), kRedPx = Px(255, 255, 0, 0), kTealPx = Px(255, 10, 128, 200),
                  kBlackPx = Px(255, 0, 0, 0), kClear = Px(0, 0, 0, 0);

}  // namespace

// Each header version with the depths it carries, rows bottom-up unless the
// height is negative; the pictures are 3 x 2 (top row first below).
TEST(BmpDecoder, HeaderVersionsAndDepths) {
    // Index 0 is white, 1 red and 2 teal, so indices and rgb hold the same picture.
    const std::vector<uint32_t> palette = {kWhite, kRed, kTeal};
    // Top row: white, red, teal; bottom row: teal, white, red (stored first).
    const std::vector<std::vector<uint32_t>> indices = {{2, 0, 1}, {0, 1, 2}};
    // The picture top row first: the indices' second row {0, 1, 2} is white, red, teal, and their
    // first row {2, 0, 1}, stored first because rows go bottom-up, is teal, white, red.
    const std::vector<SxRgbaBytes> pictured = {kWhitePx, kRedPx, kTealPx, kTealPx, kWhitePx, kRedPx};
    // The same two rows as direct colours, bottom row first; the top-down case swaps them and must
    // give the same picture.
    const std::vector<std::vector<uint32_t>> rgb = {{kTeal, kWhite, kRed}, {kWhite, kRed, kTeal}};
    // 16 bits, 5-6-5: white, black, pure red; mid values 16 of 31 and 32 of 63.
    const std::vector<std::vector<uint32_t>> rgb565 = {{0xFFFF, 0x0000, 0xF800}, {0x8400, 0x0400, 0x0010}};
    // Top row from rgb565's second row, each field widened with rounding: 0x8400 holds red 16 and
    // green 32, and 16 * 255 / 31 = 131.6 gives 132 while 32 * 255 / 63 = 129.5 gives 130; 0x0400
    // is green 32 alone, 0x0010 blue 16 alone.
    const std::vector<SxRgbaBytes> pictured565 = {Px(255, 132, 130, 0), Px(255, 0, 130, 0), Px(255, 0, 0, 132),
                                                  kWhitePx, kBlackPx, kRedPx};
    // Red in the top 5 bits, green in the middle 6, blue in the low 5; the 40-byte case writes
    // these after the header, the 52-byte case inside it.
    const uint32_t m565[] = {0xF800, 0x07E0, 0x001F};
    // Each case gives header size, width, height, bit depth, compression (0 none, 3 bit masks, 6
    // masks with alpha), masks, palette, the palette count and pixel-data offset (-1 here) and the
    // rows; expected pixels are premultiplied, so 0x80FFFFFF (alpha 128 over white) gives 128,
    // 128, 128, 128 and the 4-4-4-4 value 0x8F00 (alpha 8 of 15 over full red) gives 136, 136, 0,
    // 0.
    const struct {
        const char* name;
        Bmp bmp;
        std::vector<SxRgbaBytes> expected;
    } cases[] = {
        {"OS/2 core, 24 bits", {12, 3, 2, 24, 0, {}, {}, -1, -1, Rows(24, 3, rgb)}, pictured},
        {"OS/2 core, 8-bit palette of 3-byte entries", {12, 3, 2, 8, 0, {}, palette, -1, -1, Rows(8, 3, indices)}, pictured},
        {"OS/2 core, 1 bit", {12, 3, 2, 1, 0, {}, {kRed, kTeal}, -1, -1, Rows(1, 3, {{1, 0, 0}, {0, 1, 1}})},
         {kRedPx, kTealPx, kTealPx, kTealPx, kRedPx, kRedPx}},
        {"OS/2 2.x of 16 bytes, 4 bits", {16, 3, 2, 4, 0, {}, palette, -1, -1, Rows(4, 3, indices)}, pictured},
        {"OS/2 2.x of 64 bytes, 8 bits", {64, 3, 2, 8, 0, {}, palette, -1, -1, Rows(8, 3, indices)}, pictured},
        {"40, 2 bits", {40, 3, 2, 2, 0, {}, palette, -1, -1, Rows(2, 3, indices)}, pictured},
        {"40, 4 bits", {40, 3, 2, 4, 0, {}, palette, -1, -1, Rows(4, 3, indices)}, pictured},
        {"40, 8 bits, index beyond the palette is black", {40, 3, 2, 8, 0, {}, palette, -1, -1, Rows(8, 3, {{2, 0, 1}, {0, 1, 200}})},
         {kWhitePx, kRedPx, kBlackPx, kTealPx, kWhitePx, kRedPx}},
        {"40, 24 bits", {40, 3, 2, 24, 0, {}, {}, -1, -1, Rows(24, 3, rgb)}, pictured},
        {"40, 24 bits top-down", {40, 3, -2, 24, 0, {}, {}, -1, -1, Rows(24, 3, {rgb[1], rgb[0]})}, pictured},
        {"40, 32 bits, fourth byte all zero: opaque", {40, 3, 2, 32, 0, {}, {}, -1, -1, Rows(32, 3, rgb)}, pictured},
        {"40, 32 bits, fourth byte is alpha", {40, 3, 2, 32, 0, {}, {}, -1, -1,
                                               Rows(32, 3, {{0x80FFFFFF, 0xFF0A80C8, 0}, {0x40FF0000, 0xFFFFFFFF, 0xFF0A80C8}})},
         {Px(64, 64, 0, 0), kWhitePx, kTealPx, Px(128, 128, 128, 128), kTealPx, kClear}},
        {"40, 16 bits 5-5-5 without masks", {40, 2, 1, 16, 0, {}, {}, -1, -1, Rows(16, 2, {{0x7FFF, 0x4210}})},
         {kWhitePx, Px(255, 132, 132, 132)}},
        {"40, 5-6-5 masks after the header", {40, 3, 2, 16, 3, {m565[0], m565[1], m565[2]}, {}, -1, -1, Rows(16, 3, rgb565)},
         pictured565},
        {"40, 4-4-4-4 masks with alpha after the header",
         {40, 2, 1, 16, 6, {0x0F00, 0x00F0, 0x000F, 0xF000}, {}, -1, -1, Rows(16, 2, {{0xFFFF, 0x8F00}})},
         {kWhitePx, Px(136, 136, 0, 0)}},
        {"52, 5-6-5 masks inside", {52, 3, 2, 16, 3, {m565[0], m565[1], m565[2]}, {}, -1, -1, Rows(16, 3, rgb565)}, pictured565},
        {"56, 32-bit masks with alpha", {56, 2, 1, 32, 3, {0xFF0000, 0xFF00, 0xFF, 0xFF000000}, {}, -1, -1,
                                          Rows(32, 2, {{0xFF0A80C8, 0x80FFFFFF}})},
         {kTealPx, Px(128, 128, 128, 128)}},
        {"108, 1-5-5-5 with alpha", {108, 2, 1, 16, 3, {0x7C00, 0x03E0, 0x001F, 0x8000}, {}, -1, -1, Rows(16, 2, {{0xFFFF, 0x7C00}})},
         {kWhitePx, kClear}},
        {"124, 10-10-10 masks", {124, 2, 1, 32, 3, {0x3FF00000, 0x000FFC00, 0x000003FF}, {}, -1, -1,
                                  Rows(32, 2, {{0x3FFFFFFF, 0x20000000 | 0x200}})},
         {kWhitePx, Px(255, 128, 0, 128)}},
        {"124, 32 bits with alpha masks all zero: opaque", {124, 2, 1, 32, 3, {0xFF0000, 0xFF00, 0xFF, 0xFF000000}, {}, -1, -1,
                                                             Rows(32, 2, {{0x00FF0000, 0x00FFFFFF}})},
         {kRedPx, kWhitePx}},
    };
    // For each case the bytes must be recognised as BMP and pass SxBmpBudget before the decode;
    // the height compared is the absolute one because a negative height only marks rows stored
    // top-down.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string bytes = c.bmp.Bytes();
        ASSERT_EQ(SxPictureFormatOf(bytes), SxPictureFormat::Bmp);
        // SxBmpBudget returns None or the refusal the decoder itself gives, as the hostile test
        // checks; every well-formed case here must get None.
        EXPECT_EQ(SxBmpBudget(bytes), SxPictureError::None);
        const SxDecodedPixels<SxRgbaBytes> decoded = DecodeBytes(SxDecodeBmp, bytes);
        // ASSERT stops the case on a null buffer, which Channels would otherwise read; the message
        // shows the decoder's reason.
        ASSERT_NE(decoded.pixels, nullptr) << decoded.status.message;
        EXPECT_EQ(decoded.status.code, SxPictureError::None);
        EXPECT_EQ(decoded.width, c.bmp.width);
        EXPECT_EQ(decoded.height, std::abs(c.bmp.height));
        EXPECT_EQ(Channels(decoded), Channels(c.expected));
    }
}

// Run-length data: runs, literal runs (padded to 16 bits), row ends, moves
// (the pixels they skip stay transparent) and the end code; pixels past the
// row are dropped (writers code the row's padding); data that ends before the
// end code keeps what was drawn, Damaged.
TEST(BmpDecoder, RunLengthData) {
    const std::vector<uint32_t> palette = {kWhite, kRed, kTeal};
    using namespace std::string_literals;
    // Traced, the first case: 02 01 draws two reds and 01 02, 01 00 a teal and a white on the
    // bottom row, 00 00 ends the row, 00 03 02 02 02 00 is a literal of three teals padded with a
    // zero byte to an even length, 01 02 adds one teal, and 00 01 ends the picture; in the second,
    // 00 02 02 01 moves two right and one up, to the top row's last pixel, leaving the skipped
    // pixels clear.
    const struct {
        const char* name;
        // 1 is RLE8 and 2 RLE4, the BMP compression codes.
        uint32_t compression;
        // For RLE4, 04 12 draws four pixels alternating the nibbles 1 and 2: red, teal, red, teal.
        int bits;
        std::string data;
        std::vector<SxRgbaBytes> expected;  // 4 x 2, top row first
        // Damaged still returns the pixels drawn before the data ran out, so every case checks the
        // pixels as well as the status.
        SxPictureError outcome;
    } cases[] = {
        {"RLE8 runs and a literal run", 1, 8, "\x02\x01\x01\x02\x01\x00\x00\x00\x00\x03\x02\x02\x02\x00\x01\x02\x00\x01"s,
         {kTealPx, kTealPx, kTealPx, kTealPx, kRedPx, kRedPx, kTealPx, kWhitePx}, SxPictureError::None},
        {"RLE8 move and early end", 1, 8, "\x01\x01\x00\x02\x02\x01\x01\x02\x00\x01"s,
         {kClear, kClear, kClear, kTealPx, kRedPx, kClear, kClear, kClear}, SxPictureError::None},
        {"RLE4 alternating run and literal", 2, 4, "\x04\x12\x00\x00\x00\x04\x21\x02\x00\x01"s,
         {kTealPx, kRedPx, kWhitePx, kTealPx, kRedPx, kTealPx, kRedPx, kTealPx}, SxPictureError::None},
        {"RLE8 cut short", 1, 8, "\x04\x01\x00\x00\x02"s,
         {kClear, kClear, kClear, kClear, kRedPx, kRedPx, kRedPx, kRedPx}, SxPictureError::Damaged},
        {"RLE8 run past the row", 1, 8, "\x06\x02\x00\x01"s,
         {kClear, kClear, kClear, kClear, kTealPx, kTealPx, kTealPx, kTealPx}, SxPictureError::None},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Every case is a 4 x 2 picture with a 40-byte header and the three-colour palette; only
        // depth, compression and data change.
        const Bmp bmp{40, 4, 2, c.bits, c.compression, {}, palette, -1, -1, c.data};
        const SxDecodedPixels<SxRgbaBytes> decoded = DecodeBytes(SxDecodeBmp, bmp.Bytes());
        ASSERT_NE(decoded.pixels, nullptr) << decoded.status.message;
        EXPECT_EQ(decoded.status.code, c.outcome);
        EXPECT_EQ(Channels(decoded), Channels(c.expected));
    }
}

// Hostile and broken headers are refused before any pixel is allocated, with
// the reason: too large, cut short (a header claiming more than its data
// holds), or no picture at all.
TEST(BmpDecoder, HostileHeadersAreRefused) {
    // Two entries, enough for a 1-bit picture; the palette-count case claims 3, more than 1 bit
    // can index.
    const std::vector<uint32_t> palette = {kWhite, kRed};
    // Zero-filled pixel data for 2 x 2 pictures at 24 and 16 bits, used as filler behind the
    // headers.
    const std::string row24 = Rows(24, 2, {{0, 0}, {0, 0}});
    const std::string row16 = Rows(16, 2, {{0, 0}, {0, 0}});
    // The ninth field sets the pixel-data offset: 20 points inside the headers, 100000 past the
    // end of the file.
    Bmp insideHeader{40, 2, 2, 24, 0, {}, {}, -1, 20, row24};
    Bmp pastTheEnd{40, 2, 2, 24, 0, {}, {}, -1, 100000, row24};
    // An 8-bit header claiming 200 palette entries with no data behind them.
    Bmp paletteCut{40, 2, 2, 8, 0, {}, palette, 200, -1, ""};
    // The 16384 x 16384 cases are Truncated, not TooLarge, so that size passes and only the data
    // is short, while 100000 x 100000 is TooLarge; a height of INT32_MIN has no positive
    // counterpart in 32 bits. The mask cases break one rule each: 0xF800 and 0x0FE0 share a bit,
    // 0x0805 has gaps, 0xF8000 reaches past 16 bits, and the alpha mask 0xFF equals the blue one.
    const struct {
        const char* name;
        std::string bytes;
        SxPictureError refusal;
    } cases[] = {
        {"16384 x 16384 over 64 bytes", Bmp{40, 16384, 16384, 24, 0, {}, {}, -1, -1, std::string(64, '\0')}.Bytes(),
         SxPictureError::Truncated},
        {"run-length 16384 x 16384 over 6 bytes",
         Bmp{40, 16384, 16384, 8, 1, {}, palette, -1, -1, std::string("\xFF\x01\0\0\0\x01", 6)}.Bytes(),
         SxPictureError::Truncated},
        {"100000 x 100000", Bmp{40, 100000, 100000, 24, 0, {}, {}, -1, -1, row24}.Bytes(), SxPictureError::TooLarge},
        {"height -2^31", Bmp{40, 2, INT32_MIN, 24, 0, {}, {}, -1, -1, row24}.Bytes(), SxPictureError::TooLarge},
        {"width 0", Bmp{40, 0, 2, 24, 0, {}, {}, -1, -1, row24}.Bytes(), SxPictureError::NotAPicture},
        {"negative width", Bmp{40, -2, 2, 24, 0, {}, {}, -1, -1, row24}.Bytes(), SxPictureError::NotAPicture},
        {"pixels inside the headers", insideHeader.Bytes(), SxPictureError::NotAPicture},
        {"pixels past the end", pastTheEnd.Bytes(), SxPictureError::Truncated},
        {"overlapping masks", Bmp{40, 2, 2, 16, 3, {0xF800, 0x0FE0, 0x001F}, {}, -1, -1, row16}.Bytes(),
         SxPictureError::NotAPicture},
        {"a zero colour mask", Bmp{40, 2, 2, 16, 3, {0xF800, 0, 0x001F}, {}, -1, -1, row16}.Bytes(), SxPictureError::NotAPicture},
        {"alpha mask over a colour", Bmp{56, 2, 2, 32, 3, {0xFF0000, 0xFF00, 0xFF, 0xFF}, {}, -1, -1, row24}.Bytes(),
         SxPictureError::NotAPicture},
        {"a mask outside 16 bits", Bmp{40, 2, 2, 16, 3, {0xF8000, 0x07E0, 0x001F}, {}, -1, -1, row16}.Bytes(),
         SxPictureError::NotAPicture},
        {"a mask with a gap", Bmp{40, 2, 2, 16, 3, {0xF000, 0x07E0, 0x0805}, {}, -1, -1, row16}.Bytes(),
         SxPictureError::NotAPicture},
        {"masks with 24 bits", Bmp{40, 2, 2, 24, 3, {0xFF0000, 0xFF00, 0xFF}, {}, -1, -1, row24}.Bytes(),
         SxPictureError::NotAPicture},
        {"OS/2 Huffman coding", Bmp{64, 2, 2, 1, 3, {}, palette, -1, -1, row24}.Bytes(), SxPictureError::NotAPicture},
        {"JPEG inside", Bmp{40, 2, 2, 24, 4, {}, {}, -1, -1, row24}.Bytes(), SxPictureError::NotAPicture},
        {"palette count beyond the depth", Bmp{40, 2, 2, 1, 0, {}, palette, 3, -1, row24}.Bytes(), SxPictureError::NotAPicture},
        {"palette past the end of the file", paletteCut.Bytes(), SxPictureError::NotAPicture},
        {"unknown header size", Bmp{100, 2, 2, 24, 0, {}, {}, -1, -1, row24}.Bytes(), SxPictureError::NotAPicture},
        {"header cut short", Bmp{124, 2, 2, 24, 0, {}, {}, -1, -1, ""}.Bytes().substr(0, 60), SxPictureError::NotAPicture},
        {"run-length 12 bits", Bmp{40, 2, 2, 24, 1, {}, {}, -1, -1, row24}.Bytes(), SxPictureError::NotAPicture},
    };
    // Each refusal must come from SxBmpBudget and from the decode alike, with no pixel buffer
    // returned.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(SxBmpBudget(c.bytes), c.refusal);
        const SxDecodedPixels<SxRgbaBytes> decoded = DecodeBytes(SxDecodeBmp, c.bytes);
        EXPECT_EQ(decoded.pixels, nullptr);
        EXPECT_EQ(decoded.status.code, c.refusal);
    }
}

// BMPs as ImageMagick writes them (its core, 40-byte and 124-byte headers,
// palettes, RLE8, the 16-bit subtypes, alpha), against ImageMagick's own
// reading of them. ImageMagick widens a channel of n < 8 bits by shifting
// (4-bit and 1-bit alpha: 15 is 240, 1 is 128) or by repeating its bits
// (5 and 6 bits: at some values one off the exact v * 255 / max); both keep
// the stored value in the top n bits, from which the exact value is taken.
TEST(BmpDecoder, AgreesWithImageMagick) {
    // The pictures are 23 x 9: 23 pixels of 3 bytes are 69, so each 24-bit row carries 3 padding
    // bytes to reach 72; few has at most 3 x 5 = 15 colours and is the picture every palette and
    // RLE8 case writes.
    auto opaque = MakeFilled(23, 9, 0);
    auto translucent = MakeFilled(23, 9, 0);
    auto few = MakeFilled(23, 9, 0);
    for (int y = 0; y < 9; ++y) {
        for (int x = 0; x < 23; ++x) {
            const size_t i = size_t(y) * 23 + size_t(x);
            opaque->pixels[i] = Px(255, (x * 11 + y) & 255, (y * 29) & 255, (x * y * 7) & 255);
            // Alpha varies across the picture while blue stays 90, so the alpha subtypes meet many
            // alpha levels.
            translucent->pixels[i] = Px((x * 13 + y * 7) & 255, (x * 11) & 255, (y * 29) & 255, 90);
            few->pixels[i] = Px(255, ((x + y) % 3) * 100, (x % 5) * 50, 7);
        }
    }
    // settings holds ImageMagick's write options: a subtype define for the 16-bit cases and two
    // flags that the palette and RLE8 cases set.
    const struct {
        const char* name;
        const SxImageRgbaBytes* image;
        const char* format;
        MagickWriteSettings settings;
        std::vector<int> bits;  // alpha, red, green, blue as stored
    } cases[] = {
        {"BMP2 24 bits", opaque.get(), "BMP2", {}, {8, 8, 8, 8}},
        {"BMP2 palette", few.get(), "BMP2", {{}, true, false}, {8, 8, 8, 8}},
        {"BMP3 24 bits", opaque.get(), "BMP3", {}, {8, 8, 8, 8}},
        {"BMP3 palette", few.get(), "BMP3", {{}, true, false}, {8, 8, 8, 8}},
        {"BMP3 RLE8", few.get(), "BMP3", {{}, true, true}, {8, 8, 8, 8}},
        {"BMP 24 bits", opaque.get(), "BMP", {}, {8, 8, 8, 8}},
        {"BMP palette", few.get(), "BMP", {{}, true, false}, {8, 8, 8, 8}},
        {"BMP with alpha", translucent.get(), "BMP", {}, {8, 8, 8, 8}},
        {"RGB565", opaque.get(), "BMP", {{{"bmp:subtype", "RGB565"}}}, {8, 5, 6, 5}},
        {"RGB555", opaque.get(), "BMP", {{{"bmp:subtype", "RGB555"}}}, {8, 5, 5, 5}},
        {"ARGB4444", translucent.get(), "BMP", {{{"bmp:subtype", "ARGB4444"}}}, {4, 4, 4, 4}},
        {"ARGB1555", translucent.get(), "BMP", {{{"bmp:subtype", "ARGB1555"}}}, {1, 5, 5, 5}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // ImageMagick writes the file and reads it back as the reference; the decoder under test
        // reads the same bytes.
        const std::string bytes = MagickEncode(*c.image, c.format, c.settings);
        ASSERT_EQ(SxPictureFormatOf(bytes), SxPictureFormat::Bmp);
        const MagickPicture reference = MagickDecode(bytes);
        const SxDecodedPixels<SxRgbaBytes> decoded = DecodeBytes(SxDecodeBmp, bytes);
        ASSERT_NE(decoded.pixels, nullptr) << decoded.status.message;
        EXPECT_EQ(decoded.status.code, SxPictureError::None);
        ASSERT_EQ(decoded.width, reference.width);
        ASSERT_EQ(decoded.height, reference.height);
        // Pixels from the opaque sources are compared with alpha 255, since ImageMagick may report
        // an alpha of its own for a palette.
        const bool opaqueSource = c.image != translucent.get();
        // Recovers the stored n-bit value from the top n bits of ImageMagick's byte and widens it
        // with rounding: at 5 bits, 132 gives 16 and (16 * 255 + 15) / 31 = 132; 4-bit alpha 240
        // gives 15, hence 255; at 8 bits a byte maps to itself.
        const auto exact = [](uint8_t read, int bits) {
            const uint32_t max = (1u << bits) - 1, v = uint32_t(read) >> (8 - bits);
            return uint8_t((v * 255 + max / 2) / max);
        };
        // ImageMagick gives straight alpha (and, for a palette, an alpha of
        // its own making on an opaque picture); ours is premultiplied.
        std::vector<SxRgbaBytes> expected = reference.pixels;
        // The expected colours are premultiplied: each exact channel is scaled by the exact alpha
        // through SxMulDiv255.
        for (SxRgbaBytes& p : expected) {
            p.alpha = opaqueSource ? 255 : exact(p.alpha, c.bits[0]);
            p.red = uint8_t(SxMulDiv255(exact(p.red, c.bits[1]), p.alpha));
            p.green = uint8_t(SxMulDiv255(exact(p.green, c.bits[2]), p.alpha));
            p.blue = uint8_t(SxMulDiv255(exact(p.blue, c.bits[3]), p.alpha));
        }
        EXPECT_EQ(Channels(decoded), Channels(expected));
    }
}
