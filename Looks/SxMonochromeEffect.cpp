#include "Looks/SxMonochromeEffect.h"

#include "Image/Core/SxDrawRgbaScaled.h"
#include "Looks/SxEffectValues.h"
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

// ---- The settings table ----

namespace {

using S = SxMonochromeSettings;
constexpr int kBlackAndWhite = int(SxMonochromeLook::BlackAndWhite);
constexpr int kZavidezezav = int(SxMonochromeLook::Zavidezezav);

// The weights move together: the moved one takes the slider's value and the
// other two share the rest.
template <SxGreyWeight moved>
void MoveWeight(S& s, float value) {
    SxRebalanceWeights(&s, moved, SxSliderSetting(value, 0.0f));
}

// Random weights: red first, then green from what red leaves, and blue the
// rest (no draw of its own).
void RandomGreen(S& s, float r) { s.green = (1.0f - s.red) * r; }
void RandomBlue(S& s, float) { s.blue = 1.0f - (s.green + s.red); }

// Rows in the order of the control panel. The overlay name takes no random
// draw here: the controller picks it from the overlay folder before the draws.
constexpr SxSettingRow<S> kRows[] = {
    SxSliderRow("strength", &S::strength, 1.0f).Line(1).Random(1, 0.875f, 0.125f).Shown("Strength"),
    SxSliderRow("red", &S::red, 0.25f).Line(2).Random(3, 0.0f, 0.6f).Shown("Red").SetBy(MoveWeight<SxGreyWeight::Red>),
    SxSliderRow("green", &S::green, 0.5f).Line(3).RandomBy(4, RandomGreen).Shown("Green")
        .SetBy(MoveWeight<SxGreyWeight::Green>),
    SxSliderRow("blue", &S::blue, 0.25f).Line(4).RandomBy(5, RandomBlue, false).Shown("Blue")
        .SetBy(MoveWeight<SxGreyWeight::Blue>),
    SxSliderRow("contrast", &S::contrast, 0.5f).Line(13, SxWhenMissing::Default).Random(7, 0.375f, 0.25f)
        .Shown("Contrast"),
    SxSliderRow("softness", &S::softness, 0.0f).DefaultFor(SxVariantBit(kZavidezezav), 0.5f).Line(7)
        .Random(6, 0.0f, 1.0f, SxVariantBit(kBlackAndWhite)).Shown("Glow"),
    SxSliderRow("textureStrength", &S::textureStrength, 0.0f).Line(5).Random(2, 0.0f, 0.65f).Shown("Texture"),
    SxSliderRow("imageFadeOut", &S::imageFadeOut, 0.5f).Line(6).Shown("Fade out"),
    SxColorRow("ageColor", &S::ageColor, SxRgbaBytes(255, 154, 154, 100)).Line(9).Shown("Color"),
    SxPictureRow("backGroundFileName", &S::backGroundFileName, "grunge-02.png").Line(8),
};

}  // namespace

SxSettingTable<SxMonochromeSettings> SxMonochromeTable() { return kRows; }

SxMonochromeSettings::SxMonochromeSettings() { SxApplyDefaults(SxMonochromeTable(), this, kBlackAndWhite); }

SxMonochromeSettings SxMonochromeSettings::Defaults(SxMonochromeLook look) {
    SxMonochromeSettings s;
    SxApplyDefaults(SxMonochromeTable(), &s, int(look));
    return s;
}

// ---- Preset text ----

std::vector<std::string> SxMonochromePresetLines(const SxMonochromeSettings& s) {
    return SxWritePresetLines(SxMonochromeTable(), s);
}

bool SxReadMonochromePreset(const std::vector<std::string>& lines, SxMonochromeSettings* settings) {
    return SxReadPresetLines(SxMonochromeTable(), lines, settings);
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
    if (s) SxRandomizeSettings(SxMonochromeTable(), s, int(look));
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
        SxFractionalBlur(target, glow, s.softness * 18.0f * docScale, work.BlurMemory());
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
        SxFractionalBlur(target, glow, s.softness * 20.0f * docScale, work.BlurMemory());
    } else {
        glow = work.CopyOf(*target);
    }
    Contrast(target, s);
    SxBlendScreen(target, target, glow);
    OverlayGrain(target, overlay, place.overlaySource, s.textureStrength, docScale, work);
}
