/*
 * Shades a colour image in place as if its surface had relief, and paints cast and drop shadows.
 * The texture operations first tile the texture into a height image (TiledHeights); each pixel's
 * normal then comes from sums over its 3 x 3 height neighbourhood. SxEmbossTexture uses an integer
 * light vector. The other relief operations build a light with SxMakeReliefLight and pass each
 * normal to SxShadeReliefPixel or SxShadeReliefPixel16. The shadow operations mark or copy a mask
 * patch, box-blur it twice and lay a colour over the image through it. All scratch images are
 * local to each call.
 */
#include "Image/Operations/SxRelief.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

#include "Image/Core/SxHelpers.h"
#include "Image/Core/SxPixelMath.h"
#include "Image/Operations/SxBlur.h"

namespace {

constexpr double kPi = 3.141592653589793;

// Templated so masks and height maps of other pixel types can be compared with the colour image;
// only width and height are compared.
template <class A, class B>
bool SameSize(const A& a, const B& b) {
    return a.width == b.width && a.height == b.height;
}
// Callers use this as their first guard, so trigonometry and the later int casts never see NaN or
// infinities.
bool AllFinite(std::initializer_list<float> values) {
    for (float v : values)
        if (!std::isfinite(v)) return false;
    return true;
}

// H(x, y) = the texture sampled bilinearly at (fmod(x / scale, tw),
// fmod(y / scale, th)): the texture tiles the picture, enlarged by scale.
std::unique_ptr<SxImageAlphaByte> TiledHeights(const SxImageAlphaByte& texture, int w, int h, float scale) {
    // The height image always has the picture's size w x h, whatever the texture's size.
    auto heights = std::make_unique<SxImageAlphaByte>(w, h);
    std::vector<float> columns(static_cast<size_t>(w));
    // Column positions depend only on x, so they are computed once for all rows; e.g. scale 2 and
    // texture width 100 give x = 250 → fmod(125, 100) = 25, and x = 3 → 1.5, a bilinear sample
    // between columns 1 and 2.
    for (int x = 0; x < w; ++x) columns[size_t(x)] = float(std::fmod(double(float(x) / scale), double(texture.width)));
    for (int y = 0; y < h; ++y) {
        const float fy = float(std::fmod(double(float(y) / scale), double(texture.height)));
        SxAlphaByte* row = heights->GetRow(y);
        for (int x = 0; x < w; ++x) row[x] = texture.GetPixelInterpolated(SxSampleMode::Bilinear, columns[size_t(x)], fy);
    }
    return heights;
}

// The image's rectangle: `rect` held inside the image (written back), or the
// whole image. False for a rectangle with a coordinate that is not a number.
bool ClampRect(SxRect* rect, int w, int h, SxRect* out) {
    // Inclusive bounds: the default rectangle is the whole image, ending at w - 1 and h - 1.
    SxRect r(0.0f, 0.0f, float(w - 1), float(h - 1));
    if (rect) {
        // A non-finite coordinate makes the whole call return without effect, because every caller
        // returns on false.
        if (!AllFinite({rect->left, rect->top, rect->right, rect->bottom})) return false;
        // Each coordinate is held in 0..hi, e.g. left 500 on a width of 100 becomes 99; left may
        // still exceed right afterwards, and the callers' loops then visit nothing.
        auto clamp = [](float v, int hi) { return v < 0.0f ? 0.0f : (v > float(hi) ? float(hi) : v); };
        rect->left = clamp(rect->left, w - 1);
        rect->right = clamp(rect->right, w - 1);
        rect->top = clamp(rect->top, h - 1);
        rect->bottom = clamp(rect->bottom, h - 1);
        // The clamped rectangle is also written back through the caller's pointer.
        r = *rect;
    }
    *out = r;
    return true;
}

// Angles of the relief operations: degrees / 360 x 2 pi, the product in double.
float ReliefAzimuth(float azimuth) { return float(double((azimuth - 90.0f) / 360.0f) * 2.0 * kPi); }
// Unlike the azimuth, the elevation has no 90-degree offset; e.g. elevation 90 gives pi / 2, a
// light straight overhead.
float ReliefElevation(float elevation) { return float(double(elevation / 360.0f) * 2.0 * kPi); }

// d = (direction . N) / |N| in double, or false for a zero or unusable normal.
bool FacingOf(const float n[3], const SxReliefLight& light, float* d) {
    // The length is computed in float; a zero, NaN or infinite length returns false, and both
    // shading functions then leave the pixel untouched.
    const float length = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
    if (!(length > 0.0f) || !std::isfinite(length)) return false;
    const float dot = light.direction[0] * n[0] + light.direction[1] * n[1] + light.direction[2] * n[2];
    *d = float(double(dot) / double(length));
    return true;
}

}  // namespace

// e.g. azimuth 90 gives az = 0, so the direction is (cos el, 0, sin el); azimuth 0 gives (0, -cos
// el, sin el) up to rounding. The angles are rounded to float by the helpers before the
// trigonometry.
SxReliefLight SxMakeReliefLight(float azimuth, float elevation) {
    SxReliefLight light;
    light.color = SxRgbaBytes(255, 255, 255, 255);
    light.azimuth = ReliefAzimuth(azimuth);
    light.elevation = ReliefElevation(elevation);
    const double az = light.azimuth, el = light.elevation;
    light.direction[0] = float(std::cos(az) * std::cos(el));
    light.direction[1] = float(std::sin(az) * std::cos(el));
    light.direction[2] = float(std::sin(el));
    SxNormalize3(light.direction);
    return light;
}

void SxEmbossTexture(SxImageRgbaBytes* image, const SxImageAlphaByte* texture, float scale, float azimuth,
                     float elevation, float depth, float ambient) {
    if (!SxHasPixels(image) || !SxHasPixels(texture) || !AllFinite({scale, azimuth, elevation, depth, ambient})) return;
    const int w = image->width, h = image->height;
    // Rows y .. y + 2 are read for y up to h - 3, which needs h >= 4; columns x .. x + 2 for x up
    // to w - 3 need w >= 3. A positive scale is required because TiledHeights divides by it.
    if (h < 4 || w < 3 || !(scale > 0.0f)) return;
    // Plain degree-to-radian conversion here, with no 90-degree offset as in SxMakeReliefLight.
    const double az = double(azimuth) * kPi / 180.0;
    const double el = double(elevation) * kPi / 180.0;
    const float sinEl = float(std::sin(el));
    if (!(sinEl > 0.0f)) return;  // the shading divides by sin el

    const auto heights = TiledHeights(*texture, w, h, scale);
    // Scaling by 255.9 and truncating makes a full component 255 rather than 256.
    const int64_t lx = int64_t(std::cos(az) * std::cos(el) * 255.9);
    const int64_t ly = int64_t(std::sin(az) * std::cos(el) * 255.9);
    const int64_t lz = int64_t(255.9 * std::sin(el));
    // Depth is floored at 0.001, so nz is at most 1530000; depth 1 gives 1530 and depth 3 gives
    // 510. A smaller nz tilts the normals further, giving a stronger relief.
    const int64_t nz = int64_t(1530.0f / SxMaxFloat(depth, 0.001f));
    // With the divisor 255 sin el, a flat area keeps nearly its colour; e.g. el 30 degrees gives
    // lz = trunc(127.95) = 127 and divisor 127.5, a factor of about 0.996.
    const uint8_t flatShade = uint8_t(lz);
    const uint8_t darkShade = SxTruncClampByte(float(double(ambient) * std::sin(el)));
    const float divisor = 255.0f * sinEl;

    // The block with top-left corner (x, y) is centred on (x + 1, y + 1) but is written to (x, y).
    for (int y = 1; y <= h - 3; ++y) {
        const SxAlphaByte* r0 = heights->GetRow(y);
        const SxAlphaByte* r1 = heights->GetRow(y + 1);
        const SxAlphaByte* r2 = heights->GetRow(y + 2);
        SxRgbaBytes* out = image->GetRow(y);
        for (int x = 0; x <= w - 3; ++x) {
            // Each sum of three bytes is at most 765, so |nx| and |ny| stay within 765, and 64-bit
            // products with the light vector cannot overflow.
            const int64_t nx = int64_t(r0[x] + r1[x] + r2[x]) - (r0[x + 2] + r1[x + 2] + r2[x + 2]);
            const int64_t ny = int64_t(r2[x] + r2[x + 1] + r2[x + 2]) - (r0[x] + r0[x + 1] + r0[x + 2]);
            uint8_t shade = flatShade;
            if (nx != 0 || ny != 0) {
                const int64_t dot = nx * lx + ny * ly + nz * lz;
                // |N.L| / |N| is at most |L| < 256.
                shade = dot >= 0 ? uint8_t(std::min<int64_t>(
                                       int64_t(double(dot) / std::sqrt(double(nx * nx + ny * ny + nz * nz))), 255))
                                 : darkShade;
            }
            SxRgbaBytes& p = out[x];
            // e.g. red 200 with shade 200 and elevation 90 degrees: 200 x 200 / 255 = 156.86,
            // stored as 156.
            p.red = SxTruncClampByte(float(p.red) * float(shade) / divisor);
            p.green = SxTruncClampByte(float(p.green) * float(shade) / divisor);
            p.blue = SxTruncClampByte(float(p.blue) * float(shade) / divisor);
        }
    }
}

void SxShadeReliefPixel(SxRgbaBytes* pixel, const float normal[3], const SxReliefLight& light, float strength,
                        float ambient, float specular) {
    float d = 0.0f;
    // A null pixel or normal, or a normal FacingOf rejects, leaves the pixel unchanged.
    if (!pixel || !normal || !FacingOf(normal, light, &d)) return;
    const float lz = light.direction[2];
    const float channel[3] = {float(light.color.red), float(light.color.green), float(light.color.blue)};
    float c[3] = {float(pixel->red) + ambient * 255.0f, float(pixel->green) + ambient * 255.0f,
                  float(pixel->blue) + ambient * 255.0f};
    // A unit normal straight up gives d = Lz, so flat areas take the else branch with nothing
    // subtracted and change only by the ambient term.
    if (d > lz) {
        for (int k = 0; k < 3; ++k) c[k] += (d - lz) * channel[k] * strength;
        if (specular > 0.0f) {
            // e.g. d - Lz = 0.3 gives s = specular x 0.09 x 16 = 1.44 specular, added per channel
            // scaled by the light colour and strength.
            const float s = float(double(specular) * double(d - lz) * double(d - lz) * 16.0);
            for (int k = 0; k < 3; ++k) c[k] += channel[k] * s * strength;
        }
    } else {
        for (int k = 0; k < 3; ++k) c[k] -= channel[k] * (lz - d) * strength;
    }
    pixel->red = SxTruncClampByte(c[0]);
    pixel->green = SxTruncClampByte(c[1]);
    pixel->blue = SxTruncClampByte(c[2]);
}

void SxApplyTextureRelief(SxImageRgbaBytes* image, const SxImageAlphaByte* texture, const SxImageAlphaByte* mask,
                          float scale, float azimuth, float elevation, float depth, float ambient, float specular) {
    if (!SxHasPixels(image) || !SxHasPixels(texture) || !AllFinite({scale, azimuth, elevation, depth, ambient})) return;
    // A mask is optional, but one that is empty or of another size makes the call return.
    if (mask && (!SxHasPixels(mask) || !SameSize(*mask, *image))) return;
    const int w = image->width, h = image->height;
    if (h < 3 || w < 3) return;

    std::unique_ptr<SxImageAlphaByte> tiled;
    const SxImageAlphaByte* heights = texture;
    // The texture is read directly only when it has the image's size and scale is exactly 1;
    // otherwise it is tiled, and only that path needs a positive scale.
    if (!(SameSize(*texture, *image) && scale == 1.0f)) {
        if (!(scale > 0.0f)) return;
        tiled = TiledHeights(*texture, w, h, scale);
        heights = tiled.get();
    }
    // max(width, height) / 1024 as a float quotient: the relief grows
    // smoothly with the picture rather than in steps of 1024 pixels.
    const float depthPrime = SxMaxFloat((float(std::max(w, h)) / 1024.0f + 1.0f) * 0.5f * depth * 0.4f, 0.001f);
    // e.g. a 2048-pixel-wide picture with depth 1: (2 + 1) x 0.5 x 0.4 = 0.6, so nz = 2550.
    const float nz = 1530.0f / depthPrime;
    const SxReliefLight light = SxMakeReliefLight(azimuth, elevation);

    // The first and last rows and columns are skipped, so the border keeps its colour.
    for (int y = 1; y <= h - 2; ++y) {
        const SxAlphaByte* up = heights->GetRow(y - 1);
        const SxAlphaByte* mid = heights->GetRow(y);
        const SxAlphaByte* down = heights->GetRow(y + 1);
        SxRgbaBytes* out = image->GetRow(y);
        for (int x = 1; x <= w - 2; ++x) {
            const int left = up[x - 1] + mid[x - 1] + down[x - 1];
            const int right = up[x + 1] + mid[x + 1] + down[x + 1];
            const int top = up[x - 1] + up[x] + up[x + 1];
            const int bottom = down[x - 1] + down[x] + down[x + 1];
            // Here the y component is top minus bottom, the opposite sign to SxEmbossTexture's.
            float n[3] = {float(left - right), float(top - bottom), nz};
            SxNormalize3(n);
            // A mask value of 255 gives strength 0, which still adds the ambient term, since
            // ambient is applied before strength.
            const float strength = mask ? 1.0f - float(mask->GetRow(y)[x]) / 255.0f : 1.0f;
            SxShadeReliefPixel(out + x, n, light, strength, ambient, specular);
        }
    }
}

void SxShadeReliefPixel16(SxRgbaBytes* pixel, const float normal[3], float opacity, float ambient, float specular,
                          const SxReliefLight& light) {
    float d = 0.0f;
    if (!pixel || !normal || !FacingOf(normal, light, &d)) return;
    // The colour before shading is kept so that an opacity below 1 can move the result back toward
    // it.
    const SxColorWord before = SxColorWordOf(*pixel);
    const float lz = light.direction[2];
    const float channel[3] = {float(light.color.red), float(light.color.green), float(light.color.blue)};
    float c[3] = {float(pixel->red) + ambient * 255.0f, float(pixel->green) + ambient * 255.0f,
                  float(pixel->blue) + ambient * 255.0f};
    if (d > lz) {
        // e.g. d - Lz = 0.1 gives slope 0.4, adding 102 to a channel of a white light.
        const float slope = (d - lz) * 4.0f;
        for (int k = 0; k < 3; ++k) c[k] += slope * channel[k];
        if (specular > 0.0f) {
            for (int k = 0; k < 3; ++k)
                c[k] += float(double(channel[k]) * 2.0 * double(specular) * double(slope) * double(slope) * 16.0);
        }
    } else {
        for (int k = 0; k < 3; ++k) c[k] -= (lz - d) * 4.0f * channel[k];
    }
    pixel->red = SxTruncClampByte(c[0]);
    pixel->green = SxTruncClampByte(c[1]);
    pixel->blue = SxTruncClampByte(c[2]);
    // e.g. opacity 0.25 moves the shaded pixel 75% of the way back to its colour before shading;
    // opacity 1 skips this.
    if (opacity != 1.0f) SxLerpPixel(pixel, before, 1.0f - opacity);
}

void SxApplyRelief16(SxImageRgbaBytes* image, const SxImageAlpha16* heights, const SxImageAlphaByte* mask,
                     SxRect* rect, float azimuth, float elevation, float depth, float ambient, float specular) {
    if (!SxHasPixels(image) || !heights || !heights->data || !SameSize(*heights, *image)) return;
    if (mask && (!SxHasPixels(mask) || !SameSize(*mask, *image))) return;
    if (!AllFinite({azimuth, elevation, depth, ambient})) return;
    const int w = image->width, h = image->height;
    SxRect r;
    // The rectangle is clamped in place and may be null; a non-finite coordinate makes the call
    // return.
    if (!ClampRect(rect, w, h, &r)) return;
    // A float quotient, as in SxApplyTextureRelief.
    const float depthPrime = SxMaxFloat(float(std::max(w, h)) / 1024.0f * depth, 0.001f);
    // e.g. a 1024-pixel picture with depth 1 gives depth' 1 and nz = 65535 x 255, matching the
    // scale of sums of three 16-bit heights.
    const float nz = 16711425.0f / depthPrime;
    const SxReliefLight light = SxMakeReliefLight(azimuth, elevation);

    // Bounds are inclusive floats, the starts truncated; edge rows repeat the row itself, so y = 0
    // uses row 0 as its upper row.
    for (int y = int(r.top); float(y) <= r.bottom; ++y) {
        const uint16_t* up = heights->GetRow(y > 0 ? y - 1 : 0);
        const uint16_t* mid = heights->GetRow(y);
        const uint16_t* down = heights->GetRow(y + 1 < h ? y + 1 : h - 1);
        SxRgbaBytes* out = image->GetRow(y);
        for (int x = int(r.left); float(x) <= r.right; ++x) {
            const int m = mask ? mask->GetRow(y)[x] : 255;
            // A mask value of 0 skips the pixel entirely, ambient included; other values set the
            // opacity m / 255.
            if (m == 0) continue;
            // At column 0 the left sum uses column 0 itself, so the difference spans only one
            // column there.
            const int xl = x > 0 ? x - 1 : x;
            const int xr = x + 1 < w ? x + 1 : x;
            const int64_t left = int64_t(up[xl]) + mid[xl] + down[xl];
            const int64_t right = int64_t(up[xr]) + mid[xr] + down[xr];
            const int64_t top = int64_t(up[xl]) + up[x] + up[xr];
            const int64_t bottom = int64_t(down[xl]) + down[x] + down[xr];
            float n[3] = {float(left - right), float(top - bottom), nz};
            SxNormalize3(n);
            SxShadeReliefPixel16(out + x, n, float(m) / 255.0f, ambient, specular, light);
        }
    }
}

void SxRenderReliefWithShadows(SxImageRgbaBytes* image, const SxImageAlpha16* heights, const SxImageAlphaByte* mask,
                               SxRect* rect, SxColorWord colour, float azimuth, float elevation, float heightScale,
                               float offset, float blur) {
    if (!SxHasPixels(image) || !heights || !heights->data || !SameSize(*heights, *image)) return;
    // Unlike SxApplyRelief16, this requires a mask of the image's size.
    if (!SxHasPixels(mask) || !SameSize(*mask, *image)) return;
    if (!AllFinite({azimuth, elevation, heightScale, offset, blur})) return;
    const int w = image->width, h = image->height;
    SxRect r;
    if (!ClampRect(rect, w, h, &r)) return;

    // A float quotient, as in the other relief operations.
    const float s = float(std::max(w, h)) / 1024.0f;
    const double az = ReliefAzimuth(azimuth), el = ReliefElevation(elevation);
    // Only an upper bound of 10 is applied; e.g. elevation 45 degrees gives tan(2.749), about
    // -0.414, and elevation 90 degrees gives 0, so no shift.
    const float tau = SxMinFloat(float(std::tan((2.0 * kPi - (kPi / 2.0 - el)) * 0.5)), 10.0f);
    const float ca = float(std::cos(az + kPi)), sa = float(std::sin(az + kPi));
    const float step = offset * 5.0f * tau;
    // Shift per unit of 16-bit height; rise and step both scale with tau.
    const float rise = heightScale / 65535.0f * s * 0.25f * tau;
    const float dxStep = ca * step, dyStep = sa * step;
    const float hx = ca * rise, hy = sa * rise;

    // The box a masked pixel marks: its three corner heights raised and
    // shifted away from the light, columns x0 .. x1 - 1 and rows y0 .. y1 - 1.
    struct Box {
        // Half-open: x1 and y1 are one past the last marked column and row.
        int x0, x1, y0, y1;
    };
    // The three heights are the upper-left and upper neighbours (held inside the image) and the
    // pixel itself; each moves the shifted point by its height times (hx, hy).
    auto boxOf = [&](int x, int y) {
        const float px = float(x) - dxStep, py = float(y) - dyStep;
        const uint16_t* above = heights->GetRow(y > 0 ? y - 1 : 0);
        const float hs[3] = {float(above[x > 0 ? x - 1 : 0]), float(above[x]), float(heights->GetRow(y)[x])};
        float minX = px - hx * hs[0], maxX = minX, minY = py - hy * hs[0], maxY = minY;
        for (int i = 1; i < 3; ++i) {
            const float cx = px - hx * hs[i], cy = py - hy * hs[i];
            minX = std::min(minX, cx);
            maxX = std::max(maxX, cx);
            minY = std::min(minY, cy);
            maxY = std::max(maxY, cy);
        }
        // e.g. a box with maxX = -3 gets x1 = clamp(-2) = 0, not above x0 = 0, so it marks
        // nothing.
        auto lower = [](float v, int size) { return std::clamp(SxTruncCoord(v), 0, size - 1); };
        auto upper = [](float v, int size) { return std::clamp(SxTruncCoord(v) + 1, 0, size); };
        return Box{lower(minX, w), upper(maxX, w), lower(minY, h), upper(maxY, h)};
    };
    const int rowFirst = int(r.top), colFirst = int(r.left);
    // Both passes visit the same masked pixels in the same order, so the work estimate measures
    // exactly the boxes later drawn.
    auto forMasked = [&](auto&& visit) {
        for (int y = rowFirst; float(y) <= r.bottom; ++y) {
            const SxAlphaByte* m = mask->GetRow(y);
            for (int x = colFirst; float(x) <= r.right; ++x)
                if (m[x] != 0) visit(x, y, m[x]);
        }
    };

    // Steep heights under a large height scale give boxes as large as the
    // picture, each costing its area: such a call is refused up front.
    const double budget = 256.0 * double(w) * double(h);
    double work = 0.0;
    forMasked([&](int x, int y, uint8_t) {
        const Box b = boxOf(x, y);
        work += double(std::max(b.x1 - b.x0, 0)) * double(std::max(b.y1 - b.y0, 0));
    });
    if (work > budget) return;

    SxImageAlphaByte shadow(w, h);
    // The starts make the first box replace the bounds; they then track the union of all boxes,
    // including those of mask values 1 and 2, which mark nothing.
    int bl = 50000, bt = 50000, br = 0, bb = 0;
    forMasked([&](int x, int y, uint8_t v) {
        const Box b = boxOf(x, y);
        bl = std::min(bl, b.x0);
        bt = std::min(bt, b.y0);
        br = std::max(br, b.x1);
        bb = std::max(bb, b.y1);
        if (v < 3) return;
        for (int yy = b.y0; yy < b.y1; ++yy) {
            SxAlphaByte* row = shadow.GetRow(yy);
            for (int xx = b.x0; xx < b.x1; ++xx)
                if (v > row[xx]) row[xx] = v;
        }
    });
    // Without any masked pixel the bounds stay 50000 > 0 and the call returns.
    if (bl > br || bt > bb) return;

    // e.g. blur 8 grows the patch by trunc(9.0) = 9 pixels on each side.
    const int grow = SxTruncClampInt(1.125f * blur, 0, 1 << 30, 0);
    bl = int(std::max(int64_t(bl) - grow, int64_t(0)));
    bt = int(std::max(int64_t(bt) - grow, int64_t(0)));
    // br and bb come from exclusive box ends but are held to w - 1 and h - 1 and used inclusively
    // from here on.
    br = int(std::min(int64_t(br) + grow, int64_t(w - 1)));
    bb = int(std::min(int64_t(bb) + grow, int64_t(h - 1)));
    const int tw = br - bl + 1, th = bb - bt + 1;
    SxImageAlphaByte part(tw, th), blurred(tw, th);
    for (int y = 0; y < th; ++y) std::memcpy(part.GetRow(y), shadow.GetRow(bt + y) + bl, size_t(tw));
    // Blurs the patch from part into blurred and back, then copies it into the shadow mask so that
    // only the bounding patch is processed.
    SxBoxBlurAlpha(&part, &blurred, nullptr, blur * 0.5f);
    SxBoxBlurAlpha(&blurred, &part, nullptr, blur * 0.5f);
    for (int y = 0; y < th; ++y) std::memcpy(shadow.GetRow(bt + y) + bl, part.GetRow(y), size_t(tw));
    const SxRect box{float(bl), float(bt), float(br), float(bb)};
    image->CompositeColorWithMask(colour, shadow, &box);
}

void SxDrawDropShadow(SxImageRgbaBytes* image, const SxImageAlphaByte* mask, SxColorWord colour, const SxRect* rect,
                      float blur, float dx, float dy) {
    if (!SxHasPixels(image) || !SxHasPixels(mask) || !AllFinite({blur, dx, dy})) return;
    const SxRect r = rect ? *rect : SxRect(0.0f, 0.0f, float(image->width - 1), float(image->height - 1));
    // right < left or bottom < top draws nothing; the caller's rectangle is not changed.
    if (!AllFinite({r.left, r.top, r.right, r.bottom}) || r.right < r.left || r.bottom < r.top) return;

    // The shadow's box in mask coordinates: the rectangle grown by the blur's
    // reach and held inside the mask. The offset applies once, when drawing.
    const float m = blur * 1.25f;
    const float mw = float(mask->width - 1), mh = float(mask->height - 1);
    // e.g. a mask 100 wide, rect left 10 and right 95, blur 4: m = 5, so x0 = 5 and x1 = min(100,
    // 99) = 99.
    const int x0 = int(SxMinFloat(SxMaxFloat(r.left - m, 0.0f), mw));
    const int x1 = int(SxMaxFloat(SxMinFloat(r.right + m, mw), 0.0f));
    const int y0 = int(SxMinFloat(SxMaxFloat(r.top - m, 0.0f), mh));
    const int y1 = int(SxMaxFloat(SxMinFloat(r.bottom + m, mh), 0.0f));
    if (x1 < x0 || y1 < y0) return;
    const int tw = x1 - x0 + 1, th = y1 - y0 + 1;
    SxImageAlphaByte part(tw, th), blurred(tw, th);
    for (int y = 0; y < th; ++y) std::memcpy(part.GetRow(y), mask->GetRow(y0 + y) + x0, size_t(tw));
    SxBoxBlurAlpha(&part, &blurred, nullptr, blur * 0.5f);
    SxBoxBlurAlpha(&blurred, &part, nullptr, blur * 0.5f);

    const uint32_t alpha = SxWordAlpha(colour);
    // The colour with its low byte, which this code treats as alpha, set to 255 for fully covered
    // pixels.
    const SxColorWord opaque = (colour & 0xFFFFFF00u) | 0xFFu;
    for (int y = y0; y <= y1; ++y) {
        const float ty = float(y) + dy;
        // Only targets above -1 are kept, so truncation toward zero lands in 0..height - 1; e.g.
        // ty = -0.5 writes row 0.
        if (!(ty > -1.0f && ty < float(image->height))) continue;
        SxRgbaBytes* out = image->GetRow(int(ty));
        const SxAlphaByte* t = part.GetRow(y - y0);
        for (int x = x0; x <= x1; ++x) {
            const float tx = float(x) + dx;
            if (!(tx > -1.0f && tx < float(image->width))) continue;
            // e.g. a blurred value of 128 with colour alpha 255 gives 128; a result of 0 skips the
            // pixel.
            const uint32_t a = SxMulDiv255(t[x - x0], alpha);
            if (a == 0) continue;
            SxRgbaBytes* p = out + int(tx);
            SxStoreWord(p, a == 255 ? opaque : SxOverBlend(SxLoadWord(p), colour, a));
        }
    }
}
