// Kept pixel buffers: a copy written into a kept buffer holds the same bytes
// as a fresh one, snapshots keep their pixels, only a buffer an image holds
// alone is given away, and the stock keeps buffers of one size only, up to
// its capacity.

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "Image/Core/SxAlloc.h"
#include "Image/Core/SxImage.h"
#include "support/TestImages.h"

namespace {

std::unique_ptr<SxImageRgbaBytes> Numbered(int width, int height, int seed) {
    auto image = std::make_unique<SxImageRgbaBytes>(width, height);
    for (int64_t i = 0; i < image->PixelCount(); ++i)
        SxStoreWord(image->pixels + i, SxColorWord(uint32_t(i) * 2654435761u + uint32_t(seed)));
    return image;
}

TEST(PixelStock, CopiesIntoAKeptBufferHoldTheBytesOfAFreshCopy) {
    SxPixelStock stock(2);
    auto old = Numbered(33, 17, 1);
    const SxRgbaBytes* kept = old->pixels;
    ASSERT_TRUE(old->GivePixelsTo(stock));
    EXPECT_EQ(old->pixels, nullptr);
    EXPECT_EQ(old->width, 0);
    EXPECT_EQ(stock.size(), 1);

    const auto source = Numbered(33, 17, 2);
    std::unique_ptr<SxImageRgbaBytes> copy(source->CloneInto(stock));
    EXPECT_EQ(copy->pixels, kept) << "written into the kept buffer";
    EXPECT_EQ(Words(*copy), Words(*source));
    EXPECT_EQ(stock.size(), 0);
    // With nothing kept, a plain copy.
    std::unique_ptr<SxImageRgbaBytes> second(source->CloneInto(stock));
    EXPECT_EQ(Words(*second), Words(*source));
}

TEST(PixelStock, UnsharingIntoAKeptBufferLeavesTheSnapshotItsPixels) {
    SxPixelStock stock(1);
    auto spare = Numbered(20, 10, 3);
    ASSERT_TRUE(spare->GivePixelsTo(stock));

    auto layer = Numbered(20, 10, 4);
    const std::vector<SxColorWord> before = Words(*layer);
    std::unique_ptr<SxImageRgbaBytes> snapshot(layer->ShareSnapshot());
    EXPECT_FALSE(layer->GivePixelsTo(stock)) << "a snapshot still reads them";
    EXPECT_EQ(stock.size(), 1);
    layer->UnsharePixels(stock);
    EXPECT_EQ(stock.size(), 0);
    EXPECT_FALSE(layer->PixelsShared());
    EXPECT_NE(layer->pixels, snapshot->pixels);
    EXPECT_EQ(Words(*layer), before);
    layer->SetPixel(0u, 5, 5);
    EXPECT_EQ(Words(*snapshot), before);
    // The snapshot, alone with its buffer now, may give it away.
    EXPECT_TRUE(snapshot->GivePixelsTo(stock));
    EXPECT_EQ(stock.size(), 1);
}

TEST(PixelStock, KeepsOneSizeUpToItsCapacity) {
    SxPixelStock stock(2);
    std::vector<SxRgbaBytes> memory(16);
    SxImageRgbaBytes borrowed(4, 4, memory.data());  // not its own: not given
    EXPECT_FALSE(borrowed.GivePixelsTo(stock));

    for (int seed = 0; seed < 3; ++seed) ASSERT_TRUE(Numbered(8, 8, seed)->GivePixelsTo(stock));
    EXPECT_EQ(stock.size(), 2) << "the oldest freed";
    EXPECT_EQ(stock.Take(8 * 9), nullptr) << "another size";
    ASSERT_TRUE(Numbered(8, 9, 0)->GivePixelsTo(stock));
    EXPECT_EQ(stock.size(), 1) << "the other size's buffers freed";
    EXPECT_EQ(stock.pixelCount(), 8 * 9);
    SxRgbaBytes* taken = stock.Take(8 * 9);
    ASSERT_NE(taken, nullptr);
    SxFreePixels(taken);
    stock.Clear();
    EXPECT_EQ(stock.size(), 0);

    SxPixelStock none(0);
    ASSERT_TRUE(Numbered(8, 8, 0)->GivePixelsTo(none));
    EXPECT_EQ(none.size(), 0);
}

}  // namespace
