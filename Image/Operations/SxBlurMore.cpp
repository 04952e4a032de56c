// Stack blur, 16-bit box blur, run-length Gaussian, motion blur and the RGB
// median.

#include "Image/Operations/SxBlurMore.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

#include "Image/Core/SxAlloc.h"
#include "Image/Core/SxPixelMath.h"
#include "Image/Operations/SxMedianWindow.h"

namespace {

bool HasPixels(const SxImageRgbaBytes* image) {
    return image && image->pixels && image->width > 0 && image->height > 0;
}
bool HasPixels(const SxImageAlphaByte* image) { return image && image->data && image->width > 0 && image->height > 0; }
bool HasPixels(const SxImageAlpha16* image) { return image && image->data && image->width > 0 && image->height > 0; }

bool SameSize(const SxImageRgbaBytes& a, const SxImageRgbaBytes& b) { return a.width == b.width && a.height == b.height; }

// ---- Stack blur ----
//
// A pass runs along lines of `lanes` independent values (one pixel's four
// channels for the rows, a whole row of channels for the columns). The
// window sum, the sum of the samples entering (offsets 1..r) and of those
// leaving (offsets -r..0) are updated in constant time per output, reading
// the clamped positions directly instead of keeping a circular stack of
// copies: the integer sums are the same.

// Truncating division by d = (r + 1)^2 for sums up to 255 d.
struct SmallDivider {
    uint32_t d;
    float inv;
    explicit SmallDivider(uint32_t divisor) : d(divisor), inv(1.0f / float(divisor)) {}
    // The float estimate is within one of the quotient (which is at most
    // 255); one integer check each way makes it exact. 257 d stays below 2^32.
    uint8_t operator()(uint32_t n) const {
        uint32_t q = uint32_t(float(n) * inv);
        q -= uint32_t(q * d > n);
        q += uint32_t((q + 1) * d <= n);
        return uint8_t(q);
    }
};
struct LargeDivider {
    uint64_t d;
    explicit LargeDivider(uint64_t divisor) : d(divisor) {}
    uint8_t operator()(uint64_t n) const { return uint8_t(n / d); }
};

// Radii up to this use 32-bit sums and SmallDivider (257 (r + 1)^2 < 2^32).
constexpr int64_t kSmallStackRadius = 4000;

// Sum of 1..m.
inline uint64_t Triangle(int64_t m) { return m <= 0 ? 0 : uint64_t(m) * uint64_t(m + 1) / 2; }

// One stack-blur pass over `count` positions of `lanes` values each. at(i)
// gives the lanes of position i (0 <= i < count); out(i) receives the
// results. sum, in, out hold `lanes` accumulators each.
template <typename Acc, typename Div, typename At, typename Out>
void StackPass(int64_t count, int64_t lanes, int64_t r, const Div& div, At&& at, Out&& out, Acc* sum, Acc* in,
               Acc* outSum) {
    const int64_t last = count - 1;
    auto clampPos = [last](int64_t i) { return i < 0 ? 0 : (i > last ? last : i); };
    // Offsets -r..0 all read position 0: weights 1..r + 1.
    {
        const uint8_t* p0 = at(0);
        const Acc wLeft = Acc(Triangle(r + 1));
        for (int64_t k = 0; k < lanes; ++k) {
            sum[k] = wLeft * Acc(p0[k]);
            outSum[k] = Acc(r + 1) * Acc(p0[k]);
            in[k] = 0;
        }
    }
    // Offsets 1..r: positions inside the line one by one, the rest read the last position.
    const int64_t direct = std::min(r, last - 1);
    for (int64_t i = 1; i <= direct; ++i) {
        const uint8_t* p = at(i);
        const Acc w = Acc(r + 1 - i);
        for (int64_t k = 0; k < lanes; ++k) {
            sum[k] += w * Acc(p[k]);
            in[k] += Acc(p[k]);
        }
    }
    const int64_t firstTail = std::max<int64_t>(1, last);
    if (firstTail <= r) {
        const uint8_t* p = at(last);
        const Acc w = Acc(Triangle(r + 1 - firstTail));
        const Acc n = Acc(r - firstTail + 1);
        for (int64_t k = 0; k < lanes; ++k) {
            sum[k] += w * Acc(p[k]);
            in[k] += n * Acc(p[k]);
        }
    }
    for (int64_t x = 0; x <= last; ++x) {
        out(x, sum, div);
        if (x == last) break;
        const uint8_t* leave = at(clampPos(x - r));
        const uint8_t* enter = at(clampPos(x + r + 1));
        const uint8_t* centre = at(x + 1);
        for (int64_t k = 0; k < lanes; ++k) {
            Acc s = sum[k] - outSum[k];
            Acc o = outSum[k] - Acc(leave[k]);
            Acc n = in[k] + Acc(enter[k]);
            s += n;
            o += Acc(centre[k]);
            n -= Acc(centre[k]);
            sum[k] = s;
            outSum[k] = o;
            in[k] = n;
        }
    }
}

template <typename Acc, typename Div>
void StackBlurPasses(const SxImageRgbaBytes& src, SxImageRgbaBytes& dst, int64_t r, const Div& div) {
    const int64_t w = src.width, h = src.height;
    std::unique_ptr<SxRgbaBytes, void (*)(SxRgbaBytes*)> plane(SxAllocPixels<SxRgbaBytes>(w, h),
                                                               SxFreePixels<SxRgbaBytes>);
    const int64_t lanes = w * 4;
    const size_t laneCount = static_cast<size_t>(lanes);
    std::vector<Acc> sum(laneCount), in(laneCount), outSum(laneCount);
    uint8_t* planeBytes = reinterpret_cast<uint8_t*>(plane.get());
    // Rows: four lanes per position.
    for (int64_t y = 0; y < h; ++y) {
        const uint8_t* row = reinterpret_cast<const uint8_t*>(src.GetRow(int(y)));
        uint8_t* o = planeBytes + y * lanes;
        StackPass<Acc>(
            w, 4, r, div, [row](int64_t i) { return row + i * 4; },
            [o](int64_t x, const Acc* s, const Div& d) {
                for (int k = 0; k < 4; ++k) o[x * 4 + k] = d(s[k]);
            },
            sum.data(), in.data(), outSum.data());
    }
    // Columns: a whole row of lanes per position.
    uint8_t* dstBytes = reinterpret_cast<uint8_t*>(dst.pixels);
    StackPass<Acc>(
        h, lanes, r, div, [planeBytes, lanes](int64_t i) { return planeBytes + i * lanes; },
        [dstBytes, lanes](int64_t y, const Acc* s, const Div& d) {
            uint8_t* o = dstBytes + y * lanes;
            for (int64_t k = 0; k < lanes; ++k) o[k] = d(s[k]);
        },
        sum.data(), in.data(), outSum.data());
}

// ---- 16-bit box blur ----
//
// Written as the grey box pass defines it: float column sums and counts,
// each column brought to row y just before it enters the row sum, the row
// sweep starting at max(x0 - 2r, -r); the float sums are inexact beyond 2^24,
// so the order of the additions is part of the result.

constexpr float kMaxRadiusArg = 16777216.0f;

void BoxPass16(const SxImageAlpha16& src, SxImageAlpha16& dst, int64_t x0, int64_t x1, int64_t y0, int64_t y1,
               int64_t r) {
    const int64_t w = src.width, h = src.height;
    const int64_t lo = std::max<int64_t>(x0 - r, 0), hi = std::min<int64_t>(x1 + r, w - 1);
    std::vector<float> col(size_t(w), 0.0f), cnt(size_t(w), 0.0f);
    for (int64_t y = std::max<int64_t>(y0 - r, 0); y <= std::min<int64_t>(y0 + r - 1, h - 1); ++y) {
        const uint16_t* row = src.GetRow(int(y));
        for (int64_t x = lo; x <= hi; ++x) {
            col[size_t(x)] += float(row[x]);
            cnt[size_t(x)] += 1.0f;
        }
    }
    std::vector<uint16_t> out(size_t(x1 - x0 + 1));
    for (int64_t y = y0; y <= y1; ++y) {
        const uint16_t* addRow = y + r < h ? src.GetRow(int(y + r)) : nullptr;
        const uint16_t* subRow = y - r >= 0 ? src.GetRow(int(y - r)) : nullptr;
        float rs = 0.0f, rc = 0.0f;
        for (int64_t s = std::max(x0 - 2 * r, -r); s <= x1; ++s) {
            const int64_t ca = s + r;
            if (ca >= 0 && ca < w) {
                if (addRow) {
                    col[size_t(ca)] += float(addRow[ca]);
                    cnt[size_t(ca)] += 1.0f;
                }
                if (subRow) {
                    col[size_t(ca)] -= float(subRow[ca]);
                    cnt[size_t(ca)] -= 1.0f;
                }
                rs += col[size_t(ca)];
                rc += cnt[size_t(ca)];
            }
            const int64_t cs = s - r;
            if (cs >= x0 - r && cs >= 0) {
                rs -= col[size_t(cs)];
                rc -= cnt[size_t(cs)];
            }
            if (s >= x0) {
                const float m = rs / rc;
                out[size_t(s - x0)] = !(m > 0.0f) ? 0 : (m >= 65535.0f ? 65535 : uint16_t(m));
            }
        }
        std::memcpy(dst.GetRow(int(y)) + x0, out.data(), out.size() * sizeof(uint16_t));
    }
}

void CopyGrey16(const SxImageAlpha16& src, SxImageAlpha16& dst) {
    if (src.data == dst.data) return;
    const int w = std::min(src.width, dst.width);
    const int h = std::min(src.height, dst.height);
    for (int y = 0; y < h; ++y) std::memcpy(dst.GetRow(y), src.GetRow(y), size_t(w) * sizeof(uint16_t));
}

// ---- Gaussian ----

constexpr int64_t kMaxGaussianHalfWidth = int64_t(1) << 20;

struct GaussianTaps {
    int64_t L = 0;
    std::vector<int64_t> prefix;  // P[0] = 0, P[j + 1] = P[j] + tap[j], j < 2L
};

GaussianTaps MakeTaps(double radius, bool* ok) {
    GaussianTaps t;
    *ok = false;
    const double ln255 = std::log(255.0);
    const double e = std::fabs(radius * double(1.35f)) + 1.0;
    const double s = e / std::sqrt(2.0 * ln255);
    const double halfWidth = std::ceil(std::sqrt(2.0 * s * s * ln255));
    if (!(halfWidth >= 1.0) || halfWidth > double(kMaxGaussianHalfWidth)) return t;
    t.L = int64_t(halfWidth);
    std::vector<int64_t> tap(size_t(2 * t.L + 1));
    tap[size_t(t.L)] = 255;
    for (int64_t i = 1; i <= t.L; ++i) {
        const double di = double(i);
        const int64_t v = int64_t(255.0 * std::exp(-(di * di) / (2.0 * s * s)));
        tap[size_t(t.L + i)] = v;
        tap[size_t(t.L - i)] = v;
    }
    t.prefix.assign(size_t(2 * t.L + 1), 0);
    for (int64_t j = 0; j < 2 * t.L; ++j) t.prefix[size_t(j + 1)] = t.prefix[size_t(j)] + tap[size_t(j)];
    *ok = true;
    return t;
}

// Blurs line[0..n-1] in place. runEnd and out are scratch of n entries.
void GaussianLine(uint8_t* line, int64_t n, const GaussianTaps& t, std::vector<int64_t>& runEnd,
                  std::vector<uint8_t>& out) {
    const int64_t L = t.L;
    const int64_t* P = t.prefix.data();
    const int64_t total = P[2 * L];
    runEnd[size_t(n - 1)] = n - 1;
    for (int64_t q = n - 2; q >= 0; --q) runEnd[size_t(q)] = line[q] == line[q + 1] ? runEnd[size_t(q + 1)] : q;
    const int64_t first = line[0], last = line[n - 1];
    for (int64_t p = 0; p < n; ++p) {
        int64_t sum = 0;
        if (p < L) sum += first * P[L - p];  // offsets before the line's start
        const int64_t qa = std::max<int64_t>(p - L, 0);
        const int64_t qb = std::min<int64_t>(p + L - 1, n - 1);
        for (int64_t q = qa; q <= qb;) {
            const int64_t e = std::min(runEnd[size_t(q)], qb);
            sum += int64_t(line[q]) * (P[e - p + L + 1] - P[q - p + L]);
            q = e + 1;
        }
        if (p + L - 1 > n - 1) sum += last * (total - P[n - p + L]);  // offsets past the line's end
        out[size_t(p)] = uint8_t(sum / total);
    }
    std::memcpy(line, out.data(), size_t(n));
}

// ---- Motion blur ----

constexpr float kMaxMotionLength = 1073741824.0f;  // 2^30

void MotionBlurRows(const SxImageRgbaBytes& src, SxImageRgbaBytes& dst, int64_t n, double angle) {
    const int64_t w = src.width, h = src.height;
    const int64_t dx = int64_t(std::cos(angle) * double(n));
    const int64_t dy = int64_t(std::sin(angle) * double(n));
    const int64_t sx = dx > 0 ? 1 : (dx < 0 ? -1 : 0);
    const int64_t sy = dy > 0 ? 1 : (dy < 0 ? -1 : 0);
    const int64_t adx = dx < 0 ? -dx : dx, ady = dy < 0 ? -dy : dy;
    const bool xMajor = adx >= ady;
    const int64_t major = std::max(adx, ady), minor = std::min(adx, ady);
    for (int64_t y = 0; y < h; ++y) {
        SxRgbaBytes* out = dst.GetRow(int(y));
        for (int64_t x = 0; x < w; ++x) {
            int64_t px = x, py = y, e = 2 * minor - major;
            uint64_t sa = 0, sr = 0, sg = 0, sb = 0, k = 0;
            for (int64_t i = 0; i < n; ++i) {
                const SxRgbaBytes p = src.pixels[py * w + px];
                sa += p.alpha;
                sr += uint64_t(p.red) * p.alpha;
                sg += uint64_t(p.green) * p.alpha;
                sb += uint64_t(p.blue) * p.alpha;
                ++k;
                if (e >= 0 && major > 0) {
                    while (e >= 0) {
                        if (xMajor) py += sy;
                        else if (dx != 0) px += sx;
                        e -= 2 * major;
                    }
                }
                if (xMajor) px += sx;
                else py += sy;
                if (px < 0 || px >= w || py < 0 || py >= h) break;
                e += 2 * minor;
            }
            SxRgbaBytes& d = out[x];
            const uint64_t a = sa / k;
            d.alpha = uint8_t(a);
            if (a != 0) {
                d.red = uint8_t(sr / sa);
                d.green = uint8_t(sg / sa);
                d.blue = uint8_t(sb / sa);
            }
        }
    }
}

}  // namespace

// ---- Median window (shared with the histogram median filter) ----

void SxMedianWindowFilter(const SxImageRgbaBytes& src, SxImageRgbaBytes& dst, int r, uint32_t target,
                          bool alphaFromSource) {
    const int w = src.width, h = src.height;
    if (w <= 0 || h <= 0 || r < 0 || dst.width != w || dst.height != h) return;
    struct Channel {
        uint32_t count[256];
        int median;
        uint32_t below;  // window values < median
    };
    Channel ch[3];
    auto clampX = [w](int x) { return x < 0 ? 0 : (x >= w ? w - 1 : x); };
    auto clampY = [h](int y) { return y < 0 ? 0 : (y >= h ? h - 1 : y); };
    auto add = [&ch](const SxRgbaBytes& p, int delta) {
        const uint8_t v[3] = {p.red, p.green, p.blue};
        for (int c = 0; c < 3; ++c) {
            ch[c].count[v[c]] += uint32_t(delta);
            if (v[c] < ch[c].median) ch[c].below += uint32_t(delta);
        }
    };
    // Moves each channel's median to the smallest v with count(<= v) >= target.
    auto settle = [&ch, target]() {
        for (Channel& c : ch) {
            while (c.median < 255 && c.below + c.count[c.median] < target) c.below += c.count[c.median++];
            while (c.median > 0 && c.below >= target) c.below -= c.count[--c.median];
        }
    };
    std::vector<const SxRgbaBytes*> rows(size_t(2 * int64_t(r) + 1));
    for (int y = 0; y < h; ++y) {
        for (int dy = -r; dy <= r; ++dy) rows[size_t(dy + r)] = src.GetRow(clampY(y + dy));
        for (Channel& c : ch) {
            std::memset(c.count, 0, sizeof c.count);
            c.median = 0;
            c.below = 0;
        }
        for (const SxRgbaBytes* row : rows)
            for (int dx = -r; dx <= r; ++dx) add(row[clampX(dx)], 1);
        SxRgbaBytes* out = dst.GetRow(y);
        for (int x = 0; x < w; ++x) {
            if (x > 0) {
                const int leave = clampX(x - r - 1), enter = clampX(x + r);
                if (leave != enter)
                    for (const SxRgbaBytes* row : rows) {
                        add(row[leave], -1);
                        add(row[enter], 1);
                    }
            }
            settle();
            // No median reaches the target (a target above the window size): 0.
            SxRgbaBytes& d = out[x];
            uint8_t m[3];
            for (int c = 0; c < 3; ++c)
                m[c] = ch[c].below + ch[c].count[ch[c].median] >= target ? uint8_t(ch[c].median) : 0;
            d.red = m[0];
            d.green = m[1];
            d.blue = m[2];
            if (alphaFromSource) d.alpha = src.GetRow(y)[x].alpha;
        }
    }
}

void SxStackBlur(const SxImageRgbaBytes* source, SxImageRgbaBytes* destination, float radius) {
    if (!HasPixels(source) || !HasPixels(destination)) return;
    if (!(radius >= 1.0f)) {
        destination->CopyPixelsFrom(*source);
        return;
    }
    if (!SameSize(*source, *destination)) return;
    const int64_t r = int64_t(std::min(radius, kMaxRadiusArg));
    try {
        if (r <= kSmallStackRadius)
            StackBlurPasses<uint32_t>(*source, *destination, r, SmallDivider(uint32_t((r + 1) * (r + 1))));
        else
            StackBlurPasses<uint64_t>(*source, *destination, r, LargeDivider(uint64_t((r + 1) * (r + 1))));
    } catch (const std::bad_alloc&) {
        // Nothing was written before the scratch was had.
    }
}

void SxBoxBlurAlpha16(const SxImageAlpha16* source, SxImageAlpha16* destination, const SxRect* rect, float radius) {
    if (!HasPixels(source) || !HasPixels(destination)) return;
    if (!(radius >= 1.0f)) {
        CopyGrey16(*source, *destination);
        return;
    }
    int64_t x0 = 0, y0 = 0;
    int64_t x1 = std::min(source->width, destination->width) - 1;
    int64_t y1 = std::min(source->height, destination->height) - 1;
    if (rect) {
        x0 = std::max<int64_t>(x0, SxTruncCoord(rect->left));
        y0 = std::max<int64_t>(y0, SxTruncCoord(rect->top));
        x1 = std::min<int64_t>(x1, SxTruncCoord(rect->right));
        y1 = std::min<int64_t>(y1, SxTruncCoord(rect->bottom));
    }
    if (x1 < x0 || y1 < y0) return;
    // r = trunc(R + 0.5); a radius of max(w, h) already covers the image.
    const int64_t limit = std::max(source->width, source->height);
    const float t = std::min(radius, kMaxRadiusArg) + 0.5f;
    const int64_t r = t < float(limit) ? int64_t(t) : limit;
    try {
        if (source->data == destination->data) {
            const SxImageAlpha16 copy(*source);
            BoxPass16(copy, *destination, x0, x1, y0, y1, r);
        } else {
            BoxPass16(*source, *destination, x0, x1, y0, y1, r);
        }
    } catch (const std::bad_alloc&) {
    }
}

void SxGaussianBlurAlpha(SxImageAlphaByte* image, double radius) {
    if (!HasPixels(image) || !(radius > 0.0) || !std::isfinite(radius)) return;
    try {
        bool ok = false;
        const GaussianTaps taps = MakeTaps(radius, &ok);
        if (!ok) return;
        const int64_t w = image->width, h = image->height;
        const int64_t longest = std::max(w, h);
        const size_t n = static_cast<size_t>(longest);
        std::vector<uint8_t> line(n), out(n);
        std::vector<int64_t> runEnd(n);
        for (int64_t x = 0; x < w; ++x) {
            for (int64_t y = 0; y < h; ++y) line[size_t(y)] = image->data[y * w + x];
            GaussianLine(line.data(), h, taps, runEnd, out);
            for (int64_t y = 0; y < h; ++y) image->data[y * w + x] = line[size_t(y)];
        }
        for (int64_t y = 0; y < h; ++y) GaussianLine(image->GetRow(int(y)), w, taps, runEnd, out);
    } catch (const std::bad_alloc&) {
        // Only before the first line is written: the taps and buffers come first.
    }
}

void SxMotionBlur(const SxImageRgbaBytes* source, SxImageRgbaBytes* destination, float length, float angle) {
    if (!HasPixels(source) || !HasPixels(destination) || !SameSize(*source, *destination)) return;
    if (!std::isfinite(length) || !std::isfinite(angle) || !(length >= 1.0f)) return;
    const int64_t n = int64_t(std::min(length, kMaxMotionLength));
    try {
        if (source->pixels == destination->pixels) {
            const SxImageRgbaBytes copy(*source);
            MotionBlurRows(copy, *destination, n, double(angle));
        } else {
            MotionBlurRows(*source, *destination, n, double(angle));
        }
    } catch (const std::bad_alloc&) {
    }
}

void SxMedianBlur(const SxImageRgbaBytes* source, SxImageRgbaBytes* destination, float radius) {
    if (!HasPixels(source) || !HasPixels(destination)) return;
    if (!(radius > 0.0f) || 3.0f * radius > float(destination->width) ||
        3.0f * radius > float(destination->height)) {
        destination->CopyPixelsFrom(*source);
        return;
    }
    if (!SameSize(*source, *destination)) return;
    const int r = int(std::round(radius));
    const uint64_t n = 2 * uint64_t(r) + 1;
    const uint32_t target = uint32_t((n * n + 1) / 2);
    try {
        if (source->pixels == destination->pixels) {
            const SxImageRgbaBytes copy(*source);
            SxMedianWindowFilter(copy, *destination, r, target, true);
        } else {
            SxMedianWindowFilter(*source, *destination, r, target, true);
        }
    } catch (const std::bad_alloc&) {
    }
}
