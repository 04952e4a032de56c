#pragma once
// The settings, preset text and render of the two monochrome effects, Black
// and White and Zavidezezav. Both keep the same settings and write the same
// 13-line preset text; they differ in one default, their random settings and
// their render. No Qt, no file access: the overlay picture is passed in.

#include <string>
#include <vector>

#include "Looks/SxRenderPiece.h"
#include "Looks/SxRenderScratch.h"
#include "Looks/SxSettingTable.h"
#include "Image/Core/SxImage.h"
#include "Image/Core/SxTypes.h"

enum class SxMonochromeLook { BlackAndWhite, Zavidezezav };

// The settings of both looks. Their defaults, preset lines, random rules and
// controls are the rows of SxMonochromeTable().
struct SxMonochromeSettings {
    SxRgbaBytes ageColor;         // shown and saved; no render step reads it
    float textureStrength = 0.0f;  // strength of the overlay grain
    float strength = 0.0f;         // strength of the conversion to grey
    float imageFadeOut = 0.0f;     // shown and saved; no render step reads it
    float red = 0.0f;              // weights of the grey
    float green = 0.0f;
    float blue = 0.0f;
    float softness = 0.0f;         // strength and radius of the glow
    float contrast = 0.0f;         // 0.5 is neutral
    std::string backGroundFileName;  // overlay picture; empty for none

    // Black and White's defaults.
    SxMonochromeSettings();
    // The defaults of each look: Zavidezezav's softness is 0.5.
    static SxMonochromeSettings Defaults(SxMonochromeLook look);
    bool operator==(const SxMonochromeSettings&) const = default;
};

// The table of both looks' settings; a look's variant in it is int(look).
SxSettingTable<SxMonochromeSettings> SxMonochromeTable();

// ---- Preset text ----

// Lines 1-12 are required; line 13 (contrast) came later (the table's rows
// say the same).
constexpr int kSxMonochromePresetLines = 13;
constexpr int kSxMonochromeRequiredLines = 12;

// strength, red, green, blue, textureStrength, imageFadeOut, softness, the
// overlay name (an empty line for none), ageColor red, green, blue, alpha,
// contrast.
std::vector<std::string> SxMonochromePresetLines(const SxMonochromeSettings& settings);

// Reads preset lines into `settings`. Floats read as in any preset; a value
// that is not finite becomes the default, others are limited to their
// control's range 0..1. The colour bytes keep the low 8 bits of their integer.
// The overlay name is line 8 as it stands (the caller checks it before
// loading a picture). Without line 13 the contrast is 0.5; lines after the
// 13th are ignored. A text of fewer than 12 lines is not a preset of these
// effects: false, and `settings` stays as it was.
bool SxReadMonochromePreset(const std::vector<std::string>& lines, SxMonochromeSettings* settings);

// ---- Weights ----

enum class SxGreyWeight { Red, Green, Blue };

// Sets the moved weight to `value` and lets the other two share the rest in
// their old proportion: each partner's share is p = max(own / (sum of the
// two), 0.01) (0.01 also when both are 0), the partner becomes
// (1 - value) * p, and the shares are worked out a second time from the new
// partners, so that they stay proportional after the 0.01 floor.
void SxRebalanceWeights(SxMonochromeSettings* settings, SxGreyWeight moved, float value);

// ---- Random settings ----

// Draws SxRandom01 values, in this order: strength 0.875 + 0.125 r,
// textureStrength 0.65 r, red 0.6 r, green (1 - red) r, blue
// 1 - (green + red), softness r (Black and White only; Zavidezezav keeps its
// softness), contrast 0.375 + 0.25 r. The overlay is not chosen here.
void SxRandomizeMonochrome(SxMonochromeSettings* settings, SxMonochromeLook look);

// ---- Render ----

// Black and White, in place on `target`:
// 1. SxDesaturate with the weights and amount strength * 0.35 + 0.65;
// 2. SxBrightnessContrast with brightness 0 and contrast `contrast` - 0.5;
// 3. when softness >= 0.05, a copy blurred with SxFractionalBlur at radius
//    softness * 18 * docScale, the target moved toward it by 0.45;
// 4. with an overlay picture, its grey drawn to the target's size
//    (SxDrawRgbaScaled, mode 1; a quarter draws its part of the overlay) and
//    added as film grain: SxAddGrain with seed 0, a 6, radius docScale,
//    amount textureStrength * 0.75.
// A piece that cannot be placed leaves the target unchanged. The working
// images come from `scratch` when one is given (kept for the next render),
// else they are made for this render.
void SxRenderBlackAndWhite(SxImageRgbaBytes* target, const SxMonochromeSettings& settings,
                           const SxImageRgbaBytes* overlay, float docScale, const SxRenderPiece& piece = {},
                           SxRenderScratch* scratch = nullptr);

// Zavidezezav, in place on `target`:
// 1. the glow layer: the target's grey (SxDesaturate as above), which the
//    target also takes;
// 2. SxBrightnessContrast of the target (brightness 0, contrast - 0.5); the
//    glow layer keeps the grey before the contrast;
// 3. when softness >= 0.05, the glow layer blurred with SxFractionalBlur at
//    radius softness * 20 * docScale;
// 4. SxBlendScreen of the glow layer onto the target;
// 5. the overlay grain as in Black and White.
void SxRenderZavidezezav(SxImageRgbaBytes* target, const SxMonochromeSettings& settings,
                         const SxImageRgbaBytes* overlay, float docScale, const SxRenderPiece& piece = {},
                         SxRenderScratch* scratch = nullptr);

// The overlay grain step shared by both renders (and usable alone): the
// overlay's grey at the target's size added as film grain with amount
// textureStrength * 0.75. Nothing without an overlay or for a piece that
// cannot be placed.
void SxApplyOverlayGrain(SxImageRgbaBytes* target, const SxImageRgbaBytes* overlay, float textureStrength,
                         float docScale, const SxRenderPiece& piece = {}, SxRenderScratch* scratch = nullptr);
