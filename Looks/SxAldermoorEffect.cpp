#include "Looks/SxAldermoorEffect.h"

#include <algorithm>

#include "Looks/SxEffectValues.h"
#include "Looks/SxPresetText.h"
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

// ---- Preset text ----

std::vector<std::string> SxAldermoorPresetLines(const SxAldermoorSettings& s) {
    std::vector<std::string> lines;
    lines.reserve(kSxAldermoorPresetLines);
    for (float v : {s.strength, s.paperStrength, s.textureStrength, s.imageFadeOut, s.outlineStrength, s.imageFade})
        lines.push_back(SxPresetFloatText(v));
    lines.push_back(s.backGroundFileName);
    SxAppendColorLines(&lines, s.ageColor);
    SxAppendColorLines(&lines, s.paperColorUnused);
    SxAppendColorLines(&lines, s.paperColor);
    lines.push_back(SxPresetIntText(s.mergeStyle));
    return lines;
}

bool SxReadAldermoorPreset(const std::vector<std::string>& lines, SxAldermoorSettings* settings) {
    if (!settings || lines.size() < size_t(kSxAldermoorRequiredLines)) return false;
    const SxAldermoorSettings fallback;
    SxAldermoorSettings s = *settings;
    s.strength = SxReadSliderSetting(lines[0], fallback.strength);
    s.paperStrength = SxReadSliderSetting(lines[1], fallback.paperStrength);
    s.textureStrength = SxReadSliderSetting(lines[2], fallback.textureStrength);
    s.imageFadeOut = SxReadSliderSetting(lines[3], fallback.imageFadeOut);
    s.outlineStrength = SxReadSliderSetting(lines[4], fallback.outlineStrength);
    s.imageFade = SxReadSliderSetting(lines[5], fallback.imageFade);
    s.backGroundFileName = lines[6];
    s.ageColor = SxReadColorLines(lines, 7);
    s.paperColorUnused = SxReadColorLines(lines, 11);
    // A text that stops inside the paper colour keeps the current one.
    if (lines.size() >= size_t(kSxAldermoorPaperColorLines)) s.paperColor = SxReadColorLines(lines, 15);
    s.mergeStyle = lines.size() > size_t(kSxAldermoorPaperColorLines) ? SxPresetIntValue(lines[19]) : 0;
    *settings = s;
    return true;
}

// ---- Random settings ----

void SxRandomizeAldermoor(SxAldermoorSettings* s) {
    if (!s) return;
    s->strength = 0.75f + 0.25f * SxRandom01();
    s->imageFadeOut = 0.75f + 0.25f * SxRandom01();
    s->imageFade = 0.75f + 0.25f * SxRandom01();
    s->textureStrength = 0.75f + 0.25f * SxRandom01();
    const int row = std::clamp(int(SxRandom01() * 10.0f), 0, 9);
    s->ageColor = kSxAldermoorAgeColors[row];
}

// ---- Grain ----

SxGrainPicture::SxGrainPicture(std::unique_ptr<SxImageAlphaByte> picture) : picture_(std::move(picture)) {}

const SxImageAlphaByte* SxGrainPicture::Resized(int width, int height) {
    if (!picture_ || !picture_->data || picture_->width <= 0 || picture_->height <= 0 || width <= 0 || height <= 0)
        return nullptr;
    if (resized_ && resized_->width == width && resized_->height == height) return resized_.get();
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
    if (!target || !target->pixels || target->width <= 0 || target->height <= 0) return;
    const int w = target->width, h = target->height;
    const float factor = s.imageFadeOut * 0.95f + 0.25f;
    const SxRenderPlacement place = SxPlaceRender(piece.piece, piece.totalPieces, w, h, piece.fullWidth,
                                                  piece.fullHeight, factor, overlay ? overlay->width : 0,
                                                  overlay ? overlay->height : 0);
    if (!place.valid) return;
    const SxColorWord age = SxColorWordOf(s.ageColor);

    SxRenderScratch local;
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
    SxColorizeImage(photo, age, s.strength * 0.75f + 0.25f);
    photo->FadeAlpha((1.0f - s.imageFade) * 0.65f + 0.05f);
    photo->MultiplyAlphaByMask(*mask);

    // 3. The paper.
    if (overlay) {
        const SxRect source = place.overlaySource;
        const SxRect dest(0.0f, 0.0f, float(w), float(h));
        target->ResampleRect(*overlay, &source, &dest, SxSampleMode::Bilinear);
        SxColorizeImage(target, age, 1.0f);
        target->BlendTowardColor(age, (1.0f - s.textureStrength) * 0.85f);
    } else {
        target->Fill(age);
    }

    // 4. Merge.
    if (s.mergeStyle == 0) {
        target->CompositeOver(*photo);
    } else {
        photo->FadeAlpha(0.5f);
        target->CompositeOver(*photo);
        SxBlendMultiply(target, target, photo, nullptr);
    }

    // 5. Grain.
    if (grain) {
        if (const SxImageAlphaByte* texture = grain->Resized(w, h))
            SxAddGrain(target, texture, 0, 6.0f, docScale, 0.125f);
    }
}
