#pragma once
// Layout of the Style panel's preset list as pure functions of widths and
// counts (no Qt): the rows of category buttons at the top and the grid of
// 100 x 100 preset buttons with their names in the scrolled part below.
// Coordinates run downward from the list's top left corner.

#include <vector>

namespace PresetCategoryLayout {

struct Size {
    double width = 0;
    double height = 0;
};

struct Position {
    int x = 0;
    int y = 0;
    bool operator==(const Position&) const = default;
};

// The category buttons, one per picture size, from (0, 0) to the right. After
// a button of width w at x, the next starts at x' = int(x + w), or at the
// start of a new row (y = int(y + h), x = 0) when x' + w - 1 exceeds the
// list's width.
struct CategoryRows {
    std::vector<Position> positions;
    // The height the rows take: y when the last button's step started a new
    // row, else y plus the last button's height, truncated. 0 without buttons.
    int height = 0;
};
CategoryRows CategoryRowsLayout(const std::vector<Size>& pictures, double listWidth);

inline constexpr int kPresetButtonSize = 100;
// A preset button and its name below it.
inline constexpr int kPresetRowHeight = 125;
inline constexpr int kPresetNameHeight = 20;
// Room kept at the right of the grid for the vertical scroll bar.
inline constexpr int kPresetScrollerWidth = 16;
// The bar with the delete-mode switch below the grid.
inline constexpr int kBottomBarHeight = 26;
// The grid's first row starts this far below the top of the scrolled part.
inline constexpr int kPresetGridTop = 5;
// The selection frame stands out this far around the framed button; a
// preset's delete button sits this far right of its button's left edge.
inline constexpr int kFrameInset = 3;
inline constexpr int kDeleteButtonOffset = 8;
inline constexpr int kDeleteButtonSize = 17;

// The grid of `count` presets in a scroll view `width` wide (the list's own
// width): avail = width - 16, columns = int(avail / 100) but at least 1,
// gap = int((avail - 100 columns) / (columns + 1)) but at least 0, rows =
// ceil(count / columns), the scrolled document int(width) wide and
// rows x 125 high. The buttons start at (gap, 5); after each, the next goes
// gap + 100 further right, or to (gap, y + 125) when a button there would
// reach or pass `width`.
struct PresetGrid {
    int columns = 1;
    int gap = 0;
    int rows = 0;
    int documentWidth = 0;
    int documentHeight = 0;
    std::vector<Position> positions;  // the buttons' top left corners
};
PresetGrid PresetGridLayout(double width, int count);

}  // namespace PresetCategoryLayout
