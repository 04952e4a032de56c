#include "Image/Filters/SxThin.h"

#include <array>
#include <cstdio>
#include <vector>

namespace {

// The neighbourhood indices (bit 8 upper left ... bit 0 lower right, bit 4
// the pixel) whose centre may be deleted.
constexpr std::array<bool, 512> kDeletable = [] {
    constexpr int kIndices[] = {
        19,  22,  23,  25,  26,  27,  30,  31,  50,  51,  52,  54,  55,  58,  59,  62,  63,  88,  89,  90,  91,
        94,  95,  122, 123, 126, 127, 152, 153, 154, 155, 158, 159, 176, 178, 179, 180, 182, 183, 184, 185, 186,
        187, 188, 189, 190, 191, 208, 216, 217, 218, 219, 222, 223, 240, 242, 243, 244, 246, 247, 248, 249, 250,
        251, 252, 253, 254, 255, 304, 306, 307, 308, 310, 311, 314, 315, 318, 319, 378, 379, 382, 383, 400, 408,
        409, 410, 411, 414, 415, 432, 434, 435, 436, 438, 439, 440, 441, 442, 443, 444, 445, 446, 447, 464, 472,
        473, 474, 475, 478, 479, 496, 498, 499, 500, 502, 503, 504, 505, 506, 507, 508, 509, 510, 511};
    std::array<bool, 512> table{};
    for (int i : kIndices) table[size_t(i)] = true;
    return table;
}();

// The sides in sub-pass order: above, below, left, right.
constexpr int kSideMasks[4] = {128, 2, 32, 8};

// One sub-pass; returns the number of pixels deleted. `above` holds the
// foreground bits of the previous row as they were before this sub-pass.
int SubPass(SxImageAlphaByte& mask, int sideMask, std::vector<uint8_t>& above, std::vector<uint8_t>& current) {
    const int w = mask.width, h = mask.height;
    int deleted = 0;
    std::fill(above.begin(), above.end(), 0);
    for (int y = 0; y < h; ++y) {
        uint8_t* row = mask.GetRow(y);
        const uint8_t* below = y + 1 < h ? mask.GetRow(y + 1) : nullptr;
        for (int x = 0; x < w; ++x) current[size_t(x)] = row[x] >= 200;
        auto bits = [&](int x) {
            // Column x of the window: above, this row, below.
            if (x < 0 || x >= w) return 0;
            const int b = below && below[x] >= 200 ? 1 : 0;
            return (above[size_t(x)] << 2) | (current[size_t(x)] << 1) | b;
        };
        int left = 0, middle = bits(0);
        for (int x = 0; x < w; ++x) {
            const int right = bits(x + 1);
            // The columns' bits rearranged into the table's order, row by row.
            const int n = ((left & 4) << 6) | ((middle & 4) << 5) | ((right & 4) << 4) |  // upper row
                          ((left & 2) << 4) | ((middle & 2) << 3) | ((right & 2) << 2) |  // this row
                          ((left & 1) << 2) | ((middle & 1) << 1) | (right & 1);          // lower row
            if ((n & sideMask) == 0 && kDeletable[size_t(n)]) {
                row[x] = 0;
                ++deleted;
            }
            left = middle;
            middle = right;
        }
        above.swap(current);
    }
    return deleted;
}

}  // namespace

void SxThin1(SxImageAlphaByte* mask) {
    if (!SxHasPixels(mask)) return;
    std::vector<uint8_t> above(size_t(mask->width)), current(size_t(mask->width));
    for (int pass = 1;; ++pass) {
        int deleted = 0;
        for (int side : kSideMasks) deleted += SubPass(*mask, side, above, current);
        std::fprintf(stderr, "thin1: pass %d, %d pixels deleted\n", pass, deleted);
        if (deleted == 0) break;
    }
}
