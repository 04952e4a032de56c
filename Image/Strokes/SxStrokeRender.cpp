// Stroke rendering: the per-dab stamps, the two renderers, the alpha texture
// operations and the sketch layer.

#include "Image/Strokes/SxStrokeRender.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <utility>

#include "Image/Core/SxHelpers.h"
#include "Image/Core/SxPixelMath.h"
#include "Image/Core/SxSimd.h"
#include "Image/Operations/SxBlur.h"
#include "Image/Operations/SxEffectOps.h"
#include "Image/Operations/SxLineArt.h"
#include "Image/Strokes/SxDabStamp.h"
#include "Image/Strokes/SxPolyline.h"

namespace {

constexpr double kTwoPi = 6.283185307179586;
constexpr int kMaxTableSide = 16384;

// Lays `color` over the target through a dab placed at `centre`, with the
// effective alpha coverage(x, y, d) for each dab byte d that is not 0 (x, y
// the target pixel). The coverage is a float that is truncated: at or below
// 0 (or NaN) the pixel stays, from 255 up it takes the colour at alpha 255,
// otherwise the over rule.
template <typename CoverageFn>
void LayDab(SxImageRgbaBytes* target, const SxImageAlphaByte* dab, const SxPoint& centre, SxColorWord color,
            CoverageFn&& coverage) {
    if (!SxHasPixels(target) || !SxHasPixels(dab)) return;
    SxDabPlacement p;
    if (!SxPlaceDab(centre, dab->width, dab->height, target->width, target->height, &p)) return;
    const SxColorWord opaque = color | 0xFFu;
    for (int y = p.top; y < p.bottom; ++y) {
        const SxAlphaByte* dabRow = dab->GetRow(y - p.y0) - p.x0;
        SxRgbaBytes* row = target->GetRow(y);
        for (int x = p.left; x < p.right; ++x) {
            const uint32_t d = dabRow[x];
            if (d == 0) continue;
            const float a = coverage(x, y, d);
            if (!(a >= 1.0f)) continue;
            if (a >= 255.0f) {
                SxStoreWord(row + x, opaque);
                continue;
            }
            SxStoreWord(row + x, SxOverBlend(SxLoadWord(row + x), color, uint32_t(a)));
        }
    }
}

// The effective alpha of each dab byte when it depends on the byte alone:
// formula(d) (a truncated float, limited to 0..255) worked out for the bytes
// the dab holds, once each per call.
template <typename Formula>
class CoverageByValue {
public:
    explicit CoverageByValue(Formula formula) : formula_(formula) {}
    uint32_t operator()(uint32_t d) {
        if (!known_[d]) {
            value_[d] = SxTruncClampByte(formula_(d));
            known_[d] = true;
        }
        return value_[d];
    }

private:
    Formula formula_;
    bool known_[256] = {};
    uint8_t value_[256];
};

// LayDab for a coverage that depends on the dab byte alone, four pixels at a
// time where SSE2 is there (the same over rule lane by lane).
template <typename Formula>
void LayDabByValue(SxImageRgbaBytes* target, const SxImageAlphaByte* dab, const SxPoint& centre, SxColorWord color,
                   Formula formula) {
    if (!SxHasPixels(target) || !SxHasPixels(dab)) return;
    SxDabPlacement p;
    if (!SxPlaceDab(centre, dab->width, dab->height, target->width, target->height, &p)) return;
    CoverageByValue<Formula> coverage(formula);
    const SxColorWord opaque = color | 0xFFu;
    const int count = p.right - p.left;
    for (int y = p.top; y < p.bottom; ++y) {
        const SxAlphaByte* d = dab->GetRow(y - p.y0) + (p.left - p.x0);
        SxRgbaBytes* row = target->GetRow(y) + p.left;
        int i = 0;
#if SX_HAVE_SSE2
        const __m128i colour4 = _mm_set1_epi32(int32_t(opaque));
        for (; i + 4 <= count; i += 4) {
            uint32_t four;
            std::memcpy(&four, d + i, 4);
            if (four == 0) continue;
            const uint32_t a0 = d[i] ? coverage(d[i]) : 0, a1 = d[i + 1] ? coverage(d[i + 1]) : 0;
            const uint32_t a2 = d[i + 2] ? coverage(d[i + 2]) : 0, a3 = d[i + 3] ? coverage(d[i + 3]) : 0;
            if ((a0 | a1 | a2 | a3) == 0) continue;
            __m128i* px = reinterpret_cast<__m128i*>(row + i);
            const __m128i a4 = _mm_setr_epi32(int32_t(a0), int32_t(a1), int32_t(a2), int32_t(a3));
            _mm_storeu_si128(px, SxOverBlend4(_mm_loadu_si128(px), colour4, a4));
        }
#endif
        for (; i < count; ++i) {
            if (d[i] == 0) continue;
            const uint32_t a = coverage(d[i]);
            if (a == 0) continue;
            SxStoreWord(row + i, a == 255 ? opaque : SxOverBlend(SxLoadWord(row + i), color, a));
        }
    }
}

// The renderers' shuffle: for i below n - 1, swap strokes i and
// j = max(trunc(r * n - 1), 0) with r from the unseeded source.
void ShuffleUnseeded(std::vector<SxStroke>& strokes) {
    const size_t n = strokes.size();
    if (n < 2) return;
    const float nf = float(n);
    for (size_t i = 0; i + 1 < n; ++i) {
        const float jf = std::max(std::trunc(SxRandom01() * nf - 1.0f), 0.0f);
        const size_t j = std::min(size_t(jf), n - 1);
        if (j != i) std::swap(strokes[i], strokes[j]);
    }
}

// The shared frame of both renderers: the canvas, the shuffle, the
// resampling, each stroke's points handed to stamp(canvas, point, stroke,
// fade), finish(canvas), and the composite over the source.
template <typename StampFn, typename FinishFn>
void RenderOnCanvas(SxImageRgbaBytes* source, std::vector<SxStroke>* strokes, SxBrush* brush, bool resample,
                    bool fade, StampFn&& stamp, FinishFn&& finish) {
    if (!SxHasPixels(source) || strokes == nullptr || brush == nullptr) return;
    SxImageRgbaBytes canvas(*source);
    ShuffleUnseeded(*strokes);
    const float spacing = brush->size * 0.135f;
    for (SxStroke& stroke : *strokes) {
        if (resample && !stroke.points.empty()) {
            std::vector<SxPoint> resampled = SxPolylineResample(stroke.points, spacing);
            // A spacing that is not above 0 gives no points: the stroke keeps
            // its own and paints nothing.
            if (resampled.empty()) continue;
            stroke.points = std::move(resampled);
        }
        const std::vector<SxPoint>& pts = stroke.points;
        const size_t n = pts.size();
        if (n == 1) {
            stamp(&canvas, pts[0], stroke, 1.0f);
            continue;
        }
        const size_t half = size_t(std::trunc(float(n) * 0.5f));
        for (size_t k = 0; k < n; ++k) {
            const SxPoint before = pts[k == 0 ? 0 : k - 1];
            // Only an exact repeat of the point before is left out (point 0
            // repeats itself); a move along one axis is stamped.
            if (pts[k].x == before.x && pts[k].y == before.y) continue;
            float f = 1.0f;
            if (fade && k > half) {
                const float q = 1.0f - float(k - half) / float(n - half);
                f = q * q;
            }
            stamp(&canvas, pts[k], stroke, f);
        }
    }
    finish(&canvas);
    source->CompositeOver(canvas);
}

// The texture resized by `scale` with the bilinear resampler, as much of it
// as a tiling over width x height reads (the bytes equal those of the whole
// resized texture); at least 1 x 1. `tileWidth` and `tileHeight` receive the
// size of the whole resized texture, the period of the tiling.
std::unique_ptr<SxImageAlphaByte> ScaledTexture(const SxImageAlphaByte& texture, float scale, int width, int height,
                                                int* tileWidth, int* tileHeight) {
    auto extent = [&](int side) {
        const float v = float(side) * scale;
        if (!(v >= 1.0f)) return 1;
        if (v >= float(kSxCoordLimit)) return int(kSxCoordLimit);
        return int(v);
    };
    const int tw = extent(texture.width);
    const int th = extent(texture.height);
    *tileWidth = tw;
    *tileHeight = th;
    auto scaled = std::make_unique<SxImageAlphaByte>(std::min(tw, width), std::min(th, height));
    const SxRect from(0.0f, 0.0f, float(texture.width), float(texture.height));
    const SxRect to(0.0f, 0.0f, float(tw), float(th));
    scaled->ResampleRect(texture, &from, &to, SxSampleMode::Bilinear);
    return scaled;
}

// The texture value of every texture byte.
void TextureValues(bool mode, float gain, uint8_t values[256]) {
    for (int t = 0; t < 256; ++t) {
        if (mode) {
            values[t] = SxTruncClampByte(float(t) * (gain + 0.25f));
        } else {
            const float c = SxBrightnessContrastValue(
                SxBrightnessContrastValue(float(t) / 255.0f, -0.15f, 0.0f), 0.0f, 0.45f);
            values[t] = SxTruncClampByte(c * 255.0f);
        }
    }
}

// The new alpha of every (alpha, texture value) pair is a function of the two
// bytes; a row of it per texture value is built when first needed.
class AlphaTable {
public:
    explicit AlphaTable(float amount) : keep_(1.0f - amount), amount_(amount) {}
    const uint8_t* Row(uint8_t v) {
        uint8_t* row = table_[v];
        if (!built_[v]) {
            const float share = float(v) / 255.0f;
            for (int a = 0; a < 256; ++a)
                row[a] = SxTruncClampByte(float(a) * keep_ + share * float(a) * amount_);
            built_[v] = true;
        }
        return row;
    }

private:
    float keep_;
    float amount_;
    bool built_[256] = {};
    uint8_t table_[256][256];
};

// Rows [top, bottom) of the alpha modulation of a colour image.
void TextureAlphaRows(const SxImageRgbaBytes& source, SxImageRgbaBytes& destination, const SxImageAlphaByte& tile,
                      int tileWidth, int tileHeight, const uint8_t values[256], AlphaTable& alphas, int top,
                      int bottom) {
    const int w = destination.width;
    const int inside = std::min(w, source.width);
    for (int y = top; y < bottom; ++y) {
        SxRgbaBytes* out = destination.GetRow(y);
        if (y >= source.height) {
            std::memset(static_cast<void*>(out), 0, size_t(w) * 4);
            continue;
        }
        const SxRgbaBytes* in = source.GetRow(y);
        const SxAlphaByte* tileRow = tile.GetRow(y % tileHeight);
        int tx = 0;
        for (int x = 0; x < inside; ++x) {
            SxRgbaBytes p = in[x];
            p.alpha = alphas.Row(values[tileRow[tx]])[p.alpha];
            out[x] = p;
            if (++tx == tileWidth) tx = 0;
        }
        if (inside < w) std::memset(static_cast<void*>(out + inside), 0, size_t(w - inside) * 4);
    }
}

// Rows [top, bottom) of the modulation of a grey image in place.
void TextureGreyRows(SxImageAlphaByte& image, const SxImageAlphaByte& tile, int tileWidth, int tileHeight,
                     const uint8_t values[256], AlphaTable& alphas, int top, int bottom) {
    for (int y = top; y < bottom; ++y) {
        SxAlphaByte* row = image.GetRow(y);
        const SxAlphaByte* tileRow = tile.GetRow(y % tileHeight);
        int tx = 0;
        for (int x = 0; x < image.width; ++x) {
            row[x] = alphas.Row(values[tileRow[tx]])[row[x]];
            if (++tx == tileWidth) tx = 0;
        }
    }
}

bool SameSize(const SxImageRgbaBytes& a, const SxImageAlphaByte& b) {
    return a.width == b.width && a.height == b.height;
}

}  // namespace

int SxDabDegreeIndex(float angle) {
    const double degrees = double(angle) / kTwoPi * 360.0;
    if (!(degrees > -1.0e9 && degrees < 1.0e9)) return 0;
    int g = int(degrees);  // truncation toward zero
    if (g < 0) g += 360;
    if (g >= 360) g -= 360;
    return std::clamp(g, 0, 359);
}

const SxImageAlphaByte* SxDirectionDab(const SxRotatedDabTable* table, SxBrush* brush, float angle) {
    if (table) {
        const size_t g = size_t(SxDabDegreeIndex(angle));
        return g < table->size() ? (*table)[g].get() : nullptr;
    }
    return brush ? brush->GetScaledBrushImage(1.0f, 0.0f) : nullptr;
}

SxRotatedDabTable SxBuildRotatedDabTable(SxBrush* brush) {
    if (brush == nullptr || !(brush->size >= 0.0f && brush->size <= float(kMaxTableSide))) return {};
    const int s = int(std::ceil(brush->size));
    SxRotatedDabTable table;
    table.reserve(360);
    for (int g = 0; g < 360; ++g) {
        const SxImageAlphaByte* dab = brush->GetScaledBrushImage(1.0f, float(double(g) / 360.0 * kTwoPi));
        auto entry = std::make_shared<SxImageAlphaByte>(s, s);
        if (SxHasPixels(dab) && s > 0) {
            // Copy what the dab has; pixels past its edge stay 0.
            const int w = std::min(s, dab->width);
            const int h = std::min(s, dab->height);
            for (int j = 0; j < h; ++j) std::memcpy(entry->GetRow(j), dab->GetRow(j), size_t(w));
        }
        delete brush->scaledImage;
        brush->scaledImage = nullptr;
        const bool same = !table.empty() && s > 0 &&
                          std::memcmp(table.back()->data, entry->data, size_t(entry->PixelCount())) == 0;
        table.push_back(same || (s == 0 && !table.empty()) ? table.back() : std::move(entry));
    }
    return table;
}

void SxStampTexturedDab(SxImageRgbaBytes* target, const SxPoint* centre, SxColorWord color, SxBrush* brush,
                        const SxImageAlphaByte* texture, float opacity, float gain) {
    if (!SxHasPixels(target) || centre == nullptr || brush == nullptr || SxWordAlpha(color) == 0) return;
    if (texture && !SxHasPixels(texture)) texture = nullptr;
    const SxImageAlphaByte* dab = brush->GetScaledBrushImage(1.0f, 0.0f);
    const float f = opacity * (1.0f / 65025.0f);
    const float ca = float(SxWordAlpha(color));
    const float textureGain = gain + 0.15f;
    if (!texture) {
        LayDabByValue(target, dab, *centre, color,
                      [f, ca](uint32_t d) { return std::trunc(float(double(255u * d) * double(f)) * ca); });
        return;
    }
    LayDab(target, dab, *centre, color, [&](int x, int y, uint32_t d) {
        const uint32_t tv =
            SxTruncClampByte(float(texture->GetRow(y % texture->height)[x % texture->width]) * textureGain);
        return std::trunc(float(double(tv * d) * double(f)) * ca);
    });
}

void SxStampRotatedDab(SxImageRgbaBytes* target, const SxPoint* centre, const SxColorWord* color, SxBrush* brush,
                       const SxRotatedDabTable* table, float angle, float opacity) {
    if (!SxHasPixels(target) || centre == nullptr || color == nullptr || SxWordAlpha(*color) == 0) return;
    const SxImageAlphaByte* dab = SxDirectionDab(table, brush, angle);
    const float ca = float(SxWordAlpha(*color));
    LayDabByValue(target, dab, *centre, *color,
                  [ca, opacity](uint32_t d) { return std::trunc(ca * ((float(d) * opacity) / 255.0f)); });
}

void SxRenderStrokes(SxImageRgbaBytes* /*destination*/, SxImageRgbaBytes* source, std::vector<SxStroke>* strokes,
                     SxBrush* brush, const SxImageAlphaByte* texture, bool resample, float /*ignored*/, float gain,
                     float textureScale) {
    RenderOnCanvas(
        source, strokes, brush, resample, true,
        [&](SxImageRgbaBytes* canvas, const SxPoint& p, const SxStroke& stroke, float fade) {
            SxStampTexturedDab(canvas, &p, stroke.color, brush, nullptr, fade * stroke.opacity, gain);
        },
        [&](SxImageRgbaBytes* canvas) {
            if (texture) SxApplyTextureToAlpha(canvas, canvas, texture, true, textureScale, gain * 0.75f, 1.0f);
        });
}

void SxRenderStrokesPlain(SxImageRgbaBytes* /*destination*/, SxImageRgbaBytes* source, std::vector<SxStroke>* strokes,
                          SxBrush* brush, bool resample) {
    RenderOnCanvas(source, strokes, brush, resample, false,
                   [&](SxImageRgbaBytes* canvas, const SxPoint& p, const SxStroke& stroke, float) {
                       SxStampRotatedDab(canvas, &p, &stroke.color, brush, nullptr, 0.0f, 1.0f);
                   },
                   [](SxImageRgbaBytes*) {});
}

void SxApplyTextureToAlpha(const SxImageRgbaBytes* source, SxImageRgbaBytes* destination,
                           const SxImageAlphaByte* texture, bool mode, float scale, float gain, float amount) {
    if (!SxHasPixels(destination) || !SxHasPixels(texture) || std::isnan(amount)) return;
    int tileWidth = 0, tileHeight = 0;
    const auto tile = ScaledTexture(*texture, scale, destination->width, destination->height, &tileWidth, &tileHeight);
    uint8_t values[256];
    TextureValues(mode, gain, values);
    auto alphas = std::make_unique<AlphaTable>(amount);
    if (!SxHasPixels(source)) {
        destination->Clear();  // every source pixel reads as 0
        return;
    }
    TextureAlphaRows(*source, *destination, *tile, tileWidth, tileHeight, values, *alphas, 0, destination->height);
}

void SxApplyTextureToAlphaImage(SxImageAlphaByte* image, const SxImageAlphaByte* texture, bool mode, float scale,
                                float gain, float amount) {
    if (!SxHasPixels(image) || !SxHasPixels(texture) || std::isnan(amount)) return;
    int tileWidth = 0, tileHeight = 0;
    const auto tile = ScaledTexture(*texture, scale, image->width, image->height, &tileWidth, &tileHeight);
    uint8_t values[256];
    TextureValues(mode, gain, values);
    auto alphas = std::make_unique<AlphaTable>(amount);
    TextureGreyRows(*image, *tile, tileWidth, tileHeight, values, *alphas, 0, image->height);
}

void SxRenderSketchLayer(const SxImageRgbaBytes* source, SxImageRgbaBytes* target, const SxImageAlphaByte* mask,
                         SxColorWord color, float lineRadius, float lineDetail, float lineThreshold,
                         float blurRadius) {
    if (!SxHasPixels(source) || !SxHasPixels(target) || source->width != target->width ||
        source->height != target->height)
        return;
    if (mask && (!SxHasPixels(mask) || !SameSize(*target, *mask))) return;
    if (!std::isfinite(lineRadius) || !std::isfinite(lineDetail) || !std::isfinite(lineThreshold) ||
        !std::isfinite(blurRadius))
        return;
    SxImageAlphaByte work(target->width, target->height);
    SxLineArtRgbaToAlpha(source, &work, lineRadius, lineDetail, 0.65f * lineThreshold + 0.35f);
    for (int64_t i = 0; i < work.PixelCount(); ++i) work.data[i] = SxAlphaByte(255 - work.data[i]);
    SxBrightnessContrastAlpha(&work, &work, 0.4f, 0.95f);
    SxFractionalBlurAlpha(&work, &work, blurRadius);
    if (mask) {
        for (int64_t i = 0; i < work.PixelCount(); ++i)
            work.data[i] = SxTruncClampByte(float(mask->data[i]) / 255.0f * float(work.data[i]));
    }
    target->CompositeColorWithMask(color, work);
}
