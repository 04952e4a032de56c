#pragma once
// ImageMagick used directly (not through our MagickWand bridge) as an encoder
// and decoder that is independent of Qt, for the picture tests.

#include <string>
#include <utility>
#include <vector>

#include "Image/Core/SxImage.h"

struct MagickPicture {
    int width = 0;
    int height = 0;
    std::vector<SxRgbaBytes> pixels;  // straight alpha, SxRgbaBytes order
    std::string compression;          // ImageMagick's name of the stored compression
};

// Encodes straight-alpha pixels in the format ("PNG", "TIFF", "JPEG", "PSD").
std::string MagickEncode(const SxImageRgbaBytes& image, const char* format);
// How the writer is to store a picture: its defines ({"bmp:subtype",
// "RGB565"}), as a palette of at most 256 colours, run-length coded.
struct MagickWriteSettings {
    std::vector<std::pair<std::string, std::string>> defines;
    bool palette = false;
    bool runLength = false;
};
// Encodes with those settings (an opaque picture without an alpha channel);
// empty on failure.
std::string MagickEncode(const SxImageRgbaBytes& image, const char* format, const MagickWriteSettings& settings);
// Decodes any picture ImageMagick reads; width 0 on failure.
MagickPicture MagickDecode(const std::string& bytes);
