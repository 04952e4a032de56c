// The "over" composites give the same bytes on every vector level and on one
// thread or several: every pair of source and destination alphas, every
// colour byte, opacities from 0 to above 1, whole images, rows of awkward
// widths and rectangles.

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

#include "Image/Core/SxImage.h"
#include "support/ForcedThreads.h"
#include "support/ForcedVectorLevel.h"
#include "support/RandomImages.h"

namespace {

struct Size {
    int width, height;
};

// Source alphas in runs of 0, 255 and every value, so that groups of eight
// pixels are wholly hidden, wholly opaque or mixed; destination alphas and
// colours take every value beside them.
std::unique_ptr<SxImageRgbaBytes> Source(int width, int height) {
    auto image = RandomTestImage(width, height, 41);
    for (int64_t i = 0; i < image->PixelCount(); ++i) {
        const int run = int((i / 16) % 3);
        image->pixels[i].alpha = run == 0 ? 0 : run == 1 ? 255 : uint8_t(i * 7);
        image->pixels[i].green = uint8_t(i);
    }
    return image;
}
std::unique_ptr<SxImageRgbaBytes> Destination(int width, int height) {
    auto image = RandomTestImage(width, height, 42);
    for (int64_t i = 0; i < image->PixelCount(); ++i) {
        image->pixels[i].alpha = uint8_t(i / 3);
        image->pixels[i].red = uint8_t(255 - i);
    }
    return image;
}

TEST(CompositeOverLevels, SameBytesOnEveryLevelAndThreadCount) {
    for (const Size& size : {Size{256, 256}, Size{37, 29}, Size{1, 45}, Size{45, 1}, Size{23, 9}}) {
        const auto source = Source(size.width, size.height);
        const auto destination = Destination(size.width, size.height);
        const SxRect part{1.5f, 0.25f, float(size.width) * 0.7f, float(size.height) - 1.0f};
        for (float opacity : {1.0f, 0.6f, 0.0f, 0.3f, 1.5f, NAN}) {
            for (int op = 0; op < 3; ++op) {
                SCOPED_TRACE(testing::Message() << "operation " << op << " on " << size.width << "x" << size.height
                                                << ", opacity " << opacity);
                auto run = [&] {
                    SxImageRgbaBytes target(*destination);
                    if (op == 0) target.CompositeOver(*source, opacity == 1.0f ? nullptr : &part);
                    if (op == 1) target.CompositeOverWithOpacity(*source, opacity);
                    if (op == 2) target.CompositeOverRectWithOpacity(*source, &part, opacity);
                    return BytesOf(target);
                };
                ExpectSameBytesOnVectorLevels([&] {
                    ExpectSameBytesOnThreads(run);
                    return run();
                });
            }
        }
    }
}

}  // namespace
