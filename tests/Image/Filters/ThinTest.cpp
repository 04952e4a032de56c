/*
 * Exercises SxThin1 on byte masks, each holding one filled rectangle. Block builds the mask and
 * ThinAndLog runs the thinning while capturing stderr, so each pass's log line can be compared as
 * text. The checks cover the per-pass deletion counts, the line a block thins to, one-pixel lines
 * that must survive untouched, and bytes under 200 that must never change. A null mask and an
 * empty mask are also passed in and must simply return.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Image/Filters/SxThin.h"
#include "support/TestImages.h"

namespace {

// Only the rectangle is written and there is no bounds check, so it must lie inside the image;
// with bw or bh 0 the image is returned as constructed.
std::unique_ptr<SxImageAlphaByte> Block(int w, int h, int x0, int y0, int bw, int bh, int value = 255) {
    auto img = std::make_unique<SxImageAlphaByte>(w, h);
    for (int y = y0; y < y0 + bh; ++y)
        for (int x = x0; x < x0 + bw; ++x) img->data[y * w + x] = uint8_t(value);
    return img;
}

// Stderr is captured around exactly one SxThin1 call, so the returned text holds only that call's
// pass lines.
std::string ThinAndLog(SxImageAlphaByte* mask) {
    testing::internal::CaptureStderr();
    SxThin1(mask);
    return testing::internal::GetCapturedStderr();
}

TEST(Thin, PerPassCountsAndLogLines) {
    struct Case {
        const char* name;
        int w, h, x0, y0, bw, bh;
        const char* log;
    };
    // The logs add up to the pixels removed: the 3 x 3 block loses 6 of 9 and keeps 3, and the 10
    // x 6 block loses 28 + 20 + 6 = 54 of 60 and keeps 6. Each log ends with a pass that deletes
    // 0.
    const Case cases[] = {
        {"no foreground", 6, 6, 0, 0, 0, 0, "thin1: pass 1, 0 pixels deleted\n"},
        {"3 x 3 block", 7, 7, 2, 2, 3, 3, "thin1: pass 1, 6 pixels deleted\nthin1: pass 2, 0 pixels deleted\n"},
        {"10 x 6 block", 14, 10, 2, 2, 10, 6,
         "thin1: pass 1, 28 pixels deleted\nthin1: pass 2, 20 pixels deleted\nthin1: pass 3, 6 pixels deleted\n"
         "thin1: pass 4, 0 pixels deleted\n"},
    };
    for (const Case& c : cases) {
        auto mask = Block(c.w, c.h, c.x0, c.y0, c.bw, c.bh);
        EXPECT_EQ(ThinAndLog(mask.get()), c.log) << c.name;
    }
}

TEST(Thin, BlocksThinToTheirMiddleLine) {
    auto three = Block(7, 7, 2, 2, 3, 3);
    ThinAndLog(three.get());
    // The block spans rows 2..4, so the 3-pixel row left behind is row 3, columns 2..4.
    EXPECT_EQ(Bytes(*three), Bytes(*Block(7, 7, 2, 3, 3, 1)));
    // 10 x 6 at (2, 2): a line of 6 pixels in the block's fourth row.
    auto wide = Block(14, 10, 2, 2, 10, 6);
    ThinAndLog(wide.get());
    int count = 0, row = -1;
    // 140 is 14 x 10, every byte of the image; row ends as the last row holding a set byte, which
    // must be y0 2 plus 3.
    for (int i = 0; i < 140; ++i)
        if (wide->data[i]) {
            ++count;
            row = i / 14;
        }
    EXPECT_EQ(count, 6);
    EXPECT_EQ(row, 5);
}

TEST(Thin, OnePixelLinesStay) {
    std::vector<std::unique_ptr<SxImageAlphaByte>> lines;
    lines.push_back(Block(9, 5, 1, 2, 7, 1));
    lines.push_back(Block(5, 9, 2, 1, 1, 7));
    auto diagonal = std::make_unique<SxImageAlphaByte>(8, 8);
    // A 6-pixel diagonal with value 230 instead of 255.
    for (int i = 1; i < 7; ++i) diagonal->data[i * 8 + i] = 230;
    lines.push_back(std::move(diagonal));
    for (auto& line : lines) {
        const std::vector<int> before = Bytes(*line);
        EXPECT_EQ(ThinAndLog(line.get()), "thin1: pass 1, 0 pixels deleted\n");
        EXPECT_EQ(Bytes(*line), before);
    }
}

TEST(Thin, BytesBelowTheThresholdAreNeverChanged) {
    auto mask = Block(8, 8, 1, 1, 6, 6, 255);
    for (int i = 0; i < 64; ++i)
        if (!mask->data[i]) mask->data[i] = uint8_t(1 + i * 3);  // 1 .. 199: background
    const std::vector<int> before = Bytes(*mask);
    ThinAndLog(mask.get());
    for (int i = 0; i < 64; ++i) {
        // Only bytes under 200 are compared, because foreground bytes are allowed to be thinned
        // away.
        if (before[size_t(i)] < 200) {
            EXPECT_EQ(mask->data[i], before[size_t(i)]) << i;
        }
    }
    // Nothing is asserted here: both calls only have to return.
    SxImageAlphaByte empty;
    SxThin1(&empty);
    SxThin1(nullptr);
}

}  // namespace
