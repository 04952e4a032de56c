#pragma once
// Thinning of the light shapes of an 8-bit mask to lines about one pixel
// wide.

#include "Image/Core/SxImage.h"

// Peels border pixels off the shapes, one side at a time (above, below,
// left, right), until a whole pass removes nothing. Foreground is a byte of
// 200 or more; deleted pixels become 0; other bytes keep their values. Each
// decision looks at the pixel's 3 x 3 neighbourhood (outside the mask counts
// as background) as it was when the sub-pass began, through a 512-entry
// deletion table. Logs "thin1: pass %d, %d pixels deleted\n" to standard
// error after every pass.
void SxThin1(SxImageAlphaByte* mask);
