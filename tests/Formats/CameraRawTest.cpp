// The camera raw decoder (libraw) and the open of camera raw files, on a
// minimal DNG made in memory.

#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "Formats/SxCameraRaw.h"
#include "Formats/SxOpenPicture.h"
#include "support/CameraRawFiles.h"
#include "support/FileReads.h"
#include "support/Fixtures.h"
#include "support/SourceDecodes.h"
#include "support/TestImages.h"

namespace {

using rawfile::Dng;
using rawfile::MinimalDng;

// A grey DNG with a dark 16 x 16 corner at its stored top left.
std::string DarkCornerDng(int w, int h, uint16_t orientation) {
    std::string strip;
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            const uint16_t level = x < 16 && y < 16 ? 3000 : 30000;
            strip.append({char(level), char(level >> 8)});
        }
    }
    return Dng(w, h, strip, orientation);
}

}  // namespace

TEST(CameraRaw, DevelopsThroughLibraw) {
    ScratchFolder folder;
    folder.Write("shot.dng", MinimalDng(64, 48, 30000));
    folder.Write("broken.nef", "II*\0 this is no raw file");
    const DecodedImage developed = DecodeImage(SxDecodeCameraRaw, MinimalDng(64, 48, 30000));
    const std::unique_ptr<SxImageRgbaBytes>& image = developed.image;
    ASSERT_NE(image, nullptr) << developed.status.message;
    EXPECT_TRUE(developed.status.ok());
    EXPECT_EQ(image->width, 64);
    EXPECT_EQ(image->height, 48);
    const SxColorWord centre = image->GetPixel(32, 24);
    EXPECT_EQ(SxWordAlpha(centre), 255);
    // A flat grey mosaic develops into a flat neutral picture.
    EXPECT_NEAR(SxWordRed(centre), SxWordGreen(centre), 8);
    EXPECT_NEAR(SxWordBlue(centre), SxWordGreen(centre), 8);
    EXPECT_GT(SxWordGreen(centre), 60);

    const SxOpenedPicture broken = SxOpenPicture(folder.File("broken.nef"));
    EXPECT_EQ(broken.image, nullptr);
    EXPECT_EQ(broken.status.code, SxPictureError::NotAPicture);
    const SxOpenedPicture missing = SxOpenPicture(folder.File("none.cr2"));
    EXPECT_EQ(missing.image, nullptr);
    EXPECT_EQ(missing.status.code, SxPictureError::NotFound);
    EXPECT_EQ(DecodeImage(SxDecodeCameraRaw, "").status.code, SxPictureError::NotAPicture);
}

// The open of a picture file chooses libraw by the extension, without Qt,
// and gives the same pixels.
TEST(CameraRaw, OpensThroughTheOneOpen) {
    ScratchFolder folder;
    folder.Write("shot.NEF", MinimalDng(64, 48, 30000));
    folder.Write("broken.cr2", "II*\0 this is no raw file");
    const DecodedImage developed = DecodeImage(SxDecodeCameraRaw, MinimalDng(64, 48, 30000));
    ASSERT_NE(developed.image, nullptr);
    const SxOpenedPicture opened = SxOpenPicture(folder.File("shot.NEF"));
    ASSERT_NE(opened.image, nullptr) << opened.status.message;
    EXPECT_TRUE(opened.status.ok());
    EXPECT_EQ(Words(*opened.image), Words(*developed.image));

    const SxOpenedPicture broken = SxOpenPicture(folder.File("broken.cr2"));
    EXPECT_EQ(broken.image, nullptr);
    EXPECT_EQ(broken.status.code, SxPictureError::NotAPicture);
    EXPECT_EQ(broken.status.message, "Cannot read this picture.");
}

// A raw file opens upright by the orientation libraw reads from it: the dark
// corner of the stored top left lands where each orientation puts it, and the
// picture is the stored one turned.
TEST(CameraRaw, OpensUpright) {
    ScratchFolder folder;
    const DecodedImage stored = DecodeImage(SxDecodeCameraRaw, DarkCornerDng(64, 48, 1));
    ASSERT_NE(stored.image, nullptr) << stored.status.message;
    // Developed as stored whatever it records; the orientation is read apart.
    const DecodedImage lying = DecodeImage(SxDecodeCameraRaw, DarkCornerDng(64, 48, 6));
    ASSERT_NE(lying.image, nullptr);
    EXPECT_EQ(Words(*lying.image), Words(*stored.image));
    enum Corner { TopLeft, TopRight, BottomRight, BottomLeft };
    const Corner kDarkCorner[9] = {TopLeft, TopLeft, TopRight, BottomRight, BottomLeft,
                                   TopLeft, TopRight, BottomRight, BottomLeft};
    for (uint16_t value = 1; value <= 8; ++value) {
        SCOPED_TRACE(value);
        const std::string name = "shot" + std::to_string(value) + ".cr2";
        folder.Write(name, DarkCornerDng(64, 48, value));
        EXPECT_EQ(DecodeImage(SxDecodeCameraRaw, DarkCornerDng(64, 48, value)).stored, SxOrientationOf(value));

        const SxOpenedPicture opened = SxOpenPicture(folder.File(name));
        ASSERT_NE(opened.image, nullptr) << opened.status.message;
        EXPECT_TRUE(opened.status.ok());
        const SxImageRgbaBytes& image = *opened.image;
        const bool turned = value >= 5;
        EXPECT_EQ(image.width, turned ? 48 : 64);
        EXPECT_EQ(image.height, turned ? 64 : 48);
        const int right = image.width - 1, bottom = image.height - 1;
        const SxColorWord corners[4] = {image.GetPixel(4, 4), image.GetPixel(right - 4, 4),
                                        image.GetPixel(right - 4, bottom - 4), image.GetPixel(4, bottom - 4)};
        const int bright = std::max({SxWordGreen(corners[0]), SxWordGreen(corners[1]), SxWordGreen(corners[2]),
                                     SxWordGreen(corners[3])});
        for (int c = 0; c < 4; ++c) {
            const bool dark = SxWordGreen(corners[c]) < bright / 2;
            EXPECT_EQ(dark, c == kDarkCorner[value]) << "corner " << c << ": " << Describe(corners[c]);
        }
        auto expected = CopyOf(*stored.image);
        SxTurnUpright(*expected, SxOrientationOf(value));
        EXPECT_EQ(FirstDifference(image, *expected), "");
    }
    EXPECT_EQ(DecodeImage(SxDecodeCameraRaw, "II*\0 this is no raw file").stored, SxOrientation::Upright);
    EXPECT_EQ(DecodeImage(SxDecodeCameraRaw, "").stored, SxOrientation::Upright);
}

// A raw file named .nef or .cr2 in a file of 2 GiB - 1 bytes (a small DNG,
// then zeros: a sparse file) is developed from the open file, where libraw
// looks, into the same picture as the DNG alone: it used to be read whole
// first (1.6 to 3.6 seconds and 2 GB).
TEST(CameraRaw, LargeFileIsReadOnlyWhereLibrawLooks) {
    ScratchFolder folder;
    const std::string dng = DarkCornerDng(64, 48, 6);
    const DecodedImage alone = DecodeImage(SxDecodeCameraRaw, dng);
    ASSERT_NE(alone.image, nullptr);
    auto expected = CopyOf(*alone.image);
    SxTurnUpright(*expected, SxOrientation::Rotated90);
    for (const char* name : {"long.nef", "long.CR2"}) {
        SCOPED_TRACE(name);
        folder.Write(name, dng);
        ASSERT_EQ(::truncate(folder.File(name).c_str(), off_t(SxPlatform::kMaxReadFileBytes)), 0);
        const uint64_t before = BytesReadSoFar();
        const SxOpenedPicture opened = SxOpenPicture(folder.File(name));
        EXPECT_LE(BytesReadSoFar() - before, uint64_t(2) << 20);
        ASSERT_NE(opened.image, nullptr) << opened.status.message;
        EXPECT_TRUE(opened.status.ok());
        EXPECT_EQ(FirstDifference(*opened.image, *expected), "");
    }
}

// A raw file libraw cannot find the memory for is too large, not "not a
// picture": with the address space limited to a little more than the
// process holds, developing a 12-megapixel mosaic runs out of memory inside
// libraw, in its raw buffer (8 MiB more) or in its working copy (32 MiB
// more; libraw answers success there and drops what it knew of the file).
TEST(CameraRaw, RunningOutOfMemoryIsTooLarge) {
#if defined(VELORA_ADDRESS_SANITIZER) || defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "the sanitizers' shadow memory needs an unlimited address space";
#else
    const std::string dng = MinimalDng(4000, 3000, 30000);
    for (const rlim_t headroom : {rlim_t(8) << 20, rlim_t(32) << 20}) {
        SCOPED_TRACE(headroom >> 20);
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            // The address space held now, from the first field of statm (pages).
            std::ifstream statm("/proc/self/statm");
            size_t pages = 0;
            if (!(statm >> pages)) ::_exit(2);
            const rlim_t held = rlim_t(pages) * rlim_t(::sysconf(_SC_PAGESIZE));
            const rlimit limit{held + headroom, held + headroom};
            if (::setrlimit(RLIMIT_AS, &limit) != 0) ::_exit(3);
            const DecodedImage developed = DecodeImage(SxDecodeCameraRaw, dng);
            if (developed.image) ::_exit(4);
            ::_exit(developed.status.code == SxPictureError::TooLarge ? 0 : 10 + int(developed.status.code));
        }
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), 0) << "10 + the code given instead of TooLarge, or a step that failed";
    }
    // With all the memory it wants, the same file develops.
    EXPECT_NE(DecodeImage(SxDecodeCameraRaw, dng).image, nullptr);
#endif
}

// libraw's seeks through the source stay inside its bytes from every base,
// whatever the offset a file's values make (the extremes of a 64-bit offset
// too, which would overflow signed arithmetic); another whence is refused.
TEST(CameraRaw, SeeksStayInsideTheSource) {
    constexpr uint64_t kSize = 1000;
    const struct {
        uint64_t at;
        int64_t offset;
        int whence;
        int64_t to;
    } cases[] = {
        {500, 20, SEEK_SET, 20},
        {500, -1, SEEK_SET, 0},
        {500, 2000, SEEK_SET, 1000},
        {500, 20, SEEK_CUR, 520},
        {500, -20, SEEK_CUR, 480},
        {500, -501, SEEK_CUR, 0},
        {500, 501, SEEK_CUR, 1000},
        {500, -10, SEEK_END, 990},
        {500, 10, SEEK_END, 1000},
        {500, INT64_MIN, SEEK_SET, 0},
        {500, INT64_MIN, SEEK_CUR, 0},
        {500, INT64_MIN, SEEK_END, 0},
        {500, INT64_MAX, SEEK_SET, 1000},
        {500, INT64_MAX, SEEK_CUR, 1000},
        {500, INT64_MAX, SEEK_END, 1000},
        {UINT64_MAX, -1, SEEK_CUR, 999},
        {500, 0, 7, -1},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(SxCameraRawSeek(c.at, kSize, c.offset, c.whence), c.to)
            << c.at << " " << c.offset << " " << c.whence;
    }
}
