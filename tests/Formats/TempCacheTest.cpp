/*
 * Writes a picture to the temporary cache and reads it back: the pixels go to a ".img" file as
 * four bytes each, and the width and height go as text to a ".imt" file in the platform's
 * temporary directory. CacheName gives each test a name unique to the process and deletes both
 * files when it goes out of scope. Read wraps CreateFromTempCache and checks that an image comes
 * back exactly when the status is ok. The tests cover the byte layout, missing and short files,
 * how the size text is parsed and bounded, names that would leave the folder, and a forced write
 * failure.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <memory>
#include <string>

#include "Formats/SxImageArchive.h"
#include "Image/Core/SxImage.h"
#include "Foundation/SxFiles.h"
#include "support/TestImages.h"

namespace {

// A cache name of this test process, removed afterwards.
class CacheName {
public:
    // The process id keeps test runs in parallel processes from sharing cache files.
    explicit CacheName(const std::string& base) : name_(base + "-" + std::to_string(::getpid())) {}
    ~CacheName() {
        ::unlink(Path(".img").c_str());
        ::unlink(Path(".imt").c_str());
    }
    const std::string& Name() const { return name_; }
    std::string Path(const char* extension) const { return SxPlatform::TemporaryDirectory() + "/" + name_ + extension; }

private:
    std::string name_;
};

using SxImageArchive::ImageArchiveError;

std::unique_ptr<SxImageRgbaBytes> Read(const std::string& name) {
    SxImageArchive::ImageArchiveRead read = SxImageArchive::CreateFromTempCache(name);
    EXPECT_EQ(read.image != nullptr, read.status.ok()) << read.status.message;
    return std::move(read.image);
}

}  // namespace

TEST(TempCache, WritesPixelsAndSizeText) {
    CacheName x("x");
    const auto image = MakeImage(3, 2, {1, 2, 3, 4, 5, SxMakeColorWord(0x80, 0xA1, 0xB2, 0xC3)});
    ASSERT_TRUE(SxImageArchive::SaveToTempCache(*image, x.Name()).ok());
    const SxPlatform::FileRead pixels = SxPlatform::ReadFile(x.Path(".img"));
    ASSERT_TRUE(pixels.status.ok());
    // Six pixels of four bytes make 24 bytes; the sixth pixel starts at byte 20, and its bytes
    // appear in the order they were given to SxMakeColorWord.
    EXPECT_EQ(pixels.bytes.size(), 24u);
    EXPECT_EQ(pixels.bytes.substr(20), "\x80\xA1\xB2\xC3");
    EXPECT_EQ(SxPlatform::ReadFile(x.Path(".imt")).bytes, "3\n2");

    const auto back = Read(x.Name());
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(back->width, 3);
    EXPECT_EQ(back->height, 2);
    EXPECT_TRUE(back->ownsData);
    EXPECT_EQ(back->GetRefCount(), 1);
    EXPECT_EQ(Words(*back), Words(*image));
}

TEST(TempCache, MissingOrShortFilesLeaveZeros) {
    CacheName none("never-written");
    // With neither file present the read still succeeds and gives a 0 x 0 image.
    const auto missing = Read(none.Name());
    ASSERT_NE(missing, nullptr);
    EXPECT_EQ(missing->width, 0);
    EXPECT_EQ(missing->height, 0);

    CacheName shortFile("short");
    ASSERT_TRUE(SxPlatform::WriteFileAtomically(shortFile.Path(".imt"), "2\n2").ok());
    ASSERT_TRUE(SxPlatform::WriteFileAtomically(shortFile.Path(".img"), std::string("\x01\x02\x03\x04", 4)).ok());
    const auto partial = Read(shortFile.Name());
    ASSERT_NE(partial, nullptr);
    // The size text asks for 16 bytes but only 4 exist: they fill the first pixel and the other
    // three stay zero.
    EXPECT_EQ(Words(*partial), (std::vector<SxColorWord>{SxMakeColorWord(1, 2, 3, 4), 0, 0, 0}));
}

TEST(TempCache, SizeTextIsReadLikeNumbersInText) {
    struct Case {
        const char* text;
        bool readable;
        int width, height;
    };
    // Leading spaces are skipped, text after the digits is ignored, a line without digits reads as
    // 0, and a negative size or one past the limit is refused.
    const Case cases[] = {
        {"3\n2", true, 3, 2},      {" 4\n 1", true, 4, 1},   {"5x\n1junk", true, 5, 1}, {"abc\n2", true, 0, 2},
        {"7", true, 7, 0},         {"", true, 0, 0},         {"-3\n2", false, 0, 0},    {"100000\n100000", false, 0, 0},
        {"99999999999\n1", false, 0, 0}, {"20000\n20000", false, 0, 0},
    };
    CacheName c("size");
    for (const Case& k : cases) {
        SCOPED_TRACE(k.text);
        ASSERT_TRUE(SxPlatform::WriteFileAtomically(c.Path(".imt"), k.text).ok());
        const auto image = Read(c.Name());
        EXPECT_EQ(image != nullptr, k.readable);
        if (!k.readable) {
            EXPECT_EQ(SxImageArchive::CreateFromTempCache(c.Name()).status.code, ImageArchiveError::TooLarge);
        }
        if (image) {
            EXPECT_EQ(image->width, k.width);
            EXPECT_EQ(image->height, k.height);
        }
    }
}

TEST(TempCache, RefusesNamesThatLeaveTheFolder) {
    const auto image = MakeFilled(1, 1, 0xFFFFFFFF);
    for (const char* bad : {"", ".", "..", "../x", "a/b", "/tmp/x"}) {
        EXPECT_EQ(SxImageArchive::SaveToTempCache(*image, bad).code, ImageArchiveError::BadName) << bad;
        EXPECT_EQ(Read(bad), nullptr) << bad;
        EXPECT_EQ(SxImageArchive::CreateFromTempCache(bad).status.code, ImageArchiveError::BadName) << bad;
    }
}

// A cache file that cannot be written says why, with the system's reason.
TEST(TempCache, AFailedWriteIsReportedWithItsReason) {
    CacheName x("full");
    const auto image = MakeFilled(2, 2, 0xFF102030);
    // Only the write step fails, with ENOSPC, and the message must carry that error's system text.
    SxPlatform::SetWriteFault([](SxPlatform::WriteStep step, size_t) { return step == SxPlatform::WriteStep::Write ? ENOSPC : 0; });
    const SxImageArchive::ImageArchiveStatus written = SxImageArchive::SaveToTempCache(*image, x.Name());
    // The hook is cleared before any expectation so that later tests write normally.
    SxPlatform::SetWriteFault(nullptr);
    EXPECT_EQ(written.code, ImageArchiveError::WriteFailed);
    EXPECT_NE(written.message.find("No space left on device"), std::string::npos) << written.message;
}
