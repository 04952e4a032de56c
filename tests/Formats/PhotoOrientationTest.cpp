// The orientation a photo file records, read from each place a format keeps
// it, and the reader's care with hostile bytes: offsets and counts that point
// past the end, places that do not count, every file cut short. And photos
// opened from their files turned as their bytes in memory say.

#include <gtest/gtest.h>

#include <tiffio.h>

#include <cstdint>
#include <string>
#include <vector>

#include "Formats/SxOpenPicture.h"
#include "Formats/SxPhotoOrientation.h"
#include "Foundation/SxFiles.h"
#include "support/Fixtures.h"
#include "support/OrientedFiles.h"

namespace {

using oriented::Exif;

// Stand-ins for the picture data: the reader looks only at the containers.
std::string Jpeg() {
    std::string jfif = std::string("\xFF\xD8\xFF\xE0\x00\x10JFIF\0\x01\x01\0\0\x01\0\x01\0\0", 20);
    return jfif + std::string("\xFF\xDB\x00\x04\x01\x02\xFF\xDA\x00\x02scan data\xFF\xD9", 21);
}

std::string Png() {
    return std::string("\x89PNG\r\n\x1A\n", 8) + oriented::PngChunk("IHDR", std::string(13, '\x01')) +
           oriented::PngChunk("IDAT", "pixels") + oriented::PngChunk("IEND", "");
}

std::string Webp() {  // a simple lossless one of 5 x 3
    const std::string body = "WEBP" + oriented::RiffChunk("VP8L", "lossless data");
    std::string out = "RIFF";
    oriented::Put32(out, uint32_t(body.size()), true);
    return out + body;
}

struct Place {
    const char* name;
    std::string (*file)(const std::string& exif);
};

const Place kPlaces[] = {
    {"TIFF", [](const std::string& exif) { return exif; }},
    {"JPEG", [](const std::string& exif) { return oriented::JpegWithExif(Jpeg(), exif); }},
    {"PNG", [](const std::string& exif) { return oriented::PngWithExif(Png(), exif); }},
    {"WebP", [](const std::string& exif) { return oriented::WebpWithExif(Webp(), 5, 3, exif); }},
    {"WebP, named EXIF",
     [](const std::string& exif) { return oriented::WebpWithExif(Webp(), 5, 3, exif, std::string("Exif\0\0", 6)); }},
};

}  // namespace

// The value as a SHORT (as TIFF and EXIF name it) or as a 32-bit LONG or
// SLONG (as some cameras and editors write it), which fills all four bytes of
// the entry's value: in big-endian order its first two bytes are zero.
TEST(PhotoOrientation, ReadsEveryValueOfEachTypeFromEachPlaceInBothByteOrders) {
    for (const Place& place : kPlaces) {
        for (uint16_t type : {oriented::kShort, oriented::kLong, oriented::kSignedLong}) {
            for (bool little : {true, false}) {
                for (uint16_t value = 1; value <= 8; ++value) {
                    SCOPED_TRACE(testing::Message()
                                 << place.name << " type " << type << (little ? " II " : " MM ") << value);
                    EXPECT_EQ(SxPictureOrientation(place.file(Exif(value, little, type))), SxOrientation(value));
                }
            }
        }
    }
    EXPECT_EQ(SxTiffOrientation(Exif(6, false)), SxOrientation::Rotated90);
}

// Values, counts and types that are no orientation stand upright, in both
// byte orders.
TEST(PhotoOrientation, OtherValuesAndTypesAreUpright) {
    using oriented::kLong, oriented::kShort, oriented::kSignedLong;
    const std::vector<oriented::Entry> entries[] = {
        {{0x0112, kShort, 1, 0}},
        {{0x0112, kShort, 1, 9}},
        {{0x0112, kShort, 1, 0xFFFF}},
        {{0x0112, kLong, 1, 0}},
        {{0x0112, kLong, 1, 9}},
        {{0x0112, kLong, 1, 0x00010006}},  // a 6 in its low half
        {{0x0112, kLong, 1, 0x00060000}},  // a 6 in its high half
        {{0x0112, kSignedLong, 1, 0xFFFFFFFA}},  // -6
        {{0x0112, kSignedLong, 1, 0x80000006}},
        {{0x0112, kShort, 2, 6}},  // two values
        {{0x0112, kLong, 2, 6}},
        {{0x0112, kSignedLong, 2, 6}},
        {{0x0112, kShort, 0, 6}},  // none
        {{0x0112, kLong, 0, 6}},
        {{0x0112, oriented::kByte, 1, 6}},  // other types
        {{0x0112, oriented::kRational, 1, 6}},
        {{0x0112, 8, 1, 6}},  // SSHORT
        {{0x0111, kShort, 1, 6}},  // another tag
        {{0x0111, kLong, 1, 6}},
        {},
    };
    for (const auto& e : entries) {
        for (bool little : {true, false}) {
            for (const Place& place : kPlaces) {
                EXPECT_EQ(SxPictureOrientation(place.file(oriented::Tiff(e, little))), SxOrientation::Upright)
                    << place.name << (little ? " II " : " MM ") << (e.empty() ? 0 : e[0].type) << " "
                    << (e.empty() ? 0 : e[0].value);
            }
        }
    }
    EXPECT_EQ(SxPictureOrientation(Jpeg()), SxOrientation::Upright);
    EXPECT_EQ(SxPictureOrientation(Png()), SxOrientation::Upright);
    EXPECT_EQ(SxPictureOrientation(Webp()), SxOrientation::Upright);
    EXPECT_EQ(SxPictureOrientation("GIF89a" + Exif(6)), SxOrientation::Upright);
    EXPECT_EQ(SxPictureOrientation("BM" + Exif(6)), SxOrientation::Upright);
    EXPECT_EQ(SxPictureOrientation(""), SxOrientation::Upright);
}

// Only the first directory's tag, in the places that count, is read.
TEST(PhotoOrientation, OnlyThePlacesThatCount) {
    const std::string exif = Exif(6);
    // Other APP1 segments (XMP) before the EXIF one are passed over, as are fill bytes.
    std::string xmp = "\xFF\xE1";
    oriented::Put16(xmp, 2 + 29, false);
    xmp += "http://ns.adobe.com/xap/1.0/";
    xmp += '\0';
    const std::string jpeg = oriented::JpegWithExif(Jpeg(), exif);
    EXPECT_EQ(SxPictureOrientation(jpeg.substr(0, 2) + xmp + "\xFF\xFF" + jpeg.substr(2)), SxOrientation::Rotated90);
    // After the first scan, after the end of a PNG, in a WebP without VP8X.
    std::string afterScan = Jpeg();
    afterScan.insert(afterScan.find("\xFF\xDA") + 4, oriented::JpegWithExif("\xFF\xD8", exif).substr(2));
    EXPECT_EQ(SxPictureOrientation(afterScan), SxOrientation::Upright);
    EXPECT_EQ(SxPictureOrientation(Png() + oriented::PngChunk("eXIf", exif)), SxOrientation::Upright);
    const std::string simple = Webp() + oriented::RiffChunk("EXIF", exif);
    EXPECT_EQ(SxPictureOrientation(simple), SxOrientation::Upright);
    // An APP1 without the EXIF name.
    std::string unnamed = oriented::JpegWithExif(Jpeg(), exif);
    unnamed[6] = 'e';
    EXPECT_EQ(SxPictureOrientation(unnamed), SxOrientation::Upright);
    // A second directory's orientation is another picture's (a thumbnail's).
    std::string two = oriented::Tiff({{0x0100, 4, 1, 5}});
    two.replace(two.size() - 4, 4, std::string("\x1A\0\0\0", 4));  // next directory at 26
    two += oriented::Tiff({{0x0112, 3, 1, 6}}).substr(8);
    EXPECT_EQ(SxTiffOrientation(two), SxOrientation::Upright);
}

// Directory offsets and counts beyond the bytes, segment and chunk lengths
// beyond the file: nothing is read past the end.
TEST(PhotoOrientation, OffsetsAndCountsPastTheEnd) {
    const std::string exif = Exif(8);
    const size_t entries = 8 + 2;
    const auto withDirectoryAt = [&](uint32_t offset) {
        std::string t = exif;
        t.replace(4, 4, std::string{char(offset), char(offset >> 8), char(offset >> 16), char(offset >> 24)});
        return t;
    };
    for (uint32_t offset : {uint32_t(exif.size()), uint32_t(exif.size() - 1), 0xFFFFFFFFu, 0xFFFFFFF8u}) {
        EXPECT_EQ(SxTiffOrientation(withDirectoryAt(offset)), SxOrientation::Upright) << offset;
    }
    // A directory that claims 65535 entries: those the bytes hold are read.
    std::string many = exif;
    many[8] = many[9] = '\xFF';
    EXPECT_EQ(SxTiffOrientation(many), SxOrientation::Rotated270);
    EXPECT_EQ(SxTiffOrientation(many.substr(0, entries + 2 * 12 + 11)), SxOrientation::Upright);  // tag's entry cut
    EXPECT_EQ(SxTiffOrientation(many.substr(0, entries + 3 * 12)), SxOrientation::Rotated270);

    std::string jpeg = oriented::JpegWithExif(Jpeg(), exif);
    jpeg[4] = jpeg[5] = '\xFF';  // the APP1 segment reaches past the end
    EXPECT_EQ(SxPictureOrientation(jpeg), SxOrientation::Upright);
    jpeg[4] = 0, jpeg[5] = 1;  // shorter than its own length field
    EXPECT_EQ(SxPictureOrientation(jpeg), SxOrientation::Upright);

    std::string png = oriented::PngWithExif(Png(), exif);
    const size_t eXIf = png.find("eXIf") - 4;
    for (uint32_t length : {0xFFFFFFFFu, 0x80000000u, uint32_t(png.size())}) {
        png.replace(eXIf, 4, std::string{char(length >> 24), char(length >> 16), char(length >> 8), char(length)});
        EXPECT_EQ(SxPictureOrientation(png), SxOrientation::Upright) << length;
    }

    std::string webp = oriented::WebpWithExif(Webp(), 5, 3, exif);
    const size_t chunk = webp.find("EXIF");
    for (uint32_t length : {0xFFFFFFFFu, 0xFFFFFFFEu, uint32_t(webp.size())}) {
        webp.replace(chunk + 4, 4, std::string{char(length), char(length >> 8), char(length >> 16), char(length >> 24)});
        EXPECT_EQ(SxPictureOrientation(webp), SxOrientation::Upright) << length;
    }
}

// Every file cut at every length reads within its bytes (the sanitizers
// watch) and gives its orientation or none.
TEST(PhotoOrientation, EveryCutFileReadsWithinItsBytes) {
    for (const Place& place : kPlaces) {
        for (uint16_t type : {oriented::kShort, oriented::kLong}) {
            for (bool little : {true, false}) {
                const std::string file = place.file(Exif(5, little, type));
                for (size_t n = 0; n <= file.size(); ++n) {
                    // A copy of its own, so that a read past the cut is a read past the buffer.
                    const std::vector<char> cut(file.begin(), file.begin() + std::ptrdiff_t(n));
                    const SxOrientation read = SxPictureOrientation(std::string_view(cut.data(), cut.size()));
                    EXPECT_TRUE(read == SxOrientation::Upright || read == SxOrientation::Transposed) << place.name << n;
                }
                EXPECT_EQ(SxPictureOrientation(file), SxOrientation::Transposed) << place.name;
            }
        }
    }
}

namespace {

// An RGB TIFF of w x h pixels written by libtiff, classic or BigTIFF, with
// its Orientation tag.
void WriteTiff(const std::string& path, bool big, uint32_t w, uint32_t h, uint16_t orientation) {
    TIFF* tiff = TIFFOpen(path.c_str(), big ? "w8" : "w");
    ASSERT_NE(tiff, nullptr);
    TIFFSetField(tiff, TIFFTAG_IMAGEWIDTH, w);
    TIFFSetField(tiff, TIFFTAG_IMAGELENGTH, h);
    TIFFSetField(tiff, TIFFTAG_BITSPERSAMPLE, 8);
    TIFFSetField(tiff, TIFFTAG_SAMPLESPERPIXEL, 3);
    TIFFSetField(tiff, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
    TIFFSetField(tiff, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    TIFFSetField(tiff, TIFFTAG_COMPRESSION, COMPRESSION_NONE);
    TIFFSetField(tiff, TIFFTAG_ROWSPERSTRIP, h);
    TIFFSetField(tiff, TIFFTAG_ORIENTATION, orientation);
    std::vector<uint8_t> row(size_t(w) * 3);
    for (uint32_t y = 0; y < h; ++y) {
        for (uint32_t x = 0; x < w; ++x) {
            row[x * 3] = uint8_t(x), row[x * 3 + 1] = uint8_t(y), row[x * 3 + 2] = 7;
        }
        ASSERT_EQ(TIFFWriteScanline(tiff, row.data(), y, 0), 1);
    }
    TIFFClose(tiff);
}

std::string ReadAll(const std::string& path) {
    SxPlatform::FileRead read = SxPlatform::ReadFile(path);
    EXPECT_TRUE(read.status.ok());
    return read.bytes;
}

}  // namespace

// A BigTIFF records its orientation as a classic TIFF does (its directory
// with 8-byte offsets and counts, in entries of 20 bytes); opened, it stands
// as the classic one does.
TEST(PhotoOrientation, BigTiffRecordsItAsAClassicTiffDoes) {
    ScratchFolder folder;
    for (const bool big : {false, true}) {
        SCOPED_TRACE(big ? "BigTIFF" : "classic TIFF");
        const std::string path = folder.File(big ? "big.tif" : "classic.tif");
        WriteTiff(path, big, 3, 2, ORIENTATION_RIGHTTOP);
        EXPECT_EQ(SxPictureOrientation(ReadAll(path)), SxOrientation::Rotated90);
        const SxOpenedPicture opened = SxOpenPicture(path);
        ASSERT_TRUE(opened.image) << opened.status.message;
        EXPECT_EQ(opened.image->width, 2);
        EXPECT_EQ(opened.image->height, 3);
    }
}

// A JPEG whose EXIF segment follows a large colour profile (its segments
// past the first 256 KiB of the file) stands turned from its file as its
// bytes in memory say it is.
TEST(PhotoOrientation, JpegExifAfterALargeProfileTurnsThePhotoOpenedFromItsFile) {
    const std::string seed = ReadFixture("../../fuzz/seeds/picture/jpeg-exif-orientation6.jpg");
    // Five APP2 segments of 64 KiB each after the start-of-image marker.
    std::string profile;
    for (int i = 0; i < 5; ++i) {
        profile += std::string("\xFF\xE2\xFF\xFF", 4) + "ICC_PROFILE";
        profile += std::string(0xFFFF - 2 - 11, '\0');
    }
    const std::string jpeg = seed.substr(0, 2) + profile + seed.substr(2);
    EXPECT_EQ(SxPictureOrientation(jpeg), SxOrientation::Rotated90);
    ScratchFolder folder;
    folder.Write("turned.jpg", jpeg);
    const SxOpenedPicture unturned = SxDecodePictureRgba(seed);
    ASSERT_TRUE(unturned.image);
    const SxOpenedPicture opened = SxOpenPicture(folder.File("turned.jpg"));
    ASSERT_TRUE(opened.image) << opened.status.message;
    EXPECT_EQ(opened.image->width, unturned.image->height);
    EXPECT_EQ(opened.image->height, unturned.image->width);
}
