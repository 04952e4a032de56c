#pragma once
// Conversions between the image library's types and CImg images, so that
// filters can run CImg operations. This header is the only place that
// includes CImg (without any display support).
//
// CImg is planar: value (x, y, channel) at x + width * (y + height * channel).
// Colour images map to three channels (red, green, blue); alpha never goes
// to CImg and is kept on the way back. CImg reports running out of memory by
// exceptions of its own; every call into CImg runs inside SxCImgWork, which
// passes them on as std::bad_alloc, the image library's one out-of-memory
// error. A conversion to a new CImg image returns an empty one for an image
// without pixels.

#include <cstdint>
#include <new>

#define cimg_display 0
#include <CImg.h>

#include "Image/Core/SxImage.h"

using SxCImgBytes = cimg_library::CImg<unsigned char>;
using SxCImgFloat = cimg_library::CImg<float>;

// Runs work() and returns its result. CImg throws CImgInstanceException when
// it cannot allocate an image and CImgArgumentException for a size beyond its
// buffer limit; the filters hand it only sizes and arguments they checked, so
// either means memory ran out and leaves here as std::bad_alloc. Filters
// write their destination only after the work, so it stays as it was.
template <class Work>
decltype(auto) SxCImgWork(Work&& work) {
    try {
        return work();
    } catch (const cimg_library::CImgException&) {
        throw std::bad_alloc();
    }
}

// New one-channel images: the byte, or byte / 255.
SxCImgBytes SxAlphaToCImg(const SxImageAlphaByte* image);
SxCImgFloat SxAlphaToCImgFloat(const SxImageAlphaByte* image);
// Into an existing grey image (its own width x height), read at the same
// (x, y): the value, or trunc(value * 255) in single precision clamped to
// 0..255 (NaN gives 0). A CImg image smaller than the destination leaves it
// as it was.
void SxCImgToAlpha(const SxCImgBytes& cimg, SxImageAlphaByte* image);
void SxCImgFloatToAlpha(const SxCImgFloat& cimg, SxImageAlphaByte* image);

// New three-channel images: red, green, blue, or each / 255.
SxCImgBytes SxRgbaToCImg(const SxImageRgbaBytes* image);
SxCImgFloat SxRgbaToCImgFloat(const SxImageRgbaBytes* image);
// Red, green and blue from channels 0, 1, 2 into an existing image; alpha
// kept. A CImg image smaller than the destination or with fewer than three
// channels leaves it as it was.
void SxCImgToRgba(const SxCImgBytes& cimg, SxImageRgbaBytes* image);
void SxCImgFloatToRgba(const SxCImgFloat& cimg, SxImageRgbaBytes* image);

// Values in 0..255 units back to bytes: rounded to nearest and kept within
// 0..255 (NaN gives 0). Filters that blur byte images work on float copies
// and come back through this, so that a flat image stays flat instead of
// losing a level to truncation.
SxCImgBytes SxCImgRoundToBytes(const SxCImgFloat& values);

// Reduces the values to `levels` levels spread over the image's own range
// (its smallest and largest value over all channels), both ends included:
// with 2 levels every value becomes the smallest or the largest. (CImg's
// quantize with its range kept puts the top level one step below the
// largest value.) 0 levels leave the image as it was.
void SxQuantizeKeepingRange(SxCImgBytes& image, uint32_t levels);

// Each colour channel reduced to `levels` levels keeping the range; alpha
// unchanged. In place.
void SxQuantizeColors(SxImageRgbaBytes* image, uint32_t levels);
