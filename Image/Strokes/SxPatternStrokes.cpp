/*
 * Generates pattern strokes over a photo in one of three ways: short straight strokes on a
 * jittered grid, each angled by the brightness beneath it; straight strokes at random positions;
 * or copies of one of two curved templates set on a grid. SxGeneratePatternStrokes checks the
 * arguments, bounds the number of candidates and holds the seeded random mutex while a
 * PatternMaker does the work. Draw yields r(1), r(2), ... of the seeded sequence, and each
 * candidate uses a fixed number of draws in a fixed order, so the output depends only on the
 * arguments. Each candidate goes through Offer, and the finished list is swapped into the output
 * at the end.
 */
#include "Image/Strokes/SxPatternStrokes.h"

#include <algorithm>
#include <cmath>
#include <mutex>
#include <numbers>

#include "Image/Core/SxHelpers.h"
#include "Image/Strokes/SxBezierPath.h"
#include "Image/Strokes/SxGeneratorSupport.h"

namespace {

constexpr float kPi = std::numbers::pi_v<float>;

// The two curved templates, as anchor, incoming and outgoing control.
SxTracedPath ShapeA() {
    SxTracedPath path;
    path.nodes = {{{50, 50}, {50, 25}, {75, 75}}, {{75, 75}, {25, 50}, {25, 100}}, {{50, 100}, {75, 50}, {50, 125}}};
    return path;
}

SxTracedPath ShapeB() {
    SxTracedPath path;
    path.nodes = {{{704, 158}, {707, 207}, {701, 109}}, {{635, 158.2774f}, {633, 116}, {638, 200}}};
    return path;
}

// A template centred on (0, 0); shape A also shrunk to three quarters.
SxTracedPath CentredTemplate(int pattern) {
    SxTracedPath shape = pattern == SxStrokePatternShapeA ? ShapeA() : ShapeB();
    // Every point is moved by the path's centre; shape A is then scaled by 0.75 about its new
    // centre, with no rotation.
    const SxPoint centre = SxGetPathCenter(shape);
    for (SxBezierNode& node : shape.nodes)
        for (SxPoint* p : {&node.anchor, &node.inControl, &node.outControl}) {
            p->x -= centre.x;
            p->y -= centre.y;
        }
    if (pattern == SxStrokePatternShapeA) SxRotateScalePath(shape, SxGetPathCenter(shape), 0.0, 0.75f);
    return shape;
}

// The number of values from `start` by `step` while below `limit`, or -1 when
// there are more than the candidate limit or the float sum stops advancing.
int64_t GridLineCount(float start, float step, float limit) {
    int64_t count = 0;
    // This repeats the float additions of the grid loops below, so the count matches the
    // iterations they will run. Start -5, step 10 and limit 30 give -5, 5, 15, 25: a count of 4.
    for (float v = start; v < limit;) {
        if (++count > kSxMaxPatternCandidates) return -1;
        const float next = v + step;
        // A step that is zero, negative, not a number, or too small to change v would loop
        // forever; here it gives -1.
        if (!(next > v)) return -1;
        v = next;
    }
    return count;
}

SxPoint UnitDirection(float angle) {
    const float dx = std::cos(angle), dy = std::sin(angle);
    const float len = std::sqrt(dx * dx + dy * dy);
    return SxPoint(dx / len, dy / len);
}

class PatternMaker {
public:
    PatternMaker(const SxImageRgbaBytes& photo, const SxImageAlphaByte* mask, int seed, SxBrush* brush, float length,
                 float jitter, float size, bool maskOpacity, bool photoColour, SxColorWord colour,
                 std::vector<SxStroke>& out)
        : photo_(photo),
          mask_(mask),
          seed_(seed),
          brush_(brush),
          length_(length),
          j_(jitter * 0.7f + 0.2f),
          size_(size),
          maskOpacity_(maskOpacity),
          photoColour_(photoColour),
          colour_(colour),
          out_(out) {}

    // The next draw of the call: r(1), r(2), ...
    float Draw() {
        // k_ starts at 0, so the first draw uses index 1; each call moves on to the next index for
        // the same seed.
        ++k_;
        return SxRandomFromSeed(int(uint32_t(k_)), seed_);
    }
    // With length 40, j_ 0.5 and r 0.5: 0.5 * 40 * 0.5 + 0.5 * 40 = 30.
    float Length(float r) const { return r * length_ * j_ + (1.0f - j_) * length_; }
    float Jitter(float r) const { return r * size_ * j_; }

    SxColorWord ColourAt(SxPoint p) const { return photoColour_ ? SxPhotoColorAt(&photo_, p) : colour_; }
    // Without a mask, every point reads as fully inside (255).
    int MaskAt(SxPoint p) const { return mask_ ? SxMaskValueAt(mask_, p) : 255; }
    bool Inside(SxPoint p) const {
        return p.x >= 0.0f && p.x <= float(photo_.width) && p.y >= 0.0f && p.y <= float(photo_.height);
    }

    // A candidate stroke: sets up the brush at the first one, keeps it when
    // its mask value and colour alpha are above 10.
    void Offer(std::vector<SxPoint> points, SxColorWord colour, int maskValue, float opacity) {
        // The brush is set up once, from the first candidate's opacity, even when that candidate
        // is then dropped.
        if (first_ && brush_) {
            brush_->size = size_;
            brush_->opacity = opacity;
            brush_->softness = 1.0f;
            brush_->BuildBrushImage();
        }
        first_ = false;
        if (maskValue <= 10 || SxWordAlpha(colour) <= 10) return;
        SxStroke stroke;
        stroke.points = std::move(points);
        stroke.color = colour;
        stroke.opacity = opacity;
        stroke.size = size_;
        out_.push_back(std::move(stroke));
    }

    void Grid(float gx, float gy, float angleBase, float angleRange) {
        // Each grid stroke takes three draws (x jitter, y jitter, length) whether or not it is
        // kept.
        const float x = Jitter(Draw()) + gx;
        const float y = Jitter(Draw()) + gy;
        const SxPoint p0(x, y);
        const SxColorWord c = SxPhotoColorAt(&photo_, p0);
        const int sum = int(SxWordRed(c)) + SxWordGreen(c) + SxWordBlue(c);
        const uint8_t lum = uint8_t(std::trunc(float(sum) * 0.33333334f));
        // The value in degrees is halved into radians: base 0, range 180 and lum 255 give 180 /
        // 360 * pi = pi/2, the +y direction.
        const float angle = ((float(lum) / 255.0f) * angleRange + angleBase) / 360.0f * kPi;
        const SxPoint d = UnitDirection(angle);
        const float len = Length(Draw());
        const SxPoint p1(p0.x + d.x * len, p0.y + d.y * len);
        const int m = MaskAt(SxPoint((p0.x + p1.x) / 2.0f, (p0.y + p1.y) / 2.0f));
        // For grid strokes, mask opacity is all or nothing: 1 only when the mask reads exactly
        // 255.
        const float opacity = maskOpacity_ ? (m == 255 ? 1.0f : 0.0f) : 1.0f;
        Offer({p0, p1}, photoColour_ ? c : colour_, m, opacity);
    }

    void Random() {
        // Four draws, in order: x, y, the angle (a half turn, Draw * pi) and the length.
        const float x = std::trunc(Draw() * float(photo_.width));
        const float y = std::trunc(Draw() * float(photo_.height));
        const SxPoint p0(x, y);
        const SxPoint d = UnitDirection(Draw() * kPi);
        const float len = Length(Draw());
        const SxPoint p1(p0.x + d.x * len, p0.y + d.y * len);
        const SxPoint middle((p0.x + p1.x) / 2.0f, (p0.y + p1.y) / 2.0f);
        // The mask and colour are read at the middle if it lies in the photo, otherwise at p0,
        // otherwise at p1.
        const SxPoint at = Inside(middle) ? middle : Inside(p0) ? p0 : p1;
        const int m = MaskAt(at);
        const float opacity = maskOpacity_ ? float(m) / 255.0f : 1.0f;
        Offer({p0, p1}, ColourAt(at), m, opacity);
    }

    void Shape(const SxTracedPath& shape, float gx, float gy) {
        // All four draws are taken up front: the offsets, the rotation and the scale.
        const float r1 = Draw(), r2 = Draw(), r3 = Draw(), r4 = Draw();
        const SxPoint o(Jitter(r1) + gx, Jitter(r2) + gy);
        SxTracedPath copy = shape;
        for (SxBezierNode& node : copy.nodes)
            for (SxPoint* p : {&node.anchor, &node.inControl, &node.outControl}) {
                p->x += o.x;
                p->y += o.y;
            }
        // The template is rotated by r3 turns about o and scaled by Length / 70, so a length of 35
        // halves it.
        SxRotateScalePath(copy, o, double(r3) * 2.0 * std::numbers::pi, Length(r4) / 70.0f);
        std::vector<SxPoint> points;
        SxSamplePath(copy, points, 20.0f);
        if (points.empty()) return;
        const SxPoint at = Inside(o) ? o : Inside(points.front()) ? points.front() : points.back();
        // Template strokes are never checked against the mask and always have opacity 1.
        Offer(std::move(points), ColourAt(at), 255, 1.0f);
    }

private:
    const SxImageRgbaBytes& photo_;
    const SxImageAlphaByte* mask_;
    const int seed_;
    SxBrush* brush_;
    const float length_, j_, size_;
    const bool maskOpacity_, photoColour_;
    const SxColorWord colour_;
    std::vector<SxStroke>& out_;
    int64_t k_ = 0;
    bool first_ = true;
};

}  // namespace

void SxGeneratePatternStrokes(const SxImageRgbaBytes* photo, const SxImageAlphaByte* mask, int pattern, int count,
                              int seed, SxBrush* brush, float length, float jitter, float size, float angleBase,
                              float angleRange, std::vector<SxStroke>& strokes, bool maskOpacity, bool photoColour,
                              SxColorWord colour) {
    // The output is cleared first, so every early return leaves it empty.
    strokes.clear();
    if (!SxHasPixels(photo) || !SxAllFinite(length, jitter, size, angleBase, angleRange)) return;
    const bool grid =
        pattern == SxStrokePatternGrid || pattern == SxStrokePatternShapeA || pattern == SxStrokePatternShapeB;
    if (!grid && pattern != SxStrokePatternRandom) return;
    // A count of 0 or less makes no random strokes.
    if (pattern == SxStrokePatternRandom && count > kSxMaxPatternCandidates) return;

    std::vector<SxStroke> made;
    // The lock covers every draw, so no other seeded user can reseed the sequence in between.
    std::lock_guard<std::recursive_mutex> lock(SxSeededRandomMutex());
    PatternMaker maker(*photo, mask, seed, brush, length, jitter, size, maskOpacity, photoColour, colour, made);
    if (pattern == SxStrokePatternRandom) {
        for (int i = 0; i < count; ++i) maker.Random();
    } else {
        const float width = float(photo->width), height = float(photo->height);
        const float aspect = width / height;
        // For count 100 on a 200x100 photo: aspect 2, root 10, nx 20, ny 5, so stepX 10 and stepY
        // 20. The 1e18 cap and the floor of 1 keep both counts finite and positive.
        const double root = std::sqrt(double(std::max(count, 0)));
        const double nx = std::max(std::trunc(std::min(root * double(aspect), 1e18)), 1.0);
        const double ny = std::max(std::trunc(std::min(root / double(aspect), 1e18)), 1.0);
        const float stepX = width / float(nx), stepY = height / float(ny);
        // The grid starts half a stroke length before the edge, so strokes also reach the left and
        // top borders.
        const float start = -length / 2.0f;
        const int64_t columns = GridLineCount(start, stepX, width), rows = GridLineCount(start, stepY, height);
        // The number of candidates is checked before any are made; the loops below take exactly
        // columns * rows steps.
        if (columns < 0 || rows < 0 || columns * rows > kSxMaxPatternCandidates) return;
        const SxTracedPath shape = pattern == SxStrokePatternGrid ? SxTracedPath() : CentredTemplate(pattern);
        // The same float additions as in GridLineCount, so the loops run the number of times
        // checked above.
        for (float gx = start; gx < width; gx += stepX) {
            for (float gy = start; gy < height; gy += stepY) {
                if (pattern == SxStrokePatternGrid)
                    maker.Grid(gx, gy, angleBase, angleRange);
                else
                    maker.Shape(shape, gx, gy);
            }
        }
    }
    strokes.swap(made);
}
