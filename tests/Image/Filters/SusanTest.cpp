#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "Image/Filters/SxSusan.h"
#include "support/TestImages.h"

namespace {

std::unique_ptr<SxImageAlphaByte> StepEdge(int w, int h, int column, int dark, int light) {
    auto img = std::make_unique<SxImageAlphaByte>(w, h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) img->data[y * w + x] = uint8_t(x < column ? dark : light);
    return img;
}

TEST(Susan, BrightnessTable) {
    std::vector<uint8_t> t6, t2;
    SxSusanSetupBrightnessLut(&t6, 20, 6);
    SxSusanSetupBrightnessLut(&t2, 20, 2);
    ASSERT_EQ(t6.size(), 513u);
    EXPECT_EQ(t6[256], 100);
    EXPECT_EQ(t6[256 + 20], int(float(100.0 * std::exp(-1.0))));
    EXPECT_EQ(t6[256 - 20], t6[256 + 20]);
    EXPECT_EQ(t6[256 + 30], 0);
    EXPECT_EQ(t2[256 + 20], 36);
    EXPECT_EQ(t2[256 + 10], int(float(100.0 * std::exp(-double(0.25f)))));
    std::vector<uint8_t> none;
    SxSusanSetupBrightnessLut(&none, 0, 6);
    EXPECT_TRUE(none.empty());
}

TEST(Susan, UniformImageComesOutWhite) {
    SxImageAlphaByte img(12, 12);
    std::fill(img.data, img.data + 144, uint8_t(90));
    SxSusanEdgeDetect(&img);
    EXPECT_EQ(Bytes(img), std::vector<int>(144, 255));
}

TEST(Susan, VerticalStepEdgeGivesOneLineStoppingShortOfTheBorder) {
    const int w = 16, h = 14;
    auto img = StepEdge(w, h, 8, 20, 200);
    SxSusanEdgeDetect(img.get());
    int blackColumns = 0;
    for (int x = 0; x < w; ++x) {
        int black = 0;
        for (int y = 0; y < h; ++y) black += img->data[y * w + x] == 0;
        if (black) {
            ++blackColumns;
            EXPECT_TRUE(x == 7 || x == 8) << x;
        }
    }
    EXPECT_EQ(blackColumns, 1) << "a one-pixel line";
    // The line covers the rows the suppression reaches (2 .. h-3), and the
    // thinning keeps it whole; the two outer rows stay white.
    int column = -1;
    for (int x = 7; x <= 8; ++x)
        if (img->data[5 * w + x] == 0) column = x;
    ASSERT_GE(column, 0);
    for (int y = 0; y < h; ++y) EXPECT_EQ(img->data[y * w + column], (y >= 2 && y <= h - 3) ? 0 : 255) << y;
}

TEST(Susan, StagesOnAStepEdge) {
    const int w = 12, h = 12;
    auto img = StepEdge(w, h, 6, 10, 220);
    std::vector<uint8_t> table;
    SxSusanSetupBrightnessLut(&table, 20, 6);
    std::vector<int32_t> r(size_t(w * h));
    std::vector<uint8_t> marks(size_t(w * h), 100);
    SxSusanEdgesSmall(img->data, r.data(), marks.data(), table, 0, w, h);
    // Columns 5 and 6 see three unlike neighbours: n = 100 + 5 * 100 = 600, r = 130.
    EXPECT_EQ(r[size_t(5 * w + 5)], 130);
    EXPECT_EQ(r[size_t(5 * w + 6)], 130);
    EXPECT_EQ(r[size_t(5 * w + 3)], 0);
    EXPECT_EQ(r[0], 0) << "no response on the border";
    // Equal responses on both sides: the right one wins (m > right, m >= left).
    EXPECT_EQ(marks[size_t(5 * w + 5)], 100);
    EXPECT_EQ(marks[size_t(5 * w + 6)], 1);
    EXPECT_EQ(marks[size_t(1 * w + 5)], 100) << "no suppression in the outer two rows";

    // The large mask finds the same column on a larger image.
    const int W = 20, H = 20;
    auto big = StepEdge(W, H, 10, 10, 220);
    std::vector<int32_t> R(size_t(W * H));
    std::vector<uint8_t> M(size_t(W * H), 100);
    SxSusanEdges(big->data, R.data(), M.data(), table, 2650, W, H);
    int marked = 0;
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x)
            if (M[size_t(y * W + x)] < 8) {
                ++marked;
                EXPECT_EQ(x, 10);
                EXPECT_TRUE(y >= 4 && y <= H - 5) << y;
            }
    EXPECT_EQ(marked, H - 8);
}

TEST(Susan, ThinningRemovesIsolatedMarksAndSmallImagesAreLeft) {
    const int w = 12, h = 12;
    std::vector<int32_t> r(size_t(w * h), 50);
    std::vector<uint8_t> marks(size_t(w * h), 100);
    marks[size_t(6 * w + 6)] = 1;
    SxSusanThin(r.data(), marks.data(), w, h);
    EXPECT_EQ(marks[size_t(6 * w + 6)], 100);

    // 8 x 8: no pixel is 4 away from every border.
    std::vector<int32_t> r8(64, 50);
    std::vector<uint8_t> m8(64, 100);
    m8[36] = 1;
    SxSusanThin(r8.data(), m8.data(), 8, 8);
    EXPECT_EQ(m8[36], 1);
}

TEST(Susan, ThinningExtendsALineEndTowardTheStrongestOppositeResponse) {
    const int w = 12, h = 12;
    std::vector<int32_t> r(size_t(w * h), 0);
    std::vector<uint8_t> marks(size_t(w * h), 100);
    // A line end at (6, 6) with its one neighbour to the left; the strongest
    // weighted response lies to the right.
    marks[size_t(6 * w + 5)] = 1;
    marks[size_t(6 * w + 6)] = 1;
    r[size_t(6 * w + 7)] = 10;
    r[size_t(5 * w + 7)] = 14;  // weight 3: 42 beats 10 * 4
    SxSusanThin(r.data(), marks.data(), w, h);
    EXPECT_EQ(marks[size_t(5 * w + 7)], 4);
    EXPECT_EQ(marks[size_t(6 * w + 7)], 100);
}

TEST(Susan, DrawingPutsAllBlocksBeforeTheLines) {
    // Two edge pixels side by side: drawn in one loop, the second block would
    // erase the first line pixel.
    const int w = 6, h = 5;
    std::vector<uint8_t> image(size_t(w * h), 77);
    std::vector<uint8_t> marks(size_t(w * h), 100);
    marks[size_t(2 * w + 2)] = 1;
    marks[size_t(2 * w + 3)] = 2;
    SxSusanEdgeDraw(image.data(), marks.data(), w, h, 0);
    EXPECT_EQ(image[size_t(2 * w + 2)], 0);
    EXPECT_EQ(image[size_t(2 * w + 3)], 0);
    EXPECT_EQ(image[size_t(1 * w + 1)], 255);
    EXPECT_EQ(image[size_t(3 * w + 4)], 255);
    EXPECT_EQ(image[size_t(0 * w + 0)], 77);
    // Edge pixels on the border draw clipped blocks.
    marks.assign(size_t(w * h), 100);
    marks[0] = 1;
    SxSusanEdgeDraw(image.data(), marks.data(), w, h, 0);
    EXPECT_EQ(image[0], 0);
    EXPECT_EQ(image[size_t(w + 1)], 255);
}

TEST(Susan, TinyImagesStayWhiteWithoutReadingOutside) {
    for (auto [w, h] : {std::pair{1, 1}, std::pair{2, 7}, std::pair{4, 4}, std::pair{7, 3}}) {
        auto img = StepEdge(w, h, w / 2, 0, 255);
        SxSusanEdgeDetect(img.get());
        EXPECT_EQ(Bytes(*img), std::vector<int>(size_t(w * h), 255)) << w << "x" << h;
    }
}

}  // namespace
