/*
 * Checks the conversion between SxImageRgbaBytes and a MagickWand: a round trip through a wand
 * gives back the same pixel words, the wand's RGBA export order matches the image's channels, and
 * images or wands that cannot be converted are refused without changing the target.
 */
#include <gtest/gtest.h>
#include <wand/MagickWand.h>

#include <memory>

#include "Image/Core/SxImage.h"
#include "Formats/SxMagickWand.h"
#include "support/TestImages.h"

TEST(MagickWand, RoundTripWithoutAnOperationKeepsEveryByte) {
    SxImageRgbaBytes image(37, 11);
    for (int64_t i = 0; i < image.PixelCount(); ++i) {
        // Each channel follows its own formula, cut to a byte (red at i = 60 is 300, kept as 44),
        // so a swapped or lost channel changes the words.
        image.pixels[i] = SxRgbaBytes(uint8_t(i * 5), uint8_t(i * 11 + 3), uint8_t(255 - i), uint8_t(i * 97));
    }
    const std::vector<SxColorWord> before = Words(image);
    MagickWand* wand = image.CreateMagickWand();
    ASSERT_NE(wand, nullptr);
    EXPECT_EQ(MagickGetImageWidth(wand), 37u);
    EXPECT_EQ(MagickGetImageHeight(wand), 11u);
    image.Clear();
    ASSERT_TRUE(image.ReadFromMagickWand(wand));
    EXPECT_EQ(Words(image), before);
}

TEST(MagickWand, TheMapIsTheMemoryOrder) {
    const auto image = MakeImage(1, 1, {SxMakeColorWord(0x40, 0x11, 0x22, 0x33)});
    MagickWand* wand = image->CreateMagickWand();
    ASSERT_NE(wand, nullptr);
    unsigned char rgba[4] = {};
    // Exported in RGBA order, the word made with 0x40 first gives 0x11, 0x22, 0x33, 0x40, so its
    // first value is alpha.
    ASSERT_NE(MagickExportImagePixels(wand, 0, 0, 1, 1, "RGBA", CharPixel, rgba), MagickFalse);
    EXPECT_EQ(rgba[0], 0x11);
    EXPECT_EQ(rgba[1], 0x22);
    EXPECT_EQ(rgba[2], 0x33);
    EXPECT_EQ(rgba[3], 0x40);
    DestroyMagickWand(wand);
}

TEST(MagickWand, RefusesWhatDoesNotFit) {
    SxImageRgbaBytes empty;
    EXPECT_EQ(empty.CreateMagickWand(), nullptr);

    const auto small = MakeFilled(2, 2, 0xFFFFFFFF);
    auto other = MakeFilled(3, 2, 0x000000FF);
    MagickWand* wand = small->CreateMagickWand();
    ASSERT_NE(wand, nullptr);
    EXPECT_FALSE(other->ReadFromMagickWand(wand));  // another size: untouched, wand consumed
    EXPECT_EQ(Words(*other), std::vector<SxColorWord>(6, 0x000000FF));

    SxStartMagickWand();
    EXPECT_FALSE(other->ReadFromMagickWand(NewMagickWand()));  // a wand without an image
    EXPECT_FALSE(other->ReadFromMagickWand(nullptr));
}
