#pragma once
// JPEG from rows of 32-bit pixels, written to a sink as it is encoded.
//
// libjpeg-turbo (the library behind Qt's JPEG writer) reads the rows where
// they lie: both the library's pixels (bytes alpha, red, green, blue) and the
// platform's 32-bit words (bytes blue, green, red, alpha on a little-endian
// host) are layouts it converts to YCbCr itself, a few rows at a time, so no
// row is copied or converted first. The colour bytes go in as they are and
// alpha is left out: a premultiplied pixel is its colour laid over black,
// which is what Qt's writer encoded from the export's pictures.
//
// The file is what Qt's writer stores: baseline, libjpeg's standard Huffman
// tables, the quality mapped by jpeg_set_quality (limited to baseline
// values), JFIF with the given density, no comments and no colour profile.
// The one difference is the colour resolution: from kSxJpegFullChromaQuality
// up, the chroma keeps every pixel (4:4:4) instead of one per 2 x 2 (4:2:0).
// The compressed bytes leave in pieces of 64 KiB, so the file never exists
// whole in memory.

#include <cstddef>
#include <cstdint>

#include "Formats/SxPixelRows.h"
#include "Foundation/SxByteSink.h"
#include "Foundation/SxStatus.h"

// From this quality up the chroma is not subsampled. Above about 90 the
// halved colour resolution is the largest error of a photo's file by far
// (colour edges move by up to 50-150 levels while the quantisation moves
// them by a few), and a 4:2:0 file at 95 or 100 is larger than a 4:4:4 one
// at 90 and further from the picture; below, 4:2:0 is as Qt wrote it.
inline constexpr int kSxJpegFullChromaQuality = 90;

// The JFIF density: unit 0 (an aspect ratio only), 1 (dots per inch) or 2
// (dots per centimetre).
struct SxJpegDensity {
    uint8_t unit = 0;
    uint16_t x = 1;
    uint16_t y = 1;
};

struct SxJpegSettings {
    int quality = 75;  // 0..100 (libjpeg treats 0 as 1)
    SxJpegDensity density;
};

// Why a picture was not encoded.
enum class SxJpegError {
    None,
    NoPicture,    // no rows, or a zero size
    TooLarge,     // wider or higher than a JPEG can be (65500 pixels)
    NoMemory,     // libjpeg or the sink ran out of memory
    EncodeFailed, // libjpeg refused (its own message)
    NotTaken,     // the sink refused bytes: the sink knows why
};
using SxJpegStatus = SxStatus<SxJpegError>;

// Encodes the rows and appends the whole file to `sink`. On a failure the
// sink may hold the start of the file; the caller drops it.
SxJpegStatus SxEncodeJpeg(const SxPixelRowSource& rows, const SxJpegSettings& settings, SxPlatform::ByteSink& sink);

// Whether a quality (as SxEncodeJpeg takes it) keeps the chroma at full resolution.
inline bool SxJpegFullChroma(int quality) { return quality >= kSxJpegFullChromaQuality; }
