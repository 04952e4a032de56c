// Photo palette through ImageMagick's quantizer, and colour-list operations.

#include "Image/Operations/SxPalette.h"

#include <wand/MagickWand.h>

#include <algorithm>
#include <memory>
#include <new>
#include <string>

namespace {

constexpr int kMinPaletteSize = 2;
constexpr int kMaxPaletteSize = 256;
// Larger than any squared RGB distance (3 x 255^2).
constexpr int kFarDistance = 16581375;

inline uint32_t RgbKey(SxRgbaBytes p) { return uint32_t(p.red) | (uint32_t(p.green) << 8) | (uint32_t(p.blue) << 16); }
inline bool SameRgb(SxRgbaBytes a, SxRgbaBytes b) { return a.red == b.red && a.green == b.green && a.blue == b.blue; }
inline int RgbSum(SxRgbaBytes p) { return int(p.red) + p.green + p.blue; }

void PosterizeRows(SxImageRgbaBytes& image, const uint8_t* level, int y0, int y1) {
    for (int y = y0; y < y1; ++y) {
        SxRgbaBytes* row = image.GetRow(y);
        for (int x = 0; x < image.width; ++x) {
            row[x].red = level[row[x].red];
            row[x].green = level[row[x].green];
            row[x].blue = level[row[x].blue];
        }
    }
}

// Each of red, green and blue becomes min(c / step, n - 1) x mult, with
// step = trunc(256 / n) and mult = trunc(255 / (n - 1)) in single precision.
void Posterize(SxImageRgbaBytes& image, int n) {
    const int step = int(256.0f / float(n));
    const int mult = int(255.0f / float(n - 1));
    uint8_t level[256];
    for (int c = 0; c < 256; ++c) level[c] = uint8_t(std::min(c / step, n - 1) * mult);
    PosterizeRows(image, level, 0, image.height);
}

using SxPaletteStatus = SxStatus<SxPaletteError>;

SxPaletteStatus QuantizerFailed(std::string message) {
    return SxPaletteStatus::Make(SxPaletteError::QuantizerFailed, std::move(message));
}

// The wand's own description of what failed in `step`.
SxPaletteStatus WandError(const char* step, MagickWand* wand) {
    ExceptionType severity = UndefinedException;
    char* description = wand ? MagickGetException(wand, &severity) : nullptr;
    std::string message = std::string("ImageMagick's ") + step + " failed";
    if (description && *description) message += std::string(": ") + description;
    if (description) MagickRelinquishMemory(description);
    return QuantizerFailed(message + ".");
}

// Reduces the image to at most n colours in place. sRGB is the colour space
// of our pixels; asking for RGB would make ImageMagick 6 quantize in linear
// light and hand back the linear values, far too dark.
SxPaletteStatus QuantizeThroughWand(SxImageRgbaBytes& image, int n) {
    MagickWand* wand = image.CreateMagickWand();
    if (!wand) return QuantizerFailed("The picture could not be handed to ImageMagick.");
    if (MagickQuantizeImage(wand, size_t(n), sRGBColorspace, 0, MagickFalse, MagickFalse) == MagickFalse) {
        SxPaletteStatus failed = WandError("colour reduction", wand);
        DestroyMagickWand(wand);
        return failed;
    }
    if (!image.ReadFromMagickWand(wand)) {  // consumes the wand
        return QuantizerFailed("The reduced picture could not be read back from ImageMagick.");
    }
    return SxPaletteStatus::Ok();
}

void MapRows(SxImageRgbaBytes& image, const SxPalette& palette, int y0, int y1) {
    for (int y = y0; y < y1; ++y) {
        SxRgbaBytes* row = image.GetRow(y);
        for (int x = 0; x < image.width; ++x) row[x] = palette[size_t(SxNearestColor(palette, row[x]))];
    }
}

void SortBySum(SxPalette& palette) {
    const size_t count = palette.size();
    for (size_t i = 0; i + 1 < count; ++i)
        for (size_t j = i + 1; j < count; ++j)
            if (RgbSum(palette[j]) < RgbSum(palette[i])) std::swap(palette[i], palette[j]);
}

}  // namespace

SxPaletteResult SxExtractPalette(const SxImageRgbaBytes* source, int n, bool posterize, bool sort) {
    if (n < kMinPaletteSize || n > kMaxPaletteSize) {
        return {{}, SxPaletteStatus::Make(SxPaletteError::BadSize, "The palette size " + std::to_string(n) + " is outside " +
                                                                      std::to_string(kMinPaletteSize) + ".." +
                                                                      std::to_string(kMaxPaletteSize) + ".")};
    }
    if (!SxHasPixels(source)) return {{}, SxPaletteStatus::Make(SxPaletteError::NoPixels, "The picture has no pixels.")};
    // The working image: the source resized to 200 x 200 with nearest
    // neighbour sampling, resampled straight from the source (the same
    // pixels as resizing a whole copy, without copying the photo first).
    auto work = std::make_unique<SxImageRgbaBytes>(kSxPaletteWorkSize, kSxPaletteWorkSize);
    const SxRect sourceRect(0.0f, 0.0f, float(source->width - 1), float(source->height - 1));
    const SxRect workRect(0.0f, 0.0f, float(kSxPaletteWorkSize - 1), float(kSxPaletteWorkSize - 1));
    work->ResampleRect(*source, &sourceRect, &workRect, SxSampleMode::Nearest);
    if (posterize) Posterize(*work, n);
    SxPaletteStatus quantized = QuantizeThroughWand(*work, n);
    if (!quantized.ok()) return {{}, std::move(quantized)};
    SxPalette palette = SxUniqueColors(work.get());
    if (sort && palette.size() > 1) SortBySum(palette);
    return {std::move(palette), SxPaletteStatus::Ok()};
}

SxPalette SxUniqueColors(const SxImageRgbaBytes* image) {
    SxPalette colors;
    if (!image || !image->pixels) return colors;
    // A linear search while the list is short (the usual case: a reduced
    // image); past that, a bit per possible RGB value answers "seen before?".
    constexpr size_t kLinearLimit = 32;
    std::vector<uint64_t> seen;
    for (int y = 0; y < image->height; ++y) {
        const SxRgbaBytes* row = image->GetRow(y);
        for (int x = 0; x < image->width; ++x) {
            const SxRgbaBytes p = row[x];
            if (seen.empty()) {
                bool found = false;
                for (const SxRgbaBytes& c : colors)
                    if (SameRgb(c, p)) {
                        found = true;
                        break;
                    }
                if (found) continue;
                colors.push_back(p);
                if (colors.size() > kLinearLimit) {
                    seen.assign(size_t(1) << 18, 0);
                    for (const SxRgbaBytes& c : colors) seen[RgbKey(c) >> 6] |= uint64_t(1) << (RgbKey(c) & 63);
                }
            } else {
                const uint32_t key = RgbKey(p);
                uint64_t& word = seen[key >> 6];
                const uint64_t bit = uint64_t(1) << (key & 63);
                if (word & bit) continue;
                word |= bit;
                colors.push_back(p);
            }
        }
    }
    return colors;
}

int SxFindColor(const SxPalette& palette, SxRgbaBytes pixel) {
    for (size_t i = 0; i < palette.size(); ++i)
        if (SameRgb(palette[i], pixel)) return int(i);
    return -1;
}

int SxNearestColor(const SxPalette& palette, SxRgbaBytes pixel) {
    int best = 0;
    int bestDistance = kFarDistance;
    for (size_t i = 0; i < palette.size(); ++i) {
        const int dr = int(palette[i].red) - pixel.red;
        const int dg = int(palette[i].green) - pixel.green;
        const int db = int(palette[i].blue) - pixel.blue;
        const int d = dr * dr + dg * dg + db * db;
        if (d < bestDistance) {
            bestDistance = d;
            best = int(i);
        }
    }
    return best;
}

bool SxMapToPalette(SxImageRgbaBytes* image, const SxPalette& palette) {
    if (!image || palette.empty()) return false;
    MapRows(*image, palette, 0, image->height);
    return true;
}

bool SxQuantizeToPalette(SxImageRgbaBytes* image, int n) {
    if (!image) return false;
    const SxPaletteResult palette = SxExtractPalette(image, n, false, false);
    return palette.status.ok() && SxMapToPalette(image, palette.palette);
}
