// The eight-pixel paths of multiply, desaturate, brightness and contrast,
// colourise and the box blurs give the bytes of the narrower paths, on
// awkward sizes and on pixels that reach every edge case.

#include <gtest/gtest.h>

#include <limits>
#include <string>

#include "Image/Operations/SxBlendTables.h"
#include "Image/Operations/SxBlur.h"
#include "Image/Operations/SxEffectOps.h"
#include "support/EdgeImages.h"
#include "support/ForcedThreads.h"
#include "support/ForcedVectorLevel.h"

namespace {

// The NaN and infinity values go into the desaturate, brightness-contrast and colourise settings,
// so every level must agree on non-finite input as well as on ordinary numbers.
const float kNan = std::numeric_limits<float>::quiet_NaN();
const float kInf = std::numeric_limits<float>::infinity();

// op(image) changes a copy of EdgeTestImage(size, seed) on every level.
template <typename Op>
void ExpectSameOnLevelsForEverySize(uint32_t seed, Op&& op) {
    for (const EdgeSize size : kEdgeSizes) {
        SCOPED_TRACE(testing::Message() << size.width << "x" << size.height);
        const auto base = EdgeTestImage(size.width, size.height, seed);
        ExpectSameBytesOnVectorLevels([&] {
            // The base image is copied inside the lambda, so each level starts from the same
            // pixels and never from another level's output; op then works on that copy in place.
            SxImageRgbaBytes image(*base);
            op(image);
            return BytesOf(image);
        });
    }
}

TEST(EffectVectorLevels, MultiplyIsTheSameOnEveryLevel) {
    // The area has a fractional bound, so the rounding of its edges is compared on every level,
    // alongside the whole image that nullptr selects.
    const SxRect rect(2.0f, 0.0f, 200.5f, 6.0f);
    for (const EdgeSize size : kEdgeSizes) {
        SCOPED_TRACE(testing::Message() << size.width << "x" << size.height);
        const auto first = EdgeTestImage(size.width, size.height, 3);
        // The two sources and the destination use three different seeds (3, 0x48 and 0xC2), so no
        // two inputs share their pixels.
        const auto second = EdgeTestImage(size.width, size.height, 0x40u + 8);
        for (const bool inPlace : {true, false}) {
            for (const SxRect* area : {static_cast<const SxRect*>(nullptr), &rect}) {
                ExpectSameBytesOnVectorLevels([&] {
                    // The destination starts from its own pattern rather than blank, so any pixel
                    // left outside the area must keep those bytes on every level.
                    SxImageRgbaBytes dst(*EdgeTestImage(size.width, size.height, 0xC0u + 2));
                    if (inPlace) {
                        // In place, dst is also the first source: the first image's pixels are
                        // copied in, so the blend reads and writes one buffer.
                        dst.CopyPixelsFrom(*first);
                        SxBlendMultiply(&dst, &dst, second.get(), area);
                    } else {
                        SxBlendMultiply(&dst, first.get(), second.get(), area);
                    }
                    return BytesOf(dst);
                });
            }
        }
    }
}

TEST(EffectVectorLevels, DesaturateIsTheSameOnEveryLevel) {
    struct Setting {
        float wr, wg, wb, amount;
    };
    // The settings cover ordinary weight sets, weights that sum above one, a negative weight,
    // amounts below zero and far above one, and non-finite weights and amounts.
    const Setting settings[] = {
        {0.25f, 0.5f, 0.25f, 1.0f}, {0.299f, 0.587f, 0.114f, 0.5f}, {0.3f, 0.5f, 0.2f, 0.9f},
        {2.0f, 2.0f, 2.0f, 1.0f},   {-1.0f, 0.5f, 0.5f, 0.3f},       {0.3f, 0.3f, 0.3f, -2.0f},
        {0.3f, 0.3f, 0.3f, 1e30f},  {kNan, kInf, 0.5f, kNan},        {1e30f, -1e30f, 1e30f, 0.5f},
    };
    for (const Setting& s : settings) {
        SCOPED_TRACE(testing::Message() << "weights " << s.wr << " " << s.wg << " " << s.wb << " amount " << s.amount);
        ExpectSameOnLevelsForEverySize(4, [&](SxImageRgbaBytes& image) {
            // The result goes into a separate image and is copied back, because the helper
            // compares the bytes left in image.
            SxImageRgbaBytes out(image.width, image.height);
            SxDesaturate(&out, &image, s.wr, s.wg, s.wb, s.amount);
            image.CopyPixelsFrom(out);
        });
    }
}

TEST(EffectVectorLevels, BrightnessContrastIsTheSameOnEveryLevel) {
    // Each pair is brightness then contrast: zero for both, contrast near and past one, negative
    // values, NaN, and both infinities.
    const std::pair<float, float> settings[] = {{0.0f, 0.0f},  {0.0f, 0.1f},  {-0.3f, 0.5f}, {0.4f, -0.7f},
                                                {1.0f, 0.99f}, {-1.0f, 2.0f}, {kNan, kInf},  {0.2f, -kInf}};
    for (const auto& [brightness, contrast] : settings) {
        SCOPED_TRACE(testing::Message() << "brightness " << brightness << " contrast " << contrast);
        ExpectSameOnLevelsForEverySize(6, [&](SxImageRgbaBytes& image) {
            // Source and destination are the same image, so this runs the in-place path.
            SxBrightnessContrast(&image, &image, brightness, contrast);
        });
    }
}

TEST(EffectVectorLevels, ColouriseIsTheSameOnEveryLevel) {
    // The colours are opaque black, opaque white and two words built by SxMakeColorWord; the
    // amounts include zero, one, negatives, very large values, NaN and infinity.
    const SxColorWord colours[] = {0xFF000000u, 0xFFFFFFFFu, SxMakeColorWord(255, 181, 159, 137),
                                   SxMakeColorWord(0, 0, 255, 1)};
    const float amounts[] = {0.8875f, 0.0f, 1.0f, 0.5f, -0.5f, 2.0f, 1e9f, -1e9f, kNan, kInf};
    for (const SxColorWord colour : colours) {
        for (const float amount : amounts) {
            SCOPED_TRACE(testing::Message() << "colour " << std::hex << colour << std::dec << " amount " << amount);
            ExpectSameOnLevelsForEverySize(8, [&](SxImageRgbaBytes& image) { SxColorizeImage(&image, colour, amount); });
        }
    }
}

}  // namespace

// The box blurs' column updates and colour sweeps: whole-number sums, small
// and wide windows (some wider than the image), in place and into another
// image, alone, doubled and mixed as the fractional blur does.
TEST(EffectVectorLevels, BoxBlursAreTheSameOnEveryLevel) {
    // 3.4 and 26.7 leave a fraction, which SxFractionalBlur mixes; 300 gives a window wider than
    // the image.
    const float radii[] = {1.0f, 2.0f, 3.4f, 7.0f, 26.7f, 300.0f};
    for (const EdgeSize size : kEdgeSizes) {
        const auto base = EdgeTestImage(size.width, size.height, 17);
        for (const float radius : radii) {
            SCOPED_TRACE(testing::Message() << size.width << "x" << size.height << " radius " << radius);
            ExpectSameBytesOnVectorLevels([&] {
                // The four results are joined into one byte string, so a single comparison covers
                // the blur into another image, the in-place blur, the doubled blur and the
                // fractional blur.
                SxImageRgbaBytes into(size.width, size.height), inPlace(*base), twice(size.width, size.height),
                    mixed(size.width, size.height);
                SxBoxBlur(base.get(), &into, radius);
                SxBoxBlur(&inPlace, &inPlace, radius);
                SxDoubleBoxBlur(base.get(), &twice, radius);
                SxFractionalBlur(base.get(), &mixed, radius);
                return BytesOf(into) + BytesOf(inPlace) + BytesOf(twice) + BytesOf(mixed);
            });
        }
    }
}

// Windows of up to 255 x 255 pixels, the widest whose sums stay whole
// numbers in single precision: the wide sweep's means without a division
// must still be those of the division.
TEST(EffectVectorLevels, BoxBlurMeansOfTheWidestWholeNumberWindows) {
    // At 300 x 290 the image is larger than a 255-pixel window, so full windows occur away from
    // the edges.
    auto base = EdgeTestImage(300, 290, 23);
    // Every third pixel is set to opaque white to drive the sums high: a full 255 x 255 window of
    // 255s would sum to 16,581,375, just under 2^24 = 16,777,216.
    for (int64_t i = 0; i < base->PixelCount(); i += 3) base->pixels[i] = SxRgbaBytes(255, 255, 255, 255);
    // Radius 127 gives 2 x 127 + 1 = 255 pixels across, the widest window; radii 126 and 64 give
    // 253 and 129.
    for (const float radius : {127.0f, 126.0f, 64.0f}) {
        SCOPED_TRACE(testing::Message() << "radius " << radius);
        ExpectSameBytesOnVectorLevels([&] {
            SxImageRgbaBytes into(base->width, base->height);
            SxBoxBlur(base.get(), &into, radius);
            return BytesOf(into);
        });
    }
}
