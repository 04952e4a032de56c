#pragma once
// Lighting of a colour image by a height field: the picture darkens and
// brightens as if its surface had the relief of a texture or a height map,
// lit by a distant light at an azimuth and an elevation in degrees. Also the
// fast emboss shading of Graphics Gems IV (normal from a 3 x 3 height
// neighbourhood, integer light vector scaled by 255.9, normal z 1530 / depth),
// a relief with cast shadows from a 16-bit height map, and a blurred drop
// shadow.
//
// Height maps and masks have the image's size; a call whose images are null,
// empty or of other sizes, or whose angles, scales or factors are not finite
// numbers, returns without effect. Images too small for a 3 x 3
// neighbourhood are left unchanged.

#include "Image/Core/SxImage.h"
#include "Image/Core/SxTypes.h"

// A distant light. Only the colour and the direction are read by the shading.
struct SxReliefLight {
    SxRgbaBytes color;      // opaque white from every caller
    float azimuth = 0;      // radians, carried along
    float elevation = 0;    // radians, carried along
    float direction[3] = {0, 0, 1};  // unit vector toward the light
};

// The light of the relief operations: az = (azimuth - 90) / 360 x 2 pi,
// el = elevation / 360 x 2 pi (single precision, the products in double);
// direction = normalise(cos az cos el, sin az cos el, sin el); opaque white.
SxReliefLight SxMakeReliefLight(float azimuth, float elevation);

// The emboss, in place. H = the texture tiled and enlarged by `scale`
// (bilinear, at (fmod(x / scale, tw), fmod(y / scale, th))). With the light
// L = trunc((cos az cos el, sin az cos el, sin el) x 255.9) and
// Nz = trunc(1530 / max(depth, 0.001)), for rows 1 .. height - 3 and columns
// 0 .. width - 3 the 3 x 3 block of H whose top-left corner is (x, y) gives
// Nx = left column sum - right column sum, Ny = bottom row - top row;
// shade = Lz when both are 0, else trunc(N.L / |N|) when N.L >= 0, else
// trunc(ambient sin el) (limited to 0..255); pixel (x, y) gets
// c = clamp(trunc(c shade / (255 sin el))) in red, green and blue. Rows 0,
// height - 2, height - 1 and the last two columns stay; nothing happens
// unless height >= 4 and width >= 3, or when sin el is not above 0.
void SxEmbossTexture(SxImageRgbaBytes* image, const SxImageAlphaByte* texture, float scale, float azimuth,
                     float elevation, float depth, float ambient);

// Shades one pixel for the unit-free normal N: d = (direction . N) / |N|;
// each colour starts at c + 255 ambient; above the light's z (Lz) it gains
// (d - Lz) light strength plus, with specular > 0, light x specular
// (d - Lz)^2 16 x strength; below it loses light (Lz - d) strength; clamped
// and truncated, alpha kept. A zero normal leaves the pixel.
void SxShadeReliefPixel(SxRgbaBytes* pixel, const float normal[3], const SxReliefLight& light, float strength,
                        float ambient, float specular);

// The relief of a texture (tiled by `scale` as in SxEmbossTexture; the
// texture itself when it has the image's size and scale is 1), in place:
// depth' = max((max(width, height) / 1024 + 1) 0.5 depth 0.4, 0.001),
// Nz = 1530 / depth'; for rows and columns 1 .. size - 2, Nx = left column
// sum - right, Ny = top row sum - bottom, N = normalise(Nx, Ny, Nz), shaded
// with strength 1 - mask / 255 (1 without a mask).
void SxApplyTextureRelief(SxImageRgbaBytes* image, const SxImageAlphaByte* texture, const SxImageAlphaByte* mask,
                          float scale, float azimuth, float elevation, float depth, float ambient, float specular);

// SxShadeReliefPixel with the slope term (d - Lz) x 4 x light (no strength),
// the specular term light x 2 specular ((d - Lz) 4)^2 16, and, for an
// opacity other than 1, the result moved back toward the unshaded pixel by
// 1 - opacity (SxLerpPixel).
void SxShadeReliefPixel16(SxRgbaBytes* pixel, const float normal[3], float opacity, float ambient, float specular,
                          const SxReliefLight& light);

// The relief of a 16-bit height map within `rect` (null: the whole image;
// clamped to the image in place): depth' = max(max(width, height) / 1024 x
// depth, 0.001), Nz = 65535 x 255 / depth'; each pixel whose mask value m is
// not 0 (255 without a mask) is shaded with SxShadeReliefPixel16 at opacity
// m / 255 from the normal of its 3 x 3 heights (rows held inside the image,
// the centre column standing in for a missing left or right one).
void SxApplyRelief16(SxImageRgbaBytes* image, const SxImageAlpha16* heights, const SxImageAlphaByte* mask,
                     SxRect* rect, float azimuth, float elevation, float depth, float ambient, float specular);

// Paints `colour` (a colour word) as the shadow that the masked pixels,
// raised by their heights, cast away from the light, within `rect` (null: the
// whole image; clamped in place). Each masked pixel marks the box spanned by
// its three shifted corner heights in a shadow mask with its mask value
// (values of at least 3); the marked area, grown by 1.125 blur, is box-blurred
// twice at blur / 2 and painted over the image (CompositeColorWithMask).
void SxRenderReliefWithShadows(SxImageRgbaBytes* image, const SxImageAlpha16* heights, const SxImageAlphaByte* mask,
                               SxRect* rect, SxColorWord colour, float azimuth, float elevation, float heightScale,
                               float offset, float blur);

// A blurred drop shadow of the mask: the mask's box around `rect` (null: the
// whole image; right < left or bottom < top draws nothing), grown by
// 1.25 blur and held inside the mask, is box-blurred twice at blur / 2, and
// each box pixel (x, y) is laid in `colour` over the image at
// (trunc(x + dx), trunc(y + dy)) with effective alpha T x colour alpha / 255
// (the rounded byte product; 255 stores the colour opaque).
void SxDrawDropShadow(SxImageRgbaBytes* image, const SxImageAlphaByte* mask, SxColorWord colour, const SxRect* rect,
                      float blur, float dx, float dy);
