/*
 * Turns an 8-bit mask into potrace's one-bit bitmap, traces it, and converts each potrace curve
 * into an SxTracedPath of Bezier and corner nodes. Trace does the work: FillBitmap packs the
 * pixels, potrace_trace runs with the caller's speckle size, and BuildPaths turns the path list
 * into either closed outlines or open pieces cut by running length. The public entry points differ
 * only in the cut mode and in whether the caller gets owning or raw pointers; SxAdoptPaths and
 * SxReleasePaths move paths between those two kinds of list.
 */
#include "Image/Strokes/SxOutlineTrace.h"

#include <potracelib.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "Image/Core/SxHelpers.h"

namespace {

constexpr int kWordBits = int(sizeof(potrace_word) * CHAR_BIT);
// Pixel b of a word is kTopBit >> b, so the leftmost pixel of each word lands in its most
// significant bit.
constexpr potrace_word kTopBit = potrace_word(1) << (kWordBits - 1);

// These deleters free the word buffer, the parameters and the state through their matching release
// calls on every return.
struct FreeWords {
    void operator()(potrace_word* p) const { std::free(p); }
};
struct FreeParams {
    void operator()(potrace_param_t* p) const { potrace_param_free(p); }
};
struct FreeState {
    void operator()(potrace_state_t* p) const { potrace_state_free(p); }
};

using Words = std::unique_ptr<potrace_word[], FreeWords>;

// The one-bit picture of the mask: line y is row y, the leftmost pixel of a
// word in its most significant bit. Null when the words cannot be had.
Words FillBitmap(const SxImageAlphaByte& mask, int low, int high, potrace_bitmap_t* bitmap) {
    bool set[256];
    // A per-value table keeps the inner loop to one lookup: low 100 and high 200 set the values
    // 100..200, while low -1 sets every value from 76 up.
    for (int v = 0; v < 256; ++v) set[v] = low == -1 ? v >= 76 : (low <= v && v <= high);
    const int w = mask.width, h = mask.height;
    // Words per row, rounded up: a width of 70 with 64-bit words gives 2, and the second word
    // holds 6 pixels in its top bits.
    const int64_t dy = (int64_t(w) + kWordBits - 1) / kWordBits;
    // calloc zeroes the buffer, so the unused bits after the last pixel of a row stay clear.
    Words map(static_cast<potrace_word*>(std::calloc(size_t(dy) * size_t(h), sizeof(potrace_word))));
    if (!map) return map;
    for (int y = 0; y < h; ++y) {
        const SxAlphaByte* row = mask.GetRow(y);
        potrace_word* line = map.get() + dy * y;
        for (int x0 = 0; x0 < w; x0 += kWordBits) {
            const int end = std::min(w - x0, kWordBits);
            potrace_word word = 0;
            for (int b = 0; b < end; ++b)
                if (set[row[x0 + b]]) word |= kTopBit >> b;
            line[x0 / kWordBits] = word;
        }
    }
    bitmap->w = w;
    bitmap->h = h;
    bitmap->dy = int(dy);
    // The bitmap only borrows the words, so map has to stay alive until potrace_trace returns.
    bitmap->map = map.get();
    return map;
}

SxPoint ToPoint(const potrace_dpoint_t& p) { return SxPoint(float(p.x), float(p.y)); }
SxBezierNode Corner(SxPoint p) { return SxBezierNode{p, p, p}; }

// Turns each potrace curve into nodes. With cut (maxLength given) the curve is
// cut into open pieces by running length; without, each curve is one closed
// path.
void BuildPaths(const potrace_path_t* list, SxOwnedPaths& out, bool cut, int maxLength) {
    for (const potrace_path_t* p = list; p; p = p->next) {
        const potrace_curve_t& curve = p->curve;
        if (curve.n <= 0 || !curve.tag || !curve.c) continue;
        // The path starts at the end point of the last segment, which is where a potrace curve's
        // first segment begins, so a closed path's first and last anchors coincide.
        const SxPoint start = ToPoint(curve.c[curve.n - 1][2]);
        auto path = std::make_unique<SxTracedPath>();
        path->closed = !cut;
        path->nodes.push_back(Corner(start));
        int64_t running = 0;
        auto append = [&](const SxBezierNode& node) {
            const SxPoint previous = path->nodes.back().anchor;
            path->nodes.push_back(node);
            // The length is kept in whole pixels and truncated after each node: a running length
            // of 10 plus a step of 2.7 gives 12.
            running = int64_t(std::trunc(float(running) + SxPointDistance(previous, node.anchor)));
        };
        for (int i = 0; i < curve.n; ++i) {
            const potrace_dpoint_t* c = curve.c[i];
            if (curve.tag[i] == POTRACE_CURVETO) {
                // A Bezier segment puts its first control on the previous node's outgoing side;
                // the new node keeps its anchor as outControl until the next segment replaces it.
                path->nodes.back().outControl = ToPoint(c[0]);
                append(SxBezierNode{ToPoint(c[2]), ToPoint(c[1]), ToPoint(c[2])});
            } else if (curve.tag[i] == POTRACE_CORNER) {
                // A corner segment is two straight pieces, through the vertex c[1] to the end
                // point c[2], with each control on its anchor.
                append(Corner(ToPoint(c[1])));
                append(Corner(ToPoint(c[2])));
            }
            // A cut is made only after a whole segment, so a piece can pass maxLength: with
            // maxLength 50, a running length of 48 and a 10-pixel segment, the piece ends at 58.
            if (cut && running > maxLength) {
                const SxPoint a = path->nodes.back().anchor;
                out.push_back(std::move(path));
                path = std::make_unique<SxTracedPath>();
                // The next piece starts at the anchor where the last one ended, so consecutive
                // pieces join.
                path->nodes.push_back(Corner(a));
                running = 0;
            }
        }
        out.push_back(std::move(path));
    }
}

void Trace(SxOwnedPaths& paths, const SxImageAlphaByte* mask, bool cut, int maxLength, int turdsize, int low,
           int high) {
    if (!SxHasPixels(mask)) return;
    potrace_bitmap_t bitmap{};
    Words map = FillBitmap(*mask, low, high, &bitmap);
    if (!map) return;
    std::unique_ptr<potrace_param_t, FreeParams> params(potrace_param_default());
    if (!params) {
        std::fprintf(stderr, "Error allocating parameters: %s\n", std::strerror(errno));
        return;
    }
    params->turdsize = turdsize;
    params->alphamax = 1.0;
    std::unique_ptr<potrace_state_t, FreeState> state(potrace_trace(params.get(), &bitmap));
    // The words are freed once tracing is done, because the state holds its own result.
    map.reset();
    if (!state || state->status != POTRACE_STATUS_OK) {
        std::fprintf(stderr, "Error tracing bitmap: %s\n", std::strerror(errno));
        return;
    }
    // Everything is built into a local list first, so a std::bad_alloc adds nothing to paths;
    // reserving room before the moves keeps the moves from throwing halfway.
    SxOwnedPaths made;
    BuildPaths(state->plist, made, cut, maxLength);
    paths.reserve(paths.size() + made.size());
    for (auto& path : made) paths.push_back(std::move(path));
}

void TraceInto(std::vector<SxTracedPath*>& paths, const SxImageAlphaByte* mask, bool cut, int maxLength,
               int turdsize, int low, int high) {
    SxOwnedPaths made;
    Trace(made, mask, cut, maxLength, turdsize, low, high);
    SxReleasePaths(paths, made);
}

}  // namespace

void SxAdoptPaths(SxOwnedPaths& owned, std::vector<SxTracedPath*>& raw) {
    try {
        // Reserving first means the emplace_back calls below cannot reallocate. If the reserve
        // fails, the raw paths are deleted so they are not leaked, and the exception is rethrown.
        owned.reserve(owned.size() + raw.size());
    } catch (...) {
        for (SxTracedPath* p : raw) delete p;
        raw.clear();
        throw;
    }
    for (SxTracedPath* p : raw) owned.emplace_back(p);
    raw.clear();
}

void SxReleasePaths(std::vector<SxTracedPath*>& out, SxOwnedPaths& owned) {
    // The room is reserved before any pointer is released, so a throw here leaves every path still
    // owned.
    out.reserve(out.size() + owned.size());
    for (auto& p : owned) out.push_back(p.release());
    owned.clear();
}

void SxTraceMaskToStrokes(std::vector<SxTracedPath*>& paths, const SxImageAlphaByte* mask, int maxLength,
                          int turdsize, int low, int high) {
    TraceInto(paths, mask, true, maxLength, turdsize, low, high);
}

void SxTraceMaskToClosedPaths(std::vector<SxTracedPath*>& paths, const SxImageAlphaByte* mask, int turdsize,
                              int low, int high) {
    // maxLength is passed as 0 only to fill the argument: without cut, BuildPaths never reads it.
    TraceInto(paths, mask, false, 0, turdsize, low, high);
}

void SxTraceMaskToOwnedStrokes(SxOwnedPaths& paths, const SxImageAlphaByte* mask, int maxLength, int turdsize,
                               int low, int high) {
    Trace(paths, mask, true, maxLength, turdsize, low, high);
}
