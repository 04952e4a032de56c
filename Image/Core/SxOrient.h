#pragma once
// Turning and mirroring a whole picture into the way up it is meant to be
// seen, by the eight orientations a photo file records (numbered as the
// Orientation tag of TIFF and EXIF numbers them).

#include "Image/Core/SxImage.h"

// How the stored pixels relate to the upright picture. The name says what
// turns the stored pixels upright: Rotated90 stored pixels are turned 90
// degrees clockwise to stand upright, Rotated270 counter-clockwise.
enum class SxOrientation : int {
    Upright = 1,
    MirroredLeftRight = 2,
    Rotated180 = 3,
    MirroredTopBottom = 4,
    Transposed = 5,   // mirrored across the diagonal from the top-left corner
    Rotated90 = 6,    // turned 90 degrees clockwise to stand upright
    Transversed = 7,  // mirrored across the diagonal from the top-right corner
    Rotated270 = 8,   // turned 90 degrees counter-clockwise to stand upright
};

// The orientation of a recorded value 1..8; Upright for any other.
SxOrientation SxOrientationOf(int value);

// Turns the image's pixels upright from `stored` (the width and height swap
// for the four orientations that transpose). Upright, or an image without
// pixels, does nothing and costs nothing. Otherwise the turned picture is
// written into a new buffer, taken before anything is written (out of memory
// throws std::bad_alloc and leaves the image as it was), which then becomes
// the image's own: the old one is given back. Rows of the new picture are a
// row kernel of the driver.
void SxTurnUpright(SxImageRgbaBytes& image, SxOrientation stored);
