// Writes the presets that come with the application: for each effect a set of
// named settings as ".pre" text and a 200 x 200 ".jpg" thumbnail rendered by
// the effect itself from a landscape drawn here in code, into
// "<resources>/EffectPresets/<effect>/". scripts/generate-presets builds and
// runs it; the output is committed with the other resources.
//
// Usage: velora_make_presets [resource folder]   (default: the source tree's)

#include <QCoreApplication>
#include <QDir>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "Looks/SxAldermoorEffect.h"
#include "Looks/SxMonochromeEffect.h"
#include "Looks/SxOverlayPictures.h"
#include "Effects/PresetStore.h"
#include "Looks/SxPresetText.h"
#include "Formats/SxPictureFiles.h"
#include "Foundation/SxFiles.h"
#include "Foundation/SxSystem.h"
#include "Platform/SxQtDecoder.h"
#include "Platform/SxQtImage.h"
#include "Platform/SxQtWriters.h"

namespace {

// ---- The picture the thumbnails show ----

constexpr int kSceneWidth = 1500;
// The scene is a 3:2 landscape. main derives its render scale from the larger side, 1500.
constexpr int kSceneHeight = 1000;

// The integer coordinates and the seed are mixed by wrapping unsigned multiplication and
// xor-shifts. The same inputs always give the same value, which keeps the scene identical on every
// run.
uint32_t Hash(int x, int y, uint32_t seed) {
    uint32_t h = uint32_t(x) * 374761393u + uint32_t(y) * 668265263u + seed * 2246822519u;
    h = (h ^ (h >> 13)) * 1274126177u;
    return h ^ (h >> 16);
}

// The low 16 bits are scaled, so 0 maps to 0.0 and 0xFFFF maps to 1.0.
double Lattice(int x, int y, uint32_t seed) { return double(Hash(x, y, seed) & 0xFFFFu) / 65535.0; }

// Smooth value noise in 0..1 with a few octaves.
double Noise(double x, double y, uint32_t seed, int octaves) {
    double sum = 0.0, weight = 0.0, amplitude = 1.0;
    for (int o = 0; o < octaves; ++o) {
        // floor is used before the int conversion so that negative coordinates, such as a
        // ripple-shifted u, pick the cell to their left.
        const int xi = int(std::floor(x)), yi = int(std::floor(y));
        double fx = x - xi, fy = y - yi;
        // The fractions are eased with 3t² − 2t³, so the value has no kinks at cell borders.
        fx = fx * fx * (3.0 - 2.0 * fx);
        fy = fy * fy * (3.0 - 2.0 * fy);
        const double top = Lattice(xi, yi, seed + o) * (1 - fx) + Lattice(xi + 1, yi, seed + o) * fx;
        const double bottom = Lattice(xi, yi + 1, seed + o) * (1 - fx) + Lattice(xi + 1, yi + 1, seed + o) * fx;
        // Each octave doubles the frequency, halves the weight and offsets the seed. Dividing by
        // the summed weight keeps the result within 0..1; for example, three octaves weigh 1 + 0.5
        // + 0.25 = 1.75.
        sum += amplitude * (top * (1 - fy) + bottom * fy);
        weight += amplitude;
        amplitude *= 0.5;
        x *= 2.0;
        y *= 2.0;
    }
    return sum / weight;
}

struct Rgb {
    double r, g, b;
};
Rgb Mix(Rgb a, Rgb b, double t) { return {a.r + (b.r - a.r) * t, a.g + (b.g - a.g) * t, a.b + (b.b - a.b) * t}; }
// When e0 > e1 the curve falls instead of rising. For example, Smooth(0.62, 0.58, d) is 1 for d ≤
// 0.58 and 0 for d ≥ 0.62.
double Smooth(double e0, double e1, double x) {
    const double t = std::clamp((x - e0) / (e1 - e0), 0.0, 1.0);
    return t * t * (3 - 2 * t);
}

// An evening landscape: sky with clouds and a low sun, three ranges of hills,
// a lake that mirrors the sky, a tree and a meadow with grass texture, so
// that every look has lights, shadows, colours and fine detail to work on.
std::unique_ptr<SxImageRgbaBytes> MakeScene() {
    const int w = kSceneWidth, h = kSceneHeight;
    auto scene = std::make_unique<SxImageRgbaBytes>(w, h);
    const Rgb skyTop{52, 96, 168}, skyLow{246, 196, 140}, sunColour{255, 236, 190};
    const Rgb hills[3] = {{104, 118, 142}, {66, 98, 76}, {40, 70, 46}};
    const double sunX = 0.68, sunY = 0.40;
    auto sky = [&](double u, double v) {
        Rgb c = Mix(skyTop, skyLow, Smooth(0.0, 0.62, v));
        // Clouds fade out between v 0.3 and 0.6, so they stay in the upper sky.
        const double cloud = Smooth(0.55, 0.8, Noise(u * 6.0, v * 14.0, 11, 5)) * (1.0 - Smooth(0.3, 0.6, v));
        c = Mix(c, Rgb{236, 222, 214}, cloud * 0.7);
        // The horizontal distance is stretched by 1.5. Two Gaussians of different width give a
        // bright disc and a wider halo.
        const double d = std::hypot((u - sunX) * 1.5, v - sunY);
        c = Mix(c, sunColour, std::exp(-d * d / 0.004) + 0.35 * std::exp(-d * d / 0.05));
        return c;
    };
    for (int y = 0; y < h; ++y) {
        SxRgbaBytes* row = scene->GetRow(y);
        // v grows downward, from 0 at the top row toward 1 at the bottom.
        const double v = double(y) / h;
        for (int x = 0; x < w; ++x) {
            const double u = double(x) / w;
            Rgb c = sky(u, v);
            for (int i = 0; i < 3; ++i) {
                // Each later range lies lower and is painted over the earlier ones. The ridge sits
                // near v ≈ 0.47 for i = 0 and ≈ 0.61 for i = 2, shifted by a sine and by noise.
                const double ridge = 0.47 + 0.07 * i + 0.06 * std::sin(u * (3.0 + i) + i * 1.7) +
                                     0.05 * (Noise(u * (4.0 + 2 * i), 0.5, 21 + i, 4) - 0.5);
                // Everything below the ridge is covered, with an edge 0.004 of the height wide,
                // which is 4 rows.
                const double cover = Smooth(-0.002, 0.002, v - ridge);
                const double shade = 0.75 + 0.5 * Noise(u * 30.0, v * 30.0, 31 + i, 4);
                c = Mix(c, Rgb{hills[i].r * shade, hills[i].g * shade, hills[i].b * shade}, cover);
            }
            // The lake in front of the nearest hills mirrors the sky, with
            // ripples, a path of sunlight and darker water toward the shore.
            const double lake = Smooth(-0.002, 0.002, v - 0.76) * Smooth(0.62, 0.58, std::abs(u - 0.42));
            if (lake > 0.0) {
                const double waves = Noise(u * 25.0, v * 220.0, 41, 3);
                const double ripple = 0.02 * (waves - 0.5);
                // 1.52 − v mirrors v about the shoreline at 0.76; for example, v = 0.80 reads the
                // sky at 0.72. The clamp keeps the ripple-shifted value inside the sky's range.
                Rgb mirror = sky(u + ripple, std::clamp(1.52 - v + ripple, 0.0, 1.0));
                // The water darkens with distance below the shore. At v = 0.86 with waves = 0.5,
                // the mix is 0.25 + 0.16 + 0.125 = 0.535.
                mirror = Mix(mirror, Rgb{28, 52, 72}, 0.25 + 1.6 * (v - 0.76) + 0.25 * waves);
                // The glitter is a narrow band under the sun's column, lit only where the wave
                // noise is high.
                const double glitter = std::exp(-std::pow((u - sunX) * 14.0, 2.0)) * Smooth(0.45, 0.75, waves);
                mirror = Mix(mirror, sunColour, 0.8 * glitter);
                c = Mix(c, mirror, lake);
            }
            // Meadow at the bottom with grass texture.
            const double meadow = Smooth(0.9, 0.93, v + 0.02 * Noise(u * 40, 0.0, 51, 3));
            const double grass = Noise(u * 300.0, v * 60.0, 61, 3);
            c = Mix(c, Rgb{70 + 60 * grass, 96 + 70 * grass, 40 + 20 * grass}, meadow);
            // A tree: trunk and a rough round crown on the left.
            const double tx = (u - 0.18) * w / h;
            // The trunk is drawn first and the crown may overwrite it. |tx| < 0.008 is a
            // 16-pixel-wide trunk between rows 550 and 750.
            if (std::abs(tx) < 0.008 && v > 0.55 && v < 0.75) c = Rgb{48, 34, 24};
            const double crown = std::hypot(tx, (v - 0.5) * 1.2) + 0.05 * (Noise(u * 80, v * 80, 71, 3) - 0.5);
            // The vertical factor of 1.2 makes the crown about 120 pixels wide across its radius
            // and 100 high, around row 500, with a noisy edge.
            if (crown < 0.12) {
                const double leaf = Noise(u * 160, v * 160, 81, 3);
                c = Rgb{24 + 40 * leaf, 58 + 60 * leaf, 28 + 30 * leaf};
            }
            // Fine film-like noise so that flat areas are not flat.
            const double n = (double(Hash(x, y, 91) & 0xFF) - 127.5) * 0.04;
            // Each channel is clamped before narrowing so that values outside 0..255 saturate
            // instead of wrapping around.
            row[x] = SxRgbaBytes(255, uint8_t(std::clamp(c.r + n, 0.0, 255.0)),
                                 uint8_t(std::clamp(c.g + n, 0.0, 255.0)), uint8_t(std::clamp(c.b + n, 0.0, 255.0)));
        }
    }
    return scene;
}

// ---- The presets ----

struct MonochromePreset {
    // The fields in each table row follow this member order.
    const char* name;
    float strength, red, green, blue, textureStrength, softness, contrast;
    const char* overlay;
};

struct AldermoorPreset {
    const char* name;
    SxRgbaBytes ageColor;
    float strength, textureStrength, imageFadeOut, imageFade;
    int mergeStyle;
    const char* overlay;
};

const MonochromePreset kBlackAndWhite[] = {
    {"Classic", 1.0f, 0.25f, 0.5f, 0.25f, 0.35f, 0.0f, 0.6f, "grunge-02.png"},
    {"High Contrast", 1.0f, 0.3f, 0.55f, 0.15f, 0.2f, 0.0f, 0.85f, "dust-01.jpg"},
    {"Soft Glow", 1.0f, 0.25f, 0.5f, 0.25f, 0.15f, 0.6f, 0.55f, "paper-01.jpg"},
    {"Red Filter", 1.0f, 0.7f, 0.25f, 0.05f, 0.25f, 0.1f, 0.7f, "grunge-01.jpg"},
    {"Blue Filter", 1.0f, 0.1f, 0.3f, 0.6f, 0.3f, 0.0f, 0.6f, "scratches-01.jpg"},
    {"Silver Print", 0.9f, 0.3f, 0.45f, 0.25f, 0.45f, 0.25f, 0.5f, "paper-03.jpg"},
    {"Old Film", 1.0f, 0.25f, 0.5f, 0.25f, 0.6f, 0.15f, 0.65f, "scratches-02.jpg"},
};

const MonochromePreset kZavidezezav[] = {
    {"Luminous", 1.0f, 0.25f, 0.5f, 0.25f, 0.2f, 0.5f, 0.5f, "grunge-02.png"},
    {"Dreamy", 1.0f, 0.25f, 0.5f, 0.25f, 0.1f, 0.9f, 0.45f, "paper-02.jpg"},
    {"Night Glow", 1.0f, 0.2f, 0.3f, 0.5f, 0.3f, 0.7f, 0.75f, "dust-01.jpg"},
    {"Crisp Glow", 1.0f, 0.35f, 0.5f, 0.15f, 0.25f, 0.2f, 0.65f, "grunge-03.jpg"},
    {"Light Leak", 1.0f, 0.25f, 0.5f, 0.25f, 0.4f, 0.5f, 0.55f, "light-leak-01.jpg"},
    {"Hazy", 0.875f, 0.3f, 0.4f, 0.3f, 0.15f, 1.0f, 0.4f, "light-leak-02.jpg"},
};

const AldermoorPreset kAldermoor[] = {
    {"Sepia", {255, 181, 159, 137}, 0.85f, 0.85f, 0.75f, 0.75f, 0, "grunge-02.png"},
    {"Old Postcard", {255, 180, 164, 142}, 0.9f, 0.9f, 0.85f, 0.8f, 0, "old-paper-01.jpg"},
    {"Green Tint", {255, 139, 180, 146}, 0.85f, 0.8f, 0.75f, 0.75f, 0, "paper-02.jpg"},
    {"Faded Blue", {255, 162, 162, 180}, 0.8f, 0.85f, 0.7f, 0.6f, 0, "dust-01.jpg"},
    {"Kraft", {255, 170, 172, 110}, 0.9f, 0.95f, 0.8f, 0.85f, 0, "kraft-01.jpg"},
    {"Tintype", {255, 152, 172, 162}, 1.0f, 0.75f, 0.9f, 0.95f, 1, "grunge-03.jpg"},
    {"Scratched", {255, 180, 177, 158}, 0.85f, 0.8f, 0.8f, 0.8f, 0, "scratches-01.jpg"},
};

// The vignette's dither draws from the unseeded source: a fixed sequence
// makes the thumbnails the same on every run.
uint32_t gRandomState = 20240601u;
// A linear congruential step that wraps modulo 2³². The top 24 bits are returned, since the low
// bits of such a step repeat quickly.
uint32_t FixedRandom() {
    gRandomState = gRandomState * 1664525u + 1013904223u;
    return gRandomState >> 8;
}

bool WritePreset(const QString& folder, const char* name, const std::vector<std::string>& lines,
                 const SxImageRgbaBytes& preview) {
    // The settings text is written first. A thumbnail is made only when that succeeds.
    const QString text = QString::fromStdString(SxPresetJoinLines(lines));
    // A name refused by CheckName makes FilePath empty, and WriteText then answers BadName.
    const PresetStatus written =
        PresetStore::WriteText(PresetStore::FilePath(folder, name, PresetStore::kPresetExtension), text);
    if (!written.ok()) {
        std::fprintf(stderr, "%s: %s\n", name, written.message.c_str());
        return false;
    }
    std::unique_ptr<SxImageRgbaBytes> thumb(PresetStore::MakeThumbnail(preview));
    const QString path = PresetStore::FilePath(folder, name, PresetStore::kThumbExtension);
    // A null thumbnail means the preview was empty, and it is reported the same way as a failed
    // JPEG save.
    if (!thumb || !SxSaveCGImageAsJPEG(CreateCGImage(*thumb, true), path).ok()) {
        std::fprintf(stderr, "%s: the thumbnail could not be written\n", name);
        return false;
    }
    std::printf("  %s\n", path.toUtf8().constData());
    return true;
}

std::unique_ptr<SxImageRgbaBytes> Overlay(const char* name) {
    // A missing overlay picture only prints a warning. The render then receives a null overlay.
    SxOverlayPictures::Choice choice = SxOverlayPictures::FromPreset(name);
    if (!choice.picture) std::fprintf(stderr, "warning: overlay %s is missing\n", name);
    return std::move(choice.picture);
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    // The optional argument replaces the resource folder before anything reads it, including the
    // root below and the overlay pictures.
    if (argc > 1) SxPlatform::SetResourceDirectory(argv[1]);
    // The fixed source is installed before any rendering, so the dither draws the same sequence on
    // every run.
    SxPlatform::SetRandomSource(&FixedRandom);
    const QString root = QString::fromStdString(SxPlatform::ResourceDirectory()) + "/EffectPresets";
    std::printf("Presets into %s\n", root.toUtf8().constData());

    const std::unique_ptr<SxImageRgbaBytes> scene = MakeScene();
    // The longer side, 1500, divided by 2024 gives a scale of about 0.741 for the renders.
    const float docScale = float(std::max(kSceneWidth, kSceneHeight)) / 2024.0f;
    bool ok = true;

    // The folder is created on demand, including "EffectPresets" itself.
    auto folderFor = [&](const char* effect) {
        const QString folder = root + "/" + effect;
        QDir().mkpath(folder);
        return folder;
    };

    for (SxMonochromeLook look : {SxMonochromeLook::BlackAndWhite, SxMonochromeLook::Zavidezezav}) {
        const bool bw = look == SxMonochromeLook::BlackAndWhite;
        // This is the same "Black and White" name that MoveOldBlackAndWhiteFolder moves user
        // folders to.
        const QString folder = folderFor(bw ? "Black and White" : "Zavidezezav");
        const MonochromePreset* presets = bw ? kBlackAndWhite : kZavidezezav;
        const size_t count = bw ? std::size(kBlackAndWhite) : std::size(kZavidezezav);
        for (size_t i = 0; i < count; ++i) {
            const MonochromePreset& p = presets[i];
            // Each preset starts from the look's defaults, so any setting not in the table keeps
            // its default value.
            SxMonochromeSettings s = SxMonochromeSettings::Defaults(look);
            s.strength = p.strength;
            s.red = p.red;
            s.green = p.green;
            s.blue = p.blue;
            s.textureStrength = p.textureStrength;
            s.softness = p.softness;
            s.contrast = p.contrast;
            s.backGroundFileName = p.overlay;
            const std::unique_ptr<SxImageRgbaBytes> overlay = Overlay(p.overlay);
            // Each preset renders a fresh clone, so no render sees the output of an earlier one.
            std::unique_ptr<SxImageRgbaBytes> preview(scene->Clone());
            if (bw)
                SxRenderBlackAndWhite(preview.get(), s, overlay.get(), docScale);
            else
                SxRenderZavidezezav(preview.get(), s, overlay.get(), docScale);
            // &= records a failure without stopping, so every remaining preset is still written.
            ok &= WritePreset(folder, p.name, SxMonochromePresetLines(s), *preview);
        }
    }

    const QString folder = folderFor("Aldermoor");
    // The grain picture is loaded once and shared by every Aldermoor render. When it is missing,
    // the renders still run after a warning.
    SxGrainPicture grain(SxLoadImageAlphaByte("GrainImage.jpg").image);
    if (!grain.Picture()) std::fprintf(stderr, "warning: GrainImage.jpg is missing\n");
    for (const AldermoorPreset& p : kAldermoor) {
        SxAldermoorSettings s;
        s.ageColor = p.ageColor;
        s.strength = p.strength;
        s.textureStrength = p.textureStrength;
        s.imageFadeOut = p.imageFadeOut;
        s.imageFade = p.imageFade;
        s.mergeStyle = p.mergeStyle;
        s.backGroundFileName = p.overlay;
        const std::unique_ptr<SxImageRgbaBytes> overlay = Overlay(p.overlay);
        std::unique_ptr<SxImageRgbaBytes> preview(scene->Clone());
        SxRenderAldermoor(preview.get(), s, overlay.get(), &grain, docScale);
        ok &= WritePreset(folder, p.name, SxAldermoorPresetLines(s), *preview);
    }
    // The fixed source is removed before returning. The exit code is 1 when any preset or
    // thumbnail failed.
    SxPlatform::SetRandomSource(nullptr);
    return ok ? 0 : 1;
}
