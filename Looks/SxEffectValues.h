#pragma once
// Reading and writing the values that the effects keep in their preset text:
// slider settings (0..1) and colour bytes. Shared by the effects' settings
// records.

#include <string>
#include <string_view>
#include <vector>

#include "Image/Core/SxTypes.h"

// A slider setting limited to its control's range 0..1; a value that is not
// finite gives `fallback`.
float SxSliderSetting(float value, float fallback);

// A slider setting read from a preset line (see SxPresetFloatValue), limited
// as SxSliderSetting does.
float SxReadSliderSetting(std::string_view line, float fallback);

// A colour byte read from a preset line: the low 8 bits of its integer.
uint8_t SxReadColorByte(std::string_view line);

// Appends a colour as four lines: red, green, blue, alpha.
void SxAppendColorLines(std::vector<std::string>* lines, SxRgbaBytes color);

// Reads the four lines red, green, blue, alpha starting at lines[first]; the
// caller has checked that they are there.
SxRgbaBytes SxReadColorLines(const std::vector<std::string>& lines, size_t first);
