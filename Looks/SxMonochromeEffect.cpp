#include "Looks/SxMonochromeEffect.h"

#include "Image/Core/SxDrawRgbaScaled.h"
#include "Looks/SxEffectValues.h"
#include "Looks/SxPresetText.h"
#include "Looks/SxRenderPlacement.h"
#include "Image/Core/SxHelpers.h"
#include "Image/Operations/SxBlur.h"
#include "Image/Operations/SxEffectOps.h"
#include "Image/Operations/SxGrain.h"
#include "Image/Operations/SxHsl.h"

namespace {

// Where this render lies; the vignette factor plays no part in these effects.
SxRenderPlacement Place(const SxImageRgbaBytes& target, const SxImageRgbaBytes* overlay, const SxRenderPiece& p) {
    const int bw = overlay ? overlay->width : 0;
    const int bh = overlay ? overlay->height : 0;
    return SxPlaceRender(p.piece, p.totalPieces, target.width, target.height, p.fullWidth, p.fullHeight, 0.0f, bw, bh);
}

// The grey of the photo with the effect's weights and strength.
void Desaturate(SxImageRgbaBytes* target, const SxMonochromeSettings& s) {
    SxDesaturate(target, target, s.red, s.green, s.blue, s.strength * 0.35f + 0.65f);
}

void Contrast(SxImageRgbaBytes* target, const SxMonochromeSettings& s) {
    SxBrightnessContrast(target, target, 0.0f, s.contrast - 0.5f);
}

void OverlayGrain(SxImageRgbaBytes* target, const SxImageRgbaBytes* overlay, const SxRect& overlaySource,
                  float textureStrength, float docScale, SxRenderScratch& scratch) {
    if (!overlay) return;
    const float amount = textureStrength * 0.75f;
    // Grain with amount 0 adds c + 0 * (g - 127) = c to every channel: the
    // picture stays as it is, so the overlay need not be drawn at all.
    if (amount == 0.0f) return;
    SxImageAlphaByte* grey = scratch.ZeroedGrey(target->width, target->height);
    const SxRect whole(0.0f, 0.0f, float(target->width), float(target->height));
    SxDrawRgbaScaled(grey, overlay, overlaySource, whole, SxSampleMode::Bilinear);
    SxAddGrain(target, grey, 0, 6.0f, docScale, amount);
}

}  // namespace

SxMonochromeSettings SxMonochromeSettings::Defaults(SxMonochromeLook look) {
    SxMonochromeSettings s;
    if (look == SxMonochromeLook::Zavidezezav) s.softness = 0.5f;
    return s;
}

// ---- Preset text ----

std::vector<std::string> SxMonochromePresetLines(const SxMonochromeSettings& s) {
    std::vector<std::string> lines;
    lines.reserve(kSxMonochromePresetLines);
    for (float v : {s.strength, s.red, s.green, s.blue, s.textureStrength, s.imageFadeOut, s.softness})
        lines.push_back(SxPresetFloatText(v));
    lines.push_back(s.backGroundFileName);
    SxAppendColorLines(&lines, s.ageColor);
    lines.push_back(SxPresetFloatText(s.contrast));
    return lines;
}

bool SxReadMonochromePreset(const std::vector<std::string>& lines, SxMonochromeSettings* settings) {
    if (!settings || lines.size() < size_t(kSxMonochromeRequiredLines)) return false;
    const SxMonochromeSettings fallback;
    SxMonochromeSettings s = *settings;
    s.strength = SxReadSliderSetting(lines[0], fallback.strength);
    s.red = SxReadSliderSetting(lines[1], fallback.red);
    s.green = SxReadSliderSetting(lines[2], fallback.green);
    s.blue = SxReadSliderSetting(lines[3], fallback.blue);
    s.textureStrength = SxReadSliderSetting(lines[4], fallback.textureStrength);
    s.imageFadeOut = SxReadSliderSetting(lines[5], fallback.imageFadeOut);
    s.softness = SxReadSliderSetting(lines[6], fallback.softness);
    s.backGroundFileName = lines[7];
    s.ageColor = SxReadColorLines(lines, 8);
    s.contrast = lines.size() >= size_t(kSxMonochromePresetLines) ? SxReadSliderSetting(lines[12], 0.5f) : 0.5f;
    *settings = s;
    return true;
}

// ---- Weights ----

void SxRebalanceWeights(SxMonochromeSettings* s, SxGreyWeight moved, float value) {
    if (!s) return;
    float* self = &s->red;
    float* a = &s->green;
    float* b = &s->blue;
    if (moved == SxGreyWeight::Green) {
        self = &s->green;
        a = &s->red;
        b = &s->blue;
    } else if (moved == SxGreyWeight::Blue) {
        self = &s->blue;
        a = &s->red;
        b = &s->green;
    }
    // A share of 0 / 0 is NaN, which SxMaxFloat turns into the floor.
    auto share = [](float own, float other) { return SxMaxFloat(own / (other + own), 0.01f); };
    *self = value;
    for (int pass = 0; pass < 2; ++pass) {
        const float pa = share(*a, *b);
        const float pb = share(*b, *a);
        *a = (1.0f - *self) * pa;
        *b = (1.0f - *self) * pb;
    }
}

// ---- Random settings ----

void SxRandomizeMonochrome(SxMonochromeSettings* s, SxMonochromeLook look) {
    if (!s) return;
    s->strength = 0.875f + 0.125f * SxRandom01();
    s->textureStrength = 0.65f * SxRandom01();
    s->red = 0.6f * SxRandom01();
    s->green = (1.0f - s->red) * SxRandom01();
    s->blue = 1.0f - (s->green + s->red);
    if (look == SxMonochromeLook::BlackAndWhite) s->softness = SxRandom01();
    s->contrast = 0.375f + 0.25f * SxRandom01();
}

// ---- Render ----

void SxApplyOverlayGrain(SxImageRgbaBytes* target, const SxImageRgbaBytes* overlay, float textureStrength,
                         float docScale, const SxRenderPiece& piece, SxRenderScratch* scratch) {
    if (!SxHasPixels(target) || !overlay) return;
    const SxRenderPlacement place = Place(*target, overlay, piece);
    if (!place.valid) return;
    SxRenderScratch local;
    OverlayGrain(target, overlay, place.overlaySource, textureStrength, docScale, scratch ? *scratch : local);
}

void SxRenderBlackAndWhite(SxImageRgbaBytes* target, const SxMonochromeSettings& s, const SxImageRgbaBytes* overlay,
                           float docScale, const SxRenderPiece& piece, SxRenderScratch* scratch) {
    if (!SxHasPixels(target)) return;
    const SxRenderPlacement place = Place(*target, overlay, piece);
    if (!place.valid) return;
    SxRenderScratch local;
    SxRenderScratch& work = scratch ? *scratch : local;

    Desaturate(target, s);
    Contrast(target, s);
    if (s.softness >= 0.05f) {
        // Blurring the target into a second image gives the bytes of blurring
        // a copy of it in place, without the copy.
        SxImageRgbaBytes* glow = work.Colour(target->width, target->height);
        SxFractionalBlur(target, glow, s.softness * 18.0f * docScale);
        target->BlendTowardImage(*glow, 0.45f);
    }
    OverlayGrain(target, overlay, place.overlaySource, s.textureStrength, docScale, work);
}

void SxRenderZavidezezav(SxImageRgbaBytes* target, const SxMonochromeSettings& s, const SxImageRgbaBytes* overlay,
                         float docScale, const SxRenderPiece& piece, SxRenderScratch* scratch) {
    if (!SxHasPixels(target)) return;
    const SxRenderPlacement place = Place(*target, overlay, piece);
    if (!place.valid) return;
    SxRenderScratch local;
    SxRenderScratch& work = scratch ? *scratch : local;

    // The grey goes into both the target and the glow layer; it is a
    // per-pixel step, so taking it in place and copying is the same as
    // writing it into a copy and copying that back. A glow that is blurred
    // is blurred straight from the grey (the same bytes as blurring a copy).
    Desaturate(target, s);
    SxImageRgbaBytes* glow;
    if (s.softness >= 0.05f) {
        glow = work.Colour(target->width, target->height);
        SxFractionalBlur(target, glow, s.softness * 20.0f * docScale);
    } else {
        glow = work.CopyOf(*target);
    }
    Contrast(target, s);
    SxBlendScreen(target, target, glow);
    OverlayGrain(target, overlay, place.overlaySource, s.textureStrength, docScale, work);
}
