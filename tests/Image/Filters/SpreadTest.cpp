/*
 * Tests SxSpreadAlpha and SxSpreadPixels, which rearrange the pixel values of a grey or colour
 * image using the random sequence from SxSeedRandom and SxNextRandom01. An amount of zero, NaN or
 * infinity, or a 1 x 1 image, must change nothing. A moderate amount must change the image, and
 * every resulting value must be a whole copy of one that was already present. The spread must also
 * leave the shared sequence where a fresh SxSeedRandom with the same seed would.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <set>

#include "Image/Core/SxHelpers.h"
#include "Image/Filters/SxSpread.h"
#include "support/TestImages.h"

namespace {

// A grey image whose bytes are all different (up to 256 pixels).
std::unique_ptr<SxImageAlphaByte> Numbered(int w, int h) {
    auto img = std::make_unique<SxImageAlphaByte>(w, h);
    // The 16 x 12 and 16 x 16 images used below have at most 256 pixels, so no byte value repeats.
    for (int i = 0; i < w * h; ++i) img->data[i] = uint8_t(i);
    return img;
}

TEST(Spread, AmountsThatMoveNothing) {
    struct Case {
        int w, h;
        float amount;
    };
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    for (const Case& c : {Case{16, 12, 0.0f}, Case{1, 1, 50.0f}, Case{16, 12, nan}, Case{16, 12, inf}}) {
        auto grey = Numbered(c.w, c.h);
        const std::vector<int> before = Bytes(*grey);
        SxSpreadAlpha(grey.get(), 3, c.amount);
        EXPECT_EQ(Bytes(*grey), before) << c.w << "x" << c.h << " amount " << c.amount;

        auto colour = MakeFilled(c.w, c.h, 0);
        // The first channel carries the index, so every colour word is distinct and a moved pixel
        // would show.
        for (int i = 0; i < c.w * c.h; ++i) colour->pixels[i] = SxPixelOf(SxMakeColorWord(uint8_t(i), 1, 2, uint8_t(i / 3)));
        const auto colourBefore = Words(*colour);
        SxSpreadPixels(colour.get(), 3, c.amount);
        EXPECT_EQ(Words(*colour), colourBefore) << c.w << "x" << c.h << " amount " << c.amount;
    }
    SxSpreadAlpha(nullptr, 1, 2.0f);
    SxSpreadPixels(nullptr, 1, 2.0f);
}

TEST(Spread, MovesOnlyCopiesOfExistingValues) {
    struct Case {
        float amount;
    };
    // 1e9 is so large that the test does not require a change, only that no value is invented.
    for (const Case& c : {Case{1.0f}, Case{3.0f}, Case{-2.5f}, Case{1e9f}}) {
        auto grey = Numbered(16, 16);
        const std::vector<int> before = Bytes(*grey);
        SxSpreadAlpha(grey.get(), 11, c.amount);
        const std::vector<int> after = Bytes(*grey);
        if (std::fabs(c.amount) < 1e6f) {
            EXPECT_NE(after, before) << c.amount;
        }
        // Whole values only: every byte is one the image held (they are all
        // different, so a torn or invented value would show).
        const std::set<int> known(before.begin(), before.end());
        for (int v : after) EXPECT_TRUE(known.count(v)) << v;

        auto colour = MakeFilled(16, 16, 0);
        for (int i = 0; i < 256; ++i) colour->pixels[i] = SxPixelOf(SxMakeColorWord(uint8_t(i), uint8_t(255 - i), 7, uint8_t(i)));
        const auto words = Words(*colour);
        SxSpreadPixels(colour.get(), 11, c.amount);
        const std::set<SxColorWord> knownWords(words.begin(), words.end());
        for (SxColorWord w : Words(*colour)) EXPECT_TRUE(knownWords.count(w)) << Describe(w);
    }
}

TEST(Spread, SeedsTheSharedSequence) {
    auto grey = Numbered(8, 8);
    SxSpreadAlpha(grey.get(), 1234, 2.0f);
    // The next draw after spreading must equal the first draw after reseeding with 1234, so the
    // spread leaves the shared sequence as if it had just been seeded with its seed.
    const float afterSpread = SxNextRandom01();
    SxSeedRandom(1234);
    EXPECT_EQ(afterSpread, SxNextRandom01());
}

}  // namespace
