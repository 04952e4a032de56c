#pragma once
// Layout of a grid of 100 x 100 thumbnail buttons in a scrolling list, as a
// pure function of the list's width and the number of thumbnails. No Qt.

#include <vector>

struct SxThumbnailGrid {
    int columns = 1;         // at least 1, also for a list narrower than one column
    int gap = 0;             // space around the buttons, at least 0
    int cell = 100;          // gap + button size
    int rows = 0;
    int documentWidth = 0;   // the scrolled document's size
    int documentHeight = 0;
};

struct SxGridPosition {
    int x;
    int y;
    bool operator==(const SxGridPosition&) const = default;
};

constexpr int kSxThumbnailSize = 100;
// Room kept at the right for the vertical scroll bar.
constexpr int kSxThumbnailScrollerWidth = 15;

// From the list's width W: avail = int(W - 15), columns = avail / 100 (at
// least 1), gap = (avail - 100 columns) / (columns + 1) (at least 0),
// rows = ceil(count / columns), document int(W) wide and rows x cell + gap high.
SxThumbnailGrid SxThumbnailGridLayout(double width, int count);

// The top-left corners of `count` buttons: from (gap, gap), each next one a
// cell to the right, or at the start of the next row when a cell and a button
// more would pass boundsWidth.
std::vector<SxGridPosition> SxThumbnailGridPositions(const SxThumbnailGrid& grid, double boundsWidth, int count);
