// The PNG decoder of Formats (libpng) against Qt's PNG reader, which decoded
// PNGs before: every kind of PNG gives the pixels Qt's picture converted to
// ours gave. And PNGs cut short, or with chunks that claim more than the file
// holds, or that cover a long tail.

#include <gtest/gtest.h>

#include <QBuffer>
#include <QByteArray>
#include <QImageReader>

#include <sys/types.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "Formats/SxOpenPicture.h"
#include "Formats/SxPictureFiles.h"
#include "Formats/SxPhotoOrientation.h"
#include "Formats/SxPictureFormats.h"
#include "Formats/SxPictureSource.h"
#include "Formats/SxPngChunks.h"
#include "Formats/SxPngDecoder.h"
#include "Foundation/SxSystem.h"
#include "Platform/SxQtDecoder.h"
#include "Platform/SxQtImage.h"
#include "support/Fixtures.h"
#include "support/HostilePictures.h"
#include "support/OpenedPictures.h"
#include "support/OrientedFiles.h"
#include "support/TestImages.h"

namespace {

// A PNG made here, sample by sample: any colour type, bit depth and
// interlace, with a palette, transparency and gamma as asked.
struct MadePng {
    int width = 13, height = 7;
    int type = 2;  // 0 grey, 2 RGB, 3 palette, 4 grey and alpha, 6 RGBA
    int depth = 8;
    bool interlaced = false;
    int paletteSize = 0;    // entries of the palette (type 3)
    int alphaEntries = 0;   // palette entries with an alpha of their own
    bool colourKey = false;  // a transparent grey or RGB value: the samples of the pixel at (3, 2)
    int keyOutOfRange = -1;  // else this transparent grey level
    uint32_t gamma = 0;      // the gAMA chunk's value (100000 x), none when 0
    bool filtered = false;   // rows filtered in turn by each of the five filters, else by none

    int Channels() const { return type == 0 || type == 3 ? 1 : type == 2 ? 3 : type == 4 ? 2 : 4; }

    // Sample c of the pixel at (x, y), below 2^depth; a palette index may
    // lie beyond the palette.
    uint32_t Sample(int x, int y, int c) const {
        const uint32_t mask = depth == 16 ? 0xFFFFu : (1u << depth) - 1;
        if (type == 3) return uint32_t(x * 3 + y * 5) % uint32_t(std::min(paletteSize + 2, 1 << depth));
        const uint32_t v = depth == 16 ? uint32_t(x * 7919 + y * 10477 + c * 15485 + (x * y) * 131)
                                       : uint32_t(x * 37 + y * 101 + c * 59 + x * y);
        return v & mask;
    }

    // The row filtered by `filter` (0 none, 1 sub, 2 up, 3 average, 4
    // Paeth) against the row above it, `bpp` bytes a whole pixel.
    std::string Filter(const std::string& row, const std::string& prior, int filter) const {
        const size_t bpp = size_t(std::max(1, Channels() * depth / 8));
        std::string out(row.size(), '\0');
        for (size_t i = 0; i < row.size(); ++i) {
            const int a = i >= bpp ? uint8_t(row[i - bpp]) : 0, b = uint8_t(prior[i]);
            const int c = i >= bpp ? uint8_t(prior[i - bpp]) : 0;
            const int pa = std::abs(b - c), pb = std::abs(a - c), pc = std::abs(a + b - 2 * c);
            const int predictor[5] = {0, a, b, (a + b) / 2, pa <= pb && pa <= pc ? a : pb <= pc ? b : c};
            out[i] = char(uint8_t(row[i]) - predictor[filter]);
        }
        return out;
    }

    std::string Bytes() const {
        std::string png = "\x89PNG\r\n\x1A\n";
        std::string header;
        hostile::PutBig32(header, uint32_t(width));
        hostile::PutBig32(header, uint32_t(height));
        header += {char(depth), char(type), '\0', '\0', char(interlaced ? 1 : 0)};
        hostile::PngChunk(png, "IHDR", header);
        if (gamma) {
            std::string g;
            hostile::PutBig32(g, gamma);
            hostile::PngChunk(png, "gAMA", g);
        }
        if (type == 3) {
            std::string palette, alpha;
            for (int i = 0; i < paletteSize; ++i) {
                palette += {char(i * 40 + 3), char(255 - i * 17), char(i * i)};
                if (i < alphaEntries) alpha += char(i * 255 / std::max(1, alphaEntries - 1));
            }
            hostile::PngChunk(png, "PLTE", palette);
            if (!alpha.empty()) hostile::PngChunk(png, "tRNS", alpha);
        }
        if (colourKey || keyOutOfRange >= 0) {
            std::string key;
            for (int c = 0; c < (type == 0 ? 1 : 3); ++c) {
                const uint32_t v = keyOutOfRange >= 0 ? uint32_t(keyOutOfRange) : Sample(3, 2, c);
                key += {char(v >> 8), char(v & 255)};
            }
            hostile::PngChunk(png, "tRNS", key);
        }
        std::string raw;
        static constexpr int kStart[7][2] = {{0, 0}, {4, 0}, {0, 4}, {2, 0}, {0, 2}, {1, 0}, {0, 1}};
        static constexpr int kStep[7][2] = {{8, 8}, {8, 8}, {4, 8}, {4, 4}, {2, 4}, {2, 2}, {1, 2}};
        for (int pass = 0; pass < (interlaced ? 7 : 1); ++pass) {
            const int x0 = interlaced ? kStart[pass][0] : 0, y0 = interlaced ? kStart[pass][1] : 0;
            const int dx = interlaced ? kStep[pass][0] : 1, dy = interlaced ? kStep[pass][1] : 1;
            if (x0 >= width || y0 >= height) continue;
            std::string prior;
            for (int y = y0; y < height; y += dy) {
                std::string line;
                uint32_t bits = 0;
                int count = 0;
                for (int x = x0; x < width; x += dx) {
                    for (int c = 0; c < Channels(); ++c) {
                        const uint32_t v = Sample(x, y, c);
                        if (depth == 16) {
                            line += {char(v >> 8), char(v & 255)};
                            continue;
                        }
                        bits = (bits << depth) | v;
                        count += depth;
                        if (count == 8) {
                            line += char(bits);
                            bits = 0;
                            count = 0;
                        }
                    }
                }
                if (count > 0) line += char(bits << (8 - count));
                const int filter = filtered ? y % 5 : 0;
                raw += char(filter);
                raw += Filter(line, prior.empty() ? std::string(line.size(), '\0') : prior, filter);
                prior = line;
            }
        }
        std::string deflated(compressBound(uLong(raw.size())), '\0');
        uLongf length = uLongf(deflated.size());
        compress2(reinterpret_cast<Bytef*>(deflated.data()), &length, reinterpret_cast<const Bytef*>(raw.data()),
                  uLong(raw.size()), 6);
        deflated.resize(length);
        hostile::PngChunk(png, "IDAT", deflated);
        hostile::PngChunk(png, "IEND", {});
        return png;
    }
};

// Qt's reader, as the program read PNGs before: its picture converted to ours.
QImage QtRead(const std::string& bytes) {
    QByteArray data(bytes.data(), qsizetype(bytes.size()));
    QBuffer buffer(&data);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer, "png");
    return reader.read();
}

std::vector<SxAlphaByte> Levels(const SxImageAlphaByte& image) {
    return std::vector<SxAlphaByte>(image.data, image.data + image.PixelCount());
}

std::unique_ptr<SxImageRgbaBytes> Decode(const std::string& bytes, SxPictureError* error) {
    return std::unique_ptr<SxImageRgbaBytes>(Take(SxDecodePictureRgba(bytes), error));
}

}  // namespace

// Every kind of PNG: grey of each depth, with a transparent level (also one
// its depth cannot hold), grey and alpha, RGB and RGBA of 8 and 16 bits,
// with a transparent colour, palettes of each depth with and without their
// own alphas and with indices beyond them, interlaced, with gamma (which Qt
// did not apply, nor does the decoder). Every filter on every layout of
// samples. Colour and grey pixels alike.
TEST(PngDecoder, EveryKindGivesTheSamePixelsAsQtsReader) {
    std::vector<std::pair<std::string, MadePng>> kinds;
    for (int depth : {1, 2, 4, 8, 16}) {
        kinds.push_back({"grey " + std::to_string(depth), MadePng{.type = 0, .depth = depth}});
        MadePng keyed{.type = 0, .depth = depth, .colourKey = true};
        kinds.push_back({"grey with a transparent level " + std::to_string(depth), keyed});
    }
    kinds.push_back({"grey 2 with a level beyond its depth", MadePng{.type = 0, .depth = 2, .keyOutOfRange = 5}});
    kinds.push_back({"grey 8 with a level beyond its depth", MadePng{.type = 0, .depth = 8, .keyOutOfRange = 300}});
    for (int depth : {8, 16}) {
        const std::string d = " " + std::to_string(depth);
        kinds.push_back({"RGB" + d, MadePng{.type = 2, .depth = depth}});
        if (depth == 8) {
            kinds.push_back({"RGB with a transparent colour" + d, MadePng{.type = 2, .depth = depth, .colourKey = true}});
        }
        kinds.push_back({"grey and alpha" + d, MadePng{.type = 4, .depth = depth}});
        kinds.push_back({"RGBA" + d, MadePng{.type = 6, .depth = depth}});
        kinds.push_back({"RGBA interlaced" + d, MadePng{.type = 6, .depth = depth, .interlaced = true}});
        kinds.push_back({"RGB interlaced" + d, MadePng{.type = 2, .depth = depth, .interlaced = true}});
        kinds.push_back({"grey interlaced" + d, MadePng{.type = 0, .depth = depth, .interlaced = true}});
    }
    for (int depth : {1, 2, 4, 8}) {
        const std::string d = " " + std::to_string(depth);
        const int full = 1 << depth;
        kinds.push_back({"palette" + d, MadePng{.type = 3, .depth = depth, .paletteSize = full}});
        kinds.push_back({"palette with alphas" + d,
                         MadePng{.type = 3, .depth = depth, .paletteSize = full, .alphaEntries = std::max(1, full / 2)}});
        kinds.push_back({"palette shorter than its indices" + d,
                         MadePng{.type = 3, .depth = depth, .paletteSize = std::max(1, full / 2 - 1), .alphaEntries = 1}});
        kinds.push_back({"palette interlaced" + d,
                         MadePng{.type = 3, .depth = depth, .interlaced = true, .paletteSize = full, .alphaEntries = 2}});
    }
    kinds.push_back({"palette of one colour 1", MadePng{.type = 3, .depth = 1, .paletteSize = 1}});
    kinds.push_back({"RGB with gamma 1.0", MadePng{.type = 2, .gamma = 100000}});
    kinds.push_back({"RGBA 16 with gamma 2.2", MadePng{.type = 6, .depth = 16, .gamma = 45455}});
    kinds.push_back({"grey 16 with gamma 1.8", MadePng{.type = 0, .depth = 16, .gamma = 55556}});
    kinds.push_back({"one pixel interlaced", MadePng{.width = 1, .height = 1, .type = 6, .interlaced = true}});
    kinds.push_back({"RGBA 16 of 37 x 29", MadePng{.width = 37, .height = 29, .type = 6, .depth = 16}});
    // The rows are unfiltered and their samples turned into pixels by the
    // decoder: every filter on every layout of samples, of pictures one
    // pixel wide, narrower than a byte's pixels and wider, interlaced or not.
    const struct {
        int type, depth;
    } layouts[] = {{0, 1}, {0, 2}, {0, 4}, {0, 8}, {0, 16}, {2, 8}, {2, 16}, {3, 1},
                   {3, 2}, {3, 4}, {3, 8}, {4, 8}, {4, 16}, {6, 8}, {6, 16}};
    for (const auto& layout : layouts) {
        for (const bool interlaced : {false, true}) {
            for (const int width : {1, 3, 13}) {
                for (const bool filtered : {true, false}) {
                    MadePng made{.width = width, .height = 11, .type = layout.type, .depth = layout.depth,
                                 .interlaced = interlaced, .filtered = filtered};
                    if (layout.type == 3) made.paletteSize = 1 << layout.depth, made.alphaEntries = 2;
                    kinds.push_back({std::string(filtered ? "filtered" : "unfiltered") + ", type " +
                                         std::to_string(layout.type) + " of " + std::to_string(layout.depth) + " bits, " +
                                         std::to_string(width) + " wide" + (interlaced ? ", interlaced" : ""),
                                     made});
                }
            }
        }
    }

    for (const auto& [name, made] : kinds) {
        SCOPED_TRACE(name);
        const std::string bytes = made.Bytes();
        const QImage qt = QtRead(bytes);
        ASSERT_FALSE(qt.isNull());
        const std::unique_ptr<SxImageRgbaBytes> before(SxImageRgbaBytesFromQImage(qt));
        const std::unique_ptr<SxImageAlphaByte> beforeGrey(SxImageAlphaByteFromQImage(qt));
        SxPictureError error = SxPictureError::Damaged;
        const std::unique_ptr<SxImageRgbaBytes> colour = Decode(bytes, &error);
        ASSERT_NE(colour, nullptr);
        EXPECT_EQ(error, SxPictureError::None);
        EXPECT_EQ(Words(*colour), Words(*before));
        const std::unique_ptr<SxImageAlphaByte> grey(Take(SxDecodePictureGrey(bytes), &error));
        ASSERT_NE(grey, nullptr);
        EXPECT_EQ(Levels(*grey), Levels(*beforeGrey));
    }
}

// A 16-bit RGB PNG with a transparent colour (a case Qt's reader got wrong):
// every sample scaled to 8 bits, rounded (v / 257), the pixels opaque but
// those of the transparent colour, which are transparent black.
TEST(PngDecoder, SixteenBitRgbWithATransparentColour) {
    const MadePng keyed{.type = 2, .depth = 16, .colourKey = true};
    const auto eight = [](uint32_t v) { return uint8_t((v + 128) / 257); };
    std::vector<SxColorWord> expected;
    int transparent = 0;
    for (int y = 0; y < keyed.height; ++y) {
        for (int x = 0; x < keyed.width; ++x) {
            bool key = true;
            for (int c = 0; c < 3; ++c) key = key && keyed.Sample(x, y, c) == keyed.Sample(3, 2, c);
            transparent += key;
            expected.push_back(key ? SxColorWord(0)
                                   : SxMakeColorWord(255, eight(keyed.Sample(x, y, 0)), eight(keyed.Sample(x, y, 1)),
                                                     eight(keyed.Sample(x, y, 2))));
        }
    }
    ASSERT_GE(transparent, 1);
    SxPictureError error = SxPictureError::Damaged;
    const std::unique_ptr<SxImageRgbaBytes> image = Decode(keyed.Bytes(), &error);
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(error, SxPictureError::None);
    EXPECT_EQ(Words(*image), expected);
}

// A PNG cut in its image data opens as damaged with the rows it holds, the
// rest transparent; Qt's reader gave none of it. Cut after its data (before
// or in its end chunk), it is whole but damaged.
TEST(PngDecoder, CutInItsDataOpensWithTheRowsItHolds) {
    const std::string png = MadePng{.width = 64, .height = 48, .type = 6}.Bytes();
    SxPictureError error = SxPictureError::Damaged;
    const std::unique_ptr<SxImageRgbaBytes> whole = Decode(png, &error);
    ASSERT_NE(whole, nullptr);
    const std::vector<SxColorWord> wholeWords = Words(*whole);
    const size_t data = png.find("IDAT") + 4;
    const std::unique_ptr<SxImageRgbaBytes> cut = Decode(png.substr(0, data + (png.size() - data) / 2), &error);
    ASSERT_NE(cut, nullptr);
    EXPECT_EQ(error, SxPictureError::Damaged);
    const std::vector<SxColorWord> words = Words(*cut);
    size_t rows = 0;
    while (rows < 48 && std::equal(words.begin() + rows * 64, words.begin() + rows * 64 + 64, wholeWords.begin() + rows * 64)) ++rows;
    EXPECT_GT(rows, 5u);
    EXPECT_LT(rows, 48u);
    for (size_t i = (rows + 1) * 64; i < words.size(); ++i) ASSERT_EQ(words[i], 0u) << i;

    for (size_t end : {png.size() - 12, png.size() - 4}) {
        const std::unique_ptr<SxImageRgbaBytes> after = Decode(png.substr(0, end), &error);
        ASSERT_NE(after, nullptr);
        EXPECT_EQ(error, SxPictureError::Damaged);
        EXPECT_EQ(Words(*after), wholeWords);
    }
}

// A real 16 x 16 PNG whose end chunk is replaced by a text chunk's header
// claiming 2^31 - 1 (or 600,000,000) bytes is a file cut after its picture:
// whole, damaged. Qt's reader allocated and cleared what the chunk claimed
// (14 s and 2 GB) before refusing it. The same claim before the image data
// is a file cut before its pixels.
TEST(PngDecoder, TextChunkClaimingMoreThanTheFileIsACut) {
    SxPictureError error = SxPictureError::None;
    const std::unique_ptr<SxImageRgbaBytes> whole = Decode(hostile::Encode(hostile::Gradient(16, 16), "png"), &error);
    ASSERT_NE(whole, nullptr);
    for (uint32_t claimed : {uint32_t(0x7FFFFFFF), uint32_t(600000000)}) {
        const std::unique_ptr<SxImageRgbaBytes> image = Decode(hostile::PngWithTextClaiming(claimed), &error);
        ASSERT_NE(image, nullptr);
        EXPECT_EQ(error, SxPictureError::Damaged);
        EXPECT_EQ(Words(*image), Words(*whole));
    }
    const std::string png = hostile::Encode(hostile::Gradient(16, 16), "png");
    std::string before = png.substr(0, png.find("IDAT") - 4);
    hostile::PutBig32(before, 0x7FFFFFFF);
    before += "zTXt";
    before += png.substr(png.find("IDAT") - 4);
    EXPECT_EQ(Decode(before, &error), nullptr);
    EXPECT_EQ(error, SxPictureError::Truncated);
}

// A 16 x 16 PNG in a sparse file of 64 MiB whose text chunk or image data
// chunk covers the tail opens having read little of it: the text chunk is
// passed over unread, the image data is read only as far as the rows take
// (its deflate stream ends with them, or breaks on the zeros after them).
// Each used to be read whole (and the text chunk allocated twice). The file
// ends without its end chunk: whole pixels, damaged, as from memory.
TEST(PngDecoder, ChunksCoveringALongTailAreNotRead) {
    ScratchFolder folder;
    constexpr off_t kSize = off_t(64) << 20;
    SxPictureError error = SxPictureError::None;
    const std::unique_ptr<SxImageRgbaBytes> whole = Decode(hostile::Encode(hostile::Gradient(16, 16), "png"), &error);
    ASSERT_NE(whole, nullptr);
    const struct {
        const char* name;
        std::string start;
        bool gradient;  // the gradient's own pixels (the endless stream holds other rows)
    } cases[] = {
        {"text.png", hostile::PngWithTextOverTail(uint64_t(kSize)), true},
        {"data.png", hostile::PngWithDataOverTail(uint64_t(kSize)), true},
        {"endless.png", hostile::PngWithEndlessDataOverTail(uint64_t(kSize)), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        folder.Write(c.name, c.start);
        ASSERT_EQ(::truncate(folder.File(c.name).c_str(), kSize), 0);
        const uint64_t before = BytesReadSoFar();
        const SxOpenedPicture opened = SxOpenPicture(folder.File(c.name));
        EXPECT_LE(BytesReadSoFar() - before, uint64_t(4) << 20);
        ASSERT_NE(opened.image, nullptr);
        EXPECT_EQ(opened.status.code, SxPictureError::Damaged);
        EXPECT_EQ(opened.image->width, 16);
        if (c.gradient) {
            EXPECT_EQ(Words(*opened.image), Words(*whole));
        }
    }
}

// A 64 x 48 picture whose image data holds its rows and then 1 GiB of
// zeros (1 MB of file) opens whole, as libvips opens it: nothing after the
// last row is inflated (libpng inflated all of it, seconds).
TEST(PngDecoder, DataAfterTheLastRowIsNotInflated) {
    SxPictureError error = SxPictureError::Damaged;
    const std::unique_ptr<SxImageRgbaBytes> image = Decode(hostile::PngRowsThenGigabyteOfZeros(), &error);
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(error, SxPictureError::None);
    ASSERT_EQ(image->width, 64);
    ASSERT_EQ(image->height, 48);
    const std::string rows = hostile::SmallGradientRows();
    for (int y = 0; y < 48; ++y) {
        for (int x = 0; x < 64; ++x) {
            const char* rgb = rows.data() + size_t(y) * (1 + 64 * 3) + 1 + size_t(x) * 3;
            const SxRgbaBytes expected(255, uint8_t(rgb[0]), uint8_t(rgb[1]), uint8_t(rgb[2]));
            ASSERT_EQ(SxColorWordOf(image->pixels[y * 64 + x]), SxColorWordOf(expected)) << x << ", " << y;
        }
    }
}

// A 16-bit RGBA header of 16384 x 16384 in a sparse file of 64 MiB, its
// image data chunk over the zeros after it: the first two bytes of its data
// start no zlib stream, so it is refused having read little of the file (it
// was read whole).
TEST(PngDecoder, DataThatStartsNoZlibStreamIsRefusedAtOnce) {
    ScratchFolder folder;
    constexpr off_t kSize = off_t(64) << 20;
    folder.Write("header.png", hostile::Png16BitHeaderWithDataOverTail(uint64_t(kSize)));
    ASSERT_EQ(::truncate(folder.File("header.png").c_str(), kSize), 0);
    const uint64_t before = BytesReadSoFar();
    const SxOpenedPicture opened = SxOpenPicture(folder.File("header.png"));
    EXPECT_LE(BytesReadSoFar() - before, uint64_t(1) << 20);
    EXPECT_EQ(opened.image, nullptr);
    EXPECT_EQ(opened.status.code, SxPictureError::NotAPicture);
}

// 1-bit pictures of odd shape: one pixel wide and 65,536 tall, and 65,536
// wide and one tall, interlaced or not: every pixel black, opaque.
TEST(PngDecoder, OneBitPicturesOfOddShape) {
    for (const auto& [w, h] : {std::pair{1u, 65536u}, {65536u, 1u}, {3u, 40000u}}) {
        for (const bool interlaced : {false, true}) {
            SCOPED_TRACE(std::to_string(w) + " x " + std::to_string(h) + (interlaced ? ", interlaced" : ""));
            SxPictureError error = SxPictureError::Damaged;
            const std::unique_ptr<SxImageRgbaBytes> image = Decode(hostile::BlackOneBitPng(w, h, interlaced), &error);
            ASSERT_NE(image, nullptr);
            EXPECT_EQ(error, SxPictureError::None);
            const std::vector<SxColorWord> words = Words(*image);
            EXPECT_EQ(std::count(words.begin(), words.end(), SxColorWordOf(SxRgbaBytes(255, 0, 0, 0))),
                      ptrdiff_t(w) * ptrdiff_t(h));
        }
    }
}

// The decode's scratch (its rows, libpng's and the inflater's memory) comes
// from its source's budget, all of it given back when the decode ends: what
// is left is the budget and what the picture's size added to it. A budget
// too small for it refuses the picture as too large.
TEST(PngDecoder, ScratchComesFromTheSourcesBudget) {
    const std::string tiny = MadePng{.width = 4, .height = 4, .type = 6, .interlaced = true}.Bytes();
    SxPictureSource small(tiny, 4096);
    EXPECT_EQ(SxDecodePng(small).status.code, SxPictureError::TooLarge);
    EXPECT_EQ(small.budget().left(), 4096u + 4 * 4 * kSxScratchPerPixel);
    const std::string png = MadePng{.width = 64, .height = 48, .type = 6, .interlaced = true}.Bytes();
    SxPictureSource enough(png);
    const SxDecodedPixels<SxRgbaBytes> decoded = SxDecodePng(enough);
    ASSERT_NE(decoded.pixels, nullptr);
    EXPECT_EQ(decoded.status.code, SxPictureError::None);
    EXPECT_EQ(enough.budget().left(), kSxDecodeBudgetBytes + 64 * 48 * kSxScratchPerPixel);
}

// A row whose filter byte names no filter ends the rows there: in the first
// row, no picture; later, the rows before it and the rest transparent.
TEST(PngDecoder, ARowOfAFilterNoPngHasEndsTheRows) {
    const std::string rows = hostile::SmallGradientRows();
    const size_t stride = 1 + 64 * 3;
    SxPictureError error = SxPictureError::None;
    const std::unique_ptr<SxImageRgbaBytes> whole = Decode(hostile::PngOfStream(64, 48, 8, 2, false, rows, 0), &error);
    ASSERT_NE(whole, nullptr);
    std::string broken = rows;
    broken[0] = 5;
    EXPECT_EQ(Decode(hostile::PngOfStream(64, 48, 8, 2, false, broken, 0), &error), nullptr);
    EXPECT_EQ(error, SxPictureError::NotAPicture);
    broken = rows;
    broken[10 * stride] = 9;
    const std::unique_ptr<SxImageRgbaBytes> cut = Decode(hostile::PngOfStream(64, 48, 8, 2, false, broken, 0), &error);
    ASSERT_NE(cut, nullptr);
    EXPECT_EQ(error, SxPictureError::Damaged);
    std::vector<SxColorWord> expected = Words(*whole);
    std::fill(expected.begin() + 10 * 64, expected.end(), 0u);
    EXPECT_EQ(Words(*cut), expected);
}

// Pictures whose rows fill several of the decoder's bands (over 2 MiB of
// rows), where the rows of one band are placed while the next is inflated:
// rows filtered by every filter and unfiltered, one pixel wide and wide,
// interlaced or not, give the same pixels on one thread and on every core,
// Qt's reader's (or, taller than it reads, those their samples make). A row
// of a filter no PNG has, or the file's end, in a later band ends the rows
// there: the rows before it, the rest transparent, the same on one thread
// and on many.
TEST(PngDecoder, RowsOfManyBandsGiveTheSamePixelsOnAnyThreads) {
    const std::pair<const char*, MadePng> kinds[] = {
        {"RGBA 8, filtered", MadePng{.width = 1000, .height = 800, .type = 6, .filtered = true}},
        {"RGB 16, filtered, interlaced", MadePng{.width = 1000, .height = 600, .type = 2, .depth = 16, .interlaced = true, .filtered = true}},
        {"grey 1, one pixel wide, filtered", MadePng{.width = 1, .height = 1600000, .type = 0, .depth = 1, .filtered = true}},
        {"grey 1, one pixel wide", MadePng{.width = 1, .height = 1600000, .type = 0, .depth = 1}},
        {"palette 2, five pixels wide, filtered",
         MadePng{.width = 5, .height = 900000, .type = 3, .depth = 2, .paletteSize = 4, .alphaEntries = 2, .filtered = true}},
    };
    for (const auto& [name, made] : kinds) {
        SCOPED_TRACE(name);
        const std::string bytes = made.Bytes();
        // Qt's reader takes no picture taller than a million rows: those are
        // 1-bit grey, each pixel black or white by its sample.
        std::vector<SxColorWord> expected;
        if (made.height <= 1000000) {
            const QImage qt = QtRead(bytes);
            ASSERT_FALSE(qt.isNull());
            expected = Words(*std::unique_ptr<SxImageRgbaBytes>(SxImageRgbaBytesFromQImage(qt)));
        } else {
            for (int y = 0; y < made.height; ++y) {
                for (int x = 0; x < made.width; ++x) {
                    const uint8_t level = uint8_t(made.Sample(x, y, 0) * 255);
                    expected.push_back(SxColorWordOf(SxRgbaBytes(255, level, level, level)));
                }
            }
        }
        for (const int threads : {1, 0}) {
            SCOPED_TRACE(threads == 1 ? "one thread" : "every core");
            SxPlatform::SetThreadCountOverride(threads);
            SxPictureError error = SxPictureError::Damaged;
            const std::unique_ptr<SxImageRgbaBytes> colour = Decode(bytes, &error);
            ASSERT_NE(colour, nullptr);
            EXPECT_EQ(error, SxPictureError::None);
            EXPECT_EQ(Words(*colour), expected);
        }
        SxPlatform::SetThreadCountOverride(0);
    }
    // 64 x 16000 RGB rows (193 bytes each, over 3 MB): one of them names no
    // filter, or the file ends inside the data, far past the first band.
    std::string rows;
    for (int y = 0; y < 16000; ++y) {
        rows += '\0';
        for (int x = 0; x < 64; ++x) rows += {char(x * 4), char(y * 5), char(x ^ y)};
    }
    SxPictureError error = SxPictureError::None;
    const std::unique_ptr<SxImageRgbaBytes> whole = Decode(hostile::PngOfStream(64, 16000, 8, 2, false, rows, 0), &error);
    ASSERT_NE(whole, nullptr);
    std::string broken = rows;
    broken[size_t(12000) * 193] = 9;
    const std::string cut = hostile::PngOfStream(64, 16000, 8, 2, false, rows, 0);
    const struct {
        const char* name;
        std::string png;
        size_t rows;  // the rows before the end, when known
    } ends[] = {
        {"a row of no filter", hostile::PngOfStream(64, 16000, 8, 2, false, broken, 0), 12000},
        {"the file's end", cut.substr(0, cut.size() * 3 / 4), 0},
    };
    for (const auto& end : ends) {
        SCOPED_TRACE(end.name);
        std::vector<std::vector<SxColorWord>> decoded;
        for (const int threads : {1, 0}) {
            SxPlatform::SetThreadCountOverride(threads);
            const std::unique_ptr<SxImageRgbaBytes> image = Decode(end.png, &error);
            ASSERT_NE(image, nullptr);
            EXPECT_EQ(error, SxPictureError::Damaged);
            decoded.push_back(Words(*image));
        }
        SxPlatform::SetThreadCountOverride(0);
        EXPECT_EQ(decoded[0], decoded[1]);
        // The rows before the end as whole, then transparent rows only.
        const std::vector<SxColorWord> expected = Words(*whole);
        const size_t same = size_t(std::mismatch(decoded[0].begin(), decoded[0].end(), expected.begin()).first - decoded[0].begin());
        EXPECT_GT(same, size_t(64) * 6000);
        if (end.rows > 0) {
            EXPECT_EQ(same, end.rows * 64);
        }
        EXPECT_TRUE(std::all_of(decoded[0].begin() + ptrdiff_t(same / 64 * 64), decoded[0].end(), [](SxColorWord w) { return w == 0u; }));
    }
}

// A wide picture of few pixels (6 million, 2% of the most a picture may
// have) opens as its tall turn does: the decode's scratch grows with the
// picture's size, a wide row's as a tall picture's.
TEST(PngDecoder, WidePictureOpensAsItsTallTurnDoes) {
    constexpr int kLong = 6'000'000;
    for (const auto& [w, h] : {std::pair{1, kLong}, {kLong, 1}}) {
        SCOPED_TRACE(std::to_string(w) + " x " + std::to_string(h));
        SxPictureError error = SxPictureError::Damaged;
        const std::unique_ptr<SxImageRgbaBytes> image = Decode(MadePng{.width = w, .height = h, .type = 6}.Bytes(), &error);
        ASSERT_NE(image, nullptr) << int(error);
        EXPECT_EQ(error, SxPictureError::None);
        EXPECT_EQ(image->width, w);
        EXPECT_EQ(image->height, h);
    }
}

// The walks that look for a chunk anywhere (the end chunk, for the bytes that
// can matter; the eXIf chunk) pass over no more chunks than the decoder
// does: behind many empty chunks, an orientation and an end are not looked
// for, and the extent is the whole file (one read a chunk, they took seconds
// over millions).
TEST(PngDecoder, WalksForAChunkPassOverNoMoreThanTheDecoder) {
    const std::string start = MadePng{.width = 8, .height = 4}.Bytes();
    const std::string withoutEnd = start.substr(0, start.size() - 12);
    const SxPictureFormatEntry& png = SxPictureFormatEntryOf(SxPictureFormat::Png);
    const struct {
        unsigned chunks;
        bool found;  // the eXIf and end chunks after them
    } cases[] = {{1000, true}, {2 * kSxPngMostPassedOver - 1, true}, {2 * kSxPngMostPassedOver + 1, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.chunks);
        std::string bytes = withoutEnd;
        std::string empty;
        hostile::PngChunk(empty, "teXt", {});
        bytes.reserve(bytes.size() + c.chunks * empty.size() + (uint64_t(3) << 20));
        for (unsigned i = 0; i < c.chunks; ++i) bytes += empty;
        bytes += oriented::PngChunk("eXIf", oriented::Exif(6));
        hostile::PngChunk(bytes, "IEND", {});
        const uint64_t end = bytes.size();
        bytes += std::string(size_t(2) << 20, '\0');  // a tail past the bytes a picture this small can take
        SxPictureSource source(bytes);
        EXPECT_EQ(png.orientation(source), c.found ? SxOrientation::Rotated90 : SxOrientation::Upright);
        EXPECT_EQ(png.extent(source), c.found ? end : bytes.size());
    }
}
