#include <gtest/gtest.h>

#include <algorithm>
#include <limits>

#include "Image/Filters/SxOilPaint.h"
#include "support/ForcedProcessors.h"
#include "FilterFixtures.h"
#include "support/TestImages.h"

namespace {

// A disc of 255 in a 9 x 9 mask.
std::unique_ptr<SxImageAlphaByte> Disc() {
    auto mask = FilledGrey(9, 9, 0);
    for (int y = 0; y < 9; ++y)
        for (int x = 0; x < 9; ++x)
            if ((x - 4) * (x - 4) + (y - 4) * (y - 4) <= 16) mask->data[y * 9 + x] = 255;
    return mask;
}

using Filter = void (*)(SxImageRgbaBytes*, float);
void Circle(SxImageRgbaBytes* img, float size) { SxOilify(img, size); }
void Masked(SxImageRgbaBytes* img, float size) {
    auto mask = FilledGrey(4, 4, 200);
    SxOilifyWithMask(img, mask.get(), size);
}
void Threaded(SxImageRgbaBytes* img, float size) {
    ForcedProcessors two(2);
    auto mask = FilledGrey(4, 4, 200);
    SxOilifyWithMaskThreaded(img, mask.get(), size);
}

TEST(OilPaint, OneIntensityComesOutOneLevelLower) {
    // The 1e-6 in the weight sum: a flat window gives v / 1.000001, truncated.
    // A size below 2 makes every window the pixel itself.
    struct Case {
        const char* name;
        Filter filter;
        float size;
    };
    for (const Case& c : {Case{"circle", Circle, 5.0f}, Case{"circle r0", Circle, 1.5f}, Case{"mask", Masked, 4.0f},
                          Case{"threaded", Threaded, 3.0f}}) {
        auto flat = MakeFilled(12, 10, SxMakeColorWord(77, 255, 1, 0));
        c.filter(flat.get(), c.size);
        EXPECT_EQ(Words(*flat), std::vector<SxColorWord>(120, SxMakeColorWord(77, 254, 0, 0))) << c.name;
    }
    auto textured = TexturedRgba(6, 5);
    auto expected = CopyOf(*textured);
    for (int i = 0; i < 30; ++i)
        for (uint8_t* v : {&expected->pixels[i].red, &expected->pixels[i].green, &expected->pixels[i].blue})
            *v = uint8_t(*v > 0 ? *v - 1 : 0);
    SxOilify(textured.get(), 1.0f);
    EXPECT_EQ(FirstDifference(*textured, *expected), "");
}

TEST(OilPaint, WeightsFavourTheMostCommonIntensity) {
    // A = (200, 100, 0) has intensity 114, B = (0, 0, 255) 18. Size 3 (r = 1)
    // on one row: the middle window A A B weighs B by (1/2)^8; the last
    // window A B weighs both by 1.
    const SxColorWord A = SxMakeColorWord(9, 200, 100, 0), B = SxMakeColorWord(8, 0, 0, 255);
    auto img = MakeImage(3, 1, {A, A, B});
    SxOilify(img.get(), 3.0f);
    EXPECT_EQ(Words(*img), (std::vector<SxColorWord>{SxMakeColorWord(9, 199, 99, 0), SxMakeColorWord(9, 199, 99, 0),
                                                     SxMakeColorWord(8, 99, 49, 127)}));
}

TEST(OilPaint, MaskShapesTheWindowFromItsTopLeftCorner) {
    // Only the mask's left column counts: each pixel takes its left
    // neighbour; at the left border the window is clipped and the mask stays
    // anchored at its corner, so pixel 0 keeps itself.
    auto mask = FilledGrey(3, 3, 0);
    for (int y = 0; y < 3; ++y) mask->data[y * 3] = 255;
    const SxColorWord p[4] = {SxMakeColorWord(1, 10, 20, 30), SxMakeColorWord(2, 40, 50, 60),
                              SxMakeColorWord(3, 70, 80, 90), SxMakeColorWord(4, 100, 110, 120)};
    auto img = MakeImage(4, 1, {p[0], p[1], p[2], p[3]});
    SxOilifyWithMask(img.get(), mask.get(), 3.0f);
    auto lower = [](SxColorWord w, uint8_t a) {
        const SxRgbaBytes q = SxPixelOf(w);
        return SxMakeColorWord(a, uint8_t(q.red - 1), uint8_t(q.green - 1), uint8_t(q.blue - 1));
    };
    EXPECT_EQ(Words(*img), (std::vector<SxColorWord>{lower(p[0], 1), lower(p[0], 2), lower(p[1], 3), lower(p[2], 4)}));

    // An all-black mask counts no neighbour: black, alpha kept.
    auto dark = FilledGrey(5, 5, 127);
    auto textured = TexturedRgba(7, 6);
    SxOilifyWithMask(textured.get(), dark.get(), 5.0f);
    for (int i = 0; i < 42; ++i)
        EXPECT_EQ(Words(*textured)[size_t(i)], SxMakeColorWord(uint8_t(i * 3), 0, 0, 0)) << i;
}

// The filter pixel by pixel with the whole 256-bin pass, as the reference
// for the kernel that moves its window along a row. `counts(x, y, xx, yy)`
// says whether neighbour (xx, yy) of (x, y) takes part.
template <class Counts>
std::unique_ptr<SxImageRgbaBytes> BruteForceOil(const SxImageRgbaBytes& src, int r, Counts counts) {
    auto out = CopyOf(src);
    const int W = src.width, H = src.height;
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x) {
            int32_t n[256] = {}, sr[256] = {}, sg[256] = {}, sb[256] = {};
            for (int yy = std::max(0, y - r); yy < std::min(H, y + r + 1); ++yy)
                for (int xx = std::max(0, x - r); xx < std::min(W, x + r + 1); ++xx) {
                    if (!counts(x, y, xx, yy)) continue;
                    const SxRgbaBytes p = src.GetRow(yy)[xx];
                    const int k = int(0.2126 * p.red + 0.7152 * p.green + 0.0722 * p.blue);
                    ++n[k];
                    sr[k] += p.red;
                    sg[k] += p.green;
                    sb[k] += p.blue;
                }
            int32_t m = 1;
            for (int k = 0; k < 256; ++k) m = std::max(m, n[k]);
            float red = 0, green = 0, blue = 0, total = 1e-6f;
            for (int k = 0; k < 256; ++k) {
                float w = float(n[k]) / float(m);
                w = w * w;
                w = w * w;
                w = w * w;
                if (n[k] > 0) {
                    red += float(sr[k]) * w / float(n[k]);
                    green += float(sg[k]) * w / float(n[k]);
                    blue += float(sb[k]) * w / float(n[k]);
                }
                total += w;
            }
            auto byte = [](float v) { return uint8_t(std::clamp(int(v), 0, 255)); };
            SxRgbaBytes& o = out->GetRow(y)[x];
            o.red = byte(red / total);
            o.green = byte(green / total);
            o.blue = byte(blue / total);
        }
    return out;
}

TEST(OilPaint, MatchesThePixelByPixelFilter) {
    for (float size : {3.0f, 5.0f, 6.0f, 9.0f}) {
        const int r = int(size) / 2;
        auto circle = TexturedRgba(23, 17);
        auto expected = BruteForceOil(*circle, r, [&](int x, int y, int xx, int yy) {
            return (xx - x) * (xx - x) + (yy - y) * (yy - y) <= r * r;
        });
        SxOilify(circle.get(), size);
        EXPECT_EQ(FirstDifference(*circle, *expected), "") << "circle " << size;
    }
    // A 9 x 9 mask at size 9 is used as it is (equal extents); at the
    // borders it stays anchored at the clipped window's corner.
    auto disc = Disc();
    for (int w : {23, 9, 5}) {
        auto masked = TexturedRgba(w, 14);
        auto expected = BruteForceOil(*masked, 4, [&](int x, int y, int xx, int yy) {
            const int i = xx - std::max(0, x - 4), j = yy - std::max(0, y - 4);
            return disc->data[j * 9 + i] >= 128;
        });
        SxOilifyWithMask(masked.get(), disc.get(), 9.0f);
        EXPECT_EQ(FirstDifference(*masked, *expected), "") << "mask, width " << w;
    }
}

TEST(OilPaint, ThreadedEqualsUnthreaded) {
    struct Case {
        int w, h;
        float size;
        int processors;
    };
    // 40 x 8 at size 5: half 4 is lower than the overlap, so it runs on one
    // thread instead of reading above the image.
    const Case cases[] = {{23, 31, 5.0f, 2}, {23, 30, 6.0f, 2}, {17, 12, 3.5f, 2},
                          {40, 8, 5.0f, 2},  {19, 21, 5.0f, 1}, {9, 10, 9.0f, 2}};
    auto disc = Disc();
    for (const Case& c : cases) {
        auto threaded = TexturedRgba(c.w, c.h);
        auto single = CopyOf(*threaded);
        {
            ForcedProcessors forced(c.processors);
            SxOilifyWithMaskThreaded(threaded.get(), disc.get(), c.size);
        }
        SxOilifyWithMask(single.get(), disc.get(), c.size);
        EXPECT_EQ(FirstDifference(*threaded, *single), "") << c.w << "x" << c.h << " size " << c.size;
        EXPECT_NE(FirstDifference(*threaded, *TexturedRgba(c.w, c.h)), "");
    }
}

TEST(OilPaint, RefusedArgumentsChangeNothing) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    auto mask = FilledGrey(3, 3, 255);
    SxImageAlphaByte emptyMask;
    for (float size : {nan, -1.0f, kSxOilMaxSize + 1.0f, std::numeric_limits<float>::infinity()}) {
        auto img = TexturedRgba(8, 6);
        const auto before = Words(*img);
        SxOilify(img.get(), size);
        SxOilifyWithMask(img.get(), mask.get(), size);
        SxOilifyWithMaskThreaded(img.get(), mask.get(), size);
        EXPECT_EQ(Words(*img), before) << size;
    }
    auto img = TexturedRgba(8, 6);
    const auto before = Words(*img);
    SxOilifyWithMask(img.get(), nullptr, 3.0f);
    SxOilifyWithMask(img.get(), &emptyMask, 3.0f);
    SxOilifyWithMaskThreaded(img.get(), &emptyMask, 3.0f);
    EXPECT_EQ(Words(*img), before);
    SxOilify(nullptr, 3.0f);
    SxImageRgbaBytes empty;
    SxOilifyWithMaskThreaded(&empty, mask.get(), 3.0f);
}

}  // namespace
