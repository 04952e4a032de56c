// Base64 decoding and encoding: every vector level gives the bytes of a plain
// reference, on the layouts the writers use (tab-indented lines of 68 digits,
// lines of 76, one long line, CR LF and spaces), with padding, with text split
// into pieces anywhere, and with characters that cannot stand.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "Image/Core/SxBase64.h"
#include "support/ForcedVectorLevel.h"
#include "support/ReferenceBase64.h"

namespace {

// The digits in lines of `line` characters, each with `before` and `after`.
std::string Lines(const std::string& digits, size_t line, const std::string& before, const std::string& after) {
    if (line == 0) return before + digits + after;
    std::string out;
    for (size_t i = 0; i < digits.size(); i += line) out += before + digits.substr(i, line) + after;
    return out;
}

// One character at a time: white space skipped, '=' ending a group of at
// least two digits, nothing after padding but padding and white space.
std::optional<std::string> ReferenceDecode(std::string_view text) {
    std::string out;
    uint32_t quad = 0;
    int have = 0, padding = 0;
    for (unsigned char c : text) {
        int v = -1;
        if (c >= 'A' && c <= 'Z') v = c - 'A';
        else if (c >= 'a' && c <= 'z') v = c - 'a' + 26;
        else if (c >= '0' && c <= '9') v = c - '0' + 52;
        else if (c == '+') v = 62;
        else if (c == '/') v = 63;
        if (c == ' ' || c == '\t' || c == '\n' || c == '\r') continue;
        if (c == '=') {
            if (have < 2) return std::nullopt;
            ++padding;
            quad <<= 6;
            if (++have == 4) {
                out += char(quad >> 16);
                if (padding == 1) out += char(quad >> 8);
                have = 0;
            }
            continue;
        }
        if (v < 0 || padding) return std::nullopt;
        quad = quad << 6 | uint32_t(v);
        if (++have == 4) {
            out += char(quad >> 16);
            out += char(quad >> 8);
            out += char(quad);
            have = 0;
            quad = 0;
        }
    }
    if (have != 0) return std::nullopt;
    return out;
}

// Decodes the text in pieces of `piece` characters (0: whole).
std::optional<std::string> Decode(std::string_view text, size_t piece) {
    SxBase64Decoder decoder;
    std::string out;
    if (piece == 0) piece = text.size() + 1;
    for (size_t i = 0; i < text.size(); i += piece) {
        const std::string_view part = text.substr(i, piece);
        std::vector<uint8_t> room(SxBase64Decoder::MaxDecodedSize(part.size()));
        size_t written = 0;
        if (!decoder.Decode(part, room.data(), &written)) return std::nullopt;
        EXPECT_LE(written, room.size());
        out.append(reinterpret_cast<const char*>(room.data()), written);
    }
    if (!decoder.Complete()) return std::nullopt;
    return out;
}

std::string RandomBytes(size_t n, uint32_t seed) {
    std::mt19937 random(seed);
    std::string bytes(n, '\0');
    for (char& c : bytes) c = char(random() & 0xFF);
    return bytes;
}

std::vector<std::string> EdgeTexts() {
    std::vector<std::string> texts;
    for (size_t n : {size_t(0), size_t(1), size_t(2), size_t(3), size_t(47), size_t(48), size_t(49), size_t(50),
                     size_t(51), size_t(52), size_t(100), size_t(1000), size_t(4099)}) {
        const std::string digits = ReferenceBase64(RandomBytes(n, uint32_t(n)));
        texts.push_back(digits);
        texts.push_back(Lines(digits, 68, "\t", "\n"));  // as this system writes
        std::string mac(1, '\n');  // as the Mac writes
        mac.append(Lines(digits, 76, "\t", "\n")).push_back('\t');
        texts.push_back(mac);
        texts.push_back(Lines(digits, 64, "", "\r\n"));
        texts.push_back(Lines(digits, 5, " ", ""));
    }
    // Every byte value, and text that is not sound at every position.
    std::string all;
    for (int c = 0; c < 256; ++c) all += char(c);
    const std::string sound = Lines(ReferenceBase64(all + all), 68, "\t", "\n");
    texts.push_back(sound);
    for (const char* bad : {"*", "-", "_", "\x80", "\xFF", "=", "\0", "\x0B", "A"}) {
        for (size_t at : {size_t(0), size_t(1), size_t(15), size_t(16), size_t(31), size_t(33), size_t(70),
                          size_t(200), sound.size() - 3}) {
            std::string text = sound;
            text.insert(at, std::string(bad, std::strlen(bad) ? std::strlen(bad) : 1));
            texts.push_back(text);
        }
    }
    // Longer than the characters the decoder gathers at a time, with a bad
    // character or padding on either side of where a gathering ends.
    const std::string longer = Lines(ReferenceBase64(RandomBytes(9000, 9)), 68, "\t", "\n");
    texts.push_back(longer);
    for (const char* bad : {"*", "="}) {
        for (size_t at : {size_t(4095), size_t(4096), size_t(4097), size_t(4200), size_t(8191), size_t(8300)}) {
            std::string text = longer;
            text.insert(at, bad);
            texts.push_back(text);
        }
    }
    for (const char* odd : {"AA==", "AAA=", "AA=", "A===", "AA==AAAA", "AA= =", "AA==\n", "====", "AAAA=",
                            "QUJD", "QUJDRA==", "QUJDREU=", " Q U J D ", "AB=A"})
        texts.push_back(odd);
    return texts;
}

TEST(Base64, DecodesAsTheReferenceOnEveryVectorLevelAndPieceSize) {
    const std::vector<std::string> texts = EdgeTexts();
    for (size_t t = 0; t < texts.size(); ++t) {
        const std::string& text = texts[t];
        const std::optional<std::string> expected = ReferenceDecode(text);
        for (size_t piece : {size_t(0), size_t(1), size_t(3), size_t(17), size_t(33), size_t(70)}) {
            SCOPED_TRACE("text " + std::to_string(t) + ", pieces of " + std::to_string(piece));
            ExpectSameBytesOnVectorLevels([&] {
                const std::optional<std::string> got = Decode(text, piece);
                EXPECT_EQ(got.has_value(), expected.has_value());
                if (got && expected) {
                    EXPECT_TRUE(*got == *expected);
                }
                return got ? "sound:" + *got : std::string("refused");
            });
        }
    }
}

TEST(Base64, EncodesAsTheReferenceOnEveryVectorLevel) {
    for (size_t groups : {size_t(0), size_t(1), size_t(3), size_t(4), size_t(8), size_t(9), size_t(10), size_t(11),
                          size_t(17), size_t(18), size_t(33), size_t(1000)}) {
        SCOPED_TRACE(groups);
        std::string bytes = RandomBytes(groups * 3, uint32_t(groups) + 7);
        if (groups * 3 >= 256) {
            for (int c = 0; c < 256; ++c) bytes[size_t(c)] = char(c);
        }
        const std::string expected = ReferenceBase64(bytes);
        ExpectSameBytesOnVectorLevels([&] {
            std::string out(groups * 4, '?');
            SxBase64EncodeGroups(reinterpret_cast<const uint8_t*>(bytes.data()), groups, out.data());
            EXPECT_EQ(out, expected);
            return out;
        });
    }
}

}  // namespace
