#include "Image/Core/SxPolygonFill.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <list>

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

void SxScanFillPolygon(SxImageAlphaByte* mask, std::vector<SxPoint>* polygon, SxAlphaByte value) {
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
                for (int64_t x = x0; x <= x1; ++x) row[x] = value;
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
