/*
 * Tests the local histogram equalisation filter, which works on luminance held in a 16-bit
 * fixed-point accumulator where value a maps back to the byte (a + 16320) / 128. Inputs are grey
 * RGBA images whose alpha differs between pixels, so a changed alpha shows up, and results are
 * read from the red channel. Besides the public entry points, the tests drive the building blocks
 * in this order: create a context, set options, allocate terms, compute coefficients, compute
 * addback, then check windows or process. A floating-point reference rebuilt from the same options
 * must match the fixed-point output to within one level.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <thread>
#include <vector>

#include "Image/Filters/SxLocalEqualize.h"
#include "support/TestImages.h"

namespace {

// The single-precision value of pi, written as a double.
constexpr double kPi = 3.1415927410125732;

std::unique_ptr<SxImageRgbaBytes> GreyImage(int w, int h, const std::vector<int>& values) {
    auto img = std::make_unique<SxImageRgbaBytes>(w, h);
    for (int i = 0; i < w * h; ++i) {
        const uint8_t v = uint8_t(values[size_t(i)]);
        // Alpha is 200 + i % 50, so neighbouring pixels carry different alphas. Red, green and
        // blue all hold the grey value.
        img->pixels[i] = SxRgbaBytes(uint8_t(200 + i % 50), v, v, v);
    }
    return img;
}

std::vector<int> Reds(const SxImageRgbaBytes& img) {
    std::vector<int> v;
    // Only red is read, since grey inputs are compared through this one channel.
    for (int64_t i = 0; i < img.PixelCount(); ++i) v.push_back(img.pixels[i].red);
    return v;
}

// The luminance the filter works on: trunc(0.212671 R + 0.71516 G + 0.072169 B),
// which is one below the grey level for some greys.
int Luminance(int v) { return int(0.212671 * v + 0.71516 * v + 0.072169 * v); }

std::vector<int> RandomGreys(int n, uint32_t seed) {
    std::vector<int> v(static_cast<size_t>(n));
    for (int& x : v) {
        // A linear congruential generator, so the same seed always gives the same greys and
        // failures repeat.
        seed = seed * 1664525u + 1013904223u;
        x = int((seed >> 8) % 256);
    }
    return v;
}

TEST(LocalEqualize, PowerLawCoefficients) {
    struct Case {
        double alpha;
        double c[3];
    };
    const Case cases[] = {{0.0, {1.27324, 0.424413, 0.254648}},
                          {0.5, {1.404301, 0.111256, 0.103204}},
                          {1.0, {1.621139, -0.180127, 0.064846}}};
    for (const Case& c : cases)
        for (int k = 1; k <= 3; ++k) EXPECT_NEAR(SxHETrigCoefficient(c.alpha, k), c.c[k - 1], 2e-6) << c.alpha << " " << k;
    // The three expected values are those of Gamma(1 + alpha): 1 at 0 and at 1, and sqrt(pi)/2 at
    // 0.5.
    EXPECT_NEAR(SxHETrigGammaInit(0.0), 1.0, 1e-12);
    EXPECT_NEAR(SxHETrigGammaInit(1.0), 1.0, 1e-6);
    EXPECT_NEAR(SxHETrigGammaInit(0.5), std::sqrt(kPi) / 2, 1e-6);
}

TEST(LocalEqualize, FlatGreysKeepThePassThroughShare) {
    // 127.5 + 0.55 (v - 127.5), truncated: the sum is 0 at zero difference.
    for (int v : {0, 1, 37, 100, 127, 128, 200, 254, 255}) {
        auto img = GreyImage(24, 16, std::vector<int>(24 * 16, v));
        // Pixels 0 and 5 have alphas 200 and 205, and both must survive the filter.
        const auto alphas = std::vector<uint8_t>{img->pixels[0].alpha, img->pixels[5].alpha};
        SxLocalHistogramEqualizeDefault(img.get());
        const int y = Luminance(v);
        // Pass-through 0.55 in accumulator units is 128 * (127.5 + 0.55 (y - 127.5)) - 16320 =
        // 70.4 y - 8976, which then goes back to a byte through (a + 16320) / 128. For y = 100:
        // 7040 - 8976 + 16320 = 14384, and 14384 / 128 = 112.375, which truncates to 112.
        const int expected = int((float(int(70.4f * float(y)) - 8976) + 16320.0f) / 128.0f);
        // First confirms that the fixed-point rounding agrees with the plain formula, then checks
        // the image against it.
        EXPECT_EQ(expected, int(127.5 + 0.55 * (y - 127.5))) << v;
        EXPECT_EQ(Reds(*img), std::vector<int>(24 * 16, expected)) << v;
        EXPECT_EQ(img->pixels[0].alpha, alphas[0]);
        EXPECT_EQ(img->pixels[5].alpha, alphas[1]);
    }
}

TEST(LocalEqualize, NoTermsLeavesOnlyThePassThroughTerm) {
    const std::vector<int> values = RandomGreys(12 * 10, 3);
    auto img = GreyImage(12, 10, values);
    // A terms value of 0 gives no terms after the 15 * terms scaling, and pass 0.25 gives a
    // pass-through share of 1 - 0.25 = 0.75.
    SxLocalHistogramEqualize(img.get(), img.get(), 0.5f, 1.0f, 0.0f, 0.0f, 0.25f);
    std::vector<int> expected;
    for (int v : values)
        expected.push_back((16320 + int(96.0f * float(Luminance(v)) + float(int(64.0f * (-255.0f * 0.75f))))) / 128);
    EXPECT_EQ(Reds(*img), expected);
    // A negative term count is no term at all.
    auto neg = GreyImage(12, 10, values);
    SxLocalHistogramEqualize(neg.get(), neg.get(), 0.5f, 1.0f, -2.0f, 0.0f, 0.25f);
    EXPECT_EQ(Reds(*neg), expected);
}

TEST(LocalEqualize, PlainEqualisationPushesLocalExtremesOutward) {
    // alpha 0, beta 0, 150 terms: a pixel brighter than its whole window goes
    // toward 255, one darker toward 0.
    for (auto [centre, bright] : {std::pair{180, true}, std::pair{60, false}}) {
        std::vector<int> values(9 * 9, 120);
        values[4 * 9 + 4] = centre;
        auto img = GreyImage(9, 9, values);
        // Window 9, he 1 gives heFactor 0. Pass 1 gives pass-through 0. Terms 10 gives 15 * 10 =
        // 150 terms.
        SxLocalHistogramEqualize(img.get(), img.get(), 9.0f, 1.0f, 10.0f, 0.0f, 1.0f);
        const int out = img->pixels[4 * 9 + 4].red;
        if (bright)
            EXPECT_GE(out, 235);
        else
            EXPECT_LE(out, 20);
    }
}

// The same filter in floating point from its definition: window means of
// cos and sin (clamped windows), the rounded coefficients of the options.
std::vector<double> FloatReference(const std::vector<int>& v, int w, int h, const SxHETrigOptions& o) {
    // Term k uses omega_k = (2k - 1) pi prescale / 510 and adds coeff_k times the window mean of
    // sin(omega_k (v - v')) over the neighbours v', because sin(tp) C - cos(tp) S expands that
    // difference. It also adds addback_k times the mean sine.
    std::vector<double> out(v.size());
    const double beta = o.passThru;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const double xp = (v[size_t(y * w + x)] - 127.5) / 255.0;
            double sum = 2 * beta * xp;
            for (uint32_t k = 1; k <= o.activeTerms; ++k) {
                const int hr = int(o.cosWidth[k]), vr = int(o.cosHeight[k]);
                // Windows shift rather than shrink at the borders. With w = 20 and hr = 3, x = 1
                // gives x0 = 0 and x = 19 gives x0 = 13, so each window always spans 2 hr + 1
                // columns.
                const int x0 = std::clamp(x - hr, 0, w - 1 - 2 * hr), y0 = std::clamp(y - vr, 0, h - 1 - 2 * vr);
                const double omega = (2.0 * k - 1) * kPi * o.prescale / 510.0;
                double C = 0, S = 0;
                for (int yy = y0; yy <= y0 + 2 * vr; ++yy)
                    for (int xx = x0; xx <= x0 + 2 * hr; ++xx) {
                        C += std::cos(omega * (v[size_t(yy * w + xx)] - 127.5));
                        S += std::sin(omega * (v[size_t(yy * w + xx)] - 127.5));
                    }
                const double n = (2 * hr + 1) * (2 * vr + 1);
                C /= n;
                S /= n;
                const double tp = omega * (v[size_t(y * w + x)] - 127.5);
                sum += o.coeff[k] * (std::sin(tp) * C - std::cos(tp) * S) + o.addback[k] * S;
            }
            // The sum is in units of half the range: sum 0 gives 127.5 and sum 1 gives 255.
            out[size_t(y * w + x)] = 127.5 + 127.5 * sum;
        }
    return out;
}

TEST(LocalEqualize, FixedPointFollowsTheFloatingPointDefinition) {
    struct Case {
        int w, h;
        float window, he, terms, pass;
    };
    const Case cases[] = {{40, 30, 3.0f, 1.0f, 3.0f, 0.45f}, {33, 21, 1.0f, 0.5f, 1.0f, 0.0f}, {20, 20, 0.5f, 0.0f, 2.0f, 0.7f}};
    for (const Case& c : cases) {
        const std::vector<int> values = RandomGreys(c.w * c.h, uint32_t(c.w * 31 + c.h));
        auto img = GreyImage(c.w, c.h, values);
        // Runs the public entry point in place. Its options are rebuilt below to feed the
        // reference.
        SxLocalHistogramEqualize(img.get(), img.get(), c.window, c.he, c.terms, 0.0f, c.pass);
        // The options the run used, rebuilt by the same building blocks.
        SxHETrigContext ctx;
        auto src = GreyImage(c.w, c.h, values);
        SxHETrigCreateContext(&ctx, src.get(), src.get());
        SxHETrigOptions& o = ctx.options;
        o.hamming = o.gaussian = o.windowAddback = 1;
        o.curveKind = 2;
        o.windowSource = o.prescaleSource = o.addbackSource = 2;
        o.prescale = 1.0f;
        o.heFactor = 1.0f - c.he;
        o.passThru = 1.0f - c.pass;
        // These lines turn the entry's arguments into options. Terms become 15 per unit, and the
        // window size is (100 window + 10) * max(w, h) / 1024, for example 310 * 40 / 1024 = 12 in
        // the first case.
        o.terms = int(15.0f * c.terms);
        o.windowWidth = o.windowHeight = uint32_t((100.0f * c.window + 10.0f) * float(std::max(c.w, c.h)) / 1024.0f);
        // Allocation sizes the per-term arrays that the next two steps fill, for example 50
        // coefficient slots for 45 terms.
        SxHETrigAllocateTerms(&o);
        SxHETrigComputeCoefficients(&o);
        SxHETrigComputeAddback(&o);
        SxHETrigPrintSettings(&o, stderr);
        ASSERT_GE(o.activeTerms, 1u);
        std::vector<int> luminance;
        // The reference works on the same truncated luminance as the filter, not on the grey
        // value.
        for (int v : values) luminance.push_back(Luminance(v));
        const std::vector<double> reference = FloatReference(luminance, c.w, c.h, o);
        const std::vector<int> got = Reds(*img);
        int worst = 0;
        for (size_t i = 0; i < got.size(); ++i) {
            // The reference is truncated and clamped to a byte, and one level of difference is
            // allowed.
            const int expected = std::clamp(int(reference[i]), 0, 255);
            worst = std::max(worst, std::abs(got[i] - expected));
        }
        EXPECT_LE(worst, 1) << c.w << "x" << c.h;
    }
}

TEST(LocalEqualize, WindowsThatDoNotFitStopWithAMessage) {
    // A 1-pixel-wide image with radius 0 runs.
    auto thin = GreyImage(1, 6, {10, 50, 90, 130, 170, 210});
    testing::internal::CaptureStderr();
    SxLocalHistogramEqualizeDefault(thin.get());
    // Default settings on a 1-pixel-wide image must print nothing.
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    // Radius 0: each window is the pixel itself, the sum cancels and only
    // the pass-through share is left (a shift of -1 done as a left shift).
    std::vector<int> passThrough;
    for (int v : {10, 50, 90, 130, 170, 210})
        passThrough.push_back(int((float(int(70.4f * float(Luminance(v))) - 8976) + 16320.0f) / 128.0f));
    const std::vector<int> got = Reds(*thin);
    // This check allows one level of slack, whereas the flat-grey test is exact.
    for (size_t i = 0; i < got.size(); ++i) EXPECT_NEAR(got[i], passThrough[i], 1) << i;

    // Window size trunc(1010 * 5 / 1024) = 4: radius 2, 2r = 4 >= width 4.
    auto src = GreyImage(4, 5, RandomGreys(20, 9));
    SxImageRgbaBytes dst(4, 5);
    // The distinctive fill shows that a failed window check leaves the destination unwritten.
    dst.Fill(0x12345678u);
    testing::internal::CaptureStderr();
    SxLocalHistogramEqualize(&dst, src.get(), 10.0f, 1.0f, 1.0f, 0.0f, 0.45f);
    // The message names term 1 and its sine window width of 2. Radius 2 needs 2r below the width,
    // and 4 is not below 4.
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "Sine window width (  1:    2) too large for image.\n");
    EXPECT_EQ(Words(dst), std::vector<SxColorWord>(20, 0x12345678u));

    // The checks run per term in the order sine width, cosine height, sine
    // height, cosine width.
    SxHETrigContext ctx;
    SxHETrigCreateContext(&ctx, src.get(), &dst);
    // The planes are overridden to 10 x 4, so the checks are made against width 10 and height 4
    // rather than the source size.
    ctx.planes.width = 10;
    ctx.planes.height = 4;
    SxHETrigOptions& o = ctx.options;
    o.terms = 2;
    SxHETrigAllocateTerms(&o);
    o.firstTerm = 1;
    struct Case {
        uint32_t cw, ch, sw, sh;
        const char* message;
    };
    // A window fails when twice its value reaches the plane size: 5 against width 10, or 2 against
    // height 4. Only the first failure in check order is printed, so reading the cases bottom up,
    // each one adds a failing size that comes earlier in that order.
    const Case cases[] = {{1, 1, 1, 1, ""},
                          {5, 2, 5, 2, "Sine window width (  1:    5) too large for image.\n"},
                          {5, 2, 1, 1, "Cosine window height (  1:    2) too large for image.\n"},
                          {5, 1, 1, 2, "Sine window height (  1:    2) too large for image.\n"},
                          {5, 1, 1, 1, "Cosine window width (  1:    5) too large for image.\n"}};
    for (const Case& c : cases) {
        o.cosWidth[1] = c.cw;
        o.cosHeight[1] = c.ch;
        o.sinWidth[1] = c.sw;
        o.sinHeight[1] = c.sh;
        testing::internal::CaptureStderr();
        const bool ok = SxHETrigCheckWindows(&ctx, stderr);
        EXPECT_EQ(testing::internal::GetCapturedStderr(), c.message);
        // The return value is true exactly when nothing was printed.
        EXPECT_EQ(ok, std::string(c.message).empty());
    }
}

TEST(LocalEqualize, DefaultEntryDropsTrailingTermsBelowTheTolerance) {
    SxHETrigOptions o;
    o.hamming = o.gaussian = o.windowAddback = 1;
    o.curveKind = 2;
    o.windowSource = o.prescaleSource = o.addbackSource = 2;
    o.prescale = 1.0f;
    o.heFactor = 0.0f;
    o.passThru = 0.55f;
    o.terms = 45;
    o.windowWidth = o.windowHeight = 60;
    SxHETrigAllocateTerms(&o);
    EXPECT_EQ(o.coeff.size(), 50u);
    SxHETrigComputeCoefficients(&o);
    EXPECT_EQ(o.tolerance, 0.0025f);
    // Term 45's cosine window is half the window size: 60 / 2 = 30.
    EXPECT_EQ(o.cosWidth[45], 30u);
    SxHETrigComputeAddback(&o);
    SxHETrigPrintSettings(&o, stderr);
    EXPECT_GE(o.activeTerms, 1u);
    // Some trailing terms are dropped, so activeTerms lands between 1 and 44.
    EXPECT_LT(o.activeTerms, 45u);
    double dropped = 0;
    // The dropped tail sums below the tolerance, but adding the last kept coefficient reaches it.
    // So activeTerms is the smallest count whose tail stays under 0.0025.
    for (int k = int(o.activeTerms) + 1; k <= 45; ++k) dropped += std::fabs(o.coeff[size_t(k)]);
    EXPECT_LT(dropped, 0.0025);
    EXPECT_GE(dropped + std::fabs(o.coeff[o.activeTerms]), 0.0025);
    // Coefficients are held to single precision as 1 - float(1 - c).
    for (int k = 1; k <= 45; ++k) EXPECT_EQ(o.coeff[size_t(k)], 1.0 - double(float(1.0 - o.coeff[size_t(k)])));
}

TEST(LocalEqualize, VerboseReportAndCurveTable) {
    SxHETrigOptions o;
    SxHETrigDefaultOptions(&o);
    // The defaults use 240 terms. The test cuts this to 2 before allocating.
    EXPECT_EQ(o.terms, 240);
    o.terms = 2;
    o.curveKind = 0;
    o.windowSource = 2;
    o.windowWidth = o.windowHeight = 10;
    o.printCurve = 1;
    o.curveFrom = -0.5f;
    o.curveTo = 0.5f;
    o.curveSamples = 3;
    SxHETrigAllocateTerms(&o);
    SxHETrigComputeCoefficients(&o);
    // With curve kind 0, prescale reads 1.7 once the coefficients are computed.
    EXPECT_EQ(o.prescale, 1.7f);
    SxHETrigComputeAddback(&o);
    testing::internal::CaptureStderr();
    // A return of 0 means the table was printed. With samples from -0.5 to 0.5, the first row
    // starts at -0.5 and one row is all zeros.
    EXPECT_EQ(SxHETrigPrintCurve(&o, stderr), 0);
    SxHETrigPrintSettings(&o, stderr);
    const std::string text = testing::internal::GetCapturedStderr();
    const std::string expectedStart = "-0.5 " ;
    EXPECT_EQ(text.substr(0, expectedStart.size()), expectedStart);
    EXPECT_NE(text.find("   0      0      0\n"), std::string::npos) << text;
    EXPECT_NE(text.find("Colour input; colour output.\nStandard precision process.\nPrescale: 1.700000\tInput offset: "
                        "127.500000.\nCoefficient tolerance 0.002500; active terms 2.\nWindow filtering.\n"
                        "Term:  cos-w cos-h sin-w sin-h; series; addback.\n    1:     5     5     5     5 "),
              std::string::npos)
        << text;
    o.terms = 3;
    // Raising terms to 3 after allocating for 2 makes PrintCurve return 99.
    EXPECT_EQ(SxHETrigPrintCurve(&o, stderr), 99);
}

TEST(LocalEqualize, DiagnosticFilteredCosineFieldOfAFlatImage) {
    // Window sizes 0 (radius 0: the normalisation needs a left shift) and 4.
    for (uint32_t window : {0u, 4u})
    for (int v : {0, 60, 128, 255}) {
        auto img = GreyImage(16, 12, std::vector<int>(16 * 12, v));
        SxHETrigContext ctx;
        SxHETrigCreateContext(&ctx, img.get(), img.get());
        SxHETrigOptions& o = ctx.options;
        o.curveKind = 2;
        o.windowSource = o.prescaleSource = o.addbackSource = 2;
        o.prescale = 1.0f;
        o.inputOffset = 127.5f;
        o.diagnosticField = 2;
        SxHETrigLoadLuminance(&ctx);
        // The settings object is returned by reference, so this assignment sets up the next
        // Process call.
        SxHETrigProcessSettings() = SxHETrigSettings{window, 1.0f, 2, 0.0f, 0.45f, 0.0f, 1};
        ASSERT_TRUE(SxHETrigProcess(&ctx));
        // Diagnostic field 2 makes Process start at term 2 and produce one grey channel.
        EXPECT_EQ(o.firstTerm, 2u);
        EXPECT_EQ(o.channels, 1u) << "diagnostic output is grey";
        // The field of term 2 is cos(omega_2 (v - 127.5)) * 16320 around 0.
        const double f = std::cos(3 * kPi / 510.0 * (v - 127.5)) * 16320.0;
        // (f + 16320) / 128 maps the field to a byte. For v = 128, f is close to 16320 and the
        // byte close to 255.
        EXPECT_NEAR(img->pixels[40].red, (f + 16320.0) / 128.0, 1.0) << v << " window " << window;
        EXPECT_EQ(img->pixels[40].red, img->pixels[40].blue);
    }
}

TEST(LocalEqualize, SmallFunctions) {
    std::string text;
    // The text is the message, then index 1, then two arguments starting at index 1 joined by a
    // space. The call returns 99.
    EXPECT_EQ(SxFormatArgumentError(&text, "bad value", {"-w", "12", "-x", "9"}, 2, 1), 99);
    EXPECT_EQ(text, "bad value\nargument number: 1\n\t\"12 -x\"");
    SxFormatArgumentError(&text, std::string(150, 'm').c_str(), {std::string(150, 'a')}, 5, 0);
    // The message and the argument text are each cut to 100 characters. A count of 5 with only one
    // argument quotes just that one.
    EXPECT_EQ(text, std::string(100, 'm') + "\nargument number: 0\n\t\"" + std::string(100, 'a') + "\"");

    std::vector<uint8_t> buffer;
    int64_t capacity = 0;
    SxHETrigResizeBuffer(&buffer, &capacity, 100, 8, 0.9);
    // Capacity is count times element size: 100 * 8 = 800 bytes.
    EXPECT_EQ(capacity, 800);
    const uint8_t* first = buffer.data();
    SxHETrigResizeBuffer(&buffer, &capacity, 95, 8, 0.9);  // 760 >= 720: kept
    EXPECT_EQ(buffer.data(), first);
    EXPECT_EQ(capacity, 800);
    SxHETrigResizeBuffer(&buffer, &capacity, 50, 8, 0.9);  // too small a share: exact
    EXPECT_EQ(capacity, 400);
    // 0 bytes is below 0.4 * 400 = 160, so the buffer is emptied and capacity drops to 0.
    SxHETrigResizeBuffer(&buffer, &capacity, 0, 8, 0.4);
    EXPECT_EQ(capacity, 0);
    EXPECT_TRUE(buffer.empty());

    SxHETrigOptions o;
    o.prescale = 1.0f;
    o.heFactor = 0.5f;
    // With prescale 1 and heFactor 0.5, the curve passes through 0 and maps -0.125 to -0.5.
    EXPECT_EQ(SxHETrigTargetCurve(&o, 0.0), 0.0);
    EXPECT_NEAR(SxHETrigTargetCurve(&o, -0.125), -0.5, 1e-12);
}

TEST(LocalEqualize, BadArgumentsLeaveTheDestination) {
    auto src = GreyImage(8, 8, RandomGreys(64, 4));
    // other is 8 x 7 against an 8 x 8 source, which is a size mismatch.
    SxImageRgbaBytes dst(8, 8), other(8, 7);
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // A NaN window, an infinite he, a negative window and 1e6 terms are each refused.
    SxLocalHistogramEqualize(&dst, src.get(), nan, 1, 3, 0, 0.45f);
    SxLocalHistogramEqualize(&dst, src.get(), 0.5f, INFINITY, 3, 0, 0.45f);
    SxLocalHistogramEqualize(&dst, src.get(), -5.0f, 1, 3, 0, 0.45f);
    SxLocalHistogramEqualize(&dst, src.get(), 0.5f, 1, 1e6f, 0, 0.45f);
    SxLocalHistogramEqualize(&other, src.get(), 0.5f, 1, 3, 0, 0.45f);
    SxLocalHistogramEqualize(nullptr, src.get(), 0.5f, 1, 3, 0, 0.45f);
    // Each refused call leaves both destinations at their zero words.
    EXPECT_EQ(Words(dst), std::vector<SxColorWord>(64, 0u));
    EXPECT_EQ(Words(other), std::vector<SxColorWord>(56, 0u));
}

TEST(LocalEqualize, CallsFromTwoThreadsGiveTheSequentialResults) {
    auto a = GreyImage(30, 20, RandomGreys(600, 1));
    auto b = GreyImage(30, 20, RandomGreys(600, 2));
    auto a2 = CopyOf(*a), b2 = CopyOf(*b);
    // Sequential runs on copies give the expected results for the threaded runs.
    SxLocalHistogramEqualize(a2.get(), a2.get(), 1.0f, 0.5f, 2.0f, 0.1f, 0.3f);
    SxLocalHistogramEqualize(b2.get(), b2.get(), 3.0f, 1.0f, 1.0f, 0.0f, 0.6f);
    // Two calls with different settings run at the same time on separate images. Matching words
    // show that running them together changes neither output.
    std::thread t1([&] { SxLocalHistogramEqualize(a.get(), a.get(), 1.0f, 0.5f, 2.0f, 0.1f, 0.3f); });
    std::thread t2([&] { SxLocalHistogramEqualize(b.get(), b.get(), 3.0f, 1.0f, 1.0f, 0.0f, 0.6f); });
    t1.join();
    t2.join();
    EXPECT_EQ(Words(*a), Words(*a2));
    EXPECT_EQ(Words(*b), Words(*b2));
}

TEST(LocalEqualize, DiffusionPassesKeepAFlatFieldAndSmoothASpike) {
    std::vector<int16_t> flat(6 * 5, 1000);
    // Three passes over a constant field leave every value at 1000.
    SxHETrigDiffuse(flat.data(), 6, 5, nullptr, nullptr, 3);
    EXPECT_EQ(flat, std::vector<int16_t>(30, 1000));
    std::vector<int16_t> spike(7 * 7, 0);
    spike[3 * 7 + 3] = 2048;
    // One pass over a 2048 spike in a 7 x 7 field lowers the centre but keeps it above 0.
    SxHETrigDiffuse(spike.data(), 7, 7, nullptr, nullptr, 1);
    EXPECT_LT(spike[3 * 7 + 3], 2048);
    EXPECT_GT(spike[3 * 7 + 3], 0);
}

TEST(LocalEqualize, TwoByteTablesAgreeWithTheStandardTableForAZeroLowByte) {
    SxHETrigTerm t;
    t.pass = 1;
    t.omega = 5 * kPi / 510.0;
    // Both table sets are built with offset 127.5 and scale 32640 for a term with omega = 5 pi /
    // 510.
    SxHETrigFieldTables(&t, 127.5, 32640.0);
    SxHETrigTwoByteTables(&t, 127.5, 32640.0);
    std::vector<uint8_t> high(256), low(256, 0);
    for (int i = 0; i < 256; ++i) high[size_t(i)] = uint8_t(i);
    std::vector<int64_t> a(256), b(256);
    SxHETrigFillRow(&t, high.data(), a.data(), 256);
    // With every low byte 0, the two-byte rows must match the one-byte rows to within 1 for all
    // 256 high bytes.
    SxHETrigFillRowTwoByte(&t, high.data(), low.data(), b.data(), 256);
    for (int i = 0; i < 256; ++i) EXPECT_NEAR(double(a[size_t(i)]), double(b[size_t(i)]), 1.0) << i;
}

}  // namespace
