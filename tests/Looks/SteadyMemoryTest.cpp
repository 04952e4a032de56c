// Repeated renders of the looks take no fresh photo-sized memory: with the
// working images kept (a render scratch for the looks, the kept halves of a
// two-thread render), a render after the first makes no pixel allocation of
// the picture's size, with every step of each look switched on.

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <random>

#include "Looks/SxAldermoorEffect.h"
#include "Looks/SxMonochromeEffect.h"
#include "Looks/SxTwoThreadRender.h"
#include "support/CountedAllocations.h"
#include "support/ForcedProcessors.h"

namespace {

constexpr int kWidth = 120, kHeight = 80;
// A grey image of the picture's size is the smallest photo-sized buffer.
constexpr size_t kPhotoSized = size_t(kWidth) * kHeight;

std::unique_ptr<SxImageRgbaBytes> Noise(int w, int h, unsigned seed) {
    auto img = std::make_unique<SxImageRgbaBytes>(w, h);
    std::mt19937 rng(seed);
    for (int64_t i = 0; i < img->PixelCount(); ++i) SxStoreWord(img->pixels + i, rng() | 0xFFu);
    return img;
}

// Renders a fresh copy of the photo once to warm up, then counts photo-sized
// allocations over more renders (the copies are made before counting).
int64_t CountAfterWarmUp(const SxImageRgbaBytes& photo, const std::function<void(SxImageRgbaBytes*)>& render) {
    std::unique_ptr<SxImageRgbaBytes> first(photo.Clone()), second(photo.Clone()), third(photo.Clone());
    render(first.get());
    CountedPixelAllocations counted(kPhotoSized);
    render(second.get());
    render(third.get());
    return counted.count();
}

TEST(SteadyMemory, RendersOfEachLookWithEveryStep) {
    auto photo = Noise(kWidth, kHeight, 1);
    auto overlay = Noise(50, 40, 2);
    SxMonochromeSettings mono;
    mono.softness = 0.7f;  // the glow
    mono.textureStrength = 0.8f;
    SxAldermoorSettings aged;
    aged.mergeStyle = 1;
    aged.textureStrength = 0.5f;
    aged.imageFadeOut = 0.6f;
    SxGrainPicture grain(std::make_unique<SxImageAlphaByte>(30, 20));
    SxRenderScratch scratch;
    const SxRenderPiece quarter{2, 4, double(kWidth), double(kHeight)};
    for (const SxRenderPiece& piece : {SxRenderPiece{}, quarter}) {
        EXPECT_EQ(CountAfterWarmUp(*photo,
                                   [&](SxImageRgbaBytes* target) {
                                       SxRenderBlackAndWhite(target, mono, overlay.get(), 1.0f, piece, &scratch);
                                   }),
                  0)
            << "Black and White";
        EXPECT_EQ(CountAfterWarmUp(*photo,
                                   [&](SxImageRgbaBytes* target) {
                                       SxRenderZavidezezav(target, mono, overlay.get(), 1.0f, piece, &scratch);
                                   }),
                  0)
            << "Zavidezezav";
        EXPECT_EQ(CountAfterWarmUp(*photo,
                                   [&](SxImageRgbaBytes* target) {
                                       SxRenderAldermoor(target, aged, overlay.get(), &grain, 1.0f, piece, &scratch);
                                   }),
                  0)
            << "Aldermoor";
    }
}

// Hooks that blur each part into its target from its input, as a slow effect does.
class CopyingHooks : public SxTwoThreadRenderHooks {
public:
    void PreRender(SxImageRgbaBytes*, SxImageRgbaBytes*, float, bool) override {}
    void RenderPart(SxImageRgbaBytes* target, SxImageRgbaBytes* input, float, bool) override {
        for (int y = 0; y < target->height; ++y)
            for (int x = 1; x < target->width; ++x) target->SetPixel(input->GetPixel(x - 1, y), x, y);
    }
    void PostRender(SxImageRgbaBytes*, SxImageRgbaBytes*, float, bool) override {}
};

TEST(SteadyMemory, TwoThreadRendersKeepTheirParts) {
    auto photo = Noise(kWidth, kHeight, 3);
    for (int processors : {1, 2}) {
        SCOPED_TRACE(processors);
        ForcedProcessors forced(processors);
        CopyingHooks hooks;
        SxTwoThreadMemory kept;
        EXPECT_EQ(CountAfterWarmUp(*photo,
                                   [&](SxImageRgbaBytes* target) {
                                       SxRenderInTwoThreads(hooks, target, photo.get(), 1.0f, false, 20, &kept);
                                   }),
                  0);
    }
}

}  // namespace
