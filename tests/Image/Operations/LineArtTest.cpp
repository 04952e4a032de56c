// Recursive Gaussian, Sobel edges, line art, pencil sketch and the
// difference-of-Gaussians edges.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "Image/Core/SxImage.h"
#include "Image/Operations/SxBlurMore.h"
#include "Image/Operations/SxEffectOps.h"
#include "Image/Operations/SxLineArt.h"
#include "Image/Operations/SxMedian.h"
#include "support/ForcedProcessors.h"
#include "support/TestImages.h"

namespace {

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();


template <class F>
std::unique_ptr<SxImageAlphaByte> GreyOf(int w, int h, F value) {
    auto img = std::make_unique<SxImageAlphaByte>(w, h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) img->GetRow(y)[x] = uint8_t(value(x, y));
    return img;
}
std::unique_ptr<SxImageAlphaByte> Flat(int w, int h, int v) {
    return GreyOf(w, h, [v](int, int) { return v; });
}

// A soft photo-like picture: a bright disc on a darker ramp with some texture.
std::unique_ptr<SxImageAlphaByte> Scene(int w, int h) {
    return GreyOf(w, h, [w, h](int x, int y) {
        const int dx = x - w / 2, dy = y - h / 3;
        const bool disc = dx * dx + dy * dy < (w / 5) * (w / 5);
        return (disc ? 210 : 40 + x * 80 / w) + ((x * 7 + y * 13) % 11);
    });
}

// ---- Recursive Gaussian ----

TEST(RecursiveGaussian, CoefficientsAsPublished) {
    for (double sigma : {0.6, 1.0, 3.0, 12.0}) {
        SCOPED_TRACE(sigma);
        SxRecursiveGaussian g;
        SxDericheCoefficients(sigma, &g);
        EXPECT_DOUBLE_EQ(g.n[0], 1.0 / (2.5066282746310002 * sigma));  // (1.6803 - 0.6803) / sqrt(2 pi) sigma
        EXPECT_NEAR(g.d[4] / std::exp(-2.0 * (1.783 + 1.723) / sigma), 1.0, 1e-12);
        EXPECT_EQ(g.n[4], 0.0);
        EXPECT_DOUBLE_EQ(g.m[4], -g.d[4] * g.n[0]);
        const double sn = g.n[0] + g.n[1] + g.n[2] + g.n[3];
        const double sd = 1.0 + g.d[1] + g.d[2] + g.d[3] + g.d[4];
        EXPECT_DOUBLE_EQ(g.bn[2], g.d[2] * sn / sd);
        // Not normalised: the gain of a flat line is close to, not exactly, 1
        // (1.0015 at the line art's smallest sigma, 2 / kappa).
        const double sm = g.m[1] + g.m[2] + g.m[3] + g.m[4];
        EXPECT_NEAR((sn + sm) / sd, 1.0, 0.002);
        EXPECT_NE((sn + sm) / sd, 1.0);
    }
    SxRecursiveGaussian untouched;
    untouched.n[0] = 7.0;
    for (double bad : {0.0, -1.0, double(kNaN), std::numeric_limits<double>::infinity()})
        SxDericheCoefficients(bad, &untouched);
    EXPECT_EQ(untouched.n[0], 7.0);
}

TEST(RecursiveGaussian, FlatLinesStayFlatToTheirEndsAndImpulsesSpreadEvenly) {
    SxRecursiveGaussian g;
    SxDericheCoefficients(4.0, &g);
    std::vector<double> line(60, 200.0), work(120);
    std::vector<uint8_t> out(60);
    SxRecursiveGaussianLine(line.data(), 60, g, work.data(), out.data(), 1);
    for (int k = 0; k < 60; ++k) EXPECT_NEAR(out[size_t(k)], 200, 2) << k;  // the ends continue the line

    std::fill(line.begin(), line.end(), 0.0);
    line[30] = 255.0;
    SxRecursiveGaussianLine(line.data(), 60, g, work.data(), out.data(), 1);
    EXPECT_NEAR(out[30], 255.0 / (2.5066282746310002 * 4.0), 1.5);
    for (int k = 1; k < 20; ++k) {
        EXPECT_NEAR(out[size_t(30 - k)], out[size_t(30 + k)], 1) << k;
        EXPECT_LE(out[size_t(30 + k)], out[size_t(30 + k - 1)]) << k;
    }

    // Every other output byte (the step) is written; the others stay.
    std::vector<uint8_t> strided(120, 9);
    SxRecursiveGaussianLine(line.data(), 60, g, work.data(), strided.data(), 2);
    for (int k = 0; k < 60; ++k) {
        EXPECT_EQ(strided[size_t(2 * k)], out[size_t(k)]);
        EXPECT_EQ(strided[size_t(2 * k + 1)], 9);
    }
}

// ---- Sobel ----

TEST(Sobel, FlatStepAndRamp) {
    SxImageAlphaByte out(10, 6);
    SxSobelEdges(Flat(10, 6, 77).get(), &out);
    EXPECT_EQ(Bytes(out), std::vector<int>(60, 0));

    const auto step = GreyOf(10, 6, [](int x, int) { return x < 5 ? 0 : 255; });
    SxSobelEdges(step.get(), &out);
    for (int y = 0; y < 6; ++y) {
        for (int x = 0; x < 10; ++x) {
            const bool inner = y > 0 && y < 5 && x > 0 && x < 9;
            ASSERT_EQ(out.GetRow(y)[x], inner && (x == 4 || x == 5) ? 255 : 0) << x << ", " << y;
        }
    }

    // A ramp of 10 per column: |Gx| = 4 x 20 = 80 inside; in place the same.
    auto ramp = GreyOf(10, 6, [](int x, int) { return 10 * x; });
    SxSobelEdges(ramp.get(), ramp.get());
    EXPECT_EQ(ramp->GetRow(3)[4], 80);
    EXPECT_EQ(ramp->GetRow(0)[4], 0);
    EXPECT_EQ(ramp->GetRow(3)[9], 0);

    SxImageAlphaByte other(9, 6);
    SxSobelEdges(step.get(), &other);
    EXPECT_EQ(Bytes(other), std::vector<int>(54, 0));
    SxSobelEdges(nullptr, &out);
}

// ---- Line art ----

TEST(LineArt, FlatGrey) {
    // Every ratio is about 1, so the light threshold is the ratio itself and
    // every pixel turns white, for any threshold above 0.
    for (float threshold : {0.05f, 0.5f, 1.0f}) {
        SCOPED_TRACE(threshold);
        SxImageAlphaByte out(24, 18);
        SxLineArtAlpha(Flat(24, 18, 128).get(), &out, 5.0f, 0.5f, threshold);
        EXPECT_EQ(Bytes(out), std::vector<int>(24 * 18, 255));
    }
    // At threshold 0 the share of light pixels to exceed is the whole, which
    // no running share does: t2 stays 1 and g = q - 0.75 = 0.25, so the grey
    // moves only a quarter of the way to white (255 - 127 x 0.75 = 159.75).
    SxImageAlphaByte out(24, 18);
    SxLineArtAlpha(Flat(24, 18, 128).get(), &out, 5.0f, 0.5f, 0.0f);
    EXPECT_EQ(Bytes(out), std::vector<int>(24 * 18, 159));
    // Blurred values below 3 are black.
    SxLineArtAlpha(Flat(24, 18, 2).get(), &out, 5.0f, 0.5f, 0.5f);
    EXPECT_EQ(Bytes(out), std::vector<int>(24 * 18, 0));
}

TEST(LineArt, EdgesTurnDarkSidesToLines) {
    const auto step = GreyOf(60, 20, [](int x, int) { return x < 30 ? 60 : 200; });
    SxImageAlphaByte out(60, 20);
    SxLineArtAlpha(step.get(), &out, 6.0f, 0.8f, 0.5f);
    // Far from the edge: white. On the dark side next to it the darkening
    // pixels fall toward black (the darkest quarter to within a unit of it).
    EXPECT_EQ(out.GetRow(10)[2], 255);
    EXPECT_EQ(out.GetRow(10)[57], 255);
    int darkest = 255;
    for (int x = 20; x < 30; ++x) darkest = std::min<int>(darkest, out.GetRow(10)[x]);
    EXPECT_LE(darkest, 1);
    for (int x = 30; x < 60; ++x) EXPECT_GT(out.GetRow(10)[x], 100) << x;

    // Threshold 1: every pixel with q >= 0.75 white; only darkening pixels stay grey.
    SxLineArtAlpha(step.get(), &out, 6.0f, 0.8f, 1.0f);
    for (int x = 30; x < 60; ++x) EXPECT_EQ(out.GetRow(10)[x], 255) << x;

    // In place, the same.
    auto inPlace = CopyOf(*step);
    SxLineArtAlpha(inPlace.get(), inPlace.get(), 6.0f, 0.8f, 1.0f);
    EXPECT_EQ(Bytes(*inPlace), Bytes(out));
}

TEST(LineArt, ColourFormsUseTheLightness) {
    // Colours whose lightness (max + min + 1) / 2 is the scene's grey.
    const auto grey = Scene(40, 30);
    SxImageRgbaBytes colour(40, 30);
    for (int64_t i = 0; i < colour.PixelCount(); ++i) {
        const int g = grey->data[i];
        const int lo = std::max(0, 2 * g - 255), hi = 2 * g - lo - g % 2;  // (hi + lo + 1) / 2 == g
        colour.pixels[i] = SxRgbaBytes(uint8_t(i % 256), uint8_t(hi), uint8_t(lo), uint8_t((hi + lo) / 2));
        ASSERT_EQ((std::max({hi, lo}) + std::min({hi, lo}) + 1) / 2, g);
    }
    SxImageAlphaByte expected(40, 30);
    SxLineArtAlpha(grey.get(), &expected, 4.0f, 0.6f, 0.3625f);

    SxImageAlphaByte toAlpha(40, 30);
    SxLineArtRgbaToAlpha(&colour, &toAlpha, 4.0f, 0.6f, 0.3625f);
    EXPECT_EQ(Bytes(toAlpha), Bytes(expected));

    auto inPlace = CopyOf(colour);
    SxLineArtRgba(inPlace.get(), inPlace.get(), 4.0f, 0.6f, 0.3625f);
    for (int64_t i = 0; i < colour.PixelCount(); ++i) {
        const SxRgbaBytes p = inPlace->pixels[i];
        ASSERT_EQ(p.alpha, colour.pixels[i].alpha);
        ASSERT_EQ(p.red, expected.data[i]);
        ASSERT_EQ(p.green, expected.data[i]);
        ASSERT_EQ(p.blue, expected.data[i]);
    }
}

TEST(LineArt, ArgumentsWithoutEffect) {
    const auto src = Scene(20, 20);
    struct Case {
        const char* name;
        float radius, detail, threshold;
        int dstWidth;
    } cases[] = {
        {"radius NaN", kNaN, 1, 0.3f, 20},   {"detail infinite", 3, std::numeric_limits<float>::infinity(), 0.3f, 20},
        {"threshold NaN", 3, 1, kNaN, 20},   {"other size", 3, 1, 0.3f, 21},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SxImageAlphaByte out(c.dstWidth, 20);
        SxLineArtAlpha(src.get(), &out, c.radius, c.detail, c.threshold);
        EXPECT_EQ(Bytes(out), std::vector<int>(size_t(c.dstWidth) * 20, 0));
    }
    SxLineArtAlpha(nullptr, nullptr, 1, 1, 1);
    SxLineArtRgba(nullptr, nullptr, 1, 1, 1);
    SxLineArtRgbaToAlpha(nullptr, nullptr, 1, 1, 1);
    // Huge radii blur to the mean and stay finite.
    SxImageAlphaByte out(20, 20);
    SxLineArtAlpha(src.get(), &out, 1e30f, -1e30f, 0.5f);
}

// ---- Pencil sketch ----

TEST(PencilSketch, OneAndTwoProcessorsAgreeAndTheSourceHoldsTheSmoothedImage) {
    const auto scene = Scene(64, 48);
    // r = trunc((0.4 x 9 + 3) x 1) = 6.
    SxImageAlphaByte median(64, 48);
    SxMedianFilterAlpha(scene.get(), &median, 6);

    std::vector<int> results[2];
    for (int processors : {1, 2}) {
        SCOPED_TRACE(processors);
        ForcedProcessors forced(processors);
        auto src = CopyOf(*scene);
        SxImageAlphaByte dst(64, 48);
        SxPencilSketch(src.get(), &dst, false, 0.75f, 0.4f, 0.0f, 1.0f);
        std::vector<int> inverted = Bytes(median);
        for (int& v : inverted) v = 255 - v;
        EXPECT_EQ(Bytes(*src), inverted);
        results[processors - 1] = Bytes(dst);
    }
    EXPECT_EQ(results[0], results[1]);
    // Light lines on black: the disc's outline is lit, the flat inside dark.
    EXPECT_GT(*std::max_element(results[0].begin(), results[0].end()), 100);
    EXPECT_EQ(results[0][size_t(48 / 3) * 64 + 32], 0);
}

TEST(PencilSketch, FlatPicturesAndShading) {
    SxImageAlphaByte dst(30, 20);
    auto src = Flat(30, 20, 150);
    SxPencilSketch(src.get(), &dst, true, 1.0f, 0.5f, 0.0f, 1.0f);
    EXPECT_EQ(Bytes(dst), std::vector<int>(600, 0));
    EXPECT_EQ(Bytes(*src), std::vector<int>(600, 150));
    // Dark everywhere (below 27 x shade): the shading mask is 255 and screens to white.
    src = Flat(30, 20, 5);
    SxPencilSketch(src.get(), &dst, true, 1.0f, 0.5f, 1.0f, 1.0f);
    EXPECT_EQ(Bytes(dst), std::vector<int>(600, 255));

    auto untouched = Flat(30, 20, 9);
    SxPencilSketch(untouched.get(), &dst, true, kNaN, 0.5f, 0.0f, 1.0f);
    SxPencilSketch(untouched.get(), &dst, true, 1.0f, 0.5f, 0.0f, std::numeric_limits<float>::infinity());
    EXPECT_EQ(Bytes(*untouched), std::vector<int>(600, 9));
    // A radius beyond the median's reach smooths nothing but still sketches.
    src = Scene(30, 20);
    SxPencilSketch(src.get(), &dst, true, 1.0f, 1e6f, 0.0f, 1.0f);
    EXPECT_EQ(Bytes(*src), Bytes(*Scene(30, 20)));
}

TEST(SketchWorkingSize, Table) {
    struct Case {
        int w, h, ww, wh;
    } cases[] = {
        {3000, 2000, 1500, 1000}, {1000, 2000, 601, 1202}, {1200, 800, 1201, 800},
        {1500, 1500, 1500, 1500},  // 1501 / 1500 x 1500 is 1500.9999 in single precision
        {100000, 1, 1501, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.w) + " x " + std::to_string(c.h));
        int ww = 0, wh = 0;
        ASSERT_TRUE(SxSketchWorkingSize(c.w, c.h, &ww, &wh));
        EXPECT_EQ(ww, c.ww);
        EXPECT_EQ(wh, c.wh);
    }
    int ww = 0, wh = 0;
    EXPECT_FALSE(SxSketchWorkingSize(0, 10, &ww, &wh));
    EXPECT_FALSE(SxSketchWorkingSize(10, -1, &ww, &wh));
}

TEST(SketchAtWorkingSize, SketchesInPlaceAtTheImageSize) {
    auto flat = Flat(120, 80, 99);
    SxSketchAtWorkingSize(flat.get(), 0.8f, 0.5f);
    EXPECT_EQ(Bytes(*flat), std::vector<int>(120 * 80, 0));

    auto scene = Scene(120, 80);
    SxSketchAtWorkingSize(scene.get(), 0.8f, 0.5f);
    const std::vector<int> bytes = Bytes(*scene);
    EXPECT_GT(*std::max_element(bytes.begin(), bytes.end()), 50);

    auto untouched = Scene(12, 8);
    SxSketchAtWorkingSize(untouched.get(), kNaN, 0.5f);
    EXPECT_EQ(Bytes(*untouched), Bytes(*Scene(12, 8)));
    SxSketchAtWorkingSize(nullptr, 1, 1);
}

// ---- Difference of Gaussians ----

TEST(EdgesDoG, RadiiHeldWithinOneToTwenty) {
    const auto scene = Scene(50, 40);
    // Radius 30: both blurs at 20, no difference, no scaling.
    SxImageAlphaByte raw(50, 40);
    SxEdgesDoGRaw(scene.get(), &raw, 30.0f);
    EXPECT_EQ(Bytes(raw), std::vector<int>(2000, 0));
    // The full form then lifts the zeros by its brightness and contrast and blurs.
    SxImageAlphaByte expected(50, 40);
    SxBrightnessContrastAlpha(&expected, &raw, 0.45f, 0.95f);
    SxGaussianBlurAlpha(&expected, 0.5);
    SxImageAlphaByte full(50, 40);
    SxEdgesDoG(scene.get(), &full, 30.0f);
    EXPECT_EQ(Bytes(full), Bytes(expected));

    // Radius 0 blurs at 1 and 2, like 0.9; the strongest edge is stretched to 255.
    SxImageAlphaByte zero(50, 40), nearOne(50, 40);
    SxEdgesDoGRaw(scene.get(), &zero, 0.0f);
    SxEdgesDoGRaw(scene.get(), &nearOne, 0.9f);
    EXPECT_EQ(Bytes(zero), Bytes(nearOne));
    SxImageAlphaByte fine(*scene), coarse(*scene);
    SxGaussianBlurAlpha(&fine, 1.0);
    SxGaussianBlurAlpha(&coarse, 2.0);
    int largest = 0;
    for (int64_t i = 0; i < fine.PixelCount(); ++i) largest = std::max(largest, fine.data[i] - coarse.data[i]);
    ASSERT_GT(largest, 0);
    for (int64_t i = 0; i < fine.PixelCount(); ++i) {
        const int d = std::max(fine.data[i] - coarse.data[i], 0);
        ASSERT_EQ(zero.data[i], int(float(d) * (255.0f / float(largest)))) << i;
    }
    EXPECT_EQ(*std::max_element(zero.data, zero.data + zero.PixelCount()), 255);

    // In place, the same; hostile radii do nothing.
    auto inPlace = CopyOf(*scene);
    SxEdgesDoGRaw(inPlace.get(), inPlace.get(), 0.0f);
    EXPECT_EQ(Bytes(*inPlace), Bytes(zero));
    SxImageAlphaByte untouched(50, 40);
    SxEdgesDoG(scene.get(), &untouched, kNaN);
    SxSketchDoG(scene.get(), &untouched, kNaN);
    EXPECT_EQ(Bytes(untouched), std::vector<int>(2000, 0));
}

TEST(SketchDoG, InPlaceMatchesAndDarkAreasAreTakenOut) {
    const auto scene = Scene(50, 40);
    SxImageAlphaByte out(50, 40);
    SxSketchDoG(scene.get(), &out, 4.0f);
    auto inPlace = CopyOf(*scene);
    SxSketchDoG(inPlace.get(), inPlace.get(), 4.0f);
    EXPECT_EQ(Bytes(*inPlace), Bytes(out));

    // A black picture: the dark mask is 255 everywhere, nothing of the
    // inverted line art is left, and the result is the curve of 0.
    SxImageAlphaByte black(20, 20), dark(20, 20), expected(20, 20);
    SxSketchDoG(&black, &dark, 4.0f);
    SxBrightnessContrastAlpha(&expected, &black, 0.25f, 0.75f);
    EXPECT_EQ(Bytes(dark), Bytes(expected));
}

}  // namespace
