// The PNG export's encoder: its bands of rows joined into one zlib stream
// must make a standard file that independent readers (ImageMagick, Qt and
// zlib's own inflate with its Adler-32 check) give back exactly, whatever the
// number of bands and threads.

#include <gtest/gtest.h>
#include <zlib.h>

#include <QImage>

#include <cstring>
#include <utility>
#include <string>
#include <vector>

#include "Foundation/SxByteSink.h"
#include "Formats/SxPictureFormats.h"
#include "Formats/SxPngEncoder.h"
#include "Platform/SxQtImage.h"
#include "support/ForcedThreads.h"
#include "support/MagickCodec.h"
#include "support/RandomImages.h"
#include "support/TestImages.h"

namespace {

struct Chunk {
    std::string type;
    std::string data;
    bool crcOk = false;
};

uint32_t U32(const std::string& s, size_t p) {
    return uint32_t(uint8_t(s[p])) << 24 | uint32_t(uint8_t(s[p + 1])) << 16 | uint32_t(uint8_t(s[p + 2])) << 8 |
           uint32_t(uint8_t(s[p + 3]));
}

std::vector<Chunk> Chunks(const std::string& png) {
    std::vector<Chunk> chunks;
    size_t p = 8;
    while (p + 12 <= png.size()) {
        const size_t n = U32(png, p);
        if (p + 12 + n > png.size()) break;
        Chunk c{png.substr(p + 4, 4), png.substr(p + 8, n)};
        const uLong crc = crc32(0, reinterpret_cast<const Bytef*>(png.data() + p + 4), uInt(n + 4));
        c.crcOk = crc == U32(png, p + 8 + n);
        chunks.push_back(std::move(c));
        p += 12 + n;
    }
    return chunks;
}

// The encoder on a QImage's rows, at its resolution.
SxPngEncoding EncodeRows(const QImage& image) {
    return SxEncodePng(SxQImageRows(image), {image.dotsPerMeterX(), image.dotsPerMeterY()});
}

std::string Encode(const QImage& image) {
    const SxPngEncoding encoded = EncodeRows(image);
    EXPECT_TRUE(encoded.status.ok()) << encoded.status.message;
    const SxEncodedPng* png = encoded.png.get();
    if (!png) return {};
    std::string bytes;
    SxPlatform::StringSink sink(&bytes);
    EXPECT_TRUE(png->WriteTo(sink));
    EXPECT_EQ(bytes.size(), png->Size());
    return bytes;
}

// The filtered rows the zlib stream of the IDAT chunks holds; the inflate
// fails on a broken stream or a wrong Adler-32.
std::string Inflated(const std::vector<Chunk>& chunks, size_t expected) {
    std::string stream;
    for (const Chunk& c : chunks) {
        if (c.type == "IDAT") stream += c.data;
    }
    std::string out(expected + 1, '\0');
    uLongf outBytes = uLongf(out.size());
    const int rc = uncompress(reinterpret_cast<Bytef*>(out.data()), &outBytes,
                              reinterpret_cast<const Bytef*>(stream.data()), uLong(stream.size()));
    EXPECT_EQ(rc, Z_OK);
    out.resize(outBytes);
    return out;
}

std::vector<SxColorWord> WordsOf(const MagickPicture& p) {
    std::vector<SxColorWord> words;
    for (const SxRgbaBytes& px : p.pixels) words.push_back(SxColorWordOf(px));
    return words;
}

std::vector<SxColorWord> WordsOf(const QImage& argb) {
    std::vector<SxColorWord> words;
    for (int y = 0; y < argb.height(); ++y) {
        const QRgb* row = reinterpret_cast<const QRgb*>(argb.constScanLine(y));
        for (int x = 0; x < argb.width(); ++x) {
            words.push_back(SxMakeColorWord(uint8_t(qAlpha(row[x])), uint8_t(qRed(row[x])), uint8_t(qGreen(row[x])),
                                            uint8_t(qBlue(row[x]))));
        }
    }
    return words;
}

// Random pixels with runs of one colour and of transparent pixels, so that
// every filter and long matches occur.
std::unique_ptr<SxImageRgbaBytes> Picture(int w, int h, uint32_t seed) {
    auto image = RandomTestImage(w, h, seed);
    for (int64_t i = 0; i < image->PixelCount(); ++i) {
        if ((i / 97) % 3 == 1) image->pixels[i] = SxRgbaBytes(255, 10, 200, 30);
        if ((i / 61) % 5 == 2) image->pixels[i].alpha = 0;
    }
    return image;
}

}  // namespace

TEST(PngEncoder, ReadersGiveBackThePixelsOfEveryBand) {
    struct Size {
        int width, height;
    };
    // One band; many bands of several rows; a row per band (wider than the
    // band size) with a deflate window reaching over several rows.
    const Size sizes[] = {{1, 1}, {3, 2}, {300, 1000}, {1000, 300}, {270000, 3}};
    for (const Size size : sizes) {
        SCOPED_TRACE(testing::Message() << size.width << "x" << size.height);
        const auto image = Picture(size.width, size.height, uint32_t(size.width * 7 + size.height));
        const QImage platform = CreateCGImage(*image, true);
        const std::string png = Encode(platform);
        ASSERT_FALSE(png.empty());

        ASSERT_EQ(png.substr(0, 8), std::string("\x89PNG\r\n\x1A\n", 8));
        const std::vector<Chunk> chunks = Chunks(png);
        ASSERT_GE(chunks.size(), 3u);
        for (const Chunk& c : chunks) EXPECT_TRUE(c.crcOk) << c.type;
        EXPECT_EQ(chunks.front().type, "IHDR");
        EXPECT_EQ(chunks.back().type, "IEND");
        const std::string& ihdr = chunks.front().data;
        EXPECT_EQ(int(U32(ihdr, 0)), size.width);
        EXPECT_EQ(int(U32(ihdr, 4)), size.height);
        EXPECT_EQ(ihdr.substr(8), std::string("\x08\x06\x00\x00\x00", 5));  // 8-bit RGBA, not interlaced
        EXPECT_EQ(Inflated(chunks, size_t(size.height) * (size_t(size.width) * 4 + 1)).size(),
                  size_t(size.height) * (size_t(size.width) * 4 + 1));

        if (size.width <= 16000) {  // ImageMagick's policy refuses wider pictures
            const MagickPicture magick = MagickDecode(png);
            ASSERT_EQ(magick.width, size.width);
            EXPECT_TRUE(WordsOf(magick) == Words(*image));
        }

        QImage qt;
        ASSERT_TRUE(qt.loadFromData(reinterpret_cast<const uchar*>(png.data()), int(png.size()), "png"));
        EXPECT_TRUE(WordsOf(qt.convertToFormat(QImage::Format_ARGB32)) == Words(*image));
    }
}

TEST(PngEncoder, KeepsTheResolutionAsQtWritesIt) {
    const auto image = Picture(5, 4, 3);
    QImage platform = CreateCGImage(*image, true);
    platform.setDotsPerMeterX(3937);
    platform.setDotsPerMeterY(2835);
    std::string phys;
    for (const Chunk& c : Chunks(Encode(platform))) {
        if (c.type == "pHYs") phys = c.data;
    }
    EXPECT_EQ(phys, std::string("\x00\x00\x0F\x61\x00\x00\x0B\x13\x01", 9));

    const std::string png = Encode(platform);
    QImage back;
    ASSERT_TRUE(back.loadFromData(reinterpret_cast<const uchar*>(png.data()), int(png.size()), "png"));
    EXPECT_EQ(back.dotsPerMeterX(), 3937);
    EXPECT_EQ(back.dotsPerMeterY(), 2835);
}

TEST(PngEncoder, FileDoesNotDependOnTheThreads) {
    const auto image = Picture(700, 900, 5);
    const QImage platform = CreateCGImage(*image, true);
    ExpectSameBytesOnThreads([&] { return Encode(platform); });
}

TEST(PngEncoder, RefusesWhatItCannotWrite) {
    const SxPngEncoding empty = SxEncodePng(SxPixelRowSource{}, {});
    EXPECT_EQ(empty.png, nullptr);
    EXPECT_EQ(empty.status.code, SxWriteError::NoPicture);
    EXPECT_EQ(empty.status.message, "there is no picture to write");
}

// The table of picture formats names this encoder as PNG's writer for
// straight alpha at the default compression only: an opaque or premultiplied
// picture, or one with a compression of its own, is Qt's writer's (which
// stores an opaque one as RGB).
TEST(PngEncoder, TheTableNamesItForStraightAlphaAtTheDefaultCompression) {
    QImage image(4, 4, QImage::Format_ARGB32);
    image.fill(Qt::red);
    SxPictureWrite picture;
    picture.rows = SxQImageRows(image);
    EXPECT_EQ(SxPictureWriterFor(SxPictureFormat::Png, picture), &SxWritePng);
    for (const SxArgbWords alpha : {SxArgbWords::Opaque, SxArgbWords::Premultiplied}) {
        SxPictureWrite other = picture;
        other.alpha = alpha;
        EXPECT_EQ(SxPictureWriterFor(SxPictureFormat::Png, other), nullptr);
    }
    SxPictureWrite compressed = picture;
    compressed.compression = 9;
    EXPECT_EQ(SxPictureWriterFor(SxPictureFormat::Png, compressed), nullptr);
    EXPECT_EQ(SxPictureWriterFor(SxPictureFormat::Tiff, picture), nullptr);
    EXPECT_NE(SxPictureWriterFor(SxPictureFormat::Jpeg, compressed), nullptr);
}

// The encoder reads rows where they lie, as the JPEG encoder does: the
// library's own pixels (alpha first) give the file a QImage of the same
// straight-alpha pixels gives, at any stride.
TEST(PngEncoder, ReadsTheLibrarysRowsLikeAQImagesRows) {
    const auto pixels = Picture(301, 77, 5);
    QImage image(301, 77, QImage::Format_ARGB32);
    image.setDotsPerMeterX(2835);
    image.setDotsPerMeterY(3780);
    for (int y = 0; y < 77; ++y) {
        for (int x = 0; x < 301; ++x) {
            const SxRgbaBytes p = pixels->pixels[size_t(y) * 301 + size_t(x)];
            reinterpret_cast<QRgb*>(image.scanLine(y))[x] = qRgba(p.red, p.green, p.blue, p.alpha);
        }
    }
    const std::string fromImage = Encode(image);
    std::vector<SxRgbaBytes> padded(size_t(305) * 77);
    for (int y = 0; y < 77; ++y) std::memcpy(padded.data() + size_t(y) * 305, pixels->pixels + size_t(y) * 301, 301 * 4);
    for (const auto& [first, stride] : {std::pair{reinterpret_cast<const uint8_t*>(pixels->pixels), size_t(301) * 4},
                                        std::pair{reinterpret_cast<const uint8_t*>(padded.data()), size_t(305) * 4}}) {
        SCOPED_TRACE(stride);
        SxPixelRowSource rows;
        rows.first = first;
        rows.stride = stride;
        rows.width = 301;
        rows.height = 77;
        rows.layout = SxPixelLayout::Argb;
        const SxPngEncoding encoded = SxEncodePng(rows, {2835, 3780});
        ASSERT_TRUE(encoded.status.ok()) << encoded.status.message;
        std::string bytes;
        SxPlatform::StringSink sink(&bytes);
        ASSERT_TRUE(encoded.png->WriteTo(sink));
        EXPECT_TRUE(bytes == fromImage);
    }
}
