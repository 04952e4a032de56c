/*
 * Finds SUSAN edges in an 8-bit image held as width x height bytes. The brightness table turns
 * each grey-level difference into a similarity weight. MaskResponse sums those weights over a 3 x
 * 3 or 37-pixel mask into a response array. An edge stage then marks with 1 or 2 each pixel whose
 * response peaks across the direction its weight moments give. SxSusanThin edits those marks in
 * place, and SxSusanEdgeDraw paints them. All stages share arrays of one size, the marks must
 * start at kNoEdge, and SxSusanEdgeDetect runs the stages in that order.
 */
#include "Image/Filters/SxSusan.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "Image/Core/SxParallel.h"

namespace {

constexpr uint8_t kNoEdge = 100;

inline bool IsEdge(uint8_t m) { return m < 8; }

// The table is read through a pointer to entry 256 with differences -255..255, so only the full
// 513 entries pass.
bool ValidStage(const void* a, const void* b, const std::vector<uint8_t>& table, int w, int h) {
    return a && b && table.size() == 513 && w > 0 && h > 0;
}

// Direction of the first-moment (inter-pixel) test: (a, b) = (row step, column step).
void FirstMomentDirection(int x, int y, int* a, int* b) {
    // z is the slope Y / X; an X of 0 counts as 1000000, so a purely vertical vector (and 0, 0)
    // compares the pixels above and below.
    float z;
    if (x == 0)
        z = 1000000.0f;
    else
        z = float(y) / float(x);
    int w = 1;
    if (z < 0) {
        z = -z;
        w = -1;
    }
    // Example: X = 10, Y = 3 gives z = 0.3 and the left/right pair (0, 1); X = 4, Y = -5 gives z =
    // 1.25, w = -1 and the diagonal (-1, 1).
    if (z < 0.5f) {
        *a = 0;
        *b = 1;
    } else if (z > 2.0f) {
        *a = 1;
        *b = 0;
    } else if (w > 0) {
        *a = 1;
        *b = 1;
    } else {
        *a = -1;
        *b = 1;
    }
}

// Direction of the second-moment (intra-pixel) test from the sums of
// dx^2 (horizontal), dy^2 (vertical) and dx * dy (diagonal) weights.
void SecondMomentDirection(int horizontal, int vertical, int diagonal, int* a, int* b) {
    float z;
    if (vertical == 0)
        z = 1000000.0f;
    else
        z = float(horizontal) / float(vertical);
    // Same bands as FirstMomentDirection, here on z = H / V, but the diagonal is flipped: a
    // positive D gives (-1, 1). Example: H = 50, V = 200 gives z = 0.25 and (0, 1).
    if (z < 0.5f) {
        *a = 0;
        *b = 1;
    } else if (z > 2.0f) {
        *a = 1;
        *b = 0;
    } else if (diagonal > 0) {
        *a = -1;
        *b = 1;
    } else {
        *a = 1;
        *b = 1;
    }
}

// The 37-pixel disc: half-widths of its rows dy = -3..3.
constexpr int kDiscHalfWidth[7] = {1, 2, 3, 3, 3, 2, 1};
// The 3 x 3 mask in the same form.
constexpr int kSquareHalfWidth[3] = {1, 1, 1};

// The response stage: r = maxNo - n where n = 100 + the table values of the
// other pixels of the mask (rows dy = -reach..reach of the given
// half-widths) is at most maxNo, else 0; pixels closer than `reach` to a
// border get 0.
void MaskResponse(const uint8_t* image, int32_t* response, const uint8_t* bp, int maxNo, int w, int h,
                  const int* halfWidth, int reach) {
    auto in = [&](int x, int y) { return int(image[int64_t(y) * w + x]); };
    SxParallelEachRow(0, h, w, [&](int y) {
        // Each row clears its own slice first, so border pixels and pixels with too many similar
        // neighbours read 0, and rows can run in parallel.
        std::memset(response + int64_t(y) * w, 0, size_t(w) * sizeof(int32_t));
        if (y < reach || y >= h - reach) return;
        for (int x = reach; x < w - reach; ++x) {
            const int c = in(x, y);
            int n = 100;
            for (int dy = -reach; dy <= reach; ++dy)
                for (int dx = -halfWidth[dy + reach]; dx <= halfWidth[dy + reach]; ++dx)
                    if (dx || dy) n += bp[c - in(x + dx, y + dy)];
            // Example with the 3 x 3 mask and maxNo 730: eight similar neighbours give n near 900
            // and r = 0; four at weight 0 and four at 100 give n = 500 and r = 230.
            if (n <= maxNo) response[int64_t(y) * w + x] = maxNo - n;
        }
    });
}

}  // namespace

void SxSusanSetupBrightnessLut(std::vector<uint8_t>* table, int32_t t, int32_t form) {
    if (!table) return;
    table->clear();
    if (t <= 0) return;
    table->resize(513);
    for (int k = -256; k <= 256; ++k) {
        float temp = float(k) / float(t);
        temp = temp * temp;
        if (form == 6) temp = temp * temp * temp;
        temp = float(100.0 * std::exp(double(-temp)));
        (*table)[size_t(k + 256)] = uint8_t(temp);
    }
}

void SxSusanEdgesSmall(const uint8_t* image, int32_t* response, uint8_t* marks, const std::vector<uint8_t>& table,
                       int32_t /*unused*/, int32_t width, int32_t height) {
    if (!ValidStage(image, response, table, width, height) || !marks) return;
    const int w = width, h = height;
    const int maxNo = 730;
    const uint8_t* bp = table.data() + 256;
    MaskResponse(image, response, bp, maxNo, w, h, kSquareHalfWidth, 1);
    auto in = [&](int x, int y) { return int(image[int64_t(y) * w + x]); };
    auto r = [&](int x, int y) { return response[int64_t(y) * w + x]; };

    // A row's marks depend on the responses alone.
    SxParallelEachRow(2, h - 2, w, [&](int y) {
        for (int x = 2; x < w - 2; ++x) {
            const int m = r(x, y);
            if (m <= 0) continue;
            const int n = maxNo - m;
            const int c = in(x, y);
            auto bv = [&](int dx, int dy) { return int(bp[c - in(x + dx, y + dy)]); };
            bool symmetric = true;
            int a = 0, b = 0;
            // The first-moment test is tried only when n exceeds 250; X is right column minus left
            // column, Y bottom row minus top row of the weights.
            if (n > 250) {
                const int X = bv(1, -1) + bv(1, 0) + bv(1, 1) - bv(-1, -1) - bv(-1, 0) - bv(-1, 1);
                const int Y = bv(-1, 1) + bv(0, 1) + bv(1, 1) - bv(-1, -1) - bv(0, -1) - bv(1, -1);
                const float z = float(std::sqrt(double(float(X * X + Y * Y))));
                // A vector longer than 0.4 n puts the similar pixels to one side; otherwise the
                // second-moment test decides.
                if (double(z) > 0.4 * double(float(n))) {
                    symmetric = false;
                    FirstMomentDirection(X, Y, &a, &b);
                    // The response must be strictly above the neighbour at +(b, a) but only not
                    // below the one at -(b, a), so of two equal responses side by side just one is
                    // marked.
                    if (m > r(x + b, y + a) && m >= r(x - b, y - a)) marks[int64_t(y) * w + x] = 1;
                }
            }
            if (symmetric) {
                const int V = bv(-1, -1) + bv(0, -1) + bv(1, -1) + bv(-1, 1) + bv(0, 1) + bv(1, 1);
                const int H = bv(-1, -1) + bv(1, -1) + bv(-1, 0) + bv(1, 0) + bv(-1, 1) + bv(1, 1);
                const int D = bv(-1, -1) - bv(1, -1) - bv(-1, 1) + bv(1, 1);
                SecondMomentDirection(H, V, D, &a, &b);
                if (m > r(x + b, y + a) && m >= r(x - b, y - a)) marks[int64_t(y) * w + x] = 2;
            }
        }
    });
}

void SxSusanEdges(const uint8_t* image, int32_t* response, uint8_t* marks, const std::vector<uint8_t>& table,
                  int32_t maxNo, int32_t width, int32_t height) {
    if (!ValidStage(image, response, table, width, height) || !marks) return;
    const int w = width, h = height;
    const uint8_t* bp = table.data() + 256;
    MaskResponse(image, response, bp, maxNo, w, h, kDiscHalfWidth, 3);
    auto in = [&](int x, int y) { return int(image[int64_t(y) * w + x]); };
    auto r = [&](int x, int y) { return response[int64_t(y) * w + x]; };

    SxParallelEachRow(4, h - 4, w, [&](int y) {
        // The disc reaches 3 pixels and the peak test 2 steps, hence the margin of 4.
        for (int x = 4; x < w - 4; ++x) {
            const int m = r(x, y);
            if (m <= 0) continue;
            const int n = maxNo - m;
            const int c = in(x, y);
            int X = 0, Y = 0, H = 0, V = 0, D = 0;
            for (int dy = -3; dy <= 3; ++dy)
                for (int dx = -kDiscHalfWidth[dy + 3]; dx <= kDiscHalfWidth[dy + 3]; ++dx) {
                    if (!dx && !dy) continue;
                    const int v = bp[c - in(x + dx, y + dy)];
                    X += dx * v;
                    Y += dy * v;
                    H += dx * dx * v;
                    V += dy * dy * v;
                    D += dx * dy * v;
                }
            // A peak beats both neighbours at one and two steps along (b, a), strictly forward and
            // not less backward.
            auto peak = [&](int a, int b) {
                return m > r(x + b, y + a) && m >= r(x - b, y - a) && m > r(x + 2 * b, y + 2 * a) &&
                       m >= r(x - 2 * b, y - 2 * a);
            };
            bool symmetric = true;
            int a = 0, b = 0;
            if (n > 600) {
                const float z = float(std::sqrt(double(float(X * X + Y * Y))));
                if (double(z) > 0.9 * double(float(n))) {
                    symmetric = false;
                    FirstMomentDirection(X, Y, &a, &b);
                    if (peak(a, b)) marks[int64_t(y) * w + x] = 1;
                }
            }
            if (symmetric) {
                SecondMomentDirection(H, V, D, &a, &b);
                if (peak(a, b)) marks[int64_t(y) * w + x] = 2;
            }
        }
    });
}

namespace {

// Weights of the eight neighbours (row by row, centre 0) for a line end
// whose one edge neighbour is at position `from` (0..8, 4 the centre).
constexpr int kExtendWeights[9][9] = {
    {0, 0, 2, 0, 0, 3, 2, 3, 4},  // top-left
    {0, 0, 0, 2, 0, 2, 3, 4, 3},  // top
    {2, 0, 0, 3, 0, 0, 4, 3, 2},  // top-right
    {0, 2, 3, 0, 0, 4, 0, 2, 3},  // left
    {0, 0, 0, 0, 0, 0, 0, 0, 0},  // (centre, unused)
    {3, 2, 0, 4, 0, 0, 3, 2, 0},  // right
    {2, 3, 4, 0, 0, 3, 0, 0, 2},  // bottom-left
    {3, 4, 3, 2, 0, 2, 0, 0, 0},  // bottom
    {4, 3, 2, 3, 0, 0, 2, 0, 0},  // bottom-right
};

}  // namespace

// Scans rows and columns 4..size-5 in order on the calling thread: each edit changes what later
// pixels see, and stepBack sends the scan back over pixels whose neighbourhood changed.
void SxSusanThin(const int32_t* response, uint8_t* marks, int32_t width, int32_t height) {
    if (!response || !marks || width <= 0 || height <= 0) return;
    const int w = width, h = height;
    auto mid = [&](int x, int y) -> uint8_t& { return marks[int64_t(y) * w + x]; };
    auto edge = [&](int x, int y) { return IsEdge(mid(x, y)) ? 1 : 0; };
    auto r = [&](int x, int y) { return response[int64_t(y) * w + x]; };
    // Every step back follows a removal or an added point; the budget keeps
    // a pathological mark pattern from cycling for ever.
    int64_t stepBackBudget = 16 * int64_t(w) * h + 1024;
    auto stepBack = [&](int& x, int& y, int nx, int ny) {
        if (stepBackBudget <= 0) return;
        --stepBackBudget;
        // The loop's ++x follows, so the scan resumes one column right of x on row y; both stay at
        // 4 or more.
        x = std::max(nx, 4);
        y = std::max(ny, 4);
    };

    for (int y = 4; y < h - 4; ++y)
        for (int x = 4; x < w - 4; ++x) {
            if (!IsEdge(mid(x, y))) continue;
            const int centre = r(x, y);
            int n = 0;
            int from = -1;
            for (int k = 0; k < 9; ++k) {
                if (k == 4) continue;
                if (edge(x + k % 3 - 1, y + k / 3 - 1)) {
                    ++n;
                    if (from < 0) from = k;
                }
            }
            if (n == 0) {
                mid(x, y) = kNoEdge;
                continue;
            }
            // A line end: added points are marked 4, then 5, then 6 along a chain, and a point
            // marked 6 or more is not extended.
            if (n == 1) {
                if (mid(x, y) >= 6) continue;
                int best = 0, a = 0, b = 0;
                // The neighbour with the largest response times the weight for `from` wins. The
                // single edge neighbour weighs 0 in its own row, so the winner is always a
                // non-edge pixel. Example: with from = 0, a response of 50 at the bottom-right
                // (weight 4, giving 200) beats 60 to the right (weight 3, giving 180).
                for (int k = 0; k < 9; ++k) {
                    const int v = k == 4 ? 0 : r(x + k % 3 - 1, y + k / 3 - 1) * kExtendWeights[from][k];
                    if (v > best) {
                        best = v;
                        a = k / 3;
                        b = k % 3;
                    }
                }
                if (best > 0) {
                    const uint8_t current = mid(x, y);
                    mid(x + b - 1, y + a - 1) = current < 4 ? 4 : uint8_t(current + 1);
                    // An added point above, or left on the same row (k = 0..3), has already been
                    // passed: step back so the scan reaches it and tests it as a line end.
                    if (2 * a + b < 3) stepBack(x, y, x + b - 2, y + a - 1);
                }
                continue;
            }
            const int t = edge(x, y - 1), l = edge(x - 1, y), rt = edge(x + 1, y), bt = edge(x, y + 1);
            const int tl = edge(x - 1, y - 1), tr = edge(x + 1, y - 1), bl = edge(x - 1, y + 1),
                      br = edge(x + 1, y + 1);
            if (n == 2) {
                // Two corners on one side (both top, left, right or bottom), never opposite ones:
                // the pixel between them at (x + dx, y + dy) may take the centre's place.
                if (tl + tr + bl + br == 2 && ((tl | br) & (tr | bl))) {
                    int dx, dy;
                    if (tl) {
                        if (tr) {
                            dx = 0;
                            dy = -1;
                        } else {
                            dx = -1;
                            dy = 0;
                        }
                    } else if (tr) {
                        dx = 1;
                        dy = 0;
                    } else {
                        dx = 0;
                        dy = 1;
                    }
                    const int moved = r(x + dx, y + dy);
                    // It must carry more than 0.7 of the centre's response, e.g. 80 against 100
                    // (any positive response when the centre's is 0), and the three pixels beyond
                    // it must not be edges.
                    const bool stronger = centre == 0 ? moved > 0 : double(float(moved) / float(centre)) > 0.7;
                    if (stronger) {
                        const bool clear = dx == 0 ? !edge(x, y + 2 * dy) && !edge(x - 1, y + 2 * dy) &&
                                                         !edge(x + 1, y + 2 * dy)
                                                   : !edge(x + 2 * dx, y) && !edge(x + 2 * dx, y + 1) &&
                                                         !edge(x + 2 * dx, y - 1);
                        if (clear) {
                            mid(x, y) = kNoEdge;
                            mid(x + dx, y + dy) = 3;
                        }
                    }
                } else if (t + rt + bt + l == 2 && ((l | rt) & (t | bt))) {
                    // An L of one horizontal and one vertical neighbour: the centre goes when
                    // either continues diagonally outward, since those two neighbours already
                    // touch corner to corner.
                    const bool continues = (t && (edge(x - 1, y - 2) || edge(x + 1, y - 2))) ||
                                           (l && (edge(x - 2, y - 1) || edge(x - 2, y + 1))) ||
                                           (rt && (edge(x + 2, y - 1) || edge(x + 2, y + 1))) ||
                                           (bt && (edge(x - 1, y + 2) || edge(x + 1, y + 2)));
                    if (continues) {
                        mid(x, y) = kNoEdge;
                        // (x - 1, y - 1) is the earliest pixel whose neighbour count changed; the
                        // scan resumes there.
                        stepBack(x, y, x - 2, y - 1);
                    }
                }
                continue;
            }
            // n >= 3: remove the point when it does not join separate branches.
            if (t + rt + bt + l > 1) {
                // Reached only with two or more side neighbours. The ring of eight splits into
                // four consecutive pairs; each occupied pair counts one, minus one where t, rt, bt
                // or l joins it to the next, leaving the number of separate runs. Example: t, tr,
                // rt give 2 - 1 = 1 and the point is removed; t, tr, bt give 3 - 1 = 2 and it is
                // kept.
                const int p1 = tl | t, p2 = tr | rt, p3 = br | bt, p4 = bl | l;
                if ((p1 + p2 + p3 + p4) - ((t & p2) + (rt & p3) + (bt & p4) + (l & p1)) < 2) {
                    mid(x, y) = kNoEdge;
                    stepBack(x, y, x - 2, y - 1);
                }
            }
        }
}

void SxSusanEdgeDraw(uint8_t* image, const uint8_t* marks, int32_t width, int32_t height, int32_t mode) {
    if (!image || !marks || width <= 0 || height <= 0) return;
    const int w = width, h = height;
    // Each edge point becomes 0; in mode 0 every other point next to one
    // (eight neighbours) becomes 255. Row by row: a row reads the marks of
    // its neighbour rows and writes only itself.
    SxParallelEachRow(0, h, w, [&](int y) {
        const uint8_t* m = marks + int64_t(y) * w;
        uint8_t* out = image + int64_t(y) * w;
        // Rows at the top and bottom, and columns at the sides, look only at neighbours that
        // exist.
        const int y0 = std::max(0, y - 1), y1 = std::min(h - 1, y + 1);
        for (int x = 0; x < w; ++x) {
            if (IsEdge(m[x])) {
                out[x] = 0;
                continue;
            }
            if (mode != 0) continue;
            const int x0 = std::max(0, x - 1), x1 = std::min(w - 1, x + 1);
            bool near = false;
            for (int yy = y0; yy <= y1 && !near; ++yy)
                for (int xx = x0; xx <= x1; ++xx) near = near || IsEdge(marks[int64_t(yy) * w + xx]);
            if (near) out[x] = 255;
        }
    });
}

void SxSusanEdgeDetect(SxImageAlphaByte* image) {
    if (!SxHasPixels(image)) return;
    const int w = image->width, h = image->height;
    std::vector<uint8_t> table;
    // In form 6 with t = 20, a difference of 10 weighs trunc(100 exp(-1/64)) = 98 and one of 20
    // weighs trunc(100 exp(-1)) = 36.
    SxSusanSetupBrightnessLut(&table, 20, 6);
    std::vector<int32_t> response(size_t(image->PixelCount()));
    std::vector<uint8_t> marks(size_t(image->PixelCount()), kNoEdge);
    SxSusanEdgesSmall(image->data, response.data(), marks.data(), table, 0, w, h);
    SxSusanThin(response.data(), marks.data(), w, h);
    // The input is overwritten only after the edge stage has read it; the marks start at kNoEdge
    // because the edge stages write only 1 and 2.
    std::memset(image->data, 255, size_t(image->PixelCount()));
    SxSusanEdgeDraw(image->data, marks.data(), w, h, 0);
}
