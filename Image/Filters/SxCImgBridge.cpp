/*
 * Converts between the image library's grey and RGBA byte images and CImg images, as bytes or as
 * floats in 0..1, and offers rounding and range-keeping quantisation on CImg byte images. Every
 * conversion into CImg allocates a fresh image through SxCImgWork and fills it pixel by pixel with
 * a per-value converter. Conversions back write only when the CImg image covers the destination.
 * SxQuantizeColors chains three steps: RGBA to CImg, quantise, back to RGBA.
 */
#include "Image/Filters/SxCImgBridge.h"

#include <algorithm>

#include "Image/Core/SxPixelMath.h"

namespace {

// True only when the CImg image has at least the given width, height and channel count and one
// depth slice, so every (x, y, 0, c) read below stays inside it.
template <class T>
bool Covers(const cimg_library::CImg<T>& cimg, int width, int height, int channels) {
    return !cimg.is_empty() && cimg.width() >= width && cimg.height() >= height && cimg.spectrum() >= channels &&
           cimg.depth() >= 1;
}

template <class T, class Convert>
cimg_library::CImg<T> FromAlpha(const SxImageAlphaByte* image, Convert convert) {
    // An image without pixels gives a default, empty CImg, which the caller can test with
    // is_empty().
    if (!SxHasPixels(image)) return {};
    // Allocation runs inside SxCImgWork, so a CImg allocation failure reaches the caller as
    // std::bad_alloc. The image is zero-filled before every pixel is overwritten.
    cimg_library::CImg<T> out = SxCImgWork([&] { return cimg_library::CImg<T>(image->width, image->height, 1, 1, T(0)); });
    for (int y = 0; y < image->height; ++y) {
        const SxAlphaByte* row = image->GetRow(y);
        // With one channel and one slice, out(x, y) addresses channel 0.
        for (int x = 0; x < image->width; ++x) out(x, y) = convert(row[x]);
    }
    return out;
}

template <class T, class Convert>
cimg_library::CImg<T> FromRgba(const SxImageRgbaBytes* image, Convert convert) {
    if (!SxHasPixels(image)) return {};
    // Three channels only; alpha is never copied into the CImg image.
    cimg_library::CImg<T> out = SxCImgWork([&] { return cimg_library::CImg<T>(image->width, image->height, 1, 3, T(0)); });
    for (int y = 0; y < image->height; ++y) {
        const SxRgbaBytes* row = image->GetRow(y);
        for (int x = 0; x < image->width; ++x) {
            out(x, y, 0, 0) = convert(row[x].red);
            out(x, y, 0, 1) = convert(row[x].green);
            out(x, y, 0, 2) = convert(row[x].blue);
        }
    }
    return out;
}

template <class T, class Convert>
void ToAlpha(const cimg_library::CImg<T>& cimg, SxImageAlphaByte* image, Convert convert) {
    // A smaller CImg image or a destination without pixels leaves the destination untouched, not
    // partly written.
    if (!SxHasPixels(image) || !Covers(cimg, image->width, image->height, 1)) return;
    for (int y = 0; y < image->height; ++y) {
        SxAlphaByte* row = image->GetRow(y);
        for (int x = 0; x < image->width; ++x) row[x] = convert(cimg(x, y));
    }
}

template <class T, class Convert>
void ToRgba(const cimg_library::CImg<T>& cimg, SxImageRgbaBytes* image, Convert convert) {
    if (!SxHasPixels(image) || !Covers(cimg, image->width, image->height, 3)) return;
    for (int y = 0; y < image->height; ++y)
        for (int x = 0; x < image->width; ++x) {
            // Reads the whole pixel first and replaces only red, green and blue, so the alpha
            // already in the destination survives the write-back.
            SxRgbaBytes p = SxPixelOf(image->GetPixel(x, y));
            p.red = convert(cimg(x, y, 0, 0));
            p.green = convert(cimg(x, y, 0, 1));
            p.blue = convert(cimg(x, y, 0, 2));
            image->SetPixel(SxColorWordOf(p), x, y);
        }
}

// trunc(v * 255) kept within 0..255 (values past either end would otherwise
// wrap round to the other end).
uint8_t FloatToByte(float v) { return SxTruncClampByte(v * 255.0f); }
// 255 gives 1.0 and 128 gives about 0.502; FloatToByte maps 1.0 back to 255.
float ByteToFloat(uint8_t v) { return float(v) / 255.0f; }
// Identity converter for the byte variants, so one template serves both bytes and floats.
uint8_t SameByte(uint8_t v) { return v; }

}  // namespace

SxCImgBytes SxAlphaToCImg(const SxImageAlphaByte* image) {
    return FromAlpha<unsigned char>(image, SameByte);
}

SxCImgFloat SxAlphaToCImgFloat(const SxImageAlphaByte* image) {
    return FromAlpha<float>(image, ByteToFloat);
}

void SxCImgToAlpha(const SxCImgBytes& cimg, SxImageAlphaByte* image) {
    ToAlpha(cimg, image, SameByte);
}

void SxCImgFloatToAlpha(const SxCImgFloat& cimg, SxImageAlphaByte* image) { ToAlpha(cimg, image, FloatToByte); }

SxCImgBytes SxRgbaToCImg(const SxImageRgbaBytes* image) {
    return FromRgba<unsigned char>(image, SameByte);
}

SxCImgFloat SxRgbaToCImgFloat(const SxImageRgbaBytes* image) {
    return FromRgba<float>(image, ByteToFloat);
}

void SxCImgToRgba(const SxCImgBytes& cimg, SxImageRgbaBytes* image) {
    ToRgba(cimg, image, SameByte);
}

void SxCImgFloatToRgba(const SxCImgFloat& cimg, SxImageRgbaBytes* image) { ToRgba(cimg, image, FloatToByte); }

SxCImgBytes SxCImgRoundToBytes(const SxCImgFloat& values) {
    // The output takes every dimension of the input, depth and channels included, so both buffers
    // have the same size and layout.
    SxCImgBytes out =
        SxCImgWork([&] { return SxCImgBytes(values.width(), values.height(), values.depth(), values.spectrum()); });
    const float* from = values.data();
    // Both buffers are walked in lockstep. Adding 0.5 before truncation rounds to nearest: 254.6
    // gives 255 and -0.4 gives 0.
    for (unsigned char* p = out.data(); p != out.data() + out.size(); ++p, ++from) *p = SxTruncClampByte(*from + 0.5f);
    return out;
}

void SxQuantizeKeepingRange(SxCImgBytes& image, uint32_t levels) {
    // 0 levels and an empty image both leave the data as it is.
    if (levels == 0 || image.is_empty()) return;
    const unsigned char* begin = image.data();
    const unsigned char* end = begin + image.size();
    // The range is taken over all channels together, not per channel.
    const float lo = float(*std::min_element(begin, end));
    const float range = float(*std::max_element(begin, end)) - lo;
    // A flat image (range 0) is left unchanged, which also avoids dividing by zero below.
    if (!(range > 0.0f)) return;
    // steps is the number of gaps between the output levels. With one level it is 1 only to avoid
    // a division by zero, since level is then always 0 and every value becomes lo.
    const float steps = levels > 1 ? float(levels - 1) : 1.0f;
    for (unsigned char* p = image.data(); p != image.data() + image.size(); ++p) {
        // Values 10..250 with 2 levels give range 240. 130 maps to 120·2/240 = 1, i.e. 250. 250
        // maps to 2, which is capped to levels − 1 = 1, so the top value stays at the top.
        const uint32_t level = std::min(uint32_t((float(*p) - lo) * float(levels) / range), levels - 1);
        *p = (unsigned char)(lo + float(level) * range / steps);
    }
}

void SxQuantizeColors(SxImageRgbaBytes* image, uint32_t levels) {
    if (!SxHasPixels(image) || levels == 0) return;
    // The conversion copies red, green and blue into a new CImg image, so the source is only
    // changed by the write-back.
    SxCImgBytes cimg = SxRgbaToCImg(image);
    // Guards against an empty conversion result before quantising.
    if (cimg.is_empty()) return;
    SxQuantizeKeepingRange(cimg, levels);
    // Writes red, green and blue back and keeps each pixel's alpha.
    SxCImgToRgba(cimg, image);
}
