// Preset numbers are written and read without the user's locale.

#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <climits>
#include <cstring>
#include <limits>
#include <string>

#include "Looks/SxPresetText.h"

namespace {

// Each value must come back bit for bit after writing and reading, including the smallest normal
// float, the largest float and a sum that has no short decimal form.
TEST(PresetText, FloatsRoundTripExactly) {
    const float values[] = {0.0f, 1.0f, 0.85f, 0.5f, 0.25f, 1.0f / 3.0f, 0.9625f, 1e-5f, -0.125f, 123456.78f,
                            std::numeric_limits<float>::min(), std::numeric_limits<float>::max(), 0.1f + 0.2f};
    for (float v : values) {
        const std::string text = SxPresetFloatText(v);
        EXPECT_EQ(SxPresetFloatValue(text), v) << text;
    }
}

// Writing uses the shortest plain text, with no trailing ".0" and no exponent for these values.
TEST(PresetText, FloatTextIsShortAndPlain) {
    EXPECT_EQ(SxPresetFloatText(0.85f), "0.85");
    EXPECT_EQ(SxPresetFloatText(1.0f), "1");
    EXPECT_EQ(SxPresetFloatText(0.5f), "0.5");
    EXPECT_EQ(SxPresetFloatText(-2.25f), "-2.25");
    // Not-a-number and infinity are written as "0", so a preset never holds text that reads back
    // as them.
    EXPECT_EQ(SxPresetFloatText(std::nanf("")), "0");
    EXPECT_EQ(SxPresetFloatText(std::numeric_limits<float>::infinity()), "0");
    EXPECT_EQ(SxPresetIntText(0), "0");
    EXPECT_EQ(SxPresetIntText(-255), "-255");
    EXPECT_EQ(SxPresetIntText(INT_MIN), "-2147483648");
}

// Reading stops at the first character that cannot extend a decimal number; no number at all, nan,
// inf, hex or an overflowing exponent all read as 0.
TEST(PresetText, FloatValueTakesTheLongestNumericPrefix) {
    struct Case {
        const char* text;
        float value;
    } cases[] = {
        {"0.85", 0.85f},     {"  0.5abc", 0.5f},  {"\t\n 2", 2.0f},   {"+1.5", 1.5f},     {"-0.25", -0.25f},
        {".5", 0.5f},        {"5.", 5.0f},        {"1e-5", 1e-5f},    {"2E2", 200.0f},    {"1e", 1.0f},
        {"1e+", 1.0f},       {"0,85", 0.0f},      {"", 0.0f},         {"   ", 0.0f},      {"abc", 0.0f},
        {".", 0.0f},         {"-", 0.0f},         {"+-1", 0.0f},      {"nan", 0.0f},      {"inf", 0.0f},
        {"-inf", 0.0f},      {"1e999", 0.0f},     {"0x10", 0.0f},     {"12 34", 12.0f},   {"3\r", 3.0f},
    };
    for (const Case& c : cases) EXPECT_EQ(SxPresetFloatValue(c.text), c.value) << '"' << c.text << '"';
}

// Integers read as sign and digits only, stopping at a dot or carriage return, and saturate at the
// int limits instead of wrapping.
TEST(PresetText, IntValueReadsSignAndDigits) {
    struct Case {
        const char* text;
        int value;
    } cases[] = {
        {"255", 255},   {"  42", 42},   {"12.7", 12},          {"-3", -3},         {"+7", 7},
        {"", 0},        {"x1", 0},      {"99999999999", INT_MAX}, {"-99999999999", INT_MIN},
        {"2147483647", INT_MAX}, {"-2147483648", INT_MIN}, {"00012", 12}, {"7\r", 7},
    };
    for (const Case& c : cases) EXPECT_EQ(SxPresetIntValue(c.text), c.value) << '"' << c.text << '"';
}

// A desktop with a decimal comma must still write and read a decimal point.
TEST(PresetText, IgnoresTheProcessLocale) {
    // The first of these names that setlocale accepts is used; several spellings are tried because
    // installed locale names differ between systems.
    const char* commaLocales[] = {"de_DE.UTF-8", "de_DE.utf8", "fr_FR.UTF-8", "de_DE"};
    const char* chosen = nullptr;
    for (const char* name : commaLocales) {
        if (std::setlocale(LC_ALL, name)) {
            chosen = name;
            break;
        }
    }
    if (!chosen) GTEST_SKIP() << "no locale with a decimal comma is installed";
    // Confirms the chosen locale really uses a decimal comma, so the checks below prove
    // independence from it.
    ASSERT_STREQ(std::localeconv()->decimal_point, ",");
    EXPECT_EQ(SxPresetFloatText(0.85f), "0.85");
    EXPECT_EQ(SxPresetFloatValue("0.85"), 0.85f);
    EXPECT_EQ(SxPresetFloatValue("0,85"), 0.0f);
    // Puts the process back in the "C" locale so later tests run unaffected.
    std::setlocale(LC_ALL, "C");
}

TEST(PresetText, SplitsAtEveryLineFeed) {
    using Lines = std::vector<std::string>;
    EXPECT_EQ(SxPresetSplitLines("a\nb"), (Lines{"a", "b"}));
    EXPECT_EQ(SxPresetSplitLines("a\n"), (Lines{"a", ""}));
    // An empty text is one empty line, not zero lines.
    EXPECT_EQ(SxPresetSplitLines(""), (Lines{""}));
    EXPECT_EQ(SxPresetSplitLines("\n\n"), (Lines{"", "", ""}));
    // Only line feeds split, so a carriage return from a Windows line end stays at the end of its
    // line.
    EXPECT_EQ(SxPresetSplitLines("a\r\nb"), (Lines{"a\r", "b"}));
    EXPECT_EQ(SxPresetJoinLines({"1", "", "grunge-02.png"}), "1\n\ngrunge-02.png");
    EXPECT_EQ(SxPresetJoinLines({}), "");
    const std::string text = "0.85\n1\n\nname with spaces.png\n255";
    // Splitting then joining returns the same text, empty lines and spaces included.
    EXPECT_EQ(SxPresetJoinLines(SxPresetSplitLines(text)), text);
}

}  // namespace
