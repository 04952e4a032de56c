/*
 * Dilates and erodes byte masks with a round, anti-aliased kernel at a cost per pixel that does
 * not grow with r^2. Boundary rows are marked into a ring buffer, each column tracks its nearest
 * boundary row above and below, and the kernel row for that vertical distance is max-stamped
 * across the columns into a row accumulator. Erosion and the soft-band outputs are built from the
 * same dilation of an inverted copy. Without a mapping, the plane is cut into bands of rows that
 * run in parallel, each thread reusing its own DilateBand scratch.
 */
#include "Image/Filters/SxMorphology.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>
#include <vector>

#include "Image/Core/SxParallel.h"

namespace {

// Far enough that distances such as y + kFar - y never pass any rv, yet small enough that adding
// or subtracting a row index cannot overflow an int.
constexpr int kFar = INT_MAX / 4;

inline bool Fg(uint8_t v) { return v >= 128; }

// The kernel rows for |dy| = 0..rv, each stored for dx = -rx..rx, and the
// largest |dx| with a non-zero entry per row (-1 for none).
struct Kernel {
    int rx = 0, rv = 0;
    std::vector<uint8_t> rows;
    std::vector<int> extent;
    // Row dy of the kernel, indexed by dx + rx.
    const uint8_t* Row(int dy) const { return rows.data() + size_t(dy) * size_t(2 * rx + 1); }
};

Kernel MakeKernel(int r, int rx, int rv) {
    Kernel k;
    k.rx = rx;
    k.rv = rv;
    const size_t stride = size_t(2 * rx + 1);
    k.rows.assign(stride * size_t(rv + 1), 0);
    k.extent.assign(size_t(rv + 1), -1);
    // r = 0 leaves all entries 0 and every extent -1, so the dilation returns the source
    // unchanged.
    if (r == 0) return k;
    // The square is taken in 64 bits before converting to double, so a large radius cannot
    // overflow an int.
    const double r2 = double(int64_t(r) * r);
    for (int dy = 0; dy <= rv; ++dy) {
        // The half-pixel offset makes a neighbour at distance 1 count as 0.5.
        const double b = dy == 0 ? 0.0 : dy - 0.5;
        uint8_t* row = k.rows.data() + size_t(dy) * stride;
        for (int dx = 0; dx <= rx; ++dx) {
            const double a = dx == 0 ? 0.0 : dx - 0.5;
            const double q = (a * a + b * b) / r2;
            // Example r = 2, dy = 0: dx = 0 gives 255, dx = 1 gives q = 0.0625 and trunc(0.75 x
            // 255) = 191, and dx = 2 gives q = 0.5625 and 63. Entries fall as |dx| or |dy| grows.
            const uint8_t v = q < 1.0 ? uint8_t(int((1.0 - std::sqrt(q)) * 255.0)) : 0;
            row[rx + dx] = row[rx - dx] = v;
            // Values fall with dx, so the last non-zero dx is the row's reach. Stamping stops
            // there.
            if (v) k.extent[size_t(dy)] = dx;
        }
    }
    return k;
}

uint8_t MapValue(SxMorphologyMapping* mapping, uint8_t v, int x, int y) {
    float m = mapping->Map(float(v) / 255.0f, float(x), float(y), 1.0f);
    // The negated test sends NaN as well as values of 0 or less to 0.
    if (!(m > 0.0f)) return 0;
    if (m > 1.0f) m = 1.0f;
    return uint8_t(int(m * 255.0f));
}

// Dilation of the w x h plane `in` into `out` (distinct buffers), rows
// [y0, y1) of it, on memory of one band.
struct DilateBand {
    // One scratch set per band or thread: `ring` holds rv + 1 marked rows, `ringValue` is the row
    // accumulator (also reused for marking the rows above a band), and `above`/`below` are the
    // per-column boundary rows.
    std::vector<uint8_t> ring, ringValue;
    std::vector<int> above, below;
    DilateBand(int w, int depth)
        : ring(size_t(depth) * size_t(w)), ringValue(size_t(w)), above(size_t(w)), below(size_t(w)) {}
};

void DilateRows(const uint8_t* in, uint8_t* out, int w, int h, const Kernel& kernel, SxMorphologyMapping* mapping,
                int y0, int y1, DilateBand& band) {
    const int rx = kernel.rx, rv = kernel.rv;
    // Look-ahead of boundary rows y .. y + rv in a ring of rv + 1 rows.
    const int depth = rv + 1;
    std::vector<uint8_t>& ring = band.ring;
    auto row = [&](int y) { return in + int64_t(y) * w; };
    auto markInto = [&](uint8_t* to, int y) {
        // The first and last rows stand in for the missing rows beyond the image edge.
        SxMarkBoundaryRow(to, row(y > 0 ? y - 1 : 0), row(y), row(y < h - 1 ? y + 1 : h - 1), w);
    };
    // Row y lives in slot y % depth. Row y + rv therefore reuses the slot of row y - 1, which the
    // loop no longer needs.
    auto mark = [&](int y) { markInto(ring.data() + size_t(y % depth) * size_t(w), y); };
    auto boundary = [&](int y, int c) { return ring[size_t(y % depth) * size_t(w) + size_t(c)] != 0; };

    // Per column: the last boundary row above the current row and the first
    // one at or below it within the look-ahead (kFar for none). A band
    // starting further down finds the last boundary row among the rv rows
    // above it (one further up is too far to count).
    std::vector<int>& above = band.above;
    std::vector<int>& below = band.below;
    auto searchBelow = [&](int y, int c) {
        const int last = std::min(y + rv, h - 1);
        for (int yy = y; yy <= last; ++yy)
            if (boundary(yy, c)) return yy;
        return kFar;
    };

    std::vector<uint8_t>& ringValue = band.ringValue;
    std::fill(above.begin(), above.end(), -kFar);
    // Only the rv rows above y0 are scanned, because a boundary farther up lies more than rv rows
    // away and contributes nothing.
    for (int y = std::max(y0 - rv, 0); y < y0; ++y) {
        // `ringValue` is borrowed as a scratch row here. The main loop clears it before each use.
        markInto(ringValue.data(), y);
        for (int c = 0; c < w; ++c)
            if (ringValue[size_t(c)]) above[size_t(c)] = y;
    }
    for (int y = y0; y < y0 + depth && y < h; ++y) mark(y);
    for (int c = 0; c < w; ++c) below[size_t(c)] = searchBelow(y0, c);

    for (int y = y0; y < y1; ++y) {
        if (y > y0) {
            const int entering = y + rv;
            if (entering < h) mark(entering);
            for (int c = 0; c < w; ++c) {
                int& b = below[size_t(c)];
                // The nearest boundary row below has moved above the current row. It becomes
                // `above`, and the window is searched again from y.
                if (b < y) {
                    above[size_t(c)] = b;
                    b = searchBelow(y, c);
                } else if (b == kFar && entering < h && boundary(entering, c)) {
                    b = entering;
                }
            }
        }
        std::fill(ringValue.begin(), ringValue.end(), uint8_t(0));
        for (int c = 0; c < w; ++c) {
            // Only the nearest boundary row per column is used. For every dx the kernel falls as
            // |dy| grows, so a farther row could never raise the maximum.
            const int d = std::min(below[size_t(c)] - y, y - above[size_t(c)]);
            if (d > rv) continue;
            const int e = kernel.extent[size_t(d)];
            if (e < 0) continue;
            const int x0 = std::max(0, c - e), x1 = std::min(w - 1, c + e);
            // The pointer is offset so that column x0 reads the entry for dx = x0 - c. Example: c
            // = 0, e = 2 and rx = 2 start at Row(d) + 2, which is dx = 0.
            const uint8_t* k = kernel.Row(d) + (rx - c + x0);
            uint8_t* dst = ringValue.data() + x0;
            const int n = x1 - x0 + 1;
            for (int i = 0; i < n; ++i) dst[i] = std::max(dst[i], k[i]);
        }
        const uint8_t* src = row(y);
        uint8_t* o = out + int64_t(y) * w;
        if (mapping) {
            // With a mapping, Map runs once per pixel in row-major order.
            for (int x = 0; x < w; ++x) o[x] = MapValue(mapping, std::max(src[x], ringValue[size_t(x)]), x, y);
        } else {
            for (int x = 0; x < w; ++x) o[x] = std::max(src[x], ringValue[size_t(x)]);
        }
    }
}

// The whole plane. Without a mapping (whose calls keep row order) in bands
// of rows on the driver's threads, each band's memory taken before any
// band writes; a band is long beside the rows it looks at above and below.
void DilatePlane(const uint8_t* in, uint8_t* out, int w, int h, int r, SxMorphologyMapping* mapping) {
    // A kernel reach wider or taller than the plane cannot touch any more pixels, so rx and rv are
    // clipped while the kernel shape still uses the full r.
    const int rx = std::min(r, w - 1);
    const int rv = std::min(r, h - 1);
    const Kernel kernel = MakeKernel(r, rx, rv);
    if (mapping) {
        DilateBand band(w, rv + 1);
        // A mapping runs single-threaded over one band, which keeps its calls in row order.
        DilateRows(in, out, w, h, kernel, mapping, 0, h, band);
        return;
    }
    // At least 4rv + 4 rows per band, so each band is long compared with the 2rv + 1 rows it reads
    // around every row.
    const int64_t bandRows = std::max<int64_t>(SxParallelBandRows(w), 4 * int64_t(rv) + 4);
    // Example: h = 1000 with 100-row bands gives 10 bands, capped at four per slot and never fewer
    // than one.
    const int bands = int(std::clamp<int64_t>(h / bandRows, 1, int64_t(4) * SxParallelSlotCount()));
    SxPerThread<DilateBand> memory([&] { return new DilateBand(w, rv + 1); });
    // Splits h as evenly as integers allow. Example: h = 10 with 3 bands starts the bands at 0, 3
    // and 6, ending at 10.
    auto bandFirst = [&](int i) { return int(int64_t(h) * i / bands); };
    SxParallelRows(0, bands, 0, [&](int b, int e) {
        for (int i = b; i < e; ++i) DilateRows(in, out, w, h, kernel, nullptr, bandFirst(i), bandFirst(i + 1), memory.Local());
    });
}

bool ValidPair(const SxImageAlphaByte* source, const SxImageAlphaByte* dest, int radius) {
    return source && dest && radius >= 0 && source->width == dest->width && source->height == dest->height &&
           source->width > 0 && source->height > 0 && source->data && dest->data;
}

// f(i) for every byte index i of a w x h plane, in bands of rows.
template <typename F>
void EachByte(int w, int h, F&& f) {
    SxParallelEachRow(0, h, w, [&](int y) {
        const size_t end = size_t(y + 1) * size_t(w);
        for (size_t i = size_t(y) * size_t(w); i < end; ++i) f(i);
    });
}

// A separate buffer, so the erosion's dilation never reads a plane it is writing.
std::vector<uint8_t> Inverted(const SxImageAlphaByte& image) {
    std::vector<uint8_t> v(size_t(image.PixelCount()));
    EachByte(image.width, image.height, [&](size_t i) { v[i] = uint8_t(255 - image.data[i]); });
    return v;
}

}  // namespace

void SxMarkBoundaryRow(uint8_t* out, const uint8_t* above, const uint8_t* at, const uint8_t* below, int width) {
    // Null rows or a non-positive width leave `out` untouched.
    if (!out || !above || !at || !below || width <= 0) return;
    for (int x = 0; x < width; ++x) {
        bool edge = false;
        if (Fg(at[x])) {
            // At the row ends the window stops at the pixel itself instead of reaching outside the
            // row.
            const int l = x > 0 ? x - 1 : x, r = x < width - 1 ? x + 1 : x;
            for (int c = l; c <= r && !edge; ++c)
                edge = !Fg(above[c]) || !Fg(below[c]) || (c != x && !Fg(at[c]));
        }
        out[x] = edge ? 255 : 0;
    }
}

void SxMorphologyAlpha(const SxImageAlphaByte* source, SxImageAlphaByte* dest, int radius, bool dilate,
                       SxMorphologyMapping* mapping) {
    if (!ValidPair(source, dest, radius)) return;
    const int w = source->width, h = source->height;
    if (dilate) {
        std::vector<uint8_t> copy;
        const uint8_t* in = source->data;
        // Dilation reads rows above and below the row it writes, so writing in place would feed
        // already-dilated rows back in. Aliased buffers are copied first.
        if (source == dest || source->data == dest->data) {
            copy.assign(source->data, source->data + source->PixelCount());
            in = copy.data();
        }
        DilatePlane(in, dest->data, w, h, radius, mapping);
        return;
    }
    const std::vector<uint8_t> inverted = Inverted(*source);
    DilatePlane(inverted.data(), dest->data, w, h, radius, mapping);
    // Inverting the dilated inverse turns the dilation into an erosion.
    EachByte(w, h, [&](size_t i) { dest->data[i] = uint8_t(255 - dest->data[i]); });
}

void SxMorphologyAlphaTo(const SxImageAlphaByte* source, SxImageAlphaByte* dest, int radius, bool dilate,
                         SxMorphologyMapping* mapping) {
    if (!ValidPair(source, dest, radius)) return;
    const int w = source->width, h = source->height;
    // `dest` is written only after these private copies exist, so it may be the source.
    const std::vector<uint8_t> src(source->data, source->data + source->PixelCount());
    std::vector<uint8_t> dilated(src.size());
    if (dilate) {
        DilatePlane(src.data(), dilated.data(), w, h, radius, mapping);
        // Example: S = 0 and D = 200 give 200. Any pixel with S = 255 gives 0, so only the added
        // outer band remains.
        EachByte(w, h, [&](size_t i) { dest->data[i] = uint8_t(int(float(255 - src[i]) / 255.0f * float(dilated[i]))); });
    } else {
        const std::vector<uint8_t> inverted = Inverted(*source);
        DilatePlane(inverted.data(), dilated.data(), w, h, radius, mapping);
        // Example: S = 255 and a dilated inverse of D = 100 give 255 - 100 = 155. Pixels with S =
        // 0 give 255.
        EachByte(w, h, [&](size_t i) { dest->data[i] = uint8_t(255 - int(float(src[i]) / 255.0f * float(dilated[i]))); });
    }
}
