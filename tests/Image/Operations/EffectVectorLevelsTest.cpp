// The eight-pixel paths of multiply, desaturate, brightness and contrast and
// colourise give the bytes of the narrower paths, on awkward sizes and on
// pixels that reach every edge case.

#include <gtest/gtest.h>

#include <limits>
#include <string>

#include "Image/Operations/SxBlendTables.h"
#include "Image/Operations/SxEffectOps.h"
#include "support/EdgeImages.h"
#include "support/ForcedThreads.h"
#include "support/ForcedVectorLevel.h"

namespace {

const float kNan = std::numeric_limits<float>::quiet_NaN();
const float kInf = std::numeric_limits<float>::infinity();

// op(image) changes a copy of EdgeTestImage(size, seed) on every level.
template <typename Op>
void ExpectSameOnLevelsForEverySize(uint32_t seed, Op&& op) {
    for (const EdgeSize size : kEdgeSizes) {
        SCOPED_TRACE(testing::Message() << size.width << "x" << size.height);
        const auto base = EdgeTestImage(size.width, size.height, seed);
        ExpectSameBytesOnVectorLevels([&] {
            SxImageRgbaBytes image(*base);
            op(image);
            return BytesOf(image);
        });
    }
}

TEST(EffectVectorLevels, MultiplyIsTheSameOnEveryLevel) {
    const SxRect rect(2.0f, 0.0f, 200.5f, 6.0f);
    for (const EdgeSize size : kEdgeSizes) {
        SCOPED_TRACE(testing::Message() << size.width << "x" << size.height);
        const auto first = EdgeTestImage(size.width, size.height, 3);
        const auto second = EdgeTestImage(size.width, size.height, 0x40u + 8);
        for (const bool inPlace : {true, false}) {
            for (const SxRect* area : {static_cast<const SxRect*>(nullptr), &rect}) {
                ExpectSameBytesOnVectorLevels([&] {
                    SxImageRgbaBytes dst(*EdgeTestImage(size.width, size.height, 0xC0u + 2));
                    if (inPlace) {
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
    const Setting settings[] = {
        {0.25f, 0.5f, 0.25f, 1.0f}, {0.299f, 0.587f, 0.114f, 0.5f}, {0.3f, 0.5f, 0.2f, 0.9f},
        {2.0f, 2.0f, 2.0f, 1.0f},   {-1.0f, 0.5f, 0.5f, 0.3f},       {0.3f, 0.3f, 0.3f, -2.0f},
        {0.3f, 0.3f, 0.3f, 1e30f},  {kNan, kInf, 0.5f, kNan},        {1e30f, -1e30f, 1e30f, 0.5f},
    };
    for (const Setting& s : settings) {
        SCOPED_TRACE(testing::Message() << "weights " << s.wr << " " << s.wg << " " << s.wb << " amount " << s.amount);
        ExpectSameOnLevelsForEverySize(4, [&](SxImageRgbaBytes& image) {
            SxImageRgbaBytes out(image.width, image.height);
            SxDesaturate(&out, &image, s.wr, s.wg, s.wb, s.amount);
            image.CopyPixelsFrom(out);
        });
    }
}

TEST(EffectVectorLevels, BrightnessContrastIsTheSameOnEveryLevel) {
    const std::pair<float, float> settings[] = {{0.0f, 0.0f},  {0.0f, 0.1f},  {-0.3f, 0.5f}, {0.4f, -0.7f},
                                                {1.0f, 0.99f}, {-1.0f, 2.0f}, {kNan, kInf},  {0.2f, -kInf}};
    for (const auto& [brightness, contrast] : settings) {
        SCOPED_TRACE(testing::Message() << "brightness " << brightness << " contrast " << contrast);
        ExpectSameOnLevelsForEverySize(6, [&](SxImageRgbaBytes& image) {
            SxBrightnessContrast(&image, &image, brightness, contrast);
        });
    }
}

TEST(EffectVectorLevels, ColouriseIsTheSameOnEveryLevel) {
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
