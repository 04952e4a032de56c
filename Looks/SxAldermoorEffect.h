#pragma once
// The settings, preset text and render of the Aldermoor effect, an aged-photo
// look: the photo colourised with an age colour, faded and cut out by a soft
// oval vignette, laid over a paper made from the overlay picture (or plain
// age colour), finished with film grain. No Qt, no file access: the overlay
// and grain pictures are passed in.

#include <memory>
#include <string>
#include <vector>

#include "Looks/SxRenderPiece.h"
#include "Looks/SxRenderScratch.h"
#include "Looks/SxSettingTable.h"
#include "Image/Core/SxImage.h"
#include "Image/Core/SxTypes.h"

// The settings; their defaults, preset lines, random rules and controls are
// the rows of SxAldermoorTable().
struct SxAldermoorSettings {
    SxRgbaBytes ageColor;          // the age colour
    SxRgbaBytes paperColorUnused;  // carried in presets only
    SxRgbaBytes paperColor;        // shown and saved; no render step reads it
    float paperStrength = 0.0f;    // shown and saved; no render step reads it
    float textureStrength = 0.0f;  // how much of the overlay shows through the age colour
    float strength = 0.0f;         // colourising of the photo
    float imageFadeOut = 0.0f;     // size of the vignette
    float outlineStrength = 0.0f;  // carried in presets only
    float imageFade = 0.0f;        // opacity of the photo over the paper
    int mergeStyle = 0;            // 0 plain composite, otherwise half opacity and multiply
    std::string backGroundFileName;  // overlay picture; empty for none

    // The defaults.
    SxAldermoorSettings();
    bool operator==(const SxAldermoorSettings&) const = default;
};

SxSettingTable<SxAldermoorSettings> SxAldermoorTable();

// ---- Preset text ----

// 20 lines: strength, paperStrength, textureStrength, imageFadeOut,
// outlineStrength, imageFade, the overlay name (empty for none), then ageColor,
// paperColorUnused and paperColor as red, green, blue, alpha each, and
// mergeStyle.
constexpr int kSxAldermoorPresetLines = 20;
constexpr int kSxAldermoorRequiredLines = 15;
constexpr int kSxAldermoorPaperColorLines = 19;

std::vector<std::string> SxAldermoorPresetLines(const SxAldermoorSettings& settings);

// Reads preset lines into `settings` (floats limited as in the monochrome
// effects, colour bytes to their low 8 bits, the overlay name as it stands).
// Lines 1-15 are required. The paper colour is read when the text has all of
// lines 16-19; a text of 15 to 18 lines keeps the current paper colour.
// mergeStyle is line 20 when there is one, else 0; later lines are ignored.
// A text of fewer than 15 lines: false, and `settings` stays as it was.
bool SxReadAldermoorPreset(const std::vector<std::string>& lines, SxAldermoorSettings* settings);

// ---- Random settings ----

// The ten age colours a random setting picks from (alpha 255).
extern const SxRgbaBytes kSxAldermoorAgeColors[10];

// Draws SxRandom01 values: strength, imageFadeOut, imageFade and
// textureStrength each 0.75 + 0.25 r, then one more for the age colour row
// trunc(r * 10). The overlay is not chosen here.
void SxRandomizeAldermoor(SxAldermoorSettings* settings);

// ---- Grain ----

// The grain picture ("GrainImage.jpg" as grey levels) and its copy resized to
// a render's size with the grey Resize in mode 1. The resized copy is kept
// for the last size asked, so that renders of one photo resize it once.
class SxGrainPicture {
public:
    explicit SxGrainPicture(std::unique_ptr<SxImageAlphaByte> picture);
    const SxImageAlphaByte* Picture() const { return picture_.get(); }
    // The picture resized to width x height; null for an empty picture or
    // size.
    const SxImageAlphaByte* Resized(int width, int height);
    // Frees the resized copy.
    void DropResized();

private:
    std::unique_ptr<SxImageAlphaByte> picture_;
    std::unique_ptr<SxImageAlphaByte> resized_;
};

// ---- Render ----

// Aldermoor, in place on `target`, for piece 1 of 1 or 1..4 of 4:
// 1. the vignette factor f = imageFadeOut * 0.95 + 0.25 and an inverted
//    SxEllipse mask (placed by SxPlaceRender);
// 2. the photo layer: a copy colourised with the age colour by
//    strength * 0.75 + 0.25, its alpha faded by (1 - imageFade) * 0.65 + 0.05
//    and multiplied by the mask;
// 3. the paper in the target: the overlay resampled over it (colour
//    ResampleRect, mode 1, whole-size rectangles), colourised with the age
//    colour by 1 and moved toward it by (1 - textureStrength) * 0.85; without
//    an overlay, the plain age colour;
// 4. the photo layer composited over the paper; with a mergeStyle other than
//    0 at half its alpha and then multiplied into the target;
// 5. with a grain picture, SxAddGrain with it at the target's size, seed 0,
//    a 6, radius docScale, amount 0.125.
// A piece that cannot be placed leaves the target unchanged. The working
// images come from `scratch` when one is given (kept for the next render).
void SxRenderAldermoor(SxImageRgbaBytes* target, const SxAldermoorSettings& settings, const SxImageRgbaBytes* overlay,
                       SxGrainPicture* grain, float docScale, const SxRenderPiece& piece = {},
                       SxRenderScratch* scratch = nullptr);
