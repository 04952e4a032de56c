// The thumbnail grid as a pure function of the list's width and the count.

#include <gtest/gtest.h>

#include "Looks/SxThumbnailGrid.h"

namespace {

TEST(ThumbnailGrid, LayoutByWidth) {
    struct Case {
        double width;
        int count;
        int columns, gap, rows, docWidth, docHeight;
    } cases[] = {
        {235, 5, 2, 6, 3, 235, 3 * 106 + 6},   // avail 220
        {415, 4, 4, 0, 1, 415, 100},           // avail 400: the buttons touch
        {235.9, 0, 2, 6, 0, 235, 6},           // no thumbnails
        {336, 7, 3, 5, 3, 336, 3 * 105 + 5},   // avail 321
        {114, 3, 1, 0, 3, 114, 300},           // narrower than one column
        {10, 2, 1, 0, 2, 10, 200},
        {0, 1, 1, 0, 1, 0, 100},
        {-50, 1, 1, 0, 1, 0, 100},
        {115, 2, 1, 0, 2, 115, 200},           // exactly one column
        {116, 2, 1, 0, 2, 116, 200},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.width);
        const SxThumbnailGrid g = SxThumbnailGridLayout(c.width, c.count);
        EXPECT_EQ(g.columns, c.columns);
        EXPECT_EQ(g.gap, c.gap);
        EXPECT_EQ(g.cell, c.gap + 100);
        EXPECT_EQ(g.rows, c.rows);
        EXPECT_EQ(g.documentWidth, c.docWidth);
        EXPECT_EQ(g.documentHeight, c.docHeight);
    }
}

TEST(ThumbnailGrid, PositionsFollowTheRows) {
    const SxThumbnailGrid g = SxThumbnailGridLayout(235, 5);
    EXPECT_EQ(SxThumbnailGridPositions(g, 235, 5),
              (std::vector<SxGridPosition>{{6, 6}, {112, 6}, {6, 112}, {112, 112}, {6, 218}}));

    const SxThumbnailGrid touching = SxThumbnailGridLayout(415, 5);
    EXPECT_EQ(SxThumbnailGridPositions(touching, 415, 5),
              (std::vector<SxGridPosition>{{0, 0}, {100, 0}, {200, 0}, {300, 0}, {0, 100}}));

    // Too narrow for one column: one button per row, never a negative gap.
    const SxThumbnailGrid narrow = SxThumbnailGridLayout(60, 3);
    EXPECT_EQ(SxThumbnailGridPositions(narrow, 60, 3),
              (std::vector<SxGridPosition>{{0, 0}, {0, 100}, {0, 200}}));

    EXPECT_TRUE(SxThumbnailGridPositions(g, 235, 0).empty());
}

// Every laid-out button lies inside the document the layout asks for.
TEST(ThumbnailGrid, ButtonsStayInsideTheDocument) {
    for (int width = 0; width <= 700; width += 7) {
        for (int count : {1, 2, 5, 12, 31}) {
            const SxThumbnailGrid g = SxThumbnailGridLayout(width, count);
            const auto positions = SxThumbnailGridPositions(g, width, count);
            ASSERT_EQ(int(positions.size()), count);
            for (const SxGridPosition& p : positions) {
                ASSERT_GE(p.x, 0);
                ASSERT_LE(p.y + 100, g.documentHeight) << "width " << width << " count " << count;
            }
        }
    }
}

}  // namespace
