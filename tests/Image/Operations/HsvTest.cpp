// Integer RGB <-> HSV: known colours, rounding of exact halves (away from
// zero, not to even), greys, the hue wrap at 360 and out-of-range hues.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "Image/Operations/SxHsv.h"
#include "support/ForcedVectorLevel.h"

namespace {

struct Triple {
    int a, b, c;
};

struct HsvCase {
    const char* name;
    Triple rgb;
    Triple hsv;
};

const HsvCase kForward[] = {
    {"pure red", {255, 0, 0}, {0, 255, 255}},
    {"pure green", {0, 255, 0}, {120, 255, 255}},
    {"pure blue", {0, 0, 255}, {240, 255, 255}},
    {"yellow, red and green tie", {255, 255, 0}, {60, 255, 255}},
    {"cyan", {0, 255, 255}, {180, 255, 255}},
    {"magenta", {255, 0, 255}, {300, 255, 255}},
    {"black", {0, 0, 0}, {0, 0, 0}},
    {"mid grey", {128, 128, 128}, {0, 0, 128}},
    {"white", {255, 255, 255}, {0, 0, 255}},
    {"dark grey", {1, 1, 1}, {0, 0, 1}},
    {"orange, saturation 191.25 rounds down", {200, 100, 50}, {20, 191, 200}},
    {"blue-ish", {10, 20, 30}, {210, 170, 30}},
    // Exact halves round away from zero; std::lrint would round them to even.
    {"hue 0.5 rounds up to 1", {255, 136, 135}, {1, 120, 255}},
    {"hue 232.5 rounds to 233", {0, 1, 8}, {233, 255, 8}},
    {"saturation 212.5 rounds to 213", {1, 1, 6}, {240, 213, 6}},
    // Wrap: -0.5 becomes 359.5 before rounding, which rounds to 360, stored as 0.
    {"hue -0.5 wraps to 359.5 then 0", {255, 135, 136}, {0, 120, 255}},
    {"red with a little blue: 359.76 rounds to 360, stored as 0", {255, 0, 1}, {0, 255, 255}},
    {"blue with a little red", {1, 0, 255}, {240, 255, 255}},
};

void PrintTo(const HsvCase& c, std::ostream* os) { *os << c.name; }

class RgbToHsvTest : public testing::TestWithParam<HsvCase> {};

TEST_P(RgbToHsvTest, Converts) {
    const HsvCase& c = GetParam();
    SCOPED_TRACE(c.name);
    int r = c.rgb.a, g = c.rgb.b, b = c.rgb.c;
    SxRgbToHsv(&r, &g, &b);
    EXPECT_EQ(r, c.hsv.a) << "hue";
    EXPECT_EQ(g, c.hsv.b) << "saturation";
    EXPECT_EQ(b, c.hsv.c) << "value";
}

INSTANTIATE_TEST_SUITE_P(Table, RgbToHsvTest, testing::ValuesIn(kForward),
                         [](const auto& info) { return "case" + std::to_string(info.index); });

const HsvCase kBackward[] = {
    {"hue 0", {0, 255, 255}, {255, 0, 0}},
    {"hue 120", {120, 255, 255}, {0, 255, 0}},
    {"hue 240", {240, 255, 255}, {0, 0, 255}},
    {"hue 360 counts as 0", {360, 255, 255}, {255, 0, 0}},
    {"hue 359", {359, 255, 255}, {255, 0, 4}},
    {"hue 30: T = 127.5 rounds up", {30, 255, 255}, {255, 128, 0}},
    {"sector 0, partial saturation", {60, 128, 200}, {200, 200, 100}},
    {"sector 5", {330, 100, 50}, {50, 30, 40}},
    // Exact halves round away from zero.
    {"T = 240.5 rounds to 241", {2, 15, 255}, {255, 241, 240}},
    {"T = 152.5 rounds to 153", {2, 85, 225}, {225, 153, 150}},
    {"T = 24.5 rounds to 25", {6, 85, 35}, {35, 25, 23}},
    {"saturation 0 ignores the hue", {77, 0, 99}, {99, 99, 99}},
    {"saturation 0 with hue 400 is still grey", {400, 0, 12}, {12, 12, 12}},
    {"hue 400 leaves the values", {400, 10, 10}, {400, 10, 10}},
    {"negative hue leaves the values", {-5, 10, 10}, {-5, 10, 10}},
};

class HsvToRgbTest : public testing::TestWithParam<HsvCase> {};

TEST_P(HsvToRgbTest, Converts) {
    const HsvCase& c = GetParam();
    SCOPED_TRACE(c.name);
    int h = c.rgb.a, s = c.rgb.b, v = c.rgb.c;
    SxHsvToRgb(&h, &s, &v);
    EXPECT_EQ(h, c.hsv.a) << "red";
    EXPECT_EQ(s, c.hsv.b) << "green";
    EXPECT_EQ(v, c.hsv.c) << "blue";
}

INSTANTIATE_TEST_SUITE_P(Table, HsvToRgbTest, testing::ValuesIn(kBackward),
                         [](const auto& info) { return "case" + std::to_string(info.index); });

// Every colour gives a hue 0..359, a saturation 0..255 and its largest channel
// as value; greys give hue 0 and saturation 0. Pure hues convert back exactly.
TEST(RgbToHsvRange, EveryColourInRange) {
    for (int r = 0; r < 256; ++r)
        for (int g = 0; g < 256; ++g)
            for (int b = 0; b < 256; ++b) {
                int h = r, s = g, v = b;
                SxRgbToHsv(&h, &s, &v);
                ASSERT_TRUE(h >= 0 && h < 360 && s >= 0 && s <= 255) << r << "," << g << "," << b;
                ASSERT_EQ(v, std::max({r, g, b}));
                if (r == g && g == b) {
                    ASSERT_TRUE(h == 0 && s == 0);
                }
            }
}

// The conversion written plainly from its definition, with std::lround.
void ReferenceRgbToHsv(int r, int g, int b, int* h, int* s, int* v) {
    const int max = r > g ? std::max(r, b) : std::max(g, b);
    const int min = r > g ? std::min(g, b) : std::min(r, b);
    *v = max;
    *h = *s = 0;
    if (max == 0) return;
    const int delta = max - min;
    const double sat = double(delta) / max;
    if (sat != 0) {
        double hue;
        if (r == max)
            hue = double((g - b) * 60) / delta;
        else if (g != max)
            hue = double((r - g) * 60) / delta + 240;
        else
            hue = double((b - r) * 60) / delta + 120;
        if (hue < 0) hue += 360;
        if (hue > 360) hue -= 360;
        *h = int(std::lround(hue));
        if (*h == 360) *h = 0;
    }
    *s = int(std::lround(sat * 255));
}

TEST(RgbToHsvRange, EveryColourMatchesThePlainDefinition) {
    for (int r = 0; r < 256; ++r)
        for (int g = 0; g < 256; ++g)
            for (int b = 0; b < 256; ++b) {
                int h = r, s = g, v = b, eh, es, ev;
                SxRgbToHsv(&h, &s, &v);
                ReferenceRgbToHsv(r, g, b, &eh, &es, &ev);
                ASSERT_TRUE(h == eh && s == es && v == ev) << r << "," << g << "," << b;
            }
}

// The row conversion on every vector level: every colour (alpha varied) in one
// row, then short rows at every start, so that each lane position and the
// tails see the colours; each pixel as the one-pixel conversion gives it.
TEST(RgbToHsvRow, EveryColourAndEveryRowLengthMatchTheOnePixelConversion) {
    std::vector<SxRgbaBytes> src(size_t(1) << 24);
    for (uint32_t i = 0; i < (1u << 24); ++i)
        src[i] = SxRgbaBytes(uint8_t(i * 13u), uint8_t(i >> 16), uint8_t(i >> 8), uint8_t(i));
    std::vector<SxHsvPixel> want(src.size());
    for (size_t i = 0; i < src.size(); ++i) {
        int h = src[i].red, s = src[i].green, v = src[i].blue;
        SxRgbToHsv(&h, &s, &v);
        want[i] = SxHsvPixel{uint16_t(h), uint8_t(s), uint8_t(v)};
    }
    auto expected = [&](size_t i) { return want[i]; };
    auto same = [](SxHsvPixel a, SxHsvPixel b) {
        return a.hue == b.hue && a.saturation == b.saturation && a.value == b.value;
    };
    for (const SxVectorLevel level : {SxVectorLevel::Sse2, SxVectorLevel::Avx2}) {
        SCOPED_TRACE(VectorLevelName(level));
        ForcedVectorLevel forced(level);
        std::vector<SxHsvPixel> out(src.size());
        SxRgbToHsvRow(src.data(), int(src.size()), out.data());
        for (size_t i = 0; i < src.size(); ++i) {
            const SxRgbaBytes p = src[i];
            ASSERT_TRUE(same(out[i], expected(i))) << int(p.red) << "," << int(p.green) << "," << int(p.blue);
        }
        for (int start = 0; start < 40; ++start)
            for (const int count : {0, 1, 7, 8, 9, 15, 16, 17, 31}) {
                std::vector<SxHsvPixel> row(size_t(count) + 1, SxHsvPixel{7, 7, 7});
                const size_t first = size_t(start) * 400009u;
                SxRgbToHsvRow(src.data() + first, count, row.data());
                for (int i = 0; i < count; ++i) ASSERT_TRUE(same(row[size_t(i)], expected(first + size_t(i))));
                ASSERT_TRUE(same(row[size_t(count)], SxHsvPixel{7, 7, 7})) << "written past the row";
            }
    }
}

TEST(HsvRoundTrip, FullySaturatedBrightColoursSurvive) {
    // Hues of the form (255, x, 0) etc. survive the round trip to within the
    // rounding of the hue to whole degrees (about 4.25 levels per degree).
    for (int x = 0; x <= 255; ++x) {
        int h = 255, s = x, v = 0;
        SxRgbToHsv(&h, &s, &v);
        SxHsvToRgb(&h, &s, &v);
        EXPECT_EQ(h, 255);
        EXPECT_NEAR(s, x, 3);
        EXPECT_EQ(v, 0);
    }
}

}  // namespace
