// The TIFF decoder of Formats (libtiff, from the bytes or from the open file)
// gives the pixels Qt's TIFF reader gave, kind by kind: TIFFs of every common
// layout written here with libtiff, decoded both ways and compared pixel for
// pixel, in colour and in grey.

#include <gtest/gtest.h>

#include <tiffio.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "Formats/SxOpenPicture.h"
#include "Formats/SxPictureFormats.h"
#include "Foundation/SxFiles.h"
#include "Foundation/SxSystem.h"
#include "Platform/SxQtDecoder.h"
#include "Platform/SxQtImage.h"
#include "Formats/SxPixelRows.h"
#include "support/MagickCodec.h"
#include "support/Fixtures.h"
#include "support/TestImages.h"

namespace {

// One layout of a TIFF of 37 x 23 pixels.
struct TiffKind {
    const char* name;
    uint16_t bits, samples, photometric, compression;
    int extra = -1;  // the alpha's kind (EXTRASAMPLE_*), or none
    bool tiled = false;
    bool bigEndian = false;
    bool planes = false;  // each sample in planes of its own
    uint16_t format = SAMPLEFORMAT_UINT;
    uint16_t predictor = PREDICTOR_NONE;
    bool bigTiff = false;
};

constexpr uint32_t kWidth = 37, kHeight = 23;

// A sample's value: a pattern of its place, the last of an alpha picture its
// alpha, and associated alpha's colours premultiplied by it.
// A floating-point sample: a pattern from -0.1 to 1.1 (alpha from 0 to 1),
// associated alpha's colours multiplied by it.
float FloatSample(const TiffKind& k, uint32_t x, uint32_t y, uint32_t s) {
    const bool alpha = k.extra >= 0 && s == uint32_t(k.samples) - 1;
    const float a = float((x * 7 + y * 11 + 3) % 201) / 200.0f;
    if (alpha) return a;
    const float colour = float((x * 13 + y * 29 + s * 71) % 241) / 200.0f - 0.1f;
    return k.extra == EXTRASAMPLE_ASSOCALPHA ? colour * a : colour;
}

// A float as a half (IEEE 754 binary16), rounded to nearest even; the
// samples here are normal numbers or zero.
uint16_t Half(float f) {
    uint32_t bits;
    std::memcpy(&bits, &f, 4);
    const uint32_t sign = (bits >> 16) & 0x8000;
    const int exponent = int((bits >> 23) & 0xFF) - 127 + 15;
    if ((bits & 0x7FFFFFFF) == 0 || exponent <= 0) return uint16_t(sign);
    uint32_t mantissa = bits & 0x7FFFFF;
    uint32_t half = sign | uint32_t(exponent) << 10 | mantissa >> 13;
    const uint32_t rest = mantissa & 0x1FFF;
    if (rest > 0x1000 || (rest == 0x1000 && (half & 1))) ++half;
    return uint16_t(half);
}

uint32_t Sample(const TiffKind& k, uint32_t x, uint32_t y, uint32_t s) {
    if (k.format == SAMPLEFORMAT_IEEEFP) {
        const float f = FloatSample(k, x, y, s);
        if (k.bits == 16) return Half(f);
        uint32_t bits;
        std::memcpy(&bits, &f, 4);
        return bits;
    }
    const uint32_t most = k.bits == 16 ? 0xFFFF : (1u << k.bits) - 1;
    const auto pattern = [&](uint32_t salt) {
        if (k.bits == 1) return (x + y + salt) % 3 == 0 ? 1u : 0u;
        if (k.bits == 16) return (x * 1931 + y * 2719 + salt * 4099 + 77) & most;
        return (x * 13 + y * 29 + salt * 71) & most;
    };
    if (k.extra < 0 || k.samples < 2) return pattern(s);
    const uint32_t alpha = k.bits == 16 ? (x * 3001 + y * 1777 + 5) & most : (x * 7 + y * 11 + 3) & most;
    if (s == uint32_t(k.samples) - 1) return alpha;
    const uint32_t colour = pattern(s);
    return k.extra == EXTRASAMPLE_ASSOCALPHA ? colour * alpha / most : colour;
}

// `count` values packed at k.bits each, the i-th value(i).
std::vector<uint8_t> Packed(const TiffKind& k, uint32_t count, const std::function<uint32_t(uint32_t)>& value) {
    std::vector<uint8_t> out((size_t(count) * k.bits + 7) / 8, 0);
    for (uint32_t i = 0; i < count; ++i) {
        const uint32_t v = value(i);
        if (k.bits == 32) {
            std::memcpy(out.data() + size_t(i) * 4, &v, 4);  // the host's order: libtiff swaps on writing
        } else if (k.bits == 16) {
            const uint16_t word = uint16_t(v);
            std::memcpy(out.data() + size_t(i) * 2, &word, 2);
        } else if (k.bits == 8) {
            out[i] = uint8_t(v);
        } else {
            const uint32_t bit = i * k.bits;
            out[bit / 8] |= uint8_t(v << (8 - k.bits - bit % 8));
        }
    }
    return out;
}

// The samples of `count` pixels of row y from x0: all of each pixel's, or
// only those of `plane` when the samples lie in planes.
std::vector<uint8_t> RowSamples(const TiffKind& k, uint32_t x0, uint32_t y, uint32_t count, uint32_t plane) {
    if (k.planes) return Packed(k, count, [&](uint32_t i) { return Sample(k, x0 + i, y, plane); });
    return Packed(k, count * k.samples, [&](uint32_t i) { return Sample(k, x0 + i / k.samples, y, i % k.samples); });
}

// Writes the kind with libtiff and gives the file's bytes.
std::string WriteTiff(const TiffKind& k, const std::string& path) {
    TIFF* t = TIFFOpen(path.c_str(), k.bigTiff ? (k.bigEndian ? "wb8" : "wl8") : k.bigEndian ? "wb" : "wl");
    if (!t) return {};
    TIFFSetField(t, TIFFTAG_IMAGEWIDTH, kWidth);
    TIFFSetField(t, TIFFTAG_IMAGELENGTH, kHeight);
    TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, k.bits);
    TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, k.samples);
    TIFFSetField(t, TIFFTAG_PHOTOMETRIC, k.photometric);
    TIFFSetField(t, TIFFTAG_COMPRESSION, k.compression);
    TIFFSetField(t, TIFFTAG_PLANARCONFIG, k.planes ? PLANARCONFIG_SEPARATE : PLANARCONFIG_CONTIG);
    TIFFSetField(t, TIFFTAG_SAMPLEFORMAT, k.format);
    if (k.predictor != PREDICTOR_NONE) TIFFSetField(t, TIFFTAG_PREDICTOR, k.predictor);
    if (k.extra >= 0) {
        const uint16_t extra = uint16_t(k.extra);
        TIFFSetField(t, TIFFTAG_EXTRASAMPLES, 1, &extra);
    }
    std::vector<uint16_t> red, green, blue;
    if (k.photometric == PHOTOMETRIC_PALETTE) {
        for (uint32_t i = 0; i < (1u << k.bits); ++i) {
            red.push_back(uint16_t((i * 37 & 255) << 8 | (i * 11 & 255)));
            green.push_back(uint16_t((i * 91 & 255) << 8 | (255 - i)));
            blue.push_back(uint16_t((255 - i * 5 % 256) << 8 | (i * 3 & 255)));
        }
        TIFFSetField(t, TIFFTAG_COLORMAP, red.data(), green.data(), blue.data());
    }
    if (k.compression == COMPRESSION_JPEG) {
        TIFFSetField(t, TIFFTAG_JPEGQUALITY, 90);
        TIFFSetField(t, TIFFTAG_JPEGCOLORMODE, JPEGCOLORMODE_RGB);
    }
    const uint32_t planes = k.planes ? k.samples : 1;
    bool ok = true;
    if (k.tiled) {
        constexpr uint32_t kTile = 16;
        TIFFSetField(t, TIFFTAG_TILEWIDTH, kTile);
        TIFFSetField(t, TIFFTAG_TILELENGTH, kTile);
        std::vector<uint8_t> tile(size_t(TIFFTileSize(t)), 0);
        const size_t tileRow = tile.size() / kTile;
        for (uint32_t plane = 0; plane < planes; ++plane) {
            for (uint32_t y0 = 0; y0 < kHeight; y0 += kTile) {
                for (uint32_t x0 = 0; x0 < kWidth; x0 += kTile) {
                    std::fill(tile.begin(), tile.end(), 0);
                    for (uint32_t y = y0; y < std::min(kHeight, y0 + kTile); ++y) {
                        const uint32_t count = std::min(kTile, kWidth - x0);
                        const std::vector<uint8_t> row = RowSamples(k, x0, y, count, plane);
                        std::memcpy(tile.data() + size_t(y - y0) * tileRow, row.data(), row.size());
                    }
                    ok = ok && TIFFWriteTile(t, tile.data(), x0, y0, 0, uint16_t(plane)) >= 0;
                }
            }
        }
    } else {
        TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, k.compression == COMPRESSION_JPEG ? 16u : 5u);
        for (uint32_t plane = 0; plane < planes; ++plane) {
            for (uint32_t y = 0; y < kHeight; ++y) {
                std::vector<uint8_t> row = RowSamples(k, 0, y, kWidth, plane);
                ok = ok && TIFFWriteScanline(t, row.data(), y, uint16_t(plane)) >= 0;
            }
        }
    }
    TIFFClose(t);
    return ok ? SxPlatform::ReadFile(path).bytes : std::string();
}

// Writes each kind with libtiff into a scratch folder and hands the file's
// path and bytes to `check`.
template <size_t N, typename Check>
void ForEachWritten(const TiffKind (&kinds)[N], Check check) {
    ScratchFolder folder;
    for (const TiffKind& k : kinds) {
        SCOPED_TRACE(k.name);
        const std::string path = folder.File("kind.tif");
        const std::string bytes = WriteTiff(k, path);
        ASSERT_FALSE(bytes.empty());
        check(k, path, bytes);
    }
}

}  // namespace

TEST(TiffDecoder, GivesThePixelsOfQtsReaderForEveryKind) {
    const TiffKind kinds[] = {
        {"RGB", 8, 3, PHOTOMETRIC_RGB, COMPRESSION_NONE},
        {"RGB, LZW", 8, 3, PHOTOMETRIC_RGB, COMPRESSION_LZW},
        {"RGB, deflate", 8, 3, PHOTOMETRIC_RGB, COMPRESSION_ADOBE_DEFLATE},
        {"RGB, PackBits", 8, 3, PHOTOMETRIC_RGB, COMPRESSION_PACKBITS},
        {"RGB, big-endian", 8, 3, PHOTOMETRIC_RGB, COMPRESSION_LZW, -1, false, true},
        {"RGB, tiled, LZW", 8, 3, PHOTOMETRIC_RGB, COMPRESSION_LZW, -1, true},
        {"RGB, in planes", 8, 3, PHOTOMETRIC_RGB, COMPRESSION_NONE, -1, false, false, true},
        {"RGBA, associated", 8, 4, PHOTOMETRIC_RGB, COMPRESSION_LZW, EXTRASAMPLE_ASSOCALPHA},
        {"RGBA, unassociated", 8, 4, PHOTOMETRIC_RGB, COMPRESSION_NONE, EXTRASAMPLE_UNASSALPHA},
        {"RGBA, unspecified", 8, 4, PHOTOMETRIC_RGB, COMPRESSION_NONE, EXTRASAMPLE_UNSPECIFIED},
        {"RGBA, unassociated, tiled, deflate", 8, 4, PHOTOMETRIC_RGB, COMPRESSION_ADOBE_DEFLATE,
         EXTRASAMPLE_UNASSALPHA, true},
        {"grey", 8, 1, PHOTOMETRIC_MINISBLACK, COMPRESSION_NONE},
        {"grey, white at zero", 8, 1, PHOTOMETRIC_MINISWHITE, COMPRESSION_LZW},
        {"grey, tiled, deflate", 8, 1, PHOTOMETRIC_MINISBLACK, COMPRESSION_ADOBE_DEFLATE, -1, true},
        {"bilevel", 1, 1, PHOTOMETRIC_MINISBLACK, COMPRESSION_NONE},
        {"bilevel, white at zero, PackBits", 1, 1, PHOTOMETRIC_MINISWHITE, COMPRESSION_PACKBITS},
        {"bilevel, tiled", 1, 1, PHOTOMETRIC_MINISBLACK, COMPRESSION_NONE, -1, true},
        {"palette", 8, 1, PHOTOMETRIC_PALETTE, COMPRESSION_LZW},
        {"palette, tiled", 8, 1, PHOTOMETRIC_PALETTE, COMPRESSION_NONE, -1, true},
        {"palette of 16", 4, 1, PHOTOMETRIC_PALETTE, COMPRESSION_NONE},
        {"grey, 16 bits", 16, 1, PHOTOMETRIC_MINISBLACK, COMPRESSION_NONE},
        {"grey, 16 bits, big-endian, deflate", 16, 1, PHOTOMETRIC_MINISBLACK, COMPRESSION_ADOBE_DEFLATE, -1, false, true},
        {"RGB, 16 bits", 16, 3, PHOTOMETRIC_RGB, COMPRESSION_LZW},
        {"RGB, 16 bits, tiled, big-endian", 16, 3, PHOTOMETRIC_RGB, COMPRESSION_NONE, -1, true, true},
        {"RGBA, 16 bits, unassociated", 16, 4, PHOTOMETRIC_RGB, COMPRESSION_NONE, EXTRASAMPLE_UNASSALPHA},
        {"RGBA, 16 bits, associated", 16, 4, PHOTOMETRIC_RGB, COMPRESSION_NONE, EXTRASAMPLE_ASSOCALPHA},
        {"YCbCr, JPEG", 8, 3, PHOTOMETRIC_YCBCR, COMPRESSION_JPEG},
        {"YCbCr, JPEG, tiled", 8, 3, PHOTOMETRIC_YCBCR, COMPRESSION_JPEG, -1, true},
        {"CMYK", 8, 4, PHOTOMETRIC_SEPARATED, COMPRESSION_NONE},
    };
    ForEachWritten(kinds, [](const TiffKind&, const std::string& path, const std::string& bytes) {
        const SxQtPicture qt = SxDecodeQImage(bytes);
        ASSERT_FALSE(qt.image.isNull()) << qt.status.message;
        const std::unique_ptr<SxImageRgbaBytes> expected(SxImageRgbaBytesFromQImage(qt.image));
        const std::unique_ptr<SxImageAlphaByte> expectedGrey(SxImageAlphaByteFromQImage(qt.image));
        ASSERT_TRUE(expected && expectedGrey);
        const SxOpenedPicture colour = SxDecodePictureRgba(bytes);
        ASSERT_NE(colour.image, nullptr) << colour.status.message;
        EXPECT_TRUE(colour.status.ok());
        EXPECT_EQ(FirstDifference(*colour.image, *expected), "");
        const SxOpenedGreyPicture grey = SxDecodePictureGrey(bytes);
        ASSERT_NE(grey.image, nullptr);
        EXPECT_EQ(FirstDifference(*grey.image, *expectedGrey), "");
        // From the open file, the same.
        const SxOpenedPicture opened = SxOpenPicture(path);
        ASSERT_NE(opened.image, nullptr) << opened.status.message;
        EXPECT_EQ(FirstDifference(*opened.image, *expected), "");
    });
}

namespace {

// 16 bits to 8, rounded to nearest.
uint8_t Eight(uint32_t v) { return uint8_t(std::lround(double(v) / 257.0)); }

// The premultiplied pixel a kind of 8- or 16-bit samples makes at (x, y):
// colours as stored brought to 8 bits (CMYK: 8 bits by libtiff's RGBA
// reader's rule, 16 bits as ImageMagick turns CMYK to RGB), alpha kept.
SxRgbaBytes ExpectedPixel(const TiffKind& k, uint32_t x, uint32_t y) {
    const auto q = [&](uint32_t s) { return k.bits == 8 ? Sample(k, x, y, s) * 257 : Sample(k, x, y, s); };
    uint32_t c[3];
    const bool cmyk = k.photometric == PHOTOMETRIC_SEPARATED;
    const uint32_t colours = cmyk ? 4 : k.photometric == PHOTOMETRIC_RGB ? 3 : 1;
    if (colours == 1) {
        c[0] = c[1] = c[2] = q(0);
    } else if (!cmyk) {
        for (uint32_t i = 0; i < 3; ++i) c[i] = q(i);
    } else if (k.bits == 8) {
        for (uint32_t i = 0; i < 3; ++i) c[i] = (255 - Sample(k, x, y, 3)) * (255 - Sample(k, x, y, i)) / 255 * 257;
    } else {
        for (uint32_t i = 0; i < 3; ++i) c[i] = uint32_t(std::lround((65535.0 - q(i)) * (65535.0 - q(3)) / 65535.0));
    }
    if (k.extra < 0) return SxRgbaBytes(255, Eight(c[0]), Eight(c[1]), Eight(c[2]));
    const uint32_t a = Eight(q(colours));
    if (k.extra == EXTRASAMPLE_ASSOCALPHA) return SxRgbaBytes(uint8_t(a), Eight(c[0]), Eight(c[1]), Eight(c[2]));
    const auto times = [a](uint32_t v) { return uint8_t(std::lround(double(Eight(v)) * a / 255.0)); };
    return SxRgbaBytes(uint8_t(a), times(c[0]), times(c[1]), times(c[2]));
}

std::unique_ptr<SxImageRgbaBytes> ExpectedImage(const TiffKind& k) {
    auto image = std::make_unique<SxImageRgbaBytes>(int(kWidth), int(kHeight));
    for (uint32_t y = 0; y < kHeight; ++y) {
        for (uint32_t x = 0; x < kWidth; ++x) image->pixels[y * kWidth + x] = ExpectedPixel(k, x, y);
    }
    return image;
}

// ImageMagick's reading of a TIFF, premultiplied as the decoder gives it.
std::unique_ptr<SxImageRgbaBytes> MagickImage(const std::string& bytes) {
    const MagickPicture magick = MagickDecode(bytes);
    if (magick.width == 0) return nullptr;
    auto image = std::make_unique<SxImageRgbaBytes>(magick.width, magick.height);
    std::copy(magick.pixels.begin(), magick.pixels.end(), image->pixels);
    SxPremultiplyRow(image->pixels, magick.pixels.size());
    return image;
}

// Decodes from memory and from the open file and compares both with `expected`.
void ExpectDecodes(const std::string& path, const std::string& bytes, const SxImageRgbaBytes& expected) {
    const SxOpenedPicture colour = SxDecodePictureRgba(bytes);
    ASSERT_NE(colour.image, nullptr) << colour.status.message;
    EXPECT_TRUE(colour.status.ok());
    EXPECT_EQ(FirstDifference(*colour.image, expected), "");
    const SxOpenedPicture opened = SxOpenPicture(path);
    ASSERT_NE(opened.image, nullptr) << opened.status.message;
    EXPECT_EQ(FirstDifference(*opened.image, expected), "");
}

}  // namespace

// Layouts Qt's reader refused, misread or read opaque: grey and CMYK with
// alpha keep it, 16-bit RGB in planes reads right, 16-bit CMYK and BigTIFF
// open; each against the pixels its samples make.
TEST(TiffDecoder, ReadsAlphaPlanesDeepCmykAndBigTiff) {
    const TiffKind kinds[] = {
        {"grey with alpha", 8, 2, PHOTOMETRIC_MINISBLACK, COMPRESSION_NONE, EXTRASAMPLE_UNASSALPHA},
        {"grey with associated alpha, LZW", 8, 2, PHOTOMETRIC_MINISBLACK, COMPRESSION_LZW, EXTRASAMPLE_ASSOCALPHA},
        {"grey with alpha, 16 bits, tiled, deflate", 16, 2, PHOTOMETRIC_MINISBLACK, COMPRESSION_ADOBE_DEFLATE,
         EXTRASAMPLE_UNASSALPHA, true},
        {"CMYK with alpha", 8, 5, PHOTOMETRIC_SEPARATED, COMPRESSION_NONE, EXTRASAMPLE_UNASSALPHA},
        {"CMYK with alpha, in planes, LZW", 8, 5, PHOTOMETRIC_SEPARATED, COMPRESSION_LZW, EXTRASAMPLE_UNASSALPHA, false,
         false, true},
        {"RGB, 16 bits, in planes", 16, 3, PHOTOMETRIC_RGB, COMPRESSION_NONE, -1, false, false, true},
        {"RGB, 16 bits, in planes, deflate", 16, 3, PHOTOMETRIC_RGB, COMPRESSION_ADOBE_DEFLATE, -1, false, true, true},
        {"RGB, 16 bits, in planes, tiled, LZW", 16, 3, PHOTOMETRIC_RGB, COMPRESSION_LZW, -1, true, false, true},
        {"RGBA, 16 bits, in planes", 16, 4, PHOTOMETRIC_RGB, COMPRESSION_LZW, EXTRASAMPLE_UNASSALPHA, false, false, true},
        {"CMYK, 16 bits", 16, 4, PHOTOMETRIC_SEPARATED, COMPRESSION_NONE},
        {"CMYK, 16 bits, LZW, big-endian", 16, 4, PHOTOMETRIC_SEPARATED, COMPRESSION_LZW, -1, false, true},
        {"CMYK with alpha, 16 bits, tiled", 16, 5, PHOTOMETRIC_SEPARATED, COMPRESSION_NONE, EXTRASAMPLE_UNASSALPHA, true},
        {"BigTIFF RGB, LZW", 8, 3, PHOTOMETRIC_RGB, COMPRESSION_LZW, -1, false, false, false, SAMPLEFORMAT_UINT,
         PREDICTOR_NONE, true},
        {"BigTIFF RGBA, 16 bits, tiled, big-endian", 16, 4, PHOTOMETRIC_RGB, COMPRESSION_ADOBE_DEFLATE,
         EXTRASAMPLE_UNASSALPHA, true, true, false, SAMPLEFORMAT_UINT, PREDICTOR_NONE, true},
        {"BigTIFF grey", 8, 1, PHOTOMETRIC_MINISBLACK, COMPRESSION_NONE, -1, false, false, false,
         SAMPLEFORMAT_UINT, PREDICTOR_NONE, true},
    };
    ForEachWritten(kinds, [](const TiffKind& k, const std::string& path, const std::string& bytes) {
        ExpectDecodes(path, bytes, *ExpectedImage(k));
    });
}

// Floating-point samples, half and single, as ImageMagick reads them (0 to 1
// on its 16-bit scale, clamped and rounded, then to 8 bits), with and
// without the floating-point predictor; values outside 0 to 1 included.
TEST(TiffDecoder, ReadsFloatingPointSamplesAsImageMagick) {
    constexpr uint16_t kFloat = SAMPLEFORMAT_IEEEFP;
    const TiffKind kinds[] = {
        {"grey, 32 bits", 32, 1, PHOTOMETRIC_MINISBLACK, COMPRESSION_NONE, -1, false, false, false, kFloat},
        {"grey, 32 bits, LZW, predictor", 32, 1, PHOTOMETRIC_MINISBLACK, COMPRESSION_LZW, -1, false, false, false,
         kFloat, PREDICTOR_FLOATINGPOINT},
        {"RGB, 32 bits, deflate", 32, 3, PHOTOMETRIC_RGB, COMPRESSION_ADOBE_DEFLATE, -1, false, false, false, kFloat},
        {"RGB, 32 bits, deflate, predictor, big-endian", 32, 3, PHOTOMETRIC_RGB, COMPRESSION_ADOBE_DEFLATE, -1, false,
         true, false, kFloat, PREDICTOR_FLOATINGPOINT},
        {"RGBA, 32 bits, LZW, predictor", 32, 4, PHOTOMETRIC_RGB, COMPRESSION_LZW, EXTRASAMPLE_UNASSALPHA, false, false,
         false, kFloat, PREDICTOR_FLOATINGPOINT},
        {"RGB, 32 bits, tiled, deflate, predictor", 32, 3, PHOTOMETRIC_RGB, COMPRESSION_ADOBE_DEFLATE, -1, true, false,
         false, kFloat, PREDICTOR_FLOATINGPOINT},
        {"grey, 16 bits", 16, 1, PHOTOMETRIC_MINISBLACK, COMPRESSION_NONE, -1, false, false, false, kFloat},
        {"RGB, 16 bits, LZW", 16, 3, PHOTOMETRIC_RGB, COMPRESSION_LZW, -1, false, false, false, kFloat},
        {"RGB, 16 bits, deflate, predictor", 16, 3, PHOTOMETRIC_RGB, COMPRESSION_ADOBE_DEFLATE, -1, false, false, false,
         kFloat, PREDICTOR_FLOATINGPOINT},
        {"RGBA, 16 bits, deflate, predictor, big-endian", 16, 4, PHOTOMETRIC_RGB, COMPRESSION_ADOBE_DEFLATE,
         EXTRASAMPLE_UNASSALPHA, false, true, false, kFloat, PREDICTOR_FLOATINGPOINT},
        {"RGBA, 16 bits, LZW", 16, 4, PHOTOMETRIC_RGB, COMPRESSION_LZW, EXTRASAMPLE_UNASSALPHA, false, false, false,
         kFloat},
    };
    ForEachWritten(kinds, [](const TiffKind&, const std::string& path, const std::string& bytes) {
        const std::unique_ptr<SxImageRgbaBytes> magick = MagickImage(bytes);
        ASSERT_NE(magick, nullptr);
        ExpectDecodes(path, bytes, *magick);
    });
}

// Uncompressed YCbCr with its chroma subsampled: each strip holds the blocks
// of its rows (luma samples of a block, then blue and red chroma), less than
// three samples a pixel; it opens (it was refused as cut short), each pixel
// its luma with its block's chroma by libtiff's conversion (the default
// coefficients and reference range).
TEST(TiffDecoder, ReadsSubsampledYCbCr) {
    // libtiff's conversion tables sit after its header.
    std::vector<long> tables((sizeof(TIFFYCbCrToRGB) + 4 * 256 + 2 * 256 * sizeof(int) + 3 * 256 * sizeof(int32_t)) /
                                 sizeof(long) + 2);
    auto* convert = reinterpret_cast<TIFFYCbCrToRGB*>(tables.data());
    float luma[3] = {0.299f, 0.587f, 0.114f}, range[6] = {0, 255, 128, 255, 128, 255};
    ASSERT_GE(TIFFYCbCrToRGBInit(convert, luma, range), 0);
    ScratchFolder folder;
    for (const auto& [across, down] : {std::pair<uint16_t, uint16_t>{2, 2}, {2, 1}, {4, 2}, {1, 1}}) {
        SCOPED_TRACE(std::to_string(across) + " x " + std::to_string(down));
        const std::string path = folder.File("ycbcr.tif");
        TIFF* t = TIFFOpen(path.c_str(), "w");
        ASSERT_NE(t, nullptr);
        constexpr uint32_t kRowsPerStrip = 8;
        TIFFSetField(t, TIFFTAG_IMAGEWIDTH, kWidth);
        TIFFSetField(t, TIFFTAG_IMAGELENGTH, kHeight);
        TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, 8);
        TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, 3);
        TIFFSetField(t, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_YCBCR);
        TIFFSetField(t, TIFFTAG_COMPRESSION, COMPRESSION_NONE);
        TIFFSetField(t, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
        TIFFSetField(t, TIFFTAG_YCBCRSUBSAMPLING, across, down);
        TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, kRowsPerStrip);
        SxImageRgbaBytes expected{int(kWidth), int(kHeight)};
        for (uint32_t top = 0, strip = 0; top < kHeight; top += kRowsPerStrip, ++strip) {
            std::string blocks;
            for (uint32_t y = top; y < std::min(kHeight, top + kRowsPerStrip); y += down) {
                for (uint32_t x = 0; x < kWidth; x += across) {
                    const uint32_t cb = 90 + (x * 3 + y) % 80, cr = 170 - (x + y * 5) % 90;
                    for (uint32_t i = 0; i < uint32_t(across) * down; ++i) {
                        const uint32_t luma = (x * 5 + y * 9 + i * 31) & 255;
                        blocks += char(luma);
                        const uint32_t px = x + i % across, py = y + i / across;
                        if (px >= kWidth || py >= kHeight) continue;
                        uint32_t r = 0, g = 0, b = 0;
                        TIFFYCbCrtoRGB(convert, luma, int32_t(cb), int32_t(cr), &r, &g, &b);
                        expected.pixels[py * kWidth + px] = SxRgbaBytes(255, uint8_t(r), uint8_t(g), uint8_t(b));
                    }
                    blocks += {char(cb), char(cr)};
                }
            }
            ASSERT_GE(TIFFWriteRawStrip(t, strip, blocks.data(), tmsize_t(blocks.size())), 0);
        }
        TIFFClose(t);
        ExpectDecodes(path, SxPlatform::ReadFile(path).bytes, expected);
    }
}

// Strips of contiguous samples, each row as its samples make it, on one
// thread and on every core: strips whose scanlines run to megabytes, read a
// band of rows at a time while the bands before become pixels (8-bit RGB in
// one LZW strip, 16-bit RGBA of unassociated alpha in LZW strips of three
// rows); and deflated strips of 8-bit and 1-bit samples, each decoded whole
// into the end of the picture's memory and turned into pixels where it lies
// (RGB, whose pixels overtake its stored rows only near the end; RGBA, whose
// pixels take its stored bytes exactly; grey with and without alpha,
// bilevel), in one strip or several, with the horizontal predictor.
TEST(TiffDecoder, ReadsStripsOfContiguousSamplesRowForRow) {
    const struct {
        const char* name;
        uint16_t bits, samples, photometric, compression;
        uint32_t width, height, rowsPerStrip;
        uint16_t predictor = PREDICTOR_NONE;
    } cases[] = {
        {"RGB, one LZW strip of wide rows", 8, 3, PHOTOMETRIC_RGB, COMPRESSION_LZW, 300000, 7, 7},
        {"RGBA, 16 bits, LZW strips of 3 wide rows", 16, 4, PHOTOMETRIC_RGB, COMPRESSION_LZW, 300000, 7, 3},
        {"RGB, one deflated strip", 8, 3, PHOTOMETRIC_RGB, COMPRESSION_ADOBE_DEFLATE, 301, 257, 257},
        {"RGB, deflated strips of 10 rows, predictor", 8, 3, PHOTOMETRIC_RGB, COMPRESSION_ADOBE_DEFLATE, 301, 257, 10,
         PREDICTOR_HORIZONTAL},
        {"RGBA, deflated strips of 64 rows", 8, 4, PHOTOMETRIC_RGB, COMPRESSION_ADOBE_DEFLATE, 301, 257, 64},
        {"grey, one deflated strip", 8, 1, PHOTOMETRIC_MINISBLACK, COMPRESSION_ADOBE_DEFLATE, 301, 257, 257},
        {"grey and alpha, deflated strips of 7 rows", 8, 2, PHOTOMETRIC_MINISBLACK, COMPRESSION_ADOBE_DEFLATE, 301,
         257, 7},
        {"bilevel, one deflated strip", 1, 1, PHOTOMETRIC_MINISBLACK, COMPRESSION_ADOBE_DEFLATE, 301, 257, 257},
    };
    ScratchFolder folder;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const uint32_t top = c.bits == 1 ? 1 : c.bits == 8 ? 255 : 65535;
        const auto sample = [&c, top](uint32_t x, uint32_t y, uint32_t s) {
            const uint32_t v = x * 13 + y * 29 + s * 71 + (x * y) % 7;
            return c.bits == 1 ? (v >> 2) & 1 : c.bits == 8 ? v & 255 : (v * 263) & 0xFFFF;
        };
        const std::string path = folder.File("strips.tif");
        TIFF* t = TIFFOpen(path.c_str(), "w");
        ASSERT_NE(t, nullptr);
        TIFFSetField(t, TIFFTAG_IMAGEWIDTH, c.width);
        TIFFSetField(t, TIFFTAG_IMAGELENGTH, c.height);
        TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, c.bits);
        TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, c.samples);
        TIFFSetField(t, TIFFTAG_PHOTOMETRIC, c.photometric);
        TIFFSetField(t, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
        TIFFSetField(t, TIFFTAG_COMPRESSION, c.compression);
        TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, c.rowsPerStrip);
        if (c.predictor != PREDICTOR_NONE) TIFFSetField(t, TIFFTAG_PREDICTOR, c.predictor);
        const bool alpha = c.samples == 2 || c.samples == 4;
        if (alpha) {
            const uint16_t extra = EXTRASAMPLE_UNASSALPHA;
            TIFFSetField(t, TIFFTAG_EXTRASAMPLES, 1, &extra);
        }
        const auto eight = [&c](uint32_t value) { return c.bits == 1 ? uint8_t(value * 255) : c.bits == 8 ? uint8_t(value) : Eight(value); };
        SxImageRgbaBytes expected{int(c.width), int(c.height)};
        std::vector<uint8_t> row((size_t(c.width) * c.samples * c.bits + 7) / 8);
        for (uint32_t y = 0; y < c.height; ++y) {
            std::fill(row.begin(), row.end(), 0);
            for (uint32_t x = 0; x < c.width; ++x) {
                uint32_t v[4] = {0, 0, 0, top};
                for (uint32_t s = 0; s < c.samples; ++s) {
                    v[s] = sample(x, y, s);
                    const size_t i = size_t(x) * c.samples + s;
                    if (c.bits == 1) {
                        row[i / 8] = uint8_t(row[i / 8] | (v[s] << (7 - i % 8)));
                    } else if (c.bits == 8) {
                        row[i] = uint8_t(v[s]);
                    } else {
                        const uint16_t word = uint16_t(v[s]);
                        std::memcpy(&row[i * 2], &word, 2);
                    }
                }
                if (alpha) v[3] = v[c.samples - 1];
                if (c.samples < 3) v[1] = v[2] = v[0];
                const uint32_t a = eight(v[3]);
                const auto times = [a](uint8_t value) { return uint8_t(std::lround(double(value) * a / 255.0)); };
                expected.pixels[size_t(y) * c.width + x] =
                    SxRgbaBytes(uint8_t(a), times(eight(v[0])), times(eight(v[1])), times(eight(v[2])));
            }
            ASSERT_GE(TIFFWriteScanline(t, row.data(), y, 0), 0);
        }
        TIFFClose(t);
        const std::string bytes = SxPlatform::ReadFile(path).bytes;
        for (const int threads : {1, 0}) {
            SCOPED_TRACE(threads == 1 ? "one thread" : "every core");
            SxPlatform::SetThreadCountOverride(threads);
            ExpectDecodes(path, bytes, expected);
        }
        SxPlatform::SetThreadCountOverride(0);
    }
}
