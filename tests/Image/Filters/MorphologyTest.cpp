/*
 * Checks the round-kernel alpha morphology against a brute-force model kept in this file.
 * KernelValue gives the falloff of a disc of radius r. BruteDilate marks boundary pixels and
 * raises each pixel to the strongest kernel value that reaches it from a boundary pixel in its
 * window. RandomMask makes repeatable masks from a linear congruential sequence. The tests compare
 * dilation with that model and derive erosion and the two band outputs of SxMorphologyAlphaTo from
 * it; they also check in-place calls, refused arguments, a mapping object and SxMarkBoundaryRow on
 * its own, relying on freshly constructed images being all zero.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "Image/Filters/SxMorphology.h"
#include "support/TestImages.h"

namespace {

// ---- Brute-force reference: every boundary pixel of the window ----

int KernelValue(int dx, int dy, int r) {
    // Radius 0 gives no ring, so a dilation built on it returns the input unchanged.
    if (r == 0) return 0;
    // Offsets are measured from the near edge of a pixel, half a unit in. For r = 3 and offset (1,
    // 0): a = 0.5, q = 0.25 / 9, sqrt(q) = 0.167, and 0.833 * 255 = 212. Offset (1, 1) gives 194,
    // (3, 0) gives 42 and the centre 255.
    const double a = dx == 0 ? 0.0 : std::abs(dx) - 0.5;
    const double b = dy == 0 ? 0.0 : std::abs(dy) - 0.5;
    const double q = (a * a + b * b) / double(r * r);
    // Offsets at or beyond the radius contribute 0; the int conversion truncates, which turns
    // 212.5 into 212.
    return q < 1.0 ? int((1.0 - std::sqrt(q)) * 255.0) : 0;
}

std::vector<int> BruteDilate(const std::vector<int>& in, int w, int h, int r) {
    // Rows outside the image are clamped to the edge row, so the top and bottom edges never create
    // boundaries. Columns are not clamped, so callers must keep x in range.
    auto at = [&](int x, int y) { return in[size_t(std::clamp(y, 0, h - 1) * w + x)]; };
    std::vector<bool> boundary(in.size());
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            // Only foreground pixels, 128 or more, can be boundary pixels.
            if (at(x, y) < 128) continue;
            // A pixel is a boundary pixel when any neighbour inside the columns is background, so
            // a fully foreground image has none.
            bool edge = false;
            for (int dy = -1; dy <= 1; ++dy)
                for (int dx = -1; dx <= 1; ++dx)
                    if (x + dx >= 0 && x + dx < w && at(x + dx, y + dy) < 128) edge = true;
            boundary[size_t(y * w + x)] = edge;
        }
    std::vector<int> out(in.size());
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            int ring = 0;
            // The square window of side 2r + 1 is clipped to the image; KernelValue zeroes its
            // corners that lie outside the disc.
            for (int yy = std::max(0, y - r); yy <= std::min(h - 1, y + r); ++yy)
                for (int xx = std::max(0, x - r); xx <= std::min(w - 1, x + r); ++xx)
                    if (boundary[size_t(yy * w + xx)]) ring = std::max(ring, KernelValue(xx - x, yy - y, r));
            // Dilation never lowers a pixel: the result is the larger of its own value and the
            // ring.
            out[size_t(y * w + x)] = std::max(in[size_t(y * w + x)], ring);
        }
    return out;
}

std::unique_ptr<SxImageAlphaByte> RandomMask(int w, int h, uint32_t seed, int density) {
    auto img = std::make_unique<SxImageAlphaByte>(w, h);
    for (int64_t i = 0; i < img->PixelCount(); ++i) {
        // uint32_t arithmetic wraps mod 2^32, so a given seed always yields the same mask.
        seed = seed * 1664525u + 1013904223u;
        // The low bits of a power-of-two LCG have short periods, and shifting them out keeps v %
        // 100 and v % 128 from cycling quickly.
        const uint32_t v = seed >> 8;
        // density is a percentage. With 30, about 30 pixels in 100 get 128..255 and the rest get
        // 0..127; with 100, every pixel is foreground.
        img->data[i] = int(v % 100) < density ? uint8_t(128 + v % 128) : uint8_t(v % 128);
    }
    return img;
}

TEST(Morphology, DilationMatchesTheBruteForceMaximum) {
    struct Case {
        int w, h, r, density;
    };
    // Sparse and dense masks, boundaries in the first and last rows and
    // columns, radii larger than the image.
    const Case cases[] = {{1, 1, 2, 100}, {1, 9, 3, 50}, {9, 1, 3, 50}, {2, 2, 1, 50}, {7, 5, 0, 40},
                          {13, 11, 1, 30}, {13, 11, 3, 5}, {16, 9, 4, 60}, {23, 17, 6, 10}, {12, 10, 15, 20},
                          {31, 29, 10, 3}};
    // Each case runs with three seeds, and adding r gives cases of the same size different masks.
    for (const Case& c : cases) {
        for (uint32_t seed = 1; seed <= 3; ++seed) {
            auto mask = RandomMask(c.w, c.h, seed * 7919u + uint32_t(c.r), c.density);
            SxImageAlphaByte out(c.w, c.h);
            // With no mapping object, the output must equal BruteDilate byte for byte.
            SxMorphologyAlpha(mask.get(), &out, c.r, true, nullptr);
            EXPECT_EQ(Bytes(out), BruteDilate(Bytes(*mask), c.w, c.h, c.r))
                << c.w << "x" << c.h << " r=" << c.r << " seed " << seed;
        }
    }
}

TEST(Morphology, BoundaryInTheLastRowAndFirstColumnIsUsed) {
    // A single foreground pixel at the bottom-left corner.
    SxImageAlphaByte mask(5, 5), out(5, 5);
    // In a 5 x 5 image, index 20 is x = 0, y = 4. Index 21 is its right neighbour, 15 the pixel
    // above and 16 the diagonal.
    mask.data[20] = 255;
    SxMorphologyAlpha(&mask, &out, 2, true, nullptr);
    EXPECT_EQ(out.data[20], 255);
    EXPECT_EQ(out.data[21], KernelValue(1, 0, 2));
    EXPECT_EQ(out.data[15], KernelValue(0, 1, 2));
    EXPECT_EQ(out.data[16], KernelValue(1, 1, 2));
}

TEST(Morphology, SinglePixelRadiusThree) {
    SxImageAlphaByte mask(9, 9), out(9, 9);
    // The centre pixel is (4, 4). The expected bytes are the r = 3 kernel values traced in
    // KernelValue, and column 0 lies four pixels away, outside the window.
    mask.data[4 * 9 + 4] = 255;
    SxMorphologyAlpha(&mask, &out, 3, true, nullptr);
    EXPECT_EQ(out.data[4 * 9 + 4], 255);
    EXPECT_EQ(out.data[4 * 9 + 3], 212);
    EXPECT_EQ(out.data[4 * 9 + 5], 212);
    EXPECT_EQ(out.data[3 * 9 + 3], 194);
    EXPECT_EQ(out.data[5 * 9 + 5], 194);
    EXPECT_EQ(out.data[4 * 9 + 1], 42);
    EXPECT_EQ(out.data[4 * 9 + 7], 42);
    EXPECT_EQ(out.data[4 * 9 + 0], 0);
}

TEST(Morphology, ErosionAndBandsOnFullAndEmptyMasks) {
    SxImageAlphaByte full(6, 4), out(6, 4);
    std::fill(full.data, full.data + 24, 255);
    // An all-255 mask has no boundary pixel, so erosion keeps it. The outer band, (255 - src) /
    // 255 * dilated, is then 0 everywhere, and the inner band of an empty mask is 255 - 0.
    SxMorphologyAlpha(&full, &out, 3, false, nullptr);
    EXPECT_EQ(Bytes(out), std::vector<int>(24, 255));
    SxMorphologyAlphaTo(&full, &out, 3, true, nullptr);
    EXPECT_EQ(Bytes(out), std::vector<int>(24, 0));
    SxImageAlphaByte empty(6, 4);
    SxMorphologyAlphaTo(&empty, &out, 3, false, nullptr);
    EXPECT_EQ(Bytes(out), std::vector<int>(24, 255));
}

TEST(Morphology, ErosionIsTheInvertedDilationOfTheInvertedMask) {
    auto mask = RandomMask(15, 12, 99, 70);
    std::vector<int> inverted = Bytes(*mask);
    // Erosion is checked as 255 minus the dilation of 255 minus the mask.
    for (int& v : inverted) v = 255 - v;
    std::vector<int> expected = BruteDilate(inverted, 15, 12, 4);
    for (int& v : expected) v = 255 - v;
    SxImageAlphaByte out(15, 12);
    SxMorphologyAlpha(mask.get(), &out, 4, false, nullptr);
    EXPECT_EQ(Bytes(out), expected);
    // In place gives the same and the bands follow their formulas.
    auto copy = CopyOf(*mask);
    // Source and destination are the same object here.
    SxMorphologyAlpha(copy.get(), copy.get(), 4, false, nullptr);
    EXPECT_EQ(Bytes(*copy), expected);

    const std::vector<int> src = Bytes(*mask);
    const std::vector<int> dilated = BruteDilate(src, 15, 12, 4);
    std::vector<int> inverseDilated = BruteDilate(inverted, 15, 12, 4);
    SxImageAlphaByte outer(15, 12), inner(15, 12);
    SxMorphologyAlphaTo(mask.get(), &outer, 4, true, nullptr);
    SxMorphologyAlphaTo(mask.get(), &inner, 4, false, nullptr);
    for (size_t i = 0; i < src.size(); ++i) {
        // The outer band is the dilation scaled by how far the source is from foreground. The
        // inner band is 255 minus the inverted dilation scaled by the source.
        EXPECT_EQ(outer.data[i], int(float(255 - src[i]) / 255.0f * float(dilated[i]))) << i;
        EXPECT_EQ(inner.data[i], 255 - int(float(src[i]) / 255.0f * float(inverseDilated[i]))) << i;
    }
}

TEST(Morphology, RadiusZeroAndBadArgumentsLeaveTheSource) {
    auto mask = RandomMask(8, 8, 5, 50);
    SxImageAlphaByte out(8, 8);
    SxMorphologyAlpha(mask.get(), &out, 0, true, nullptr);
    EXPECT_EQ(Bytes(out), Bytes(*mask));
    SxImageAlphaByte untouched(8, 8), wrongSize(8, 7);
    // Negative radii, a destination of another size and a null source are refused without writing,
    // so those destinations keep their zeros.
    SxMorphologyAlpha(mask.get(), &untouched, -1, true, nullptr);
    SxMorphologyAlphaTo(mask.get(), &untouched, -3, false, nullptr);
    SxMorphologyAlpha(mask.get(), &wrongSize, 2, true, nullptr);
    SxMorphologyAlpha(nullptr, &untouched, 2, true, nullptr);
    EXPECT_EQ(Bytes(untouched), std::vector<int>(64, 0));
    EXPECT_EQ(Bytes(wrongSize), std::vector<int>(56, 0));
}

struct HalfMapping : SxMorphologyMapping {
    // Column 0 returns 7, above the range the result is clamped to; other columns return half the
    // value times scale.
    float Map(float value, float x, float, float scale) override { return x == 0 ? 7.0f : value * 0.5f * scale; }
};

TEST(Morphology, MappingObjectSeesTheDilatedValue) {
    auto mask = MakeGrey(3, 1, {255, 0, 0});
    SxImageAlphaByte out(3, 1);
    HalfMapping mapping;
    SxMorphologyAlpha(mask.get(), &out, 2, true, &mapping);
    // Column 0 maps to 7 (clamped to 1); column 1 is trunc(K(1, 0) / 255 * 0.5 * 255).
    EXPECT_EQ(out.data[0], 255);
    // KernelValue(1, 0, 2) is 191 (a = 0.5, q = 0.0625, 0.75 * 255 = 191.25), so the expected byte
    // is 95.
    EXPECT_EQ(out.data[1], int(float(KernelValue(1, 0, 2)) / 255.0f * 0.5f * 255.0f));
}

TEST(Morphology, MarkBoundaryRow) {
    const uint8_t fg[5] = {200, 200, 200, 200, 200};
    const uint8_t mixed[5] = {200, 200, 0, 200, 200};
    uint8_t out[5];
    // The arguments are the output, the middle row between its two neighbouring rows, and the
    // width. Row mixed has background at x = 2, so only x = 1 and x = 3 touch it; the ends and the
    // background pixel itself stay 0.
    SxMarkBoundaryRow(out, fg, mixed, fg, 5);
    EXPECT_EQ(std::vector<int>(out, out + 5), (std::vector<int>{0, 255, 0, 255, 0}));
    // Now the gap is in a neighbouring row, so x = 1, 2 and 3 touch it vertically or diagonally.
    SxMarkBoundaryRow(out, mixed, fg, fg, 5);
    EXPECT_EQ(std::vector<int>(out, out + 5), (std::vector<int>{0, 255, 255, 255, 0}));
    const uint8_t one[1] = {255}, none[1] = {0};
    // A one-pixel row can only see background in the other two rows.
    SxMarkBoundaryRow(out, one, one, one, 1);
    EXPECT_EQ(out[0], 0);
    SxMarkBoundaryRow(out, one, one, none, 1);
    EXPECT_EQ(out[0], 255);
}

}  // namespace
