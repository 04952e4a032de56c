// The eight-pixel paths of the blends toward a colour and toward an image and
// of the over composites give the bytes of the narrower paths, on awkward
// sizes and on pixels that reach every edge case.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "support/EdgeImages.h"
#include "support/ForcedThreads.h"
#include "support/ForcedVectorLevel.h"

namespace {

TEST(KernelVectorLevels, BlendTowardColourIsTheSameOnEveryLevel) {
    const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
    const SxColorWord colours[] = {0x00000000u, 0xFFFFFFFFu, SxMakeColorWord(255, 181, 159, 137),
                                   SxMakeColorWord(0, 255, 0, 128)};
    const float amounts[] = {0.0f, 0.1275f, 0.5f, 1.0f, 1.5f, -0.25f, 1e30f, nan, inf};
    for (const EdgeSize size : kEdgeSizes) {
        const auto base = EdgeTestImage(size.width, size.height, 11);
        for (const SxColorWord colour : colours) {
            for (const float t : amounts) {
                SCOPED_TRACE(testing::Message() << size.width << "x" << size.height << " colour " << std::hex << colour
                                                << std::dec << " t " << t);
                ExpectSameBytesOnVectorLevels([&] {
                    SxImageRgbaBytes image(*base);
                    image.BlendTowardColor(colour, t);
                    return BytesOf(image);
                });
            }
        }
    }
}

TEST(KernelVectorLevels, BlendTowardImageIsTheSameOnEveryLevel) {
    const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
    // 0.45 is the glow's; the others reach the limits, the unbounded sums and NaN.
    const float amounts[] = {0.0f, 0.45f, 0.5f, 1.0f, 1.5f, -0.25f, 1048576.0f, -2e6f, 1e30f, nan, inf, -inf};
    for (const EdgeSize size : kEdgeSizes) {
        const auto base = EdgeTestImage(size.width, size.height, 13);
        const auto other = EdgeTestImage(size.width, size.height, 0x80u + 3);
        for (const float t : amounts) {
            SCOPED_TRACE(testing::Message() << size.width << "x" << size.height << " t " << t);
            ExpectSameBytesOnVectorLevels([&] {
                SxImageRgbaBytes image(*base);
                image.BlendTowardImage(*other, t);
                return BytesOf(image);
            });
        }
    }
}

TEST(KernelVectorLevels, OverCompositesAreTheSameOnEveryLevel) {
    const SxRect rect(3.0f, 1.0f, 250.0f, 7.5f);
    struct Case {
        const char* name;
        void (*run)(SxImageRgbaBytes& dst, const SxImageRgbaBytes& src, const SxRect& rect);
    };
    const Case cases[] = {
        {"over", [](SxImageRgbaBytes& d, const SxImageRgbaBytes& s, const SxRect&) { d.CompositeOver(s); }},
        {"over a rectangle", [](SxImageRgbaBytes& d, const SxImageRgbaBytes& s, const SxRect& r) { d.CompositeOver(s, &r); }},
        {"over at 0.6", [](SxImageRgbaBytes& d, const SxImageRgbaBytes& s, const SxRect&) { d.CompositeOverWithOpacity(s, 0.6f); }},
        {"over at 0.999", [](SxImageRgbaBytes& d, const SxImageRgbaBytes& s, const SxRect&) { d.CompositeOverWithOpacity(s, 0.999f); }},
        {"over a rectangle at 0.3",
         [](SxImageRgbaBytes& d, const SxImageRgbaBytes& s, const SxRect& r) { d.CompositeOverRectWithOpacity(s, &r, 0.3f); }},
    };
    for (const EdgeSize size : kEdgeSizes) {
        // Source and destination each reach every byte value, alpha 0 and 255 included, in other orders.
        const auto dst = EdgeTestImage(size.width, size.height, 5);
        const auto src = EdgeTestImage(size.width, size.height, 0x80u + 7);
        for (const Case& c : cases) {
            SCOPED_TRACE(testing::Message() << c.name << " on " << size.width << "x" << size.height);
            ExpectSameBytesOnVectorLevels([&] {
                SxImageRgbaBytes image(*dst);
                c.run(image, *src, rect);
                return BytesOf(image);
            });
        }
    }
}

// Runs of eight fully transparent or fully opaque source pixels take the
// shortcuts of the wide path; a run with one other pixel must not.
TEST(KernelVectorLevels, OverShortcutsOnlyTakeWholeRunsOfEight) {
    const auto dst = EdgeTestImage(64, 3, 9);
    for (const uint8_t alpha : {uint8_t(0), uint8_t(255)}) {
        for (const uint8_t odd : {uint8_t(0), uint8_t(1), uint8_t(128), uint8_t(254), uint8_t(255)}) {
            for (int at = 0; at < 16; ++at) {
                SxImageRgbaBytes src(*EdgeTestImage(64, 3, 21));
                for (int64_t i = 0; i < src.PixelCount(); ++i) src.pixels[i].alpha = alpha;
                src.pixels[at].alpha = odd;
                ExpectSameBytesOnVectorLevels([&] {
                    SxImageRgbaBytes image(*dst);
                    image.CompositeOver(src);
                    return BytesOf(image);
                });
            }
        }
    }
}

}  // namespace
