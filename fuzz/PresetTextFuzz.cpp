// Feeds arbitrary text to the preset readers of both effect layouts, as a
// preset file or a project document would hand it over. Whatever reads must
// write back to text that reads as the same settings; numbers must read back
// exactly as written; nothing may crash, leak or throw.

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "Looks/SxAldermoorEffect.h"
#include "Looks/SxMonochromeEffect.h"
#include "Looks/SxPresetText.h"

namespace {

template <typename Settings>
void RoundTrip(const std::vector<std::string>& lines, bool (*read)(const std::vector<std::string>&, Settings*),
               std::vector<std::string> (*write)(const Settings&)) {
    Settings settings;
    if (!read(lines, &settings)) return;
    // The text written for what was read splits into the same lines.
    const std::string text = SxPresetJoinLines(write(settings));
    Settings again;
    if (!read(SxPresetSplitLines(text), &again) || !(again == settings)) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const std::vector<std::string> lines = SxPresetSplitLines(text);
    if (SxPresetJoinLines(lines) != text) __builtin_trap();

    RoundTrip<SxMonochromeSettings>(lines, &SxReadMonochromePreset, &SxMonochromePresetLines);
    RoundTrip<SxAldermoorSettings>(lines, &SxReadAldermoorPreset, &SxAldermoorPresetLines);

    for (const std::string& line : lines) {
        const float f = SxPresetFloatValue(line);
        if (!std::isfinite(f)) __builtin_trap();
        if (SxPresetFloatValue(SxPresetFloatText(f)) != f) __builtin_trap();
        const int i = SxPresetIntValue(line);
        if (SxPresetIntValue(SxPresetIntText(i)) != i) __builtin_trap();
    }
    return 0;
}
