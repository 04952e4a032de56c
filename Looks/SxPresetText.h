#pragma once
// Preset text: an effect's settings as one value per line, lines joined by a
// single "\n". Numbers are written and read without the user's locale, so a
// preset written on one desktop reads back the same on any other.

#include <string>
#include <string_view>
#include <vector>

// The shortest decimal text that reads back as exactly the same float
// ("0.85", "1", "1e-05"). A value that is not finite is written as "0".
std::string SxPresetFloatText(float value);
// Plain decimal digits with an optional minus sign.
std::string SxPresetIntText(int value);

// The float value of a line: leading white space is skipped, then the longest
// prefix that reads as a decimal number (optional sign, digits, optional
// fraction and exponent) is taken. A line without such a prefix, or whose
// number is out of the float range, gives 0. " 0.5abc" gives 0.5.
float SxPresetFloatValue(std::string_view line);
// The integer value of a line: leading white space, an optional sign and the
// digits that follow; 0 when there are none. Values beyond the int range
// saturate at its ends. "12.7" gives 12.
int SxPresetIntValue(std::string_view line);

// Splits a text at every "\n" (so "a\n" gives "a" and an empty last line).
std::vector<std::string> SxPresetSplitLines(std::string_view text);
// Joins lines with "\n", no line end after the last one.
std::string SxPresetJoinLines(const std::vector<std::string>& lines);
