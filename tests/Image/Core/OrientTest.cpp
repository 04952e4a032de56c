// Turning a picture upright from each of the eight stored orientations: the
// eight as a photo file records them on a small picture written out by hand,
// then larger pictures across tiles and threads, and running out of memory.

#include <gtest/gtest.h>

#include <memory>
#include <new>
#include <string>
#include <vector>

#include "Image/Core/SxAlloc.h"
#include "Image/Core/SxOrient.h"
#include "support/ForcedThreads.h"
#include "support/RandomImages.h"
#include "support/RefusedAllocations.h"
#include "support/TestImages.h"

namespace {

// A picture from rows of letters, one colour word per letter.
std::unique_ptr<SxImageRgbaBytes> Letters(const std::vector<std::string>& rows) {
    auto image = std::make_unique<SxImageRgbaBytes>(int(rows[0].size()), int(rows.size()));
    for (int y = 0; y < image->height; ++y) {
        for (int x = 0; x < image->width; ++x) image->SetPixel(SxColorWord(0xFF00u | uint8_t(rows[size_t(y)][size_t(x)]) << 24), x, y);
    }
    return image;
}

std::unique_ptr<SxImageRgbaBytes> Turned(const SxImageRgbaBytes& stored, SxOrientation orientation) {
    auto image = CopyOf(stored);
    SxTurnUpright(*image, orientation);
    return image;
}

}  // namespace

// The upright picture is
//   a b c
//   d e f
// and each orientation stores it as a camera would: the value names how the
// stored pixels are turned to stand upright.
TEST(TurnUpright, EachStoredOrientationStandsUpright) {
    const struct {
        int value;
        std::vector<std::string> stored;
    } cases[] = {
        {1, {"abc", "def"}},
        {2, {"cba", "fed"}},        // mirrored left to right
        {3, {"fed", "cba"}},        // upside down
        {4, {"def", "abc"}},        // mirrored top to bottom
        {5, {"ad", "be", "cf"}},    // across the diagonal from the top-left
        {6, {"cf", "be", "ad"}},    // lying on its left side: turned clockwise to stand
        {7, {"fc", "eb", "da"}},    // across the diagonal from the top-right
        {8, {"da", "eb", "fc"}},    // lying on its right side: turned counter-clockwise
    };
    const auto upright = Letters({"abc", "def"});
    for (int threads : {1, 3}) {
        ForcedThreads forced(threads);
        for (const auto& c : cases) {
            SCOPED_TRACE(testing::Message() << "orientation " << c.value << ", " << threads << " threads");
            EXPECT_EQ(FirstDifference(*Turned(*Letters(c.stored), SxOrientationOf(c.value)), *upright), "");
        }
    }
}

// Values a file may hold that are no orientation leave the picture as stored.
TEST(TurnUpright, UnknownValuesAreUpright) {
    for (int value : {0, 9, -1, 255, 65535}) EXPECT_EQ(SxOrientationOf(value), SxOrientation::Upright) << value;
    const auto stored = RandomTestImage(5, 3, 7);
    EXPECT_EQ(FirstDifference(*Turned(*stored, SxOrientation(0)), *stored), "");
    EXPECT_EQ(FirstDifference(*Turned(*stored, SxOrientation(9)), *stored), "");
}

// Sizes that leave partial tiles at both edges, on one thread, in one-row
// bands on several, and in the driver's own bands: the transposed picture is
// the stored one read across, and the other turns are the ones the small
// picture pins down, composed with it (turning clockwise is transposing then
// mirroring left to right, and so on).
TEST(TurnUpright, LargerPicturesAcrossTilesAndThreads) {
    const struct {
        int width, height;
    } sizes[] = {{37, 53}, {1, 40}, {40, 1}, {16, 16}, {130, 17}};
    for (int threads : {0, 1, 4}) {
        ForcedThreads forced(threads);
        for (const auto& size : sizes) {
            SCOPED_TRACE(testing::Message() << size.width << "x" << size.height << ", " << threads << " threads");
            const auto stored = RandomTestImage(size.width, size.height, 11);
            const auto transposed = Turned(*stored, SxOrientation::Transposed);
            ASSERT_EQ(transposed->width, size.height);
            ASSERT_EQ(transposed->height, size.width);
            for (int y = 0; y < transposed->height; ++y) {
                for (int x = 0; x < transposed->width; ++x) {
                    ASSERT_EQ(transposed->GetPixel(x, y), stored->GetPixel(y, x)) << x << "," << y;
                }
            }
            const struct {
                SxOrientation orientation, then;
            } composed[] = {
                {SxOrientation::Rotated90, SxOrientation::MirroredLeftRight},
                {SxOrientation::Transversed, SxOrientation::Rotated180},
                {SxOrientation::Rotated270, SxOrientation::MirroredTopBottom},
            };
            for (const auto& c : composed) {
                EXPECT_EQ(FirstDifference(*Turned(*stored, c.orientation), *Turned(*transposed, c.then)), "")
                    << int(c.orientation);
            }
            // A quarter turn each way undoes the other; two make a half turn.
            EXPECT_EQ(FirstDifference(*Turned(*Turned(*stored, SxOrientation::Rotated90), SxOrientation::Rotated270),
                                      *stored),
                      "");
            EXPECT_EQ(FirstDifference(*Turned(*Turned(*stored, SxOrientation::Rotated90), SxOrientation::Rotated90),
                                      *Turned(*stored, SxOrientation::Rotated180)),
                      "");
        }
    }
}

// The turn takes its one buffer before it writes: refused, the picture is as
// it was. Upright takes nothing and keeps the very buffer.
TEST(TurnUpright, OutOfMemoryLeavesThePictureAsItWas) {
    const auto stored = RandomTestImage(19, 7, 3);
    for (int value = 2; value <= 8; ++value) {
        SCOPED_TRACE(value);
        EXPECT_EQ(ExpectUntouchedOrDone(*stored, [value](SxImageRgbaBytes& image) {
                      SxTurnUpright(image, SxOrientationOf(value));
                  }),
                  1);
    }
    auto image = CopyOf(*stored);
    const SxRgbaBytes* pixels = image->pixels;
    RefusedPixelAllocations none(0);
    SxTurnUpright(*image, SxOrientation::Upright);
    EXPECT_EQ(image->pixels, pixels);
    EXPECT_EQ(FirstDifference(*image, *stored), "");
}

// A snapshot that shares the stored pixels keeps them as they were.
TEST(TurnUpright, SnapshotsKeepTheStoredPixels) {
    auto image = RandomTestImage(6, 4, 5);
    const auto stored = CopyOf(*image);
    std::unique_ptr<SxImageRgbaBytes> snapshot(image->ShareSnapshot());
    SxTurnUpright(*image, SxOrientation::Rotated90);
    EXPECT_EQ(image->width, 4);
    EXPECT_FALSE(snapshot->PixelsShared());
    EXPECT_EQ(FirstDifference(*snapshot, *stored), "");
}
