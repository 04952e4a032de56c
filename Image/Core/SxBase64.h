#pragma once
// Base64 as property lists carry data: the alphabet A-Z a-z 0-9 + /, padding
// with '=' at the end only, white space (space, tab, line feed, carriage
// return) allowed anywhere between the digits. Runs of digits are decoded and
// encoded many at a time where the vector paths are on; the bytes are those
// of the scalar code in every case.

#include <cstddef>
#include <cstdint>
#include <string_view>

// Decodes a text given piece by piece (a group of four digits may be split
// between pieces) into memory the caller provides.
class SxBase64Decoder {
public:
    // Most bytes one piece of `textSize` characters can give.
    static constexpr size_t MaxDecodedSize(size_t textSize) { return textSize / 4 * 3 + 3; }

    // Decodes the next piece into `out` (room for MaxDecodedSize bytes) and
    // tells how many bytes it wrote. False at a character that cannot stand
    // where it is (outside the alphabet, a digit after padding, padding after
    // fewer than two digits of a group); the decoder is then spent.
    bool Decode(std::string_view text, uint8_t* out, size_t* written);
    // Whether the text so far ends after a whole group.
    bool Complete() const { return !failed_ && have_ == 0; }

private:
    // Decodes text as Decode does, its white space included.
    void DecodeText(const uint8_t* s, size_t n, uint8_t** out);
    uint32_t quad_ = 0;
    int have_ = 0;      // digits of the current group
    int padding_ = 0;   // '=' seen
    bool failed_ = false;
};

// The four digits of each of `groups` groups of three bytes (no padding, no
// white space): 4 * groups characters.
void SxBase64EncodeGroups(const uint8_t* in, size_t groups, char* out);

// The alphabet, digit value 0 to 63 in order.
inline constexpr char kSxBase64Digits[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
