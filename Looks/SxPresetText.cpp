/*
 * Converts preset values to and from text with std::to_chars and std::from_chars, which ignore the
 * locale, and splits and joins the line-based text. The readers never fail: anything they cannot
 * read gives 0, and integers saturate instead of overflowing.
 */
#include "Looks/SxPresetText.h"

#include <charconv>
#include <climits>
#include <cmath>
#include <cstdint>

namespace {

bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }

std::string_view SkipSpace(std::string_view s) {
    size_t i = 0;
    while (i < s.size() && IsSpace(s[i])) ++i;
    return s.substr(i);
}

}  // namespace

std::string SxPresetFloatText(float value) {
    // to_chars would write "inf" or "nan", which SxPresetFloatValue refuses to read, so such
    // values are written as "0".
    if (!std::isfinite(value)) return "0";
    char buffer[32];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    return std::string(buffer, result.ptr);
}

std::string SxPresetIntText(int value) {
    char buffer[16];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    return std::string(buffer, result.ptr);
}

float SxPresetFloatValue(std::string_view line) {
    std::string_view s = SkipSpace(line);
    bool negative = false;
    // The sign is taken off here because from_chars accepts "-" but not "+". It then only ever
    // sees an unsigned number.
    if (!s.empty() && (s[0] == '+' || s[0] == '-')) {
        negative = s[0] == '-';
        s.remove_prefix(1);
    }
    // Only a digit or a decimal point may start the number: this keeps out
    // "inf", "nan" and a second sign, which the converter would accept.
    if (s.empty() || !(IsDigit(s[0]) || (s[0] == '.' && s.size() > 1 && IsDigit(s[1])))) return 0.0f;
    float value = 0.0f;
    const auto result = std::from_chars(s.data(), s.data() + s.size(), value, std::chars_format::general);
    // An exponent out of range, such as "1e50", sets errc::result_out_of_range and so gives 0.
    if (result.ec != std::errc() || !std::isfinite(value)) return 0.0f;
    return negative ? -value : value;
}

int SxPresetIntValue(std::string_view line) {
    std::string_view s = SkipSpace(line);
    bool negative = false;
    if (!s.empty() && (s[0] == '+' || s[0] == '-')) {
        negative = s[0] == '-';
        s.remove_prefix(1);
    }
    // int64_t holds INT_MAX + 1 times 10 plus 9 without overflow, so clamping after each digit is
    // enough. INT_MAX + 1 is kept as the clamp so that "-2147483648" reads as INT_MIN.
    int64_t magnitude = 0;
    for (char c : s) {
        if (!IsDigit(c)) break;
        magnitude = magnitude * 10 + (c - '0');
        if (magnitude > int64_t(INT_MAX) + 1) {
            magnitude = int64_t(INT_MAX) + 1;  // saturated; the remaining digits change nothing
        }
    }
    if (negative) return magnitude > int64_t(INT_MAX) ? INT_MIN : int(-magnitude);
    return magnitude > int64_t(INT_MAX) ? INT_MAX : int(magnitude);
}

std::vector<std::string> SxPresetSplitLines(std::string_view text) {
    std::vector<std::string> lines;
    size_t start = 0;
    for (;;) {
        const size_t end = text.find('\n', start);
        // Text without a final newline still gives its tail as the last line, and empty text gives
        // one empty line.
        if (end == std::string_view::npos) {
            lines.emplace_back(text.substr(start));
            return lines;
        }
        lines.emplace_back(text.substr(start, end - start));
        start = end + 1;
    }
}

std::string SxPresetJoinLines(const std::vector<std::string>& lines) {
    std::string text;
    for (size_t i = 0; i < lines.size(); ++i) {
        if (i) text += '\n';
        text += lines[i];
    }
    return text;
}
