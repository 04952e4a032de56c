#pragma once
// GIF: the first frame on its logical screen, decoded here straight into the
// picture's buffer. Pixels of the screen outside the frame are transparent
// when the frame has a transparent colour, else the background colour (opaque
// black without one); colour indices beyond the table are opaque black.

#include <string_view>

#include "Formats/SxDecodeSupport.h"

// The budget of a GIF's first frame: its LZW data against its screen.
SxPictureBudget SxGifBudget(std::string_view bytes);

// The first frame on its screen, premultiplied (its pixels are opaque or
// fully transparent); Damaged when its data ends before the frame does.
SxDecodedPixels<SxRgbaBytes> SxDecodeGif(std::string_view bytes);
