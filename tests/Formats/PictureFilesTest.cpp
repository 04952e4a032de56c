// The picture loaders and the open of a picture file, with a small stand-in
// decoder so that the lookup, the scrambled fallback, the error mapping and
// the listing are tested without Qt.

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "Image/Core/SxAlloc.h"
#include "Formats/SxOpenPicture.h"
#include "Formats/SxPictureFormats.h"
#include "Formats/SxPictureFiles.h"
#include "Foundation/SxFiles.h"
#include "support/Fixtures.h"
#include "support/OpenedPictures.h"
#include "support/TestImages.h"

namespace {

// A toy picture format: "TOY1", one byte width, one byte height, then the
// pixels as in memory. The grey form is each pixel's red byte.
std::string ToyPicture(int w, int h, const std::vector<SxColorWord>& words) {
    std::string bytes = "TOY1";
    bytes += char(w);
    bytes += char(h);
    for (SxColorWord word : words) bytes.append(reinterpret_cast<const char*>(&word), 4);
    return bytes;
}

class ToyDecoder : public SxPictureDecoder {
public:
    SxOpenedPicture DecodeRgba(std::string_view bytes) const override {
        int w = 0, h = 0;
        SxPictureError error = SxPictureError::None;
        if (!Header(bytes, &w, &h, &error)) return {nullptr, SxPictureStatus(error)};
        auto image = std::make_unique<SxImageRgbaBytes>(w, h);
        std::memcpy(static_cast<void*>(image->pixels), bytes.data() + 6, size_t(w) * h * 4);
        return {std::move(image), SxPictureStatus(error)};
    }
    SxOpenedGreyPicture DecodeGrey(std::string_view bytes) const override {
        int w = 0, h = 0;
        SxPictureError error = SxPictureError::None;
        if (!Header(bytes, &w, &h, &error)) return {nullptr, SxPictureStatus(error)};
        auto image = std::make_unique<SxImageAlphaByte>(w, h);
        for (int i = 0; i < w * h; ++i) image->data[i] = SxAlphaByte(bytes[size_t(6 + 4 * i + 1)]);
        return {std::move(image), SxPictureStatus(error)};
    }

private:
    static bool Header(std::string_view bytes, int* w, int* h, SxPictureError* error) {
        *error = SxPictureError::NotAPicture;
        if (bytes.size() < 6 || bytes.substr(0, 4) != "TOY1") return false;
        *w = uint8_t(bytes[4]);
        *h = uint8_t(bytes[5]);
        if (*w == 255) {
            *error = SxPictureError::TooLarge;
            return false;
        }
        if (bytes.size() != 6 + size_t(*w) * *h * 4) return false;
        *error = SxPictureError::None;
        return true;
    }
};

const std::vector<SxColorWord> kPixels = {SxMakeColorWord(255, 10, 20, 30), SxMakeColorWord(128, 40, 50, 60)};

class PictureFiles : public ::testing::Test {
protected:
    void SetUp() override {
        previous_ = SxInstallPictureDecoder(&decoder_);
        SxPlatform::SetResourceDirectory(resources_.Path());
        plain_ = ToyPicture(2, 1, kPixels);
        scrambled_ = plain_;
        SxScrambleBytes(scrambled_);
    }
    void TearDown() override {
        SxInstallPictureDecoder(previous_);
        SxPlatform::SetResourceDirectory("");
    }

    ToyDecoder decoder_;
    const SxPictureDecoder* previous_ = nullptr;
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
    EXPECT_EQ(Bytes(*grey), (std::vector<int>{10, 40}));

    SxPictureError error = SxPictureError::None;
    EXPECT_EQ(LoadRgba("junk.toy", &error), nullptr);
    EXPECT_EQ(error, SxPictureError::NotAPicture);
    EXPECT_STREQ(SxPictureErrorMessage(error), "Cannot read this picture.");
    std::unique_ptr<SxImageAlphaByte> none(Take(SxLoadImageAlphaByte("junk.toy"), &error));
    EXPECT_EQ(none, nullptr);
    EXPECT_EQ(error, SxPictureError::NotAPicture);
}

TEST_F(PictureFiles, TooLargeIsNotRetriedScrambled) {
    std::string huge = "TOY1";
    huge += char(255);
    huge += char(1);
    resources_.Write("huge.toy", huge);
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
    std::string huge = "TOY1";
    huge += char(255);
    huge += char(1);
    resources_.Write("huge.toy", huge);
    resources_.Write("empty.toy", "TOY1" + std::string(2, '\0'));  // decodes to 0 x 0
    resources_.Write("junk.toy", "no picture");
    resources_.Write("Folder.toy/inside", "x");
    // A picture the installed decoder reads is no camera raw file: the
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

// A decoder that cannot have its memory: the open says the picture is too
// large, and nothing escapes.
class OutOfMemoryDecoder : public SxPictureDecoder {
public:
    SxOpenedPicture DecodeRgba(std::string_view) const override { throw std::bad_alloc(); }
    SxOpenedGreyPicture DecodeGrey(std::string_view) const override { throw std::bad_alloc(); }
};

TEST_F(PictureFiles, RunningOutOfMemoryIsATooLargePicture) {
    resources_.Write("plain.toy", plain_);
    const OutOfMemoryDecoder decoder;
    SxInstallPictureDecoder(&decoder);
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

TEST_F(PictureFiles, WithoutADecoderNothingLoads) {
    resources_.Write("plain.toy", plain_);
    SxInstallPictureDecoder(nullptr);
    SxPictureError error = SxPictureError::None;
    EXPECT_EQ(LoadRgba("plain.toy", &error), nullptr);
    EXPECT_EQ(error, SxPictureError::NoDecoder);
    const SxOpenedPicture opened = SxOpenPicture(resources_.File("plain.toy"));
    EXPECT_EQ(opened.image, nullptr);
    EXPECT_EQ(opened.status.code, SxPictureError::NoDecoder);
    EXPECT_EQ(opened.status.message, "Pictures cannot be read yet.");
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
