#include "Image/Filters/SxRegionFill.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <list>

#include "Image/Core/SxHelpers.h"
#include "Image/Core/SxPixelMath.h"

namespace {

struct Edge {
    int64_t x, ymax, dx, dy, err;
    int64_t ymin;
};

int64_t FloorDiv(int64_t a, int64_t b) {
    int64_t q = a / b;
    if ((a % b != 0) && ((a < 0) != (b < 0))) --q;
    return q;
}
int64_t CeilDiv(int64_t a, int64_t b) { return -FloorDiv(-a, b); }

// One row's step of an edge.
void Step(Edge& e) {
    const int64_t q = e.dx / e.dy;
    e.x += q;
    e.err += 2 * (e.dx - q * e.dy);
    if (e.err > e.dy || e.err < -e.dy) {
        if (e.dx > 0) {
            e.x += 1;
            e.err -= 2 * e.dy;
        } else {
            e.x -= 1;
            e.err += 2 * e.dy;
        }
    }
}

// n row steps at once: the error stays in (-dy, dy] (dx > 0) or [-dy, dy)
// (dx < 0) after every step, which fixes the number of corrections.
void StepMany(Edge& e, int64_t n) {
    if (n <= 0) return;
    const int64_t q = e.dx / e.dy;
    const int64_t rem = e.dx - q * e.dy;
    e.x += q * n;
    if (rem == 0) return;
    const int64_t grown = e.err + 2 * n * rem;
    if (e.dx > 0) {
        const int64_t a = std::max<int64_t>(0, CeilDiv(grown - e.dy, 2 * e.dy));
        e.x += a;
        e.err = grown - 2 * e.dy * a;
    } else {
        const int64_t a = std::max<int64_t>(0, CeilDiv(-e.dy - grown, 2 * e.dy));
        e.x -= a;
        e.err = grown + 2 * e.dy * a;
    }
}

}  // namespace

void SxFillPolygonMask(SxImageAlphaByte* mask, std::vector<SxPoint>* polygon) {
    if (!mask || !polygon || polygon->empty()) return;
    std::vector<SxPoint>& pts = *polygon;
    for (const SxPoint& p : pts)
        if (!std::isfinite(p.x) || !std::isfinite(p.y)) return;
    const SxPoint first = pts.front(), last = pts.back();
    if (last.x != first.x || last.y != first.y) pts.push_back(first);
    // Whole coordinates, kept in a range where the products below fit.
    const size_t n = pts.size();
    std::vector<int64_t> px(n), py(n);
    for (size_t i = 0; i < n; ++i) {
        px[i] = SxTruncCoord(pts[i].x);
        py[i] = SxTruncCoord(pts[i].y);
    }
    // Edges in the order their buckets would hand them out: by the row of
    // their upper end, and within a row the edge made last first.
    std::vector<Edge> edges;
    for (size_t i = 0; i < n; ++i) {
        const size_t j = i + 1 < n ? i + 1 : 0;
        if (py[i] == py[j]) continue;
        const bool down = py[i] < py[j];
        const size_t top = down ? i : j, bottom = down ? j : i;
        edges.push_back({px[top], py[bottom], px[bottom] - px[top], py[bottom] - py[top], 0, py[top]});
    }
    if (edges.empty()) return;
    std::reverse(edges.begin(), edges.end());
    std::stable_sort(edges.begin(), edges.end(), [](const Edge& a, const Edge& b) { return a.ymin < b.ymin; });

    const int64_t h = mask->height, w = mask->width;
    int64_t lastRow = LLONG_MIN;
    for (const Edge& e : edges) lastRow = std::max(lastRow, e.ymax);
    lastRow = std::min(lastRow, h - 1);

    std::list<Edge> active;
    size_t next = 0;
    for (int64_t y = edges.front().ymin; y <= lastRow; ++y) {
        // (a) Drop the edges ending in this row, step the others.
        for (auto it = active.begin(); it != active.end();) {
            if (it->ymax == y) {
                it = active.erase(it);
            } else {
                Step(*it);
                ++it;
            }
        }
        // (b) Insert the edges starting here, sorted by x.
        for (; next < edges.size() && edges[next].ymin == y; ++next) {
            const Edge& e = edges[next];
            auto pos = active.begin();
            while (pos != active.end() && (pos->x < e.x || (pos->x == e.x && pos->dx * e.dy < pos->dy * e.dx))) ++pos;
            active.insert(pos, e);
        }
        // (c) Pairs of crossings.
        if (y >= 0) {
            SxAlphaByte* row = mask->GetRow(int(y));
            for (auto it = active.begin(); it != active.end();) {
                auto second = std::next(it);
                if (second == active.end()) break;
                const int64_t x0 = std::max<int64_t>(it->x + 1, 0), x1 = std::min<int64_t>(second->x - 1, w - 1);
                for (int64_t x = x0; x <= x1; ++x) row[x] = 255;
                it = std::next(second);
            }
        } else {
            // Above the mask nothing is drawn: skip to the next row where
            // the list changes (or row 0) in one step per edge.
            int64_t target = 0;
            if (next < edges.size()) target = std::min(target, edges[next].ymin);
            for (const Edge& e : active) target = std::min(target, e.ymax);
            const int64_t skip = target - 1 - y;
            if (skip > 0) {
                for (Edge& e : active) StepMany(e, skip);
                y += skip;
            }
        }
    }
}

void SxFloodFillSimilar(const SxImageRgbaBytes* image, SxImageAlphaByte* mask, const SxPoint* seed,
                        int32_t toleranceRed, uint32_t toleranceGreen, int32_t toleranceBlue,
                        int32_t toleranceAlpha) {
    if (!image || !mask || !seed) return;
    const int w = image->width, h = image->height;
    if (w <= 0 || h <= 0 || mask->width != w || mask->height != h) return;
    if (!(seed->x > -1.0f && seed->x < float(w) && seed->y > -1.0f && seed->y < float(h))) return;
    const int sx = int(seed->x), sy = int(seed->y);
    const SxRgbaBytes c0 = image->GetRow(sy)[sx];

    float table[4][256];
    const float tolerance[4] = {float(toleranceRed), float(toleranceGreen), float(toleranceBlue),
                                float(toleranceAlpha)};
    const int centre[4] = {c0.red, c0.green, c0.blue, c0.alpha};
    for (int c = 0; c < 4; ++c) {
        const float t = tolerance[c] == 0.0f ? 0.0001f : tolerance[c];
        for (int k = 0; k < 256; ++k) table[c][k] = SxSquare(float(k - centre[c]) / t);
    }
    auto value = [&](int x, int y) {
        const SxRgbaBytes p = image->GetRow(y)[x];
        const float sum = table[0][p.red] + table[1][p.green] + table[2][p.blue] + table[3][p.alpha];
        const double v = 255.0 - 255.0 * std::sqrt(double(sum));
        return v <= -2147483648.0 ? INT_MIN : int(v);
    };
    auto acceptable = [&](int x, int y) { return value(x, y) > mask->GetRow(y)[x]; };

    struct Seed {
        int x, y;
    };
    std::vector<Seed> stack{{sx, sy}};
    int pops = 0;
    while (!stack.empty() && pops < 99999) {
        const Seed s = stack.back();
        stack.pop_back();
        ++pops;
        const int y = s.y;
        SxAlphaByte* row = mask->GetRow(y);
        // One scan: accept pixels from x0 in direction `step` until one is refused.
        auto scan = [&](int x0, int step) {
            bool runAbove = false, runBelow = false;
            for (int x = x0; x >= 0 && x < w; x += step) {
                const int v = value(x, y);
                if (v <= row[x]) break;
                row[x] = SxAlphaByte(v);
                if (y > 0) {
                    if (acceptable(x, y - 1)) {
                        if (!runAbove) stack.push_back({x, y - 1});
                        runAbove = true;
                    } else {
                        runAbove = false;
                    }
                }
                if (y < h - 1) {
                    if (acceptable(x, y + 1)) {
                        if (!runBelow) stack.push_back({x, y + 1});
                        runBelow = true;
                    } else {
                        runBelow = false;
                    }
                }
            }
        };
        scan(s.x, 1);
        if (s.x > 0) scan(s.x - 1, -1);
    }
}
