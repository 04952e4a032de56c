/*
 * Tests the picture decoder on bytes made in memory by ImageMagick, by Qt's writers and by
 * hand-built BMP and JPEG files. Lossless RGBA formats must arrive premultiplied. JPEGs read
 * directly must match Qt's and ImageMagick's readers pixel for pixel. Damaged, empty or oversized
 * inputs must be refused with the matching SxPictureError. Decode wraps SxDecodePictureRgba and
 * hands the image to an owning pointer, so each test only builds bytes and compares words; only
 * the last test touches files, setting the resource directory and clearing it again at its end.
 */
#include <gtest/gtest.h>

#include <QBuffer>
#include <QImageWriter>
#include <wand/MagickWand.h>

#include <QImageReader>

#include <algorithm>
#include <utility>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "Formats/SxMagickWand.h"
#include "Formats/SxOpenPicture.h"
#include "Formats/SxPictureFiles.h"
#include "Foundation/SxFiles.h"
#include "Platform/SxQtDecoder.h"
#include "Platform/SxQtImage.h"
#include "support/BmpFiles.h"
#include "support/Fixtures.h"
#include "support/InkJpeg.h"
#include "support/MagickCodec.h"
#include "support/OpenedPictures.h"
#include "support/TestImages.h"

namespace {

// Take receives the decoder's result and an error pointer to fill; when the caller passes none, a
// local dummy takes the error so Take always has somewhere to write. A null pointer back means the
// bytes were refused.
std::unique_ptr<SxImageRgbaBytes> Decode(const std::string& bytes, SxPictureError* error = nullptr) {
    SxPictureError dummy;
    return std::unique_ptr<SxImageRgbaBytes>(Take(SxDecodePictureRgba(bytes), error ? error : &dummy));
}

// A 3 x 2 picture with one translucent and one transparent pixel (straight).
std::unique_ptr<SxImageRgbaBytes> Sample() {
    // Words are given row by row as alpha, red, green, blue: the second pixel is white at alpha
    // 128, the third is fully transparent and the last has alpha 64.
    return MakeImage(3, 2, {SxMakeColorWord(255, 200, 10, 20), SxMakeColorWord(128, 255, 255, 255),
                            SxMakeColorWord(0, 9, 9, 9), SxMakeColorWord(255, 0, 0, 0),
                            SxMakeColorWord(255, 255, 255, 255), SxMakeColorWord(64, 100, 50, 200)});
}

// The same picture premultiplied by the byte rule.
std::vector<SxColorWord> PremultipliedSample() {
    // Each channel becomes channel times alpha over 255 by SxMulDiv255. The white pixel at alpha
    // 128 gives 255 * 128 / 255 = 128; red 100 at alpha 64 gives 6400 / 255, about 25.1, so 25;
    // the transparent pixel becomes all zero.
    std::vector<SxColorWord> words;
    for (SxColorWord w : Words(*Sample())) {
        const uint32_t a = SxWordAlpha(w);
        words.push_back(SxMakeColorWord(uint8_t(a), uint8_t(SxMulDiv255(SxWordRed(w), a)),
                                        uint8_t(SxMulDiv255(SxWordGreen(w), a)), uint8_t(SxMulDiv255(SxWordBlue(w), a))));
    }
    return words;
}

// The bytes are written into a QByteArray through a QBuffer, so no file is made; a quality below
// zero leaves the writer's default. A failed write is reported by EXPECT_TRUE and the bytes are
// still returned.
std::string QtEncode(const QImage& image, const char* format, int quality = -1) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, format);
    if (quality >= 0) writer.setQuality(quality);
    EXPECT_TRUE(writer.write(image));
    return bytes.toStdString();
}

// A JPEG with an Exif orientation of 6 (rotate 90 degrees to show).
std::string JpegWithOrientation(const std::string& jpeg, uint16_t orientation) {
    // The APP1 payload starts with the Exif identifier, "Exif" and two zero bytes, before the TIFF
    // structure.
    std::string exif = "Exif";
    exif += std::string(2, '\0');
    // A little-endian TIFF header whose first directory lies at offset 8, right after the header
    // itself.
    exif += std::string("II*\0\x08\0\0\0", 8);
    exif += std::string("\x01\0", 2);                                       // one entry
    exif += std::string("\x12\x01\x03\0\x01\0\0\0", 8);                     // Orientation, SHORT, 1
    // The SHORT value is stored little-endian and padded to the four bytes of the entry's value
    // field.
    exif += std::string({char(orientation), char(orientation >> 8), 0, 0});  // value
    exif += std::string(4, '\0');                                           // no next directory
    // A JPEG segment length counts its own two bytes and the payload, but not the FF E1 marker.
    const uint16_t length = uint16_t(exif.size() + 2);
    std::string segment = "\xFF\xE1";
    segment += char(length >> 8);
    segment += char(length);
    // The segment goes right after the two-byte start-of-image marker, ahead of every segment Qt
    // wrote.
    return jpeg.substr(0, 2) + segment + exif + jpeg.substr(2);
}

}  // namespace

TEST(QtDecoder, LosslessFormatsArrivePremultiplied) {
    const auto sample = Sample();
    for (const char* format : {"PNG", "TIFF"}) {
        SCOPED_TRACE(format);
        const std::string bytes = MagickEncode(*sample, format);
        ASSERT_FALSE(bytes.empty());
        // The error starts as NotFound, so the later check for None proves the decoder wrote it on
        // success.
        SxPictureError error = SxPictureError::NotFound;
        const auto image = Decode(bytes, &error);
        ASSERT_NE(image, nullptr);
        EXPECT_EQ(error, SxPictureError::None);
        EXPECT_EQ(image->width, 3);
        EXPECT_EQ(image->height, 2);
        EXPECT_EQ(Words(*image), PremultipliedSample());
    }
}

// PSD goes through the MagickWand; its composite image is read (ImageMagick's
// own PSD writer stores the composite of translucent pixels differently from
// the layer, so the picture here is opaque).
// BMPs that Qt's reader refused or read short: a 32-bit picture with a
// 56-byte header (masks with alpha) opens, and white 16-bit pixels (5-6-5,
// 5-5-5, 1-5-5-5) are 255, not 248 or 252.
TEST(QtDecoder, BmpHeadersAndSixteenBitsAtFullRange) {
    using bmpfile::Bmp;
    using bmpfile::Rows;
    // Each case pairs a hand-built BMP with the words expected back. In the first case 0x80FF0000
    // is red at alpha 128, which premultiplied becomes (128, 128, 0, 0). In the 5-6-5 case 0x07E0
    // is full green and must read 255, not 252; in the 1-5-5-5 case 0x7FFF has its alpha bit clear
    // and so reads as zero throughout.
    const struct {
        const char* name;
        Bmp bmp;
        std::vector<SxColorWord> expected;
    } cases[] = {
        {"56-byte header with alpha", {56, 2, 1, 32, 3, {0xFF0000, 0xFF00, 0xFF, 0xFF000000}, {}, -1, -1,
                                        Rows(32, 2, {{0xFFFFFFFF, 0x80FF0000}})},
         {SxMakeColorWord(255, 255, 255, 255), SxMakeColorWord(128, 128, 0, 0)}},
        {"5-6-5", {40, 2, 1, 16, 3, {0xF800, 0x07E0, 0x001F}, {}, -1, -1, Rows(16, 2, {{0xFFFF, 0x07E0}})},
         {SxMakeColorWord(255, 255, 255, 255), SxMakeColorWord(255, 0, 255, 0)}},
        {"5-5-5", {40, 2, 1, 16, 0, {}, {}, -1, -1, Rows(16, 2, {{0x7FFF, 0x001F}})},
         {SxMakeColorWord(255, 255, 255, 255), SxMakeColorWord(255, 0, 0, 255)}},
        {"1-5-5-5", {124, 2, 1, 16, 3, {0x7C00, 0x03E0, 0x001F, 0x8000}, {}, -1, -1, Rows(16, 2, {{0xFFFF, 0x7FFF}})},
         {SxMakeColorWord(255, 255, 255, 255), SxMakeColorWord(0, 0, 0, 0)}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Preset to NotAPicture so a successful decode has to overwrite it with None.
        SxPictureError error = SxPictureError::NotAPicture;
        const auto image = Decode(c.bmp.Bytes(), &error);
        ASSERT_NE(image, nullptr) << SxPictureErrorMessage(error);
        EXPECT_EQ(error, SxPictureError::None);
        EXPECT_EQ(Words(*image), c.expected);
    }
}

TEST(QtDecoder, PsdThroughTheMagickWand) {
    // Every alpha is 255, so the words compare exactly without premultiplication.
    const auto opaque = MakeImage(3, 2, {SxMakeColorWord(255, 200, 10, 20), SxMakeColorWord(255, 1, 2, 3),
                                         SxMakeColorWord(255, 9, 9, 9), SxMakeColorWord(255, 0, 0, 0),
                                         SxMakeColorWord(255, 255, 255, 255), SxMakeColorWord(255, 100, 50, 200)});
    const auto image = Decode(MagickEncode(*opaque, "PSD"));
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(Words(*image), Words(*opaque));
}

TEST(QtDecoder, JpegAndOtherBitmapFormats) {
    QImage opaque(16, 8, QImage::Format_RGB32);
    opaque.fill(qRgb(40, 120, 200));
    for (const char* format : {"jpeg", "bmp", "png", "tiff"}) {
        SCOPED_TRACE(format);
        // Quality 100 is passed to every writer; only the JPEG writer is lossy, which the
        // tolerance of 3 per channel at pixel (5, 5) absorbs.
        const auto image = Decode(QtEncode(opaque, format, 100));
        ASSERT_NE(image, nullptr);
        EXPECT_EQ(image->width, 16);
        EXPECT_EQ(image->height, 8);
        const SxColorWord p = image->GetPixel(5, 5);
        EXPECT_EQ(SxWordAlpha(p), 255);
        EXPECT_NEAR(SxWordRed(p), 40, 3);
        EXPECT_NEAR(SxWordGreen(p), 120, 3);
        EXPECT_NEAR(SxWordBlue(p), 200, 3);
    }
}

// The decoder reads JPEGs with libjpeg-turbo directly; the pixels are the
// ones Qt's reader gives for the same file.
TEST(QtDecoder, DirectJpegMatchesQtsReader) {
    // Gradients give JPEG blocks with real detail: red x * 7 reaches 252 and green y * 11 reaches
    // 242 within a byte, and blue is x * y kept to its low byte.
    QImage colour(37, 23, QImage::Format_RGB32);
    QImage grey(37, 23, QImage::Format_Grayscale8);
    for (int y = 0; y < 23; ++y) {
        for (int x = 0; x < 37; ++x) {
            colour.setPixel(x, y, qRgb(x * 7, y * 11, (x * y) & 255));
            grey.scanLine(y)[x] = uchar(x * 5 + y);
        }
    }
    for (const QImage& source : {colour, grey}) {
        const std::string jpeg = QtEncode(source, "jpeg", 85);
        // Qt's reading of the same bytes is the reference; the direct decoder must match it
        // exactly, not merely nearly.
        const QImage viaQt = SxDecodeQImage(jpeg).image;
        ASSERT_FALSE(viaQt.isNull());
        SxPictureError error = SxPictureError::NotFound;
        const auto direct = Decode(jpeg, &error);
        ASSERT_NE(direct, nullptr);
        EXPECT_EQ(error, SxPictureError::None);
        const std::unique_ptr<SxImageRgbaBytes> expected(SxImageRgbaBytesFromQImage(viaQt));
        EXPECT_EQ(Words(*direct), Words(*expected));

        // The grey decoder is checked against the grey reduction of Qt's image, and the error
        // variable is reused from the colour decode.
        std::unique_ptr<SxImageAlphaByte> directGrey(Take(SxDecodePictureGrey(jpeg), &error));
        const std::unique_ptr<SxImageAlphaByte> expectedGrey(SxImageAlphaByteFromQImage(viaQt));
        ASSERT_NE(directGrey, nullptr);
        EXPECT_EQ(Bytes(*directGrey), Bytes(*expectedGrey));
    }
}

// Every truncation and many altered bytes of a JPEG decode or are refused;
// none crashes or leaks (the sanitizers watch the libjpeg error path).
TEST(QtDecoder, SurvivesDamagedJpegs) {
    QImage source(24, 16, QImage::Format_RGB32);
    for (int y = 0; y < 16; ++y) {
        for (int x = 0; x < 24; ++x) source.setPixel(x, y, qRgb(x * 10, y * 15, 128));
    }
    const std::string jpeg = QtEncode(source, "jpeg", 75);
    SxPictureError error;
    // Prefixes every 7 bytes, from the empty string up to the whole file, go through both the
    // colour and the grey decoder; any image that does come back must keep the frame's width of
    // 24.
    for (size_t n = 0; n <= jpeg.size(); n += 7) {
        std::unique_ptr<SxImageRgbaBytes> a(Take(SxDecodePictureRgba(std::string_view(jpeg).substr(0, n)), &error));
        std::unique_ptr<SxImageAlphaByte> b(Take(SxDecodePictureGrey(std::string_view(jpeg).substr(0, n)), &error));
        if (a) {
            EXPECT_EQ(a->width, 24);
        }
    }
    // A fixed linear congruential generator makes the altered bytes the same on every run.
    uint32_t seed = 7;
    // Starting at byte 2 keeps the start-of-image marker, so each altered file is still taken as a
    // JPEG; at most the first 700 bytes are altered, one per copy.
    for (size_t i = 2; i < std::min<size_t>(jpeg.size(), 700); ++i) {
        std::string altered = jpeg;
        seed = seed * 1664525u + 1013904223u;
        // The top byte of the state is used as the replacement byte.
        altered[i] = char(seed >> 24);
        std::unique_ptr<SxImageRgbaBytes> a(Take(SxDecodePictureRgba(altered), &error));
        if (a) {
            EXPECT_GT(a->width, 0);
        } else {
            // Whenever the decoder refuses an altered file it must also give a reason.
            EXPECT_NE(error, SxPictureError::None);
        }
    }
}

// A CMYK JPEG as ImageMagick writes it (each ink inverted, under Adobe's
// marker), and the same inks coded as YCCK, decode through the project's JPEG
// decoder (they went to Qt's reader) to ImageMagick's colours exactly (as a
// real photo turned CMYK by ImageMagick does).
TEST(QtDecoder, CmykAndYcckJpegsMatchImageMagick) {
    const int w = 97, h = 61;
    std::vector<unsigned char> rgb(size_t(w) * size_t(h) * 3);
    uint32_t seed = 11;
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            unsigned char* p = rgb.data() + (size_t(y) * size_t(w) + size_t(x)) * 3;
            seed = seed * 1664525u + 1013904223u;
            // Red and green run from 0 to 255 across the width and height; blue adds a little
            // noise from the generator's top four bits.
            p[0] = uint8_t(x * 255 / (w - 1));
            p[1] = uint8_t(y * 255 / (h - 1));
            p[2] = uint8_t((x * 7 + y * 3 + (seed >> 28)) & 255);
        }
    }
    // The MagickWand library is started before any wand is made.
    SxStartMagickWand();
    MagickWand* wand = NewMagickWand();
    ASSERT_TRUE(MagickConstituteImage(wand, size_t(w), size_t(h), "RGB", CharPixel, rgb.data()));
    ASSERT_TRUE(MagickTransformImageColorspace(wand, CMYKColorspace));
    ASSERT_TRUE(MagickSetImageFormat(wand, "JPEG"));
    ASSERT_TRUE(MagickSetImageCompressionQuality(wand, 92));
    size_t length = 0;
    // ImageMagick's blob is copied into a string and then released with MagickRelinquishMemory.
    unsigned char* blob = MagickGetImageBlob(wand, &length);
    const std::string cmyk(reinterpret_cast<const char*>(blob), length);
    MagickRelinquishMemory(blob);
    // The inks as Adobe's files store them, inverted, coded as YCCK.
    std::vector<uint8_t> inks(size_t(w) * size_t(h) * 4);
    // The wand is now in CMYK, so exporting "CMYK" gives ImageMagick's own inks for the same
    // picture.
    ASSERT_TRUE(MagickExportImagePixels(wand, 0, 0, size_t(w), size_t(h), "CMYK", CharPixel, inks.data()));
    DestroyMagickWand(wand);
    for (uint8_t& ink : inks) ink = uint8_t(255 - ink);
    const std::string ycck = inkjpeg::Write(inks, w, h, true, 92);
    // The ImageMagick file must carry Adobe's marker, so the two files differ only in how the inks
    // are coded.
    ASSERT_NE(cmyk.find("Adobe"), std::string::npos);

    for (const auto& [name, jpeg] : {std::pair<const char*, std::string>{"CMYK", cmyk}, {"YCCK", ycck}}) {
        SCOPED_TRACE(name);
        // Preset to Damaged so success has to reset the error to None.
        SxPictureError error = SxPictureError::Damaged;
        const auto image = Decode(jpeg, &error);
        ASSERT_NE(image, nullptr);
        EXPECT_EQ(error, SxPictureError::None);
        ASSERT_EQ(image->width, w);
        ASSERT_EQ(image->height, h);
        // ImageMagick's reading of the file, turned into colours.
        std::vector<unsigned char> reference(size_t(w) * size_t(h) * 3);
        MagickWand* reader = NewMagickWand();
        ASSERT_TRUE(MagickReadImageBlob(reader, jpeg.data(), jpeg.size()));
        // Both files must be taken as CMYK by ImageMagick, so the reference goes through its own
        // CMYK-to-sRGB conversion.
        ASSERT_EQ(MagickGetImageColorspace(reader), CMYKColorspace);
        ASSERT_TRUE(MagickTransformImageColorspace(reader, sRGBColorspace));
        ASSERT_TRUE(MagickExportImagePixels(reader, 0, 0, size_t(w), size_t(h), "RGB", CharPixel, reference.data()));
        DestroyMagickWand(reader);
        for (size_t i = 0; i < size_t(w) * size_t(h); ++i) {
            const SxRgbaBytes a = image->pixels[i];
            const unsigned char* b = reference.data() + i * 3;
            // The comparison is exact, with alpha always 255, since a JPEG has no transparency.
            ASSERT_EQ(std::vector<int>({a.alpha, a.red, a.green, a.blue}), std::vector<int>({255, b[0], b[1], b[2]}))
                << "pixel " << i;
        }
        // Grey is the colour reduced by the one grey rule.
        std::unique_ptr<SxImageAlphaByte> grey(Take(SxDecodePictureGrey(jpeg), &error));
        ASSERT_NE(grey, nullptr);
        // Each grey byte must equal SxGreyLevel of the colour pixel decoded from the same file.
        for (size_t i = 0; i < size_t(w) * size_t(h); ++i) ASSERT_EQ(grey->data[i], SxGreyLevel(image->pixels[i])) << i;
    }
}

// A CMYK JPEG without Adobe's marker (APP14) holds its inks inverted as
// every CMYK JPEG does, as every common reader takes them: the same file
// with and without the marker opens to the same pixels, in colour and grey
// (without it, every pixel came out as if its inks were stored as they are:
// a photo opened black).
TEST(QtDecoder, CmykJpegWithoutAdobesMarkerReadsItsInksAsInverted) {
    const int w = 48, h = 40;
    const std::string marked = inkjpeg::Write(inkjpeg::Pattern(w, h), w, h, false);
    // FF EE is the APP14 marker; the text "Adobe" starts four bytes after it, following the marker
    // and the two-byte length.
    const size_t adobe = marked.find("\xFF\xEE");
    ASSERT_NE(adobe, std::string::npos);
    ASSERT_EQ(marked.compare(adobe + 4, 5, "Adobe"), 0);
    // The length is big-endian and counts its own two bytes, so cutting 2 + length bytes from the
    // marker removes the whole segment.
    const size_t length = size_t(uint8_t(marked[adobe + 2])) * 256 + uint8_t(marked[adobe + 3]);
    const std::string bare = marked.substr(0, adobe) + marked.substr(adobe + 2 + length);
    ASSERT_EQ(bare.find("Adobe"), std::string::npos);

    SxPictureError error = SxPictureError::Damaged;
    const auto withMarker = Decode(marked, &error);
    ASSERT_NE(withMarker, nullptr);
    EXPECT_EQ(error, SxPictureError::None);
    const auto without = Decode(bare, &error);
    ASSERT_NE(without, nullptr);
    EXPECT_EQ(error, SxPictureError::None);
    EXPECT_EQ(Words(*without), Words(*withMarker));
    // Guards against a trivial match: if every pixel equalled the first, as an all-black picture
    // would, both files could agree while both were wrong.
    EXPECT_NE(Words(*without), std::vector<SxColorWord>(Words(*without).size(), Words(*without)[0]));
    std::unique_ptr<SxImageAlphaByte> greyWith(Take(SxDecodePictureGrey(marked), &error));
    std::unique_ptr<SxImageAlphaByte> greyWithout(Take(SxDecodePictureGrey(bare), &error));
    ASSERT_NE(greyWith, nullptr);
    ASSERT_NE(greyWithout, nullptr);
    EXPECT_EQ(std::vector<uint8_t>(greyWithout->data, greyWithout->data + size_t(w) * size_t(h)),
              std::vector<uint8_t>(greyWith->data, greyWith->data + size_t(w) * size_t(h)));
}

TEST(QtDecoder, KeepsTheStoredPixelSize) {
    QImage wide(8, 2, QImage::Format_RGB32);
    wide.fill(qRgb(10, 10, 10));
    // Orientation 6 asks a viewer to turn the 8 x 2 picture a quarter turn.
    const std::string rotated = JpegWithOrientation(QtEncode(wide, "jpeg", 90), 6);
    // Qt itself would turn the picture upright when asked to.
    const QImage upright = [&] {
        QByteArray data = QByteArray::fromStdString(rotated);
        QBuffer buffer(&data);
        QImageReader reader(&buffer, "jpeg");
        reader.setAutoTransform(true);
        return reader.read();
    }();
    // Qt's auto-transform swaps the sides to 2 x 8, while the decoder must keep the stored 8 x 2.
    ASSERT_EQ(upright.size(), QSize(2, 8));
    const auto image = Decode(rotated);
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(image->width, 8);
    EXPECT_EQ(image->height, 2);
}

TEST(QtDecoder, GreyPicturesKeepTheirLevelsAtOddWidths) {
    // Odd widths give rows of 1, 3, 5 or 7 bytes, which are not a multiple of four, so each row is
    // read through GetRow rather than as one packed block.
    for (int w : {1, 3, 5, 7}) {
        SCOPED_TRACE(w);
        QImage q(w, 3, QImage::Format_Grayscale8);
        for (int y = 0; y < 3; ++y) {
            // Levels are 40 * y + 7 * x + 1, so every value is distinct within a row; the largest,
            // at y = 2 and x = 6, is 123.
            for (int x = 0; x < w; ++x) q.scanLine(y)[x] = uchar(40 * y + 7 * x + 1);
        }
        for (const char* format : {"png", "tiff"}) {
            SxPictureError error = SxPictureError::NotFound;
            std::unique_ptr<SxImageAlphaByte> grey(Take(SxDecodePictureGrey(QtEncode(q, format)), &error));
            ASSERT_NE(grey, nullptr) << format;
            ASSERT_EQ(grey->width, w);
            ASSERT_EQ(grey->height, 3);
            for (int y = 0; y < 3; ++y) {
                for (int x = 0; x < w; ++x) EXPECT_EQ(grey->GetRow(y)[x], 40 * y + 7 * x + 1) << format;
            }
        }
    }
}

TEST(QtDecoder, RejectsWhatIsNoPicture) {
    const std::string png = MagickEncode(*Sample(), "PNG");
    const std::string psd = MagickEncode(*Sample(), "PSD");
    QImage small(16, 16, QImage::Format_RGB32);
    small.fill(qRgb(1, 2, 3));
    const std::string jpeg = QtEncode(small, "jpeg", 90);
    std::string tiff = MagickEncode(*Sample(), "TIFF");
    // Halving the TIFF keeps its header but loses data, so it lands in the truncated group.
    tiff.resize(tiff.size() / 2);
    // Empty input, plain text, a short JPEG-like prefix, a zeroed PSD header, a 40-byte PSD prefix
    // and a minimal GIF all must be refused as no picture with the same message.
    for (const std::string& bytes : {std::string(), std::string("hello"), std::string("\xFF\xD8\xFF nothing more"),
                                     std::string("8BPS") + std::string(30, '\0'), psd.substr(0, 40),
                                     std::string("GIF89a") + std::string(7, '\0') + ";"}) {
        SxPictureError error = SxPictureError::None;
        EXPECT_EQ(Decode(bytes, &error), nullptr);
        EXPECT_EQ(error, SxPictureError::NotAPicture);
        EXPECT_STREQ(SxPictureErrorMessage(error), "Cannot read this picture.");
    }
    // Pictures known by their first bytes that end before any pixels are
    // cut short (they used to be no picture).
    for (const std::string& bytes : {png.substr(0, 30), tiff, jpeg.substr(0, 20), jpeg.substr(0, 3),
                                     std::string("\xFF\xD8\xFF\xE0garbage"), std::string("GIF89a"),
                                     std::string("II*\0", 4)}) {
        SxPictureError error = SxPictureError::None;
        EXPECT_EQ(Decode(bytes, &error), nullptr);
        EXPECT_EQ(error, SxPictureError::Truncated);
    }
}

// The limit on size must act on the header alone: 60000 x 60000 is 3.6 billion pixels, and 30000 x
// 30000 is 900 million.
TEST(QtDecoder, RefusesPicturesTooLargeBeforeDecoding) {
    QImage small(4, 4, QImage::Format_RGB32);
    small.fill(0);
    std::string jpeg = QtEncode(small, "jpeg", 90);
    // Give the frame header (SOF0) a size of 60000 x 60000.
    const size_t sof = jpeg.find("\xFF\xC0");
    ASSERT_NE(sof, std::string::npos);
    jpeg[sof + 5] = char(60000 >> 8);
    jpeg[sof + 6] = char(60000 & 255);
    jpeg[sof + 7] = char(60000 >> 8);
    jpeg[sof + 8] = char(60000 & 255);
    SxPictureError error = SxPictureError::None;
    EXPECT_EQ(Decode(jpeg, &error), nullptr);
    EXPECT_EQ(error, SxPictureError::TooLarge);

    // A PSD header claiming 30000 x 30000.
    std::string psd = MagickEncode(*Sample(), "PSD");
    // In a PSD header the height is a big-endian 32-bit value at offset 14 and the width one at
    // offset 18, after the signature, version, reserved bytes and channel count.
    for (int offset : {14, 18}) {
        psd[size_t(offset)] = 0;
        psd[size_t(offset + 1)] = 0;
        psd[size_t(offset + 2)] = char(30000 >> 8);
        psd[size_t(offset + 3)] = char(30000 & 255);
    }
    EXPECT_EQ(Decode(psd, &error), nullptr);
    EXPECT_EQ(error, SxPictureError::TooLarge);
}

// The image core's loaders with the real decoder: lookup, scrambled fallback,
// file loading.
TEST(QtDecoder, CoreLoadersFindPlainAndScrambledPictures) {
    ScratchFolder resources;
    // The resource loaders look names up under this directory; it is set back to empty at the end
    // of the test.
    SxPlatform::SetResourceDirectory(resources.Path());
    const std::string png = MagickEncode(*Sample(), "PNG");
    std::string scrambled = png;
    // Only the copy placed under Overlays is scrambled, so that lookup has to undo the scrambling.
    SxScrambleBytes(scrambled);
    resources.Write("plain.png", png);
    resources.Write("Overlays/scrambled.png", scrambled);
    resources.Write("junk.png", "neither");

    std::unique_ptr<SxImageRgbaBytes> plain(Take(SxLoadImageRgbaBytes("plain.png")));
    std::unique_ptr<SxImageRgbaBytes> unscrambled(Take(SxLoadImageRgbaBytes("Overlays/scrambled.png")));
    // Both resource loads must succeed, and the unscrambled copy must equal the plain one
    // premultiplied.
    ASSERT_TRUE(plain && unscrambled);
    EXPECT_EQ(Words(*plain), PremultipliedSample());
    EXPECT_EQ(Words(*unscrambled), Words(*plain));
    std::unique_ptr<SxImageAlphaByte> grey(Take(SxLoadImageAlphaByte("Overlays/scrambled.png")));
    ASSERT_NE(grey, nullptr);
    EXPECT_EQ(grey->width, 3);

    SxPictureError error = SxPictureError::None;
    // A file that is neither a picture nor a scrambled picture is refused as NotAPicture.
    EXPECT_EQ(std::unique_ptr<SxImageRgbaBytes>(Take(SxLoadImageRgbaBytes("junk.png"), &error)), nullptr);
    EXPECT_EQ(error, SxPictureError::NotAPicture);

    // SxOpenPicture opens a file by its path; it reads the plain PNG but refuses the scrambled
    // one, which only the resource loaders unscramble.
    const SxOpenedPicture loaded = SxOpenPicture(resources.File("plain.png"));
    ASSERT_NE(loaded.image, nullptr);
    EXPECT_EQ(Words(*loaded.image), PremultipliedSample());
    const SxOpenedPicture scrambledFile = SxOpenPicture(resources.File("Overlays/scrambled.png"));
    EXPECT_EQ(scrambledFile.image, nullptr);
    EXPECT_EQ(scrambledFile.status.code, SxPictureError::NotAPicture);
    SxPlatform::SetResourceDirectory("");
}
