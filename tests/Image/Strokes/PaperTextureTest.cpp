// Paper textures: the seeded choice of pictures, the picture names, the
// height maps lit over the image, and what happens without the pictures. The
// pictures come from a scratch resource folder through the grey test decoder.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "Image/Core/SxHelpers.h"
#include "Image/Core/SxImage.h"
#include "Formats/SxPictureFiles.h"
#include "Image/Operations/SxEffectOps.h"
#include "Image/Operations/SxRelief.h"
#include "Image/Strokes/SxPaperTexture.h"
#include "support/GreyPictures.h"
#include "support/TestImages.h"

namespace {

// NaN and infinity serve as strength and scale arguments that must be rejected.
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
        // Both pictures are inverted before blending, and +127 rounds. For example, first 100,
        // second 200 and weight 128 give (25600 + 12800 + 127) >> 8 = 150.
        t->data[i] = SxAlphaByte((second * c.weight + first * (256 - c.weight) + 127) >> 8);
    }
    return t;
}

void CopyBytes(SxImageAlphaByte& to, const SxImageAlphaByte& from) {
    // Copies PixelCount bytes of from, so to must be at least as large.
    std::copy_n(from.data, from.PixelCount(), to.data);
}

// A seed whose two pictures differ.
unsigned SeedWithTwoPictures(bool realism) {
    // Has no upper bound: it returns the first seed, counting up from 1, whose pair differs.
    for (unsigned seed = 1;; ++seed) {
        const SxPaperTextureChoice c = SxChoosePaperTextures(seed, realism);
        if (c.first != c.second) return seed;
    }
}

class PaperTexture : public ResourcePictures {
protected:
    void PutAll(const std::string& prefix, int w, int h) {
        // Writes pictures 1 to 4 under the names the surface expects, each with its own pattern,
        // through ResourcePictures::Put.
        for (int n = 1; n <= 4; ++n) Put(SxPaperTextureName(prefix, n), *Picture(n, w, h));
    }
};

// ---- Choice and names ----

TEST(PaperTextureChoice, SameSeedSamePairAndAlwaysInRange) {
    // Counts the seed and mode combinations whose two picks are the same picture.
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
                // Traces the second draw. If the draw were 0.6, realism would give 0.6 * 4 + 1 =
                // 3.4, truncated to picture 3.
                EXPECT_EQ(int(double(SxRandomFromSeed(4, int(seed))) * double(f) + 1.0), c.first) << seed;
                ++twice;
            }
        }
    }
    EXPECT_GT(twice, 0);  // one picture twice does happen
}

TEST(PaperTextureChoice, NamesAndTheShippedPictures) {
    // A name is the prefix, the number and ".JPG", with nothing inserted between them.
    EXPECT_EQ(SxPaperTextureName("Gouche", 2), "Gouche2.JPG");
    EXPECT_EQ(SxPaperTextureName("Realism-", 4), "Realism-4.JPG");
    // The application's resources hold all four pictures of both surfaces.
    for (int n = 1; n <= 4; ++n) {
        // An empty result counts as not found.
        EXPECT_NE(SxFindPicture(SxPaperTextureName("Gouche", n)), "") << n;
        EXPECT_NE(SxFindPicture(SxPaperTextureName("Realism-", n)), "") << n;
    }
}

// ---- Lighting ----

TEST_F(PaperTexture, EachSurfaceLightsTheImageByItsHeightMap) {
    using Heights = void (*)(SxImageAlphaByte& heights, const SxImageAlphaByte& texture);
    // Each row pairs a surface's entry point with how its expected height map is built and the
    // relief depth and specular it should use. The depths come to 32.5 for Canvas, 56.25 for
    // Gouche and 41.25 for Realism.
    const struct {
        const char* prefix;
        int pictureWidth, pictureHeight;  // resized to the 8 x 6 image
        bool realism;
        SxSampleMode mode;
        void (*apply)(SxImageRgbaBytes* image, unsigned seed, float strength);
        Heights heights;  // from the painting's grey and the blended texture
        float depth;      // at strength 0.5 and scale 1.5
        float specular;
    } cases[] = {
        {"Canvas-", 4, 3, false, SxSampleMode::Automatic,
         [](SxImageRgbaBytes* image, unsigned seed, float strength) {
             SxApplyPaperTexture(image, seed, "Canvas-", strength);
         },
         [](SxImageAlphaByte& h, const SxImageAlphaByte& t) { CopyBytes(h, t); }, 0.5f * 45.0f + 10.0f,
         0.0f},
        {"Gouche", 8, 6, false, SxSampleMode::Bilinear,
         [](SxImageRgbaBytes* image, unsigned seed, float strength) {
             SxApplyGouacheTexture(image, seed, strength, 1.5f);
         },
         [](SxImageAlphaByte& h, const SxImageAlphaByte& t) {
             // A quarter of the sharpened negative, three quarters texture.
             for (int64_t i = 0; i < h.PixelCount(); ++i) h.data[i] = SxAlphaByte(255 - h.data[i]);
             SxUnsharpMaskAlpha(&h, &h, 2.2f, 0.8f);
             for (int64_t i = 0; i < h.PixelCount(); ++i)
                 h.data[i] = SxAlphaByte(((h.data[i] << 6) + t.data[i] * 192 + 127) >> 8);
         },
         (0.5f * 45.0f + 15.0f) * 1.5f, 0.35f},
        {"Realism-", 3, 2, true, SxSampleMode::Bilinear,
         [](SxImageRgbaBytes* image, unsigned seed, float strength) {
             SxApplyRealismTexture(image, seed, strength, 1.5f);
         },
         [](SxImageAlphaByte& h, const SxImageAlphaByte& t) {
             for (int64_t i = 0; i < h.PixelCount(); ++i)
                 h.data[i] = SxAlphaByte((t.data[i] * 224 + h.data[i] * 32 + 127) >> 8);
         },
         (0.5f * 45.0f + 5.0f) * 1.5f, 0.35f},
    };
    const auto painting = Painting(8, 6);
    for (const auto& c : cases) {
        // Pictures are rewritten for each case at that case's size. Canvas scales 4 x 3 and
        // Realism scales 3 x 2 up to the 8 x 6 image, while Gouche is already 8 x 6.
        PutAll(c.prefix, c.pictureWidth, c.pictureHeight);
        // A pair of different pictures makes the blend weight matter.
        const unsigned seed = SeedWithTwoPictures(c.realism);
        auto got = CopyOf(*painting);
        c.apply(got.get(), seed, 0.5f);

        const auto texture = ExpectedTexture(SxChoosePaperTextures(seed, c.realism), c.pictureWidth,
                                             c.pictureHeight, 8, 6, c.mode);
        // The height map starts as the painting's grey, converted from its RGBA pixels.
        SxImageAlphaByte heights(*painting);
        c.heights(heights, *texture);
        auto expect = CopyOf(*painting);
        // The other relief arguments are the same constants for every surface, so only the height
        // map, depth and specular tell the surfaces apart.
        SxApplyTextureRelief(expect.get(), &heights, nullptr, 1.0f, -45.0f, 55.0f, c.depth, 0.0f, c.specular);
        EXPECT_EQ(FirstDifference(*got, *expect), "") << c.prefix;

        // Strength 0 still lights the surface.
        auto flat = CopyOf(*painting);
        c.apply(flat.get(), seed, 0.0f);
        // The constant part of the depth stays at strength 0: 10 for Canvas, 15 * 1.5 = 22.5 for
        // Gouche and 5 * 1.5 = 7.5 for Realism. The image therefore still changes.
        EXPECT_NE(FirstDifference(*flat, *painting), "") << c.prefix;
    }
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
    // Only the first picture of the chosen pair exists, which is not enough to light the image.
    Put(SxPaperTextureName("Gouche", c.first), *Picture(1, 8, 6));
    SxApplyGouacheTexture(image.get(), seed, 1.0f, 1.0f);
    EXPECT_EQ(FirstDifference(*image, *painting), "");
    // Bytes the grey decoder cannot read count as a missing picture.
    folder_.Write(SxPaperTextureName("Gouche", c.second), "GRY1 not a picture");
    SxApplyGouacheTexture(image.get(), seed, 1.0f, 1.0f);
    EXPECT_EQ(FirstDifference(*image, *painting), "");
    // With both present the surface is lit.
    Put(SxPaperTextureName("Gouche", c.second), *Picture(2, 8, 6));
    SxApplyGouacheTexture(image.get(), seed, 1.0f, 1.0f);
    EXPECT_NE(FirstDifference(*image, *painting), "");
}

TEST_F(PaperTexture, HostileArgumentsChangeNothing) {
    // The pictures exist, so any refusal comes from the arguments rather than from missing files.
    PutAll("Gouche", 5, 5);
    PutAll("Realism-", 5, 5);
    PutAll("P", 5, 5);
    const auto painting = Painting(8, 6);
    auto image = CopyOf(*painting);
    // NaN or infinite strength or scale, and a null image, must all leave the image unchanged.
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
    // A zero-size image stays zero-size after all three calls.
    EXPECT_EQ(empty.width, 0);
    // A picture of one pixel is stretched over the whole image.
    Put("One1.JPG", *MakeGrey(1, 1, {10}));
    Put("One2.JPG", *MakeGrey(1, 1, {10}));
    Put("One3.JPG", *MakeGrey(1, 1, {10}));
    Put("One4.JPG", *MakeGrey(1, 1, {10}));
    // No result is checked here: the call only has to finish while stretching 1 x 1 pictures over
    // 8 x 6.
    SxApplyPaperTexture(image.get(), 1, "One", 1.0f);
}

}  // namespace
