/*
 * Tests the stack blur, 16-bit box blur, Gaussian alpha blur, motion blur and median blur against
 * slow direct references or hand-worked values. Each reference recomputes the expected bytes
 * straight from its definition, with clamped or clipped windows and truncating divisions. The
 * operation's output is compared with that result both out of place and, where the test does so,
 * in place with the source as destination. Other tests feed radii below one, NaN, infinite or huge
 * values, unequal sizes, and null or empty images. These check that the destination is left alone
 * or copied, and that processor time stays under a limit.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>
#include <vector>

#include "Image/Core/SxImage.h"
#include "Image/Operations/SxBlurMore.h"
#include "support/ProcessorTime.h"
#include "support/RandomImages.h"
#include "support/TestImages.h"

namespace {

uint32_t NextRandom(uint32_t& seed) { return NextTestRandom(seed); }
std::unique_ptr<SxImageRgbaBytes> RandomImage(int w, int h, uint32_t seed) { return RandomTestImage(w, h, seed); }

// Flat patches with a few edges: runs of equal values, as masks have.
std::unique_ptr<SxImageAlphaByte> PatchyGrey(int w, int h, uint32_t seed) {
    // Each pixel depends only on x / 5 and y / 3, so values repeat over 5-wide, 3-high blocks:
    // with seed 5 the block (0..4, 0..2) is all 5 and the block to its right all 42.
    auto img = std::make_unique<SxImageAlphaByte>(w, h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) img->data[y * w + x] = uint8_t(((x / 5) * 37 + (y / 3) * 91 + seed) & 0xFF);
    // The middle pixel gets the low byte of a random draw, one isolated value inside the flat
    // blocks; images of three pixels or fewer keep only the blocks.
    if (w * h > 3) img->data[(w * h) / 2] = uint8_t(NextRandom(seed));
    return img;
}

std::unique_ptr<SxImageAlphaByte> RandomGrey(int w, int h, uint32_t seed) { return RandomTestGrey(w, h, seed); }

int Clamp(int v, int lo, int hi) { return std::min(std::max(v, lo), hi); }

// ---- Stack blur ----

// Direct weighted sums with clamped positions, rows then columns, each pass truncating.
std::unique_ptr<SxImageRgbaBytes> ReferenceStack(const SxImageRgbaBytes& src, int64_t r) {
    // Weights r + 1 - |i| for i in -r..r add up to (r + 1)^2, so dividing by d gives a weighted
    // mean; r = 1 gives weights 1, 2, 1 over d = 4. The row pass stores bytes in mid and the
    // column pass reads only mid.
    const int w = src.width, h = src.height;
    // 64-bit because 255 * (r + 1)^2 passes 2^32 from r = 4104 on, and the parameter cases reach r
    // = 70000, where (r + 1)^2 alone passes 2^32.
    const uint64_t d = uint64_t(r + 1) * uint64_t(r + 1);
    std::vector<uint8_t> mid(size_t(w) * h * 4);
    // Pixels are read as 4 bytes each, so c is a byte offset inside a pixel and every channel,
    // alpha included, is blurred alike.
    const uint8_t* s = reinterpret_cast<const uint8_t*>(src.pixels);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            for (int c = 0; c < 4; ++c) {
                uint64_t sum = 0;
                for (int64_t i = -r; i <= r; ++i) {
                    // Positions past an edge are clamped, so the edge pixel also takes the weight
                    // of the missing ones; a 1-pixel-wide image therefore stays unchanged at any
                    // r.
                    const int64_t xx = std::min<int64_t>(std::max<int64_t>(x + i, 0), w - 1);
                    sum += uint64_t(r + 1 - std::abs(i)) * s[(int64_t(y) * w + xx) * 4 + c];
                }
                mid[(size_t(y) * w + x) * 4 + c] = uint8_t(sum / d);
            }
    auto out = std::make_unique<SxImageRgbaBytes>(w, h);
    uint8_t* o = reinterpret_cast<uint8_t*>(out->pixels);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            for (int c = 0; c < 4; ++c) {
                uint64_t sum = 0;
                for (int64_t i = -r; i <= r; ++i) {
                    const int64_t yy = std::min<int64_t>(std::max<int64_t>(y + i, 0), h - 1);
                    sum += uint64_t(r + 1 - std::abs(i)) * mid[(size_t(yy) * w + x) * 4 + c];
                }
                o[(size_t(y) * w + x) * 4 + c] = uint8_t(sum / d);
            }
    return out;
}

TEST(StackBlur, RadiusOneSpreadsASinglePixelWithWeightsOneTwoOne) {
    SxImageRgbaBytes src(5, 5), dst(5, 5);
    src.SetPixel(0xFFFFFFFFu, 2, 2);
    SxStackBlur(&src, &dst, 1.0f);
    EXPECT_EQ(dst.GetPixel(2, 2), 0x3F3F3F3Fu);  // 255 * 2/4 = 127, then * 2/4 = 63
    // The row pass gives 63 beside the centre and 127 at it; the column pass then gives (1, 2) 63
    // * 2/4 = 31 and (2, 1) 127 * 1/4 = 31, both 0x1F.
    for (auto [x, y] : {std::pair{1, 2}, {3, 2}, {2, 1}, {2, 3}}) EXPECT_EQ(dst.GetPixel(x, y), 0x1F1F1F1Fu);
    // Diagonal neighbours get 63 * 1/4 = 15, and pixels two steps away, such as (0, 0) and (4, 2),
    // get nothing at radius one.
    for (auto [x, y] : {std::pair{1, 1}, {3, 1}, {1, 3}, {3, 3}}) EXPECT_EQ(dst.GetPixel(x, y), 0x0F0F0F0Fu);
    EXPECT_EQ(dst.GetPixel(0, 0), 0u);
    EXPECT_EQ(dst.GetPixel(4, 2), 0u);
}

TEST(StackBlur, RadiusBelowOneCopiesAndNaNCopies) {
    auto src = RandomImage(7, 4, 1);
    // NaN fails every comparison, so it is listed beside the small and negative radii; all four
    // must leave an exact copy of the source.
    for (float radius : {0.9f, 0.0f, -3.0f, std::numeric_limits<float>::quiet_NaN()}) {
        SxImageRgbaBytes dst(7, 4);
        SxStackBlur(src.get(), &dst, radius);
        EXPECT_EQ(FirstDifference(dst, *src), "") << radius;
    }
}

struct StackCase {
    int w, h;
    float radius;
};

class StackBlurMatchesReference : public ::testing::TestWithParam<StackCase> {};

TEST_P(StackBlurMatchesReference, OutOfPlaceAndInPlace) {
    const StackCase c = GetParam();
    // The seed depends only on the size; int64_t(c.radius) truncates, so 2.7 is checked as r = 2.
    auto src = RandomImage(c.w, c.h, uint32_t(c.w * 31 + c.h));
    auto expected = ReferenceStack(*src, int64_t(c.radius));
    SxImageRgbaBytes dst(c.w, c.h);
    SxStackBlur(src.get(), &dst, c.radius);
    EXPECT_EQ(FirstDifference(dst, *expected), "");
    // Here src is both input and output; expected was computed before, so overwriting src cannot
    // change what it is checked against.
    SxStackBlur(src.get(), src.get(), c.radius);
    EXPECT_EQ(FirstDifference(*src, *expected), "");
}

// The cases include a single column, a single row, a 2 x 2 image at r = 4, a 1 x 1 image and r =
// 40 on 6 x 5, where nearly every sample clamps.
INSTANTIATE_TEST_SUITE_P(Sizes, StackBlurMatchesReference,
                         ::testing::Values(StackCase{9, 7, 1.0f}, StackCase{9, 7, 2.7f}, StackCase{16, 11, 5.0f},
                                           StackCase{1, 9, 3.0f}, StackCase{9, 1, 3.0f}, StackCase{2, 2, 4.0f},
                                           StackCase{1, 1, 2.0f}, StackCase{6, 5, 40.0f},
                                           // up to and beyond the 32-bit sums (r = 2800): 64-bit sums
                                           StackCase{4, 3, 2800.0f}, StackCase{5, 2, 2801.0f},
                                           StackCase{4, 3, 4001.0f}, StackCase{3, 2, 70000.0f}));

TEST(StackBlur, ConstantImageStaysConstantAtAnyRadius) {
    for (float radius : {1.0f, 13.0f, 5000.0f, std::numeric_limits<float>::infinity()}) {
        // A weighted mean of a constant is that constant, so no reference is needed; the time
        // bound covers 5000 and the infinite radius.
        auto src = MakeFilled(6, 4, 0xC8643210u);
        SxImageRgbaBytes dst(6, 4);
        const double t = ProcessorSeconds([&] { SxStackBlur(src.get(), &dst, radius); });
        EXPECT_EQ(FirstDifference(dst, *src), "") << radius;
        EXPECT_LT(t, 1.0) << radius;
    }
}

TEST(StackBlur, UnequalSizesNullAndEmptyImagesAreLeftAlone) {
    auto src = RandomImage(5, 5, 3);
    // The 6 x 5 destination differs from the 5 x 5 source and must keep its fill; the null and
    // empty calls below only have to return.
    auto dst = MakeFilled(6, 5, 0x11223344u);
    SxStackBlur(src.get(), dst.get(), 2.0f);
    EXPECT_EQ(FirstDifference(*dst, *MakeFilled(6, 5, 0x11223344u)), "");
    SxStackBlur(nullptr, dst.get(), 2.0f);
    SxStackBlur(src.get(), nullptr, 2.0f);
    SxImageRgbaBytes empty;
    SxStackBlur(&empty, &empty, 2.0f);
    SxStackBlur(src.get(), &empty, 0.0f);
}

// ---- 16-bit box blur ----

std::unique_ptr<SxImageAlpha16> Random16(int w, int h, uint32_t seed) {
    // Each pixel takes the low 16 bits of one draw.
    auto img = std::make_unique<SxImageAlpha16>(w, h);
    for (int64_t i = 0; i < img->PixelCount(); ++i) img->data[i] = uint16_t(NextRandom(seed));
    return img;
}

// trunc(mean) of the 2r x 2r window (rows y - r + 1 .. y + r, clipped); exact
// while the float sums are (window sums below 2^24).
uint16_t WindowMean16(const SxImageAlpha16& img, int x, int y, int r) {
    uint64_t sum = 0, count = 0;
    // Rows run from y - r + 1 to y + r and columns from x - r + 1 to x + r, clipped, so count
    // drops at the edges: r = 1 at (0, 0) averages the 2 x 2 block (0..1, 0..1).
    for (int yy = std::max(y - r + 1, 0); yy <= std::min(y + r, img.height - 1); ++yy)
        for (int xx = std::max(x - r + 1, 0); xx <= std::min(x + r, img.width - 1); ++xx) {
            sum += img.data[yy * img.width + xx];
            ++count;
        }
    // count is at least one, since the pixel itself lies in its window.
    return uint16_t(sum / count);
}

TEST(BoxBlurAlpha16, WindowMeansOfSmallWindowsOutOfPlaceAndInPlace) {
    for (float radius : {1.0f, 1.4f, 1.5f, 2.0f}) {  // r = 1, 1, 2, 2 (windows of at most 16 values)
        const int r = int(radius + 0.5f);
        auto src = Random16(9, 6, 7);
        SxImageAlpha16 dst(9, 6);
        SxBoxBlurAlpha16(src.get(), &dst, nullptr, radius);
        // ASSERT_EQ stops at the first wrong pixel instead of reporting all 54.
        for (int y = 0; y < 6; ++y)
            for (int x = 0; x < 9; ++x) ASSERT_EQ(dst.data[y * 9 + x], WindowMean16(*src, x, y, r)) << x << "," << y;
        SxBoxBlurAlpha16(src.get(), src.get(), nullptr, radius);
        // In place must reproduce the out-of-place result byte for byte, so no window may see
        // values the same call already wrote.
        EXPECT_TRUE(std::equal(src->data, src->data + 54, dst.data)) << radius;
    }
}

TEST(BoxBlurAlpha16, SingleValueSpreadsUpAndLeft) {
    SxImageAlpha16 src(8, 8), dst(8, 8);
    src.data[5 * 8 + 5] = 65535;
    // Only the windows at (4..5, 4..5) reach (5, 5), since each window extends one row and column
    // down and right; each gets 65535 / 4 = 16383.75, truncated to 16383.
    SxBoxBlurAlpha16(&src, &dst, nullptr, 1.0f);
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x) {
            const bool hit = (x == 4 || x == 5) && (y == 4 || y == 5);
            EXPECT_EQ(dst.data[y * 8 + x], hit ? 16383 : 0) << x << "," << y;
        }
}

TEST(BoxBlurAlpha16, RectangleWritesOnlyInsideWithWindowsReadingTheWholeImage) {
    auto src = Random16(12, 10, 9);
    SxImageAlpha16 whole(12, 10), part(12, 10);
    // The 4242 fill shows any pixel the rectangle call writes outside its bounds.
    for (int64_t i = 0; i < part.PixelCount(); ++i) part.data[i] = 4242;
    SxBoxBlurAlpha16(src.get(), &whole, nullptr, 2.0f);
    const SxRect rect(3.7f, 2.2f, 40.0f, 6.9f);  // columns 3..11, rows 2..6
    SxBoxBlurAlpha16(src.get(), &part, &rect, 2.0f);
    for (int y = 0; y < 10; ++y)
        for (int x = 0; x < 12; ++x) {
            // Right edge 40 lies past the 12-wide image, so every column from 3 to the last counts
            // as inside.
            const bool inside = x >= 3 && y >= 2 && y <= 6;
            EXPECT_EQ(part.data[y * 12 + x], inside ? whole.data[y * 12 + x] : 4242) << x << "," << y;
        }
}

TEST(BoxBlurAlpha16, ConstantFullScaleStaysAndSmallRadiiCopy) {
    SxImageAlpha16 src(7, 5), dst(7, 5);
    // Full-scale input gives the largest window sums; the mean must still be exactly 65535 at a
    // finite, an enormous and an infinite radius.
    for (int64_t i = 0; i < src.PixelCount(); ++i) src.data[i] = 65535;
    for (float radius : {3.0f, 1e30f, std::numeric_limits<float>::infinity()}) {
        SxBoxBlurAlpha16(&src, &dst, nullptr, radius);
        EXPECT_TRUE(std::all_of(dst.data, dst.data + 35, [](uint16_t v) { return v == 65535; })) << radius;
    }
    auto other = Random16(7, 5, 4);
    // 0.5 would round to a radius of one, yet it is expected to copy like -1 and NaN.
    for (float radius : {0.5f, -1.0f, std::numeric_limits<float>::quiet_NaN()}) {
        SxBoxBlurAlpha16(other.get(), &dst, nullptr, radius);
        EXPECT_TRUE(std::equal(dst.data, dst.data + 35, other->data)) << radius;
    }
    // A null source and an empty destination only have to return.
    SxBoxBlurAlpha16(nullptr, &dst, nullptr, 2.0f);
    SxImageAlpha16 empty;
    SxBoxBlurAlpha16(&src, &empty, nullptr, 2.0f);
}

// ---- Gaussian ----

// Direct convolution with the taps as defined: columns, then rows.
void ReferenceGaussian(SxImageAlphaByte& img, double radius) {
    const double ln255 = std::log(255.0);
    const double e = std::fabs(radius * double(1.35f)) + 1.0;
    const double s = e / std::sqrt(2.0 * ln255);
    // With s defined this way, sqrt(2 s^2 ln 255) reduces to e, so L is ceil(e) up to
    // floating-point rounding; e is at least 1 even at radius 0, and radius 1 gives e = 2.35 and L
    // = 3.
    const int L = int(std::ceil(std::sqrt(2.0 * s * s * ln255)));
    std::vector<int64_t> tap(size_t(2 * L + 1));
    tap[size_t(L)] = 255;
    // Since 2 s^2 = e^2 / ln 255, each tap is 255 * 255^(-i^2 / e^2): the tap at distance e is 1
    // and taps beyond it truncate to 0.
    for (int i = 1; i <= L; ++i)
        tap[size_t(L + i)] = tap[size_t(L - i)] = int64_t(255.0 * std::exp(-double(i) * i / (2.0 * s * s)));
    int64_t total = 0;
    // The total covers taps 0..2L - 1, leaving out tap[2L], and the sum below uses offsets -L..L -
    // 1 to match, so a constant line sums to value * total and stays constant.
    for (int j = 0; j < 2 * L; ++j) total += tap[size_t(j)];
    // Each line is copied out before any output is written back, so every position is computed
    // from the unblurred line; clamped indexes repeat the end values.
    auto pass = [&](int n, auto get, auto set) {
        std::vector<int> line(static_cast<size_t>(n)), out(static_cast<size_t>(n));
        for (int i = 0; i < n; ++i) line[size_t(i)] = get(i);
        for (int p = 0; p < n; ++p) {
            int64_t sum = 0;
            for (int o = -L; o <= L - 1; ++o) sum += tap[size_t(o + L)] * line[size_t(Clamp(p + o, 0, n - 1))];
            // Integer division truncates after each pass, as the operation must match bit for bit.
            out[size_t(p)] = int(sum / total);
        }
        for (int i = 0; i < n; ++i) set(i, out[size_t(i)]);
    };
    const int w = img.width, h = img.height;
    // Columns are blurred first and written back into img, so the row pass reads the column
    // results.
    for (int x = 0; x < w; ++x)
        pass(h, [&](int y) { return int(img.data[y * w + x]); }, [&](int y, int v) { img.data[y * w + x] = uint8_t(v); });
    for (int y = 0; y < h; ++y)
        pass(w, [&](int x) { return int(img.data[y * w + x]); }, [&](int x, int v) { img.data[y * w + x] = uint8_t(v); });
}

TEST(GaussianBlurAlpha, MatchesDirectConvolutionOnFlatAndNoisyImages) {
    // Radius 0.3 still gives L = 2, while 30 gives L = 42, wider than both images, so most samples
    // clamp to an edge.
    for (double radius : {0.3, 1.0, 2.5, 7.0, 30.0}) {
        for (int kind = 0; kind < 2; ++kind) {
            auto img = kind == 0 ? PatchyGrey(23, 17, 5) : RandomGrey(19, 13, 11);
            auto expected = CopyOf(*img);
            ReferenceGaussian(*expected, radius);
            SxGaussianBlurAlpha(img.get(), radius);
            EXPECT_EQ(FirstDifference(*img, *expected), "") << radius << " kind " << kind;
        }
    }
}

TEST(GaussianBlurAlpha, ConstantStaysAndLineImagesWork) {
    auto flat = MakeGrey(4, 3, {77, 77, 77, 77, 77, 77, 77, 77, 77, 77, 77, 77});
    // The clamped sum of a constant is 77 * total, so the 4 x 3 image stays 77 even with taps far
    // wider than it.
    SxGaussianBlurAlpha(flat.get(), 12.0);
    EXPECT_EQ(Bytes(*flat), std::vector<int>(12, 77));
    // A single row, a single column and a single pixel: one of the two passes runs on lines of
    // length 1, where every tap reads the same value.
    for (auto [w, h] : {std::pair{1, 9}, {9, 1}, {1, 1}}) {
        auto img = RandomGrey(w, h, 3);
        auto expected = CopyOf(*img);
        ReferenceGaussian(*expected, 2.0);
        SxGaussianBlurAlpha(img.get(), 2.0);
        EXPECT_EQ(FirstDifference(*img, *expected), "") << w << "x" << h;
    }
}

TEST(GaussianBlurAlpha, RadiiThatCannotActLeaveTheImage) {
    auto img = RandomGrey(8, 6, 21);
    const auto before = Bytes(*img);
    // The time limit matters most for 1e12, which is finite but would ask for about 1.35e12 taps a
    // side.
    for (double radius : {0.0, -2.0, std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity(),
                          1e12}) {
        const double t = ProcessorSeconds([&] { SxGaussianBlurAlpha(img.get(), radius); });
        EXPECT_EQ(Bytes(*img), before) << radius;
        EXPECT_LT(t, 1.0) << radius;
    }
    // Null and empty images only have to return.
    SxGaussianBlurAlpha(nullptr, 3.0);
    SxImageAlphaByte empty;
    SxGaussianBlurAlpha(&empty, 3.0);
}

// ---- Motion blur ----

TEST(MotionBlur, AlongXAveragesTheNextPixelsAndFewerAtTheEdge) {
    auto src = MakeImage(4, 1, {SxMakeColorWord(255, 30, 0, 0), SxMakeColorWord(255, 60, 0, 0),
                                SxMakeColorWord(255, 90, 0, 0), SxMakeColorWord(255, 200, 0, 0)});
    SxImageRgbaBytes dst(4, 1);
    // Angle 0 walks toward +x; samples past the right edge are dropped rather than clamped, so
    // pixel 2 averages two values and pixel 3 only itself, where clamping would give 163 at pixel
    // 2.
    SxMotionBlur(src.get(), &dst, 3.0f, 0.0f);
    EXPECT_EQ(SxWordRed(dst.GetPixel(0, 0)), 60);   // (30 + 60 + 90) / 3
    EXPECT_EQ(SxWordRed(dst.GetPixel(1, 0)), 116);  // (60 + 90 + 200) / 3
    EXPECT_EQ(SxWordRed(dst.GetPixel(2, 0)), 145);  // (90 + 200) / 2
    EXPECT_EQ(SxWordRed(dst.GetPixel(3, 0)), 200);
    // Every sample has alpha 255, so the mean alpha stays 255.
    EXPECT_EQ(SxWordAlpha(dst.GetPixel(0, 0)), 255);
}

TEST(MotionBlur, ColoursAreWeightedByAlphaAndTransparentSamplesKeepTheColour) {
    auto src = MakeImage(2, 1, {SxMakeColorWord(200, 100, 10, 0), SxMakeColorWord(50, 200, 10, 0)});
    SxImageRgbaBytes dst(2, 1);
    SxMotionBlur(src.get(), &dst, 2.0f, 0.0f);
    // alpha (200 + 50) / 2 = 125; red (100 * 200 + 200 * 50) / 250 = 120
    EXPECT_EQ(dst.GetPixel(0, 0), SxMakeColorWord(125, 120, 10, 0));
    auto clear = MakeFilled(3, 1, SxMakeColorWord(0, 9, 9, 9));
    auto target = MakeFilled(3, 1, SxMakeColorWord(77, 1, 2, 3));
    // Every sample has alpha 0, so the alpha-weighted colour has no weight at all.
    SxMotionBlur(clear.get(), target.get(), 2.0f, 0.0f);
    // With zero total alpha the result has alpha 0 and keeps the destination's own colour bytes 1,
    // 2, 3, not the source's 9s.
    EXPECT_EQ(target->GetPixel(1, 0), SxMakeColorWord(0, 1, 2, 3));
}

TEST(MotionBlur, DiagonalAndVerticalWalks) {
    SxImageRgbaBytes src(5, 5);
    for (int i = 0; i < 5; ++i) src.SetPixel(SxMakeColorWord(255, uint8_t(40 * i), 0, 0), i, i);
    SxImageRgbaBytes dst(5, 5);
    // 45 degrees, length 4: dx = dy = 2, one diagonal step per sample.
    SxMotionBlur(&src, &dst, 4.0f, float(M_PI / 4));
    EXPECT_EQ(SxWordRed(dst.GetPixel(0, 0)), (0 + 40 + 80 + 120) / 4);
    // From (3, 3) the next diagonal step (4, 4) is the last inside the image, so only two samples
    // count.
    EXPECT_EQ(SxWordRed(dst.GetPixel(3, 3)), (120 + 160) / 2);
    // Straight down, length 2: the pixel and the one below.
    auto col = MakeImage(1, 3, {SxMakeColorWord(255, 10, 0, 0), SxMakeColorWord(255, 20, 0, 0),
                                SxMakeColorWord(255, 90, 0, 0)});
    // In place, pixel 0 gets (10 + 20) / 2 = 15 only if pixel 1 is still unblurred when read; had
    // pixel 1 been written first as 55, pixel 0 would be 32.
    SxMotionBlur(col.get(), col.get(), 2.0f, float(M_PI / 2));  // in place
    EXPECT_EQ(SxWordRed(col->GetPixel(0, 0)), 15);
    EXPECT_EQ(SxWordRed(col->GetPixel(0, 1)), 55);
    EXPECT_EQ(SxWordRed(col->GetPixel(0, 2)), 90);
}

TEST(MotionBlur, ZeroOrNotFiniteArgumentsLeaveTheDestination) {
    auto src = RandomImage(6, 4, 8);
    const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
    // Lengths below one, negative lengths and non-finite values in either argument must leave the
    // destination's fill untouched, not copy the source into it.
    for (auto [length, angle] : {std::pair{0.0f, 0.0f}, {0.9f, 1.0f}, {-5.0f, 0.0f}, {nan, 0.0f}, {3.0f, nan},
                                 {inf, 0.0f}, {3.0f, inf}}) {
        auto dst = MakeFilled(6, 4, 0x01020304u);
        SxMotionBlur(src.get(), dst.get(), length, angle);
        EXPECT_EQ(FirstDifference(*dst, *MakeFilled(6, 4, 0x01020304u)), "") << length << " " << angle;
    }
    auto dst = MakeFilled(6, 4, 0x01020304u);
    // 3e38 is finite, so only the time bound checks that such a length still finishes within a
    // second.
    const double t = ProcessorSeconds([&] { SxMotionBlur(src.get(), dst.get(), 3e38f, 0.3f); });
    EXPECT_LT(t, 1.0);
}

// ---- Median ----

std::unique_ptr<SxImageRgbaBytes> ReferenceMedian(const SxImageRgbaBytes& src, int r) {
    auto out = std::make_unique<SxImageRgbaBytes>(src.width, src.height);
    // The window side is 2r + 1, centred on the pixel, unlike the 2r box windows above.
    const int n = 2 * r + 1;
    for (int y = 0; y < src.height; ++y)
        for (int x = 0; x < src.width; ++x) {
            std::vector<int> v[3];
            for (int dy = -r; dy <= r; ++dy)
                for (int dx = -r; dx <= r; ++dx) {
                    // Rows and columns are clamped, so edge pixels fill the part of the window
                    // outside the image.
                    const SxRgbaBytes p =
                        src.GetRow(Clamp(y + dy, 0, src.height - 1))[Clamp(x + dx, 0, src.width - 1)];
                    v[0].push_back(p.red);
                    v[1].push_back(p.green);
                    v[2].push_back(p.blue);
                }
            for (auto& c : v) std::sort(c.begin(), c.end());
            // k is the middle index of the n * n sorted values: r = 1 gives 9 values and k = 4,
            // the fifth smallest.
            const size_t k = size_t((n * n + 1) / 2 - 1);
            // Alpha is the source pixel's own; only red, green and blue are medians.
            out->GetRow(y)[x] = SxRgbaBytes(src.GetRow(y)[x].alpha, uint8_t(v[0][k]), uint8_t(v[1][k]), uint8_t(v[2][k]));
        }
    return out;
}

TEST(MedianBlur, RemovesASingleWhitePixelAndKeepsAlpha) {
    auto src = MakeFilled(5, 5, SxMakeColorWord(200, 0, 0, 0));
    src->SetPixel(SxMakeColorWord(17, 255, 255, 255), 2, 2);
    SxImageRgbaBytes dst(5, 5);
    // The eight black neighbours outvote the white centre, so red, green and blue become 0 while
    // alpha 17 stays.
    SxMedianBlur(src.get(), &dst, 1.0f);
    EXPECT_EQ(dst.GetPixel(2, 2), SxMakeColorWord(17, 0, 0, 0));
    EXPECT_EQ(dst.GetPixel(0, 0), SxMakeColorWord(200, 0, 0, 0));
}

TEST(MedianBlur, MatchesBruteForceMedianOfTheClampedWindow) {
    struct Case {
        int w, h;
        float radius;
    };
    for (Case c : {Case{7, 5, 1.0f}, Case{9, 9, 1.5f}, Case{13, 7, 2.2f}, Case{20, 12, 3.0f}, Case{6, 30, 2.0f},
                   Case{12, 3, 0.4f}}) {
        auto src = RandomImage(c.w, c.h, uint32_t(c.w + 100 * c.h));
        // std::round maps 1.5 and 2.2 to 2 and 0.4 to 0, so the 12 x 3 case expects a 1 x 1
        // window, a plain copy.
        auto expected = ReferenceMedian(*src, int(std::round(c.radius)));
        SxImageRgbaBytes dst(c.w, c.h);
        SxMedianBlur(src.get(), &dst, c.radius);
        EXPECT_EQ(FirstDifference(dst, *expected), "") << c.w << "x" << c.h << " r " << c.radius;
        SxMedianBlur(src.get(), src.get(), c.radius);
        EXPECT_EQ(FirstDifference(*src, *expected), "") << "in place " << c.radius;
    }
}

TEST(MedianBlur, RadiiThatCannotActCopy) {
    auto src = RandomImage(5, 5, 77);
    for (float radius : {0.0f, 2.0f /* 3 x 2 > 5 */, -1.0f, std::numeric_limits<float>::quiet_NaN(),
                         std::numeric_limits<float>::infinity()}) {
        SxImageRgbaBytes dst(5, 5);
        SxMedianBlur(src.get(), &dst, radius);
        // Each listed radius must give an exact copy, alpha included.
        EXPECT_EQ(FirstDifference(dst, *src), "") << radius;
    }
    auto other = MakeFilled(6, 6, 0x55u);
    SxMedianBlur(src.get(), other.get(), 1.0f);  // sizes differ
    // The 6 x 6 destination keeps its fill when the sizes differ.
    EXPECT_EQ(FirstDifference(*other, *MakeFilled(6, 6, 0x55u)), "");
    SxMedianBlur(nullptr, other.get(), 1.0f);
}

}  // namespace
