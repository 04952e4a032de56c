// The settings tables of the looks and what they drive: the preset text
// (every row, the shorter layouts, values out of range), the random settings
// (scripted draws) and the rows the panels show (no Qt).

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <set>
#include <string>
#include <vector>

#include "Looks/SxAldermoorEffect.h"
#include "Looks/SxMonochromeEffect.h"
#include "Looks/SxSettingTable.h"
#include "support/ScriptedRandom.h"

namespace {

using Lines = std::vector<std::string>;

float R01(uint32_t draw) { return float((draw % 65535u) / 65535.0); }

// A value other than the row's default, the same for every row of a kind.
template <class S>
void SetOtherValue(const SxSettingRow<S>& row, S* s) {
    switch (row.kind) {
        case SxSettingKind::Slider: s->*row.number = row.defaultNumber == 0.3125f ? 0.6875f : 0.3125f; break;
        case SxSettingKind::Color: s->*row.color = SxRgbaBytes(10, 7, 8, 9); break;
        case SxSettingKind::Picture: s->*row.text = "other.png"; break;
        case SxSettingKind::Integer: s->*row.integer = row.defaultInteger + 3; break;
    }
}

template <class S>
bool SameSetting(const SxSettingRow<S>& row, const S& a, const S& b) {
    switch (row.kind) {
        case SxSettingKind::Slider: return a.*row.number == b.*row.number;
        case SxSettingKind::Color: return a.*row.color == b.*row.color;
        case SxSettingKind::Picture: return a.*row.text == b.*row.text;
        case SxSettingKind::Integer: return a.*row.integer == b.*row.integer;
    }
    return false;
}

// Every preset line is taken by exactly one row, names are unique, and the
// required lines come before the optional ones.
template <class S>
void ExpectSoundLayout(SxSettingTable<S> table, size_t lineCount, size_t requiredCount) {
    EXPECT_EQ(SxPresetLineCount(table), lineCount);
    EXPECT_EQ(SxRequiredLineCount(table), requiredCount);
    std::vector<int> taken(lineCount + 1, 0);
    std::set<std::string> names;
    for (const SxSettingRow<S>& row : table) {
        EXPECT_TRUE(names.insert(row.name).second) << row.name;
        ASSERT_GE(row.line, 1) << row.name;
        for (int l = row.line; l <= row.LastLine(); ++l) ++taken[size_t(l)];
        if (row.missing != SxWhenMissing::Required) {
            EXPECT_GT(size_t(row.line), requiredCount) << row.name;
        }
        // The panels make sliders and colour chips only.
        if (row.label) {
            EXPECT_TRUE(row.kind == SxSettingKind::Slider || row.kind == SxSettingKind::Color) << row.name;
        }
    }
    for (size_t l = 1; l <= lineCount; ++l) EXPECT_EQ(taken[l], 1) << "line " << l;
}

TEST(SettingTable, LayoutsAreSound) {
    ExpectSoundLayout(SxMonochromeTable(), kSxMonochromePresetLines, kSxMonochromeRequiredLines);
    ExpectSoundLayout(SxAldermoorTable(), kSxAldermoorPresetLines, kSxAldermoorRequiredLines);
}

// Each row alone changed from its default comes back through the text, and
// changes nothing else.
template <class S>
void ExpectEveryRowRoundTrips(SxSettingTable<S> table) {
    const S defaults;
    for (const SxSettingRow<S>& row : table) {
        S changed = defaults;
        SetOtherValue(row, &changed);
        ASSERT_FALSE(SameSetting(row, changed, defaults)) << row.name;
        const Lines lines = SxWritePresetLines(table, changed);
        ASSERT_EQ(lines.size(), SxPresetLineCount(table));
        S read = defaults;
        ASSERT_TRUE(SxReadPresetLines(table, lines, &read)) << row.name;
        EXPECT_EQ(read, changed) << row.name;
    }
}

TEST(SettingTable, EveryRowRoundTrips) {
    ExpectEveryRowRoundTrips(SxMonochromeTable());
    ExpectEveryRowRoundTrips(SxAldermoorTable());
}

// A text cut after `length` lines: too short is refused and changes nothing;
// otherwise every row the text holds is read, and every row it does not hold
// keeps its value or takes its default as the row says.
template <class S>
void ExpectShorterLayouts(SxSettingTable<S> table) {
    const S defaults;
    S full = defaults;
    for (const SxSettingRow<S>& row : table) SetOtherValue(row, &full);
    const Lines all = SxWritePresetLines(table, full);
    S current = defaults;
    for (const SxSettingRow<S>& row : table)
        if (row.kind == SxSettingKind::Color) current.*row.color = SxRgbaBytes(1, 2, 3, 4);
    for (size_t length = 0; length <= all.size() + 1; ++length) {
        Lines lines(all.begin(), all.begin() + std::ptrdiff_t(std::min(length, all.size())));
        if (length > all.size()) lines.push_back("ignored");
        S read = current;
        const bool ok = SxReadPresetLines(table, lines, &read);
        if (length < SxRequiredLineCount(table)) {
            EXPECT_FALSE(ok) << length;
            EXPECT_EQ(read, current) << length;
            continue;
        }
        ASSERT_TRUE(ok) << length;
        for (const SxSettingRow<S>& row : table) {
            const bool held = size_t(row.LastLine()) <= length;
            const S& expected = held ? full : row.missing == SxWhenMissing::Keep ? current : defaults;
            EXPECT_TRUE(SameSetting(row, read, expected)) << row.name << " with " << length << " lines";
        }
    }
}

TEST(SettingTable, ShorterLayouts) {
    ExpectShorterLayouts(SxMonochromeTable());
    ExpectShorterLayouts(SxAldermoorTable());
}

TEST(SettingTable, SlidersStayInRange) {
    for (const SxSettingRow<SxAldermoorSettings>& row : SxAldermoorTable()) {
        if (row.kind != SxSettingKind::Slider) continue;
        SCOPED_TRACE(row.name);
        struct Case {
            const char* line;
            float expected;
        } cases[] = {{"1.5", 1.0f}, {"-2", 0.0f}, {"nan", 0.0f}, {"inf", 0.0f}, {"1e40", 0.0f}, {" 0.25x", 0.25f}};
        for (const Case& c : cases) {
            SxAldermoorSettings s;
            Lines lines = SxAldermoorPresetLines(s);
            lines[size_t(row.line - 1)] = c.line;
            ASSERT_TRUE(SxReadAldermoorPreset(lines, &s));
            EXPECT_EQ(s.*row.number, c.expected) << c.line;
        }
        // A slider value: limited to 0..1; one that is not finite keeps the setting.
        SxAldermoorSettings s;
        const float before = s.*row.number;
        EXPECT_FALSE(SxSetSliderSetting(row, &s, std::numeric_limits<float>::quiet_NaN()));
        EXPECT_EQ(s.*row.number, before);
        SxSetSliderSetting(row, &s, 7.0f);
        EXPECT_EQ(s.*row.number, 1.0f);
        SxSetSliderSetting(row, &s, -std::numeric_limits<float>::infinity());
        EXPECT_EQ(s.*row.number, 0.0f);
        // A value that is not finite is written as 0.
        s.*row.number = std::numeric_limits<float>::quiet_NaN();
        EXPECT_EQ(SxAldermoorPresetLines(s)[size_t(row.line - 1)], "0");
    }
}

TEST(SettingTable, WeightSlidersKeepTheSum) {
    SxTableModel<SxMonochromeSettings> model(SxMonochromeTable(), 0);
    for (const char* name : {"red", "green", "blue"}) {
        const size_t row = model.Find(name);
        ASSERT_LT(row, model.Count());
        for (float value : {0.5f, 2.0f, -1.0f, std::numeric_limits<float>::quiet_NaN()}) {
            EXPECT_TRUE(model.SetNumber(row, value)) << name;  // the other weights moved too
            const float expected = std::isnan(value) ? 0.0f : std::clamp(value, 0.0f, 1.0f);
            EXPECT_EQ(model.Number(row), expected) << name;
            const SxMonochromeSettings& s = model.settings;
            EXPECT_NEAR(s.red + s.green + s.blue, 1.0f, 1e-4f) << name << " " << value;
        }
    }
}

// ---- Random settings ----

// Each plain random row is base + scale * r of its own draw, in draw order,
// for every variant; hooks and variants decide the rest.
template <class S>
void ExpectPlainDraws(SxSettingTable<S> table, int variant, size_t expectedDraws) {
    std::vector<uint32_t> script;
    for (uint32_t i = 0; i < 16; ++i) script.push_back(1000u + 4001u * i);
    ScriptedRandom random(script);
    S s;
    SxApplyDefaults(table, &s, variant);
    const S before = s;
    SxRandomizeSettings(table, &s, variant);
    EXPECT_EQ(ScriptedRandom::DrawCount(), expectedDraws);
    // The draw position of a row: how many drawing rows come before it.
    for (const SxSettingRow<S>& row : table) {
        SCOPED_TRACE(row.name);
        const bool drawn = row.drawOrder > 0 && (row.drawVariants & SxVariantBit(variant));
        if (!drawn) {
            EXPECT_TRUE(SameSetting(row, s, before));
            continue;
        }
        if (row.drawHook) continue;
        size_t position = 0;
        for (const SxSettingRow<S>& other : table) {
            const bool otherDrawn = other.drawOrder > 0 && (other.drawVariants & SxVariantBit(variant)) &&
                                    (!other.drawHook || other.hookDraws);
            if (otherDrawn && other.drawOrder < row.drawOrder) ++position;
        }
        EXPECT_EQ(s.*row.number, row.drawBase + row.drawScale * R01(script[position]));
    }
}

TEST(SettingTable, ScriptedDraws) {
    ExpectPlainDraws(SxMonochromeTable(), int(SxMonochromeLook::BlackAndWhite), 6);
    ExpectPlainDraws(SxMonochromeTable(), int(SxMonochromeLook::Zavidezezav), 5);
    ExpectPlainDraws(SxAldermoorTable(), 0, 5);
}

// The machinery on a small table of its own: draw order is not row order, a
// hook without a draw takes none, a variant may skip a row and have its own
// default.
struct Toy {
    float a = 0.0f, b = 0.0f, c = 0.0f;
    std::string unused;  // a record of a look has a picture name
    bool operator==(const Toy&) const = default;
};
void HalfOfA(Toy& t, float) { t.c = t.a / 2.0f; }
constexpr SxSettingRow<Toy> kToyRows[] = {
    SxSliderRow("a", &Toy::a, 0.5f).Line(1).Random(2, 0.5f, 0.25f),
    SxSliderRow("b", &Toy::b, 0.25f).DefaultFor(SxVariantBit(1), 0.75f).Line(2).Random(1, 0.0f, 1.0f, SxVariantBit(0)),
    SxSliderRow("c", &Toy::c, 0.0f).Line(3, SxWhenMissing::Default).RandomBy(3, HalfOfA, false),
};

TEST(SettingTable, DrawOrderHooksAndVariants) {
    const std::vector<uint32_t> script{6553, 32767};
    for (int variant : {0, 1}) {
        ScriptedRandom random(script);
        Toy t;
        SxApplyDefaults<Toy>(kToyRows, &t, variant);
        EXPECT_EQ(t.b, variant == 0 ? 0.25f : 0.75f);
        SxRandomizeSettings<Toy>(kToyRows, &t, variant);
        if (variant == 0) {
            EXPECT_EQ(t.b, R01(script[0]));
            EXPECT_EQ(t.a, 0.5f + 0.25f * R01(script[1]));
            EXPECT_EQ(ScriptedRandom::DrawCount(), 2u);
        } else {
            EXPECT_EQ(t.b, 0.75f);
            EXPECT_EQ(t.a, 0.5f + 0.25f * R01(script[0]));
            EXPECT_EQ(ScriptedRandom::DrawCount(), 1u);
        }
        EXPECT_EQ(t.c, t.a / 2.0f);
    }
    // Line 3 is optional and takes its default when absent.
    Toy t{0.1f, 0.2f, 0.3f, {}};
    ASSERT_TRUE(SxReadPresetLines<Toy>(kToyRows, Lines{"0.9", "0.8"}, &t));
    EXPECT_EQ(t, (Toy{0.9f, 0.8f, 0.0f, {}}));
    EXPECT_FALSE(SxReadPresetLines<Toy>(kToyRows, Lines{"0.9"}, &t));
    EXPECT_EQ(SxWritePresetLines<Toy>(kToyRows, t), (Lines{"0.9", "0.8", "0"}));
}

// ---- Rows the panels show ----

Lines Labels(const SxLookModel& model, SxSettingPanel panel) {
    Lines labels;
    for (size_t row = 0; row < model.Count(); ++row) {
        const SxLookModel::Info info = model.RowInfo(row);
        if (info.panel == panel && info.label) labels.push_back(info.label);
    }
    return labels;
}

TEST(SettingTable, PanelsAndModel) {
    SxTableModel<SxMonochromeSettings> zav(SxMonochromeTable(), int(SxMonochromeLook::Zavidezezav));
    EXPECT_EQ(Labels(zav, SxSettingPanel::Main),
              (Lines{"Strength", "Red", "Green", "Blue", "Contrast", "Glow", "Texture", "Fade out", "Color"}));
    EXPECT_TRUE(Labels(zav, SxSettingPanel::Extra).empty());
    EXPECT_EQ(zav.settings, SxMonochromeSettings::Defaults(SxMonochromeLook::Zavidezezav));
    ASSERT_NE(zav.Text(zav.PictureRow()), nullptr);
    EXPECT_EQ(*zav.Text(zav.PictureRow()), "grunge-02.png");
    EXPECT_EQ(zav.Find("nothing"), zav.Count());
    EXPECT_EQ(zav.Text(zav.Find("red")), nullptr);

    SxTableModel<SxAldermoorSettings> aldermoor(SxAldermoorTable(), 0);
    EXPECT_EQ(Labels(aldermoor, SxSettingPanel::Main),
              (Lines{"Colorize", "Photo", "Vignette", "Texture", "Age color"}));
    EXPECT_EQ(Labels(aldermoor, SxSettingPanel::Extra), Lines{"Paper color"});
    const size_t paper = aldermoor.Find("paperColor");
    aldermoor.SetColor(paper, SxRgbaBytes(1, 2, 3, 4));
    EXPECT_EQ(aldermoor.settings.paperColor, SxRgbaBytes(1, 2, 3, 4));
    aldermoor.SetColor(aldermoor.Find("strength"), SxRgbaBytes(1, 2, 3, 4));  // not a colour: nothing
    EXPECT_EQ(aldermoor.settings.strength, 0.85f);
    EXPECT_FALSE(aldermoor.SetNumber(paper, 0.5f));
    EXPECT_EQ(aldermoor.PresetLines(), SxAldermoorPresetLines(aldermoor.settings));
    aldermoor.Reset();
    EXPECT_EQ(aldermoor.settings, SxAldermoorSettings());
}

}  // namespace
