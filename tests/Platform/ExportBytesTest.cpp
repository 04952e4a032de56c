// The exported files: what each writer puts into the file of a small made
// picture, checked where it is ours to choose and not where it is the
// library's (the bytes of zlib's, libjpeg-turbo's, libtiff's and Qt's
// streams): the decoded pixels exactly; a JPEG's quantisation tables, its
// sampling factors, its markers and its density; a PNG's header, its chunks
// in order and its density; a TIFF's header fields and the tags that say how
// its pixels are stored and how dense they are. Any change of ours to an
// exported picture fails it; a library that writes the same pixels in other
// bytes does not.

#include <gtest/gtest.h>

#include <QCryptographicHash>
#include <QString>

#include <tiffio.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "Formats/SxJpegSegments.h"
#include "Formats/SxOpenPicture.h"
#include "Formats/SxPictureFiles.h"
#include "Foundation/SxFiles.h"
#include "Platform/SxQtImage.h"
#include "Platform/SxQtWriters.h"
#include "support/Fixtures.h"
#include "support/OpenedPictures.h"
#include "support/TestImages.h"

namespace {

// 37 x 23 pixels of every alpha from opaque to transparent.
std::unique_ptr<SxImageRgbaBytes> Made() {
    auto image = std::make_unique<SxImageRgbaBytes>(37, 23);
    for (int y = 0; y < 23; ++y) {
        for (int x = 0; x < 37; ++x) {
            const uint8_t a = uint8_t(255 - (x * 7 + y * 11) % 256);
            image->SetPixel(SxMakeColorWord(a, uint8_t(SxMulDiv255(uint8_t(x * 7), a)), uint8_t(SxMulDiv255(uint8_t(y * 11), a)),
                                            uint8_t(SxMulDiv255(uint8_t(x ^ y), a))),
                            x, y);
        }
    }
    return image;
}

// The SHA-256 of the decoded picture's colour words (the decoder of the
// table of picture formats).
std::string PixelsSha256(const std::string& bytes) {
    const std::unique_ptr<SxImageRgbaBytes> image(Take(SxDecodePictureRgba(bytes)));
    if (!image) return "not decoded";
    const std::vector<SxColorWord> words = Words(*image);
    const QByteArray data(reinterpret_cast<const char*>(words.data()), qsizetype(words.size() * sizeof(SxColorWord)));
    return QStringLiteral("%1 x %2 ").arg(image->width).arg(image->height).toStdString() +
           QCryptographicHash::hash(data, QCryptographicHash::Sha256).toHex().toStdString();
}

uint32_t Big16(std::string_view s, size_t at) { return uint32_t(uint8_t(s[at])) << 8 | uint8_t(s[at + 1]); }
uint32_t Big32(std::string_view s, size_t at) { return Big16(s, at) << 16 | Big16(s, at + 2); }

// ---- JPEG ----

// libjpeg's base tables (natural order) and the zigzag order a DQT segment
// stores them in.
constexpr std::array<int, 64> kLuminance = {
    16, 11, 10, 16, 24,  40,  51,  61,  12, 12, 14, 19, 26,  58,  60,  55,  14, 13, 16, 24,  40,  57,
    69, 56, 14, 17, 22,  29,  51,  87,  80, 62, 18, 22, 37,  56,  68,  109, 103, 77, 24, 35, 55,  64,
    81, 104, 113, 92, 49, 64,  78,  87,  103, 121, 120, 101, 72, 92, 95, 98, 112, 100, 103, 99};
constexpr std::array<int, 64> kChrominance = {17, 18, 24, 47, 99, 99, 99, 99, 18, 21, 26, 66, 99, 99, 99, 99,
                                              24, 26, 56, 99, 99, 99, 99, 99, 47, 66, 99, 99, 99, 99, 99, 99,
                                              99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99,
                                              99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99};
constexpr std::array<int, 64> kZigzag = {0,  1,  8,  16, 9,  2,  3,  10, 17, 24, 32, 25, 18, 11, 4,  5,
                                         12, 19, 26, 33, 40, 48, 41, 34, 27, 20, 13, 6,  7,  14, 21, 28,
                                         35, 42, 49, 56, 57, 50, 43, 36, 29, 22, 15, 23, 30, 37, 44, 51,
                                         58, 59, 52, 45, 38, 31, 39, 46, 53, 60, 61, 54, 47, 55, 62, 63};

// A base table scaled for a quality as libjpeg's quality setting scales it
// (kept to baseline values), in natural order.
std::vector<int> ScaledTable(const std::array<int, 64>& base, int quality) {
    const int scale = quality < 50 ? 5000 / quality : 200 - quality * 2;
    std::vector<int> table;
    for (int v : base) table.push_back(std::clamp((v * scale + 50) / 100, 1, 255));
    return table;
}

// What a JPEG says of itself: its markers (each code once, in the order
// they first come), its frame, its JFIF header, and its quantisation tables
// (natural order, by number).
struct JpegLayout {
    std::string layout;
    std::vector<std::vector<int>> tables;
};

JpegLayout ReadJpeg(std::string_view bytes) {
    JpegLayout read;
    std::ostringstream markers, frame, jfif;
    std::vector<unsigned char> seen;
    SxJpegWalker walker(bytes);
    SxJpegSegment segment;
    while (walker.Next(&segment) == SxJpegWalker::Step::Segment) {
        if (std::find(seen.begin(), seen.end(), segment.code) == seen.end()) {
            seen.push_back(segment.code);
            markers << std::hex << std::uppercase << int(segment.code) << ' ';
        }
        const std::string_view c = segment.Contents(bytes);
        if (segment.code == 0xDB) {
            for (size_t at = 0; at + 65 <= c.size(); at += 65) {
                if (uint8_t(c[at]) >> 4) break;  // 16-bit values: not a baseline table
                const size_t number = uint8_t(c[at]) & 15;
                if (read.tables.size() <= number) read.tables.resize(number + 1);
                read.tables[number].assign(64, 0);
                for (size_t k = 0; k < 64; ++k) read.tables[number][size_t(kZigzag[k])] = uint8_t(c[at + 1 + k]);
            }
        } else if (SxJpegMarkerStartsFrame(segment.code) && c.size() >= 6) {
            frame << "frame " << std::hex << std::uppercase << int(segment.code) << std::dec << ' ' << Big16(c, 3)
                  << " x " << Big16(c, 1) << " of " << int(uint8_t(c[0])) << " bits;";
            for (size_t at = 6; at + 3 <= c.size(); at += 3) {
                frame << " component " << int(uint8_t(c[at])) << ' ' << (uint8_t(c[at + 1]) >> 4) << 'x'
                      << (uint8_t(c[at + 1]) & 15) << " table " << int(uint8_t(c[at + 2]));
            }
        } else if (segment.code == 0xE0 && c.size() >= 12 && c.substr(0, 5) == std::string_view("JFIF\0", 5)) {
            jfif << "JFIF " << int(uint8_t(c[5])) << '.' << int(uint8_t(c[6])) << " unit " << int(uint8_t(c[7]))
                 << " density " << Big16(c, 8) << " x " << Big16(c, 10);
        }
    }
    read.layout = "markers " + markers.str() + "; " + frame.str() + "; " + jfif.str();
    return read;
}

// ---- PNG ----

// A PNG's header fields, its chunk types in order (a run of IDAT chunks as
// one: how the compressed data is cut is zlib's and the writer's buffer's)
// and its pHYs fields.
std::string ReadPng(std::string_view bytes) {
    if (bytes.substr(0, 8) != std::string_view("\x89PNG\r\n\x1A\n", 8)) return "not a PNG";
    std::ostringstream chunks, fields;
    std::string last;
    for (size_t at = 8; at + 12 <= bytes.size();) {
        const size_t length = Big32(bytes, at);
        if (length > bytes.size() - at - 12) return "a chunk runs past the end";
        const std::string type(bytes.substr(at + 4, 4));
        const std::string_view data = bytes.substr(at + 8, length);
        if (type != last || type != "IDAT") chunks << type << ' ';
        last = type;
        if (type == "IHDR" && length == 13) {
            fields << "; " << Big32(data, 0) << " x " << Big32(data, 4) << " depth " << int(uint8_t(data[8]))
                   << " colour type " << int(uint8_t(data[9])) << " compression " << int(uint8_t(data[10]))
                   << " filter " << int(uint8_t(data[11])) << " interlace " << int(uint8_t(data[12]));
        } else if (type == "pHYs" && length == 9) {
            fields << "; pHYs " << Big32(data, 0) << " x " << Big32(data, 4) << " unit " << int(uint8_t(data[8]));
        }
        at += 12 + length;
    }
    return "chunks " + chunks.str() + fields.str();
}

// ---- TIFF ----

// The fields of a TIFF's directory that say how its pixels are stored and
// how dense they are, and how many directories it has.
std::string ReadTiff(const std::string& path) {
    TIFF* tiff = TIFFOpen(path.c_str(), "r");
    if (!tiff) return "not a TIFF";
    std::ostringstream out;
    uint32_t width = 0, height = 0;
    uint16_t bits = 0, samples = 0, compression = 0, photometric = 0, planar = 0, unit = 0, extraCount = 0;
    uint16_t* extra = nullptr;
    float x = 0, y = 0;
    TIFFGetField(tiff, TIFFTAG_IMAGEWIDTH, &width);
    TIFFGetField(tiff, TIFFTAG_IMAGELENGTH, &height);
    TIFFGetFieldDefaulted(tiff, TIFFTAG_BITSPERSAMPLE, &bits);
    TIFFGetFieldDefaulted(tiff, TIFFTAG_SAMPLESPERPIXEL, &samples);
    TIFFGetFieldDefaulted(tiff, TIFFTAG_COMPRESSION, &compression);
    TIFFGetField(tiff, TIFFTAG_PHOTOMETRIC, &photometric);
    TIFFGetFieldDefaulted(tiff, TIFFTAG_PLANARCONFIG, &planar);
    TIFFGetFieldDefaulted(tiff, TIFFTAG_EXTRASAMPLES, &extraCount, &extra);
    out << width << " x " << height << ", " << samples << " samples of " << bits << " bits, compression "
        << compression << ", photometric " << photometric << ", planar " << planar << ", extra samples";
    for (uint16_t i = 0; i < extraCount; ++i) out << ' ' << extra[i];
    if (TIFFGetField(tiff, TIFFTAG_XRESOLUTION, &x) && TIFFGetField(tiff, TIFFTAG_YRESOLUTION, &y)) {
        TIFFGetFieldDefaulted(tiff, TIFFTAG_RESOLUTIONUNIT, &unit);
        out << "; resolution " << x << " x " << y << " unit " << unit;
    }
    out << "; directories " << TIFFNumberOfDirectories(tiff);
    TIFFClose(tiff);
    return out.str();
}

}  // namespace

TEST(ExportBytes, EveryWriterWritesTheSamePicture) {
    const std::unique_ptr<SxImageRgbaBytes> pixels = Made();
    const QImage straight = CreateCGImage(*pixels, true);  // as the export copies the picture
    ASSERT_EQ(straight.format(), QImage::Format_ARGB32);
    QImage dense = straight;
    dense.setDotsPerMeterX(3000);
    dense.setDotsPerMeterY(4000);
    const QImage opaque = straight.convertToFormat(QImage::Format_RGB32);

    // The decoded pixels of each kind of file (SHA-256 of the colour words):
    // the lossless files all give the straight picture back.
    const std::string kLossless = "37 x 23 b2af3b18662ec1c2b1ca1583a66e32c462073891edcacb4166b429f5f0384dad";
    const std::string kOpaque = "37 x 23 5500a732bc8aebcd5537a545b3f9eb5f1584bad4e34b57e9285c1053afef349d";
    const std::string kJpeg90 = "37 x 23 fa4281f249987a509066853e29ec465848b3c3d67e2f8ba417abe6bab87625d3";
    const std::string kJpeg50 = "37 x 23 b016778c4cabd840f633e74e1376478c18bacce050b8dfd70f6ae13b456e2301";
    const std::string kJpeg100 = "37 x 23 c2ae7de8925d65e0f95661a22ce80b98b632f660d47cf757f1cb41dbbef29b95";
    // The layouts: a JPEG's chroma at full resolution from quality 90 up,
    // halved both ways below; the density the picture's (100 dots per inch
    // unless set).
    const std::string kJpegFull = "markers E0 DB C0 C4 DA D9 ; frame C0 37 x 23 of 8 bits; component 1 1x1 table 0 "
                                  "component 2 1x1 table 1 component 3 1x1 table 1; ";
    const std::string kJpegHalf = "markers E0 DB C0 C4 DA D9 ; frame C0 37 x 23 of 8 bits; component 1 2x2 table 0 "
                                  "component 2 1x1 table 1 component 3 1x1 table 1; ";
    const std::string kJfif = "JFIF 1.1 unit 1 density 100 x 100";
    const std::string kJfifDense = "JFIF 1.1 unit 2 density 30 x 40";
    const std::string kPngHeader = "chunks IHDR pHYs IDAT IEND ; 37 x 23 depth 8 colour type ";
    const std::string kPngStraight = kPngHeader + "6 compression 0 filter 0 interlace 0; pHYs 3937 x 3937 unit 1";
    const std::string kPngDense = kPngHeader + "6 compression 0 filter 0 interlace 0; pHYs 3000 x 4000 unit 1";
    const std::string kPngOpaque = kPngHeader + "2 compression 0 filter 0 interlace 0; pHYs 3937 x 3937 unit 1";
    const auto tiff = [](int compression) {
        return "37 x 23, 4 samples of 8 bits, compression " + std::to_string(compression) +
               ", photometric 2, planar 1, extra samples 2; resolution 100 x 100 unit 2; directories 1";
    };
    const std::string kTiffLzw = tiff(5), kTiffPlain = tiff(1);

    const struct {
        const char* name;
        const char* file;
        std::function<SxWriteStatus(const QString&)> write;
        std::string pixels;
        std::string layout;
        int quality;  // a JPEG's quality, as its quantisation tables give it
    } cases[] = {
        {"export JPEG 90", "a.jpg", [&](const QString& p) { return SxSavePicture(straight, p, SxPictureFormat::Jpeg, 90, -1); },
         kJpeg90, kJpegFull + kJfif, 90},
        {"export JPEG 50", "a.jpg", [&](const QString& p) { return SxSavePicture(straight, p, SxPictureFormat::Jpeg, 50, -1); },
         kJpeg50, kJpegHalf + kJfif, 50},
        {"export JPEG 100 dense", "a.jpg",
         [&](const QString& p) { return SxSavePicture(dense, p, SxPictureFormat::Jpeg, 100, -1); }, kJpeg100,
         kJpegFull + kJfifDense, 100},
        {"export PNG", "a.png", [&](const QString& p) { return SxSavePicture(straight, p, SxPictureFormat::Png, -1, -1); },
         kLossless, kPngStraight, 0},
        {"export PNG dense", "a.png", [&](const QString& p) { return SxSavePicture(dense, p, SxPictureFormat::Png, -1, -1); },
         kLossless, kPngDense, 0},
        {"export TIFF LZW", "a.tif", [&](const QString& p) { return SxSavePicture(straight, p, SxPictureFormat::Tiff, -1, 1); },
         kLossless, kTiffLzw, 0},
        {"export TIFF", "a.tif", [&](const QString& p) { return SxSavePicture(straight, p, SxPictureFormat::Tiff, -1, 0); },
         kLossless, kTiffPlain, 0},
        {"opaque PNG", "a.png", [&](const QString& p) { return SxSaveCGImageAsPNG(opaque, p); }, kOpaque, kPngOpaque,
         0},
        {"opaque JPEG", "a.jpg", [&](const QString& p) { return SxSaveCGImageAsJPEG(opaque, p); }, kJpeg100,
         kJpegFull + kJfif, 100},
        {"PNG at level 9", "a.png", [&](const QString& p) { return SxSavePicture(straight, p, SxPictureFormat::Png, -1, 9); },
         kLossless, kPngStraight, 0},
        {"JPEG", "a.jpg", [&](const QString& p) { return SxSaveCGImageAsJPEG(straight, p); }, kJpeg100,
         kJpegFull + kJfif, 100},
        {"TIFF", "a.tif", [&](const QString& p) { return SxSaveCGImageAsTIFF(straight, p); }, kLossless, kTiffLzw, 0},
        {"by extension jpg", "a.jpg", [&](const QString& p) { return SxSaveImageByExtension(*pixels, p); }, kJpeg100,
         kJpegFull + kJfif, 100},
        {"by extension png", "a.png", [&](const QString& p) { return SxSaveImageByExtension(*pixels, p); }, kLossless,
         kPngStraight, 0},
        {"by extension tif", "a.tif", [&](const QString& p) { return SxSaveImageByExtension(*pixels, p); }, kLossless,
         kTiffLzw, 0},
    };
    ScratchFolder folder;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = folder.File(c.file);
        ASSERT_TRUE(c.write(QString::fromStdString(path)).ok());
        const SxPlatform::FileRead read = SxPlatform::ReadFile(path);
        ASSERT_TRUE(read.status.ok());
        const std::string_view bytes(read.bytes.data(), read.bytes.size());
        EXPECT_EQ(PixelsSha256(read.bytes), c.pixels);
        const std::string kind = QString::fromLatin1(c.file).section('.', -1).toStdString();
        if (kind == "jpg") {
            const JpegLayout jpeg = ReadJpeg(bytes);
            EXPECT_EQ(jpeg.layout, c.layout);
            ASSERT_EQ(jpeg.tables.size(), 2u);
            EXPECT_EQ(jpeg.tables[0], ScaledTable(kLuminance, c.quality)) << "the luma table of another quality";
            EXPECT_EQ(jpeg.tables[1], ScaledTable(kChrominance, c.quality)) << "the chroma table of another quality";
        } else if (kind == "png") {
            EXPECT_EQ(ReadPng(bytes), c.layout);
        } else {
            EXPECT_EQ(ReadTiff(path), c.layout);
        }
    }
}
