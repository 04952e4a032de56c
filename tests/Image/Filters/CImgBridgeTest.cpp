/*
 * Checks conversions between library images and CImg images: byte and float copies both ways, how
 * alpha is kept, clamping of floats outside 0..1, size mismatches and quantization. Colour becomes
 * three planar channels without alpha, so writing back sets red, green and blue and leaves each
 * destination alpha as it was.
 */
#include <gtest/gtest.h>

#include <limits>
#include <vector>

#include "Image/Filters/SxCImgBridge.h"
#include "support/TestImages.h"

namespace {

TEST(CImgBridge, ColourRoundTripsKeepAlpha) {
    auto img = MakeImage(2, 1, {SxMakeColorWord(10, 20, 30, 40), SxMakeColorWord(255, 0, 128, 255)});
    const SxCImgBytes c = SxRgbaToCImg(img.get());
    ASSERT_EQ(c.spectrum(), 3);
    // SxMakeColorWord takes alpha first, so channel 0 holds red, 20, and channel 2 holds blue, 40.
    EXPECT_EQ(c(0, 0, 0, 0), 20);
    EXPECT_EQ(c(0, 0, 0, 2), 40);
    EXPECT_EQ(c.data()[1 + 2 * 1], 128) << "planar: x + width * (y + height * channel)";
    SxImageRgbaBytes back(2, 1);
    back.Fill(SxMakeColorWord(7, 0, 0, 0));
    SxCImgToRgba(c, &back);
    EXPECT_EQ(Words(back), (std::vector<SxColorWord>{SxMakeColorWord(7, 20, 30, 40), SxMakeColorWord(7, 0, 128, 255)}));
    // Writing back into the original keeps its own alpha of 10.
    SxCImgToRgba(c, img.get());
    EXPECT_EQ(img->pixels[0], SxRgbaBytes(10, 20, 30, 40));

    // Through floats a level can be lost: trunc(v / 255 * 255).
    const SxCImgFloat f = SxRgbaToCImgFloat(img.get());
    EXPECT_FLOAT_EQ(f(0, 0, 0, 0), 20.0f / 255.0f);
    SxImageRgbaBytes viaFloat(2, 1);
    SxCImgFloatToRgba(f, &viaFloat);
    for (int i = 0; i < 2; ++i) {
        // A fresh destination has alpha 0, and the float conversion never writes alpha.
        EXPECT_EQ(viaFloat.pixels[i].alpha, 0);
        EXPECT_NEAR(viaFloat.pixels[i].red, img->pixels[i].red, 1);
        EXPECT_EQ(viaFloat.pixels[i].red, int(float(img->pixels[i].red) / 255.0f * 255.0f));
    }
}

TEST(CImgBridge, FloatValuesAreClampedNotWrapped) {
    // 1.01 would wrap to 1 and -0.1 to 231 modulo 256.
    SxCImgFloat f(6, 1, 1, 1, 0.0f);
    const float values[] = {1.0f, 1.01f, -0.1f, 0.5f, 0.0f, std::numeric_limits<float>::quiet_NaN()};
    for (int i = 0; i < 6; ++i) f(i, 0) = values[i];
    SxImageAlphaByte grey(6, 1);
    SxCImgFloatToAlpha(f, &grey);
    // 1.01 clamps to 255 and -0.1 to 0; 0.5 * 255 = 127.5 truncates to 127, and NaN gives 0.
    EXPECT_EQ(Bytes(grey), (std::vector<int>{255, 255, 0, 127, 0, 0}));
    SxCImgFloat rgb(1, 1, 1, 3, 0.0f);
    rgb(0, 0, 0, 0) = 1.01f;
    rgb(0, 0, 0, 1) = -0.1f;
    rgb(0, 0, 0, 2) = 0.2f;
    SxImageRgbaBytes px(1, 1);
    SxCImgFloatToRgba(rgb, &px);
    // 0.2 * 255 gives 51 in blue, and alpha stays at the fresh image's 0.
    EXPECT_EQ(px.pixels[0], SxRgbaBytes(0, 255, 0, 51));
    auto mask = MakeGrey(3, 1, {0, 51, 255});
    const SxCImgBytes b = SxAlphaToCImg(mask.get());
    const SxCImgFloat bf = SxAlphaToCImgFloat(mask.get());
    EXPECT_EQ(b(1, 0), 51);
    EXPECT_FLOAT_EQ(bf(1, 0), 0.2f);
    SxImageAlphaByte back(3, 1);
    SxCImgToAlpha(b, &back);
    EXPECT_EQ(Bytes(back), (std::vector<int>{0, 51, 255}));
}

TEST(CImgBridge, SmallerCImgImagesLeaveTheDestination) {
    SxImageRgbaBytes img(3, 2);
    img.Fill(0x11223344u);
    SxCImgToRgba(SxCImgBytes(2, 2, 1, 3, 9), &img);
    SxCImgToRgba(SxCImgBytes(3, 2, 1, 2, 9), &img);
    SxCImgFloatToRgba(SxCImgFloat(), &img);
    // CImg images with fewer columns or fewer channels, and an empty float image, all leave the
    // colour image untouched.
    EXPECT_EQ(Words(img), std::vector<SxColorWord>(6, 0x11223344u));
    SxImageAlphaByte grey(3, 2);
    SxCImgToAlpha(SxCImgBytes(3, 1, 1, 1, 9), &grey);
    EXPECT_EQ(Bytes(grey), std::vector<int>(6, 0));
    // A larger CImg image is read at the same positions.
    SxCImgBytes large(4, 3, 1, 1, 0);
    large(2, 1) = 77;
    // Positions are matched by (x, y), so the 77 at (2, 1) lands at index 1 * 3 + 2.
    SxCImgToAlpha(large, &grey);
    EXPECT_EQ(grey.data[1 * 3 + 2], 77);
    SxImageAlphaByte empty;
    EXPECT_TRUE(SxAlphaToCImg(&empty).is_empty());
    EXPECT_TRUE(SxRgbaToCImg(nullptr).is_empty());
}

TEST(CImgBridge, QuantizingToTwoLevelsKeepsTheExtremes) {
    auto img = MakeImage(4, 1, {SxMakeColorWord(1, 10, 100, 250), SxMakeColorWord(2, 129, 120, 20),
                                SxMakeColorWord(3, 200, 30, 131), SxMakeColorWord(4, 60, 90, 240)});
    // Across all channels the values range from 10 to 250, with the middle at 130. Each channel
    // goes to the nearer end, and alpha is left alone.
    SxQuantizeColors(img.get(), 2);
    for (int i = 0; i < 4; ++i) {
        const SxRgbaBytes p = img->pixels[i];
        EXPECT_EQ(p.alpha, i + 1);
        for (int c : {p.red, p.green, p.blue}) EXPECT_TRUE(c == 10 || c == 250) << c;
    }
    EXPECT_EQ(img->pixels[0], SxRgbaBytes(1, 10, 10, 250));
    EXPECT_EQ(img->pixels[1], SxRgbaBytes(2, 10, 10, 10));  // 129 lies below the middle of 10..250
    // Three levels: the range's ends and its middle.
    SxCImgBytes c(3, 1, 1, 1, 0);
    c(0, 0) = 0;
    c(1, 0) = 130;
    c(2, 0) = 255;
    // The middle level of 0..255 comes out as 127, and 130 maps to it.
    SxQuantizeKeepingRange(c, 3);
    EXPECT_EQ(std::vector<int>({c(0, 0), c(1, 0), c(2, 0)}), (std::vector<int>{0, 127, 255}));
    // Zero levels leaves the pixels unchanged.
    SxQuantizeColors(img.get(), 0);
    EXPECT_EQ(img->pixels[0], SxRgbaBytes(1, 10, 10, 250));
}

}  // namespace
