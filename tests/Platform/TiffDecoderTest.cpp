// The TIFF decoder of Formats (libtiff, from the bytes or from the open file)
// gives the pixels Qt's TIFF reader gave, kind by kind: TIFFs of every common
// layout written here with libtiff, decoded both ways and compared pixel for
// pixel, in colour and in grey.

#include <gtest/gtest.h>

#include <tiffio.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "Formats/SxOpenPicture.h"
#include "Formats/SxPictureFormats.h"
#include "Foundation/SxFiles.h"
#include "Platform/SxQtDecoder.h"
#include "Platform/SxQtImage.h"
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

class InstallDecoder : public ::testing::Environment {
public:
    void SetUp() override { SxInstallQtPictureDecoder(); }
};
const auto* const kEnvironment = ::testing::AddGlobalTestEnvironment(new InstallDecoder);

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
        {"CMYK", 8, 4, PHOTOMETRIC_SEPARATED, COMPRESSION_NONE},
    };
    ScratchFolder folder;
    for (const TiffKind& k : kinds) {
        SCOPED_TRACE(k.name);
        const std::string path = folder.File("kind.tif");
        const std::string bytes = WriteTiff(k, path);
        ASSERT_FALSE(bytes.empty());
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
    }
}
