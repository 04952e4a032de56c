/*
 * Computes the category rows and the preset grid from plain numbers. Category buttons flow left to
 * right and wrap to new rows, and presets fill a grid whose column count comes from the width.
 * Every coordinate passes through Whole, so NaN or infinite sizes land at 0 and huge ones stay
 * inside int.
 */
#include "Effects/PresetCategoryLayout.h"

#include <algorithm>
#include <cmath>

namespace PresetCategoryLayout {

namespace {

// The integer part, 0 for a value that is not finite, kept inside int.
int Whole(double value) {
    if (!std::isfinite(value)) return 0;
    // For example, 12.9 gives 12, -3.7 gives -3 (toward zero), and 5e12 gives 1e9.
    return int(std::clamp(std::trunc(value), -1.0e9, 1.0e9));
}

}  // namespace

CategoryRows CategoryRowsLayout(const std::vector<Size>& pictures, double listWidth) {
    CategoryRows rows;
    rows.positions.reserve(pictures.size());
    double x = 0, y = 0;
    bool newRow = false;
    double lastHeight = 0;
    for (const Size& picture : pictures) {
        rows.positions.push_back({Whole(x), Whole(y)});
        const double next = Whole(x + picture.width);
        // Each button's position is pushed before the test, so the wrap decided here applies to
        // the next button. With listWidth 300 and widths of 120: 0, then 120 (240+119 > 300
        // wraps), then the third button goes to (0, h).
        newRow = next + picture.width - 1 > listWidth;
        if (newRow) {
            y = Whole(y + picture.height);
            x = 0;
        } else {
            x = next;
        }
        lastHeight = picture.height;
    }
    // With two 40-high buttons the second wraps, so y is already 40 and the height is 40. A third
    // button at (0, 40) adds its 40 to give 80. With no pictures the height is 0.
    rows.height = newRow ? Whole(y) : Whole(y + lastHeight);
    return rows;
}

PresetGrid PresetGridLayout(double width, int count) {
    PresetGrid grid;
    count = std::max(count, 0);
    const double avail = width - kPresetScrollerWidth;
    grid.columns = std::max(1, Whole(avail / kPresetButtonSize));
    grid.gap = std::max(0, Whole((avail - double(kPresetButtonSize) * grid.columns) / (grid.columns + 1)));
    // With width 336: avail is 320, columns is 3, gap is int(20/4) = 5, and 7 presets give 3 rows.
    // Columns is never 0, so the division is defined.
    grid.rows = (count + grid.columns - 1) / grid.columns;
    grid.documentWidth = std::max(0, Whole(width));
    grid.documentHeight = grid.rows * kPresetRowHeight;
    grid.positions.reserve(size_t(count));
    int x = grid.gap, y = kPresetGridTop;
    for (int i = 0; i < count; ++i) {
        grid.positions.push_back({x, y});
        const int next = x + grid.gap + kPresetButtonSize;
        // The wrap tests against the full width. With width 336 the x values are 5, 110 and 215.
        // After 215, next is 320 and 420 ≥ 336, so the button wraps.
        if (next + kPresetButtonSize >= width) {
            x = grid.gap;
            y += kPresetRowHeight;
        } else {
            x = next;
        }
    }
    return grid;
}

}  // namespace PresetCategoryLayout
