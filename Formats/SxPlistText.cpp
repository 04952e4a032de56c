/*
 * Checks and repairs property-list text one UTF-8 character at a time. PlistCharacterLength
 * decodes the sequence at a position and answers its length, or 0 when it is rejected. IsPlistText
 * walks the text with it and stops at the first 0. StorableText walks it the same way, but puts
 * U+FFFD in place of each rejected byte and goes on at the next byte.
 */
#include "Formats/SxPlistText.h"

#include <cstdint>

namespace SxPlatform {

size_t PlistCharacterLength(const unsigned char* s, size_t n, bool forXml) {
    const unsigned char c = s[0];
    // NUL is always rejected; with forXml, controls below 0x20 are rejected too, except tab, line
    // feed and carriage return.
    if (c < 0x80) return (c == 0 || (forXml && c < 0x20 && c != '\t' && c != '\n' && c != '\r')) ? 0 : 1;
    size_t extra;
    uint32_t cp;
    if ((c & 0xE0) == 0xC0) extra = 1, cp = c & 0x1F;
    else if ((c & 0xF0) == 0xE0) extra = 2, cp = c & 0x0F;
    else if ((c & 0xF8) == 0xF0) extra = 3, cp = c & 0x07;
    else return 0;
    // The lead byte needs `extra` continuation bytes after it. A three-byte lead with only two
    // bytes left is cut and rejected.
    if (n <= extra) return 0;
    for (size_t k = 1; k <= extra; ++k) {
        if ((s[k] & 0xC0) != 0x80) return 0;
        cp = (cp << 6) | (s[k] & 0x3F);
    }
    // Overlong forms, values beyond Unicode and surrogates.
    static constexpr uint32_t kMinimum[4] = {0, 0x80, 0x800, 0x10000};
    // kMinimum is indexed by extra (1 to 3). C0 80 decodes to 0, below 0x80, so that overlong NUL
    // is rejected.
    if (cp < kMinimum[extra] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
    if (forXml && (cp == 0xFFFE || cp == 0xFFFF)) return 0;
    return extra + 1;
}

bool IsPlistText(std::string_view text, bool forXml) {
    const auto* s = reinterpret_cast<const unsigned char*>(text.data());
    for (size_t i = 0, length; i < text.size(); i += length) {
        length = PlistCharacterLength(s + i, text.size() - i, forXml);
        if (length == 0) return false;
    }
    return true;
}

}  // namespace SxPlatform

std::string StorableText(std::string_view text, bool forXml) {
    std::string out;
    out.reserve(text.size());
    const auto* s = reinterpret_cast<const unsigned char*>(text.data());
    for (size_t i = 0; i < text.size();) {
        const size_t length = SxPlatform::PlistCharacterLength(s + i, text.size() - i, forXml);
        if (length == 0) {
            out.append("\xEF\xBF\xBD");  // U+FFFD for each byte that cannot stand
            // Only one byte is skipped. E2 82 followed by 'A' gives two U+FFFD: E2 fails on 'A',
            // then the lone 82 fails. 'A' is then kept.
            ++i;
        } else {
            out.append(text.substr(i, length));
            i += length;
        }
    }
    return out;
}
