// Fixed-input renders of every look, pinned by the digest of their bytes. The
// digests were recorded from the code before it was reorganised into its
// present libraries; any change of output bytes, in either the vector or the
// scalar build, fails here.

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "Looks/SxAldermoorEffect.h"
#include "Looks/SxMonochromeEffect.h"
#include "Image/Core/SxHelpers.h"
#include "support/ScriptedRandom.h"

namespace {

// A photo-like picture: smooth gradients with a hashed texture, opaque.
std::unique_ptr<SxImageRgbaBytes> Photo(int width, int height) {
    auto image = std::make_unique<SxImageRgbaBytes>(width, height);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            // The hash mixes x and y with two odd multipliers and folds the high bits down; bits
            // 0-5 add noise to red, bits 8-13 to green and bits 16-22 to blue.
            uint32_t h = uint32_t(x) * 2654435761u ^ uint32_t(y) * 2246822519u;
            h ^= h >> 13;
            SxRgbaBytes* p = image->GetRow(y) + x;
            p->alpha = 255;
            // The gradient half peaks at 127 when x = width - 1 (332 * 255 / 332 / 2 = 127), so
            // red stays at most 127 + 63 = 190 and never wraps.
            p->red = uint8_t((x * 255) / (width - 1) / 2 + (h & 63));
            p->green = uint8_t((y * 255) / (height - 1) / 2 + ((h >> 8) & 63));
            // (x + y) * 127 / (width + height) stays below 127 and the noise adds at most 127, so
            // blue tops out at 253 without wrapping.
            p->blue = uint8_t(((x + y) * 127) / (width + height) + ((h >> 16) & 127));
        }
    }
    return image;
}

// An overlay with transparent and half-transparent parts.
std::unique_ptr<SxImageRgbaBytes> Overlay(int width, int height) {
    auto image = std::make_unique<SxImageRgbaBytes>(width, height);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            SxRgbaBytes* p = image->GetRow(y) + x;
            // Alpha steps by 7 across and 3 down modulo 256, so the overlay has fully transparent
            // pixels, such as (0, 0), next to partly and nearly opaque ones.
            p->alpha = uint8_t((x * 7 + y * 3) % 256);
            p->red = uint8_t((x * y) % 256);
            p->green = uint8_t((x * 5 + 40) % 256);
            p->blue = uint8_t((y * 9 + 11) % 256);
        }
    }
    return image;
}

std::string Digest(const SxImageRgbaBytes& image) {
    // PixelCount() * 4 bytes starting at pixels are hashed, so every channel, alpha included,
    // feeds the digest.
    return SxSha1HexString(std::string(reinterpret_cast<const char*>(image.pixels), size_t(image.PixelCount()) * 4));
}

// Every case renders at this same size, so a digest only changes when the output bytes do.
constexpr int kWidth = 333;
constexpr int kHeight = 217;
constexpr float kDocScale = 0.75f;

TEST(GoldenOutput, BlackAndWhite) {
    const auto overlay = Overlay(120, 90);
    struct Case {
        const char* name;
        float softness;
        float textureStrength;
        const char* digest;
    } cases[] = {
        {"defaults", 0.0f, 0.0f, "3821dc5e8c0b5d1101ebe7960336dd995a3235c2"},
        {"glow and grain", 0.6f, 0.8f, "d210fac126f89dd6738d71ea049a4df7c8f0cad9"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto target = Photo(kWidth, kHeight);
        SxMonochromeSettings settings = SxMonochromeSettings::Defaults(SxMonochromeLook::BlackAndWhite);
        settings.softness = c.softness;
        settings.textureStrength = c.textureStrength;
        // Contrast is fixed for both cases, so only softness and texture strength vary between the
        // two digests.
        settings.contrast = 0.7f;
        SxRenderBlackAndWhite(target.get(), settings, overlay.get(), kDocScale);
        EXPECT_EQ(Digest(*target), c.digest);
    }
}

TEST(GoldenOutput, Zavidezezav) {
    const auto overlay = Overlay(150, 70);
    auto target = Photo(kWidth, kHeight);
    SxMonochromeSettings settings = SxMonochromeSettings::Defaults(SxMonochromeLook::Zavidezezav);
    settings.textureStrength = 0.5f;
    SxRenderZavidezezav(target.get(), settings, overlay.get(), kDocScale);
    EXPECT_EQ(Digest(*target), "b5ab21fa0d4fa5082921fc09d8034fac777dc6d7");
}

TEST(GoldenOutput, Aldermoor) {
    // The vignette's dither draws from the unseeded source: pin it.
    ScriptedRandom random({0x12345u, 0x9abcdu, 0x4444u, 0x31337u});
    const auto overlay = Overlay(140, 100);
    auto grey = std::make_unique<SxImageAlphaByte>(64, 48);
    for (int i = 0; i < 64 * 48; ++i) grey->data[i] = uint8_t((i * 37) % 256);
    // One grain object serves all three cases; its copy resized to the target size is kept after
    // the first render and reused.
    SxGrainPicture grain(std::move(grey));
    struct Case {
        const char* name;
        int mergeStyle;
        bool withOverlay;
        const char* digest;
    } cases[] = {
        {"plain", 0, true, "c5e22b1596902a8aa5702880d7fc6ffabac47636"},
        {"merged", 1, true, "4d7c6801ef2c397070c87f6b5949cd4a7953a99b"},
        {"no overlay", 0, false, "4876d9235b910a30e094cbd00281e400844d543d"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto target = Photo(kWidth, kHeight);
        SxAldermoorSettings settings;
        settings.mergeStyle = c.mergeStyle;
        // The "no overlay" case passes nullptr, so the paper is built from the age colour alone.
        SxRenderAldermoor(target.get(), settings, c.withOverlay ? overlay.get() : nullptr, &grain, kDocScale);
        EXPECT_EQ(Digest(*target), c.digest);
    }
}

}  // namespace
