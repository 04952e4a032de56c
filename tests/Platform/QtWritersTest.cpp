// Every writer's file is read back by ImageMagick, which decodes independently
// of Qt; the JPEG tables and the TIFF compression tag are read from the bytes.

#include <gtest/gtest.h>

#include <QBuffer>
#include <QByteArray>
#include <QImageWriter>
#include <QString>

#include <algorithm>
#include <cerrno>
#include <cstdlib>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "Foundation/SxFiles.h"
#include "Platform/SxQtImage.h"
#include "Platform/SxQtWriters.h"
#include "support/Fixtures.h"
#include "support/MagickCodec.h"
#include "support/RandomImages.h"
#include "support/TestImages.h"
#include "support/WriteFaults.h"

namespace {

QString Q(const std::string& s) { return QString::fromStdString(s); }

std::unique_ptr<SxImageRgbaBytes> Translucent() {
    return MakeImage(3, 2, {SxMakeColorWord(255, 200, 10, 20), SxMakeColorWord(128, 255, 255, 255),
                            SxMakeColorWord(0, 9, 9, 9), SxMakeColorWord(255, 0, 0, 0),
                            SxMakeColorWord(77, 1, 2, 3), SxMakeColorWord(64, 100, 50, 200)});
}

std::unique_ptr<SxImageRgbaBytes> Opaque(int w, int h) {
    auto image = std::make_unique<SxImageRgbaBytes>(w, h);
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) image->SetPixel(SxMakeColorWord(255, uint8_t(x * 8), uint8_t(y * 8), 128), x, y);
    }
    return image;
}

std::vector<SxColorWord> WordsOf(const MagickPicture& p) {
    std::vector<SxColorWord> words;
    for (const SxRgbaBytes& px : p.pixels) words.push_back(SxColorWordOf(px));
    return words;
}

// All quantisation values of the JPEG's DQT segments.
std::vector<int> QuantisationValues(const std::string& jpeg) {
    std::vector<int> values;
    size_t pos = 2;
    while (pos + 4 <= jpeg.size() && uint8_t(jpeg[pos]) == 0xFF) {
        const uint8_t marker = uint8_t(jpeg[pos + 1]);
        const size_t length = (size_t(uint8_t(jpeg[pos + 2])) << 8) | uint8_t(jpeg[pos + 3]);
        if (marker == 0xDA) break;  // start of scan
        if (marker == 0xDB) {
            size_t p = pos + 4;
            while (p < pos + 2 + length) {
                const bool sixteen = (uint8_t(jpeg[p]) >> 4) != 0;
                ++p;
                for (int i = 0; i < 64; ++i) {
                    values.push_back(sixteen ? (uint8_t(jpeg[p]) << 8 | uint8_t(jpeg[p + 1])) : uint8_t(jpeg[p]));
                    p += sixteen ? 2 : 1;
                }
            }
        }
        pos += 2 + length;
    }
    return values;
}

// The sampling factors (0xHV) of the JPEG frame's components.
std::vector<int> Sampling(const std::string& jpeg) {
    std::vector<int> factors;
    size_t pos = 2;
    while (pos + 4 <= jpeg.size() && uint8_t(jpeg[pos]) == 0xFF) {
        const uint8_t marker = uint8_t(jpeg[pos + 1]);
        const size_t length = (size_t(uint8_t(jpeg[pos + 2])) << 8) | uint8_t(jpeg[pos + 3]);
        if (marker == 0xC0 || marker == 0xC2) {
            for (int c = 0; c < uint8_t(jpeg[pos + 9]); ++c) factors.push_back(uint8_t(jpeg[pos + 11 + size_t(c) * 3]));
            break;
        }
        pos += 2 + length;
    }
    return factors;
}

// Red and blue columns one pixel wide over a ramp, opaque: the colour edge
// that halved chroma moves most.
std::unique_ptr<SxImageRgbaBytes> ColourStripes(int w, int h) {
    auto image = std::make_unique<SxImageRgbaBytes>(w, h);
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            image->SetPixel(y < h / 2 ? (x % 2 ? SxMakeColorWord(255, 0, 0, 255) : SxMakeColorWord(255, 255, 0, 0))
                                      : SxMakeColorWord(255, uint8_t(x * 8), uint8_t(y * 8), 128),
                            x, y);
        }
    }
    return image;
}

// The largest difference of a colour byte between two lists of pixels.
int WorstColourError(const std::vector<SxColorWord>& a, const std::vector<SxColorWord>& b) {
    EXPECT_EQ(a.size(), b.size());
    int worst = 0;
    for (size_t i = 0; i < std::min(a.size(), b.size()); ++i) {
        worst = std::max({worst, std::abs(SxWordRed(a[i]) - SxWordRed(b[i])),
                          std::abs(SxWordGreen(a[i]) - SxWordGreen(b[i])), std::abs(SxWordBlue(a[i]) - SxWordBlue(b[i]))});
    }
    return worst;
}

// What Qt's own JPEG writer makes of the picture (quality -1: its default).
std::string QtJpeg(const QImage& image, int quality) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "jpeg");
    if (quality >= 0) writer.setQuality(quality);
    EXPECT_TRUE(writer.write(image)) << writer.errorString().toStdString();
    return bytes.toStdString();
}

// The value of a tag of the first directory of a little- or big-endian TIFF.
int TiffTag(const std::string& tiff, uint16_t wanted) {
    const bool little = tiff.substr(0, 2) == "II";
    auto u16 = [&](size_t p) {
        const uint8_t a = uint8_t(tiff[p]), b = uint8_t(tiff[p + 1]);
        return little ? int(a | b << 8) : int(a << 8 | b);
    };
    auto u32 = [&](size_t p) { return little ? uint32_t(u16(p)) | uint32_t(u16(p + 2)) << 16 : uint32_t(u16(p)) << 16 | uint32_t(u16(p + 2)); };
    const size_t ifd = u32(4);
    const int count = u16(ifd);
    for (int i = 0; i < count; ++i) {
        const size_t e = ifd + 2 + size_t(i) * 12;
        if (u16(e) == wanted) return u16(e + 2) == 3 ? u16(e + 8) : int(u32(e + 8));
    }
    return -1;
}

}  // namespace

TEST(QtWriters, PngKeepsStraightAlphaExactly) {
    ScratchFolder folder;
    const auto image = Translucent();
    for (auto writer : {&SxSaveCGImageAsPNG, &SxSaveCGImageAsPNG2}) {
        ASSERT_TRUE(writer(CreateCGImage(*image, true), Q(folder.File("a.png"))).ok());
        const MagickPicture back = MagickDecode(SxPlatform::ReadFile(folder.File("a.png")).bytes);
        ASSERT_EQ(back.width, 3);
        EXPECT_EQ(WordsOf(back), Words(*image));
    }
}

TEST(QtWriters, TiffIsLzwAndKeepsStraightAlpha) {
    ScratchFolder folder;
    const auto image = Translucent();
    ASSERT_TRUE(SxSaveCGImageAsTIFF(CreateCGImage(*image, true), Q(folder.File("a.tif"))).ok());
    const std::string bytes = SxPlatform::ReadFile(folder.File("a.tif")).bytes;
    EXPECT_EQ(TiffTag(bytes, 259), 5);  // Compression: LZW
    const MagickPicture back = MagickDecode(bytes);
    ASSERT_EQ(back.width, 3);
    EXPECT_EQ(back.compression, "LZW");
    EXPECT_EQ(WordsOf(back), Words(*image));
}

// Quality 1.0 keeps the colour resolution: one-pixel red and blue stripes
// come back within two levels in libjpeg (the decoder), ImageMagick and Qt,
// where Qt's writer halved the chroma and moved them by some 170 levels.
TEST(QtWriters, JpegAtHighestQuality) {
    ScratchFolder folder;
    const auto image = ColourStripes(32, 16);
    ASSERT_TRUE(SxSaveCGImageAsJPEG(CreateCGImage(*image, true), Q(folder.File("a.jpg"))).ok());
    const std::string bytes = SxPlatform::ReadFile(folder.File("a.jpg")).bytes;
    const std::vector<int> tables = QuantisationValues(bytes);
    ASSERT_GE(tables.size(), 64u);
    EXPECT_EQ(tables, std::vector<int>(tables.size(), 1));
    EXPECT_EQ(Sampling(bytes), (std::vector<int>{0x11, 0x11, 0x11})) << "4:4:4";
    const std::vector<SxColorWord> expected = Words(*image);

    const MagickPicture magick = MagickDecode(bytes);
    ASSERT_EQ(magick.width, 32);
    ASSERT_EQ(magick.height, 16);
    for (const SxColorWord w : WordsOf(magick)) EXPECT_EQ(SxWordAlpha(w), 255);
    EXPECT_LE(WorstColourError(WordsOf(magick), expected), 2);

    const QImage qt = QImage::fromData(QByteArray::fromStdString(bytes), "JPEG");
    ASSERT_EQ(qt.size(), QSize(32, 16));
    const std::unique_ptr<SxImageRgbaBytes> fromQt(SxImageRgbaBytesFromQImage(qt));
    ASSERT_TRUE(fromQt);
    EXPECT_LE(WorstColourError(Words(*fromQt), expected), 2);
}

// Below quality 90 the file is byte for byte the one Qt's writer made of the
// same picture (4:2:0, the same tables and the same JFIF density), for each
// 32-bit format, the colour bytes as they lie with alpha left out.
TEST(QtWriters, JpegBelowQuality90IsTheFileQtWrote) {
    ScratchFolder folder;
    const QImage picture = CreateCGImage(*RandomTestImage(45, 29, 3), true);
    const std::string path = folder.File("q.jpg");
    const struct {
        int x, y;  // dots per metre; 0: the image's default
    } densities[] = {{0, 0}, {2835, 2835}, {3937, 3937}, {5000, 2000}, {100, 100000}};
    for (const QImage::Format format : {QImage::Format_ARGB32, QImage::Format_RGB32, QImage::Format_ARGB32_Premultiplied}) {
        // The same bytes seen as each format.
        QImage image(picture.constBits(), picture.width(), picture.height(), picture.bytesPerLine(), format);
        for (const auto& d : densities) {
            if (d.x > 0) {
                image.setDotsPerMeterX(d.x);
                image.setDotsPerMeterY(d.y);
            }
            for (int quality : {-1, 0, 1, 50, 89}) {
                SCOPED_TRACE(testing::Message() << "format " << int(format) << " dpm " << d.x << " quality " << quality);
                ASSERT_TRUE(SxSavePicture(image, Q(path), SxPictureFormat::Jpeg, quality, -1).ok());
                EXPECT_TRUE(SxPlatform::ReadFile(path).bytes == QtJpeg(image, quality));
            }
        }
    }
    // Above 100 is 100.
    ASSERT_TRUE(SxSavePicture(picture, Q(path), SxPictureFormat::Jpeg, 250, -1).ok());
    const std::string over = SxPlatform::ReadFile(path).bytes;
    ASSERT_TRUE(SxSavePicture(picture, Q(path), SxPictureFormat::Jpeg, 100, -1).ok());
    EXPECT_TRUE(SxPlatform::ReadFile(path).bytes == over);
}

// A write refused while the picture is still being encoded (the file is
// larger than the writer's buffer) ends the encoding with the system's
// reason; the old file stays and no part of the new one is left.
TEST(QtWriters, JpegWriteFailingMidwayKeepsTheOldFile) {
    ScratchFolder folder;
    const QImage noise = CreateCGImage(*RandomTestImage(800, 800, 5), true);  // about 1.9 MB at quality 100
    folder.Write("a.jpg", "old");
    for (const int error : {ENOSPC, EIO}) {
        SxWriteStatus written;
        {
            FailingWrites failing(SxPlatform::WriteStep::Write, error);
            written = SxSaveCGImageAsJPEG(noise, Q(folder.File("a.jpg")));
        }
        EXPECT_EQ(written.code, SxWriteError::WriteFailed);
        EXPECT_EQ(written.message, std::strerror(error));
        EXPECT_EQ(SxPlatform::ReadFile(folder.File("a.jpg")).bytes, "old");
        EXPECT_EQ(SxPlatform::ListDirectory(folder.Path()), std::vector<std::string>{"a.jpg"});
    }
    ASSERT_TRUE(SxSaveCGImageAsJPEG(noise, Q(folder.File("a.jpg"))).ok());
    EXPECT_GT(SxPlatform::ReadFile(folder.File("a.jpg")).bytes.size(), size_t(1) << 20);
}

TEST(QtWriters, ByExtension) {
    ScratchFolder folder;
    const auto image = Opaque(8, 4);
    struct Case {
        const char* name;
        bool written;
        const char* magic;
    };
    const Case cases[] = {
        {"a.jpg", true, "\xFF\xD8\xFF"}, {"b.JPG", true, "\xFF\xD8\xFF"}, {"c.png", true, "\x89PNG"},
        {"d.PNG", true, "\x89PNG"},      {"e.tif", true, "II*"},          {"f.TIFF", true, "II*"},
        {"g.tiff", true, "II*"},         {"h.jpeg", false, ""},           {"i.gif", false, ""},
        {"noextension", false, ""},      {"j.png.bak", false, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(SxSaveImageByExtension(*image, Q(folder.File(c.name))).ok(), c.written);
        const SxPlatform::FileRead file = SxPlatform::ReadFile(folder.File(c.name));
        EXPECT_EQ(file.status.ok(), c.written);
        if (file.status.ok()) {
            EXPECT_EQ(file.bytes.substr(0, std::strlen(c.magic)), c.magic);
        }
    }
    EXPECT_EQ(TiffTag(SxPlatform::ReadFile(folder.File("e.tif")).bytes, 259), 5);
    // JPEG from the image's own rows is the file the platform image gives,
    // translucent pixels included (their colour bytes as they lie).
    const auto translucent = Translucent();
    ASSERT_TRUE(SxSaveImageByExtension(*translucent, Q(folder.File("t.jpg"))).ok());
    ASSERT_TRUE(SxSaveCGImageAsJPEG(CreateCGImage(*translucent, true), Q(folder.File("u.jpg"))).ok());
    EXPECT_TRUE(SxPlatform::ReadFile(folder.File("t.jpg")).bytes == SxPlatform::ReadFile(folder.File("u.jpg")).bytes);
}

TEST(QtWriters, FailuresAreReported) {
    ScratchFolder folder;
    const auto image = Opaque(2, 2);
    const QImage platform = CreateCGImage(*image, true);
    EXPECT_FALSE(SxSaveCGImageAsPNG(platform, Q(folder.File("missing/folder/a.png"))).ok());
    EXPECT_FALSE(SxSaveCGImageAsJPEG(QImage(), Q(folder.File("empty.jpg"))).ok());
    EXPECT_FALSE(SxSaveCGImageAsTIFF(platform, QString()).ok());
    EXPECT_FALSE(SxSaveImageByExtension(SxImageRgbaBytes(), Q(folder.File("empty.png"))).ok());
    EXPECT_EQ(SxSaveImageByExtension(SxImageRgbaBytes(), Q(folder.File("empty.jpg"))).code, SxWriteError::NoPicture);
    EXPECT_EQ(SxSaveImageByExtension(*image, Q(folder.File("missing/folder/a.jpg"))).message, "No such file or directory");
    EXPECT_FALSE(SxPlatform::FileExists(folder.File("empty.jpg")));
    EXPECT_FALSE(SxPlatform::FileExists(folder.File("empty.png")));

    // A failed write leaves an existing file as it was.
    folder.Write("keep.png", "old");
    EXPECT_FALSE(SxSaveCGImageAsPNG(QImage(), Q(folder.File("keep.png"))).ok());
    EXPECT_EQ(SxPlatform::ReadFile(folder.File("keep.png")).bytes, "old");
}
