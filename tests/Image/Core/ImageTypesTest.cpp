// Pixel, rectangle and image types: construction, ownership, reference
// counting, checked access, fills and allocation limits.

#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <new>
#include <type_traits>
#include <vector>

#include "Image/Core/SxAlloc.h"
#include "Image/Core/SxImage.h"
#include "support/TestImages.h"

namespace {

// Builds a word from channels in a, r, g, b order; W(255, 0, 0, 0) is 0x000000FF, so alpha sits in
// the lowest byte.
constexpr SxColorWord W(int a, int r, int g, int b) {
    return SxMakeColorWord(uint8_t(a), uint8_t(r), uint8_t(g), uint8_t(b));
}

// Records its own deletion, to see when Release deletes.
class TrackedImage : public SxImageRgbaBytes {
public:
    // deleted must outlive the image; the destructor sets it so the test sees when the last
    // Release deletes.
    TrackedImage(int w, int h, bool* deleted) : SxImageRgbaBytes(w, h), deleted_(deleted) {}
    ~TrackedImage() override { *deleted_ = true; }

private:
    bool* deleted_;
};

}  // namespace

TEST(PixelTypes, ColourWordLayout) {
    // Memory order alpha, red, green, blue; the word reads them little-endian.
    const SxRgbaBytes p(0x11, 0x22, 0x33, 0x44);
    uint8_t bytes[4];
    std::memcpy(bytes, &p, 4);
    // The constructor's first argument is the first byte in memory, and its last argument is the
    // highest byte of the word.
    EXPECT_EQ(bytes[0], 0x11);
    EXPECT_EQ(bytes[3], 0x44);
    EXPECT_EQ(SxColorWordOf(p), 0x44332211u);
    // SxLoadWord reads the same word through a pointer, and SxPixelOf turns the word back into the
    // same pixel.
    EXPECT_EQ(SxLoadWord(&p), 0x44332211u);
    EXPECT_EQ(SxPixelOf(0x44332211u), p);
    EXPECT_EQ(W(255, 255, 255, 255), 0xFFFFFFFFu);
    EXPECT_EQ(W(255, 0, 0, 0), 0x000000FFu);
    EXPECT_EQ(SxRgbaBytes(), SxRgbaBytes(0, 0, 0, 0));
}

TEST(RectTypes, SentinelAndUnion) {
    SxRect r;
    // The default rectangle is the sentinel, with left and top at 50000 and right and bottom at
    // -50000.
    EXPECT_TRUE(r.IsEmpty());
    EXPECT_EQ(r, SxRect(50000, 50000, -50000, -50000));
    // Union keeps the smaller left and top and the larger right and bottom, so against the
    // sentinel the other rectangle wins outright. Likewise, (1, 2, 3, 4) with (0, 5, 2, 6) gives
    // (0, 2, 3, 6).
    r.Union(SxRect(1, 2, 3, 4));
    EXPECT_EQ(r, SxRect(1, 2, 3, 4));
    EXPECT_FALSE(r.IsEmpty());
    r.Union(SxRect(0, 5, 2, 6));
    EXPECT_EQ(r, SxRect(0, 2, 3, 6));
    // A rectangle that only partly matches the sentinel is not empty.
    EXPECT_FALSE(SxRect(50000, 50000, -50000, 0).IsEmpty());
}

TEST(ColourImage, DefaultConstructed) {
    SxImageRgbaBytes img;
    EXPECT_EQ(img.pixels, nullptr);
    EXPECT_EQ(img.width, 0);
    EXPECT_EQ(img.height, 0);
    EXPECT_FALSE(img.ownsData);
    EXPECT_EQ(img.GetRefCount(), 1);
    // With no buffer, the out-of-range read returns 0, and Clear and Fill run over zero pixels.
    EXPECT_EQ(img.GetPixel(0, 0), 0u);
    img.Clear();
    img.Fill(0xFFFFFFFFu);
}

TEST(ColourImage, SizedIsZeroed) {
    SxImageRgbaBytes img(3, 2);
    EXPECT_TRUE(img.ownsData);
    EXPECT_EQ(img.GetRefCount(), 1);
    // 3 pixels of 4 bytes each.
    EXPECT_EQ(img.GetBytesPerRow(), 12);
    EXPECT_EQ(Words(img), std::vector<SxColorWord>(6, 0u));
    // Rows are packed, so row 1 starts 3 pixels in.
    EXPECT_EQ(img.GetRow(1), img.pixels + 3);
}

TEST(ColourImage, CheckedAccessOutside) {
    auto img = MakeImage(2, 2, {W(1, 1, 1, 1), W(2, 2, 2, 2), W(3, 3, 3, 3), W(4, 4, 4, 4)});
    // INT_MIN and INT_MAX coordinates are rejected just like positions one past the edge.
    const int outside[][2] = {{-1, 0}, {2, 0}, {0, 2}, {0, -1}, {INT_MIN, 0}, {0, INT_MAX}};
    for (const auto& p : outside) {
        EXPECT_EQ(img->GetPixel(p[0], p[1]), 0u) << p[0] << "," << p[1];
        SxRgbaBytes out(9, 9, 9, 9);
        // For outside positions, GetPixelInto leaves its output as it was instead of zeroing it.
        img->GetPixelInto(&out, p[0], p[1]);
        EXPECT_EQ(out, SxRgbaBytes(9, 9, 9, 9)) << p[0] << "," << p[1];
    }
    SxRgbaBytes out;
    img->GetPixelInto(&out, 1, 1);
    EXPECT_EQ(out, SxRgbaBytes(4, 4, 4, 4));
    // This SetPixel takes the word first, then x and y. Word 0x000000FF becomes alpha 255 with
    // zero colour channels.
    img->SetPixel(0x000000FFu, 1, 1);
    EXPECT_EQ(img->GetPixel(1, 1), 0x000000FFu);
    EXPECT_EQ(img->GetRow(1)[1], SxRgbaBytes(255, 0, 0, 0));
}

TEST(ColourImage, ReferenceCounting) {
    bool deleted = false;
    auto* img = new TrackedImage(2, 2, &deleted);
    EXPECT_EQ(img->GetRefCount(), 1);
    img->AddRef();
    EXPECT_EQ(img->GetRefCount(), 2);
    // Going from 2 to 1 only drops the count; the next Release reaches 0 and deletes.
    img->Release();
    EXPECT_FALSE(deleted);
    EXPECT_EQ(img->GetRefCount(), 1);
    img->Release();
    EXPECT_TRUE(deleted);
}

TEST(ColourImage, CopiesOwnTheirPixels) {
    auto img = MakeImage(2, 1, {W(1, 2, 3, 4), W(5, 6, 7, 8)});
    // The source now holds a count of 3, against which the copy's starting count is checked.
    img->AddRef();
    img->AddRef();
    SxImageRgbaBytes copy(*img);
    EXPECT_EQ(copy.GetRefCount(), 1);  // the count is not copied
    EXPECT_TRUE(copy.ownsData);
    EXPECT_NE(copy.pixels, img->pixels);
    EXPECT_EQ(Words(copy), Words(*img));
    // Zeroing the copy's first pixel leaves the source's W(1, 2, 3, 4), so the copy has its own
    // bytes.
    copy.SetPixel(0, 0, 0);
    EXPECT_EQ(img->GetPixel(0, 0), W(1, 2, 3, 4));

    std::unique_ptr<SxImageRgbaBytes> clone(img->Clone());
    EXPECT_EQ(clone->GetRefCount(), 1);
    EXPECT_NE(clone->pixels, img->pixels);
    EXPECT_EQ(Words(*clone), Words(*img));
    static_assert(!std::is_copy_assignable_v<SxImageRgbaBytes>, "assignment would share the buffer");
}

TEST(ColourImage, SnapshotSharesPixelsUntilOneIsChanged) {
    auto img = MakeImage(2, 1, {W(1, 2, 3, 4), W(5, 6, 7, 8)});
    // The snapshot is a separate image over the same buffer. Both image counts stay at 1, so
    // buffer sharing is tracked apart from the reference count, and both report PixelsShared.
    std::unique_ptr<SxImageRgbaBytes> snap(img->ShareSnapshot());
    EXPECT_EQ(snap->GetRefCount(), 1);
    EXPECT_EQ(img->GetRefCount(), 1);
    EXPECT_TRUE(snap->ownsData);
    EXPECT_EQ(snap->pixels, img->pixels) << "nothing copied";
    EXPECT_TRUE(img->PixelsShared());
    EXPECT_TRUE(snap->PixelsShared());

    // A second snapshot reads the same buffer too; the first change unshares only the writer.
    std::unique_ptr<SxImageRgbaBytes> second(snap->ShareSnapshot());
    EXPECT_EQ(second->pixels, img->pixels);
    const SxRgbaBytes* old = img->pixels;
    // UnsharePixels moves img onto a buffer of its own, so the write that follows leaves the
    // snapshots' bytes as they were.
    img->UnsharePixels();
    EXPECT_NE(img->pixels, old);
    EXPECT_FALSE(img->PixelsShared());
    img->SetPixel(0, 0, 0);
    EXPECT_EQ(Words(*snap), (std::vector<SxColorWord>{W(1, 2, 3, 4), W(5, 6, 7, 8)})) << "the snapshot keeps its bytes";
    EXPECT_EQ(Words(*img), (std::vector<SxColorWord>{0u, W(5, 6, 7, 8)}));
    EXPECT_TRUE(snap->PixelsShared()) << "the two snapshots still share";
    // Destroying the second snapshot leaves snap as the only holder of the old buffer.
    second.reset();
    EXPECT_FALSE(snap->PixelsShared());
    snap->UnsharePixels();
    // With no other holder, UnsharePixels keeps the existing buffer instead of copying.
    EXPECT_EQ(snap->pixels, old) << "an unshared image keeps its buffer";
    EXPECT_EQ(Words(*snap), (std::vector<SxColorWord>{W(1, 2, 3, 4), W(5, 6, 7, 8)}));
}

TEST(ColourImage, SnapshotOutlivesItsSourceAndNewBuffers) {
    // Either holder may go first, or take another buffer; the last one frees the pixels.
    for (const bool sourceFirst : {true, false}) {
        auto img = MakeImage(2, 1, {W(1, 2, 3, 4), W(5, 6, 7, 8)});
        std::unique_ptr<SxImageRgbaBytes> snap(img->ShareSnapshot());
        // Resize gives img a new buffer and drops its share, so destroying img afterwards must
        // leave the snapshot's original words readable.
        if (sourceFirst) {
            img->Resize(4, 2, SxSampleMode::Nearest);  // a new buffer of its own
            EXPECT_FALSE(img->PixelsShared());
            img.reset();
            EXPECT_EQ(Words(*snap), (std::vector<SxColorWord>{W(1, 2, 3, 4), W(5, 6, 7, 8)}));
        } else {
            // Destroying the snapshot first leaves img as the only holder, no longer shared, with
            // its bytes intact.
            snap.reset();
            EXPECT_FALSE(img->PixelsShared());
            EXPECT_EQ(Words(*img), (std::vector<SxColorWord>{W(1, 2, 3, 4), W(5, 6, 7, 8)}));
        }
    }
    // An image that borrows its pixels gives a copy.
    std::vector<SxRgbaBytes> buffer(2, SxRgbaBytes(255, 1, 2, 3));
    SxImageRgbaBytes wrapper(2, 1, buffer.data());
    // A snapshot of a borrowing image gets a copied buffer, and the wrapper does not become
    // shared.
    std::unique_ptr<SxImageRgbaBytes> copy(wrapper.ShareSnapshot());
    EXPECT_NE(copy->pixels, buffer.data());
    EXPECT_FALSE(wrapper.PixelsShared());
    EXPECT_EQ(Words(*copy), Words(wrapper));
}

TEST(ColourImage, WrapperBorrowsBuffer) {
    std::vector<SxRgbaBytes> buffer(6, SxRgbaBytes(255, 1, 2, 3));
    {
        // The inner scope destroys the wrapper and its clone before the buffer is checked.
        SxImageRgbaBytes wrapper(3, 2, buffer.data());
        EXPECT_FALSE(wrapper.ownsData);
        EXPECT_EQ(wrapper.pixels, buffer.data());
        // Pixel (2, 1) is index 1 × 3 + 2 = 5 of the caller's buffer, written straight through.
        wrapper.SetPixel(W(7, 7, 7, 7), 2, 1);
        std::unique_ptr<SxImageRgbaBytes> clone(wrapper.Clone());
        EXPECT_TRUE(clone->ownsData);
        EXPECT_NE(clone->pixels, buffer.data());
        // Clearing the clone touches only its own copy, so buffer[0] keeps its original value.
        clone->Clear();
    }
    // Destroying the wrapper and its clone leaves the buffer alone.
    EXPECT_EQ(buffer[5], SxRgbaBytes(7, 7, 7, 7));
    EXPECT_EQ(buffer[0], SxRgbaBytes(255, 1, 2, 3));
}

TEST(ColourImage, ClearAndFill) {
    auto img = MakeFilled(3, 2, W(10, 20, 30, 40));
    EXPECT_EQ(Words(*img), std::vector<SxColorWord>(6, W(10, 20, 30, 40)));
    img->Clear();
    EXPECT_EQ(Words(*img), std::vector<SxColorWord>(6, 0u));
}

TEST(ColourImage, FillRectAndClearRect) {
    // FillRect covers trunc(left)..trunc(right); ClearRect walks from trunc(left) while <= right.
    struct Case {
        bool fill;
        SxRect rect;
        std::vector<int> changed;  // indices into the 4 x 4 image
    };
    // Indices are y × 4 + x, so (2, 3) is 14. The 0.5..2.9 by 0.5..1.9 rectangle covers columns 0
    // to 2 of rows 0 and 1. A left of 3 past a right of 2 fills nothing, and clearing to bottom
    // 1.5 reaches only row 1.
    const Case cases[] = {
        {true, SxRect(2, 3, 2, 3), {14}},
        {true, SxRect(0.5f, 0.5f, 2.9f, 1.9f), {0, 1, 2, 4, 5, 6}},
        {true, SxRect(0, 0, -0.5f, 0), {0}},  // trunc(-0.5) = 0
        {true, SxRect(3, 0, 2, 0), {}},
        {false, SxRect(2, 3, 2, 3), {14}},
        {false, SxRect(0.5f, 0.5f, 2.9f, 1.9f), {0, 1, 2, 4, 5, 6}},
        {false, SxRect(0, 0, -0.5f, 0), {}},  // 0 is greater than -0.5
        {false, SxRect(1, 1, 3, 1.5f), {5, 6, 7}},
    };
    for (const Case& c : cases) {
        auto img = MakeFilled(4, 4, W(1, 1, 1, 1));
        // ClearRect writes the zero word, so the expected image uses 0 as its mark.
        const SxColorWord mark = c.fill ? W(9, 9, 9, 9) : 0u;
        if (c.fill)
            img->FillRect(c.rect, mark);
        else
            img->ClearRect(c.rect);
        std::vector<SxColorWord> expected(16, W(1, 1, 1, 1));
        for (int i : c.changed) expected[size_t(i)] = mark;
        EXPECT_EQ(Words(*img), expected) << (c.fill ? "FillRect {" : "ClearRect {") << c.rect.left << ","
                                         << c.rect.top << "," << c.rect.right << "," << c.rect.bottom << "}";
    }
}

TEST(ColourImage, AdoptBufferTakesOwnership) {
    auto img = MakeFilled(2, 2, W(1, 1, 1, 1));
    SxRgbaBytes* fresh = SxAllocPixels<SxRgbaBytes>(3, 1);
    // After adopting, the image has the new size and ownsData is true, so the test does not free
    // the buffer itself.
    img->AdoptBuffer(fresh, 3, 1);
    EXPECT_EQ(img->pixels, fresh);
    EXPECT_EQ(img->width, 3);
    EXPECT_EQ(img->height, 1);
    EXPECT_TRUE(img->ownsData);

    std::vector<SxRgbaBytes> borrowed(1);
    SxImageRgbaBytes wrapper(1, 1, borrowed.data());
    wrapper.AdoptBuffer(SxAllocPixels<SxRgbaBytes>(2, 2), 2, 2);  // the borrowed buffer is not freed
    EXPECT_TRUE(wrapper.ownsData);
}

TEST(Allocation, RefusesNegativeAndOverflowingSizes) {
    // 46341² = 2,147,488,281 exceeds INT_MAX, while 46340² = 2,147,395,600 does not, and 65536² is
    // 2^32. Both image kinds refuse every size in the list.
    const int sizes[][2] = {{-1, 5}, {5, -1}, {-3, -3}, {65536, 65536}, {46341, 46341}, {INT_MAX, 2}, {2, INT_MAX}};
    for (const auto& s : sizes) {
        EXPECT_THROW((void)SxImageRgbaBytes(s[0], s[1]), std::bad_alloc) << s[0] << " x " << s[1];
        EXPECT_THROW((void)SxImageAlphaByte(s[0], s[1]), std::bad_alloc) << s[0] << " x " << s[1];
    }
    // SxCheckedPixelCount returns the product as int64, including INT_MAX × 1.
    EXPECT_EQ(SxCheckedPixelCount(46340, 46340), int64_t(46340) * 46340);
    EXPECT_EQ(SxCheckedPixelCount(INT_MAX, 1), int64_t(INT_MAX));
    // A zero side is accepted and gives zero pixels rather than throwing.
    SxImageRgbaBytes empty(0, 7);
    EXPECT_EQ(empty.PixelCount(), 0);
    SxImageAlphaByte emptyGrey(7, 0);
    EXPECT_EQ(emptyGrey.PixelCount(), 0);
}

TEST(GreyImage, ConstructionAndCopy) {
    SxImageAlphaByte grey(3, 2);
    EXPECT_EQ(Bytes(grey), std::vector<int>(6, 0));
    // data[4] is row 1, column 1 of a 3-wide image, which GetRow(1)[1] reads back below.
    grey.data[4] = 200;
    SxImageAlphaByte copy(grey);
    // The copy holds separate bytes with the same values.
    EXPECT_NE(copy.data, grey.data);
    EXPECT_EQ(Bytes(copy), Bytes(grey));
    EXPECT_EQ(copy.GetRow(1)[1], 200);
    static_assert(!std::is_copy_assignable_v<SxImageAlphaByte>, "assignment would share the buffer");
}

TEST(GreyImage, AverageOfColour) {
    auto rgba = MakeImage(3, 1, {W(0, 10, 20, 31), W(255, 255, 255, 255), W(7, 1, 1, 0)});
    // The grey image takes the source's 3 x 1 size, one byte per pixel from the red, green and
    // blue channels.
    SxImageAlphaByte grey(*rgba);
    EXPECT_EQ(grey.width, 3);
    EXPECT_EQ(grey.height, 1);
    EXPECT_EQ(Bytes(grey), (std::vector<int>{20, 255, 0}));  // 61/3 and 2/3 truncate; alpha is ignored

    SxImageAlphaByte reused(5, 5);
    // SetFromRgbaAverage replaces the 5 x 5 contents with the source's 3 x 1 size and the same
    // bytes as the converting constructor.
    reused.SetFromRgbaAverage(*rgba);
    EXPECT_EQ(reused.width, 3);
    EXPECT_EQ(reused.height, 1);
    EXPECT_EQ(Bytes(reused), Bytes(grey));
}
