/*
 * Converts preset lines to the slider values and colour bytes the effects keep, and back. A colour
 * always takes four lines in the order red, green, blue, alpha, both when written and when read.
 */
#include "Looks/SxEffectValues.h"

#include <cmath>

#include "Looks/SxPresetText.h"

float SxSliderSetting(float value, float fallback) {
    // NaN is tested first because comparisons with NaN are false, so it would pass both limits
    // unchanged; an infinity is limited to 0 or 1.
    if (std::isnan(value)) return fallback;
    if (value < 0.0f) return 0.0f;
    if (value > 1.0f) return 1.0f;
    return value;
}

float SxReadSliderSetting(std::string_view line, float fallback) {
    return SxSliderSetting(SxPresetFloatValue(line), fallback);
}

// For example, 300 gives 44 and -1 gives 255.
uint8_t SxReadColorByte(std::string_view line) { return uint8_t(unsigned(SxPresetIntValue(line)) & 0xFFu); }

void SxAppendColorLines(std::vector<std::string>* lines, SxRgbaBytes color) {
    lines->push_back(SxPresetIntText(color.red));
    lines->push_back(SxPresetIntText(color.green));
    lines->push_back(SxPresetIntText(color.blue));
    lines->push_back(SxPresetIntText(color.alpha));
}

SxRgbaBytes SxReadColorLines(const std::vector<std::string>& lines, size_t first) {
    SxRgbaBytes c;
    c.red = SxReadColorByte(lines[first]);
    c.green = SxReadColorByte(lines[first + 1]);
    c.blue = SxReadColorByte(lines[first + 2]);
    c.alpha = SxReadColorByte(lines[first + 3]);
    return c;
}
