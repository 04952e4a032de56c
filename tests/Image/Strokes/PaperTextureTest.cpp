// Paper textures: the seeded choice of pictures, the picture names, the
// height maps lit over the image, and what happens without the pictures. The
// pictures come from a scratch resource folder through the grey test decoder.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "Image/Core/SxHelpers.h"
#include "Image/Core/SxImage.h"
#include "Image/Core/SxPictureFiles.h"
#include "Image/Operations/SxEffectOps.h"
#include "Image/Operations/SxRelief.h"
#include "Image/Strokes/SxPaperTexture.h"
#include "support/GreyPictures.h"
#include "support/TestImages.h"

namespace {

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

// A photo-like colour image with some variety.
std::unique_ptr<SxImageRgbaBytes> Painting(int w, int h) {
    auto image = std::make_unique<SxImageRgbaBytes>(w, h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            image->SetPixel(SxMakeColorWord(255, uint8_t(20 + 25 * x), uint8_t(200 - 30 * y), uint8_t(7 * x * y)), x, y);
    return image;
}

// Picture n: a pattern of its own, so that every pair blends differently.
std::unique_ptr<SxImageAlphaByte> Picture(int n, int w, int h) {
    auto picture = std::make_unique<SxImageAlphaByte>(w, h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) picture->GetRow(y)[x] = SxAlphaByte((x * 37 * n + y * 53 + n * 41) % 256);
    return picture;
}

// The blended texture of the chosen pair, built step by step.
std::unique_ptr<SxImageAlphaByte> ExpectedTexture(const SxPaperTextureChoice& c, int pw, int ph, int w, int h,
                                                  SxSampleMode mode) {
    auto a = Picture(c.first, pw, ph);
    auto b = Picture(c.second, pw, ph);
    a->Resize(w, h, mode);
    b->Resize(w, h, mode);
    auto t = std::make_unique<SxImageAlphaByte>(w, h);
    for (int64_t i = 0; i < t->PixelCount(); ++i) {
        const int first = 255 - a->data[i], second = 255 - b->data[i];
        t->data[i] = SxAlphaByte((second * c.weight + first * (256 - c.weight) + 127) >> 8);
    }
    return t;
}

// A seed whose two pictures differ.
unsigned SeedWithTwoPictures(bool realism) {
    for (unsigned seed = 1;; ++seed) {
        const SxPaperTextureChoice c = SxChoosePaperTextures(seed, realism);
        if (c.first != c.second) return seed;
    }
}

class PaperTexture : public ResourcePictures {
protected:
    void PutAll(const std::string& prefix, int w, int h) {
        for (int n = 1; n <= 4; ++n) Put(SxPaperTextureName(prefix, n), *Picture(n, w, h));
    }
};

// ---- Choice and names ----

TEST(PaperTextureChoice, SameSeedSamePairAndAlwaysInRange) {
    int twice = 0;
    for (unsigned seed = 0; seed < 400; ++seed) {
        for (bool realism : {false, true}) {
            const SxPaperTextureChoice c = SxChoosePaperTextures(seed, realism);
            const SxPaperTextureChoice again = SxChoosePaperTextures(seed, realism);
            EXPECT_EQ(c.first, again.first);
            EXPECT_EQ(c.second, again.second);
            EXPECT_EQ(c.weight, again.weight);
            EXPECT_GE(c.first, 1);
            EXPECT_LE(c.first, 4);
            EXPECT_GE(c.second, 1);
            EXPECT_LE(c.second, 4);
            EXPECT_GE(c.weight, 0);
            EXPECT_LE(c.weight, 255);
            if (c.first == c.second) {
                // Only when the redraw lands in the same quarter again.
                const float f = realism ? 4.0f : 3.9999f;
                EXPECT_EQ(int(double(SxRandomFromSeed(4, int(seed))) * double(f) + 1.0), c.first) << seed;
                ++twice;
            }
        }
    }
    EXPECT_GT(twice, 0);  // one picture twice does happen
}

TEST(PaperTextureChoice, NamesAndTheShippedPictures) {
    EXPECT_EQ(SxPaperTextureName("Gouche", 2), "Gouche2.JPG");
    EXPECT_EQ(SxPaperTextureName("Realism-", 4), "Realism-4.JPG");
    // The application's resources hold all four pictures of both surfaces.
    for (int n = 1; n <= 4; ++n) {
        EXPECT_NE(SxFindPicture(SxPaperTextureName("Gouche", n)), "") << n;
        EXPECT_NE(SxFindPicture(SxPaperTextureName("Realism-", n)), "") << n;
    }
}

// ---- Lighting ----

TEST_F(PaperTexture, PaperLightsTheImageByTheBlendedPictures) {
    PutAll("Canvas-", 4, 3);
    const unsigned seed = SeedWithTwoPictures(false);
    const SxPaperTextureChoice c = SxChoosePaperTextures(seed, false);
    const auto painting = Painting(8, 6);
    for (float strength : {0.0f, 0.7f}) {
        auto got = CopyOf(*painting);
        SxApplyPaperTexture(got.get(), seed, "Canvas-", strength);
        auto expect = CopyOf(*painting);
        const auto heights = ExpectedTexture(c, 4, 3, 8, 6, SxSampleMode::Automatic);
        SxApplyTextureRelief(expect.get(), heights.get(), nullptr, 1.0f, -45.0f, 55.0f, strength * 45.0f + 10.0f, 0.0f,
                             0.0f);
        EXPECT_EQ(FirstDifference(*got, *expect), "") << strength;
        // Strength 0 still lights the surface (depth 10).
        EXPECT_NE(FirstDifference(*got, *painting), "") << strength;
    }
}

TEST_F(PaperTexture, GouacheMixesASharpenedNegativeOfThePainting) {
    PutAll("Gouche", 8, 6);
    const unsigned seed = SeedWithTwoPictures(false);
    const SxPaperTextureChoice c = SxChoosePaperTextures(seed, false);
    const auto painting = Painting(8, 6);
    auto got = CopyOf(*painting);
    SxApplyGouacheTexture(got.get(), seed, 0.5f, 1.5f);

    const auto texture = ExpectedTexture(c, 8, 6, 8, 6, SxSampleMode::Bilinear);
    SxImageAlphaByte heights(*painting);
    for (int64_t i = 0; i < heights.PixelCount(); ++i) heights.data[i] = SxAlphaByte(255 - heights.data[i]);
    SxUnsharpMaskAlpha(&heights, &heights, 2.2f, 0.8f);
    for (int64_t i = 0; i < heights.PixelCount(); ++i)
        heights.data[i] = SxAlphaByte(((heights.data[i] << 6) + texture->data[i] * 192 + 127) >> 8);
    auto expect = CopyOf(*painting);
    SxApplyTextureRelief(expect.get(), &heights, nullptr, 1.0f, -45.0f, 55.0f, (0.5f * 45.0f + 15.0f) * 1.5f, 0.0f,
                         0.35f);
    EXPECT_EQ(FirstDifference(*got, *expect), "");
}

TEST_F(PaperTexture, RealismMixesThePaintingsGrey) {
    PutAll("Realism-", 3, 2);
    const unsigned seed = SeedWithTwoPictures(true);
    const SxPaperTextureChoice c = SxChoosePaperTextures(seed, true);
    const auto painting = Painting(8, 6);
    auto got = CopyOf(*painting);
    SxApplyRealismTexture(got.get(), seed, 0.2f, 1.0f);

    const auto texture = ExpectedTexture(c, 3, 2, 8, 6, SxSampleMode::Bilinear);
    SxImageAlphaByte heights(*painting);
    for (int64_t i = 0; i < heights.PixelCount(); ++i)
        heights.data[i] = SxAlphaByte((texture->data[i] * 224 + heights.data[i] * 32 + 127) >> 8);
    auto expect = CopyOf(*painting);
    SxApplyTextureRelief(expect.get(), &heights, nullptr, 1.0f, -45.0f, 55.0f, 0.2f * 45.0f + 5.0f, 0.0f, 0.35f);
    EXPECT_EQ(FirstDifference(*got, *expect), "");
}

// ---- Without pictures ----

TEST_F(PaperTexture, AMissingPictureLeavesTheImage) {
    const auto painting = Painting(8, 6);
    auto image = CopyOf(*painting);
    // No pictures at all.
    SxApplyPaperTexture(image.get(), 3, "Canvas-", 1.0f);
    SxApplyGouacheTexture(image.get(), 3, 1.0f, 1.0f);
    SxApplyRealismTexture(image.get(), 3, 1.0f, 1.0f);
    EXPECT_EQ(FirstDifference(*image, *painting), "");

    // Only one picture of the chosen pair, or the other one damaged.
    const unsigned seed = SeedWithTwoPictures(false);
    const SxPaperTextureChoice c = SxChoosePaperTextures(seed, false);
    Put(SxPaperTextureName("Gouche", c.first), *Picture(1, 8, 6));
    SxApplyGouacheTexture(image.get(), seed, 1.0f, 1.0f);
    EXPECT_EQ(FirstDifference(*image, *painting), "");
    folder_.Write(SxPaperTextureName("Gouche", c.second), "GRY1 not a picture");
    SxApplyGouacheTexture(image.get(), seed, 1.0f, 1.0f);
    EXPECT_EQ(FirstDifference(*image, *painting), "");
    // With both present the surface is lit.
    Put(SxPaperTextureName("Gouche", c.second), *Picture(2, 8, 6));
    SxApplyGouacheTexture(image.get(), seed, 1.0f, 1.0f);
    EXPECT_NE(FirstDifference(*image, *painting), "");
}

TEST_F(PaperTexture, HostileArgumentsChangeNothing) {
    PutAll("Gouche", 5, 5);
    PutAll("Realism-", 5, 5);
    PutAll("P", 5, 5);
    const auto painting = Painting(8, 6);
    auto image = CopyOf(*painting);
    SxApplyPaperTexture(image.get(), 1, "P", kNaN);
    SxApplyGouacheTexture(image.get(), 1, kNaN, 1.0f);
    SxApplyGouacheTexture(image.get(), 1, 1.0f, kInf);
    SxApplyRealismTexture(image.get(), 1, kInf, 1.0f);
    SxApplyRealismTexture(image.get(), 1, 1.0f, kNaN);
    SxApplyPaperTexture(nullptr, 1, "P", 1.0f);
    EXPECT_EQ(FirstDifference(*image, *painting), "");
    SxImageRgbaBytes empty;
    SxApplyPaperTexture(&empty, 1, "P", 1.0f);
    SxApplyGouacheTexture(&empty, 1, 1.0f, 1.0f);
    SxApplyRealismTexture(&empty, 1, 1.0f, 1.0f);
    EXPECT_EQ(empty.width, 0);
    // A picture of one pixel is stretched over the whole image.
    Put("One1.JPG", *MakeGrey(1, 1, {10}));
    Put("One2.JPG", *MakeGrey(1, 1, {10}));
    Put("One3.JPG", *MakeGrey(1, 1, {10}));
    Put("One4.JPG", *MakeGrey(1, 1, {10}));
    SxApplyPaperTexture(image.get(), 1, "One", 1.0f);
}

}  // namespace
