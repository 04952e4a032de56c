#pragma once
// The one check of the text a property list stores: UTF-8 without NUL
// characters (libplist keeps strings as C strings and converts non-ASCII
// text to UTF-16, so anything else would come out changed), and in XML also
// without the other characters XML 1.0 cannot carry.

#include <cstddef>
#include <string>
#include <string_view>

namespace SxPlatform {

// The length of the character at s[0] (n bytes are left) when it is UTF-8
// other than NUL (with forXml also other than the control characters and
// non-characters XML 1.0 cannot carry), else 0.
size_t PlistCharacterLength(const unsigned char* s, size_t n, bool forXml);

// Whether text is UTF-8 without NUL characters; with forXml also without
// the other control characters XML 1.0 cannot carry.
bool IsPlistText(std::string_view text, bool forXml);

}  // namespace SxPlatform

// Whether a text (a layer name, a string of a keyed archive) can be stored
// in a keyed archive: UTF-8 without NUL characters.
inline bool IsArchivableText(std::string_view text) { return SxPlatform::IsPlistText(text, false); }
// The text with every byte that cannot stand in a keyed archive (with
// forXml: in an XML document) replaced by U+FFFD, as a name that is not
// UTF-8 is shown: bytes of a sequence that is not UTF-8 and NUL characters,
// with forXml also the other control characters XML cannot carry.
std::string StorableText(std::string_view text, bool forXml);
