/*
 * Describes the Aldermoor settings once, as a table of rows that drives their defaults, preset
 * text and random draws, and renders the effect from them. The render places the piece first, then
 * builds an oval mask and a colourised, faded photo layer from the untouched target. It then
 * overwrites the target with paper and merges the photo layer back onto it. The grain picture
 * keeps one resized copy between renders, and the working images come from a shared scratch when
 * one is passed.
 */
#include "Looks/SxAldermoorEffect.h"

#include <algorithm>

#include "Looks/SxRenderPlacement.h"
#include "Image/Core/SxHelpers.h"
#include "Image/Operations/SxBlendTables.h"
#include "Image/Operations/SxEffectOps.h"
#include "Image/Operations/SxEllipse.h"
#include "Image/Operations/SxGrain.h"

const SxRgbaBytes kSxAldermoorAgeColors[10] = {
    {255, 139, 180, 146}, {255, 163, 180, 142}, {255, 176, 180, 142}, {255, 180, 164, 142},
    {255, 180, 177, 158}, {255, 162, 162, 180}, {255, 152, 172, 162}, {255, 129, 172, 139},
    {255, 170, 172, 110}, {255, 162, 172, 129},
};

// ---- The settings table ----

namespace {

using S = SxAldermoorSettings;

// The age colour of a random setting: a row of the table, trunc(r * 10).
void RandomAgeColor(S& s, float r) { s.ageColor = kSxAldermoorAgeColors[std::clamp(int(r * 10.0f), 0, 9)]; }

// Rows in the order of the control panel. The overlay name takes no random
// draw here: the controller picks it from the overlay folder before the draws.
constexpr SxSettingRow<S> kRows[] = {
    SxSliderRow("strength", &S::strength, 0.85f).Line(1).Random(1, 0.75f, 0.25f).Shown("Colorize"),
    SxSliderRow("imageFade", &S::imageFade, 0.75f).Line(6).Random(3, 0.75f, 0.25f).Shown("Photo"),
    SxSliderRow("imageFadeOut", &S::imageFadeOut, 0.75f).Line(4).Random(2, 0.75f, 0.25f).Shown("Vignette"),
    SxSliderRow("textureStrength", &S::textureStrength, 0.85f).Line(3).Random(4, 0.75f, 0.25f).Shown("Texture"),
    SxColorRow("ageColor", &S::ageColor, SxRgbaBytes(255, 181, 159, 137)).Line(8).RandomBy(5, RandomAgeColor)
        .Shown("Age color"),
    SxSliderRow("paperStrength", &S::paperStrength, 1.0f).Line(2),
    SxSliderRow("outlineStrength", &S::outlineStrength, 0.25f).Line(5),
    SxPictureRow("backGroundFileName", &S::backGroundFileName, "grunge-02.png").Line(7),
    SxColorRow("paperColorUnused", &S::paperColorUnused, SxRgbaBytes(255, 181, 159, 137)).Line(12),
    // Older presets stop before the paper colour (which then stays) or before
    // the merge style (which then is 0).
    SxColorRow("paperColor", &S::paperColor, SxRgbaBytes(255, 0, 0, 0)).Line(16, SxWhenMissing::Keep)
        .Shown("Paper color", SxSettingPanel::Extra),
    SxIntegerRow("mergeStyle", &S::mergeStyle, 0).Line(20, SxWhenMissing::Default),
};

}  // namespace

// The defaults, preset reading and writing and random draws below all go through these rows, so a
// row's Line number fixes where its value sits in the preset text.
SxSettingTable<SxAldermoorSettings> SxAldermoorTable() { return kRows; }

SxAldermoorSettings::SxAldermoorSettings() { SxApplyDefaults(SxAldermoorTable(), this); }

// ---- Preset text ----

std::vector<std::string> SxAldermoorPresetLines(const SxAldermoorSettings& s) {
    return SxWritePresetLines(SxAldermoorTable(), s);
}

// The 15 required lines and the handling of shorter texts come from the Line markers in the rows
// (Keep for the paper colour, Default for mergeStyle).
bool SxReadAldermoorPreset(const std::vector<std::string>& lines, SxAldermoorSettings* settings) {
    return SxReadPresetLines(SxAldermoorTable(), lines, settings);
}

// ---- Random settings ----

void SxRandomizeAldermoor(SxAldermoorSettings* s) {
    // A null settings pointer returns before any random value is drawn.
    if (s) SxRandomizeSettings(SxAldermoorTable(), s);
}

// ---- Grain ----

SxGrainPicture::SxGrainPicture(std::unique_ptr<SxImageAlphaByte> picture) : picture_(std::move(picture)) {}

// An empty picture or size returns null and leaves the kept copy as it is.
const SxImageAlphaByte* SxGrainPicture::Resized(int width, int height) {
    if (!SxHasPixels(picture_.get()) || width <= 0 || height <= 0)
        return nullptr;
    // The same size asked twice, such as 800 x 600, returns the same copy. A new size, such as 400
    // x 300, replaces it.
    if (resized_ && resized_->width == width && resized_->height == height) return resized_.get();
    // The old copy is freed before the new one is made, so at most one resized copy is held.
    resized_.reset();
    auto copy = std::make_unique<SxImageAlphaByte>(*picture_);
    copy->Resize(width, height, SxSampleMode::Bilinear);
    resized_ = std::move(copy);
    return resized_.get();
}

void SxGrainPicture::DropResized() { resized_.reset(); }

// ---- Render ----

void SxRenderAldermoor(SxImageRgbaBytes* target, const SxAldermoorSettings& s, const SxImageRgbaBytes* overlay,
                       SxGrainPicture* grain, float docScale, const SxRenderPiece& piece,
                       SxRenderScratch* scratch) {
    if (!SxHasPixels(target)) return;
    const int w = target->width, h = target->height;
    // For example, imageFadeOut 0.75 gives 0.75 * 0.95 + 0.25 = 0.9625; the 0..1 slider range
    // gives 0.25 to 1.2.
    const float factor = s.imageFadeOut * 0.95f + 0.25f;
    const SxRenderPlacement place = SxPlaceRender(piece.piece, piece.totalPieces, w, h, piece.fullWidth,
                                                  piece.fullHeight, factor, overlay ? overlay->width : 0,
                                                  overlay ? overlay->height : 0);
    // Returning here, before any scratch image is taken, leaves the target unchanged.
    if (!place.valid) return;
    const SxColorWord age = SxColorWordOf(s.ageColor);

    SxRenderScratch local;
    // The local scratch is used only when none is passed, and its images are freed when the render
    // returns.
    SxRenderScratch& work = scratch ? *scratch : local;

    // 1. The vignette: 255 inside, falling to 0 at the oval's outline. The
    // mask is drawn over every byte, so a kept one needs no clearing.
    SxImageAlphaByte* mask = work.Grey(w, h);
    SxEllipse ellipse;
    ellipse.center = place.center;
    ellipse.radius = place.radius;
    ellipse.angle = 0.0;
    ellipse.inner = 0.0;
    ellipse.flag = false;
    ellipse.RenderMask(mask, true);

    // 2. The photo layer.
    SxImageRgbaBytes* photo = work.CopyOf(*target);
    // The copy must be taken before step 3 overwrites the target with paper. With strength 0.85
    // the colourise amount is 0.8875, and with imageFade 0.75 the fade factor is 0.25 * 0.65 +
    // 0.05 = 0.2125.
    SxColorizeImage(photo, age, s.strength * 0.75f + 0.25f);
    photo->FadeAlpha((1.0f - s.imageFade) * 0.65f + 0.05f);
    photo->MultiplyAlphaByMask(*mask);

    // 3. The paper.
    if (overlay) {
        const SxRect source = place.overlaySource;
        const SxRect dest(0.0f, 0.0f, float(w), float(h));
        target->ResampleRect(*overlay, &source, &dest, SxSampleMode::Bilinear);
        SxColorizeImage(target, age, 1.0f);
        // With textureStrength 0.85 this is 0.1275; at 1 the colourised overlay stays as it is,
        // and at 0 it moves 0.85 of the way to the age colour.
        target->BlendTowardColor(age, (1.0f - s.textureStrength) * 0.85f);
    } else {
        // Without an overlay, textureStrength plays no part.
        target->Fill(age);
    }

    // 4. Merge.
    if (s.mergeStyle == 0) {
        target->CompositeOver(*photo);
    } else {
        // The photo layer that is multiplied in is the same half-faded layer that was just
        // composited.
        photo->FadeAlpha(0.5f);
        target->CompositeOver(*photo);
        SxBlendMultiply(target, target, photo, nullptr);
    }

    // 5. Grain.
    if (grain) {
        // An empty grain picture gives null here, so no grain is added.
        if (const SxImageAlphaByte* texture = grain->Resized(w, h))
            SxAddGrain(target, texture, 0, 6.0f, docScale, 0.125f);
    }
}
