/*
 * Lays out square thumbnail buttons in a scrolling list. SxThumbnailGridLayout turns the list
 * width and the thumbnail count into columns, an even gap, the cell pitch and the document size.
 * SxThumbnailGridPositions then walks the buttons row by row, using that grid's gap and cell
 * against a bounds width.
 */
#include "Looks/SxThumbnailGrid.h"

#include <algorithm>
#include <cmath>

namespace {

// Integer part of a width, 0 for a negative or non-finite one; kept well inside int.
int WholeWidth(double width) {
    if (!std::isfinite(width) || width <= 0.0) return 0;
    return int(std::min(std::trunc(width), 1.0e9));
}

}  // namespace

SxThumbnailGrid SxThumbnailGridLayout(double width, int count) {
    SxThumbnailGrid g;
    const int whole = WholeWidth(width);
    // The scroller's room is taken off before truncation, so a list narrower than 15 leaves 0.
    const int avail = std::max(WholeWidth(width - kSxThumbnailScrollerWidth), 0);
    g.columns = std::max(avail / kSxThumbnailSize, 1);
    // Example: width 330 gives avail 315, 3 columns and gap (315 - 300) / 4 = 3. Width 50 gives
    // avail 35, 1 column and (35 - 100) / 2 = -32, clamped to 0.
    g.gap = std::max((avail - kSxThumbnailSize * g.columns) / (g.columns + 1), 0);
    g.cell = g.gap + kSxThumbnailSize;
    const int n = std::max(count, 0);
    // Ceiling division: 7 thumbnails in 3 columns take 3 rows, and 0 or negative counts take none.
    g.rows = (n + g.columns - 1) / g.columns;
    g.documentWidth = whole;
    g.documentHeight = g.rows * g.cell + g.gap;
    return g;
}

std::vector<SxGridPosition> SxThumbnailGridPositions(const SxThumbnailGrid& grid, double boundsWidth, int count) {
    std::vector<SxGridPosition> positions;
    if (count <= 0) return positions;
    positions.reserve(size_t(count));
    int x = grid.gap, y = grid.gap;
    for (int i = 0; i < count; ++i) {
        positions.push_back({x, y});
        // Wrapping follows boundsWidth, not columns: with gap 3, cell 103 and width 330, x = 209
        // gives 209 + 103 + 100 = 412 > 330, so each row holds three.
        if (double(x) + grid.cell + kSxThumbnailSize > boundsWidth) {
            x = grid.gap;
            y += grid.cell;
        } else {
            x += grid.cell;
        }
    }
    return positions;
}
