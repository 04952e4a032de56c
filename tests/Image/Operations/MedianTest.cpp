/*
 * Checks the byte median filter SxMedianFilterPlane, and its grey, colour and two-thread wrappers,
 * against a slow reference. Test planes come from MakePlane, which is driven by a linear
 * congruential generator, so every case can be rebuilt from its seed. BruteMedian counts each
 * edge-clamped window into a 256-bin histogram and picks the middle sample. FirstDiff turns the
 * first mismatching byte into text, and returns an empty string when all bytes agree. The cases
 * vary size, radius, channel count, content and the memory budget that decides how the filter
 * splits a plane into stripes.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <algorithm>
#include <utility>
#include <memory>
#include <string>
#include <vector>

#include "Image/Core/SxImage.h"
#include "Image/Operations/SxMedian.h"
#include "support/TestImages.h"

namespace {

// Advances the seed by a 32-bit linear congruential step that wraps modulo 2^32. It returns the
// upper 24 bits, because the low bits of such a generator repeat with short periods. For example,
// seed 0 becomes 1013904223 and the call returns 3960563.
uint32_t NextRandom(uint32_t& seed) {
    seed = seed * 1664525u + 1013904223u;
    return seed >> 8;
}

// An interleaved plane of w x h samples of cn channels, rows packed.
struct Plane {
    // cn is the number of interleaved channels per pixel. v holds w * h * cn bytes, with no gap
    // between rows.
    int w = 0, h = 0, cn = 1;
    std::vector<uint8_t> v;
    // The size is computed in size_t, so a large plane cannot overflow int while v is allocated;
    // every byte starts at zero.
    Plane(int width, int height, int channels) : w(width), h(height), cn(channels), v(size_t(width) * height * channels) {}
    // Sample c of pixel (x, y) sits at index (y * w + x) * cn + c. The index is not
    // bounds-checked.
    uint8_t at(int x, int y, int c) const { return v[(size_t(y) * w + x) * cn + c]; }
    // The row stride in bytes, passed to the filter; it equals w * cn because rows are packed.
    int step() const { return w * cn; }
};

// Kinds of content: uniform noise (medians anywhere), smooth gradients with a
// little noise (medians walk through neighbouring fine segments), and few
// distinct values in blocks (many equal samples, medians on bin edges).
enum class Content { Noise, Gradient, Blocks };

// Draws exactly one random number per sample, in row, column, channel order. Equal size, seed and
// content therefore always give identical planes.
Plane MakePlane(int w, int h, int cn, uint32_t seed, Content content) {
    Plane p(w, h, cn);
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            for (int c = 0; c < cn; ++c) {
                const uint32_t r = NextRandom(seed);
                int value = 0;
                switch (content) {
                case Content::Noise: value = int(r & 255); break;
                // At x = 2, y = 1, c = 0 the base is 11, and the noise adds -4..4, giving 7..15.
                // Near 0 or 255 the clamp below catches the overshoot.
                case Content::Gradient: value = (x * 3 + y * 5 + c * 40) % 256 + int(r % 9) - 4; break;
                // The base cycles through 0, 120 and 240 across blocks 7 columns wide and 5 rows
                // high, shifted by channel. About one draw in 16 adds 15, so the largest possible
                // value is 255.
                case Content::Blocks: value = ((x / 7 + y / 5 + c) % 3) * 120 + (r % 16 == 0 ? 15 : 0); break;
                }
                p.v[(size_t(y) * w + x) * cn + c] = uint8_t(value < 0 ? 0 : value > 255 ? 255 : value);
            }
        }
    }
    return p;
}

// Brute force: the (2r^2 + 2r + 1)-th smallest of the window's samples, rows
// and columns beyond the border repeating the edge ones.
uint8_t BruteMedianAt(const Plane& src, int r, int x, int y, int c) {
    // wanted is the zero-based rank of the middle of the (2r + 1)^2 samples. For r = 1 the window
    // has 9 samples and wanted is 4, the fifth smallest.
    const int wanted = 2 * r * r + 2 * r;
    int counts[256] = {};
    for (int dy = -r; dy <= r; ++dy) {
        // Clamping the coordinate repeats the edge row; columns are clamped the same way below.
        const int yy = std::min(std::max(y + dy, 0), src.h - 1);
        for (int dx = -r; dx <= r; ++dx) {
            const int xx = std::min(std::max(x + dx, 0), src.w - 1);
            ++counts[src.at(xx, yy, c)];
        }
    }
    // Accumulates counts upward and stops at the first value with more than wanted samples at or
    // below it. The window always holds more than wanted samples, so the loop breaks before 256.
    // With eight 10s and one 250 at r = 1, the loop stops at 10.
    int seen = 0, value = 0;
    for (; value < 256; ++value) {
        seen += counts[value];
        if (seen > wanted) break;
    }
    return uint8_t(value);
}

// Applies BruteMedianAt to every sample, at a cost of (2r + 1)^2 reads each, so it is kept to
// small planes and radii.
Plane BruteMedian(const Plane& src, int r) {
    Plane out(src.w, src.h, src.cn);
    for (int y = 0; y < src.h; ++y) {
        for (int x = 0; x < src.w; ++x) {
            for (int c = 0; c < src.cn; ++c) out.v[(size_t(y) * src.w + x) * src.cn + c] = BruteMedianAt(src, r, x, y, c);
        }
    }
    return out;
}

// b must hold at least as many bytes as a. The flat index i is split into pixel i / cn, column px
// % w, row px / w and channel i % cn.
std::string FirstDiff(const Plane& a, const Plane& b) {
    for (size_t i = 0; i < a.v.size(); ++i) {
        if (a.v[i] != b.v[i]) {
            const size_t px = i / size_t(a.cn);
            // Appended piece by piece: the scalar build's compiler warns on the sums.
            std::string at = "(";
            at += std::to_string(px % size_t(a.w));
            at += ", ";
            at += std::to_string(px / size_t(a.w));
            at += ") channel ";
            at += std::to_string(i % size_t(a.cn));
            at += ": ";
            at += std::to_string(a.v[i]);
            at += " vs ";
            at += std::to_string(b.v[i]);
            return at;
        }
    }
    return "";
}

// Both planes are packed, so the steps are w * cn. memsize is the byte budget the filter stripes
// the work by.
Plane FilterPlane(const Plane& src, int r, unsigned long memsize) {
    Plane out(src.w, src.h, src.cn);
    SxMedianFilterPlane(src.v.data(), out.v.data(), src.w, src.h, src.step(), out.step(), r, src.cn, memsize);
    return out;
}

// Copies the w * h packed bytes straight into data, so the image's rows are taken to be w bytes
// apart.
std::unique_ptr<SxImageAlphaByte> GreyFrom(const Plane& p) {
    auto img = std::make_unique<SxImageAlphaByte>(p.w, p.h);
    std::copy(p.v.begin(), p.v.end(), img->data);
    return img;
}

// Two bytes per pixel are uniform noise, one is a diagonal ramp with a little noise, and one is 0
// or 200 in 4-by-3 blocks. This gives both texture and flat areas.
std::unique_ptr<SxImageRgbaBytes> RandomColour(int w, int h, uint32_t seed) {
    auto img = std::make_unique<SxImageRgbaBytes>(w, h);
    for (int64_t i = 0; i < img->PixelCount(); ++i) {
        const int x = int(i % w), y = int(i / w);
        img->pixels[i] = SxRgbaBytes(uint8_t(NextRandom(seed)), uint8_t((x * 7 + y) % 256 + NextRandom(seed) % 5),
                                     uint8_t(NextRandom(seed)), uint8_t(((x / 4 + y / 3) % 2) * 200));
    }
    return img;
}

// One channel of a colour image as a plane (byte offset 0 alpha .. 3 blue).
Plane ChannelOf(const SxImageRgbaBytes& img, int channel) {
    Plane p(img.width, img.height, 1);
    // Each pixel is read as 4 consecutive bytes with no row padding, and byte channel of pixel i
    // is picked.
    const uint8_t* bytes = reinterpret_cast<const uint8_t*>(img.pixels);
    for (size_t i = 0; i < p.v.size(); ++i) p.v[i] = bytes[4 * i + size_t(channel)];
    return p;
}

// ---- The plane filter against brute force ----

struct PlaneCase {
    // name becomes the test's suffix through the naming lambda below, so it must be unique and use
    // only identifier characters.
    const char* name;
    int w, h, r, cn;
    // The byte budget handed to the filter, which controls how many columns go into one stripe.
    unsigned long memsize;
    Content content;
};

class MedianPlaneTest : public ::testing::TestWithParam<PlaneCase> {};

TEST_P(MedianPlaneTest, MatchesBruteForce) {
    const PlaneCase& c = GetParam();
    // The seed depends on width and radius, so the cases filter different samples.
    const Plane src = MakePlane(c.w, c.h, c.cn, 77u + uint32_t(c.w * 31 + c.r), c.content);
    const Plane got = FilterPlane(src, c.r, c.memsize);
    EXPECT_EQ(FirstDiff(got, BruteMedian(src, c.r)), "");
}

// The budgets below are written as multiples of this size, so they read as counts of histograms.
constexpr unsigned long kHist = 544;  // bytes of one histogram

INSTANTIATE_TEST_SUITE_P(
    Cases, MedianPlaneTest,
    ::testing::Values(
        PlaneCase{"Radius1Small", 9, 7, 1, 1, kSxMedianMemSize, Content::Noise},
        PlaneCase{"ExactlyTwoRPlusOne", 7, 7, 3, 1, kSxMedianMemSize, Content::Noise},
        PlaneCase{"ExactlyTwoRPlusOneWide", 40, 5, 2, 1, kSxMedianMemSize, Content::Gradient},
        PlaneCase{"Blocks", 53, 31, 4, 1, kSxMedianMemSize, Content::Blocks},
        // Image wider than one stripe at the real budget: 963 - 2r columns a stripe.
        PlaneCase{"SeveralStripesRadius5", 2100, 13, 5, 1, kSxMedianMemSize, Content::Gradient},
        PlaneCase{"SeveralStripesRadius20", 1700, 43, 20, 1, kSxMedianMemSize, Content::Noise},
        // Small budgets force many narrow stripes and the narrow-last-stripe rule.
        PlaneCase{"ManyStripes", 203, 17, 3, 1, 20 * kHist, Content::Noise},
        PlaneCase{"ManyStripesGradient", 150, 40, 6, 1, 30 * kHist, Content::Gradient},
        PlaneCase{"LastStripeWidened", 61, 9, 2, 1, 12 * kHist, Content::Blocks},
        PlaneCase{"ThreeChannels", 97, 21, 2, 3, 40 * kHist, Content::Gradient},
        PlaneCase{"FourChannels", 64, 15, 3, 4, 60 * kHist, Content::Noise},
        // A budget of exactly 2r histograms (zero denominator) or less: one stripe.
        PlaneCase{"BudgetOfTwoR", 50, 11, 4, 1, 8 * kHist, Content::Noise},
        PlaneCase{"BudgetZero", 50, 11, 4, 1, 0, Content::Gradient}),
    [](const ::testing::TestParamInfo<PlaneCase>& info) { return std::string(info.param.name); });

// Radius 127, the largest the 16-bit counts hold: full windows of 65025
// samples, checked at the corners, the edges and a spread of inner pixels.
TEST(MedianPlane, LargestRadiusAtSampledPixels) {
    // 262 x 256 is just over the 255 x 255 window, so windows reach past both edges for every
    // pixel.
    const Plane src = MakePlane(262, 256, 1, 99, Content::Blocks);
    const Plane got = FilterPlane(src, 127, kSxMedianMemSize);
    std::vector<std::pair<int, int>> points = {{0, 0}, {261, 0}, {0, 255}, {261, 255}, {130, 0}, {0, 128}, {261, 200}};
    // Brute force costs 65025 reads per sample here, so only 47 pixels are checked. The
    // multipliers 97 and 61 spread them across both axes.
    for (int i = 0; i < 40; ++i) points.push_back({(i * 97) % 262, (i * 61) % 256});
    for (const auto& [x, y] : points) {
        SCOPED_TRACE(std::to_string(x) + ", " + std::to_string(y));
        EXPECT_EQ(got.at(x, y, 0), BruteMedianAt(src, 127, x, y, 0));
    }
}

// The 1 << 30 budget gives the reference result. Budgets of 9..200 histograms then change only the
// striping, and 9 is one more than 2r = 8 histograms.
TEST(MedianPlane, StripingDoesNotChangeTheResult) {
    const Plane src = MakePlane(400, 30, 1, 5, Content::Noise);
    const Plane one = FilterPlane(src, 4, 1ul << 30);
    for (unsigned long budget : {9ul, 10ul, 17ul, 50ul, 200ul}) {
        SCOPED_TRACE(budget);
        EXPECT_EQ(FirstDiff(FilterPlane(src, 4, budget * kHist), one), "");
    }
}

// A radius-0 window holds one sample, so the output must equal the input, including both channels.
TEST(MedianPlane, RadiusZeroCopies) {
    const Plane src = MakePlane(13, 6, 2, 9, Content::Noise);
    EXPECT_EQ(FirstDiff(FilterPlane(src, 0, kSxMedianMemSize), src), "");
}

// With r = 1 and edges repeated, the window at (0, 0) counts the 250 four times among 9 samples.
// The fifth smallest sample is still 10, so the bright pixel vanishes everywhere.
TEST(MedianPlane, LoneBrightCornerPixelIsRemoved) {
    Plane src(5, 5, 1);
    src.v.assign(25, 10);
    src.v[0] = 250;
    const Plane got = FilterPlane(src, 1, kSxMedianMemSize);
    for (uint8_t v : got.v) EXPECT_EQ(v, 10);
}

TEST(MedianPlane, SamePlaneInPlaceAndBottomUpSteps) {
    const Plane src = MakePlane(31, 19, 1, 3, Content::Gradient);
    const Plane expected = BruteMedian(src, 3);

    Plane inPlace = src;
    // The same buffer is both source and destination, yet the result must match the brute-force
    // median of the untouched source.
    SxMedianFilterPlane(inPlace.v.data(), inPlace.v.data(), 31, 19, 31, 31, 3, 1, 10 * kHist);
    EXPECT_EQ(FirstDiff(inPlace, expected), "");

    // Negative steps: the last row first. The median is symmetric in y.
    Plane out(31, 19, 1);
    // 18 * 31 is the offset of the last row. Steps of -31 walk the plane upward, so the filter
    // sees the rows in reverse order.
    SxMedianFilterPlane(src.v.data() + 18 * 31, out.v.data() + 18 * 31, 31, 19, -31, -31, 3, 1, kSxMedianMemSize);
    EXPECT_EQ(FirstDiff(out, expected), "");
}

// Arguments the filter cannot work with: a copy of the source where one can
// be made (callers expect every byte written), otherwise nothing.
TEST(MedianPlane, HostileArguments) {
    // r = 5 needs an 11-wide window, which is more than the width of 9. r = 4 fits the width
    // exactly but not the height of 8.
    const Plane src = MakePlane(9, 8, 1, 4, Content::Noise);
    struct Case {
        const char* name;
        int w, h, srcStep, dstStep, r, cn;
        bool copies;  // else the destination stays untouched
    } cases[] = {
        {"negative radius", 9, 8, 9, 9, -1, 1, true},
        {"radius above 127", 9, 8, 9, 9, 128, 1, true},
        {"huge radius", 9, 8, 9, 9, std::numeric_limits<int>::max(), 1, true},
        {"plane narrower than the window", 9, 8, 9, 9, 5, 1, true},
        {"plane lower than the window", 9, 8, 9, 9, 4, 1, true},
        {"zero width", 0, 8, 9, 9, 1, 1, false},
        {"negative height", 9, -3, 9, 9, 1, 1, false},
        {"zero source step", 9, 8, 0, 9, 1, 1, false},
        {"zero destination step", 9, 8, 9, 0, 1, 1, false},
        {"no channels", 9, 8, 9, 9, 1, 0, false},
        {"five channels", 1, 8, 9, 9, 0, 5, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Plane dst(9, 8, 1);
        // 42 marks untouched bytes; the copying cases must overwrite it with the source.
        dst.v.assign(dst.v.size(), 42);
        SxMedianFilterPlane(src.v.data(), dst.v.data(), c.w, c.h, c.srcStep, c.dstStep, c.r, c.cn, kSxMedianMemSize);
        if (c.copies) {
            EXPECT_EQ(FirstDiff(dst, src), "");
        } else {
            // ASSERT_EQ returns from the whole test, so the first written byte stops all remaining
            // cases.
            for (uint8_t v : dst.v) ASSERT_EQ(v, 42);
        }
    }
    // dst stays all zero from the Plane constructor. Neither call, with a null source or a null
    // destination, may write to it.
    Plane dst(9, 8, 1);
    SxMedianFilterPlane(nullptr, dst.v.data(), 9, 8, 9, 9, 1, 1, kSxMedianMemSize);
    SxMedianFilterPlane(src.v.data(), nullptr, 9, 8, 9, 9, 1, 1, kSxMedianMemSize);
    for (uint8_t v : dst.v) EXPECT_EQ(v, 0);
}

// ---- Grey and colour wrappers ----

TEST(MedianWrappers, GreyInPlaceAndSeparate) {
    const Plane src = MakePlane(70, 33, 1, 11, Content::Gradient);
    // The separate-destination result is compared to brute force. The in-place call is then
    // compared to that result.
    const Plane expected = BruteMedian(src, 4);
    auto in = GreyFrom(src);
    SxImageAlphaByte out(70, 33);
    SxMedianFilterAlpha(in.get(), &out, 4);
    EXPECT_EQ(Bytes(out), std::vector<int>(expected.v.begin(), expected.v.end()));
    SxMedianFilterAlpha(in.get(), in.get(), 4);
    EXPECT_EQ(Bytes(*in), Bytes(out));
}

TEST(MedianWrappers, ColourFiltersEachChannelAndKeepsAlpha) {
    // 45 x 28 with radius 3, and a seed distinct from the other colour tests.
    const auto src = RandomColour(45, 28, 21);
    SxImageRgbaBytes out(45, 28);
    SxMedianFilterColor(src.get(), &out, 3);
    for (int channel = 0; channel < 4; ++channel) {
        SCOPED_TRACE(channel);
        // Byte 0 is expected unchanged; bytes 1 to 3 are each the median of their own channel.
        const Plane expected = channel == 0 ? ChannelOf(*src, 0) : BruteMedian(ChannelOf(*src, channel), 3);
        EXPECT_EQ(FirstDiff(ChannelOf(out, channel), expected), "");
    }
    auto inPlace = CopyOf(*src);
    // The in-place run must produce the same bytes as the run into a separate image.
    SxMedianFilterColor(inPlace.get(), inPlace.get(), 3);
    EXPECT_EQ(FirstDifference(*inPlace, out), "");
}

TEST(MedianWrappers, BadImagesLeaveTheDestination) {
    auto grey = GreyFrom(MakePlane(8, 8, 1, 1, Content::Noise));
    // 8 x 9 does not match the 8 x 8 source, so all of its 72 bytes must stay zero.
    SxImageAlphaByte other(8, 9);
    SxMedianFilterAlpha(grey.get(), &other, 1);
    EXPECT_EQ(Bytes(other), std::vector<int>(72, 0));
    // Null images and a default-constructed empty image must return without touching anything.
    SxMedianFilterAlpha(nullptr, grey.get(), 1);
    SxMedianFilterAlpha(grey.get(), nullptr, 1);
    SxImageAlphaByte empty;
    SxMedianFilterAlpha(&empty, &empty, 1);

    auto colour = RandomColour(8, 8, 2);
    SxImageRgbaBytes wider(9, 8);
    SxMedianFilterColor(colour.get(), &wider, 1);
    // A 9 x 8 destination against an 8 x 8 source keeps all 72 of its words zero.
    EXPECT_EQ(Words(wider), std::vector<SxColorWord>(72, 0));
    SxMedianFilterColor(nullptr, colour.get(), 1);
    SxImageRgbaBytes none;
    SxMedianFilterColor(&none, &none, 2);
    // The two-thread entry points also take null and empty images without effect.
    SxMedianFilterColorTwoThreads(nullptr, 2);
    SxMedianFilterAlphaTwoThreads(nullptr, 2);
    SxMedianFilterColorTwoThreads(&none, 2);
}

// ---- Two threads against one ----

TEST(MedianTwoThreads, SameBytesAsOneThread) {
    struct Case {
        int w, h, r;
    } cases[] = {
        {40, 31, 3},    // odd height
        {25, 8, 3},     // the lowest image that is split: 2r + 2 rows
        {25, 7, 3},     // too low to split: one thread
        {1100, 50, 6},  // several stripes in each half
        {30, 20, 0},    // radius 0: unchanged
        {30, 20, 200},  // beyond the limit: unchanged
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.w) + " x " + std::to_string(c.h) + " r " + std::to_string(c.r));
        // The seed depends on the size, so each case filters different noise.
        const auto grey = GreyFrom(MakePlane(c.w, c.h, 1, uint32_t(c.w + c.h), Content::Noise));
        auto one = CopyOf(*grey);
        // The single-thread in-place call is the reference that the two-thread call must match
        // byte for byte.
        SxMedianFilterAlpha(one.get(), one.get(), c.r);
        auto two = CopyOf(*grey);
        SxMedianFilterAlphaTwoThreads(two.get(), c.r);
        EXPECT_EQ(FirstDifference(*two, *one), "");

        const auto colour = RandomColour(c.w, c.h, uint32_t(c.r + 3));
        auto oneC = CopyOf(*colour);
        SxMedianFilterColor(oneC.get(), oneC.get(), c.r);
        auto twoC = CopyOf(*colour);
        SxMedianFilterColorTwoThreads(twoC.get(), c.r);
        EXPECT_EQ(FirstDifference(*twoC, *oneC), "");
    }
}

// The worker bodies take the radius as a float: 2.9 must act as 2 and 1.5 as 1.
TEST(MedianTwoThreads, WorkerBodiesReadTheRadiusTruncated) {
    const Plane src = MakePlane(20, 20, 1, 8, Content::Noise);
    auto grey = GreyFrom(src);
    // Returns true, and the image is filtered in place with radius 2.
    EXPECT_TRUE(MedianFilterThread(ThreadAlphaImageData{grey.get()}, 2.9f));
    const Plane expected = BruteMedian(src, 2);
    EXPECT_EQ(Bytes(*grey), std::vector<int>(expected.v.begin(), expected.v.end()));

    // A radius without an integer value filters nothing.
    for (float bad : {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(), 3e9f}) {
        auto g = GreyFrom(src);
        // NaN, infinity and 3e9, which has no int value, still return true and leave every byte as
        // it was.
        EXPECT_TRUE(MedianFilterThread(ThreadAlphaImageData{g.get()}, bad));
        EXPECT_EQ(Bytes(*g), std::vector<int>(src.v.begin(), src.v.end()));
    }
    // A null image in the thread data is accepted and reported as done.
    EXPECT_TRUE(MedianFilterColorThread(ThreadImageData{nullptr}, 2.0f));

    const auto colour = RandomColour(20, 20, 4);
    auto viaWorker = CopyOf(*colour);
    EXPECT_TRUE(MedianFilterColorThread(ThreadImageData{viaWorker.get()}, 1.5f));
    auto direct = CopyOf(*colour);
    SxMedianFilterColor(direct.get(), direct.get(), 1);
    EXPECT_EQ(FirstDifference(*viaWorker, *direct), "");
}

}  // namespace
