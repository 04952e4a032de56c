// Relief lighting, the emboss, the shadow relief and the drop shadow.

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "Image/Core/SxImage.h"
#include "Image/Operations/SxRelief.h"
#include "support/TestImages.h"

namespace {

// Quiet NaN passed as the unusable number in the argument tables below.
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

// One linear congruential step that advances the caller's seed in place and returns the upper 24
// bits of the new 32-bit state. The same seed always gives the same sequence, so every picture
// built from it can be reproduced.
uint32_t NextRandom(uint32_t& seed) {
    seed = seed * 1664525u + 1013904223u;
    return seed >> 8;
}

// Opaque pixels with colours in 40..215, so that shading moves them visibly.
std::unique_ptr<SxImageRgbaBytes> Picture(int w, int h, uint32_t seed = 1) {
    // Four draws per pixel, in order. The first constructor argument takes any byte value; it is
    // the alpha, as the shading table's alpha-9 check shows. The three colour channels get 40 + n
    // % 176.
    auto img = std::make_unique<SxImageRgbaBytes>(w, h);
    // PixelCount is iterated as int64_t, so large pictures do not overflow the index.
    for (int64_t i = 0; i < img->PixelCount(); ++i)
        img->pixels[i] = SxRgbaBytes(uint8_t(NextRandom(seed)), uint8_t(40 + NextRandom(seed) % 176),
                                     uint8_t(40 + NextRandom(seed) % 176), uint8_t(40 + NextRandom(seed) % 176));
    return img;
}

// memset fills PixelCount bytes from data, so the buffer is treated as one contiguous byte per
// pixel with no row padding.
std::unique_ptr<SxImageAlphaByte> Grey(int w, int h, int value) {
    auto img = std::make_unique<SxImageAlphaByte>(w, h);
    std::memset(img->data, value, size_t(img->PixelCount()));
    return img;
}

// value(x, y) for every pixel.
template <class F>
std::unique_ptr<SxImageAlphaByte> GreyOf(int w, int h, F value) {
    // Writes go through GetRow, so row stride is respected. Results are truncated to uint8_t, so
    // values above 255 wrap modulo 256.
    auto img = std::make_unique<SxImageAlphaByte>(w, h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) img->GetRow(y)[x] = uint8_t(value(x, y));
    return img;
}

// Opaque white light pointing along the given vector, normalised to unit length. Every caller
// passes a nonzero vector, so n is never 0.
SxReliefLight LightToward(float x, float y, float z) {
    SxReliefLight light;
    light.color = SxRgbaBytes(255, 255, 255, 255);
    // Euclidean length. For (1, 0, 1) it is 1.41421, giving the direction (0.70711, 0, 0.70711).
    const float n = std::sqrt(x * x + y * y + z * z);
    light.direction[0] = x / n;
    light.direction[1] = y / n;
    light.direction[2] = z / n;
    return light;
}

// ---- Light ----

TEST(ReliefLight, DirectionFromDegrees) {
    // Azimuth 0 points toward -y and turns through +x at 90 to +y at 180. Elevation tilts the
    // direction toward +z: at (90, 45) the x and z components are both cos 45 = sin 45.
    struct Case {
        float azimuth, elevation, x, y, z;
    } cases[] = {
        {90, 90, 0, 0, 1},   // overhead
        {90, 0, 1, 0, 0},    // azimuth 90 is +x
        {180, 0, 0, 1, 0},   // azimuth 180 is +y (down the picture)
        {0, 0, 0, -1, 0},
        {90, 45, 0.70710678f, 0, 0.70710678f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.azimuth) + " " + std::to_string(c.elevation));
        const SxReliefLight light = SxMakeReliefLight(c.azimuth, c.elevation);
        EXPECT_NEAR(light.direction[0], c.x, 1e-6);
        EXPECT_NEAR(light.direction[1], c.y, 1e-6);
        EXPECT_NEAR(light.direction[2], c.z, 1e-6);
        // Whatever the angles, the made light is opaque white.
        EXPECT_EQ(SxColorWordOf(light.color), 0xFFFFFFFFu);
    }
}

// ---- Emboss ----

TEST(Emboss, FlatTextureScalesByTheTruncatedLight) {
    // trunc(255.9 sin el) / (255 sin el): 1.00055 at 55 degrees, 127/127.5 at 30.
    struct Case {
        // The expected outputs follow the truncated ratio above. At 30 degrees trunc(255.9 x 0.5)
        // = 127, so 255 x 127 / 127.5 = 254.0 and 100 gives 99.6, truncated to 99. At 55 degrees
        // 100 x 1.00055 stays 100. At 90 the ratio is exactly 1.
        float elevation;
        int in, out;
    } cases[] = {{55, 100, 100}, {30, 255, 254}, {30, 100, 99}, {90, 200, 200}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.elevation);
        // Alpha 77 is checked below to survive the shading.
        auto image = MakeFilled(6, 6, SxMakeColorWord(77, uint8_t(c.in), uint8_t(c.in), uint8_t(c.in)));
        // A flat texture of 90 makes every normal point straight up, so only the light's elevation
        // scales the colour. The arguments are scale 1, azimuth 10, depth 1 and ambient 0.
        SxEmbossTexture(image.get(), Grey(3, 3, 90).get(), 1.0f, 10.0f, c.elevation, 1.0f, 0.0f);
        for (int y = 0; y < 6; ++y) {
            for (int x = 0; x < 6; ++x) {
                // Every pixel outside this block must keep its input value exactly.
                const bool shaded = y >= 1 && y <= 3 && x <= 3;  // rows 1 .. h - 3, columns 0 .. w - 3
                const SxRgbaBytes p = image->GetRow(y)[x];
                // ASSERT stops at the first wrong pixel, so one failure does not flood the output
                // with 36 messages.
                ASSERT_EQ(p.red, shaded ? c.out : c.in) << x << ", " << y;
                ASSERT_EQ(p.blue, shaded ? c.out : c.in);
                ASSERT_EQ(p.alpha, 77);
            }
        }
    }
}

TEST(Emboss, SlopeAwayFromTheLightFallsToAmbient) {
    // Heights rising to the right (normal toward -x), 45 degrees of
    // elevation, a depth so large that Nz is 0. A light from +x (azimuth 0):
    // N.L < 0, shade = trunc(128 sin 45) = 90 and 200 x 90 / (255 sin 45) = 99.8.
    const auto texture = GreyOf(12, 6, [](int x, int) { return 10 * x; });
    auto away = MakeFilled(12, 6, SxMakeColorWord(255, 200, 200, 200));
    // Depth 1e9 drives Nz to 0, and ambient 128 sets the floor for the shade of a face turned away
    // from the light.
    SxEmbossTexture(away.get(), texture.get(), 1.0f, 0.0f, 45.0f, 1e9f, 128.0f);
    // Pixel (4, 2) is inside the shaded block, away from the untouched last columns and rows.
    EXPECT_EQ(away->GetRow(2)[4].red, 99);
    // A light from -x (azimuth 180): shade = N.L / |N| = 180, 200 x 180 / 180.3.
    auto toward = MakeFilled(12, 6, SxMakeColorWord(255, 200, 200, 200));
    SxEmbossTexture(toward.get(), texture.get(), 1.0f, 180.0f, 45.0f, 1e9f, 128.0f);
    // 200 x 180 / 180.3 = 199.67, truncated to 199.
    EXPECT_EQ(toward->GetRow(2)[4].red, 199);
}

// Each case carries one unusable argument and must leave every pixel as it was. The final
// null-image call only has to return.
TEST(Emboss, ArgumentsWithoutEffect) {
    const auto texture = GreyOf(5, 5, [](int x, int y) { return x * 40 + y; });
    const auto original = Picture(8, 8);
    // The two small cases shade nothing by the block rule of the flat test. With h = 3 the rows 1
    // .. h - 3 run 1 .. 0, and with w = 2 the columns 0 .. w - 3 run 0 .. -1.
    struct Case {
        const char* name;
        int w, h;
        const SxImageAlphaByte* texture;
        float scale, elevation, depth, ambient;
    } cases[] = {
        {"elevation 0", 8, 8, texture.get(), 1, 0, 1, 10},
        {"elevation below 0", 8, 8, texture.get(), 1, -30, 1, 10},
        {"scale 0", 8, 8, texture.get(), 0, 45, 1, 10},
        {"scale NaN", 8, 8, texture.get(), kNaN, 45, 1, 10},
        {"depth NaN", 8, 8, texture.get(), 1, 45, kNaN, 10},
        {"ambient infinite", 8, 8, texture.get(), 1, 45, 1, std::numeric_limits<float>::infinity()},
        {"no texture", 8, 8, nullptr, 1, 45, 1, 10},
        {"three rows", 8, 3, texture.get(), 1, 45, 1, 10},
        {"two columns", 2, 8, texture.get(), 1, 45, 1, 10},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The default seed gives every case the same picture for its size.
        auto image = Picture(c.w, c.h);
        const auto before = CopyOf(*image);
        // Azimuth is fixed at 30; the other arguments come from the case.
        SxEmbossTexture(image.get(), c.texture, c.scale, 30.0f, c.elevation, c.depth, c.ambient);
        EXPECT_EQ(FirstDifference(*image, *before), "");
    }
    // A null image must be ignored.
    SxEmbossTexture(nullptr, texture.get(), 1, 30, 45, 1, 10);
}

// ---- Pixel shading ----

TEST(ShadeReliefPixel, Table) {
    // Normals are passed unnormalised: tilted has length 1.414 and facing 1.0198.
    const float up[3] = {0, 0, 1};
    const float tilted[3] = {1, 0, 1};
    const float facing[3] = {1, 0, 0.2f};
    const float zero[3] = {0, 0, 0};
    struct Case {
        const char* name;
        const float* normal;
        SxReliefLight light;
        float strength, ambient, specular;
        // Expected red and green after shading; blue starts at 0 and is not checked.
        int out;  // red, from 100 (200 for the darkening rows)
        // Starting value of red and green.
        int in;
    } cases[] = {
        {"facing up, ambient 0", up, LightToward(1, 0, 1), 1, 0, 0.5f, 100, 100},
        {"facing up, ambient 0.1", up, LightToward(1, 0, 1), 1, 0.1f, 0, 125, 100},
        // d = 0.7071 below Lz = 1: 200 - 255 x 0.2929.
        {"tilted away", tilted, LightToward(0, 0, 1), 1, 0, 0, 125, 200},
        {"tilted away, half strength", tilted, LightToward(0, 0, 1), 0.5f, 0, 0, 162, 200},
        // d = 0.83205 above Lz = 0.70711: + 255 x 0.12494, specular 0.5 adds as much again.
        {"facing the light", facing, LightToward(1, 0, 1), 1, 0, 0, 131, 100},
        {"facing the light, specular", facing, LightToward(1, 0, 1), 1, 0, 0.5f, 163, 100},
        {"strength 0 keeps only the ambient", facing, LightToward(1, 0, 1), 0, 0.1f, 0.5f, 125, 100},
        {"zero normal", zero, LightToward(1, 0, 1), 1, 0.5f, 0.5f, 100, 100},
        {"clamped", facing, LightToward(1, 0, 1), 1, 1.0f, 0, 255, 100},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Alpha 9 is the first argument and must come back unchanged.
        SxRgbaBytes p(9, uint8_t(c.in), uint8_t(c.in), 0);
        // Traced examples. Ambient 0.1 facing up gives 100 + 25.5, truncated to 125. Tilted away
        // gives 200 - 74.7 = 125.3, which is 125, and half strength gives 200 - 37.35, which is
        // 162. Facing the light gives 100 + 31.86, which is 131, and the specular term adds as
        // much again for 163. Facing up with specular 0.5 changes nothing because d equals Lz.
        SxShadeReliefPixel(&p, c.normal, c.light, c.strength, c.ambient, c.specular);
        EXPECT_EQ(p.red, c.out);
        EXPECT_EQ(p.green, c.out);
        EXPECT_EQ(p.alpha, 9);
    }
}

// The 16-bit form takes (pixel, normal, opacity, ambient, specular, light) and scales the slope
// term by 4.
TEST(ShadeReliefPixel16, FourfoldSlopeAndOpacity) {
    const float tilted[3] = {1, 0, 1};
    // d = 0.7071 below Lz = 1: 200 - 4 x 0.2929 x 255 = -98.7, clamped to 0.
    SxRgbaBytes p(255, 200, 200, 200);
    SxShadeReliefPixel16(&p, tilted, 1.0f, 0.0f, 0.0f, LightToward(0, 0, 1));
    EXPECT_EQ(p.red, 0);
    // Opacity 0.5 moves the result halfway back toward 200.
    p = SxRgbaBytes(255, 200, 200, 200);
    SxShadeReliefPixel16(&p, tilted, 0.5f, 0.0f, 0.0f, LightToward(0, 0, 1));
    // 0 moved halfway back toward 200 gives 100.
    EXPECT_EQ(p.red, 100);
    // Opacity 0 leaves the pixel.
    p = SxRgbaBytes(255, 200, 200, 200);
    // Even with ambient 0.3, opacity 0 must leave the pixel, so opacity weights the ambient term
    // too.
    SxShadeReliefPixel16(&p, tilted, 0.0f, 0.3f, 0.0f, LightToward(0, 0, 1));
    EXPECT_EQ(p.red, 200);
    // Facing the light: + 4 x 0.12494 x 255 = 127.4; specular 0.01: + 2 x 0.01 x 0.2498 x 16 x 255 = 20.4.
    const float facing[3] = {1, 0, 0.2f};
    p = SxRgbaBytes(255, 50, 50, 50);
    SxShadeReliefPixel16(&p, facing, 1.0f, 0.0f, 0.01f, LightToward(1, 0, 1));
    // 50 + 127.4 + 20.4 = 197.8, truncated to 197.
    EXPECT_EQ(p.red, 197);
}

// ---- Texture relief ----

TEST(TextureRelief, FlatHeightsOrFullMaskKeepThePicture) {
    // A sloped texture, used only for the masked case.
    const auto slope = GreyOf(20, 16, [](int x, int y) { return (x * 13 + y * 7) % 256; });
    const auto full = Grey(20, 16, 255);
    struct Case {
        const char* name;
        const SxImageAlphaByte* texture;
        const SxImageAlphaByte* mask;
        float scale;
    } cases[] = {
        {"flat texture, no mask", Grey(4, 4, 120).release(), nullptr, 1.0f},
        {"flat texture enlarged", Grey(4, 4, 120).release(), nullptr, 3.5f},
        {"mask 255 everywhere", slope.get(), full.get(), 1.0f},
    };
    // The flat textures are raw pointers from release(), owned by the case and deleted at the end
    // of each pass. The slope stays with its unique_ptr.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto image = Picture(20, 16);
        const auto before = CopyOf(*image);
        // Arguments are (image, texture, mask, scale, azimuth -45, elevation 55, 3, ambient,
        // last).
        SxApplyTextureRelief(image.get(), c.texture, c.mask, c.scale, -45.0f, 55.0f, 3.0f, 0.0f, 0.35f);
        EXPECT_EQ(FirstDifference(*image, *before), "");
        if (c.texture != slope.get()) delete c.texture;
    }
}

// Without a mask, the one-pixel border must be untouched, every alpha kept, and more than 100 of
// the 18 x 14 = 252 inner pixels must change.
TEST(TextureRelief, SlopesShadeTheInsideOnly) {
    const auto slope = GreyOf(20, 16, [](int x, int y) { return (x * x * 3 + y * 11) % 256; });
    auto image = Picture(20, 16);
    const auto before = CopyOf(*image);
    SxApplyTextureRelief(image.get(), slope.get(), nullptr, 1.0f, -45.0f, 55.0f, 3.0f, 0.0f, 0.0f);
    int changed = 0;
    for (int y = 0; y < 16; ++y) {
        for (int x = 0; x < 20; ++x) {
            // Border pixels lie in the first or last column or row.
            const bool border = x == 0 || y == 0 || x == 19 || y == 15;
            const bool same = image->GetPixel(x, y) == before->GetPixel(x, y);
            if (border) {
                ASSERT_TRUE(same) << x << ", " << y;
            }
            changed += !same;
            ASSERT_EQ(image->GetRow(y)[x].alpha, before->GetRow(y)[x].alpha);
        }
    }
    EXPECT_GT(changed, 100);

    // A half mask shades by half: between the original and the full shading.
    auto half = CopyOf(*before);
    // A mask of 128 everywhere must land each inner red between the original and the unmasked
    // result. The temporary Grey image lives until the end of the full expression.
    SxApplyTextureRelief(half.get(), slope.get(), Grey(20, 16, 128).get(), 1.0f, -45.0f, 55.0f, 3.0f, 0.0f, 0.0f);
    for (int y = 1; y < 15; ++y) {
        for (int x = 1; x < 19; ++x) {
            const int o = before->GetRow(y)[x].red, f = image->GetRow(y)[x].red, m = half->GetRow(y)[x].red;
            ASSERT_GE(m, std::min(o, f)) << x << ", " << y;
            ASSERT_LE(m, std::max(o, f)) << x << ", " << y;
        }
    }
}

// Each case has one unusable argument: a mask of 9 x 10 for a 10 x 10 picture, scale 0, or a NaN
// azimuth or ambient.
TEST(TextureRelief, ArgumentsWithoutEffect) {
    const auto slope = GreyOf(10, 10, [](int x, int y) { return x * 20 + y; });
    const auto wrongMask = Grey(9, 10, 0);
    struct Case {
        const char* name;
        const SxImageAlphaByte* mask;
        float scale, azimuth, ambient;
    } cases[] = {
        {"mask of another size", wrongMask.get(), 1, 0, 0},
        {"scale 0 (needs tiling)", nullptr, 0, 0, 0},
        {"azimuth NaN", nullptr, 1, kNaN, 0},
        {"ambient NaN", nullptr, 1, 0, kNaN},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto image = Picture(10, 10);
        const auto before = CopyOf(*image);
        SxApplyTextureRelief(image.get(), slope.get(), c.mask, c.scale, c.azimuth, 55.0f, 3.0f, c.ambient, 0.0f);
        EXPECT_EQ(FirstDifference(*image, *before), "");
    }
    // A width of 2 leaves no inner column inside the one-pixel border, so even ambient 0.2 changes
    // nothing.
    auto tiny = Picture(2, 9);
    const auto tinyBefore = CopyOf(*tiny);
    SxApplyTextureRelief(tiny.get(), slope.get(), nullptr, 1.0f, 0, 55, 3, 0.2f, 0);
    EXPECT_EQ(FirstDifference(*tiny, *tinyBefore), "");
}

// ---- 16-bit relief ----

std::unique_ptr<SxImageAlpha16> Heights(int w, int h, int step) {
    auto heights = std::make_unique<SxImageAlpha16>(w, h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) heights->GetRow(y)[x] = uint16_t((x * step) % 65536);
    return heights;
}

// Mask columns 0..3 are 0, columns 4..7 are 255 and columns 8..11 are 128. The results are
// compared with a mask-free run on a copy.
TEST(Relief16, MaskSelectsAndRectIsClampedInPlace) {
    const int w = 12, h = 10;
    const auto heights = Heights(w, h, 3000);
    SxImageAlphaByte mask(w, h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) mask.GetRow(y)[x] = uint8_t(x < 4 ? 0 : x < 8 ? 255 : 128);
    auto image = Picture(w, h);
    const auto before = CopyOf(*image);
    auto full = CopyOf(*before);
    // The rectangle reaches past every edge and is expected to be clamped in place.
    SxRect rect(-5.0f, -3.0f, 100.0f, 50.0f);
    SxApplyRelief16(image.get(), heights.get(), &mask, &rect, 30.0f, 40.0f, 2000.0f, 0.0f, 0.2f);
    // The clamped rectangle ends at (w - 1, h - 1), so its right and bottom are inclusive pixel
    // indices.
    EXPECT_EQ(rect, SxRect(0.0f, 0.0f, 11.0f, 9.0f));
    SxApplyRelief16(full.get(), heights.get(), nullptr, nullptr, 30.0f, 40.0f, 2000.0f, 0.0f, 0.2f);
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            SCOPED_TRACE(std::to_string(x) + ", " + std::to_string(y));
            const SxRgbaBytes got = image->GetRow(y)[x], o = before->GetRow(y)[x], f = full->GetRow(y)[x];
            if (x < 4) {
                ASSERT_EQ(got, o);  // mask 0: skipped
            } else if (x < 8) {
                ASSERT_EQ(got, f);  // mask 255: fully shaded
            } else {
                ASSERT_GE(got.red, std::min(o.red, f.red));
                ASSERT_LE(got.red, std::max(o.red, f.red));
            }
        }
    }
    // The full run must differ from the original, otherwise the equality checks above would pass
    // trivially.
    EXPECT_NE(FirstDifference(*full, *before), "");
}

TEST(Relief16, FlatHeightsAndHostileArguments) {
    // A freshly constructed height image is used as flat, as the shadow scene and masks below also
    // assume.
    const SxImageAlpha16 flat(9, 7);
    auto image = Picture(9, 7);
    const auto before = CopyOf(*image);
    // Flat heights face up and ambient is 0, so nothing should change.
    SxApplyRelief16(image.get(), &flat, nullptr, nullptr, 10.0f, 60.0f, 1.0f, 0.0f, 0.0f);
    EXPECT_EQ(FirstDifference(*image, *before), "");  // facing up, no ambient

    const auto heights = Heights(9, 7, 5000);
    const SxImageAlpha16 other(8, 7);
    SxRect nanRect(kNaN, 0, 5, 5);
    // Each call has one unusable argument while ambient is 0.5, which would otherwise brighten
    // every pixel: heights of another size, a NaN rectangle, a NaN first angle, or no heights.
    SxApplyRelief16(image.get(), &other, nullptr, nullptr, 10, 60, 1, 0.5f, 0);
    SxApplyRelief16(image.get(), heights.get(), nullptr, &nanRect, 10, 60, 1, 0.5f, 0);
    SxApplyRelief16(image.get(), heights.get(), nullptr, nullptr, kNaN, 60, 1, 0.5f, 0);
    SxApplyRelief16(image.get(), nullptr, nullptr, nullptr, 10, 60, 1, 0.5f, 0);
    EXPECT_EQ(FirstDifference(*image, *before), "");
    // A rectangle of one pixel in the last column reads no column beyond it.
    SxRect corner(8, 6, 8, 6);
    // This has no assertion; it passes if the call returns without reading past the image.
    SxApplyRelief16(image.get(), heights.get(), nullptr, &corner, 10, 60, 1, 0.0f, 0);
}

// ---- Relief with shadows ----

struct ShadowScene {
    // A 40 x 30 scene where only the block x 20..29, y 10..19 has height 1000 and mask 255;
    // everything else stays 0.
    static constexpr int w = 40, h = 30;
    SxImageAlpha16 heights{w, h};
    SxImageAlphaByte mask{w, h};
    ShadowScene() {
        for (int y = 10; y < 20; ++y) {
            for (int x = 20; x < 30; ++x) {
                heights.GetRow(y)[x] = 1000;
                mask.GetRow(y)[x] = 255;
            }
        }
    }
};

// An overhead light at elevation 90 casts the shadow straight down, so exactly the masked pixels
// become the opaque black shadow colour and the rest stay white. Height scale is 97000 and blur is
// 0.
TEST(ReliefShadows, OverheadLightShadowsTheMaskedPixels) {
    ShadowScene scene;
    auto image = MakeFilled(ShadowScene::w, ShadowScene::h, 0xFFFFFFFFu);
    SxRenderReliefWithShadows(image.get(), &scene.heights, &scene.mask, nullptr, SxMakeColorWord(255, 0, 0, 0), 90.0f,
                              90.0f, 97000.0f, 1.0f, 0.0f);
    for (int y = 0; y < ShadowScene::h; ++y)
        for (int x = 0; x < ShadowScene::w; ++x)
            ASSERT_EQ(image->GetPixel(x, y), scene.mask.GetRow(y)[x] ? SxMakeColorWord(255, 0, 0, 0) : 0xFFFFFFFFu)
                << x << ", " << y;
}

TEST(ReliefShadows, ShadowFallsAwayFromTheLight) {
    // Light at azimuth 90 (from +x), elevation 45: tau = tan(7 pi / 8) = -0.414;
    // rise = 97000 / 65535 x (40 / 1024) x 0.25 x tau, about -0.006, so a
    // height step of 1000 casts about 6 pixels toward -x.
    ShadowScene scene;
    auto image = MakeFilled(ShadowScene::w, ShadowScene::h, 0xFFFFFFFFu);
    SxRenderReliefWithShadows(image.get(), &scene.heights, &scene.mask, nullptr, SxMakeColorWord(255, 0, 0, 0), 90.0f,
                              45.0f, 97000.0f, 0.0f, 0.0f);
    // Traced: 1000 x 0.006 = 6 columns of shadow to the left of the block's edge at x = 20, so x =
    // 15 is inside it.
    EXPECT_EQ(image->GetPixel(15, 15), SxMakeColorWord(255, 0, 0, 0));
    // x = 10 is beyond the shadow's reach.
    EXPECT_EQ(image->GetPixel(10, 15), 0xFFFFFFFFu);
    // This pixel is on the lit side of the block.
    EXPECT_EQ(image->GetPixel(35, 15), 0xFFFFFFFFu);
    // Row 5 is above the block, so no shadow falls there.
    EXPECT_EQ(image->GetPixel(15, 5), 0xFFFFFFFFu);
}

// With an empty mask, no mask, or a NaN height scale, the full-picture rectangle and blur 4 must
// still paint nothing.
TEST(ReliefShadows, NothingToPaint) {
    ShadowScene scene;
    const SxImageAlphaByte empty(ShadowScene::w, ShadowScene::h);
    struct Case {
        const char* name;
        const SxImageAlphaByte* mask;
        float heightScale, blur;
    } cases[] = {
        {"empty mask", &empty, 97000, 4},
        {"no mask", nullptr, 97000, 4},
        {"height scale NaN", &scene.mask, kNaN, 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto image = MakeFilled(ShadowScene::w, ShadowScene::h, 0xFFFFFFFFu);
        // The inclusive rectangle covers the whole 40 x 30 picture.
        SxRect rect(0, 0, 39, 29);
        SxRenderReliefWithShadows(image.get(), &scene.heights, c.mask, &rect, SxMakeColorWord(255, 0, 0, 0), 90.0f,
                                  45.0f, c.heightScale, 0.0f, c.blur);
        EXPECT_EQ(Words(*image), std::vector<SxColorWord>(40 * 30, 0xFFFFFFFFu));
    }
}

// Heights alternating between 0 and 65535 from column to column under a huge
// height scale and a diagonal light: every masked pixel's box reaches a
// corner of the picture. The work (the boxes' areas) is refused up front.
TEST(ReliefShadows, SteepHeightsUnderAHugeScaleAreRefused) {
    // Every pixel is masked, and the heights jump by 65535 at every column.
    SxImageAlpha16 heights(64, 64);
    SxImageAlphaByte mask(64, 64);
    for (int y = 0; y < 64; ++y) {
        for (int x = 0; x < 64; ++x) {
            heights.GetRow(y)[x] = x % 2 ? 65535 : 0;
            mask.GetRow(y)[x] = 255;
        }
    }
    auto image = MakeFilled(64, 64, 0xFFFFFFFFu);
    // Azimuth 135, elevation 30, height scale 1e9 and blur 2. The picture must stay all white.
    SxRenderReliefWithShadows(image.get(), &heights, &mask, nullptr, SxMakeColorWord(255, 0, 0, 0), 135.0f, 30.0f,
                              1e9f, 0.0f, 2.0f);
    EXPECT_EQ(Words(*image), std::vector<SxColorWord>(64 * 64, 0xFFFFFFFFu));
}

// ---- Drop shadow ----

TEST(DropShadow, OffsetAppliesOnce) {
    // One mask pixel at (5, 5), no blur: the shadow is that pixel moved by (3, 2).
    SxImageAlphaByte mask(16, 16);
    // This relies on the rest of the constructed mask being 0.
    mask.GetRow(5)[5] = 255;
    auto image = MakeFilled(16, 16, 0xFFFFFFFFu);
    // Arguments are (image, mask, colour, rect, blur, dx, dy). (5, 5) + (3, 2) lands at (8, 7).
    SxDrawDropShadow(image.get(), &mask, SxMakeColorWord(255, 10, 20, 30), nullptr, 0.0f, 3.0f, 2.0f);
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x)
            ASSERT_EQ(image->GetPixel(x, y), x == 8 && y == 7 ? SxMakeColorWord(255, 10, 20, 30) : 0xFFFFFFFFu)
                << x << ", " << y;

    // Half-transparent colour: effective alpha 255 x 128 / 255 = 128 over white.
    image = MakeFilled(16, 16, 0xFFFFFFFFu);
    // Offset -2 moves the pixel to (3, 5).
    SxDrawDropShadow(image.get(), &mask, SxMakeColorWord(128, 0, 0, 0), nullptr, 0.0f, -2.0f, 0.0f);
    const SxRgbaBytes p = image->GetRow(5)[3];
    EXPECT_EQ(p.alpha, 255);
    EXPECT_EQ(p.red, 127);
}

TEST(DropShadow, BlurSpreadsAroundTheOffsetPixel) {
    // The 4 x 4 mask square x, y 10..13 is selected by the inclusive rectangle.
    SxImageAlphaByte mask(30, 30);
    for (int y = 10; y < 14; ++y)
        for (int x = 10; x < 14; ++x) mask.GetRow(y)[x] = 255;
    auto image = MakeFilled(30, 30, 0xFFFFFFFFu);
    const SxRect rect(10, 10, 13, 13);
    // Blur 4 with offset (5, 5).
    SxDrawDropShadow(image.get(), &mask, SxMakeColorWord(255, 0, 0, 0), &rect, 4.0f, 5.0f, 5.0f);
    // Darkest on the square moved once (15..18), not on the square itself
    // (10..13) or moved twice (20..23); untouched away from it.
    int darkest = 255, dx = -1, dy = -1;
    for (int y = 0; y < 30; ++y)
        for (int x = 0; x < 30; ++x)
            if (image->GetRow(y)[x].red < darkest) darkest = image->GetRow(y)[x].red, dx = x, dy = y;
    EXPECT_LT(darkest, 200);
    EXPECT_TRUE(dx >= 15 && dx <= 18 && dy >= 15 && dy <= 18) << dx << ", " << dy;
    // (8, 8) and (27, 27) are outside the blurred shadow's reach.
    EXPECT_EQ(image->GetRow(8)[8].red, 255);
    EXPECT_EQ(image->GetRow(27)[27].red, 255);
}

// An inverted rectangle, a NaN rectangle or offset, or an offset far outside the image must paint
// nothing even though the mask is full.
TEST(DropShadow, ArgumentsWithoutEffect) {
    SxImageAlphaByte mask(10, 10);
    std::memset(mask.data, 255, 100);
    struct Case {
        const char* name;
        SxRect rect;
        float blur, dx, dy;
    } cases[] = {
        {"right left of left", SxRect(6, 0, 5, 9), 0, 0, 0},
        {"bottom above top", SxRect(0, 6, 9, 5), 0, 0, 0},
        {"NaN rectangle", SxRect(kNaN, 0, 5, 5), 0, 0, 0},
        {"NaN offset", SxRect(0, 0, 9, 9), 0, kNaN, 0},
        {"offset beyond the image", SxRect(0, 0, 9, 9), 2, 1e9f, -1e9f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto image = MakeFilled(10, 10, 0xFFFFFFFFu);
        SxDrawDropShadow(image.get(), &mask, SxMakeColorWord(255, 0, 0, 0), &c.rect, c.blur, c.dx, c.dy);
        EXPECT_EQ(Words(*image), std::vector<SxColorWord>(100, 0xFFFFFFFFu));
    }
    // Null image, then null mask: each call only has to return.
    SxDrawDropShadow(nullptr, &mask, 0xFF, nullptr, 1, 1, 1);
    auto image = MakeFilled(10, 10, 0xFFFFFFFFu);
    SxDrawDropShadow(image.get(), nullptr, 0xFF, nullptr, 1, 1, 1);
}

}  // namespace
