#pragma once
// WebP: decoded here with libwebp, straight into the picture's buffer (the
// same decoder and settings as Qt's reader). A lossy one is held to the bound
// of its coding; a lossless one can hold any size in a few bytes, and libwebp
// reads its codes before it allocates anything. An animation (read with
// libwebp's demuxer) is its first frame at its offset on a transparent
// canvas of the animation's size; a canvas larger than a 25-megapixel photo
// and far larger than all its frames together could cover is refused as
// TooLarge before it is allocated.

#include <string_view>

#include "Formats/SxDecodeSupport.h"

SxPictureBudget SxWebpBudget(std::string_view bytes);

// How many bytes of a WebP can matter, by
// a walk through its chunks in the file, never past the end of its RIFF
// chunk: a simple file's up to the end of its one picture chunk (VP8 or
// VP8L); an extended one's (VP8X) up to the end of its last chunk of a WebP's
// kind (frames, alpha, picture, colour profile, EXIF, XMP) before the first
// that is none or that runs past the RIFF chunk. A RIFF size that covers a
// tail after the picture does not make the tail read.
uint64_t SxWebpExtent(SxPictureSource& source);

// A still WebP, or an animation's first frame on its canvas, premultiplied.
// A still one whose data ends early keeps the rows decoded before the end
// (the rest transparent, or black when opaque) and is Damaged; so is an
// animation whose first frame ends early (the rest of the frame transparent).
// libwebp reads its bytes as one run (in the budget, from a file).
SxDecodedPixels<SxRgbaBytes> SxDecodeWebp(SxPictureSource& source);
