// Paper textures: picking, loading and blending the pictures, the height maps
// and the relief.

#include "Image/Strokes/SxPaperTexture.h"

#include <cmath>
#include <cstdint>
#include <memory>

#include "Image/Core/SxHelpers.h"
#include "Formats/SxPictureFiles.h"
#include "Image/Operations/SxEffectOps.h"
#include "Image/Operations/SxRelief.h"

namespace {

// One picture, resized to width x height and inverted; null when it cannot be had.
std::unique_ptr<SxImageAlphaByte> LoadInverted(const std::string& name, int width, int height, SxSampleMode mode) {
    // An image that fails to load or has no pixels gives null, and then the caller leaves the
    // painting unchanged.
    std::unique_ptr<SxImageAlphaByte> picture = SxLoadImageAlphaByte(name).image;
    if (!SxHasPixels(picture.get())) return nullptr;
    picture->Resize(width, height, mode);
    // Each byte is inverted, so 30 becomes 225.
    for (int64_t i = 0; i < picture->PixelCount(); ++i) picture->data[i] = SxAlphaByte(255 - picture->data[i]);
    return picture;
}

// The blended texture of the image's size, or null when a picture is missing.
std::unique_ptr<SxImageAlphaByte> BlendedTexture(const SxImageRgbaBytes& image, unsigned seed,
                                                 const std::string& prefix, bool realism, SxSampleMode mode) {
    const SxPaperTextureChoice choice = SxChoosePaperTextures(seed, realism);
    auto first = LoadInverted(SxPaperTextureName(prefix, choice.first), image.width, image.height, mode);
    if (!first) return nullptr;
    auto second = LoadInverted(SxPaperTextureName(prefix, choice.second), image.width, image.height, mode);
    if (!second) return nullptr;
    // The weight is in 0..255 and belongs to the second picture, with +127 to round. For second
    // 200, first 100 and w 64: (12800 + 19200 + 127) >> 8 = 125.
    const uint32_t w = uint32_t(choice.weight);
    for (int64_t i = 0; i < first->PixelCount(); ++i)
        first->data[i] = SxAlphaByte((second->data[i] * w + first->data[i] * (256u - w) + 127u) >> 8);
    return first;
}

void Relief(SxImageRgbaBytes* image, const SxImageAlphaByte& heights, float depth, float specular) {
    SxApplyTextureRelief(image, &heights, nullptr, 1.0f, -45.0f, 55.0f, depth, 0.0f, specular);
}

// A strength or scale that is not finite would make the relief depth not finite as well.
bool Usable(const SxImageRgbaBytes* image, float strength, float scale) {
    return SxHasPixels(image) && std::isfinite(strength) && std::isfinite(scale);
}

}  // namespace

SxPaperTextureChoice SxChoosePaperTextures(unsigned seed, bool realism) {
    // With f = 3.9999, a draw of 0.5 gives trunc(2.99995) = 2.
    const double f = realism ? 4.0 : 3.9999;
    const int s = int(seed);
    auto number = [&](int k) { return int(double(SxRandomFromSeed(k, s)) * f + 1.0); };
    SxPaperTextureChoice choice;
    choice.first = number(0);
    choice.second = number(1);
    // There is only one redraw, with index 4, and its result is kept even if it matches first
    // again.
    if (choice.second == choice.first) choice.second = number(4);
    choice.weight = int(SxRandomFromSeed(2, s) * 256.0f);
    return choice;
}

std::string SxPaperTextureName(const std::string& prefix, int number) {
    // For example, "Gouche" and 3 give "Gouche3.JPG".
    return prefix + std::to_string(number) + ".JPG";
}

void SxApplyPaperTexture(SxImageRgbaBytes* image, unsigned seed, const std::string& prefix, float strength) {
    if (!Usable(image, strength, 1.0f)) return;
    const auto texture = BlendedTexture(*image, seed, prefix, false, SxSampleMode::Automatic);
    if (!texture) return;
    // Strength 1 gives a depth of 55.
    Relief(image, *texture, strength * 45.0f + 10.0f, 0.0f);
}

void SxApplyGouacheTexture(SxImageRgbaBytes* image, unsigned seed, float strength, float scale) {
    if (!Usable(image, strength, scale)) return;
    const auto texture = BlendedTexture(*image, seed, "Gouche", false, SxSampleMode::Bilinear);
    if (!texture) return;
    SxImageAlphaByte grey(*image);
    // The grey copy is inverted before it is sharpened in place; source and destination are the
    // same image.
    for (int64_t i = 0; i < grey.PixelCount(); ++i) grey.data[i] = SxAlphaByte(255 - grey.data[i]);
    SxUnsharpMaskAlpha(&grey, &grey, 2.2f, 0.8f);
    for (int64_t i = 0; i < grey.PixelCount(); ++i)
        grey.data[i] = SxAlphaByte(((uint32_t(grey.data[i]) << 6) + texture->data[i] * 192u + 127u) >> 8);
    Relief(image, grey, (strength * 45.0f + 15.0f) * scale, 0.35f);
}

void SxApplyRealismTexture(SxImageRgbaBytes* image, unsigned seed, float strength, float scale) {
    if (!Usable(image, strength, scale)) return;
    const auto texture = BlendedTexture(*image, seed, "Realism-", true, SxSampleMode::Bilinear);
    if (!texture) return;
    SxImageAlphaByte grey(*image);
    for (int64_t i = 0; i < grey.PixelCount(); ++i)
        grey.data[i] = SxAlphaByte((texture->data[i] * 224u + uint32_t(grey.data[i]) * 32u + 127u) >> 8);
    Relief(image, grey, (strength * 45.0f + 5.0f) * scale, 0.35f);
}
