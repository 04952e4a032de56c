// The picture loaders and the open of a picture file, on small BMPs: the
// lookup, the scrambled fallback, the error mapping and the listing, without
// Qt and without anything installed.

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "Image/Core/SxAlloc.h"
#include "Formats/SxJpegDecoder.h"
#include "Formats/SxOpenPicture.h"
#include "Formats/SxPictureFormats.h"
#include "Formats/SxPictureFiles.h"
#include "Foundation/SxFiles.h"
#include "Formats/SxPixelRows.h"
#include "support/BmpFiles.h"
#include "support/Fixtures.h"
#include "support/MagickCodec.h"
#include "support/OpenedPictures.h"
#include "support/RefusedAllocations.h"
#include "support/TestImages.h"

namespace {

// A small picture: a 24-bit BMP of opaque pixels in one row.
std::string BmpPicture(const std::vector<SxColorWord>& words) {
    bmpfile::Bmp bmp;
    bmp.width = int(words.size());
    bmp.height = 1;
    std::vector<uint32_t> row;
    for (SxColorWord word : words) row.push_back(uint32_t(SxWordRed(word)) << 16 | uint32_t(SxWordGreen(word)) << 8 | SxWordBlue(word));
    bmp.data = bmpfile::Rows(24, bmp.width, {row});
    return bmp.Bytes();
}

// A BMP header claiming `width` x `height` pixels, without its rows.
std::string BmpClaiming(int width, int height) {
    bmpfile::Bmp bmp;
    bmp.width = width;
    bmp.height = height;
    return bmp.Bytes();
}

const std::vector<SxColorWord> kPixels = {SxMakeColorWord(255, 10, 20, 30), SxMakeColorWord(255, 40, 50, 60)};

class PictureFiles : public ::testing::Test {
protected:
    void SetUp() override {
        SxPlatform::SetResourceDirectory(resources_.Path());
        plain_ = BmpPicture(kPixels);
        scrambled_ = plain_;
        SxScrambleBytes(scrambled_);
    }
    void TearDown() override { SxPlatform::SetResourceDirectory(""); }

    ScratchFolder resources_;
    ScratchFolder elsewhere_;
    std::string plain_, scrambled_;
};

std::unique_ptr<SxImageRgbaBytes> LoadRgba(std::string_view name, SxPictureError* error = nullptr) {
    return std::unique_ptr<SxImageRgbaBytes>(Take(SxLoadImageRgbaBytes(name), error));
}

}  // namespace

TEST_F(PictureFiles, FindsByAbsolutePathOrInTheResourceFolder) {
    resources_.Write("plain.toy", plain_);
    resources_.Write("Overlays/inner.toy", plain_);
    elsewhere_.Write("abs.toy", plain_);

    for (const std::string& name : {std::string("plain.toy"), std::string("Overlays/inner.toy"), elsewhere_.File("abs.toy")}) {
        SxPictureError error = SxPictureError::NotFound;
        const auto image = LoadRgba(name, &error);
        ASSERT_NE(image, nullptr) << name;
        EXPECT_EQ(error, SxPictureError::None);
        EXPECT_EQ(Words(*image), kPixels);
        EXPECT_TRUE(image->ownsData);
        EXPECT_EQ(image->GetRefCount(), 1);
    }

    // An absolute path that does not exist is looked up below the resource folder.
    const std::string ghost = elsewhere_.File("ghost.toy");
    SxPictureError error = SxPictureError::None;
    EXPECT_EQ(LoadRgba(ghost, &error), nullptr);
    EXPECT_EQ(error, SxPictureError::NotFound);
    EXPECT_STREQ(SxPictureErrorMessage(error), "Cannot find this picture.");
    resources_.Write(ghost.substr(1), plain_);
    EXPECT_NE(LoadRgba(ghost), nullptr);
}

// A picture file's bytes come whole, or none with the code and its message.
TEST_F(PictureFiles, ReadingAPictureFileGivesItsBytesOrWhyNot) {
    resources_.Write("plain.toy", plain_);
    const SxPictureBytes read = SxReadPictureFile(resources_.File("plain.toy"));
    EXPECT_TRUE(read.status.ok());
    EXPECT_EQ(read.status.message, "");
    EXPECT_EQ(read.bytes.view(), plain_);
    const struct {
        std::string path;
        SxPictureError code;
        const char* message;
    } refused[] = {
        {resources_.File("missing.toy"), SxPictureError::NotFound, "Cannot find this picture."},
        {resources_.Path(), SxPictureError::NotAFile, "This is not a picture file: only regular files can be opened."},
    };
    for (const auto& c : refused) {
        const SxPictureBytes none = SxReadPictureFile(c.path);
        EXPECT_EQ(none.status.code, c.code) << c.path;
        EXPECT_EQ(none.status.message, c.message);
        EXPECT_TRUE(none.bytes.empty());
    }
}

TEST_F(PictureFiles, ScrambledPicturesLoadLikeThePlainOnes) {
    resources_.Write("scrambled.toy", scrambled_);
    resources_.Write("junk.toy", "neither a picture nor a scrambled one");
    const auto image = LoadRgba("scrambled.toy");
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(Words(*image), kPixels);

    std::unique_ptr<SxImageAlphaByte> grey(Take(SxLoadImageAlphaByte("scrambled.toy")));
    ASSERT_NE(grey, nullptr);
    EXPECT_EQ(Bytes(*grey), (std::vector<int>{SxGreyLevel(SxRgbaBytes(255, 10, 20, 30)),
                                               SxGreyLevel(SxRgbaBytes(255, 40, 50, 60))}));

    SxPictureError error = SxPictureError::None;
    EXPECT_EQ(LoadRgba("junk.toy", &error), nullptr);
    EXPECT_EQ(error, SxPictureError::NotAPicture);
    EXPECT_STREQ(SxPictureErrorMessage(error), "Cannot read this picture.");
    std::unique_ptr<SxImageAlphaByte> none(Take(SxLoadImageAlphaByte("junk.toy"), &error));
    EXPECT_EQ(none, nullptr);
    EXPECT_EQ(error, SxPictureError::NotAPicture);
}

TEST_F(PictureFiles, TooLargeIsNotRetriedScrambled) {
    resources_.Write("huge.toy", BmpClaiming(100000, 100000));
    SxPictureError error = SxPictureError::None;
    EXPECT_EQ(LoadRgba("huge.toy", &error), nullptr);
    EXPECT_EQ(error, SxPictureError::TooLarge);
}

TEST_F(PictureFiles, ScrambleFileRoundTrip) {
    resources_.Write("tool.toy", plain_);
    ASSERT_TRUE(SxScrambleImageFile(resources_.File("tool.toy")));
    EXPECT_EQ(SxPlatform::ReadFile(resources_.File("tool.toy")).bytes, scrambled_);
    EXPECT_NE(LoadRgba("tool.toy"), nullptr);
    EXPECT_FALSE(SxScrambleImageFile(resources_.File("missing.toy")));
    std::string bytes = scrambled_;
    SxUnscrambleBytes(bytes);
    EXPECT_EQ(bytes, plain_);
}

TEST_F(PictureFiles, OpenUsesNoLookupAndNoFallback) {
    resources_.Write("plain.toy", plain_);
    resources_.Write("scrambled.toy", scrambled_);
    SxOpenedPicture opened = SxOpenPicture("plain.toy");  // relative: no resource lookup
    EXPECT_EQ(opened.image, nullptr);
    EXPECT_EQ(opened.status.code, SxPictureError::NotFound);
    EXPECT_EQ(opened.status.message, "Cannot find this picture.");

    opened = SxOpenPicture(resources_.File("plain.toy"));
    ASSERT_NE(opened.image, nullptr);
    EXPECT_TRUE(opened.status.ok());
    EXPECT_EQ(opened.status.message, "");
    EXPECT_EQ(Words(*opened.image), kPixels);
    EXPECT_TRUE(opened.image->ownsData);
    EXPECT_EQ(opened.image->GetRefCount(), 1);

    opened = SxOpenPicture(resources_.File("scrambled.toy"));
    EXPECT_EQ(opened.image, nullptr);
    EXPECT_EQ(opened.status.code, SxPictureError::NotAPicture);
    EXPECT_EQ(opened.status.message, "Cannot read this picture.");
}

// Every way an open can end, each with the message the user sees.
TEST_F(PictureFiles, OpenMapsEveryOutcomeToOneCodeAndItsMessage) {
    resources_.Write("huge.toy", BmpClaiming(100000, 100000));
    resources_.Write("empty.toy", BmpClaiming(0, 0));
    resources_.Write("junk.toy", "no picture");
    resources_.Write("Folder.toy/inside", "x");
    // A picture of a format known by its bytes is no camera raw file: the
    // extension chooses libraw, which refuses it.
    resources_.Write("toy.NEF", plain_);
    resources_.Write("toy.cr2", plain_);
    const struct {
        const char* name;
        SxPictureError code;
    } cases[] = {
        {"missing.toy", SxPictureError::NotFound},   {"huge.toy", SxPictureError::TooLarge},
        {"empty.toy", SxPictureError::NotAPicture},  {"junk.toy", SxPictureError::NotAPicture},
        {"Folder.toy", SxPictureError::NotAFile},    {"toy.NEF", SxPictureError::NotAPicture},
        {"toy.cr2", SxPictureError::NotAPicture},    {"missing.nef", SxPictureError::NotFound},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const SxOpenedPicture opened = SxOpenPicture(resources_.File(c.name));
        EXPECT_EQ(opened.image, nullptr);
        EXPECT_EQ(opened.status.code, c.code);
        EXPECT_EQ(opened.status.message, SxPictureErrorMessage(c.code));
        EXPECT_FALSE(opened.status.message.empty());
    }
}

// The choice is the table's: camera raw is the one format known by its
// files' names (its files start like TIFF, which their bytes name).
TEST(PictureOpen, CameraRawIsChosenByTheExtensionInAnyCase) {
    for (const char* path : {"a.NEF", "a.nef", "/x/y.Cr2", "b.CR2", ".nef"}) {
        EXPECT_TRUE(SxIsCameraRawPath(path)) << path;
        EXPECT_EQ(SxPictureFormatOfName(path), SxPictureFormat::CameraRaw) << path;
    }
    for (const char* path : {"a.NEF.jpg", "a.NEFF", "a.ne", "nef", "/x.nef/y", "a.dng", "", "a.jpg", "a.tif", "a."}) {
        EXPECT_FALSE(SxIsCameraRawPath(path)) << path;
        EXPECT_EQ(SxPictureFormatOfName(path), SxPictureFormat::Unknown) << path;
    }
    EXPECT_EQ(SxPictureFormatOf(std::string_view("II*\0 a raw file", 16)), SxPictureFormat::Tiff);
}

// A decode that cannot have its memory: the open says the picture is too
// large, and nothing escapes.
TEST_F(PictureFiles, RunningOutOfMemoryIsATooLargePicture) {
    resources_.Write("plain.toy", plain_);
    RefusedPixelAllocations none(0);
    const SxOpenedPicture opened = SxOpenPicture(resources_.File("plain.toy"));
    EXPECT_EQ(opened.image, nullptr);
    EXPECT_EQ(opened.status.code, SxPictureError::TooLarge);
    EXPECT_EQ(opened.status.message, "This picture is too large.");
    SxPictureError error = SxPictureError::None;
    EXPECT_EQ(LoadRgba("plain.toy", &error), nullptr);
    EXPECT_EQ(error, SxPictureError::TooLarge);
    EXPECT_EQ(std::unique_ptr<SxImageAlphaByte>(Take(SxLoadImageAlphaByte("plain.toy"), &error)), nullptr);
    EXPECT_EQ(error, SxPictureError::TooLarge);
}

TEST_F(PictureFiles, ListingTakesExactSuffixesInCaseInsensitiveOrder) {
    for (const char* name : {"b.jpg", "a.PNG", "c.Jpg", "d.gif", "C.png", "e.JPG", "A.jpg", "f.jpeg", "g.png.txt", "h.PNG"}) {
        resources_.Write(std::string("Thumbnail_X/") + name, "x");
    }
    EXPECT_EQ(SxListResourceImages("Thumbnail_X"),
              (std::vector<std::string>{"A.jpg", "a.PNG", "b.jpg", "C.png", "e.JPG", "h.PNG"}));
    EXPECT_TRUE(SxListResourceImages("Missing").empty());
    EXPECT_TRUE(SxListResourceImages("../Thumbnail_X").empty());
}

TEST(PictureNames, SafeNamesStayInTheirFolder) {
    for (const char* ok : {"grunge-02.png", "Paper 1.JPG", ".png"}) EXPECT_TRUE(SxIsSafePictureName(ok)) << ok;
    for (const char* bad : {"", "..", "../x.png", "a/b.png", "/etc/passwd", "a\\b.png", "x..png"}) {
        EXPECT_FALSE(SxIsSafePictureName(bad)) << bad;
    }
    EXPECT_FALSE(SxIsSafePictureName(std::string("a\0b", 3)));
}

// A JPEG followed by zeros, in a file no larger than its frame could
// plausibly take (5 MiB for 1024 x 1024), is read through its source only as
// far as libjpeg goes, its picture's end: the zeros are not read (the file
// used to be read whole, and then decoded from memory).
TEST(PictureOpen, AJpegIsReadOnlyToItsEnd) {
    ScratchFolder folder;
    const auto flat = MakeFilled(1024, 1024, SxMakeColorWord(255, 90, 120, 150));
    const std::string jpeg = MagickEncode(*flat, "JPEG");
    ASSERT_LT(jpeg.size(), size_t(200) << 10);
    const uint64_t fileSize = uint64_t(4) << 20;
    ASSERT_LT(fileSize, SxJpegPlausibleBytes(jpeg));
    folder.Write("flat.jpg", jpeg + std::string(size_t(fileSize) - jpeg.size(), '\0'));
    const uint64_t before = BytesReadSoFar();
    const SxOpenedPicture opened = SxOpenPicture(folder.File("flat.jpg"));
    EXPECT_LE(BytesReadSoFar() - before, uint64_t(1) << 20);
    ASSERT_NE(opened.image, nullptr) << opened.status.message;
    EXPECT_TRUE(opened.status.ok());
    const SxOpenedPicture alone = SxDecodePictureRgba(jpeg);
    ASSERT_NE(alone.image, nullptr);
    EXPECT_EQ(Words(*opened.image), Words(*alone.image));
}

// A 16 x 16 GIF whose first frame's data runs on for 8 MiB: read no further
// than its screen can plausibly take (2 bytes a pixel and 1 MiB), walk and
// decode together, never whole; the frame is whole long before (its codes
// each give a pixel), and it opens as damaged, cut where the reading ends.
TEST(PictureOpen, AGifIsReadNoFurtherThanItsScreenCanTake) {
    ScratchFolder folder;
    std::string gif("GIF89a\x10\0\x10\0\0\0\0", 13);
    gif += std::string("\x2C\0\0\0\0\x10\0\x10\0\0\x02", 11);
    const size_t blocks = (size_t(8) << 20) / 256;
    for (size_t i = 0; i < blocks; ++i) gif += '\xFF' + std::string(255, '\0');
    gif += std::string("\0;", 2);
    folder.Write("long.gif", gif);
    const uint64_t before = BytesReadSoFar();
    const SxOpenedPicture opened = SxOpenPicture(folder.File("long.gif"));
    EXPECT_LE(BytesReadSoFar() - before, uint64_t(3) << 20);
    ASSERT_NE(opened.image, nullptr) << opened.status.message;
    EXPECT_EQ(opened.image->width, 16);
    EXPECT_EQ(opened.status.code, SxPictureError::Damaged);
}
