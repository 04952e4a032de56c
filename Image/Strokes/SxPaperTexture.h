#pragma once
// Paper textures: give a finished painting the relief of a paper or canvas
// surface. Two of four numbered grey pictures ("<prefix><n>.JPG", n = 1..4)
// are picked and blended by a seed, optionally mixed with the painting's own
// grey values, and the result lights the painting as a height map
// (SxApplyTextureRelief, azimuth -45, elevation 55 degrees).
//
// Picking, with rand(k) = SxRandomFromSeed(k, seed): a = trunc(rand(0) * f + 1),
// b = trunc(rand(1) * f + 1), and when b equals a, b = trunc(rand(4) * f + 1),
// with f = 3.9999 (4.0 for the realism surface); the weight
// w = trunc(rand(2) * 256). Each picture is resized to the image's size and
// inverted; the texture is (b * w + a * (256 - w) + 127) >> 8.
//
// A picture that cannot be loaded leaves the image unchanged, as do an image
// without pixels and a strength or scale that is not a finite number.
//
// Threading: the picking reseeds the process-wide seeded random sequence, so
// the result is a function of the arguments (and the pictures); keep these
// calls and every other seeded user on one thread.

#include <string>

#include "Image/Core/SxImage.h"

// The numbers of the two pictures and the weight for a seed (the realism
// surface draws with the factor 4.0).
struct SxPaperTextureChoice {
    int first = 1;
    int second = 1;
    int weight = 0;
};
SxPaperTextureChoice SxChoosePaperTextures(unsigned seed, bool realism);

// The picture name for a prefix and a number: prefix, decimal number, ".JPG".
std::string SxPaperTextureName(const std::string& prefix, int number);

// Height map = the texture (pictures resized in the automatic mode); relief
// depth strength * 45 + 10, no specular light.
void SxApplyPaperTexture(SxImageRgbaBytes* image, unsigned seed, const std::string& prefix, float strength);

// Height map = ((G << 6) + T * 192 + 127) >> 8 with G the inverted grey of the
// image sharpened (amount 2.2, radius 0.8) and T the "Gouche" texture
// (bilinear resizing); depth (strength * 45 + 15) * scale, specular 0.35.
void SxApplyGouacheTexture(SxImageRgbaBytes* image, unsigned seed, float strength, float scale);

// Height map = (T * 224 + G * 32 + 127) >> 8 with G the grey of the image and
// T the "Realism-" texture (bilinear resizing); depth (strength * 45 + 5) *
// scale, specular 0.35.
void SxApplyRealismTexture(SxImageRgbaBytes* image, unsigned seed, float strength, float scale);
