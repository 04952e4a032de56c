/*
 * Implements texture effects on colour and grey images: random scatter, displacement along a tiled
 * texture, a canvas effect built from that displacement plus a median filter, emboss light set-up,
 * grey conversion through a table, paper tone curves, noise fills and a noise erosion of white
 * borders. Scatter, displacement and erosion share one pattern. When source and destination are
 * the same image, the source is read from a private copy, so writes never feed later reads.
 * Otherwise the source is first copied into the destination, and then only target positions inside
 * it are overwritten. Each target position passes through IndexIn before any float-to-int
 * conversion, and a resource picture that fails to load just skips the step that needs it.
 */
#include "Image/Core/SxParallel.h"
#include "Image/Operations/SxTextureOps.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>

#include "Image/Core/SxHelpers.h"
#include "Formats/SxPictureFiles.h"
#include "Image/Operations/SxMedian.h"
#include "Image/Operations/SxNoise.h"

namespace {

// Kept in double; the displacement narrows it to float before multiplying by t.
constexpr double kTwoPi = 6.283185307179586;


// The index trunc(v) when it lies in 0 .. limit - 1; false otherwise (also
// for NaN), so that no out-of-range value is ever converted to an int.
bool IndexIn(double v, int limit, int* index) {
    // The lower bound -1 admits values such as -0.5, which truncate to index 0, while -1.0 itself
    // is refused; because every comparison with NaN is false, the negated test refuses NaN as
    // well.
    if (!(v > -1.0 && v < double(limit))) return false;
    *index = int(v);
    return true;
}

// The area both grey images cover, copied (nothing when they are the same).
void CopyGrey(const SxImageAlphaByte& source, SxImageAlphaByte& destination) {
    // Equal data pointers mean an in-place call, where the pixels are already there.
    if (source.data == destination.data) return;
    const int w = std::min(source.width, destination.width);
    const int h = std::min(source.height, destination.height);
    // Each row's memcpy touches only that row, so rows can be copied in parallel; w bytes are
    // copied per row.
    SxParallelEachRow(0, h, w, [&](int y) { std::memcpy(destination.GetRow(y), source.GetRow(y), size_t(w)); });
}

// Pixel access shared by the colour and the grey scatter.
SxRgbaBytes* RowOf(SxImageRgbaBytes& image, int y) { return image.GetRow(y); }
const SxRgbaBytes* RowOf(const SxImageRgbaBytes& image, int y) { return image.GetRow(y); }
SxAlphaByte* RowOf(SxImageAlphaByte& image, int y) { return image.GetRow(y); }
const SxAlphaByte* RowOf(const SxImageAlphaByte& image, int y) { return image.GetRow(y); }

// Shared by both pixel types through the RowOf overloads; callers pass distinct source and
// destination images, so reads never see earlier writes.
template <class Image>
void Scatter(const Image& source, Image& destination, unsigned seed, float radius) {
    // Reseeding first makes the draws depend only on the seed, so equal seeds and images repeat
    // the result.
    SxSeedRandom(seed);
    const float half = 0.5f * radius;
    for (int y = 0; y < source.height; ++y) {
        for (int x = 0; x < source.width; ++x) {
            // Both numbers are drawn before the range tests, so a skipped pixel still uses its two
            // draws and later pixels keep the same offsets.
            const float u = SxNextRandom01();
            const float v = SxNextRandom01();
            int nx = 0, ny = 0;
            // The offset spans -r/2 up to r/2: with r = 4, x = 10 and u = 0.9, 3.6 + 10 - 2 = 11.6
            // gives column 11.
            if (!IndexIn(u * radius + float(x) - half, destination.width, &nx)) continue;
            if (!IndexIn(v * radius + float(y) - half, destination.height, &ny)) continue;
            RowOf(destination, ny)[nx] = RowOf(source, y)[x];
        }
    }
}

// The grey picture of a resource, or null when it is missing or unreadable.
std::unique_ptr<SxImageAlphaByte> LoadGreyResource(const char* name) {
    return SxLoadImageAlphaByte(name).image;
}

// trunc(p x gain) within 0..255; NaN products were excluded by the caller.
uint8_t ScaledByte(int p, float gain) {
    const float v = float(p) * gain;
    if (!(v > 0.0f)) return 0;
    if (v >= 255.0f) return 255;
    return uint8_t(v);
}

}  // namespace

void SxScatterPixels(const SxImageRgbaBytes* source, SxImageRgbaBytes* destination, unsigned seed, float radius) {
    if (!SxHasPixels(source) || !SxHasPixels(destination)) return;
    std::unique_ptr<SxImageRgbaBytes> privateCopy;
    // The clone keeps the original pixels readable after writes into the shared image have
    // overwritten them.
    if (destination == source) {
        privateCopy.reset(source->Clone());
        source = privateCopy.get();
    } else {
        // The copy supplies the pixels that no scattered source pixel lands on.
        destination->CopyPixelsFrom(*source);
    }
    Scatter(*source, *destination, seed, radius);
}

void SxScatterPixelsAlpha(const SxImageAlphaByte* source, SxImageAlphaByte* destination, unsigned seed,
                          float radius) {
    if (!SxHasPixels(source) || !SxHasPixels(destination)) return;
    std::unique_ptr<SxImageAlphaByte> privateCopy;
    if (destination == source) {
        privateCopy = std::make_unique<SxImageAlphaByte>(*source);
        source = privateCopy.get();
    } else {
        CopyGrey(*source, *destination);
    }
    Scatter(*source, *destination, seed, radius);
}

void SxDisplaceByTexture(const SxImageRgbaBytes* source, SxImageRgbaBytes* destination,
                         const SxImageAlphaByte* texture, float scale, float amount) {
    if (!SxHasPixels(source) || !SxHasPixels(destination)) return;
    // This copy comes before the texture test, so a missing texture still leaves the source in the
    // destination.
    if (destination != source) destination->CopyPixelsFrom(*source);
    if (!SxHasPixels(texture)) return;
    // The resized texture's size, refused when it would not be a picture.
    const double tw = std::trunc(double(float(texture->width) * scale));
    const double th = std::trunc(double(float(texture->height) * scale));
    // The negated test also refuses NaN scales, and the product bound keeps the resized tile
    // within the import pixel limit.
    if (!(tw >= 1.0 && th >= 1.0 && tw * th <= double(kSxMaxImportPixelCount))) return;
    SxImageAlphaByte tile(*texture);
    // Resizing a local copy leaves the caller's texture unchanged.
    tile.Resize(int(tw), int(th), SxSampleMode::Box);

    std::unique_ptr<SxImageRgbaBytes> privateCopy;
    // In place, the destination already holds the source, so this clone is the unmodified reading
    // copy.
    if (destination == source) privateCopy.reset(source->Clone());
    const SxImageRgbaBytes& from = privateCopy ? *privateCopy : *source;
    for (int y = 0; y < from.height; ++y) {
        for (int x = 0; x < from.width; ++x) {
            // The modulo repeats the tile across the picture, and dividing by 255 gives the t that
            // sets both direction and distance; t = 0 gives angle and distance zero, so the pixel
            // stays where it is.
            const float t = float(tile.GetPixelInterpolated(SxSampleMode::Bilinear, float(x % tile.width), float(y % tile.height))) / 255.0f;
            const float angle = t * float(kTwoPi);
            const float r = t * amount;
            int nx = 0, ny = 0;
            if (!IndexIn(std::sin(double(angle)) * double(r) + double(x), destination->width, &nx)) continue;
            if (!IndexIn(std::cos(double(angle)) * double(r) + double(y), destination->height, &ny)) continue;
            destination->GetRow(ny)[nx] = from.GetRow(y)[x];
        }
    }
}

void SxCanvasEffect(const SxImageRgbaBytes* source, SxImageRgbaBytes* destination, float strength) {
    if (!SxHasPixels(source) || !SxHasPixels(destination)) return;
    // Both steps work in a copy of the destination, which the median writes
    // back last: running out of memory in either leaves the destination as
    // it was.
    SxImageRgbaBytes displaced(*destination);
    // The canvas tile's scale rises from 2 with strength, and so does the distance: strength 10
    // gives scale 3.5 and amount 7.5.
    if (const auto canvas = LoadGreyResource("Canvas.jpg")) {
        SxDisplaceByTexture(source, &displaced, canvas.get(), 0.15f * strength + 2.0f, 0.75f * strength);
    } else if (destination != source) {
        displaced.CopyPixelsFrom(*source);
    }
    int radius = -1;  // a strength that is not a number leaves the picture unfiltered
    // Strength 10 gives 6.0, radius 6; a value at or below -1, NaN, or at or above 2^20 leaves
    // radius at -1 for SxMedianFilterColor.
    IndexIn(double(strength * 0.5f + 1.0f), 1 << 20, &radius);
    // The median reads the working copy and writes the destination, the only write the destination
    // receives.
    SxMedianFilterColor(&displaced, destination, radius);
}

void SxEmbossSetup(SxEmbossLight* record, float azimuth, float elevation, float depth) {
    // Depth is not tested here: a NaN depth fails depth >= 1 and so takes Nz = 1530.
    if (!record || !std::isfinite(azimuth) || !std::isfinite(elevation)) return;
    const double az = double(azimuth) * M_PI / 180.0;
    const double el = double(elevation) * M_PI / 180.0;
    // Depth 3 gives Nz = 510, so nzSquared is 260100.
    const int nz = depth >= 1.0f ? int(1530.0f / depth) : 1530;
    // Elevation 30 degrees: the sine is 0.5 and lightZ = trunc(127.5) = 127.
    const int lightZ = int(255.0 * std::sin(el));
    record->lightX = int(std::cos(az) * std::cos(el) * 255.0);
    record->lightY = int(std::sin(az) * std::cos(el) * 255.0);
    record->nzSquared = nz * nz;
    record->nzLightZ = nz * lightZ;
    record->lightZ = lightZ;
    record->sinElevation = std::sin(el);
    for (int i = 0; i < 256; ++i) record->table[i] = uint8_t(i);
}

// Output byte i is written only after the bytes of pixel i, which start at index i or later, have
// been read, so reading ahead in one buffer works.
void SxGreyFromRgb(uint8_t* buffer, int64_t count, int channels, bool hasAlpha, const uint8_t table[256]) {
    if (!buffer || !table || count <= 0 || channels < 1) return;
    const uint8_t* in = buffer;
    uint8_t* out = buffer;
    // With alpha the grey is scaled by it: g = 200 and a = 128 give 25600 / 255 = 100.
    if (channels < 3) {
        for (int64_t i = 0; i < count; ++i) {
            const int g = *in++;
            if (hasAlpha) {
                const int a = *in++;
                *out++ = table[g * a / 255];
            } else {
                *out++ = table[g];
            }
        }
        return;
    }
    for (int64_t i = 0; i < count; ++i) {
        const double red = in[0], green = in[1], blue = in[2];
        in += 3;
        // The weights sum to 1, so the 0.5 rounds to nearest: white gives 255.5, which truncates
        // to 255.
        int y = int(0.2126 * red + 0.7152 * green + 0.0722 * blue + 0.5);
        if (hasAlpha) y = int(double(*in++) * double(y) / 255.0);
        *out++ = table[y];
    }
}

void SxPaperCurve(SxImageAlphaByte* picture) {
    if (!SxHasPixels(picture)) return;
    uint8_t curve[256];
    // p = 10 gives trunc(96.5) = 96, and p = 35 gives 0.5 x 65 + 128 = 160.5, so 160; at p = 20
    // the curve jumps to 193, then falls to 130 at 49.
    for (int p = 0; p < 256; ++p) {
        if (p < 20)
            curve[p] = uint8_t(float(p) / 20.0f * 193.0f);
        else if (p < 50)
            curve[p] = uint8_t((float(p - 20) / -30.0f + 1.0f) * 65.0f + 128.0f);
        else
            curve[p] = 128;
    }
    const int64_t n = picture->PixelCount();
    // Indexing by the byte itself keeps every lookup within the 256 entries.
    for (int64_t i = 0; i < n; ++i) picture->data[i] = curve[picture->data[i]];
}

void SxFibersPaper(SxImageAlphaByte* picture, float gain) {
    if (!SxHasPixels(picture)) return;
    SxPaperCurve(picture);
    if (auto fibres = LoadGreyResource("Fibers.jpg"); SxHasPixels(fibres.get())) {
        // Resizing to the picture's size makes index i name the same pixel in both buffers.
        fibres->Resize(picture->width, picture->height, SxSampleMode::Bilinear);
        const int64_t n = picture->PixelCount();
        for (int64_t i = 0; i < n; ++i) {
            const int p = picture->data[i];
            const int f = fibres->data[i];
            // 128 stays 128; p = 160 with f = 200 gives 128 + trunc(6400 x 0.0078125) = 178, and p
            // = 100 with f = 200 gives 20000 >> 8 = 78.
            if (p > 128)
                picture->data[i] = uint8_t(std::min(128 + int(float(f * (p - 128)) * 0.0078125f), 255));
            else if (p < 128)
                picture->data[i] = uint8_t((f * p) >> 8);
        }
    }
    // A gain of exactly 1 is skipped, since it would leave every byte as it is.
    if (gain != 1.0f && !std::isnan(gain)) {
        const int64_t n = picture->PixelCount();
        for (int64_t i = 0; i < n; ++i) picture->data[i] = ScaledByte(picture->data[i], gain);
    }
}

void SxFillWithNoise(SxImageAlphaByte* picture, unsigned seed, float scale, float period, float octaves,
                     float scaleFactor) {
    if (!SxHasPixels(picture)) return;
    SxNoise noise;
    SxNoiseInit(&noise, int(seed));
    // All the noise settings are applied before the first sample.
    SxNoiseSetScale(&noise, scale * scaleFactor);
    SxNoiseSetPeriod(&noise, period);
    SxNoiseSetOctaves(&noise, octaves);
    // Full-width counters: pictures may be wider or higher than 65535.
    for (int32_t y = 0; y < picture->height; ++y) {
        SxAlphaByte* row = picture->GetRow(y);
        for (int32_t x = 0; x < picture->width; ++x) {
            const float v = SxFractalNoise2D(&noise, float(x), float(y)) * 255.0f;
            // Negative and NaN samples give 0, since v > 0 is false for NaN, and samples above 1
            // clamp to 255.
            row[x] = v > 0.0f ? uint8_t(std::min(v, 255.0f)) : 0;
        }
    }
}

void SxNoiseEffectAlpha(const SxImageAlphaByte* source, SxImageAlphaByte* destination, int scale, unsigned seed,
                        double amount) {
    // A scale of at least 1 keeps the divisions by s below finite.
    if (!SxHasPixels(source) || !SxHasPixels(destination) || scale < 1) return;
    std::unique_ptr<SxImageAlphaByte> privateCopy;
    if (source == destination) {
        privateCopy = std::make_unique<SxImageAlphaByte>(*source);
        source = privateCopy.get();
    } else {
        CopyGrey(*source, *destination);
    }
    SxNoise noise;
    SxNoiseInit(&noise, int(seed));
    const float s = float(scale);
    // The scans cover only the overlap, so every read and every zeroed run stays inside both
    // images.
    const int w = std::min(source->width, destination->width);
    const int h = std::min(source->height, destination->height);

    // A run of zeros from (x, y) in the direction (dx, dy), ceil(L / 2) long.
    auto erode = [&](int x, int y, int dx, int dy) {
        const double l = double(SxFractalNoise2D(&noise, float(x) / s, float(y) / s)) * amount;
        const double half = l / 2.0;
        if (!(half > 0.0)) return;
        // room counts the pixels from the edge pixel to the border, inclusive: moving right from x
        // = 5 in width 10 leaves 5.
        const double room = double(dx ? (dx > 0 ? w - x : x + 1) : (dy > 0 ? h - y : y + 1));
        // L = 7 gives half 3.5 and ceil 4 zeros, unless room is smaller.
        const int n = int(std::min(std::ceil(half), room));
        for (int i = 0; i < n; ++i) destination->GetRow(y + i * dy)[x + i * dx] = 0;
    };
    // Reads come from the unchanged source, so zeros written by one pass never create new edges
    // for later passes.
    auto at = [&](int x, int y) { return source->GetRow(y)[x]; };
    for (int y = 0; y < h; ++y) {
        // Starting at 1 ensures the neighbour x - 1 exists; the reverse scan starts at w - 2 for x
        // + 1.
        for (int x = 1; x < w; ++x)
            if (at(x, y) == 255 && at(x - 1, y) < 255) erode(x, y, 1, 0);
        for (int x = w - 2; x >= 0; --x)
            if (at(x, y) == 255 && at(x + 1, y) < 255) erode(x, y, -1, 0);
    }
    for (int x = 0; x < w; ++x) {
        for (int y = 1; y < h; ++y)
            if (at(x, y) == 255 && at(x, y - 1) < 255) erode(x, y, 0, 1);
        for (int y = h - 2; y >= 0; --y)
            if (at(x, y) == 255 && at(x, y + 1) < 255) erode(x, y, 0, -1);
    }
}
