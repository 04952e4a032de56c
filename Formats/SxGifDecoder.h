#pragma once
// GIF: the first frame on its logical screen, decoded here straight into the
// picture's buffer. Pixels of the screen outside the frame are transparent
// when the frame has a transparent colour, else the background colour (opaque
// black without one); colour indices beyond the table are opaque black.

#include <cstdint>
#include <string_view>

#include "Formats/SxDecodeSupport.h"

// The budget of a GIF's first frame: its LZW data against its screen.
SxPictureBudget SxGifBudget(std::string_view bytes);

// A GIF's logical screen from its first bytes: a screen of more pixels than
// a picture may have is refused at once as too large (the decoder refuses it
// as well, whatever the file holds); a screen with a side of 0 takes its
// first frame's size, which the decoder checks.
SxPictureError SxGifHeadBudget(std::string_view head, uint64_t fileSize);

// How many bytes of a GIF can matter: all
// of a file no larger than its screen can plausibly take (2 bytes a pixel,
// more than 12-bit codes for every pixel, and 1 MiB for its colours and
// extensions); of a larger one (an animation, or a tail after the picture),
// up to the end of its first frame's data (no further than its screen can
// plausibly take), or of the first block that is no GIF's, found by walking
// its blocks in the file.
uint64_t SxGifExtent(SxPictureSource& source);

// The first frame on its screen, premultiplied (its pixels are opaque or
// fully transparent); Damaged when its data ends before the frame does.
// Its bytes are read through the source as one run (in the budget, from a
// file).
SxDecodedPixels<SxRgbaBytes> SxDecodeGif(SxPictureSource& source);
