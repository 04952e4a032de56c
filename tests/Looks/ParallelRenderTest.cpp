// Every look renders the same bytes on one thread and on several, on sizes
// whose rows do not divide evenly between threads, with fresh and with kept
// working images.

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "Looks/SxAldermoorEffect.h"
#include "Looks/SxMonochromeEffect.h"
#include "Looks/SxRenderScratch.h"
#include "support/ForcedThreads.h"
#include "support/RandomImages.h"
#include "support/ScriptedRandom.h"

namespace {

struct Size {
    int width, height;
};
constexpr Size kSizes[] = {{37, 101}, {1, 64}, {64, 1}, {120, 80}};

// Renders `look` into a copy of `photo`, once without kept images and twice
// with the same scratch (a kept image must not change the second result).
template <typename Look>
std::string RenderTwice(const SxImageRgbaBytes& photo, Look&& look) {
    SxImageRgbaBytes fresh(photo);
    look(&fresh, nullptr);
    SxRenderScratch scratch;
    SxImageRgbaBytes first(photo), second(photo);
    look(&first, &scratch);
    look(&second, &scratch);
    EXPECT_TRUE(BytesOf(first) == BytesOf(fresh));
    EXPECT_TRUE(BytesOf(second) == BytesOf(fresh));
    return BytesOf(second);
}

TEST(ParallelRender, MonochromeLooksAreTheSameOnAnyThreadCount) {
    const auto overlay = RandomTestImage(50, 30, 3);
    for (const Size& size : kSizes) {
        const auto photo = RandomTestImage(size.width, size.height, 1);
        for (float softness : {0.0f, 0.6f}) {
            for (float texture : {0.0f, 0.8f}) {
                SCOPED_TRACE(testing::Message() << size.width << "x" << size.height << " softness " << softness
                                                << " texture " << texture);
                ExpectSameBytesOnThreads([&] {
                    SxMonochromeSettings s = SxMonochromeSettings::Defaults(SxMonochromeLook::BlackAndWhite);
                    s.softness = softness;
                    s.textureStrength = texture;
                    return RenderTwice(*photo, [&](SxImageRgbaBytes* t, SxRenderScratch* scratch) {
                        SxRenderBlackAndWhite(t, s, overlay.get(), 2.5f, SxRenderPiece{}, scratch);
                    });
                });
                ExpectSameBytesOnThreads([&] {
                    SxMonochromeSettings s = SxMonochromeSettings::Defaults(SxMonochromeLook::Zavidezezav);
                    s.softness = softness;
                    s.textureStrength = texture;
                    return RenderTwice(*photo, [&](SxImageRgbaBytes* t, SxRenderScratch* scratch) {
                        SxRenderZavidezezav(t, s, overlay.get(), 2.5f, SxRenderPiece{}, scratch);
                    });
                });
            }
        }
    }
}

TEST(ParallelRender, AldermoorIsTheSameOnAnyThreadCount) {
    const auto overlay = RandomTestImage(70, 40, 4);
    for (const Size& size : kSizes) {
        const auto photo = RandomTestImage(size.width, size.height, 2);
        // A script as long as the vignette's draws: each pixel its own.
        std::vector<uint32_t> script(size_t(size.width) * size_t(size.height));
        for (size_t i = 0; i < script.size(); ++i) script[i] = uint32_t(i * 2246822519u);
        for (int merge : {0, 1}) {
            for (bool withOverlay : {true, false}) {
                SCOPED_TRACE(testing::Message() << size.width << "x" << size.height << " merge " << merge
                                                << (withOverlay ? " overlay" : ""));
                ExpectSameBytesOnThreads([&] {
                    SxGrainPicture grain(RandomTestGrey(33, 21, 9));
                    SxAldermoorSettings s;
                    s.mergeStyle = merge;
                    return RenderTwice(*photo, [&](SxImageRgbaBytes* t, SxRenderScratch* scratch) {
                        ScriptedRandom random(script);  // the same draws for every render
                        SxRenderAldermoor(t, s, withOverlay ? overlay.get() : nullptr, &grain, 1.5f, SxRenderPiece{},
                                          scratch);
                    });
                });
            }
        }
    }
}

}  // namespace
