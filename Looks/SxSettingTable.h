#pragma once
// A look's settings as one table: per setting its name, default, preset line,
// random rule, label and kind. The table drives the preset text (writing and
// reading, with the shorter layouts of older presets), the random settings and
// the controls that the effect panels build. Adding a setting to a look is one
// row here plus the field in the settings record and the render step that
// reads it.
//
// Rows are constexpr values made with SxSliderRow, SxColorRow, SxPictureRow
// and SxIntegerRow and refined with the chained calls below, e.g.
//   SxSliderRow("strength", &S::strength, 1.0f).Line(1).Random(1, 0.875f, 0.125f).Shown("Strength")

#include <algorithm>
#include <cstddef>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "Image/Core/SxHelpers.h"
#include "Image/Core/SxTypes.h"
#include "Looks/SxEffectValues.h"
#include "Looks/SxPresetText.h"

enum class SxSettingKind {
    Slider,   // a float of 0..1, one preset line written as a float
    Color,    // four preset lines: red, green, blue, alpha as integers
    Picture,  // a picture name, one line as it stands (empty for none)
    Integer,  // one line as an integer
};

// What a preset text that stops before a row's lines does to that setting.
enum class SxWhenMissing {
    Required,  // the text is not a preset of this look
    Default,   // the setting takes its default
    Keep,      // the setting keeps its current value
};

// Where a setting has a control.
enum class SxSettingPanel {
    None,   // no control (carried in presets, or changed by an action only)
    Main,   // the effect's control panel
    Extra,  // the effect's third panel
};

// A look may come in variants (Black and White and Zavidezezav share one
// table); a row names the variants it applies to as a bit mask.
constexpr unsigned kSxAllVariants = ~0u;
constexpr unsigned SxVariantBit(int variant) { return 1u << unsigned(variant); }

template <class S>
struct SxSettingRow {
    const char* name = "";
    SxSettingKind kind = SxSettingKind::Slider;
    // The field of the settings record; the one matching `kind` is set, the
    // others stay null (and every use checks).
    float S::*number = nullptr;
    SxRgbaBytes S::*color = nullptr;
    std::string S::*text = nullptr;
    int S::*integer = nullptr;

    // Defaults (the one matching `kind`), and one variant's other default.
    float defaultNumber = 0.0f;
    SxRgbaBytes defaultColor{};
    const char* defaultText = "";
    int defaultInteger = 0;
    unsigned otherDefaultVariants = 0;
    float otherDefaultNumber = 0.0f;

    // The first preset line (1-based; a colour takes four), 0 when the
    // setting is not in the preset text.
    int line = 0;
    SxWhenMissing missing = SxWhenMissing::Required;

    // Random settings: draws happen in the order of `drawOrder` (0: never
    // drawn). A slider becomes base + scale * r; a hook instead sets what
    // depends on other settings (and takes no draw when `hookDraws` is false).
    int drawOrder = 0;
    float drawBase = 0.0f;
    float drawScale = 0.0f;
    void (*drawHook)(S& settings, float r) = nullptr;
    bool hookDraws = true;
    unsigned drawVariants = kSxAllVariants;

    // The control.
    const char* label = nullptr;
    SxSettingPanel panel = SxSettingPanel::None;
    // A slider whose value moves other settings too (the grey weights); null
    // for a plain setting.
    void (*setHook)(S& settings, float value) = nullptr;

    constexpr SxSettingRow Line(int first, SxWhenMissing whenMissing = SxWhenMissing::Required) const {
        SxSettingRow r = *this;
        r.line = first;
        r.missing = whenMissing;
        return r;
    }
    constexpr SxSettingRow DefaultFor(unsigned variants, float value) const {
        SxSettingRow r = *this;
        r.otherDefaultVariants = variants;
        r.otherDefaultNumber = value;
        return r;
    }
    constexpr SxSettingRow Random(int order, float base, float scale, unsigned variants = kSxAllVariants) const {
        SxSettingRow r = *this;
        r.drawOrder = order;
        r.drawBase = base;
        r.drawScale = scale;
        r.drawVariants = variants;
        return r;
    }
    constexpr SxSettingRow RandomBy(int order, void (*hook)(S&, float), bool draws = true) const {
        SxSettingRow r = *this;
        r.drawOrder = order;
        r.drawHook = hook;
        r.hookDraws = draws;
        return r;
    }
    constexpr SxSettingRow Shown(const char* text, SxSettingPanel where = SxSettingPanel::Main) const {
        SxSettingRow r = *this;
        r.label = text;
        r.panel = where;
        return r;
    }
    constexpr SxSettingRow SetBy(void (*hook)(S&, float)) const {
        SxSettingRow r = *this;
        r.setHook = hook;
        return r;
    }

    // Preset lines the row takes.
    constexpr int LineCount() const { return kind == SxSettingKind::Color ? 4 : 1; }
    constexpr int LastLine() const { return line ? line + LineCount() - 1 : 0; }
    constexpr float DefaultNumber(int variant) const {
        return (otherDefaultVariants & SxVariantBit(variant)) ? otherDefaultNumber : defaultNumber;
    }
};

template <class S>
constexpr SxSettingRow<S> SxSliderRow(const char* name, float S::*field, float defaultValue) {
    SxSettingRow<S> r;
    r.name = name;
    r.kind = SxSettingKind::Slider;
    r.number = field;
    r.defaultNumber = defaultValue;
    return r;
}

template <class S>
constexpr SxSettingRow<S> SxColorRow(const char* name, SxRgbaBytes S::*field, SxRgbaBytes defaultValue) {
    SxSettingRow<S> r;
    r.name = name;
    r.kind = SxSettingKind::Color;
    r.color = field;
    r.defaultColor = defaultValue;
    return r;
}

template <class S>
constexpr SxSettingRow<S> SxPictureRow(const char* name, std::string S::*field, const char* defaultValue) {
    SxSettingRow<S> r;
    r.name = name;
    r.kind = SxSettingKind::Picture;
    r.text = field;
    r.defaultText = defaultValue;
    return r;
}

template <class S>
constexpr SxSettingRow<S> SxIntegerRow(const char* name, int S::*field, int defaultValue) {
    SxSettingRow<S> r;
    r.name = name;
    r.kind = SxSettingKind::Integer;
    r.integer = field;
    r.defaultInteger = defaultValue;
    return r;
}

template <class S>
using SxSettingTable = std::span<const SxSettingRow<S>>;

// ---- Operations on a record through its table ----

// Every setting of the table to its default for `variant`.
template <class S>
void SxApplyDefaults(SxSettingTable<S> table, S* s, int variant = 0) {
    for (const SxSettingRow<S>& row : table) {
        switch (row.kind) {
            case SxSettingKind::Slider: if (row.number) s->*row.number = row.DefaultNumber(variant); break;
            case SxSettingKind::Color: if (row.color) s->*row.color = row.defaultColor; break;
            case SxSettingKind::Picture: if (row.text) s->*row.text = row.defaultText; break;
            case SxSettingKind::Integer: if (row.integer) s->*row.integer = row.defaultInteger; break;
        }
    }
}

// The number of lines the preset text has: up to the last line of any row.
template <class S>
size_t SxPresetLineCount(SxSettingTable<S> table) {
    int last = 0;
    for (const SxSettingRow<S>& row : table) last = std::max(last, row.LastLine());
    return size_t(last);
}

// The number of lines a preset text must have: up to the last line of a
// required row.
template <class S>
size_t SxRequiredLineCount(SxSettingTable<S> table) {
    int last = 0;
    for (const SxSettingRow<S>& row : table)
        if (row.missing == SxWhenMissing::Required) last = std::max(last, row.LastLine());
    return size_t(last);
}

// The preset text's lines: floats as their shortest exact decimal text,
// colours as four integer lines, picture names as they stand, integers as
// digits. A line that no row takes stays empty.
template <class S>
std::vector<std::string> SxWritePresetLines(SxSettingTable<S> table, const S& s) {
    std::vector<std::string> lines(SxPresetLineCount(table));
    for (const SxSettingRow<S>& row : table) {
        if (!row.line) continue;
        const size_t at = size_t(row.line - 1);
        switch (row.kind) {
            case SxSettingKind::Slider: if (row.number) lines[at] = SxPresetFloatText(s.*row.number); break;
            case SxSettingKind::Picture: if (row.text) lines[at] = s.*row.text; break;
            case SxSettingKind::Integer: if (row.integer) lines[at] = SxPresetIntText(s.*row.integer); break;
            case SxSettingKind::Color: {
                if (!row.color) break;
                std::vector<std::string> four;
                SxAppendColorLines(&four, s.*row.color);
                std::copy(four.begin(), four.end(), lines.begin() + std::ptrdiff_t(at));
                break;
            }
        }
    }
    return lines;
}

// Reads preset lines into *s. Sliders read as floats limited to 0..1 (a value
// that is not finite takes the row's default), colour bytes keep the low 8
// bits of their integer, picture names stand as they are (the caller checks
// them before loading a picture). A row whose lines the text does not hold
// follows its SxWhenMissing rule; lines after the last row's are ignored. A
// text shorter than the required lines: false, and *s stays as it was.
template <class S>
bool SxReadPresetLines(SxSettingTable<S> table, const std::vector<std::string>& lines, S* s) {
    if (!s || lines.size() < SxRequiredLineCount(table)) return false;
    S read = *s;
    for (const SxSettingRow<S>& row : table) {
        if (!row.line) continue;
        const size_t at = size_t(row.line - 1);
        if (lines.size() < size_t(row.LastLine())) {
            if (row.missing != SxWhenMissing::Default) continue;
            switch (row.kind) {
                case SxSettingKind::Slider: if (row.number) read.*row.number = row.defaultNumber; break;
                case SxSettingKind::Color: if (row.color) read.*row.color = row.defaultColor; break;
                case SxSettingKind::Picture: if (row.text) read.*row.text = row.defaultText; break;
                case SxSettingKind::Integer: if (row.integer) read.*row.integer = row.defaultInteger; break;
            }
            continue;
        }
        switch (row.kind) {
            case SxSettingKind::Slider: if (row.number) read.*row.number = SxReadSliderSetting(lines[at], row.defaultNumber); break;
            case SxSettingKind::Color: if (row.color) read.*row.color = SxReadColorLines(lines, at); break;
            case SxSettingKind::Picture: if (row.text) read.*row.text = lines[at]; break;
            case SxSettingKind::Integer: if (row.integer) read.*row.integer = SxPresetIntValue(lines[at]); break;
        }
    }
    *s = std::move(read);
    return true;
}

// Random settings for `variant`: the rows that draw, in their draw order, one
// SxRandom01 value each (a hook that takes no draw gets 0).
template <class S>
void SxRandomizeSettings(SxSettingTable<S> table, S* s, int variant = 0) {
    std::vector<const SxSettingRow<S>*> draws;
    for (const SxSettingRow<S>& row : table)
        if (row.drawOrder > 0 && (row.drawVariants & SxVariantBit(variant))) draws.push_back(&row);
    std::stable_sort(draws.begin(), draws.end(),
                     [](const SxSettingRow<S>* a, const SxSettingRow<S>* b) { return a->drawOrder < b->drawOrder; });
    for (const SxSettingRow<S>* row : draws) {
        if (row->drawHook) {
            row->drawHook(*s, row->hookDraws ? SxRandom01() : 0.0f);
        } else if (row->kind == SxSettingKind::Slider && row->number) {
            s->*row->number = row->drawBase + row->drawScale * SxRandom01();
        }
    }
}

// A slider moved to `value`: the row's hook, or the value limited to 0..1 (a
// value that is not finite keeps the setting). True when the hook may have
// moved other settings too.
template <class S>
bool SxSetSliderSetting(const SxSettingRow<S>& row, S* s, float value) {
    if (row.kind != SxSettingKind::Slider || !row.number) return false;
    if (row.setHook) {
        row.setHook(*s, value);
        return true;
    }
    s->*row.number = SxSliderSetting(value, s->*row.number);
    return false;
}

// ---- The same, for code that does not know the settings type ----

// A look's settings record seen through its table, for the effect panels.
class SxLookModel {
public:
    virtual ~SxLookModel() = default;

    struct Info {
        const char* name;
        const char* label;  // null when the setting has no control
        SxSettingKind kind;
        SxSettingPanel panel;
    };
    virtual size_t Count() const = 0;
    virtual Info RowInfo(size_t row) const = 0;
    // The row of a setting; Count() when there is none.
    size_t Find(std::string_view name) const;
    // The row of the overlay picture's name (the first picture row).
    size_t PictureRow() const;

    virtual float Number(size_t row) const = 0;
    // See SxSetSliderSetting; false for a row that is not a slider.
    virtual bool SetNumber(size_t row, float value) = 0;
    virtual SxRgbaBytes Color(size_t row) const = 0;
    virtual void SetColor(size_t row, SxRgbaBytes color) = 0;
    // The text of a picture row (null for other rows).
    virtual std::string* Text(size_t row) = 0;

    virtual void Reset() = 0;
    virtual void Randomize() = 0;
    virtual std::vector<std::string> PresetLines() const = 0;
    virtual bool ReadPreset(const std::vector<std::string>& lines) = 0;
};

template <class S>
class SxTableModel final : public SxLookModel {
public:
    SxTableModel(SxSettingTable<S> table, int variant) : table_(table), variant_(variant) { Reset(); }

    S settings;

    size_t Count() const override { return table_.size(); }
    Info RowInfo(size_t row) const override {
        const SxSettingRow<S>& r = table_[row];
        return {r.name, r.label, r.kind, r.panel};
    }
    float Number(size_t row) const override {
        return table_[row].number ? settings.*table_[row].number : 0.0f;
    }
    bool SetNumber(size_t row, float value) override { return SxSetSliderSetting(table_[row], &settings, value); }
    SxRgbaBytes Color(size_t row) const override {
        return table_[row].color ? settings.*table_[row].color : SxRgbaBytes();
    }
    void SetColor(size_t row, SxRgbaBytes color) override {
        if (table_[row].color) settings.*table_[row].color = color;
    }
    std::string* Text(size_t row) override {
        return table_[row].text ? &(settings.*table_[row].text) : nullptr;
    }
    void Reset() override { SxApplyDefaults(table_, &settings, variant_); }
    void Randomize() override { SxRandomizeSettings(table_, &settings, variant_); }
    std::vector<std::string> PresetLines() const override { return SxWritePresetLines(table_, settings); }
    bool ReadPreset(const std::vector<std::string>& lines) override {
        return SxReadPresetLines(table_, lines, &settings);
    }

private:
    SxSettingTable<S> table_;
    int variant_;
};
