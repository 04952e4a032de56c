// Photos whose files record an orientation open upright, through the one open
// of a picture file and the decoders the application installs: a JPEG (EXIF
// in APP1), a TIFF (its Orientation tag), a PNG (eXIf) and a WebP (EXIF in
// VP8X), each in the eight orientations, made in memory from a small picture
// with a clear "up".

#include <gtest/gtest.h>

#include <QImage>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "Formats/SxOpenPicture.h"
#include "Formats/SxPictureFiles.h"
#include "Image/Core/SxOrient.h"
#include "Platform/SxQtDecoder.h"
#include "Platform/SxQtImage.h"
#include "support/Fixtures.h"
#include "support/HostilePictures.h"
#include "support/OrientedFiles.h"
#include "support/TestImages.h"

namespace {

// The upright picture: 48 x 32 in six flat grey blocks of 16 x 16 (a JPEG's
// block of colour, whose grey has no colour to spread across blocks), no two
// alike, so that every turn and mirror shows.
std::unique_ptr<SxImageRgbaBytes> Upright() {
    const uint8_t greys[2][3] = {{20, 60, 100}, {140, 180, 230}};
    auto image = std::make_unique<SxImageRgbaBytes>(48, 32);
    for (int y = 0; y < 32; ++y) {
        for (int x = 0; x < 48; ++x) {
            const uint8_t g = greys[y / 16][x / 16];
            image->GetRow(y)[x] = SxRgbaBytes(255, g, g, g);
        }
    }
    return image;
}

// The orientation that lays the upright picture down as a camera recording
// `value` stores it (each undoes itself but for the quarter turns).
SxOrientation Laying(int value) {
    if (value == 6) return SxOrientation::Rotated270;
    if (value == 8) return SxOrientation::Rotated90;
    return SxOrientationOf(value);
}

std::unique_ptr<SxImageRgbaBytes> Stored(int value) {
    auto image = Upright();
    SxTurnUpright(*image, Laying(value));
    return image;
}

QImage Q(const SxImageRgbaBytes& image) { return CreateCGImage(image, true); }

// An uncompressed 8-bit RGB TIFF of the picture, with its Orientation tag.
std::string Tiff(const SxImageRgbaBytes& image, int value) {
    std::string data;
    for (int64_t i = 0; i < image.PixelCount(); ++i) {
        data += {char(image.pixels[i].red), char(image.pixels[i].green), char(image.pixels[i].blue)};
    }
    const uint32_t w = uint32_t(image.width), h = uint32_t(image.height);
    return hostile::Tiff({{256, 4, {w}}, {257, 4, {h}}, {258, 3, {8, 8, 8}}, {259, 3, {1}}, {262, 3, {2}},
                          {273, 4, {hostile::kDataOffset}}, {274, 3, {uint32_t(value)}}, {277, 3, {3}},
                          {278, 4, {h}}, {279, 4, {uint32_t(data.size())}}},
                         data);
}

std::unique_ptr<SxImageRgbaBytes> Open(const ScratchFolder& folder, const std::string& name, const std::string& bytes,
                                       SxPictureError expected = SxPictureError::None) {
    folder.Write(name, bytes);
    SxOpenedPicture opened = SxOpenPicture(folder.File(name));
    EXPECT_EQ(opened.status.code, expected) << opened.status.message;
    return std::move(opened.image);
}

int LargestDifference(const SxImageRgbaBytes& a, const SxImageRgbaBytes& b) {
    if (a.width != b.width || a.height != b.height) return 256;
    int largest = 0;
    for (int64_t i = 0; i < a.PixelCount(); ++i) {
        const SxRgbaBytes p = a.pixels[i], q = b.pixels[i];
        largest = std::max({largest, std::abs(p.alpha - q.alpha), std::abs(p.red - q.red),
                            std::abs(p.green - q.green), std::abs(p.blue - q.blue)});
    }
    return largest;
}

}  // namespace

// The lossless formats give back the upright picture exactly.
TEST(OrientedPhotos, LosslessFormatsOpenUpright) {
    ScratchFolder folder;
    const auto upright = Upright();
    for (int value = 1; value <= 8; ++value) {
        SCOPED_TRACE(value);
        const auto stored = Stored(value);
        const std::string exif = oriented::Exif(uint16_t(value), value % 2 == 0);
        const struct {
            const char* name;
            std::string bytes;
        } files[] = {
            {"photo.png", oriented::PngWithExif(hostile::Encode(Q(*stored), "png"), exif)},
            {"photo.tif", Tiff(*stored, value)},
            {"photo.webp",
             oriented::WebpWithExif(hostile::Encode(Q(*stored), "webp", 100), stored->width, stored->height, exif)},
        };
        for (const auto& file : files) {
            const auto opened = Open(folder, file.name, file.bytes);
            ASSERT_NE(opened, nullptr) << file.name;
            EXPECT_EQ(FirstDifference(*opened, *upright), "") << file.name;
        }
    }
}

// A JPEG's pixels are its decoder's: the tagged file opens as that decoder's
// picture of the same file untagged, turned; and near the upright picture
// (quality 100, blocks of flat colour), which shows the turn is the right one.
// The tag is a SHORT, or the 32-bit LONG some cameras write.
TEST(OrientedPhotos, JpegOpensUpright) {
    ScratchFolder folder;
    const auto upright = Upright();
    for (int value = 1; value <= 8; ++value) {
        SCOPED_TRACE(value);
        const std::string jpeg = hostile::Encode(Q(*Stored(value)), "jpeg", 100);
        auto expected = Open(folder, "untagged.jpg", jpeg);
        ASSERT_NE(expected, nullptr);
        SxTurnUpright(*expected, SxOrientationOf(value));
        for (uint16_t type : {oriented::kShort, oriented::kLong}) {
            SCOPED_TRACE(type);
            const std::string exif = oriented::Exif(uint32_t(value), value % 2 == 0, type);
            const auto opened = Open(folder, "photo.jpg", oriented::JpegWithExif(jpeg, exif));
            ASSERT_NE(opened, nullptr);
            EXPECT_EQ(FirstDifference(*opened, *expected), "");
            EXPECT_LE(LargestDifference(*opened, *upright), 6);
        }
    }
}

// A damaged photo is turned too and keeps its warning; a resource picture
// (shipped upright) is never turned.
TEST(OrientedPhotos, DamagedPhotosTurnAndStayDamaged) {
    ScratchFolder folder;
    const std::string cut = oriented::JpegWithExif(hostile::TruncatedJpeg(256, 192, 0.3), oriented::Exif(6));
    const auto opened = Open(folder, "cut.jpg", cut, SxPictureError::Damaged);
    ASSERT_NE(opened, nullptr);
    EXPECT_EQ(opened->width, 192);
    EXPECT_EQ(opened->height, 256);

    const SxOpenedPicture resource = SxLoadImageRgbaBytes(folder.File("cut.jpg"));
    ASSERT_NE(resource.image, nullptr);
    EXPECT_EQ(resource.image->width, 256);
}
