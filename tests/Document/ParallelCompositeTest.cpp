// The compositor gives the same bytes on one thread and on several, in every
// blend mode, for the whole picture, rectangles and a stroke in progress, on
// sizes whose rows do not divide evenly between threads.

#include <gtest/gtest.h>

#include <memory>

#include "Document/LayerManager.h"
#include "support/ForcedThreads.h"
#include "support/RandomImages.h"

namespace {

struct Size {
    int width, height;
};

// Random layers with a share of fully transparent pixels.
std::unique_ptr<SxImageRgbaBytes> LayerPicture(int width, int height, uint32_t seed) {
    auto image = RandomTestImage(width, height, seed);
    for (int64_t i = 0; i < image->PixelCount(); i += 3) image->pixels[i].alpha = 0;
    return image;
}

TEST(ParallelComposite, EveryModeIsTheSameOnAnyThreadCount) {
    for (const Size& size : {Size{37, 101}, Size{1, 45}, Size{45, 1}, Size{64, 64}}) {
        const auto background = RandomTestImage(size.width, size.height, 5);
        for (int32_t mode = 0; mode <= 7; ++mode) {  // 7: an unknown mode draws nothing
            SCOPED_TRACE(testing::Message() << "mode " << mode << " on " << size.width << "x" << size.height);
            LayerManager stack;
            stack.setBackgroundLayer(background.get());
            for (uint32_t i = 0; i < 3; ++i) {
                Layer* layer = stack.AddLayer(LayerPicture(size.width, size.height, 10 + i).release());
                layer->setMode(i == 1 ? mode : int32_t(i));
                layer->setOpacity(0.35f + 0.3f * float(i));
                layer->setVisible(true);
            }
            const SxRect all{0, 0, float(size.width - 1), float(size.height - 1)};
            const SxRect part{0.5f, 2.25f, float(size.width) * 0.6f, float(size.height) - 3.0f};
            for (const SxRect* rect : {&all, &part}) {
                ExpectSameBytesOnThreads([&] {
                    SxImageRgbaBytes target(*background);
                    target.InvertColors();  // whatever the render leaves must match too
                    stack.Render(&target, rect);
                    return BytesOf(target);
                });
            }
            for (bool erase : {false, true}) {
                SCOPED_TRACE(erase ? "erase" : "paint");
                stack.selectLayer(stack.LayerAt(1));
                SxImageRgbaBytes* paint = stack.getPaintLayer();
                ASSERT_NE(paint, nullptr);
                paint->CopyPixelsFrom(*LayerPicture(size.width, size.height, 77));
                stack.startPainting(0.5f, erase);
                ExpectSameBytesOnThreads([&] {
                    SxImageRgbaBytes target(size.width, size.height);
                    stack.Render(&target, &part);
                    return BytesOf(target);
                });
                SxRect done = all;
                stack.completePainting(&done);
            }
        }
    }
}

}  // namespace
