#pragma once
// Small BMP files made in tests, laid out as a writer lays them out, with any
// header version, depth, masks, palette and offset.

#include <cstdint>
#include <string>
#include <vector>

namespace bmpfile {

inline void Put16(std::string& s, uint32_t v) {
    s.push_back(char(v & 255));
    s.push_back(char((v >> 8) & 255));
}
inline void Put32(std::string& s, uint32_t v) {
    Put16(s, v & 0xFFFF);
    Put16(s, v >> 16);
}

// A BMP as a writer lays it out: the file header, the information header of
// `headerSize` bytes, masks after it when asked, the palette (RGB colours,
// stored as B, G, R and a fourth byte unless the header is the 12-byte
// one), then the pixel data.
struct Bmp {
    uint32_t headerSize = 40;
    int width = 0, height = 0;  // a negative height stores rows top-down
    int bits = 24;
    uint32_t compression = 0;
    std::vector<uint32_t> masks;          // written in the header (52 and up) or after it
    std::vector<uint32_t> palette;        // 0xRRGGBB
    int64_t colorsUsed = -1;              // -1: the palette's size
    int64_t offset = -1;                  // -1: right after the palette
    std::string data;                     // the stored rows or runs

    std::string Bytes() const {
        std::string info;
        Put32(info, headerSize);
        if (headerSize == 12) {
            Put16(info, uint32_t(width));
            Put16(info, uint32_t(height));
            Put16(info, 1);
            Put16(info, uint32_t(bits));
        } else {
            Put32(info, uint32_t(width));
            Put32(info, uint32_t(height));
            Put16(info, 1);
            Put16(info, uint32_t(bits));
            Put32(info, compression);
            Put32(info, uint32_t(data.size()));
            Put32(info, 2835);
            Put32(info, 2835);
            Put32(info, uint32_t(colorsUsed >= 0 ? colorsUsed : int64_t(palette.size())));
            Put32(info, 0);
            if (headerSize >= 52) {
                for (size_t i = 0; i < 4; ++i) Put32(info, i < masks.size() ? masks[i] : 0);
            }
            info.resize(headerSize, '\0');
        }
        std::string after;
        if (headerSize < 52) {
            for (uint32_t m : masks) Put32(after, m);
        }
        for (uint32_t c : palette) {
            after += {char(c & 255), char((c >> 8) & 255), char((c >> 16) & 255)};
            if (headerSize != 12) after += '\0';
        }
        const uint32_t start = uint32_t(14 + info.size() + after.size());
        std::string file = "BM";
        Put32(file, uint32_t(start + data.size()));
        Put32(file, 0);
        Put32(file, offset >= 0 ? uint32_t(offset) : start);
        return file + info + after + data;
    }
};

// Rows of `bits`-bit values, each padded to 4 bytes.
inline std::string Rows(int bits, int width, const std::vector<std::vector<uint32_t>>& rows) {
    std::string out;
    for (const auto& row : rows) {
        std::string r;
        if (bits < 8) {
            std::string packed((size_t(width) * size_t(bits) + 7) / 8, '\0');
            for (int x = 0; x < width; ++x) {
                const int shift = 8 - bits * (x % (8 / bits) + 1);
                packed[size_t(x * bits / 8)] = char(uint8_t(packed[size_t(x * bits / 8)]) | (row[size_t(x)] << shift));
            }
            r = packed;
        } else {
            for (uint32_t v : row) {
                for (int i = 0; i < bits / 8; ++i) r.push_back(char((v >> (8 * i)) & 255));
            }
        }
        r.resize((r.size() + 3) / 4 * 4, '\0');
        out += r;
    }
    return out;
}

}  // namespace bmpfile
