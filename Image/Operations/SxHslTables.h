#pragma once
// Lookup tables that let the whole-image HSL conversions run without a
// division per pixel, for the byte HLS of the hue shift and the integer HSL
// of the hue-and-saturation adjustment. Each table holds what its
// conversion's own double-precision formula gives for every input the
// formula depends on, so a lookup returns exactly the formula's bytes.
//
// Forward: the hue of a colour with max > min depends only on which channel
// is the largest (red winning ties, then green), on delta = max - min and on
// the difference n of the two other channels (g - b, b - r or r - g, within
// -delta..delta). Inverse: a channel depends only on lightness l, saturation
// s and the channel's own hue after wrapping (h + 85, h or h - 85 brought
// into 0..255), and the piecewise channel function has just 45 different
// values for one (l, s): the rising ramp at 0..42, the flat top m2 (43..127),
// the falling ramp at 128..169, which repeats the rising one (170 - h is
// 1..42), and the flat bottom m1 (170..255).

#include <algorithm>
#include <cstdint>
#include <memory>

namespace SxHslTables {

// ---- Forward: hue of (r, g, b) ----

struct HueTable {
    uint8_t v[3][256][512];  // [largest channel][delta][n + 255]
};

// Which channel is the largest (0 red, 1 green, 2 blue, ties as the
// conversions break them) and the difference its hue formula divides.
inline int HueCase(int r, int g, int b, int max, int* n) {
    if (r == max) {
        *n = g - b;
        return 0;
    }
    if (g == max) {
        *n = b - r;
        return 1;
    }
    *n = r - g;
    return 2;
}

// A colour's channels and the table entry of its hue (0 for a grey).
struct ColourHue {
    int max, min, hue;
};
inline ColourHue LookupHue(const HueTable& t, int r, int g, int b) {
    const int max = std::max({r, g, b}), min = std::min({r, g, b});
    int n;
    const int c = HueCase(r, g, b, max, &n);
    return {max, min, t.v[c][max - min][n + 255]};
}

// A table of hue(r, g, b, max, min) for every case, delta 1..255 and n:
// built once from one representative colour per entry.
template <typename HueFn>
std::unique_ptr<HueTable> BuildHueTable(HueFn hue) {
    auto t = std::make_unique<HueTable>();
    for (int d = 1; d < 256; ++d) {
        for (int n = -d; n <= d; ++n) {
            // min = 0, max = d: the other two channels differ by n.
            const int lo = n < 0 ? -n : 0, hi = lo + n;  // hi - lo = n, both within 0..d
            t->v[0][d][n + 255] = uint8_t(hue(d, hi, lo, d, 0));  // g - b = n
            t->v[1][d][n + 255] = uint8_t(hue(lo, d, hi, d, 0));  // b - r = n
            t->v[2][d][n + 255] = uint8_t(hue(hi, lo, d, d, 0));  // r - g = n
        }
    }
    return t;
}

// ---- Inverse: channel bytes of (h, l, s) ----

// Where the byte of an effective hue e (0..255) is kept in a row.
constexpr int kTopSlot = 43;     // m2
constexpr int kBottomSlot = 44;  // m1
constexpr int Slot(int e) {
    if (e <= 42) return e;
    if (e <= 127) return kTopSlot;
    if (e <= 169) return 170 - e;
    return kBottomSlot;
}

// A channel's effective hue: h + offset (85, 0 or -85) wrapped as the
// channel function wraps it.
constexpr int EffectiveHue(int h, int offset) {
    int e = h + offset;
    if (e > 255)
        e -= 255;
    else if (e < 0)
        e += 255;
    return e;
}

struct InverseTable {
    uint8_t row[256 * 256][48];  // [(l << 8) | s][slot]
};

// For every l and s, the byte channel(l, s, e) at one effective hue e of
// each slot (e = slot for the ramp, 85 for the top, 200 for the bottom).
template <typename ChannelFn>
std::unique_ptr<InverseTable> BuildInverseTable(ChannelFn channel) {
    auto t = std::make_unique<InverseTable>();
    for (int l = 0; l < 256; ++l) {
        for (int s = 0; s < 256; ++s) {
            uint8_t* row = t->row[(l << 8) | s];
            for (int k = 0; k <= 42; ++k) row[k] = uint8_t(channel(l, s, k));
            row[kTopSlot] = uint8_t(channel(l, s, 85));
            row[kBottomSlot] = uint8_t(channel(l, s, 200));
        }
    }
    return t;
}

// The slots of the red, green and blue channels for a hue 0..255.
struct ChannelSlots {
    uint8_t red, green, blue;
};
constexpr ChannelSlots SlotsOf(int h) {
    return {uint8_t(Slot(EffectiveHue(h, 85))), uint8_t(Slot(h)), uint8_t(Slot(EffectiveHue(h, -85)))};
}

// ---- The integer HSL's inverse in integers ----

// The integer HSL rounds its inverse (adds 0.5 and truncates), and its levels
// are rationals over 65025: n2 = 65025 m2 and n1 = 65025 m1 are whole, and a
// channel is the nearest byte (halves up) to n2 / 255, to n1 / 255 or, on a
// ramp at slot k, to (85 n1 + 2k (n2 - n1)) / 21675. These are the bytes the
// double-precision formula gives for every l, s and slot (the double's
// errors never reach a rounding boundary; a test sweeps them all). For s > 0.
constexpr int RoundedLevel2(int l, int s) { return l >= 128 ? 255 * (l + s) - l * s : (s + 255) * l; }
constexpr int RoundedChannel(int l, int s, int slot) {
    const int n2 = RoundedLevel2(l, s), n1 = 510 * l - n2;
    if (slot == kTopSlot) return (2 * n2 + 255) / 510;
    if (slot == 0 || slot == kBottomSlot) return (2 * n1 + 255) / 510;
    return (2 * (85 * n1 + 2 * slot * (n2 - n1)) + 21675) / 43350;
}

}  // namespace SxHslTables
