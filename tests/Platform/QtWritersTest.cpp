// Every writer's file is read back by ImageMagick, which decodes independently
// of Qt; the JPEG tables and the TIFF compression tag are read from the bytes.

#include <gtest/gtest.h>

#include <QString>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "Foundation/SxFiles.h"
#include "Platform/SxQtImage.h"
#include "Platform/SxQtWriters.h"
#include "support/Fixtures.h"
#include "support/MagickCodec.h"
#include "support/TestImages.h"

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

TEST(QtWriters, JpegAtHighestQuality) {
    ScratchFolder folder;
    const auto image = Opaque(32, 16);
    ASSERT_TRUE(SxSaveCGImageAsJPEG(CreateCGImage(*image, true), Q(folder.File("a.jpg"))).ok());
    const std::string bytes = SxPlatform::ReadFile(folder.File("a.jpg")).bytes;
    const std::vector<int> tables = QuantisationValues(bytes);
    ASSERT_GE(tables.size(), 64u);
    EXPECT_EQ(tables, std::vector<int>(tables.size(), 1));
    const MagickPicture back = MagickDecode(bytes);
    ASSERT_EQ(back.width, 32);
    ASSERT_EQ(back.height, 16);
    const std::vector<SxColorWord> expected = Words(*image);
    const std::vector<SxColorWord> got = WordsOf(back);
    // Only the chroma subsampling loses anything at quality 1.0.
    for (size_t i = 0; i < got.size(); ++i) {
        EXPECT_EQ(SxWordAlpha(got[i]), 255);
        EXPECT_NEAR(SxWordRed(got[i]), SxWordRed(expected[i]), 8) << i;
        EXPECT_NEAR(SxWordGreen(got[i]), SxWordGreen(expected[i]), 8) << i;
        EXPECT_NEAR(SxWordBlue(got[i]), SxWordBlue(expected[i]), 8) << i;
    }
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
}

TEST(QtWriters, FailuresAreReported) {
    ScratchFolder folder;
    const auto image = Opaque(2, 2);
    const QImage platform = CreateCGImage(*image, true);
    EXPECT_FALSE(SxSaveCGImageAsPNG(platform, Q(folder.File("missing/folder/a.png"))).ok());
    EXPECT_FALSE(SxSaveCGImageAsJPEG(QImage(), Q(folder.File("empty.jpg"))).ok());
    EXPECT_FALSE(SxSaveCGImageAsTIFF(platform, QString()).ok());
    EXPECT_FALSE(SxSaveImageByExtension(SxImageRgbaBytes(), Q(folder.File("empty.png"))).ok());
    EXPECT_FALSE(SxPlatform::FileExists(folder.File("empty.png")));

    // A failed write leaves an existing file as it was.
    folder.Write("keep.png", "old");
    EXPECT_FALSE(SxSaveCGImageAsPNG(QImage(), Q(folder.File("keep.png"))).ok());
    EXPECT_EQ(SxPlatform::ReadFile(folder.File("keep.png")).bytes, "old");
}
