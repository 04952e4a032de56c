// The picture decoders without Qt, each against ImageMagick's own reading of
// the same file where it reads the same pixels, and the signatures and memory
// budgets that choose and guard them.

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "Formats/SxBmpDecoder.h"
#include "Formats/SxGifDecoder.h"
#include "Formats/SxJpegDecoder.h"
#include "Formats/SxJpegSegments.h"
#include "Formats/SxOpenPicture.h"
#include "Formats/SxPictureFormats.h"
#include "Formats/SxPixelRows.h"
#include "Formats/SxPsdDecoder.h"
#include "support/Fixtures.h"
#include "support/SourceDecodes.h"
#include "support/MagickCodec.h"
#include "support/TestImages.h"

namespace {

// A gradient with straight alpha: opaque, or with every alpha from 0 up.
std::unique_ptr<SxImageRgbaBytes> Gradient(int w, int h, bool opaque) {
    auto image = MakeFilled(w, h, 0);
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            const uint8_t alpha = opaque ? 255 : uint8_t((x * 37 + y * 11) & 255);
            image->pixels[size_t(y) * size_t(w) + size_t(x)] =
                SxRgbaBytes(alpha, uint8_t((x * 7 + y) & 255), uint8_t((y * 5) & 255), uint8_t((x ^ y) & 255));
        }
    }
    return image;
}

template <typename Pixel>
std::vector<SxRgbaBytes> Pixels(const SxDecodedPixels<Pixel>& decoded) {
    return std::vector<SxRgbaBytes>(decoded.pixels.get(), decoded.pixels.get() + size_t(decoded.width) * size_t(decoded.height));
}

}  // namespace

TEST(PictureFormats, SignaturesNameTheFormat) {
    using namespace std::string_view_literals;
    const struct {
        std::string_view bytes;
        SxPictureFormat format;
    } cases[] = {
        {"\xFF\xD8\xFF\xE0"sv, SxPictureFormat::Jpeg},     {"\x89PNG\r\n\x1A\n...."sv, SxPictureFormat::Png},
        {"II*\0...."sv, SxPictureFormat::Tiff},             {"MM\0*...."sv, SxPictureFormat::Tiff},
        {"GIF87a"sv, SxPictureFormat::Gif},                 {"GIF89a"sv, SxPictureFormat::Gif},
        {"BM......"sv, SxPictureFormat::Bmp},               {"RIFF\0\0\0\0WEBPVP8 "sv, SxPictureFormat::Webp},
        {"8BPS\0\1"sv, SxPictureFormat::Psd},               {"RIFF\0\0\0\0WAVE"sv, SxPictureFormat::Unknown},
        {"\xFF\xD8"sv, SxPictureFormat::Unknown},           {""sv, SxPictureFormat::Unknown},
        {"GIF88a"sv, SxPictureFormat::Unknown},
    };
    for (const auto& c : cases) EXPECT_EQ(SxPictureFormatOf(c.bytes), c.format) << c.bytes;
}

// A PNG header that claims 16384 x 16384 pixels over a few bytes is refused
// before anything is allocated; one that claims too many pixels is too large.
TEST(PictureFormats, BudgetsRefuseHeadersTheFileCannotHold) {
    const auto png = [](uint32_t w, uint32_t h) {
        std::string bytes("\x89PNG\r\n\x1A\n\0\0\0\x0DIHDR", 16);
        for (uint32_t v : {w, h}) bytes += std::string{char(v >> 24), char(v >> 16), char(v >> 8), char(v)};
        bytes += std::string("\x08\x06\0\0\0", 5);
        bytes += std::string(4, '\0');  // its checksum (not checked here)
        for (int i = 0; i < 5; ++i) bytes += std::string("\0\0\0\0tEXt\0\0\0\0", 12);
        return bytes;
    };
    EXPECT_EQ(SxPictureBudgetOf(png(16384, 16384), SxPictureFormat::Png).error, SxPictureError::Truncated);
    EXPECT_EQ(SxPictureBudgetOf(png(65536, 65536), SxPictureFormat::Png).error, SxPictureError::TooLarge);
    EXPECT_EQ(SxPictureBudgetOf(png(0, 10), SxPictureFormat::Png).error, SxPictureError::NotAPicture);
    EXPECT_EQ(SxPictureBudgetOf(png(4, 4), SxPictureFormat::Png).error, SxPictureError::None);
    // The size is the header chunk's, which comes first: after another chunk
    // the same bytes are no picture (they used to be a picture too large).
    std::string other = png(65536, 65536);
    other.replace(12, 4, "tEXt");
    EXPECT_EQ(SxPictureBudgetOf(other, SxPictureFormat::Png).error, SxPictureError::NotAPicture);
    // A file that ends before its end chunk is cut short.
    std::string whole = png(4, 4);
    whole.replace(whole.size() - 12, 12, std::string("\0\0\0\0IEND\xAE\x42\x60\x82", 12));
    EXPECT_FALSE(SxPictureBudgetOf(whole, SxPictureFormat::Png).cut);
    for (size_t cut : {whole.size() - 1, whole.size() - 12, size_t(40)}) {
        const SxPictureBudget budget = SxPictureBudgetOf(whole.substr(0, cut), SxPictureFormat::Png);
        EXPECT_EQ(budget.error, SxPictureError::None) << cut;
        EXPECT_TRUE(budget.cut) << cut;
    }
    EXPECT_EQ(SxPictureBudgetOf("8BPS", SxPictureFormat::Psd).error, SxPictureError::None);  // its decoder checks
}

// A PSD's composite: the pixels ImageMagick exports itself, premultiplied as
// every decoder of the table gives them.
TEST(PictureDecoders, PsdGivesTheCompositePremultiplied) {
    const auto image = Gradient(17, 9, false);
    const std::string psd = MagickEncode(*image, "PSD");
    ASSERT_FALSE(psd.empty());
    const SxDecodedPixels<SxRgbaBytes> decoded = DecodeBytes(SxDecodePsd, psd);
    ASSERT_NE(decoded.pixels, nullptr) << decoded.status.message;
    EXPECT_TRUE(decoded.status.ok());
    MagickPicture reference = MagickDecode(psd);
    ASSERT_EQ(decoded.width, reference.width);
    ASSERT_EQ(decoded.height, reference.height);
    SxPremultiplyRow(reference.pixels.data(), reference.pixels.size());
    EXPECT_EQ(Pixels(decoded), reference.pixels);

    const SxDecodedPixels<SxRgbaBytes> cut = DecodeBytes(SxDecodePsd, psd.substr(0, 20));
    EXPECT_EQ(cut.pixels, nullptr);
    EXPECT_EQ(cut.status.code, SxPictureError::NotAPicture);
    EXPECT_EQ(cut.status.message, "Cannot read this picture.");
}

// A PSD is read as one run of its file's bytes up to its composite, whatever
// its resources and layers before it take: a file far larger than the budget
// of its picture (here by a resource of 1 MiB) opens as it does from memory.
TEST(PictureDecoders, PsdWithLargeSectionsOpensFromItsFile) {
    const std::string psd = MagickEncode(*Gradient(17, 9, false), "PSD");
    ASSERT_GT(psd.size(), 34u);
    // The resources section follows the colour-mode data; one more resource
    // block ("8BIM", an id no reader knows, an empty name, its size, its data).
    const uint64_t modeLength = SxDecode::BigEndian32(SxDecode::Bytes(psd) + 26);
    const size_t resources = 30 + size_t(modeLength);
    ASSERT_LE(resources + 4, psd.size());
    const std::string data(size_t(1) << 20, '\x5A');
    std::string block = "8BIM";
    block += std::string("\x7F\x01\0\0", 4);
    for (int shift = 24; shift >= 0; shift -= 8) block += char((data.size() >> shift) & 0xFF);
    block += data;
    const uint32_t length = SxDecode::BigEndian32(SxDecode::Bytes(psd) + resources) + uint32_t(block.size());
    std::string large = psd.substr(0, resources);
    for (int shift = 24; shift >= 0; shift -= 8) large += char((length >> shift) & 0xFF);
    large += psd.substr(resources + 4, SxDecode::BigEndian32(SxDecode::Bytes(psd) + resources));
    large += block;
    large += psd.substr(resources + 4 + SxDecode::BigEndian32(SxDecode::Bytes(psd) + resources));

    const SxDecodedPixels<SxRgbaBytes> expected = DecodeBytes(SxDecodePsd, psd);
    ASSERT_NE(expected.pixels, nullptr) << expected.status.message;
    ScratchFolder folder;
    folder.Write("large.psd", large);
    SxPlatform::FileHeadRead read =
        SxPlatform::ReadFileHead(folder.File("large.psd"), SxPlatform::kMaxReadFileBytes, kSxPictureHeadBytes);
    ASSERT_TRUE(read.file);
    SxPictureSource source(*read.file, read.head, uint64_t(64) << 10);
    const SxDecodedPixels<SxRgbaBytes> decoded = SxDecodePsd(source);
    ASSERT_NE(decoded.pixels, nullptr) << decoded.status.message;
    EXPECT_TRUE(decoded.status.ok());
    EXPECT_EQ(Pixels(decoded), Pixels(expected));
}

// A colour JPEG in grey is its colour pixels reduced by the grey rule, exactly.
TEST(PictureDecoders, JpegGreyIsTheColourReducedByTheGreyRule) {
    const std::string jpeg = MagickEncode(*Gradient(40, 24, true), "JPEG");
    ASSERT_TRUE(SxIsJpeg(jpeg));
    const SxDecodedPixels<SxRgbaBytes> colour = DecodeBytes(SxDecodeJpeg, jpeg);
    const SxOpenedGreyPicture grey = SxDecodePictureGrey(jpeg);
    ASSERT_TRUE(colour.pixels && grey.image);
    ASSERT_EQ(colour.width, 40);
    ASSERT_EQ(colour.height, 24);
    ASSERT_EQ(grey.image->width, 40);
    for (size_t i = 0; i < 40 * 24; ++i) {
        ASSERT_EQ(colour.pixels.get()[i].alpha, 255) << i;
        ASSERT_EQ(grey.image->data[i], SxGreyLevel(colour.pixels.get()[i])) << i;
    }
    // Cut short, it still decodes, with the missing part filled in and said so.
    const SxDecodedPixels<SxRgbaBytes> cut = DecodeBytes(SxDecodeJpeg, jpeg.substr(0, jpeg.size() * 3 / 4));
    ASSERT_NE(cut.pixels, nullptr);
    EXPECT_EQ(cut.status.code, SxPictureError::Damaged);
    EXPECT_EQ(cut.status.message, "The picture is damaged: part of it is missing.");
    EXPECT_EQ(DecodeBytes(SxDecodeJpeg, "\xFF\xD8\xFF nothing more").status.code, SxPictureError::NotAPicture);
}

// A baseline JPEG whose data is followed by other bytes before its end: the
// bytes up to the next marker are passed over (other bytes, stuffed 0xFF 0x00
// among them, and fill bytes before the marker), and the picture opens whole
// when its end-of-image marker follows them, as damaged when none does.
TEST(PictureDecoders, JpegDataFollowedByOtherBytesOpensAsFarAsItsEnd) {
    const std::string jpeg = MagickEncode(*Gradient(40, 24, true), "JPEG");
    ASSERT_EQ(jpeg.substr(jpeg.size() - 2), "\xFF\xD9");
    const std::string data = jpeg.substr(0, jpeg.size() - 2);
    const DecodedImage whole = DecodeImage(SxDecodeJpeg, jpeg);
    ASSERT_NE(whole.image, nullptr);
    const std::string other(300000, '\x55');
    const struct {
        const char* name;
        std::string after;
        SxPictureError code;
    } cases[] = {
        {"other bytes, then its end", other + "\xFF\xD9", SxPictureError::None},
        {"stuffed zeros among them", other + std::string("\xFF\x00\x12\xFF\x00", 5) + other + "\xFF\xD9",
         SxPictureError::None},
        {"fill bytes before its end", other + "\xFF\xFF\xFF\xD9", SxPictureError::None},
        {"no end", other, SxPictureError::Damaged},
        {"no end after stuffed zeros", other + std::string("\xFF\x00", 2) + other, SxPictureError::Damaged},
        {"a last fill byte", other + "\xFF", SxPictureError::Damaged},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const DecodedImage decoded = DecodeImage(SxDecodeJpeg, data + c.after);
        ASSERT_NE(decoded.image, nullptr);
        EXPECT_EQ(decoded.status.code, c.code);
        EXPECT_EQ(FirstDifference(*decoded.image, *whole.image), "");
    }
}

// A GIF's first frame, its pixels as ImageMagick reads them (opaque: the
// colours of the palette).
TEST(PictureDecoders, GifGivesTheFirstFrame) {
    auto image = MakeFilled(6, 5, 0);
    const SxRgbaBytes colours[3] = {SxRgbaBytes(255, 200, 10, 20), SxRgbaBytes(255, 0, 0, 0), SxRgbaBytes(255, 40, 90, 250)};
    for (int i = 0; i < 30; ++i) image->pixels[i] = colours[(i * 7) % 3];
    const std::string gif = MagickEncode(*image, "GIF");
    ASSERT_EQ(SxPictureFormatOf(gif), SxPictureFormat::Gif);
    const SxDecodedPixels<SxRgbaBytes> decoded = DecodeBytes(SxDecodeGif, gif);
    ASSERT_NE(decoded.pixels, nullptr) << decoded.status.message;
    EXPECT_TRUE(decoded.status.ok());
    const MagickPicture reference = MagickDecode(gif);
    ASSERT_EQ(decoded.width, reference.width);
    ASSERT_EQ(decoded.height, reference.height);
    EXPECT_EQ(Pixels(decoded), reference.pixels);
    EXPECT_EQ(SxGifBudget(gif).error, SxPictureError::None);
}

// The one walk of a JPEG's segments (the decoder, the checks of its header
// and the orientation reader all read through it): markers that stand alone
// (the start of the picture, restarts, TEM), fill bytes, a scan's coded data
// with its stuffed zeros and restarts, and where the bytes end or break.
TEST(JpegSegments, OneWalkOfTheMarkers) {
    using Step = SxJpegWalker::Step;
    const struct {
        const char* name;
        std::string bytes;
        std::vector<unsigned char> codes;  // the segments, in order
        Step last;
    } cases[] = {
        {"segments and alone", std::string("\xFF\xD8\xFF\xE0\x00\x04" "ab\xFF\x01\xFF\xD8\xFF\xFF\xDB\x00\x02", 17),
         {0xE0, 0x01, 0xD8, 0xDB}, Step::End},
        {"a scan's data", std::string("\xFF\xD8\xFF\xDA\x00\x02\x12\xFF\x00\x34\xFF\xD3\x56\xFF\xD9", 15),
         {0xDA, 0xD9}, Step::End},
        {"cut in a length", std::string("\xFF\xD8\xFF\xC0\x00", 5), {}, Step::Cut},
        {"cut in a segment", std::string("\xFF\xD8\xFF\xC0\x00\x11\x08", 7), {}, Step::Cut},
        {"cut in fill bytes", std::string("\xFF\xD8\xFF\xFF", 4), {}, Step::Cut},
        {"no marker", std::string("\xFF\xD8\x00\xFF\xE0", 5), {}, Step::Broken},
        {"a reserved code", std::string("\xFF\xD8\xFF\x20\x00\x02", 6), {}, Step::Broken},
        {"a length below 2", std::string("\xFF\xD8\xFF\xE1\x00\x01", 6), {}, Step::Broken},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SxJpegWalker walk(c.bytes);
        SxJpegSegment segment;
        std::vector<unsigned char> codes;
        Step step;
        while ((step = walk.Next(&segment)) == Step::Segment) codes.push_back(segment.code);
        EXPECT_EQ(codes, c.codes);
        EXPECT_EQ(step, c.last);
    }
    // A segment's contents follow its length.
    const std::string app = std::string("\xFF\xD8\xFF\xFF\xE1\x00\x06" "Exif\xFF\xDA", 13);
    SxJpegWalker walk(app);
    SxJpegSegment segment;
    ASSERT_EQ(walk.Next(&segment), Step::Segment);
    EXPECT_EQ(segment.marker, 2u);
    EXPECT_EQ(segment.Contents(app), "Exif");
}

// The table of picture formats: each entry is found by its signature, and a
// picture decodes through the table without the platform's decoder, by the
// decoders of this folder, in colour and in grey.
TEST(PictureFormatTable, EntriesAreFoundAndDecode) {
    const auto source = MakeImage(3, 2, {SxMakeColorWord(255, 10, 20, 30), SxMakeColorWord(255, 200, 100, 50),
                                         SxMakeColorWord(255, 0, 0, 0), SxMakeColorWord(255, 90, 90, 90),
                                         SxMakeColorWord(255, 1, 2, 3), SxMakeColorWord(255, 250, 250, 250)});
    const struct {
        SxPictureFormat format;
        const char* magick;
    } formats[] = {{SxPictureFormat::Jpeg, "JPEG"}, {SxPictureFormat::Png, "PNG"}, {SxPictureFormat::Tiff, "TIFF"},
                   {SxPictureFormat::Gif, "GIF"},   {SxPictureFormat::Bmp, "BMP"}, {SxPictureFormat::Psd, "PSD"}};
    for (const auto& f : formats) {
        SCOPED_TRACE(f.magick);
        const std::string bytes = MagickEncode(*source, f.magick);
        const SxPictureFormatEntry& entry = SxPictureFormatEntryOf(f.format);
        EXPECT_EQ(entry.format, f.format);
        ASSERT_EQ(SxPictureFormatOf(bytes), f.format);
        EXPECT_NE(entry.decode, nullptr);
        const SxOpenedPicture colour = SxDecodePictureRgba(bytes);
        const SxOpenedGreyPicture grey = SxDecodePictureGrey(bytes);
        ASSERT_NE(colour.image, nullptr) << colour.status.message;
        ASSERT_NE(grey.image, nullptr);
        EXPECT_EQ(colour.image->width, 3);
        EXPECT_EQ(grey.image->height, 2);
        for (size_t i = 0; i < 6; ++i) EXPECT_EQ(grey.image->data[i], SxGreyLevel(colour.image->pixels[i])) << i;
    }
    EXPECT_EQ(SxDecodePictureRgba("no picture").status.code, SxPictureError::NotAPicture);
}

// Every decode takes its scratch from the source's budget and gives it all
// back: what is left afterwards is the budget and what the picture's size
// added to it. libjpeg's arrays come from it too: a budget too small for
// them refuses the picture as too large.
TEST(PictureDecoders, ScratchComesFromTheBudgetAndGoesBack) {
    const auto image = Gradient(64, 48, false);
    const struct {
        const char* magick;
        SxPictureDecode decode;
    } formats[] = {{"JPEG", SxDecodeJpeg}, {"BMP", SxDecodeBmp}, {"GIF", SxDecodeGif}, {"PSD", SxDecodePsd}};
    const uint64_t grown = 64 * 48 * kSxScratchPerPixel;
    for (const auto& f : formats) {
        SCOPED_TRACE(f.magick);
        const std::string bytes = MagickEncode(*image, f.magick);
        SxPictureSource source(bytes, uint64_t(16) << 20);
        const SxDecodedPixels<SxRgbaBytes> decoded = f.decode(source);
        ASSERT_NE(decoded.pixels, nullptr) << decoded.status.message;
        EXPECT_EQ(source.budget().left(), (uint64_t(16) << 20) + grown);
    }
    const std::string jpeg = MagickEncode(*image, "JPEG");
    SxPictureSource small(jpeg, uint64_t(1) << 20);
    const SxDecodedPixels<SxRgbaBytes> refused = SxDecodeJpeg(small);
    EXPECT_EQ(refused.pixels, nullptr);
    EXPECT_EQ(refused.status.code, SxPictureError::TooLarge);
    EXPECT_EQ(small.budget().left(), (uint64_t(1) << 20) + grown);
}
