#pragma once
// A small direct-mapped memo of per-colour results for the per-pixel colour
// conversions: a pixel whose red, green and blue were converted a moment ago
// takes the stored result instead of converting again. Paint layers hold long
// runs of one colour at varying alpha, and photos repeat colours locally, so
// most pixels hit. Results are the conversion's own, so the output bytes do
// not depend on the memo.

#include <cstdint>
#include <cstring>

#include "Image/Core/SxTypes.h"

class SxColorMemo {
public:
    SxColorMemo() { std::memset(keys_, 0, sizeof keys_); }

    static uint32_t Rgb(SxRgbaBytes p) { return uint32_t(p.red) | (uint32_t(p.green) << 8) | (uint32_t(p.blue) << 16); }

    // The stored result for rgb, or false.
    bool Find(uint32_t rgb, uint32_t* result) const {
        const uint32_t i = Slot(rgb);
        if (keys_[i] != (rgb | kUsed)) return false;
        *result = values_[i];
        return true;
    }
    void Store(uint32_t rgb, uint32_t result) {
        const uint32_t i = Slot(rgb);
        keys_[i] = rgb | kUsed;
        values_[i] = result;
    }

private:
    static constexpr int kBits = 12;
    static constexpr uint32_t kUsed = 1u << 24;
    static uint32_t Slot(uint32_t rgb) { return (rgb * 0x9E3779B1u) >> (32 - kBits); }

    uint32_t keys_[1 << kBits];
    uint32_t values_[1 << kBits];
};
