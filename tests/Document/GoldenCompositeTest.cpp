// The layer compositor on fixed inputs, pinned by the digest of its bytes:
// eight layers in every blend mode and several opacities, over the whole
// picture, over a rectangle, and while a stroke is being painted. The digests
// were recorded from the code before it was reorganised.

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "Document/LayerManager.h"
#include "Image/Core/SxHelpers.h"

namespace {

std::unique_ptr<SxImageRgbaBytes> Pattern(int width, int height, uint32_t seed, bool opaque) {
    auto image = std::make_unique<SxImageRgbaBytes>(width, height);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            uint32_t h = (uint32_t(x) + seed * 977u) * 2654435761u ^ (uint32_t(y) + seed) * 2246822519u;
            h ^= h >> 15;
            h *= 2246822519u;
            h ^= h >> 13;
            SxRgbaBytes* p = image->GetRow(y) + x;
            p->alpha = opaque ? 255 : uint8_t(((x / 7 + y / 5 + seed) % 3 == 0) ? 0 : (h >> 24));
            p->red = uint8_t(h);
            p->green = uint8_t(h >> 8);
            p->blue = uint8_t(h >> 16);
        }
    }
    return image;
}

std::string Digest(const SxImageRgbaBytes& image) {
    return SxSha1HexString(std::string(reinterpret_cast<const char*>(image.pixels), size_t(image.PixelCount()) * 4));
}

TEST(GoldenComposite, EightLayersInEveryMode) {
    constexpr int kWidth = 211;
    constexpr int kHeight = 133;
    auto background = Pattern(kWidth, kHeight, 99, true);
    LayerManager stack;
    stack.setBackgroundLayer(background.get());
    const int32_t modes[8] = {0, 1, 2, 3, 4, 5, 6, 6};
    const float opacities[8] = {1.0f, 0.5f, 0.75f, 0.3f, 1.0f, 0.9f, 0.6f, 1.0f};
    for (int i = 0; i < 8; ++i) {
        Layer* layer = stack.AddLayer(Pattern(kWidth, kHeight, uint32_t(i + 1), false).release());
        layer->setMode(modes[i]);
        layer->setOpacity(opacities[i]);
        layer->setVisible(true);
    }
    stack.LayerAt(5)->setVisible(false);

    SxImageRgbaBytes whole(kWidth, kHeight);
    const SxRect all{0, 0, float(kWidth - 1), float(kHeight - 1)};
    stack.Render(&whole, &all);
    EXPECT_EQ(Digest(whole), "cc5d14a5aa1a2c3b9992b55325f9041d0a962c78");

    SxImageRgbaBytes part(kWidth, kHeight);
    const SxRect rect{13.5f, 7.25f, 150.0f, 101.0f};
    stack.Render(&part, &rect);
    EXPECT_EQ(Digest(part), "130e9dd811c2036dcce361003b016f56eada70c9");

    // A stroke in progress on the active layer, at half opacity, then erasing.
    for (bool erase : {false, true}) {
        SCOPED_TRACE(erase ? "erase" : "paint");
        stack.selectLayer(stack.LayerAt(3));
        SxImageRgbaBytes* paint = stack.getPaintLayer();
        ASSERT_NE(paint, nullptr);
        auto dab = Pattern(kWidth, kHeight, 1234, false);
        paint->CopyPixelsFrom(*dab);
        stack.startPainting(0.5f, erase);
        SxImageRgbaBytes painting(kWidth, kHeight);
        stack.Render(&painting, &all);
        EXPECT_EQ(Digest(painting), erase ? "efbc355adc3c8a4b66436ec39f8280bc859da5b9" : "bb94dd0bb7b18e7e27e4db6a3e4535037cb0df83");
        SxRect done = all;
        stack.completePainting(&done);
        SxImageRgbaBytes after(kWidth, kHeight);
        stack.Render(&after, &all);
        EXPECT_EQ(Digest(after), erase ? "efbc355adc3c8a4b66436ec39f8280bc859da5b9" : "bb94dd0bb7b18e7e27e4db6a3e4535037cb0df83");
    }
}

}  // namespace
