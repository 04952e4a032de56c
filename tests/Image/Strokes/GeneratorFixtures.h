#pragma once
// Masks, photos and checks shared by the outline-tracing and stroke-generator
// tests.

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>
#include <vector>

#include "Image/Core/SxHelpers.h"
#include "Image/Core/SxImage.h"
#include "Image/Strokes/SxBezierPath.h"
#include "Image/Strokes/SxStroke.h"

// A mask whose byte at (x, y) is value(x, y).
inline std::unique_ptr<SxImageAlphaByte> MaskOf(int w, int h, const std::function<int(int, int)>& value) {
    auto mask = std::make_unique<SxImageAlphaByte>(w, h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) mask->GetRow(y)[x] = SxAlphaByte(value(x, y));
    return mask;
}

// The square of pixels left..right-1, top..bottom-1 set to `value`.
inline std::unique_ptr<SxImageAlphaByte> SquareMask(int w, int h, int left, int top, int right, int bottom,
                                                    int value = 255) {
    return MaskOf(w, h, [=](int x, int y) { return x >= left && x < right && y >= top && y < bottom ? value : 0; });
}

// The pixels whose centre lies between the two radii around (cx, cy).
inline std::unique_ptr<SxImageAlphaByte> RingMask(int w, int h, float cx, float cy, float inner, float outer) {
    return MaskOf(w, h, [=](int x, int y) {
        const float d = std::hypot(float(x) + 0.5f - cx, float(y) + 0.5f - cy);
        return d >= inner && d < outer ? 255 : 0;
    });
}

// A light photo with dark shapes, a soft gradient and a few coloured marks:
// enough structure for the line-art and sketch filters to find lines.
inline std::unique_ptr<SxImageRgbaBytes> ShapesPhoto(int w = 120, int h = 90) {
    auto photo = std::make_unique<SxImageRgbaBytes>(w, h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            int g = 210 + (x * 30) / w;
            const float d = std::hypot(float(x - w / 3), float(y - h / 2));
            if (d < float(h) / 4) g = 40;
            if (x > w / 2 + 5 && x < w - 10 && y > h / 4 && y < h - 15) g = 70;
            if ((x + 2 * y) % 37 == 0) g = 20;
            photo->SetPixel(SxMakeColorWord(255, uint8_t(g), uint8_t(g * 3 / 4), uint8_t(g / 2)), x, y);
        }
    return photo;
}

inline bool SamePoint(SxPoint a, SxPoint b) { return a.x == b.x && a.y == b.y; }

// Field-by-field equality of two stroke lists.
inline void ExpectSameStrokes(const std::vector<SxStroke>& a, const std::vector<SxStroke>& b) {
    ASSERT_EQ(a.size(), b.size());
    for (size_t i = 0; i < a.size(); ++i) {
        ASSERT_EQ(a[i].points.size(), b[i].points.size()) << i;
        for (size_t p = 0; p < a[i].points.size(); ++p)
            ASSERT_TRUE(SamePoint(a[i].points[p], b[i].points[p])) << i << ":" << p;
        EXPECT_EQ(a[i].color, b[i].color) << i;
        EXPECT_EQ(a[i].opacity, b[i].opacity) << i;
        EXPECT_EQ(a[i].size, b[i].size) << i;
        EXPECT_EQ(a[i].extra, b[i].extra) << i;
    }
}

// The photo pixel under a stroke's middle point (index trunc(count / 2)),
// 0 outside the photo: the colour every generator gives its strokes.
inline SxColorWord MiddleColour(const SxImageRgbaBytes& photo, const SxStroke& s) {
    const SxPoint p = s.points[size_t(float(s.points.size()) * 0.5f)];
    return photo.GetPixel(int(std::trunc(p.x)), int(std::trunc(p.y)));
}

// Every stroke has points, takes the photo pixel under its middle point and
// keeps its points within `margin` of the photo (generators that jitter or
// bend their strokes may carry a point a little past the edge).
inline void ExpectStrokesOnPhoto(const SxImageRgbaBytes& photo, const std::vector<SxStroke>& strokes, float margin) {
    for (const SxStroke& s : strokes) {
        ASSERT_FALSE(s.points.empty());
        EXPECT_EQ(s.color, MiddleColour(photo, s));
        for (const SxPoint& p : s.points) {
            EXPECT_GT(p.x, -margin);
            EXPECT_GT(p.y, -margin);
            EXPECT_LT(p.x, float(photo.width) + margin);
            EXPECT_LT(p.y, float(photo.height) + margin);
        }
    }
}

// Owns the heap paths a tracer appended.
struct TracedPaths {
    std::vector<SxTracedPath*> paths;
    TracedPaths() = default;
    TracedPaths(const TracedPaths&) = delete;
    TracedPaths& operator=(const TracedPaths&) = delete;
    ~TracedPaths() {
        for (SxTracedPath* p : paths) delete p;
    }
};
