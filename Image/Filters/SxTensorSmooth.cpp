/*
 * Smooths images along their structure, steered by a field that holds, for each pixel, the entries
 * a, b, c of the tensor [a b; b c] as three channels. SxTensorFieldAlpha builds the field from a
 * grey image. SxTensorDiffuseAlpha runs in-place diffusion sweeps steered by it, and
 * SxOrientedSmoothRgba runs those sweeps on each colour channel with one shared field.
 * SxLineIntegralSmooth instead averages the pixels along short paths bent by the field, over a fan
 * of evenly spaced directions. SxLineIntegralSmoothRgba supplies or adapts the field and converts
 * the pixels.
 */
#include "Image/Filters/SxTensorSmooth.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "Image/Core/SxHelpers.h"
#include "Image/Core/SxParallel.h"


namespace {

bool Workable(const SxImageAlphaByte* image) {
    return image && image->data && image->width >= 3 && image->height >= 3;
}

bool FieldFits(const SxCImgFloat& field, int w, int h) {
    return field.width() == w && field.height() == h && field.spectrum() >= 3 && field.depth() >= 1;
}

// trunc(v) clamped to 0..65535 (NaN gives 0).
uint16_t ClampU16(float v) {
    // Example: 70000.7 gives 65535, 1234.9 gives 1234, and -3 or NaN gives 0.
    if (!(v > 0.0f)) return 0;
    if (v >= 65535.0f) return 65535;
    return uint16_t(int32_t(v));
}

// Step byte trunc(v) kept in 0..255 (a step too long for the byte is cut
// to the byte's end instead of wrapping round).
uint8_t StepByte(double v) {
    if (!(v > 0.0)) return 0;
    if (v >= 255.0) return 255;
    return uint8_t(int(v));
}

SxCImgFloat WorkingField(const SxImageAlphaByte* image) {
    const int w = image->width, h = image->height;
    SxCImgFloat f(SxAlphaToCImg(image));
    int ww = 0, wh = 0;
    // Example: a 1400 x 700 image works at 701 x 351, and the field computed there is multiplied
    // by 1400 / 701 before being resized back.
    SxTensorWorkingSize(w, h, 700, &ww, &wh);
    f.resize(ww, wh, -100, -100, 1, 0);
    SxCImgFloat field = f.get_diffusion_tensors(0.0f, 1.0f, 1.1f, 1.1f, false);
    field *= float(w) / float(ww);
    field.resize(w, h, -100, -100, 1, 0);
    return field;
}

}  // namespace

float SxSizeScale(int w, int h) { return float(SxMaxInt(w, h)) / 1024.0f; }

void SxTensorWorkingSize(int w, int h, int limit, int* workWidth, int* workHeight) {
    if (w <= 0 || h <= 0) {
        *workWidth = 1;
        *workHeight = 1;
        return;
    }
    // r is the height that matches a width of `limit`; the longer side becomes limit + 1 even for
    // a smaller image, and the other side its share plus 1. Example: 500 x 1000 with limit 700
    // gives r = 1400, so 351 x 701.
    const int64_t r = int64_t(h) * limit / w;
    if (r <= limit) {
        *workWidth = limit + 1;
        *workHeight = int(r) + 1;
    } else {
        *workWidth = int(int64_t(w) * limit / h) + 1;
        *workHeight = limit + 1;
    }
}

SxCImgFloat SxTensorFieldAlpha(const SxImageAlphaByte* image) {
    if (!SxHasPixels(image)) return {};
    const float s = SxSizeScale(image->width, image->height);
    return SxCImgWork([&] {
        const SxCImgFloat f(SxAlphaToCImg(image));
        // The last two numbers scale with s: 1 and 1.1 for a longer side of 1024, 2 and 2.2 for
        // 2048.
        return f.get_diffusion_tensors(0.0f, 1.0f, s, 1.1f * s, false);
    });
}

void SxTensorDiffuseAlpha(SxImageAlphaByte* image, uint64_t /*unused*/, const SxCImgFloat* field, float strength) {
    if (!Workable(image) || !std::isfinite(strength)) return;
    const int w = image->width, h = image->height;
    // n + 1 sweeps run (sweep = 0..n). Example: strength 0.5 on a 2048-pixel side gives 12.0 and
    // 13 sweeps, and strength 0 still runs one. A product at or above kSxTensorMaxSweeps, or of -1
    // or less, does nothing.
    const float sweepsF = strength * 12.0f * SxSizeScale(w, h);
    if (!(sweepsF < float(kSxTensorMaxSweeps))) return;
    const int n = int(sweepsF);
    if (n < 0) return;
    SxCImgWork([&] {
        SxCImgFloat own;
        if (!field) {
            own = WorkingField(image);
            field = &own;
        }
        if (!FieldFits(*field, w, h)) return;
        std::vector<uint16_t> u(size_t(image->PixelCount()));
        // Values live in 16 bits as byte * 256 + 255, so an untouched pixel comes back to its byte
        // (200 -> 51455 -> 200).
        for (size_t i = 0; i < u.size(); ++i) u[i] = uint16_t(image->data[i] * 256 + 255);
        auto U = [&](int x, int y) {
            x = std::clamp(x, 0, w - 1);
            y = std::clamp(y, 0, h - 1);
            return int(u[size_t(int64_t(y) * w + x)]);
        };
        for (int sweep = 0; sweep <= n; ++sweep)
            for (int y = 0; y < h; ++y)
                for (int x = 0; x < w; ++x) {
                    // u is updated in place, so the neighbours to the left and above already hold
                    // this sweep's value; at the edges, the clamping in U repeats the border
                    // pixels.
                    const int c0 = U(x, y);
                    const int ixx = U(x + 1, y) + U(x - 1, y) - 2 * c0;
                    const int iyy = U(x, y + 1) + U(x, y - 1) - 2 * c0;
                    const float ixy = float(U(x + 1, y + 1) + U(x - 1, y - 1) - U(x + 1, y - 1) - U(x - 1, y + 1)) * 0.25f;
                    const float a = (*field)(x, y, 0, 0), b = (*field)(x, y, 0, 1), c = (*field)(x, y, 0, 2);
                    // One explicit step of 0.3 (a Ixx + 2 b Ixy + c Iyy), with the second
                    // derivatives taken from the 3 x 3 neighbourhood.
                    const float v = float(c0) + 0.3f * (a * float(ixx) + 2.0f * b * ixy + c * float(iyy));
                    u[size_t(int64_t(y) * w + x)] = ClampU16(v);
                }
        for (size_t i = 0; i < u.size(); ++i) image->data[i] = uint8_t(u[i] >> 8);
    });
}

void SxOrientedSmoothRgba(SxImageRgbaBytes* image, float strength) {
    if (!image || !image->pixels || image->width < 3 || image->height < 3 || !std::isfinite(strength)) return;
    SxImageAlphaByte grey(*image);
    // One field from the grey copy steers all three colour channels; alpha is not touched.
    const SxCImgFloat field = SxTensorFieldAlpha(&grey);
    if (field.is_empty()) return;
    // Channel by channel into a copy, which the image takes at the end: a
    // channel's diffusion takes memory of its own, and running out of it
    // must not leave the image with only some channels smoothed.
    SxImageRgbaBytes result(*image);
    const int64_t n = image->PixelCount();
    for (int channel = 0; channel < 3; ++channel) {
        auto byte = [&](SxRgbaBytes& p) -> uint8_t& { return channel == 0 ? p.red : channel == 1 ? p.green : p.blue; };
        for (int64_t i = 0; i < n; ++i) grey.data[i] = byte(result.pixels[i]);
        SxTensorDiffuseAlpha(&grey, 0, &field, strength);
        for (int64_t i = 0; i < n; ++i) byte(result.pixels[i]) = grey.data[i];
    }
    image->CopyPixelsFrom(result);
}

void SxLineIntegralSmooth(SxCImgBytes& image, const SxCImgFloat& field, float amplitude, float dl, float da,
                          float gauss) {
    const int w = image.width(), h = image.height();
    if (w < 3 || h < 3 || image.spectrum() < 1 || !FieldFits(field, w, h)) return;
    for (float v : {amplitude, dl, da, gauss})
        if (!std::isfinite(v)) return;
    // da is the angle step in degrees, from 1 to 360; dl, the path step, must be positive.
    if (!(da >= 1.0f) || !(dl > 0.0f) || da > 360.0f) return;
    // The longest path (steps of at most two pixels per axis) must stay bounded.
    const float longest = std::sqrt(8.0f + 1e-5f) * std::sqrt(std::max(2.0f * amplitude, 0.0f)) * std::fabs(gauss);
    // Example: amplitude 8 and gauss 1 give 2.83 * 4 = 11.3, so dl = 0.5 needs about 23 steps,
    // which must stay below kSxLineIntegralMaxSteps.
    if (!(longest / dl < float(kSxLineIntegralMaxSteps))) return;
    const int channels = image.spectrum();
    SxCImgWork([&] {
        // All the memory first: the image is cleared and written only after.
        const SxCImgBytes source(image);
        std::vector<uint8_t> steps(size_t(w) * size_t(h) * 2);
        SxPerThread<std::vector<float>> pathSums([&] { return new std::vector<float>(size_t(channels)); });
        image.fill(0);
        // Each direction adds its path mean divided by N, so when da divides 360 the result is the
        // mean over the directions.
        const float N = 360.0f / da;
        // theta starts at half the remainder, which centres the fan: da = 7 gives 1.5, 8.5, ...,
        // 358.5, and da = 45 gives 0, 45, ..., 315.
        const int step = int(da);
        // Per direction: the steps of every pixel, then each pixel's path,
        // which reads the steps and the source and writes only that pixel;
        // both in bands of rows.
        for (float theta = float(360 % step) * 0.5f; theta < 360.0f; theta += da) {
            const float radians = theta * float(M_PI) / 180.0f;
            const float cs = std::cos(radians), sn = std::sin(radians);
            SxParallelEachRow(0, h, w, [&](int y) {
                for (int x = 0; x < w; ++x) {
                    const float a = field(x, y, 0, 0), b = field(x, y, 0, 1), c = field(x, y, 0, 2);
                    const float u = a * cs + b * sn, v = b * cs + c * sn;
                    const double k = double(dl) / std::sqrt(double(u) * u + double(v) * v + 1e-5);
                    uint8_t* s = &steps[(size_t(y) * size_t(w) + size_t(x)) * 2];
                    // Each step, scaled to length dl, is stored as 128 + 64 * component, so
                    // components from -2 to about 1.98 fit and StepByte cuts the rest. Example: dl
                    // = 1, u = 1, v = 0 leaves k just under 1, so 191.9997 truncates to 191 and
                    // the decoded step is 63/64.
                    s[0] = StepByte(u * k * 64.0 + 128.0);
                    s[1] = StepByte(v * k * 64.0 + 128.0);
                }
            });
            SxParallelEachRow(0, h, w, [&](int y) {
                std::vector<float>& sums = pathSums.Local();
                for (int x = 0; x < w; ++x) {
                    const uint8_t* s0 = &steps[(size_t(y) * size_t(w) + size_t(x)) * 2];
                    const float dx = (float(s0[0]) - 128.0f) / 64.0f, dy = (float(s0[1]) - 128.0f) / 64.0f;
                    const float length = std::sqrt(dx * dx + dy * dy + 1e-5f) * std::sqrt(2.0f * amplitude) * gauss;
                    if (!(length > 0.0f)) continue;
                    std::fill(sums.begin(), sums.end(), 0.0f);
                    int count = 0;
                    float X = float(x), Y = float(y), distance = 0.0f;
                    while (!(X < 0.0f || Y < 0.0f || X > float(w - 1) || Y > float(h - 1))) {
                        // Samples come from the nearest pixel, whose stored step also sets the
                        // next move, so the path bends with the field.
                        const int sx = int(X + 0.5f), sy = int(Y + 0.5f);
                        for (int ch = 0; ch < channels; ++ch) sums[size_t(ch)] += float(source(sx, sy, 0, ch));
                        ++count;
                        distance += dl;
                        // Example: a step of 63/64 with amplitude 8 and gauss 1 gives a length of
                        // 3.94; after the fourth sample the distance reaches 4 and the walk stops.
                        if (!(distance < length)) break;
                        const uint8_t* st = &steps[(size_t(sy) * size_t(w) + size_t(sx)) * 2];
                        X += (float(st[0]) - 128.0f) / 64.0f;
                        Y += (float(st[1]) - 128.0f) / 64.0f;
                    }
                    if (count == 0) continue;
                    for (int ch = 0; ch < channels; ++ch) {
                        // image, cleared before the loop, gathers each direction's mean / N,
                        // truncated and capped at 255 at each addition.
                        const float v = sums[size_t(ch)] / float(count) / N + float(image(x, y, 0, ch));
                        image(x, y, 0, ch) = (unsigned char)(v >= 255.0f ? 255 : (v > 0.0f ? int(v) : 0));
                    }
                }
            });
        }
    });
}

void SxLineIntegralSmoothRgba(SxImageRgbaBytes* image, const SxCImgFloat* field, float amplitude, float dl,
                              float da, float gauss) {
    if (!image || !image->pixels || image->width < 3 || image->height < 3) return;
    const int w = image->width, h = image->height;
    SxCImgWork([&] {
        SxCImgFloat own;
        if (field && !field->is_empty()) {
            own = *field;
            // A given field of another size is resized to the image; without a non-empty field,
            // one is built from a grey version of the image.
            if (own.width() != w || own.height() != h) own.resize(w, h, -100, -100, 1, 0);
        } else {
            const SxImageAlphaByte grey(*image);
            own = SxTensorFieldAlpha(&grey);
        }
        SxCImgBytes rgb = SxRgbaToCImg(image);
        if (rgb.is_empty()) return;
        SxLineIntegralSmooth(rgb, own, amplitude, dl, da, gauss);
        SxCImgToRgba(rgb, image);
    });
}
