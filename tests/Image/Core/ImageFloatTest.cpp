// The float image: construction, ownership, checked access and copies.

#include <gtest/gtest.h>

#include <climits>
#include <memory>
#include <new>
#include <type_traits>
#include <vector>

#include "Image/Core/SxImageFloat.h"

namespace {

// Each channel gets a different quarter offset, so a pixel with swapped or shifted channels fails
// to compare equal.
SxRgbaFloat P(float v) { return SxRgbaFloat(v, v + 0.25f, v + 0.5f, v + 0.75f); }

// An image whose pixel (x, y) is P(10 y + x).
std::unique_ptr<SxImageRgbaFloat> Numbered(int w, int h) {
    // Pixel (2, 1) thus holds P(12), so each check can read the source coordinates back from the
    // number.
    auto img = std::make_unique<SxImageRgbaFloat>(w, h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) img->SetPixel(x, y, P(float(10 * y + x)));
    return img;
}

class TrackedFloatImage : public SxImageRgbaFloat {
public:
    // deleted must outlive the image; the destructor sets it, which is how deletion by Release is
    // observed.
    TrackedFloatImage(int w, int h, bool* deleted) : SxImageRgbaFloat(w, h), deleted_(deleted) {}
    ~TrackedFloatImage() override { *deleted_ = true; }

private:
    bool* deleted_;
};

}  // namespace

TEST(FloatImage, Construction) {
    SxImageRgbaFloat empty;
    // A default image has no buffer. GetPixel at (0, 0) still returns a default pixel, since that
    // position lies outside the zero-sized image, and Clear runs with nothing to clear.
    EXPECT_EQ(empty.pixels, nullptr);
    EXPECT_EQ(empty.width, 0);
    EXPECT_FALSE(empty.ownsData);
    EXPECT_EQ(empty.GetRefCount(), 1);
    EXPECT_EQ(empty.GetPixel(0, 0), SxRgbaFloat());
    empty.Clear();

    SxImageRgbaFloat img(3, 2);
    // A pixel is four floats, packed without padding.
    static_assert(sizeof(SxRgbaFloat) == 16);
    EXPECT_TRUE(img.ownsData);
    EXPECT_EQ(img.GetRefCount(), 1);
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 3; ++x) EXPECT_EQ(img.GetPixel(x, y), SxRgbaFloat(0, 0, 0, 0));
    // Rows follow each other with no padding, so row 1 starts width = 3 pixels in.
    EXPECT_EQ(img.GetRow(1), img.pixels + 3);
}

TEST(FloatImage, RefusesBadSizes) {
    // Negative sides fail, as do products that are too large: 65536 × 65536 is 2^32, and INT_MAX ×
    // 2 passes INT_MAX.
    const int sizes[][2] = {{-1, 1}, {1, -1}, {65536, 65536}, {INT_MAX, 2}};
    for (const auto& s : sizes) EXPECT_THROW((void)SxImageRgbaFloat(s[0], s[1]), std::bad_alloc) << s[0] << "x" << s[1];
}

TEST(FloatImage, ReferenceCounting) {
    bool deleted = false;
    // Created with new because the last Release deletes the object itself.
    auto* img = new TrackedFloatImage(1, 1, &deleted);
    img->AddRef();
    img->Release();
    EXPECT_FALSE(deleted);
    EXPECT_EQ(img->GetRefCount(), 1);
    // The count falls from 1 to 0 here, and the derived destructor runs.
    img->Release();
    EXPECT_TRUE(deleted);
}

TEST(FloatImage, CopiesAreIndependent) {
    auto img = Numbered(3, 2);
    // The source count is raised to 2, so the copy's count of 1 shows that counts are not carried
    // across.
    img->AddRef();
    SxImageRgbaFloat copy(*img);
    EXPECT_EQ(copy.GetRefCount(), 1);
    EXPECT_TRUE(copy.ownsData);
    EXPECT_NE(copy.pixels, img->pixels);
    EXPECT_EQ(copy.GetPixel(2, 1), P(12));
    // Writing to the copy leaves the source's (2, 1) at P(12), so the two buffers are separate.
    copy.SetPixel(2, 1, P(-1));
    EXPECT_EQ(img->GetPixel(2, 1), P(12));

    std::unique_ptr<SxImageRgbaFloat> clone(img->Clone());
    EXPECT_EQ(clone->GetRefCount(), 1);
    EXPECT_NE(clone->pixels, img->pixels);
    EXPECT_EQ(clone->GetPixel(1, 1), P(11));
    static_assert(!std::is_copy_assignable_v<SxImageRgbaFloat>, "assignment would share the buffer");
    static_assert(std::is_base_of_v<SxSmartPtr, SxImageRgbaFloat>);
}

TEST(FloatImage, CheckedAccess) {
    auto img = Numbered(2, 2);
    const int outside[][2] = {{-1, 0}, {2, 0}, {0, 2}, {0, -1}};
    for (const auto& p : outside) {
        // Out-of-range reads return a zero pixel, and GetPixelInto leaves its output untouched
        // rather than writing zero.
        EXPECT_EQ(img->GetPixel(p[0], p[1]), SxRgbaFloat(0, 0, 0, 0));
        SxRgbaFloat out = P(99);
        img->GetPixelInto(&out, p[0], p[1]);
        EXPECT_EQ(out, P(99));
    }
    SxRgbaFloat out;
    img->GetPixelInto(&out, 1, 0);
    EXPECT_EQ(out, P(1));
    img->Clear();
    EXPECT_EQ(img->GetPixel(1, 1), SxRgbaFloat());
}

TEST(FloatImage, CopyPixelsFrom) {
    auto src = Numbered(4, 4);
    SxImageRgbaFloat same(4, 4);
    same.CopyPixelsFrom(*src);
    EXPECT_EQ(same.GetPixel(3, 3), P(33));

    // A 2 x 6 target filled from a 4 x 4 source receives only the overlapping 2 x 4 block, each
    // row from its start; rows 4 and 5 keep P(-5).
    SxImageRgbaFloat narrow(2, 6);
    for (int y = 0; y < 6; ++y)
        for (int x = 0; x < 2; ++x) narrow.SetPixel(x, y, P(-5));
    narrow.CopyPixelsFrom(*src);
    for (int y = 0; y < 6; ++y)
        for (int x = 0; x < 2; ++x) EXPECT_EQ(narrow.GetPixel(x, y), y < 4 ? P(float(10 * y + x)) : P(-5));
}

TEST(FloatImage, CopyRect) {
    auto src = Numbered(5, 5);
    struct Case {
        SxRect rect;
        SxPoint point;
        std::vector<std::pair<int, int>> landed;  // destination position, then the source number
    };
    // Rectangles include both edges, and landed indices are y × 3 + x in the 3 x 3 destination.
    // For example, the first case puts source (1..2, 1..2) at indices 0, 1, 3 and 4.
    const Case cases[] = {
        {SxRect(1, 1, 2, 2), SxPoint(0, 0), {{0, 11}, {1, 12}, {3, 21}, {4, 22}}},
        // Columns from trunc(left) = 1 land on 2 + x - 1 (column 3 is past the edge); row trunc(1 - 1 + 1.5).
        {SxRect(1.5f, 1, 2, 1), SxPoint(2, 1.5f), {{5, 11}}},
        {SxRect(3, 3, 4, 4), SxPoint(2, 2), {{8, 33}}},                  // parts past the destination are skipped
        {SxRect(0, 0, 1, 0), SxPoint(-1, 0), {{0, 1}}},
    };
    // Every case starts from a fresh zeroed destination, so unlisted positions must stay zero. In
    // the last case, source column 0 would land at x = -1 and is skipped, so only source (1, 0)
    // lands, at index 0.
    for (const Case& c : cases) {
        SxImageRgbaFloat dst(3, 3);
        dst.CopyRect(*src, c.rect, c.point);
        std::vector<SxRgbaFloat> expected(9, SxRgbaFloat());
        for (const auto& [index, number] : c.landed) expected[size_t(index)] = P(float(number));
        for (int i = 0; i < 9; ++i)
            EXPECT_EQ(dst.GetPixel(i % 3, i / 3), expected[size_t(i)])
                << "rect {" << c.rect.left << "," << c.rect.top << "} at " << i;
    }
}
