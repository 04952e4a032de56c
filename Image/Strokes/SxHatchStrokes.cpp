/*
 * Turns a mask into hatch strokes in three stages. First, a grid search finds straight segments
 * inside the region (bytes 101 and up) whose whole line stays on bytes of 100 and up. Next,
 * segments whose starts lie near another's end and point a similar way are chained. Last, each
 * chain becomes up to five jittered strokes coloured from the photo, and a lone segment longer
 * than 10 pixels becomes one straight stroke. SegmentSearch remembers the lines already found so
 * later seeds on them are skipped, and StartIndex serves the chaining lookups. The two generators
 * differ only in the masks they search.
 */
#include "Image/Strokes/SxHatchStrokes.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <unordered_map>

#include "Image/Core/SxHelpers.h"
#include "Image/Operations/SxBlur.h"
#include "Image/Operations/SxLineArt.h"
#include "Image/Operations/SxPixelOps.h"
#include "Image/Strokes/SxBezierPath.h"
#include "Image/Strokes/SxGeneratorSupport.h"

namespace {

// Mask values: a pixel of the hatchable region, and a pixel a clear line may cross.
constexpr int kRegionValue = 101;
// One below kRegionValue, so every region pixel also passes the line test.
constexpr int kLineThreshold = 100;

// The search settings both generators use.
constexpr float kMinLength = 5.0f, kMaxLength = 50.0f, kGridStep = 4.0f, kGrowStep = 1.0f;

// A float setting as a whole number, truncated and held to a range any
// image coordinate difference fits in.
int64_t TruncSetting(float v) { return int64_t(std::clamp(std::trunc(v), -float(1 << 30), float(1 << 30))); }

// ---- Segment search ----

struct Box {
    // Inclusive pixel bounds of the pixels marked by the current growth.
    int64_t left, top, right, bottom;
};

// A breadth-first growth from a seed over region pixels, in steps of growStep, that keeps the end
// point farthest from the seed which a clear straight line reaches. e1_ and e2_ are 0.7 times the
// minimum and maximum length, truncated; with the defaults 5 and 50 they are 3 and 35. So an end
// must differ from the seed by more than 3 pixels on some axis and by less than 35 on both.
// region_ marks the current growth only, while taken_ gathers every segment found.
class SegmentSearch {
public:
    SegmentSearch(const SxImageAlphaByte& mask, float minLength, float maxLength, float growStep)
        : mask_(mask),
          taken_(mask.width, mask.height),
          region_(mask.width, mask.height),
          e1_(TruncSetting(0.7f * minLength)),
          e2_(TruncSetting(0.7f * maxLength)),
          step_(growStep) {}

    // The growth from seed s; true with *end set when it found a clear line.
    bool Grow(SxPoint s, SxPoint* end) {
        ClearRegion();
        queue_.clear();
        Mark(s, int64_t(s.x), int64_t(s.y));
        int64_t best = 0;
        bool found = false;
        for (size_t qi = 0; qi < queue_.size(); ++qi) {
            const SxPoint q = queue_[qi];
            const int64_t dx = std::llabs(SxTruncCoord(q.x - s.x));
            const int64_t dy = std::llabs(SxTruncCoord(q.y - s.y));
            // The first queued point beyond e2_ on either axis ends the whole growth, not just its
            // branch.
            if (dx > e2_ || dy > e2_) break;
            // The largest dx + dy wins, and on a tie the first point found. The line test runs
            // last because it walks the mask.
            if ((dx > e1_ || dy > e1_) && dx < e2_ && dy < e2_ && dx + dy > best &&
                SxIsLineAboveThreshold(s, q, kLineThreshold, &mask_)) {
                best = dx + dy;
                *end = q;
                found = true;
            }
            const SxPoint next[4] = {SxPoint(q.x - step_, q.y), SxPoint(q.x, q.y - step_), SxPoint(q.x + step_, q.y),
                                     SxPoint(q.x, q.y + step_)};
            for (const SxPoint& n : next) {
                // Written so that a NaN position fails too. Points outside the mask, already
                // reached, or below the region value are not queued.
                if (!(n.x >= 0.0f && n.x < float(mask_.width) && n.y >= 0.0f && n.y < float(mask_.height))) continue;
                const int64_t x = int64_t(n.x), y = int64_t(n.y);
                if (x >= mask_.width || y >= mask_.height) continue;
                if (region_.GetRow(int(y))[x] != 0 || mask_.GetRow(int(y))[x] < kRegionValue) continue;
                Mark(n, x, y);
            }
        }
        return found;
    }

    bool Taken(int x, int y) const { return taken_.GetRow(y)[x] != 0; }
    void Take(SxPoint from, SxPoint to) { taken_.DrawLine(from, to, 255); }

private:
    // Queues the point itself (fractional when growStep is) and widens the box that ClearRegion
    // will wipe.
    void Mark(SxPoint p, int64_t x, int64_t y) {
        region_.GetRow(int(y))[x] = 1;
        queue_.push_back(p);
        if (queue_.size() == 1) {
            box_ = {x, y, x, y};
        } else {
            box_.left = std::min(box_.left, x);
            box_.top = std::min(box_.top, y);
            box_.right = std::max(box_.right, x);
            box_.bottom = std::max(box_.bottom, y);
        }
        marked_ = true;
    }

    // Only the box of the previous growth holds marks.
    void ClearRegion() {
        if (!marked_) return;
        for (int64_t y = box_.top; y <= box_.bottom; ++y)
            std::memset(region_.GetRow(int(y)) + box_.left, 0, size_t(box_.right - box_.left + 1));
        marked_ = false;
    }

    const SxImageAlphaByte& mask_;
    SxImageAlphaByte taken_;
    SxImageAlphaByte region_;
    const int64_t e1_, e2_;
    const float step_;
    std::vector<SxPoint> queue_;  // one allocation, reused by every growth
    Box box_{0, 0, 0, 0};
    bool marked_ = false;
};

// ---- Chaining ----

float Direction(const HatchSegment& s) { return float(std::atan2(double(s.end.x - s.start.x), double(s.end.y - s.start.y))); }

// Segment j continues a chain whose tip is t and whose last direction is angle.
bool Continues(SxPoint t, float angle, const HatchSegment& j, float jAngle) {
    // The angle difference is truncated, so the test passes while it is under 1 radian: 0.9
    // truncates to 0 and passes, 1.2 truncates to 1 and fails.
    return std::llabs(SxTruncCoord(t.x - j.start.x)) < 8.75 && std::llabs(SxTruncCoord(t.y - j.start.y)) < 8.75 &&
           SxPointDistance(t, j.start) < 5.0f && std::llabs(SxTruncCoord(angle - jAngle)) < 0.875;
}

// The segments by the 8 x 8 cell of their start, each cell's indices in list
// order, so that finding the first segment in list order that continues a tip
// looks only at the starts near it instead of the whole list. Only starts
// closer than 5 pixels can continue a tip; the cells searched cover 6.
class StartIndex {
public:
    explicit StartIndex(const std::vector<HatchSegment>& segments) {
        for (size_t j = 0; j < segments.size(); ++j) {
            const SxPoint p = segments[j].start;
            if (!std::isfinite(p.x) || !std::isfinite(p.y)) continue;  // never continues anything
            cells_[Key(Cell(p.x), Cell(p.y))].push_back(uint32_t(j));
        }
    }

    // The first index at or after `from` whose segment passes `test`, or -1.
    template <typename Test>
    int64_t FirstFrom(SxPoint tip, size_t from, Test test) const {
        if (!std::isfinite(tip.x) || !std::isfinite(tip.y)) return -1;
        int64_t best = -1;
        // kReach 6 exceeds the 5-pixel limit in Continues. For tip.x = 10 this scans cells 0..2,
        // and for 7 it scans cells 0..1.
        for (int64_t cy = Cell(tip.y - kReach); cy <= Cell(tip.y + kReach); ++cy) {
            for (int64_t cx = Cell(tip.x - kReach); cx <= Cell(tip.x + kReach); ++cx) {
                const auto found = cells_.find(Key(cx, cy));
                if (found == cells_.end()) continue;
                const std::vector<uint32_t>& list = found->second;
                for (auto it = std::lower_bound(list.begin(), list.end(), from); it != list.end(); ++it) {
                    // Each list is sorted because indices were pushed in order. Once an index
                    // reaches the best found in another cell, nothing later in this list can beat
                    // it, so the result is the lowest passing index overall.
                    if (best >= 0 && int64_t(*it) >= best) break;
                    if (test(*it)) {
                        best = *it;
                        break;
                    }
                }
            }
        }
        return best;
    }

private:
    static constexpr double kCell = 8.0;
    static constexpr double kReach = 6.0;
    static int64_t Cell(double v) { return int64_t(std::floor(std::clamp(v, -1e15, 1e15) / kCell)); }
    // Cells far enough apart to share a key only add candidates, which the distance test in
    // Continues rejects.
    static uint64_t Key(int64_t cx, int64_t cy) { return (uint64_t(cx) << 32) ^ uint64_t(uint32_t(cy)); }

    std::unordered_map<uint64_t, std::vector<uint32_t>> cells_;
};

// Every stride-th segment visited: the stride of the density.
int64_t StrideOf(int density, size_t n) {
    // divisor is density * n / 1000, so q is 1000 / density and n cancels up to float rounding.
    // Density 100 gives q = 10, and 10 / 1.5 truncates to stride 6. Density 10 gives stride 66,
    // and density 0 or below gives stride 1.
    const float divisor = float(density) * 0.01f * float(n) * 0.1f;
    int64_t k = 1;
    if (divisor > 0.0f) {
        const double q = double(n) / double(divisor);
        if (std::isfinite(q) && q >= 1.0) k = int64_t(std::min(q, 1e18));
    }
    return std::max<int64_t>(int64_t(double(k) / 1.5), 1);
}

SxStroke MakeStroke(std::vector<SxPoint> points, SxColorWord color, float size) {
    SxStroke stroke;
    stroke.points = std::move(points);
    stroke.color = color;
    stroke.size = size;
    return stroke;
}

// A chain's points: the jittered anchors sampled along a spline, cut into up
// to five pieces that share their boundary points.
void ChainStrokes(const SxImageRgbaBytes* photo, SxTracedPath& chain, int64_t& counter, int seed, float size,
                  std::vector<SxStroke>& out) {
    // Each anchor takes two successive positions of the seeded sequence, first for x and then for
    // y. counter carries on across the chains of one call. A value r moves the anchor by 5r - 2.5.
    for (SxBezierNode& node : chain.nodes) {
        const float r1 = SxRandomFromSeed(int(uint32_t(counter)), seed);
        const float r2 = SxRandomFromSeed(int(uint32_t(counter + 1)), seed);
        counter += 2;
        node.anchor.x += 5.0f * r1 - 2.5f;
        node.anchor.y += 5.0f * r2 - 2.5f;
    }
    std::vector<SxPoint> points;
    SxSamplePathEvenly(chain, points, 5.0f);
    const int64_t m = int64_t(points.size());
    const float chunk = float(m) / 5.0f;
    // Piece q runs from trunc(q * m / 5) to floor((q + 1) * m / 5), ends included and capped at m
    // - 1, so neighbouring pieces share a point. With m = 12 the pieces are 0..2, 2..4, 4..7, 7..9
    // and 9..11. With m = 0 every piece is skipped.
    for (int q = 0; q < 5; ++q) {
        const int64_t first = int64_t(std::trunc(float(q) * chunk));
        const int64_t last = std::min(int64_t(std::floor(float(q + 1) * chunk)), m - 1);
        if (first > last) continue;
        std::vector<SxPoint> piece(points.begin() + first, points.begin() + last + 1);
        const SxPoint middle = piece[size_t(float(piece.size()) * 0.5f)];
        out.push_back(MakeStroke(std::move(piece), SxPhotoColorAt(photo, middle), size));
    }
}

// Appends rather than replaces, so two masks collect into one list.
void FindDefault(const SxImageAlphaByte& mask, std::vector<HatchSegment>& segments) {
    SxFindHatchSegments(&mask, segments, kMinLength, kMaxLength, kGridStep, kGrowStep);
}

}  // namespace

// Walks the integer line between the truncated end points, one pixel per major-axis step, and
// fails on the first pixel below threshold, both ends included.
bool SxIsLineAboveThreshold(SxPoint from, SxPoint to, int threshold, const SxImageAlphaByte* mask) {
    if (threshold <= 0) return true;  // every byte passes
    if (!SxHasPixels(mask)) return false;
    int64_t x = SxTruncCoord(from.x), y = SxTruncCoord(from.y);
    const int64_t x1 = SxTruncCoord(to.x), y1 = SxTruncCoord(to.y);
    const int64_t dx = std::llabs(x1 - x), dy = std::llabs(y1 - y);
    const int64_t sx = x1 < x ? -1 : 1, sy = y1 < y ? -1 : 1;
    // A pixel outside the mask reads 0, below any threshold that reaches
    // here, so the walk never leaves the mask.
    auto passes = [&]() {
        return x >= 0 && y >= 0 && x < mask->width && y < mask->height && mask->GetRow(int(y))[x] >= threshold;
    };
    const bool alongX = dx >= dy;
    const int64_t major = alongX ? dx : dy, minor = alongX ? dy : dx;
    // A positive err steps the minor axis. For (0,0) to (3,1), err at each check is -1, 1, -3, -1,
    // so the walk checks (0,0), (1,0), (2,1) and (3,1).
    int64_t err = 2 * minor - major;
    for (int64_t i = 0; i <= major; ++i) {
        if (!passes()) return false;
        if (err > 0) {
            (alongX ? y : x) += alongX ? sy : sx;
            err -= 2 * major;
        }
        err += 2 * minor;
        (alongX ? x : y) += alongX ? sx : sy;
    }
    return true;
}

void SxFindHatchSegments(const SxImageAlphaByte* mask, std::vector<HatchSegment>& segments, float minLength,
                         float maxLength, float gridStep, float growStep) {
    if (!SxHasPixels(mask) || !SxAllFinite(minLength, maxLength, gridStep, growStep)) return;
    const int64_t grid = std::max<int64_t>(TruncSetting(gridStep), 1);
    SegmentSearch search(*mask, minLength, maxLength, growStep);
    // Seeds go down each column before moving right. This order decides which pixels are already
    // taken and the list order the chaining searches.
    for (int64_t x = 0; x < mask->width; x += grid) {
        for (int64_t y = 0; y < mask->height; y += grid) {
            // Only the seed is checked against taken_; a growth may still cross taken pixels.
            if (mask->GetRow(int(y))[x] < kRegionValue || search.Taken(int(x), int(y))) continue;
            const SxPoint seed{float(x), float(y)};
            SxPoint end;
            if (!search.Grow(seed, &end)) continue;
            segments.push_back({seed, end});
            search.Take(seed, end);
        }
    }
}

void SxHatchStrokesFromSegments(const SxImageRgbaBytes* photo, const std::vector<HatchSegment>& segments,
                                std::vector<SxStroke>& strokes, int density, int seed, float brushSize) {
    const size_t n = segments.size();
    // StartIndex stores indices as uint32_t.
    if (n == 0 || n > UINT32_MAX) return;
    const int64_t stride = StrideOf(density, n);
    std::vector<float> angles(n);
    for (size_t j = 0; j < n; ++j) angles[j] = Direction(segments[j]);
    const StartIndex index(segments);

    std::vector<SxStroke> made;
    // The lock covers the whole loop because ChainStrokes draws from the shared seeded sequence.
    // counter restarts at 0 on every call.
    std::lock_guard<std::recursive_mutex> lock(SxSeededRandomMutex());
    int64_t counter = 0;
    for (int64_t i = 0; i < int64_t(n); i += stride) {
        const HatchSegment& segment = segments[size_t(i)];
        SxTracedPath chain;
        const SxPoint zero(0.0f, 0.0f);
        chain.nodes.push_back({segment.start, zero, zero});
        chain.nodes.push_back({segment.end, zero, zero});
        SxPoint tip = segment.end;
        float angle = angles[size_t(i)];
        bool chained = false;
        // Each pass scans the list from index 0 and appends the end of the first segment that
        // continues the tip. The second pass restarts from the new tip so earlier segments can
        // join. from rises with every join, so a pass ends after at most n joins.
        for (int pass = 0; pass < 2; ++pass) {
            size_t from = 0;
            for (;;) {
                const int64_t j = index.FirstFrom(tip, from, [&](uint32_t k) {
                    return Continues(tip, angle, segments[k], angles[k]);
                });
                if (j < 0) break;
                chain.nodes.push_back({segments[size_t(j)].end, zero, zero});
                tip = segments[size_t(j)].end;
                angle = angles[size_t(j)];
                chained = true;
                from = size_t(j) + 1;
            }
        }
        // A chain with at least one join makes up to five jittered pieces. A lone segment becomes
        // a straight stroke, coloured at its end, only when longer than 10 pixels.
        if (chained) {
            ChainStrokes(photo, chain, counter, seed, brushSize, made);
        } else if (SxPointDistance(segment.start, segment.end) > 10.0f) {
            made.push_back(MakeStroke({segment.start, segment.end}, SxPhotoColorAt(photo, segment.end), brushSize));
        }
    }
    strokes.insert(strokes.end(), std::make_move_iterator(made.begin()), std::make_move_iterator(made.end()));
}

void SxGenerateHatchStrokes(const SxImageRgbaBytes* photo, std::vector<SxStroke>& strokes, int density, int seed,
                            const SxBrush* brush, float lineSetting) {
    if (!SxHasPixels(photo) || !brush || !std::isfinite(lineSetting)) return;
    std::vector<HatchSegment> segments;
    {
        SxImageRgbaBytes work(*photo);
        SxImageAlphaByte mask(photo->width, photo->height);
        SxInvertedLineArtMask(*photo, work, lineSetting, 0.3625f, mask);
        FindDefault(mask, segments);

        // The second mask comes from the inverted photo, box-blurred by 6 and overlay-blended with
        // the photo and then with itself. Its segments follow the first mask's in list order.
        SxImageRgbaBytes inverse(*photo);
        inverse.InvertColors();
        SxBoxBlur(&inverse, &inverse, 6.0f);
        SxBlendOverlay(&inverse, &inverse, photo);
        SxBlendOverlay(&inverse, &inverse, &inverse);
        SxInvertedLineArtMask(inverse, work, lineSetting, 0.3625f, mask);
        FindDefault(mask, segments);
    }
    SxHatchStrokesFromSegments(photo, segments, strokes, density, seed, brush->size);
}

void SxGenerateEdgeHatchStrokes(const SxImageRgbaBytes* photo, std::vector<SxStroke>& strokes, int density,
                                int seed, const SxBrush* brush, float strength) {
    if (!SxHasPixels(photo) || !brush || !std::isfinite(strength)) return;
    std::vector<HatchSegment> segments;
    {
        SxImageAlphaByte sketch(*photo);
        {
            SxImageAlphaByte source(*photo);
            // Scale follows the longer side: 2800 pixels gives 2.0 and 700 gives 0.5.
            const float scale = float(std::max(photo->width, photo->height)) / 1400.0f;
            SxPencilSketch(&source, &sketch, true, 0.75f, strength, 0.0f, scale);
        }
        FindDefault(sketch, segments);
    }
    SxHatchStrokesFromSegments(photo, segments, strokes, density, seed, brush->size);
}
