/*
 * Tests the box blur family: colour and grey box blurs, the grey box blur limited to a rectangle,
 * the double box blur that runs two passes at half the radius, and the fractional blur that mixes
 * double blurs at the whole radii on either side of R. ReferenceBoxPlane recomputes one byte plane
 * with float running column and row sums in the defined order, so rounding beyond 2^24 is
 * reproduced exactly. ReferenceBox and ReferenceBoxGrey split images into planes and restrict the
 * work to the common area or a rectangle. Tests compare out of place and in place, and cover
 * unequal sizes and degenerate radii. Huge radii are timed.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "Image/Core/SxImage.h"
#include "Image/Operations/SxBlur.h"
#include "support/ProcessorTime.h"
#include "support/TestImages.h"

namespace {

// ---- Test images ----

uint32_t NextRandom(uint32_t& seed) {
    // One step of a 32-bit linear congruential generator, wrapping modulo 2^32; only the top 24
    // bits are returned, as the low bits of such a generator repeat with short periods.
    seed = seed * 1664525u + 1013904223u;
    return seed >> 8;
}

// Random pixels with every byte in lo..255.
std::unique_ptr<SxImageRgbaBytes> RandomImage(int w, int h, uint32_t seed, int lo = 0) {
    auto img = std::make_unique<SxImageRgbaBytes>(w, h);
    for (int64_t i = 0; i < img->PixelCount(); ++i) {
        SxRgbaBytes& p = img->pixels[i];
        // lo + value % (256 - lo) lies in lo..255, so lo = 255 gives all-255 pixels; lo must stay
        // at most 255, as 256 would divide by zero.
        p.alpha = uint8_t(lo + NextRandom(seed) % (256 - lo));
        p.red = uint8_t(lo + NextRandom(seed) % (256 - lo));
        p.green = uint8_t(lo + NextRandom(seed) % (256 - lo));
        p.blue = uint8_t(lo + NextRandom(seed) % (256 - lo));
    }
    return img;
}

std::unique_ptr<SxImageAlphaByte> RandomGrey(int w, int h, uint32_t seed, int lo = 0) {
    auto img = std::make_unique<SxImageAlphaByte>(w, h);
    for (int64_t i = 0; i < img->PixelCount(); ++i) img->data[i] = uint8_t(lo + NextRandom(seed) % (256 - lo));
    return img;
}



// ---- Reference: the box pass exactly as defined, step by step ----
//
// Float column sums and counts, each column brought to row y just before it
// enters the row sum; the row sweep starts at max(x0 - 2r, -r), adds column
// s + r and subtracts column s - r; means are truncated (and kept in 0..255).
// Reads a private copy of the source; slow, for small images.
struct Plane {
    // w by h bytes in v, row-major, holding one channel of an image.
    int w = 0, h = 0;
    std::vector<uint8_t> v;
    uint8_t& at(int x, int y) { return v[size_t(y) * w + x]; }
    uint8_t at(int x, int y) const { return v[size_t(y) * w + x]; }
};

// col[x] and cnt[x] hold the float sum and row count of column x over the rows now in its window.
// The output at (s, y) is rs / rc over columns s - r + 1..s + r and rows y - r + 1..y + r, clipped
// to the image. Only x0..x1, y0..y1 of dst are written, while reads may cover the whole source.
void ReferenceBoxPlane(const Plane& src, Plane& dst, int x0, int x1, int y0, int y1, float R) {
    // R is rounded to nearest: 1.49 gives r = 1 and 1.5 gives r = 2.
    const int r = int(R + 0.5f);
    const int w = src.w, h = src.h;
    std::vector<float> col(size_t(w), 0.0f), cnt(size_t(w), 0.0f);
    // Priming gives each column rows y0 - r..y0 + r - 1; moving it to row y then adds y + r and
    // drops y - r. For y0 = 0 and r = 2 the prime holds rows 0 and 1, and row 0 adds row 2: rows
    // 0..2, count 3.
    for (int y = y0 - r; y <= y0 + r - 1; ++y) {
        if (y < 0 || y >= h) continue;
        for (int x = 0; x < w; ++x) {
            col[size_t(x)] += float(src.at(x, y));
            cnt[size_t(x)] += 1.0f;
        }
    }
    for (int y = y0; y <= y1; ++y) {
        float rs = 0.0f, rc = 0.0f;
        // From x0 - 2r, step s adds column s + r, the first being x0 - r, and the subtraction at s
        // = x0 removes x0 - r, so the row sum holds x0 - r + 1..x0 + r when output starts. The -r
        // floor keeps the first added column at 0.
        for (int s = std::max(x0 - 2 * r, -r); s <= x1; ++s) {
            const int ca = s + r;
            // Each column is moved down once per row, when the sweep reaches it, and the same
            // columns are moved on every row, so its window stays in step with y.
            if (ca >= 0 && ca < w) {
                // Rows past the bottom are never added and rows above the top never removed, so
                // cnt counts only rows inside the image and edge means divide by fewer values.
                if (y + r < h) {
                    col[size_t(ca)] += float(src.at(ca, y + r));
                    cnt[size_t(ca)] += 1.0f;
                }
                if (y - r >= 0) {
                    col[size_t(ca)] -= float(src.at(ca, y - r));
                    cnt[size_t(ca)] -= 1.0f;
                }
                rs += col[size_t(ca)];
                rc += cnt[size_t(ca)];
            }
            const int cs = s - r;
            // Only columns this row's sum actually added are removed: those from x0 - r on that
            // lie inside the image.
            if (cs >= x0 - r && cs >= 0) {
                rs -= col[size_t(cs)];
                rc -= cnt[size_t(cs)];
            }
            if (s >= x0) {
                // The float quotient is truncated; the clamp keeps the byte in 0..255 should
                // rounding leave it outside.
                const int m = int(rs / rc);
                dst.at(s, y) = uint8_t(std::min(std::max(m, 0), 255));
            }
        }
    }
}

// Byte `byte` of each pixel in memory order.
Plane Channel(const SxImageRgbaBytes& img, int byte) {
    Plane p{img.width, img.height, {}};
    for (int64_t i = 0; i < img.PixelCount(); ++i) p.v.push_back(reinterpret_cast<const uint8_t*>(img.pixels + i)[byte]);
    return p;
}
void SetChannel(SxImageRgbaBytes& img, int byte, const Plane& p) {
    for (int64_t i = 0; i < img.PixelCount(); ++i) reinterpret_cast<uint8_t*>(img.pixels + i)[byte] = p.v[size_t(i)];
}
Plane GreyPlane(const SxImageAlphaByte& g) { return Plane{g.width, g.height, std::vector<uint8_t>(g.data, g.data + g.PixelCount())}; }

// Reference SxBoxBlur into a copy of `dst`.
std::unique_ptr<SxImageRgbaBytes> ReferenceBox(const SxImageRgbaBytes& src, const SxImageRgbaBytes& dst, float R) {
    // Radii below one copy the source pixels. Otherwise each of the four byte planes goes through
    // ReferenceBoxPlane over the area both images cover, with windows reading across the whole
    // source, while destination pixels outside that area keep their values.
    auto out = CopyOf(dst);
    if (R < 1.0f) {
        out->CopyPixelsFrom(src);
        return out;
    }
    for (int c = 0; c < 4; ++c) {
        Plane d = Channel(*out, c);
        ReferenceBoxPlane(Channel(src, c), d, 0, std::min(src.width, dst.width) - 1, 0,
                          std::min(src.height, dst.height) - 1, R);
        SetChannel(*out, c, d);
    }
    return out;
}

std::unique_ptr<SxImageAlphaByte> ReferenceBoxGrey(const SxImageAlphaByte& src, const SxImageAlphaByte& dst,
                                                   const SxRect* rect, float R) {
    auto out = CopyOf(dst);
    Plane d = GreyPlane(*out);
    // Left and top are truncated, right and bottom are inclusive and clipped to the common area:
    // (2.7, 3.9, 9.2, 11.99) gives columns 2..9 and rows 3..11.
    int x0 = 0, y0 = 0, x1 = std::min(src.width, dst.width) - 1, y1 = std::min(src.height, dst.height) - 1;
    if (rect) {
        x0 = int(rect->left);
        y0 = int(rect->top);
        x1 = std::min(int(rect->right), x1);
        y1 = std::min(int(rect->bottom), y1);
    }
    ReferenceBoxPlane(GreyPlane(src), d, x0, x1, y0, y1, R);
    std::copy(d.v.begin(), d.v.end(), out->data);
    return out;
}

// Whole-number mean of the window, for checking the reference itself.
uint8_t WindowMean(const Plane& p, int x, int y, int r) {
    int64_t sum = 0, n = 0;
    // Same window as the reference: rows y - r + 1..y + r and columns x - r + 1..x + r, half a
    // pixel down and right of the pixel.
    for (int yy = y - r + 1; yy <= y + r; ++yy)
        for (int xx = x - r + 1; xx <= x + r; ++xx)
            if (xx >= 0 && yy >= 0 && xx < p.w && yy < p.h) {
                sum += p.at(xx, yy);
                ++n;
            }
    return uint8_t(sum / n);
}

constexpr SxColorWord kOpaqueBlack = 0x000000FFu;
constexpr SxColorWord kOpaqueWhite = 0xFFFFFFFFu;

// ---- Box blur: the window ----

TEST(BoxBlur, SingleWhitePixelSpreadsUpAndLeftOverATwoByTwoWindow) {
    auto img = MakeFilled(11, 11, kOpaqueBlack);
    img->SetPixel(kOpaqueWhite, 5, 5);
    auto out = MakeFilled(11, 11, 0);
    SxBoxBlur(img.get(), out.get(), 1.0f);
    // Alpha is 255 everywhere; each of the four windows reaching (5, 5) holds one 255 among four
    // values, so red, green and blue become 255 / 4 = 63.
    const SxColorWord spread = SxMakeColorWord(255, 63, 63, 63);
    for (int y = 0; y < 11; ++y)
        for (int x = 0; x < 11; ++x) {
            const bool inside = (x == 4 || x == 5) && (y == 4 || y == 5);
            EXPECT_EQ(out->GetPixel(x, y), inside ? spread : kOpaqueBlack) << x << "," << y;
        }
}

TEST(BoxBlur, CornerAveragesTheFourPixelsInsideTheImage) {
    auto img = MakeImage(3, 3,
                         {SxMakeColorWord(10, 0, 100, 200), SxMakeColorWord(20, 3, 100, 0), 0,  //
                          SxMakeColorWord(30, 5, 100, 0), SxMakeColorWord(41, 9, 100, 0), 0,  //
                          0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu});
    auto out = MakeFilled(3, 3, 0);
    // The (0, 0) window covers columns and rows 0..1, so the white third row and the zero third
    // column are not counted.
    SxBoxBlur(img.get(), out.get(), 1.2f);  // r = 1
    // (10 + 20 + 30 + 41) / 4 = 25.25, (0 + 3 + 5 + 9) / 4 = 4.25, 100, 200 / 4 = 50
    EXPECT_EQ(out->GetPixel(0, 0), SxMakeColorWord(25, 4, 100, 50));
}

TEST(BoxBlur, RadiusIsRoundedToTheNearestWholeNumber) {
    // r = trunc(R + 0.5): 1.49 blurs like 1, 1.5 like 2.
    auto img = RandomImage(13, 9, 7);
    auto a = MakeFilled(13, 9, 0), b = MakeFilled(13, 9, 0);
    SxBoxBlur(img.get(), a.get(), 1.49f);
    SxBoxBlur(img.get(), b.get(), 1.0f);
    EXPECT_EQ(FirstDifference(*a, *b), "");
    SxBoxBlur(img.get(), a.get(), 1.5f);
    SxBoxBlur(img.get(), b.get(), 2.4f);
    EXPECT_EQ(FirstDifference(*a, *b), "");
    SxBoxBlur(img.get(), b.get(), 1.49f);
    // 1.49 and 1.5 fall on either side of the rounding point, so their outputs must differ.
    EXPECT_NE(FirstDifference(*a, *b), "");
}

TEST(BoxBlur, ReferenceMatchesTheWholeNumberWindowMeanForSmallWindows) {
    // Guards the reference: below 2^24 the float sums are exact, so the mean
    // is the plain integer quotient over the 2r x 2r window.
    auto img = RandomImage(17, 12, 3);
    for (int r : {1, 2, 3, 8}) {
        auto ref = ReferenceBox(*img, *img, float(r));
        // Byte 1 of each pixel is compared below with SxWordRed of the reference.
        const Plane red = Channel(*img, 1);
        for (int y = 0; y < 12; ++y)
            for (int x = 0; x < 17; ++x) ASSERT_EQ(SxWordRed(ref->GetPixel(x, y)), WindowMean(red, x, y, r)) << r;
    }
}

TEST(BoxBlur, RadiusBelowOneCopies) {
    auto img = RandomImage(6, 5, 11);
    // Negative, zero, NaN and -inf radii all copy; the 0x12345678 fill makes a missed copy
    // visible.
    for (float R : {0.9f, 0.0f, -3.0f, -std::numeric_limits<float>::infinity(), std::nanf("")}) {
        auto out = MakeFilled(6, 5, 0x12345678u);
        SxBoxBlur(img.get(), out.get(), R);
        EXPECT_EQ(FirstDifference(*out, *img), "") << R;
    }
}

// On 61 x 47 every window sum is at most 61 * 47 * 255 = 731,085, below 2^24, so the float sums
// are exact and a constant stays constant even at an infinite radius.
TEST(BoxBlur, ConstantImageStaysConstantWhileTheSumsAreExact) {
    for (SxColorWord colour : {0xFFFFFFFFu, 0x80402010u, 0x000000FFu}) {
        for (float R : {1.0f, 2.5f, 7.0f, 40.0f, 150.0f, 1e6f, std::numeric_limits<float>::infinity()}) {
            auto img = MakeFilled(61, 47, colour);
            auto out = MakeFilled(61, 47, 0);
            SxBoxBlur(img.get(), out.get(), R);
            EXPECT_EQ(FirstDifference(*out, *img), "") << R << " " << Describe(colour);
        }
    }
}

// ---- Box blur: against the reference, out of place and in place ----

struct BoxCase {
    int w, h;
    float R;
    int lo;  // smallest byte value of the random image
};

class BoxBlurMatchesReference : public ::testing::TestWithParam<BoxCase> {};

TEST_P(BoxBlurMatchesReference, ColourOutOfPlaceAndInPlace) {
    const BoxCase c = GetParam();
    // The seed depends on R, so colour cases of the same size still get different pixels.
    auto img = RandomImage(c.w, c.h, 1000u + uint32_t(c.R * 10), c.lo);
    auto expected = ReferenceBox(*img, *img, c.R);

    auto out = MakeFilled(c.w, c.h, 0);
    SxBoxBlur(img.get(), out.get(), c.R);
    EXPECT_EQ(FirstDifference(*out, *expected), "") << "out of place";

    auto same = CopyOf(*img);
    SxBoxBlur(same.get(), same.get(), c.R);
    EXPECT_EQ(FirstDifference(*same, *expected), "") << "in place";
}

TEST_P(BoxBlurMatchesReference, GreyOutOfPlaceAndInPlace) {
    const BoxCase c = GetParam();
    auto img = RandomGrey(c.w, c.h, 2000u + uint32_t(c.R * 10), c.lo);
    // The grey reference runs the same plane routine over the whole image, with no rectangle.
    auto expected = ReferenceBoxGrey(*img, *img, nullptr, c.R);

    auto out = std::make_unique<SxImageAlphaByte>(c.w, c.h);
    SxBoxBlurAlpha(img.get(), out.get(), nullptr, c.R);
    EXPECT_EQ(FirstDifference(*out, *expected), "") << "out of place";

    auto same = CopyOf(*img);
    SxBoxBlurAlpha(same.get(), same.get(), nullptr, c.R);
    EXPECT_EQ(FirstDifference(*same, *expected), "") << "in place";
}

INSTANTIATE_TEST_SUITE_P(
    Radii, BoxBlurMatchesReference,
    ::testing::Values(BoxCase{37, 23, 1.0f, 0}, BoxCase{37, 23, 1.5f, 0}, BoxCase{37, 23, 3.7f, 0},
                      BoxCase{37, 23, 10.0f, 0}, BoxCase{37, 23, 11.5f, 0},  // window wider than the height
                      BoxCase{37, 23, 30.0f, 0},                             // wider than the image
                      BoxCase{1, 9, 2.0f, 0}, BoxCase{9, 1, 2.0f, 0}, BoxCase{1, 1, 5.0f, 0},
                      BoxCase{5, 3, 1.0f, 0}, BoxCase{64, 4, 3.0f, 0},
                      // Window sums beyond 2^24, where single precision rounds; lo = 255
                      // is a white image, whose bytes show the rounding.
                      BoxCase{300, 280, 140.0f, 200}, BoxCase{300, 280, 1000.0f, 250},
                      BoxCase{301, 281, 150.0f, 255}, BoxCase{517, 300, 257.0f, 255},
                      BoxCase{260, 517, 333.0f, 255}));

TEST(BoxBlur, LargeWindowsRoundLikeSinglePrecisionSums) {
    // Beyond 2^24 the single-precision running sums round: a white image
    // blurred with r = 150 comes out 254 in places (while the whole-number
    // mean is 255 everywhere). The sums are kept in float as defined; the
    // reference cases above check the exact bytes.
    auto white = MakeFilled(301, 281, kOpaqueWhite);
    auto out = MakeFilled(301, 281, 0);
    // At r = 150 a window spans up to 300 columns and all 281 rows: 300 * 281 * 255 = 21,496,500,
    // well past 2^24.
    SxBoxBlur(white.get(), out.get(), 150.0f);
    int belowWhite = 0;
    for (SxColorWord w : Words(*out)) belowWhite += w != kOpaqueWhite;
    EXPECT_GT(belowWhite, 0);
    EXPECT_EQ(out->GetPixel(150, 68), SxMakeColorWord(254, 254, 254, 254));
    // Small windows keep it white.
    SxBoxBlur(white.get(), out.get(), 120.0f);
    // At r = 120 a window holds at most 240 * 240 pixels, 240 * 240 * 255 = 14,688,000, below
    // 2^24, so the sums stay exact.
    EXPECT_EQ(FirstDifference(*out, *white), "");
}

TEST(BoxBlur, DifferentSizesBlurTheCommonAreaWithWindowsOfTheSource) {
    auto src = RandomImage(10, 8, 5);
    // The 6 x 12 destination is narrower and taller than the 10 x 8 source: columns 0..5 of rows
    // 0..7 are blurred with windows reaching source columns up to 9, and rows 8..11 keep
    // 0xA5A5A5A5.
    auto dst = MakeFilled(6, 12, 0xA5A5A5A5u);
    auto expected = ReferenceBox(*src, *dst, 2.0f);
    SxBoxBlur(src.get(), dst.get(), 2.0f);
    EXPECT_EQ(FirstDifference(*dst, *expected), "");
    EXPECT_EQ(dst->GetPixel(0, 9), 0xA5A5A5A5u);  // below the source: untouched

    // The 14 x 4 destination is wider: columns 10..13 lie outside the source and keep the fill.
    auto wide = MakeFilled(14, 4, 0xA5A5A5A5u);
    expected = ReferenceBox(*src, *wide, 2.0f);
    SxBoxBlur(src.get(), wide.get(), 2.0f);
    EXPECT_EQ(FirstDifference(*wide, *expected), "");
    EXPECT_EQ(wide->GetPixel(12, 1), 0xA5A5A5A5u);
}

TEST(BoxBlur, HugeRadiiGiveTheWholeImageMeanQuickly) {
    // Work per row must not grow with the radius: these would take hours.
    auto img = RandomImage(120, 90, 9);
    auto whole = MakeFilled(120, 90, 0);
    // A window at r = 120 spans x - 119..x + 120 and y - 119..y + 120, all of a 120 x 90 image;
    // the whole sum, at most 120 * 90 * 255, is exact in float, so larger radii must match it byte
    // for byte.
    SxBoxBlur(img.get(), whole.get(), 120.0f);  // r = 120 already covers every window
    const double seconds = ProcessorSeconds([&] {
        for (float R : {1e9f, 3e38f, std::numeric_limits<float>::infinity()}) {
            auto out = MakeFilled(120, 90, 0);
            SxBoxBlur(img.get(), out.get(), R);
            EXPECT_EQ(FirstDifference(*out, *whole), "") << R;
            auto grey = RandomGrey(120, 90, 4);
            auto greyWhole = CopyOf(*grey);
            SxBoxBlurAlpha(grey.get(), greyWhole.get(), nullptr, 120.0f);
            SxBoxBlurAlpha(grey.get(), grey.get(), nullptr, R);
            EXPECT_EQ(FirstDifference(*grey, *greyWhole), "") << R;
            // The double and fractional blurs are run here only for the time bound; their outputs
            // are not checked.
            SxDoubleBoxBlur(img.get(), out.get(), R);
            SxFractionalBlur(img.get(), out.get(), R);
            SxFractionalBlurAlpha(grey.get(), grey.get(), R);
        }
    });
    // Generous: a correct implementation needs milliseconds, an O(radius) one forever.
    EXPECT_LT(seconds, 30.0);
}

TEST(BoxBlur, NullAndEmptyImagesAreLeftAlone) {
    auto img = RandomImage(4, 4, 1);
    SxImageRgbaBytes empty;
    SxBoxBlur(nullptr, img.get(), 3.0f);
    SxBoxBlur(img.get(), nullptr, 3.0f);
    SxBoxBlur(&empty, img.get(), 3.0f);
    SxBoxBlur(img.get(), &empty, 3.0f);
    SxDoubleBoxBlur(&empty, img.get(), 5.0f);
    SxFractionalBlur(img.get(), &empty, 5.5f);
    // Same seed, same pixels: img must come out of the null and empty calls above unchanged.
    auto copy = RandomImage(4, 4, 1);
    EXPECT_EQ(FirstDifference(*img, *copy), "");
    SxImageAlphaByte emptyGrey;
    auto grey = RandomGrey(4, 4, 1);
    SxBoxBlurAlpha(&emptyGrey, grey.get(), nullptr, 3.0f);
    SxDoubleBoxBlurAlpha(grey.get(), &emptyGrey, nullptr, 3.0f);
    SxFractionalBlurAlpha(nullptr, grey.get(), 3.5f);
    EXPECT_EQ(FirstDifference(*grey, *RandomGrey(4, 4, 1)), "");
}

// ---- Grey box blur with a rectangle ----

TEST(BoxBlurAlpha, RectangleMatchesTheWholeBlurInsideAndLeavesTheRest) {
    auto img = RandomGrey(40, 30, 21);
    auto whole = CopyOf(*img);
    SxBoxBlurAlpha(img.get(), whole.get(), nullptr, 3.0f);
    // Right and bottom are inclusive: columns 5..30 and rows 10..24.
    const SxRect rect(5.0f, 10.0f, 30.0f, 24.0f);
    auto out = CopyOf(*img);
    // Filling 7 outside the rectangle shows any write beyond it; in place, the outside must keep
    // the source values.
    for (int y = 0; y < 30; ++y) std::fill(out->GetRow(y), out->GetRow(y) + 40, uint8_t(7));
    SxBoxBlurAlpha(img.get(), out.get(), &rect, 3.0f);
    auto inPlace = CopyOf(*img);
    SxBoxBlurAlpha(inPlace.get(), inPlace.get(), &rect, 3.0f);
    for (int y = 0; y < 30; ++y)
        for (int x = 0; x < 40; ++x) {
            const bool inside = x >= 5 && x <= 30 && y >= 10 && y <= 24;
            ASSERT_EQ(out->GetRow(y)[x], inside ? whole->GetRow(y)[x] : 7) << x << "," << y;
            ASSERT_EQ(inPlace->GetRow(y)[x], inside ? whole->GetRow(y)[x] : img->GetRow(y)[x]) << x << "," << y;
        }
}

TEST(BoxBlurAlpha, RectangleBoundsAreTruncatedAndClippedToTheImage) {
    auto img = RandomGrey(20, 16, 8);
    struct Case {
        SxRect rect;
        float R;
    };
    for (const Case& c : {Case{SxRect(2.7f, 3.9f, 9.2f, 11.99f), 2.0f}, Case{SxRect(0, 0, 100, 100), 4.0f},
                          Case{SxRect(15, 1, 19, 2), 60.0f}, Case{SxRect(10, 10, 5, 5), 2.0f}}) {
        // Right and bottom are clipped to column 19 and row 15 before the reference runs; (10, 10,
        // 5, 5) has right below left, so nothing is written.
        const SxRect clipped(c.rect.left, c.rect.top, std::min(c.rect.right, 19.0f), std::min(c.rect.bottom, 15.0f));
        auto expected = ReferenceBoxGrey(*img, *img, &clipped, c.R);
        auto out = CopyOf(*img);
        SxBoxBlurAlpha(out.get(), out.get(), &c.rect, c.R);
        EXPECT_EQ(FirstDifference(*out, *expected), "") << c.rect.left << "," << c.rect.top;
    }
    // Bounds that no caller should pass are clipped instead of written outside.
    for (const SxRect& bad : {SxRect(-5, -5, 3, 3), SxRect(std::nanf(""), 0, 1e30f, 1e30f), SxRect(-1e30f, -1e30f, -1, -1)}) {
        auto out = CopyOf(*img);
        SxBoxBlurAlpha(out.get(), out.get(), &bad, 2.0f);
    }
}

// ---- Double box blur ----

struct DoubleCase {
    float R;
    // Whether the radius is expected to leave an unchanged copy.
    bool copies;
};

TEST(DoubleBoxBlur, ColourCopiesUpToTwoAndBlursTwiceAtHalfTheRadiusAbove) {
    auto img = RandomImage(29, 21, 31);
    // Colour copies up to and including R = 2; each pass uses R / 2 rounded, so 2.01 runs two r =
    // 1 passes, 7.5 two r = 4 passes and 50 two r = 25 passes.
    for (const DoubleCase& c : {DoubleCase{1.0f, true}, DoubleCase{2.0f, true}, DoubleCase{2.01f, false},
                                DoubleCase{3.0f, false}, DoubleCase{7.5f, false}, DoubleCase{50.0f, false}}) {
        auto once = ReferenceBox(*img, *img, c.R / 2.0f);
        auto expected = c.copies ? CopyOf(*img) : ReferenceBox(*once, *once, c.R / 2.0f);
        auto out = MakeFilled(29, 21, 0);
        SxDoubleBoxBlur(img.get(), out.get(), c.R);
        EXPECT_EQ(FirstDifference(*out, *expected), "") << c.R;
        auto same = CopyOf(*img);
        SxDoubleBoxBlur(same.get(), same.get(), c.R);
        EXPECT_EQ(FirstDifference(*same, *expected), "") << c.R << " in place";
    }
}

TEST(DoubleBoxBlur, GreyBlursAtTwoAndCopiesBelow) {
    auto img = RandomGrey(29, 21, 32);
    const SxRect rect(3, 4, 20, 15);
    // Grey copies only below 2: 1.99 copies, while 2.0 runs two r = 1 passes. Each case runs with
    // no rectangle and with columns 3..20, rows 4..15.
    for (const DoubleCase& c : {DoubleCase{1.99f, true}, DoubleCase{2.0f, false}, DoubleCase{2.5f, false},
                                DoubleCase{9.0f, false}}) {
        for (const SxRect* r : {static_cast<const SxRect*>(nullptr), &rect}) {
            auto once = ReferenceBoxGrey(*img, *img, r, c.R / 2.0f);
            auto expected = c.copies ? CopyOf(*img) : ReferenceBoxGrey(*once, *once, r, c.R / 2.0f);
            auto out = CopyOf(*img);
            SxDoubleBoxBlurAlpha(img.get(), out.get(), r, c.R);
            EXPECT_EQ(FirstDifference(*out, *expected), "") << c.R;
            SxDoubleBoxBlurAlpha(out.get(), out.get(), r, 0.0f);
            auto same = CopyOf(*img);
            SxDoubleBoxBlurAlpha(same.get(), same.get(), r, c.R);
            EXPECT_EQ(FirstDifference(*same, *expected), "") << c.R << " in place";
        }
    }
    // R = 2 is two passes with r = 1.
    auto once = ReferenceBoxGrey(*img, *img, nullptr, 1.0f);
    auto expected = ReferenceBoxGrey(*once, *once, nullptr, 1.0f);
    auto out = CopyOf(*img);
    SxDoubleBoxBlurAlpha(img.get(), out.get(), nullptr, 2.0f);
    EXPECT_EQ(FirstDifference(*out, *expected), "");
}

TEST(DoubleBoxBlur, DifferentSizesRunThePassesOverEachImage) {
    // The first pass blurs the common area from the source; the second blurs
    // the whole destination, including what the first pass did not reach.
    auto src = RandomImage(17, 11, 33);
    for (const auto& size : {std::pair{12, 15}, std::pair{21, 6}}) {
        auto dst = MakeFilled(size.first, size.second, 0x40302010u);
        // R = 7 gives two passes at 3.5, r = 4: the first reads the source over the common area
        // into the filled destination, the second blurs the whole destination in place.
        auto expected = ReferenceBox(*src, *dst, 3.5f);
        expected = ReferenceBox(*expected, *expected, 3.5f);
        SxDoubleBoxBlur(src.get(), dst.get(), 7.0f);
        EXPECT_EQ(FirstDifference(*dst, *expected), "") << size.first;
    }
    auto grey = RandomGrey(17, 11, 34);
    auto greyDst = RandomGrey(9, 14, 35);
    // The grey destination is 9 x 14 against a 17 x 11 source, so the first pass covers columns
    // 0..8 of rows 0..10.
    auto greyExpected = ReferenceBoxGrey(*grey, *greyDst, nullptr, 2.5f);
    greyExpected = ReferenceBoxGrey(*greyExpected, *greyExpected, nullptr, 2.5f);
    SxDoubleBoxBlurAlpha(grey.get(), greyDst.get(), nullptr, 5.0f);
    EXPECT_EQ(FirstDifference(*greyDst, *greyExpected), "");
}

TEST(DoubleBoxBlur, LargeRadiiRoundLikeTheSeparatePasses) {
    // Window sums beyond 2^24 on a white image, in place.
    auto white = MakeFilled(301, 281, kOpaqueWhite);
    auto expected = ReferenceBox(*white, *white, 150.0f);
    expected = ReferenceBox(*expected, *expected, 150.0f);
    // Each in-place pass at 150 has window sums beyond 2^24 and must round exactly as the separate
    // reference passes do.
    SxDoubleBoxBlur(white.get(), white.get(), 300.0f);
    EXPECT_EQ(FirstDifference(*white, *expected), "");
}

TEST(DoubleBoxBlur, NotFiniteRadii) {
    auto img = RandomImage(12, 10, 4);
    auto out = MakeFilled(12, 10, 0);
    SxDoubleBoxBlur(img.get(), out.get(), std::nanf(""));
    EXPECT_EQ(FirstDifference(*out, *img), "");
    // -inf copies as NaN does.
    SxDoubleBoxBlur(img.get(), out.get(), -std::numeric_limits<float>::infinity());
    EXPECT_EQ(FirstDifference(*out, *img), "");
    auto grey = RandomGrey(12, 10, 4);
    auto g = CopyOf(*grey);
    SxDoubleBoxBlurAlpha(grey.get(), g.get(), nullptr, std::nanf(""));
    EXPECT_EQ(FirstDifference(*g, *grey), "");
    // +inf: two whole-image means; the second pass of a constant image keeps it.
    SxDoubleBoxBlur(img.get(), out.get(), std::numeric_limits<float>::infinity());
    auto mean = MakeFilled(12, 10, 0);
    // r = 1000 covers every window of the 12 x 10 image, so one pass gives the whole-image mean
    // that the infinite double blur must match.
    SxBoxBlur(img.get(), mean.get(), 1000.0f);
    EXPECT_EQ(FirstDifference(*out, *mean), "");
}

// ---- Fractional blur ----

// Reference colour fractional blur: the double blurs above, mixed by BlendTowardImage.
std::unique_ptr<SxImageRgbaBytes> ReferenceDouble(const SxImageRgbaBytes& img, float R) {
    // Colour copies at R <= 2 and grey only below 2, as the double box tests above require.
    if (R <= 2.0f) return CopyOf(img);
    auto once = ReferenceBox(img, img, R / 2.0f);
    return ReferenceBox(*once, *once, R / 2.0f);
}
std::unique_ptr<SxImageAlphaByte> ReferenceDoubleGrey(const SxImageAlphaByte& img, float R) {
    if (R < 2.0f) return CopyOf(img);
    auto once = ReferenceBoxGrey(img, img, nullptr, R / 2.0f);
    return ReferenceBoxGrey(*once, *once, nullptr, R / 2.0f);
}

TEST(FractionalBlur, ColourMixesTheDoubleBlursAtTheNeighbouringWholeRadii) {
    auto img = RandomImage(31, 19, 41);
    for (float R : {1.0f, 1.25f, 2.25f, 2.5f, 3.0f, 3.5f, 4.0f, 5.25f, 6.8f, 7.5f, 12.5f, 13.9f}) {
        std::unique_ptr<SxImageRgbaBytes> expected;
        // R = 2.25 gives c = 3 and f = 0.25: the double blur at 2 moves a quarter of the way
        // toward the one at 3. A whole R gives f = 1, a single double blur, and 1.25 mixes two
        // copies, since both 1 and 2 copy.
        const float c = std::ceil(R);
        const float f = 1.0f - (c - R);
        if (R <= 1.0f) {
            expected = CopyOf(*img);
        } else if (f == 1.0f) {
            expected = ReferenceDouble(*img, R);
        } else {
            expected = ReferenceDouble(*img, std::trunc(R));
            expected->BlendTowardImage(*ReferenceDouble(*img, c), f);
        }
        auto out = MakeFilled(31, 19, 0);
        SxFractionalBlur(img.get(), out.get(), R);
        EXPECT_EQ(FirstDifference(*out, *expected), "") << R;
        auto same = CopyOf(*img);
        SxFractionalBlur(same.get(), same.get(), R);
        EXPECT_EQ(FirstDifference(*same, *expected), "") << R << " in place";
    }
}

TEST(FractionalBlur, TwoAndAQuarterMovesTheCopyAQuarterTowardTheBlurAtThree) {
    auto img = RandomImage(16, 16, 43);
    auto expected = CopyOf(*img);
    auto three = CopyOf(*img);
    SxDoubleBoxBlur(img.get(), three.get(), 3.0f);
    expected->BlendTowardImage(*three, 0.25f);
    auto out = MakeFilled(16, 16, 0);
    SxFractionalBlur(img.get(), out.get(), 2.25f);
    EXPECT_EQ(FirstDifference(*out, *expected), "");
    // ...and just above 1 the copy is moved a hair toward the double blur at 2, itself a copy.
    SxFractionalBlur(img.get(), out.get(), 1.001f);
    expected = CopyOf(*img);
    expected->BlendTowardImage(*img, 1.0f - (2.0f - 1.001f));
    EXPECT_EQ(FirstDifference(*out, *expected), "");
}

TEST(FractionalBlur, ThreeIsTwoBoxPassesWithAFourByFourWindow) {
    auto img = RandomImage(20, 14, 44);
    auto pass = MakeFilled(20, 14, 0);
    SxBoxBlur(img.get(), pass.get(), 2.0f);
    auto expected = MakeFilled(20, 14, 0);
    // Two box passes at 2.0 use r = 2, the same as the double blur's passes at 3 / 2 = 1.5 rounded
    // up.
    SxBoxBlur(pass.get(), expected.get(), 2.0f);
    auto out = MakeFilled(20, 14, 0);
    SxFractionalBlur(img.get(), out.get(), 3.0f);
    EXPECT_EQ(FirstDifference(*out, *expected), "");
}

TEST(FractionalBlur, DifferentSizesMixOnlyTheCommonArea) {
    // The destination gets the double blur at trunc(R) (first pass from the
    // source over the common area, second over the whole destination); only
    // the area both images cover is then moved toward the blur at ceil(R).
    auto img = RandomImage(20, 14, 45);
    auto narrow = MakeFilled(13, 20, 0x01020304u);
    // trunc(4.5) = 4 gives two passes at 2.0 into the 13 x 20 destination; the blur at 5 uses
    // passes at 2.5, r = 3 each, and only the 13 x 14 common area is mixed half way.
    auto expected = ReferenceBox(*img, *narrow, 2.0f);
    expected = ReferenceBox(*expected, *expected, 2.0f);
    auto upper = ReferenceDouble(*img, 5.0f);
    for (int y = 0; y < 14; ++y)
        for (int x = 0; x < 13; ++x) SxLerpPixel(expected->GetRow(y) + x, upper->GetPixel(x, y), 0.5f);
    SxFractionalBlur(img.get(), narrow.get(), 4.5f);
    EXPECT_EQ(FirstDifference(*narrow, *expected), "");
}

TEST(FractionalBlur, LargeRadiiInPlaceMatchTheSeparateBlurs) {
    auto white = MakeFilled(301, 281, kOpaqueWhite);
    auto expected = ReferenceDouble(*white, 300.0f);
    // 300.5 mixes half way between two passes at 150 and two at 150.5, which rounds to r = 151.
    expected->BlendTowardImage(*ReferenceDouble(*white, 301.0f), 0.5f);
    SxFractionalBlur(white.get(), white.get(), 300.5f);
    EXPECT_EQ(FirstDifference(*white, *expected), "");
}

TEST(FractionalBlurAlpha, MixesInEightPointEightFixedPoint) {
    auto img = RandomGrey(33, 17, 51);
    // Grey blurs at exactly 2, so 2.0 and 5.0 expect one double blur, while 1.5 mixes a copy with
    // two r = 1 passes.
    for (float R : {1.0f, 1.5f, 2.0f, 2.3f, 3.75f, 5.0f, 7.5f, 10.01f, 11.2f}) {
        std::unique_ptr<SxImageAlphaByte> expected;
        const float c = std::ceil(R);
        const float f = 1.0f - (c - R);
        if (R <= 1.0f) {
            expected = CopyOf(*img);
        } else if (f == 1.0f) {
            expected = ReferenceDoubleGrey(*img, R);
        } else {
            expected = ReferenceDoubleGrey(*img, std::trunc(R));
            auto t = ReferenceDoubleGrey(*img, c);
            // The fraction becomes a weight out of 256, truncated: 3.75 gives k = 192; adding 127
            // before the shift rounds, so t = 200 and d = 100 give (38400 + 6400 + 127) >> 8 =
            // 175.
            const int k = int(f * 256.0f);
            for (int64_t i = 0; i < expected->PixelCount(); ++i)
                expected->data[i] = uint8_t((t->data[i] * k + expected->data[i] * (256 - k) + 127) >> 8);
        }
        auto out = std::make_unique<SxImageAlphaByte>(33, 17);
        SxFractionalBlurAlpha(img.get(), out.get(), R);
        EXPECT_EQ(FirstDifference(*out, *expected), "") << R;
        auto same = CopyOf(*img);
        SxFractionalBlurAlpha(same.get(), same.get(), R);
        EXPECT_EQ(FirstDifference(*same, *expected), "") << R << " in place";
    }
}

TEST(FractionalBlurAlpha, DifferentSizesMixOnlyTheCommonArea) {
    auto img = RandomGrey(19, 12, 52);
    auto dst = RandomGrey(11, 16, 53);
    auto expected = ReferenceBoxGrey(*img, *dst, nullptr, 2.0f);  // double blur at 4
    expected = ReferenceBoxGrey(*expected, *expected, nullptr, 2.0f);
    auto upper = ReferenceDoubleGrey(*img, 5.0f);
    // 4.25 gives k = 64; only the 11 x 12 area both images cover is mixed.
    const int k = int(0.25f * 256.0f);
    for (int y = 0; y < 12; ++y)
        for (int x = 0; x < 11; ++x) {
            uint8_t& d = expected->GetRow(y)[x];
            d = uint8_t((upper->GetRow(y)[x] * k + d * (256 - k) + 127) >> 8);
        }
    SxFractionalBlurAlpha(img.get(), dst.get(), 4.25f);
    EXPECT_EQ(FirstDifference(*dst, *expected), "");
}

TEST(FractionalBlurAlpha, HalfWayMixRoundsToNearest) {
    // R = 2.5: d = double blur at 2 (two r = 1 passes), t = double blur at 3; k = 128.
    auto img = MakeGrey(4, 1, {0, 0, 255, 255});
    auto out = std::make_unique<SxImageAlphaByte>(4, 1);
    SxFractionalBlurAlpha(img.get(), out.get(), 2.5f);
    auto d = ReferenceDoubleGrey(*img, 2.0f);
    auto t = ReferenceDoubleGrey(*img, 3.0f);
    // With k = 128 an exact half rounds down: t = 64 and d = 63 give (8192 + 8064 + 127) >> 8 =
    // 63.
    for (int x = 0; x < 4; ++x) EXPECT_EQ(out->data[x], (t->data[x] * 128 + d->data[x] * 128 + 127) >> 8) << x;
}

TEST(FractionalBlur, NotFiniteAndNegativeRadiiCopy) {
    auto img = RandomImage(9, 7, 60);
    auto grey = RandomGrey(9, 7, 60);
    // 0.5 copies as well, for both colour and grey.
    for (float R : {std::nanf(""), -1.0f, -std::numeric_limits<float>::infinity(), 0.5f}) {
        auto out = MakeFilled(9, 7, 0);
        SxFractionalBlur(img.get(), out.get(), R);
        EXPECT_EQ(FirstDifference(*out, *img), "") << R;
        auto g = std::make_unique<SxImageAlphaByte>(9, 7);
        SxFractionalBlurAlpha(grey.get(), g.get(), R);
        EXPECT_EQ(FirstDifference(*g, *grey), "") << R;
    }
}

}  // namespace
