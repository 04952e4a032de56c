// Opening a photo or a project file as the shell does: the photo's colours
// for the colour list come with the opened work, a failure names the file and
// leaves the work as it was, and colours that find no memory do not undo an
// open.

#include <gtest/gtest.h>

#include <thread>

#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "Document/Document.h"
#include "Formats/SxPictureFiles.h"
#include "Foundation/SxFiles.h"
#include "Image/Operations/SxPalette.h"
#include "support/MagickCodec.h"
#include "support/RefusedAllocations.h"
#include "support/TestImages.h"

namespace {

// A photo of many colours: red across, green down.
std::unique_ptr<SxImageRgbaBytes> Ramp(int width, int height) {
    auto photo = std::make_unique<SxImageRgbaBytes>(width, height);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            photo->SetPixel(SxMakeColorWord(255, uint8_t(x * 255 / width), uint8_t(y * 255 / height), 90), x, y);
    return photo;
}

// The ramp as a PNG, and the same PNG without its end chunk: read whole,
// and reported damaged.
std::string RampPng() { return MagickEncode(*Ramp(40, 30), "PNG"); }
std::string DamagedRampPng() {
    const std::string png = RampPng();
    return png.substr(0, png.size() - 12);
}

class OpenFilesTest : public ::testing::Test {
protected:
    void SetUp() override {
        const std::string temporary = SxPlatform::TemporaryDirectory();
        ASSERT_FALSE(temporary.empty());
        folder = temporary + "/open-files-" + std::to_string(getpid());
        std::filesystem::create_directories(folder);
    }
    void TearDown() override { std::filesystem::remove_all(folder); }

    std::string folder;
};

TEST_F(OpenFilesTest, TheOpenedWorkComesWithThePhotosColours) {
    const std::unique_ptr<SxImageRgbaBytes> photo = Ramp(40, 30);
    const SxPaletteResult extracted = SxExtractPalette(photo.get(), Document::kPaletteColorCount, true, false);
    ASSERT_TRUE(extracted.status.ok()) << extracted.status.message;
    const std::optional<SxPalette> colors = extracted.palette;

    Document doc;
    DocumentOpened opened = doc.openPhotoFile(CopyOf(*photo));
    ASSERT_TRUE(opened.error.ok()) << opened.error.message;
    EXPECT_EQ(opened.palette, colors);
    EXPECT_EQ(Words(*doc.origPhoto()), Words(*photo));

    // The same photo kept in a project document and opened in another document.
    const std::string path = folder + "/Work.vlx";
    ASSERT_TRUE(doc.writeProjectFile(path).ok());
    Document other;
    ASSERT_TRUE(other.openPhoto(Ramp(9, 9)).ok());
    opened = other.openProjectFile(path);
    ASSERT_TRUE(opened.error.ok()) << opened.error.message;
    EXPECT_EQ(opened.palette, colors);
    EXPECT_EQ(Words(*other.origPhoto()), Words(*photo));
    EXPECT_FALSE(other.isModified());

    // Found beforehand, on another thread: the same colours; and colours
    // found beforehand are the ones taken, none among them.
    std::optional<SxPalette> found;
    std::thread([&] { found = Document::PhotoColoursOf(photo.get()); }).join();
    EXPECT_EQ(found, colors);
    SxPalette one;
    one.push_back(SxRgbaBytes{255, 1, 2, 3});
    for (const std::optional<SxPalette>& given : {std::optional<SxPalette>(one), std::optional<SxPalette>()}) {
        Document third;
        opened = third.openPhotoFile(CopyOf(*photo), given);
        ASSERT_TRUE(opened.error.ok());
        EXPECT_EQ(opened.palette, given);
    }
    EXPECT_EQ(Document::PhotoColoursOf(nullptr), std::nullopt);
}

// A project document's work as opened is saved work: undo back to it leaves
// nothing unsaved. A photo's is not, once it changed.
TEST_F(OpenFilesTest, UndoBackToAnOpenedProjectLeavesNothingUnsaved) {
    const std::string path = folder + "/Saved.vlx";
    Document photo;
    ASSERT_TRUE(photo.openPhoto(Ramp(40, 30)).ok());
    ASSERT_TRUE(photo.writeProjectFile(path).ok());
    Document project;
    ASSERT_TRUE(project.openProjectFile(path).error.ok());
    for (Document* doc : {&photo, &project}) {
        const bool isProject = doc == &project;
        SCOPED_TRACE(isProject ? "project" : "photo");
        EXPECT_FALSE(doc->isModified());
        doc->layerManager().SetLayerVisible(0, false);
        EXPECT_TRUE(doc->isModified());
        ASSERT_TRUE(doc->undo().ok());
        EXPECT_EQ(doc->isModified(), !isProject);
        ASSERT_TRUE(doc->redo().ok());
        EXPECT_TRUE(doc->isModified());
    }
}

TEST_F(OpenFilesTest, AFailureNamesTheFileAndLeavesTheWork) {
    Document doc;
    ASSERT_TRUE(doc.openPhotoFile(Ramp(40, 30)).error.ok());
    const SxImageRgbaBytes* photo = doc.origPhoto();
    ASSERT_TRUE(SxPlatform::WriteFileAtomically(folder + "/text.vlx", "hello").ok());
    std::filesystem::create_directories(folder + "/folder.vlx");

    struct Case {
        const char* name;
        DocumentErrorCode code;
    } cases[] = {
        {"missing.vlx", DocumentErrorCode::ReadFailed},
        {"folder.vlx", DocumentErrorCode::ReadFailed},
        {"text.vlx", DocumentErrorCode::BadDocument},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const DocumentOpened opened = doc.openProjectFile(folder + "/" + c.name);
        EXPECT_EQ(opened.error.code, c.code);
        const std::string named = std::string("\"") + c.name + "\": ";
        EXPECT_EQ(opened.error.message.substr(0, named.size()), named) << opened.error.message;
        EXPECT_GT(opened.error.message.size(), named.size() + 1) << "the reason follows the name";
        EXPECT_FALSE(opened.palette);
        EXPECT_EQ(doc.origPhoto(), photo);
    }

    // A photo without pixels, in the document's own words.
    const DocumentOpened empty = doc.openPhotoFile(nullptr);
    EXPECT_EQ(empty.error.code, DocumentErrorCode::BadPhoto);
    EXPECT_EQ(empty.error.message, "The photo has no pixels.");
    EXPECT_EQ(doc.origPhoto(), photo);
}

// The colours are taken after the photo opened: without the memory for them
// the photo stays open and no colours come with it; an open that runs out of
// memory itself leaves the document as it was. Nothing throws.
TEST_F(OpenFilesTest, ColoursWithoutMemoryLeaveThePhotoOpen) {
    bool openedWithout = false;
    for (int64_t allowed = 0; allowed < 40; ++allowed) {
        SCOPED_TRACE(allowed);
        Document doc;
        std::unique_ptr<SxImageRgbaBytes> photo = Ramp(40, 30);
        DocumentOpened opened;
        {
            RefusedPixelAllocations refused(allowed);
            EXPECT_NO_THROW(opened = doc.openPhotoFile(std::move(photo)));
        }
        if (!opened.error.ok()) {
            EXPECT_EQ(opened.error.code, DocumentErrorCode::OutOfMemory);
            EXPECT_FALSE(doc.hasPhoto());
            continue;
        }
        EXPECT_TRUE(doc.hasPhoto());
        if (opened.palette) break;  // everything found its memory
        openedWithout = true;
    }
    EXPECT_TRUE(openedWithout) << "no allowance let the photo open but not its colours";
}

// Reading a photo file names the file in every failure, keeps the words of
// the one picture-open mapping, and leaves the document alone.
TEST_F(OpenFilesTest, ReadingAPhotoFileNamesTheFileInEveryFailure) {
    Document doc;
    ASSERT_TRUE(doc.openPhotoFile(Ramp(9, 9)).error.ok());
    const SxImageRgbaBytes* photo = doc.origPhoto();
    ASSERT_TRUE(SxPlatform::WriteFileAtomically(folder + "/junk.jpg", "not a picture").ok());
    ASSERT_TRUE(SxPlatform::WriteFileAtomically(folder + "/ramp.png", RampPng()).ok());
    ASSERT_TRUE(SxPlatform::WriteFileAtomically(folder + "/damaged.png", DamagedRampPng()).ok());
    ASSERT_TRUE(SxPlatform::WriteFileAtomically(folder + "/junk.NEF", "raw?").ok());
    std::filesystem::create_directories(folder + "/folder.jpg");

    // The pictures are read without Qt and without anything installed.
    struct Case {
        const char* name;
        DocumentErrorCode code;
        const char* message;  // empty: read
        const char* notice = "";
    } cases[] = {
        {"ramp.png", DocumentErrorCode::None, ""},
        // A damaged picture is read as far as it goes, and the file named in
        // the notice beside it (it used to be read without a word).
        {"damaged.png", DocumentErrorCode::None, "", "\"damaged.png\": The picture is damaged: part of it is missing."},
        {"missing.jpg", DocumentErrorCode::ReadFailed, "\"missing.jpg\": Cannot find this picture."},
        {"folder.jpg", DocumentErrorCode::ReadFailed,
         "\"folder.jpg\": This is not a picture file: only regular files can be opened."},
        {"junk.jpg", DocumentErrorCode::BadPhoto, "\"junk.jpg\": Cannot read this picture."},
        {"junk.NEF", DocumentErrorCode::BadPhoto, "\"junk.NEF\": Cannot read this picture."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const DocumentPhotoFile read = Document::ReadPhotoFile(folder + "/" + c.name);
        EXPECT_EQ(read.error.code, c.code);
        EXPECT_EQ(read.error.message, c.message);
        EXPECT_EQ(read.notice, c.notice);
        EXPECT_EQ(read.photo != nullptr, c.code == DocumentErrorCode::None);
        if (read.photo) {
            EXPECT_EQ(Words(*read.photo), Words(*Ramp(40, 30)));
        }
        EXPECT_EQ(doc.origPhoto(), photo);
    }
}

}  // namespace
