/*
 * Checks the grain operations by rebuilding their output in the test and comparing bytes.
 * SxAddGrain, SxAddGrainAlpha and SxGrainPixel get constant or pseudo-random pictures and
 * textures, and every output pixel is compared with a formula written out here. SxMakeGrainTexture
 * is compared byte for byte with ReferenceGrain, which rebuilds each texture pixel on its own from
 * the SxNoise step and amplitude tables and SxNoiseHash. The remaining tests feed NaN, infinite,
 * zero and negative sizes, oversized images, undersized or empty textures and null pointers, and
 * expect the picture to stay unchanged, stay defined or simply finish.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

#include "Image/Operations/SxGrain.h"
#include "Image/Operations/SxNoise.h"
#include "support/TestImages.h"

namespace {

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

// Sets every byte of a new 8-bit image to value; the memset covers PixelCount bytes, so it fills
// one byte per pixel.
std::unique_ptr<SxImageAlphaByte> ConstantGrey(int w, int h, int value) {
    auto g = std::make_unique<SxImageAlphaByte>(w, h);
    std::memset(g->data, value, size_t(g->PixelCount()));
    return g;
}

// Texture bytes computed pixel by pixel from the definition. The left lattice
// value of a column is found by looking back for the cell the sweep came
// from, instead of being carried along as the operation does.
class ReferenceGrain {
public:
    // Sets up the noise with fixed scale, period, octaves and persistence so that noise_.step and
    // noise_.amplitude give each octave's lattice step and weight. d_ is the pixel size in lattice
    // units: a = 6 and radius 1 give 2 * 1 * 0.4 = 0.8.
    ReferenceGrain(unsigned seed, float a, float radius) : seed_(seed) {
        SxNoiseInit(&noise_, int(seed));
        SxNoiseSetScale(&noise_, 5.0f);
        SxNoiseSetPeriod(&noise_, 20.0f);
        SxNoiseSetOctaves(&noise_, 4.0f);
        SxNoiseSetPersistence(&noise_, 0.75f);
        d_ = 2.0f * radius * (a / 15.0f);
    }

    // The lattice cell of column x in octave o, truncated toward zero. At radius one the next test
    // checks Cell(0,2) = Cell(0,3) = 1 and Cell(0,4) = 2.
    int Cell(int o, int x) const { return int(float(2 * x) * noise_.step[o] / d_); }

    // Sums four octaves of two-dimensional value noise. Each octave hashes two row keys,
    // interpolates the left and right lattice values of each row with the smoothstep w*w*(3-2w),
    // then interpolates between the rows, truncating to int at every stage. The weighted sum is
    // scaled by 1/257 and clamped to 0..255.
    int Pixel(int x, int y) const {
        int acc = 0;
        for (int o = 0; o < 4; ++o) {
            const float fy = float(2 * y) * noise_.step[o] / d_;
            const int iy = int(fy);
            const float wy = fy - float(iy);
            // Row keys are the hash of the row lattice index plus the seed, added in float and
            // then wrapped to 32 bits, so seeds above the int range still give a defined key.
            const int r0 = Wrap(float(SxNoiseHash(iy, int(seed_))) + float(seed_));
            const int r1 = Wrap(float(SxNoiseHash(iy + 1, int(seed_))) + float(seed_));
            const float fx = float(2 * x) * noise_.step[o] / d_;
            const int ix = int(fx);
            const float wx = fx - float(ix);
            // First column of this cell; the left values are the right values
            // of the cell visited just before it (column 0 starts at cell 0's left).
            int first = x;
            while (first > 0 && Cell(o, first - 1) == ix) --first;
            // When a step crosses several cells, the left lattice value belongs to the cell just
            // after the previous column's cell, not to ix. With 3.125 cells per pixel, column 0
            // lies in cell 0 and column 1 in cell 3, so column 1 interpolates from cell 1 to cell
            // 4.
            const int leftCell = first == 0 ? 0 : Cell(o, first - 1) + 1;
            const int l0 = int(SxNoiseHash(leftCell, r0));
            const int l1 = int(SxNoiseHash(leftCell, r1));
            const int rr0 = int(SxNoiseHash(ix + 1, r0));
            const int rr1 = int(SxNoiseHash(ix + 1, r1));
            // Row 0 and row 1 use the same column weight wx; each result is truncated to int
            // before the vertical blend.
            const int top = int(float(rr0 - l0) * wx * wx * (3.0f - 2.0f * wx) + float(l0));
            const int bottom = int(float(rr1 - l1) * wx * wx * (3.0f - 2.0f * wx) + float(l1));
            // The accumulator is truncated after each octave, so the order of the octaves affects
            // the result.
            acc = int(float(acc) + (float(bottom - top) * wy * wy * (3.0f - 2.0f * wy) + float(top)) *
                                       noise_.amplitude[o]);
        }
        // Divided in double; out-of-range sums clamp to 0 or 255.
        const int v = int(double(acc) / 257.0);
        return v < 0 ? 0 : v > 255 ? 255 : v;
    }

private:
    // Row keys beyond the int range (huge seeds) wrap modulo 2^32.
    static int Wrap(float v) { return int32_t(uint32_t(int64_t(v))); }

    unsigned seed_;
    SxNoise noise_;
    // Lattice spacing in pixels; every other value in the reference divides by it.
    float d_;
};

}  // namespace

// ---- Adding grain ----

struct ConstantCase {
    int texture;
    float amount;
    int channel;
    int expected;
};

class GrainConstantTexture : public testing::TestWithParam<ConstantCase> {};

// A uniform picture and texture must give channel + (texture - 127) * amount, truncated and
// clamped, on red, green and blue, while alpha stays at 77.
TEST_P(GrainConstantTexture, AddsTheDeviationTimesAmount) {
    const ConstantCase& c = GetParam();
    auto pic = MakeFilled(3, 2, SxMakeColorWord(77, uint8_t(c.channel), uint8_t(c.channel), uint8_t(c.channel)));
    auto grain = ConstantGrey(3, 2, c.texture);
    // Arguments after the texture are seed 0, a = 6 and radius 1; the last one is the amount.
    SxAddGrain(pic.get(), grain.get(), 0, 6.0f, 1.0f, c.amount);
    const SxColorWord expected = SxMakeColorWord(77, uint8_t(c.expected), uint8_t(c.expected), uint8_t(c.expected));
    for (SxColorWord w : Words(*pic)) EXPECT_EQ(Describe(w), Describe(expected)) << "texture " << c.texture;
}

// Negative amounts reverse the direction: texture 0 at -0.5 adds 63.5, so 10 becomes 73. With
// texture 127 and an infinite amount, 0 * inf is NaN, and the pixel stays at 100, the same as with
// a NaN amount. Texture 0 with -inf gives +inf, so the pixel saturates to 255.
INSTANTIATE_TEST_SUITE_P(Cases, GrainConstantTexture,
                         testing::Values(ConstantCase{127, 0.75f, 100, 100},   // neutral
                                         ConstantCase{255, 0.75f, 100, 196},   // + 128 * 0.75 = 96
                                         ConstantCase{255, 0.75f, 200, 255},   // clamped
                                         ConstantCase{0, 0.75f, 95, 0},        // - 95.25
                                         ConstantCase{0, 0.75f, 100, 4},       // 4.75 truncated
                                         ConstantCase{200, 1.0f, 10, 83},      // + 73
                                         ConstantCase{0, -0.5f, 10, 73},       // + 63.5, truncated
                                         ConstantCase{255, kNaN, 100, 100},    // NaN adds nothing
                                         ConstantCase{255, kInf, 100, 255},    // saturates
                                         ConstantCase{0, kInf, 100, 0},
                                         ConstantCase{127, kInf, 100, 100},    // neutral stays neutral
                                         ConstantCase{0, -kInf, 100, 255}));

// Random pictures and textures are compared pixel by pixel with the formula, for several amounts
// and widths.
TEST(AddGrain, EveryPixelFollowsTheFormula) {
    // Widths that are not a multiple of four run both the four-pixel path and
    // the pixel-by-pixel path; the texture is one column wider than the picture.
    for (const float amount : {0.1f, 0.75f, -2.0f, 1.0f, 300.0f}) {
        for (const int w : {1, 4, 7, 13}) {
            const int h = 5;
            auto pic = std::make_unique<SxImageRgbaBytes>(w, h);
            SxImageAlphaByte grain(w + 1, h);
            // A linear congruential sequence seeded from the width makes the data deterministic
            // for each size.
            uint32_t seed = uint32_t(w * 7 + 1);
            for (int64_t i = 0; i < pic->PixelCount(); ++i) {
                seed = seed * 1664525u + 1013904223u;
                SxStoreWord(&pic->pixels[i], seed ^ (seed >> 11));
            }
            for (int64_t i = 0; i < grain.PixelCount(); ++i) {
                seed = seed * 1664525u + 1013904223u;
                grain.data[i] = SxAlphaByte(seed >> 24);
            }
            SxImageRgbaBytes before(*pic);
            SxAddGrain(pic.get(), &grain, 0, 6.0f, 1.0f, amount);
            // Amounts above 256 act as 256, so 300 must give the same bytes as 256.
            const float k = amount > 256.0f ? 256.0f : amount;
            for (int y = 0; y < h; ++y) {
                for (int x = 0; x < w; ++x) {
                    const SxRgbaBytes b = before.GetRow(y)[x];
                    const float t = float(grain.GetRow(y)[x] - 127) * k;
                    auto add = [t](uint8_t c) {
                        const float v = float(c) + t;
                        // Positive sums are truncated toward zero; out-of-range sums clamp to
                        // 0..255.
                        return uint8_t(v < 0.0f ? 0 : v > 255.0f ? 255 : int(v));
                    };
                    const SxRgbaBytes want(b.alpha, add(b.red), add(b.green), add(b.blue));
                    ASSERT_EQ(pic->GetRow(y)[x], want) << "amount " << amount << " w " << w << " at " << x << "," << y;
                }
            }
        }
    }
}

// The texture is one column wider than the picture, and its third column holds 0, which must never
// be read. Pixel (0,1) therefore uses texture byte 147 at index 3: 100 + 20 = 120.
TEST(AddGrain, ReadsTheTextureWithItsOwnRowLength) {
    auto pic = MakeFilled(2, 2, SxMakeColorWord(9, 100, 100, 100));
    auto grain = MakeGrey(3, 2, {127, 137, 0, 147, 157, 0});
    SxAddGrain(pic.get(), grain.get(), 0, 6.0f, 1.0f, 1.0f);
    EXPECT_EQ(pic->GetPixel(0, 0), SxMakeColorWord(9, 100, 100, 100));
    EXPECT_EQ(pic->GetPixel(1, 0), SxMakeColorWord(9, 110, 110, 110));
    EXPECT_EQ(pic->GetPixel(0, 1), SxMakeColorWord(9, 120, 120, 120));
    EXPECT_EQ(pic->GetPixel(1, 1), SxMakeColorWord(9, 130, 130, 130));
}

// A texture narrower or shorter than the picture, or an empty one, leaves every word unchanged. A
// null picture must just return.
TEST(AddGrain, TextureSmallerThanThePictureIsRefused) {
    auto pic = MakeFilled(3, 3, SxMakeColorWord(9, 100, 100, 100));
    const auto before = Words(*pic);
    for (const auto& [w, h] : {std::pair{2, 3}, std::pair{3, 2}}) {
        auto grain = ConstantGrey(w, h, 255);
        SxAddGrain(pic.get(), grain.get(), 0, 6.0f, 1.0f, 1.0f);
        EXPECT_EQ(Words(*pic), before);
    }
    SxImageAlphaByte empty;
    SxAddGrain(pic.get(), &empty, 0, 6.0f, 1.0f, 1.0f);
    EXPECT_EQ(Words(*pic), before);
    SxAddGrain(nullptr, &empty, 0, 6.0f, 1.0f, 1.0f);
}

// With no texture, one is generated. Two runs give equal bytes, alpha is kept, and red equals
// green because each pixel adds one texture value to all channels. More than a quarter of the
// pixels must move away from 128.
TEST(AddGrain, GrowsABlurredNoiseTextureWhenNoneIsGiven) {
    auto pic = MakeFilled(64, 48, SxMakeColorWord(200, 128, 128, 128));
    SxAddGrain(pic.get(), nullptr, 0, 6.0f, 1.0f, 1.0f);
    auto again = MakeFilled(64, 48, SxMakeColorWord(200, 128, 128, 128));
    SxAddGrain(again.get(), nullptr, 0, 6.0f, 1.0f, 1.0f);
    EXPECT_EQ(Words(*pic), Words(*again));  // same tables within one process
    int changed = 0;
    for (SxColorWord w : Words(*pic)) {
        EXPECT_EQ(SxWordAlpha(w), 200);
        EXPECT_EQ(SxWordRed(w), SxWordGreen(w));
        if (SxWordRed(w) != 128) ++changed;
    }
    EXPECT_GT(changed, 64 * 48 / 4);
}

// Degenerate radii must terminate. NaN, zero and negative radii change nothing, and any radius
// keeps alpha at 200.
TEST(AddGrain, DegenerateRadiiWithoutTextureFinishAndLeaveAlpha) {
    // NaN, zero and negative radii give the neutral texture (nothing changes);
    // huge ones a flat texture; none of them hangs.
    for (float radius : {kNaN, 0.0f, -3.0f}) {
        auto pic = MakeFilled(40, 30, SxMakeColorWord(200, 90, 100, 110));
        const auto before = Words(*pic);
        SxAddGrain(pic.get(), nullptr, 0, 6.0f, radius, 1.0f);
        EXPECT_EQ(Words(*pic), before) << radius;
    }
    for (float radius : {1e30f, kInf, 1e-30f}) {
        auto pic = MakeFilled(40, 30, SxMakeColorWord(200, 90, 100, 110));
        SxAddGrain(pic.get(), nullptr, 0, 6.0f, radius, 1.0f);
        for (SxColorWord w : Words(*pic)) EXPECT_EQ(SxWordAlpha(w), 200) << radius;
    }
}

// ---- The noise texture ----

struct TextureCase {
    int width;
    int height;
    unsigned seed;
    float radius;
};

class GrainTextureMatchesDefinition : public testing::TestWithParam<TextureCase> {};

// Every byte of the generated texture must equal ReferenceGrain::Pixel with the same seed, a and
// radius.
TEST_P(GrainTextureMatchesDefinition, EveryByte) {
    const TextureCase& c = GetParam();
    SxImageAlphaByte tex(c.width, c.height);
    SxMakeGrainTexture(&tex, c.seed, 6.0f, c.radius);
    const ReferenceGrain ref(c.seed, 6.0f, c.radius);
    for (int y = 0; y < c.height; ++y)
        for (int x = 0; x < c.width; ++x)
            ASSERT_EQ(int(tex.GetRow(y)[x]), ref.Pixel(x, y)) << "x=" << x << " y=" << y;
}

// Seed 4000000000 exceeds the int range and exercises the 32-bit wrap of the row keys.
INSTANTIATE_TEST_SUITE_P(Cases, GrainTextureMatchesDefinition,
                         testing::Values(
                             // D = 0.8: the finest octave crosses more than three cells per pixel.
                             TextureCase{37, 6, 0, 1.0f}, TextureCase{37, 6, 123, 1.0f},
                             TextureCase{50, 9, 0, 2.7f}, TextureCase{20, 20, 0, 0.3f},
                             TextureCase{16, 4, 4000000000u, 5.0f}));

// With d = 0.8, octave 0 moves one cell every two pixels, while octave 3 is at cell 25 by column
// 8.
TEST(GrainTexture, CoarsestOctaveAdvancesOneCellEveryTwoPixelsAtRadiusOne) {
    const ReferenceGrain ref(0, 6.0f, 1.0f);
    EXPECT_EQ(ref.Cell(0, 2), 1);
    EXPECT_EQ(ref.Cell(0, 3), 1);
    EXPECT_EQ(ref.Cell(0, 4), 2);
    EXPECT_EQ(ref.Cell(3, 8), 25);  // finest octave: 3.125 cells per pixel
}

// Columns on both sides of 32767 and 32768, and the last two columns, must still match the
// reference.
TEST(GrainTexture, WiderThan32767Columns) {
    // Rows and columns are counted in 32 bits.
    const int w = 40000;
    SxImageAlphaByte tex(w, 2);
    SxMakeGrainTexture(&tex, 0, 6.0f, 1.0f);
    const ReferenceGrain ref(0, 6.0f, 1.0f);
    for (int x : {0, 1, 32766, 32767, 32768, 32769, 39998, 39999})
        for (int y = 0; y < 2; ++y) EXPECT_EQ(int(tex.GetRow(y)[x]), ref.Pixel(x, y)) << "x=" << x;
}

// The same check for rows on both sides of 32767.
TEST(GrainTexture, TallerThan32767Rows) {
    const int h = 33000;
    SxImageAlphaByte tex(1, h);
    SxMakeGrainTexture(&tex, 0, 6.0f, 1.0f);
    const ReferenceGrain ref(0, 6.0f, 1.0f);
    for (int y : {0, 32767, 32768, 32999}) EXPECT_EQ(int(tex.GetRow(y)[0]), ref.Pixel(0, y)) << "y=" << y;
}

// A zero, negative or NaN a or radius gives 127 everywhere, the value that adds nothing in
// SxAddGrain.
TEST(GrainTexture, DegenerateSizesGiveTheNeutralTexture) {
    struct Case {
        float a;
        float radius;
    };
    for (const Case c : {Case{6.0f, 0.0f}, Case{6.0f, -1.0f}, Case{6.0f, kNaN}, Case{0.0f, 1.0f},
                         Case{kNaN, 1.0f}, Case{-6.0f, 1.0f}}) {
        SxImageAlphaByte tex(9, 4);
        SxMakeGrainTexture(&tex, 0, c.a, c.radius);
        for (int v : Bytes(tex)) EXPECT_EQ(v, 127) << "a=" << c.a << " radius=" << c.radius;
    }
}

// An infinite radius makes each row flat, equal to its first byte. A tiny radius and a null
// texture only have to return.
TEST(GrainTexture, HugeAndTinyRadiiStayDefined) {
    SxImageAlphaByte flat(30, 3);
    SxMakeGrainTexture(&flat, 0, 6.0f, kInf);
    for (int y = 0; y < 3; ++y)
        for (int x = 1; x < 30; ++x) EXPECT_EQ(flat.GetRow(y)[x], flat.GetRow(y)[0]);
    SxImageAlphaByte fine(300, 3);
    SxMakeGrainTexture(&fine, 0, 6.0f, 1e-30f);  // lattice positions beyond the int range
    SxMakeGrainTexture(nullptr, 0, 6.0f, 1.0f);
}

// ---- 8-bit pictures and single pixels ----

struct AlphaCase {
    int picture;
    int texture;
    float amount;
    int expected;
};

class GrainAlphaCases : public testing::TestWithParam<AlphaCase> {};

// The result blends the picture with the full grain in 8-bit fixed point. The amount is clamped to
// 0..1, and NaN acts as 0. Amount 0.5: (100*128 + 173*128 + 127) >> 8 = 136.
TEST_P(GrainAlphaCases, MixesInFixedPoint) {
    const AlphaCase& c = GetParam();
    auto pic = ConstantGrey(2, 2, c.picture);
    auto grain = ConstantGrey(2, 2, c.texture);
    SxAddGrainAlpha(pic.get(), grain.get(), 0, 6.0f, 1.0f, c.amount);
    for (int v : Bytes(*pic)) EXPECT_EQ(v, c.expected) << c.picture << " " << c.texture << " " << c.amount;
}

INSTANTIATE_TEST_SUITE_P(Cases, GrainAlphaCases,
                         testing::Values(AlphaCase{100, 200, 0.0f, 100},   // k = 256: unchanged
                                         AlphaCase{100, 200, 1.0f, 173},   // k = 0: the full grain
                                         AlphaCase{100, 200, 0.5f, 136},   // (12800 + 22144 + 127) >> 8
                                         AlphaCase{250, 200, 1.0f, 255},   // clamped
                                         AlphaCase{10, 0, 1.0f, 0},
                                         AlphaCase{100, 200, 2.0f, 173},   // beyond 1 acts as 1
                                         AlphaCase{100, 200, -1.0f, 100},  // below 0 acts as 0
                                         AlphaCase{100, 200, kNaN, 100}));

// A texture of 150 adds 23 per channel. The result is clamped, then moved back toward the original
// by (1 - amount). Green 240 + 23 clamps to 255; at 0.5 it returns halfway to 247, red 100 goes to
// 111 and blue 10 to 21. NaN acts as 0.
TEST(GrainPixel, AddsThenMovesBackByOneMinusAmount) {
    struct Case {
        float amount;
        SxRgbaBytes expected;
    };
    for (const Case c : {Case{1.0f, SxRgbaBytes(13, 123, 255, 33)}, Case{0.0f, SxRgbaBytes(13, 100, 240, 10)},
                         Case{0.5f, SxRgbaBytes(13, 111, 247, 21)}, Case{kNaN, SxRgbaBytes(13, 100, 240, 10)}}) {
        SxRgbaBytes p(13, 100, 240, 10);
        SxGrainPixel(&p, 150, c.amount);
        EXPECT_EQ(p, c.expected) << c.amount;
    }
    SxRgbaBytes q(13, 100, 240, 30);
    // A texture of 0 subtracts 127: 100 and 30 clamp to 0, and 240 becomes 113.
    SxGrainPixel(&q, 0, 1.0f);  // - 127, clamped
    EXPECT_EQ(q, SxRgbaBytes(13, 0, 113, 0));
}
