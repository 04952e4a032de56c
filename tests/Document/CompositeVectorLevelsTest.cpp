// The compositor gives the same bytes on every vector level, and on each level
// the same bytes on one thread and on several: every blend mode, a stroke in
// progress painting and erasing, layers at opacities 0, 0.6, 1 and a random
// one, alphas 0 and 255 in runs and every channel value, on sizes that leave
// every remainder of eight.

#include <gtest/gtest.h>

#include <memory>

#include "Document/LayerManager.h"
#include "support/ForcedThreads.h"
#include "support/ForcedVectorLevel.h"
#include "support/RandomImages.h"

namespace {

struct Size {
    int width, height;
};

// Random colours whose alpha runs through 0, 255 and random values, and whose
// red takes every value along each row.
std::unique_ptr<SxImageRgbaBytes> EdgePicture(int width, int height, uint32_t seed) {
    auto image = RandomTestImage(width, height, seed);
    for (int64_t i = 0; i < image->PixelCount(); ++i) {
        SxRgbaBytes& p = image->pixels[i];
        const int run = int((i / 11 + seed) % 4);
        p.alpha = run == 0 ? 0 : run == 1 ? 255 : p.alpha;
        p.red = uint8_t((i * 37 + seed) & 255);
    }
    return image;
}

TEST(CompositeVectorLevels, EveryModeOnEveryLevelAndThreadCount) {
    for (const Size& size : {Size{37, 29}, Size{1, 45}, Size{45, 1}, Size{257, 3}}) {
        const auto background = EdgePicture(size.width, size.height, 5);
        for (int32_t mode = 0; mode <= 6; ++mode) {
            SCOPED_TRACE(testing::Message() << "mode " << mode << " on " << size.width << "x" << size.height);
            LayerManager stack;
            stack.setBackgroundLayer(background.get());
            const float opacities[] = {1.0f, 0.6f, 0.0f, 0.83f};
            for (uint32_t i = 0; i < 4; ++i) {
                Layer* layer = stack.AddLayer(EdgePicture(size.width, size.height, 20 + i).release());
                layer->setMode(i == 3 ? 6 - mode : mode);
                layer->setOpacity(opacities[i]);
            }
            const SxRect all{0, 0, float(size.width - 1), float(size.height - 1)};
            const SxRect part{0.5f, 0.25f, float(size.width) * 0.8f, float(size.height) - 1.0f};
            auto render = [&](const SxRect* rect) {
                SxImageRgbaBytes target(*background);
                target.InvertColors();
                stack.Render(&target, rect);
                return BytesOf(target);
            };
            for (const SxRect* rect : {&all, &part}) {
                ExpectSameBytesOnVectorLevels([&] {
                    ExpectSameBytesOnThreads([&] { return render(rect); });
                    return render(rect);
                });
            }
            for (bool erase : {false, true}) {
                SCOPED_TRACE(erase ? "erase" : "paint");
                stack.selectLayer(stack.LayerAt(1));
                stack.getPaintLayer()->CopyPixelsFrom(*EdgePicture(size.width, size.height, 77));
                stack.startPainting(0.6f, erase);
                ExpectSameBytesOnVectorLevels([&] {
                    ExpectSameBytesOnThreads([&] { return render(&part); });
                    return render(&part);
                });
                SxRect done = all;
                stack.completePainting(&done);
            }
        }
    }
}

}  // namespace
