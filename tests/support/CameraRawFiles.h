/*
 * Builds little-endian TIFF bytes in memory and uses them to make small DNG files. TiffBuilder
 * collects directory entries through its typed adders, and Build lays out the header, the caller's
 * pixel strip and a sorted directory, with the values too long to fit in an entry placed after it.
 * Dng fills a builder with a fixed set of tags around a 16-bit mosaic strip and the given
 * orientation. MinimalDng feeds Dng a strip of one repeated level. A builder's entries stay in
 * entries_ until Build, which also adds the strip offset entry itself.
 */
#pragma once
// A minimal DNG made in memory (a TIFF with the DNG tags over a 16-bit RGGB
// mosaic), which libraw develops: the camera raw tests and the hostile
// decode benchmark use the very same files.

#include <algorithm>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace rawfile {

class TiffBuilder {
public:
    // Stores the entry as given: value holds the raw little-endian bytes, and count is the number
    // of values of the type, not the number of bytes.
    void Entry(uint16_t tag, uint16_t type, uint32_t count, const std::vector<uint8_t>& value) {
        entries_.push_back({tag, type, count, value});
    }
    void Short(uint16_t tag, std::vector<uint16_t> values) {
        std::vector<uint8_t> b;
        for (uint16_t v : values) b.insert(b.end(), {uint8_t(v), uint8_t(v >> 8)});
        Entry(tag, 3, uint32_t(values.size()), b);
    }
    void Long(uint16_t tag, uint32_t v) { Entry(tag, 4, 1, {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)}); }
    void Bytes(uint16_t tag, std::vector<uint8_t> values) { Entry(tag, 1, uint32_t(values.size()), values); }
    void Ascii(uint16_t tag, const std::string& s) {
        std::vector<uint8_t> b(s.begin(), s.end());
        // The terminating zero is counted, so "Test" is stored with a count of 5.
        b.push_back(0);
        Entry(tag, 2, uint32_t(b.size()), b);
    }
    void Rationals(uint16_t tag, uint16_t type, std::vector<std::pair<int32_t, int32_t>> values) {
        std::vector<uint8_t> b;
        // Each pair is written numerator then denominator, four little-endian bytes each, so one
        // rational takes 8 bytes and always lands out of line in Build.
        for (auto [n, d] : values) {
            for (int32_t v : {n, d}) b.insert(b.end(), {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(uint32_t(v) >> 24)});
        }
        Entry(tag, type, uint32_t(values.size()), b);
    }

    // Header, the pixel strip, then the directory with its out-of-line values.
    std::string Build(const std::string& strip, uint16_t stripOffsetTag) {
        std::string out = "II*";
        out += '\0';
        // The strip starts right after the 8-byte header and the directory right after the strip;
        // a 2 x 2 mosaic of 16-bit levels is 8 bytes, which puts the directory at 16.
        const uint32_t stripOffset = 8;
        const uint32_t ifdOffset = stripOffset + uint32_t(strip.size());
        Put32(out, ifdOffset);
        out += strip;
        // The strip offset entry is added before sorting, so it counts toward the directory size
        // computed below.
        Long(stripOffsetTag, stripOffset);
        // Directory entries must be in ascending tag order, so they are sorted whatever order the
        // adders were called in.
        std::sort(entries_.begin(), entries_.end(), [](const E& a, const E& b) { return a.tag < b.tag; });
        // Out-of-line values start after the entry count (2 bytes), 12 bytes per entry and the
        // 4-byte next-directory offset; with Dng's 23 entries and the directory at 16, that is 16
        // + 2 + 276 + 4 = 298.
        uint32_t extra = ifdOffset + 2 + uint32_t(entries_.size()) * 12 + 4;
        std::string directory, values;
        Put16(directory, uint16_t(entries_.size()));
        for (const E& e : entries_) {
            Put16(directory, e.tag);
            Put16(directory, e.type);
            Put32(directory, e.count);
            // Values of up to four bytes sit in the entry itself, zero-padded to four.
            if (e.value.size() <= 4) {
                std::string v(e.value.begin(), e.value.end());
                v.resize(4, '\0');
                directory += v;
            } else {
                Put32(directory, extra + uint32_t(values.size()));
                values.append(e.value.begin(), e.value.end());
                // Each out-of-line value is padded to an even length, so the next one starts on a
                // word boundary as TIFF offsets require.
                if (values.size() % 2) values += '\0';
            }
        }
        // A zero next-directory offset means the file has a single directory.
        Put32(directory, 0);
        return out + directory + values;
    }

private:
    struct E {
        uint16_t tag, type;
        uint32_t count;
        std::vector<uint8_t> value;
    };
    static void Put16(std::string& s, uint16_t v) { s.append({char(v), char(v >> 8)}); }
    static void Put32(std::string& s, uint32_t v) { s.append({char(v), char(v >> 8), char(v >> 16), char(v >> 24)}); }
    std::vector<E> entries_;
};

// A DNG of w x h mosaic levels (`strip`, 16 bits each) recording `orientation`.
inline std::string Dng(int w, int h, const std::string& strip, uint16_t orientation) {
    TiffBuilder t;
    t.Long(254, 0);
    t.Long(256, uint32_t(w));
    t.Long(257, uint32_t(h));
    t.Short(258, {16});
    t.Short(259, {1});
    t.Short(262, {32803});  // colour filter array
    t.Ascii(271, "Velora");
    t.Ascii(272, "Test");
    t.Short(274, {orientation});
    t.Short(277, {1});
    t.Long(278, uint32_t(h));
    t.Long(279, uint32_t(strip.size()));
    t.Short(284, {1});
    t.Short(33421, {2, 2});
    t.Bytes(33422, {0, 1, 1, 2});
    t.Bytes(50706, {1, 4, 0, 0});
    t.Bytes(50707, {1, 1, 0, 0});
    t.Ascii(50708, "Velora Test");
    t.Long(50717, 65535);
    t.Rationals(50721, 10, {{1, 1}, {0, 1}, {0, 1}, {0, 1}, {1, 1}, {0, 1}, {0, 1}, {0, 1}, {1, 1}});
    t.Rationals(50728, 5, {{1, 1}, {1, 1}, {1, 1}});
    t.Short(50778, {21});
    // Build stores the strip's offset of 8 under tag 273.
    return t.Build(strip, 273);
}

inline std::string MinimalDng(int w, int h, uint16_t level) {
    std::string strip;
    // Every sample gets the same level, low byte first, so w * h samples make a strip of 2 * w * h
    // bytes.
    for (int i = 0; i < w * h; ++i) strip.append({char(level), char(level >> 8)});
    return Dng(w, h, strip, 1);
}

}  // namespace rawfile
