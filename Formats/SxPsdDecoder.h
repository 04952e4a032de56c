#pragma once
// PSD through the MagickWand: the composite image (the file's first image),
// converted to RGB when stored otherwise. The file's sections are checked
// against its header before ImageMagick reads it.

#include <string_view>

#include "Formats/SxDecodeSupport.h"

// The composite picture with straight (not premultiplied) alpha, in
// SxRgbaBytes order. Damaged when ImageMagick filled in a file cut short;
// Truncated when a file that ends in its pixels cannot be read at all.
SxDecodedPixels<SxRgbaBytes> SxDecodePsd(std::string_view bytes);
