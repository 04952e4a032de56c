// Feeds arbitrary bytes to the property-list reader, as a dictionary preset
// or a pasted preset text would hand them over. Whatever it refuses has a
// reason and leaves nothing read; whatever reads as XML must write back to
// text that reads again and writes the very same text; nothing may crash,
// leak or throw.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "Formats/SxPlistValue.h"
#include "Formats/SxXmlPlist.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    const SxPlatform::XmlPlistRead read = SxPlatform::PlistFromText(bytes);
    if (!read.status.ok()) {
        if (read.status.message.empty() || !read.value.IsNull()) __builtin_trap();
        return 0;
    }
    // A binary list may hold values without an XML form (UIDs read as null).
    if (bytes.starts_with("bplist00")) return 0;

    const SxPlatform::XmlPlistText xml = SxPlatform::PlistToXml(read.value);
    if (!xml.status.ok()) __builtin_trap();
    const SxPlatform::XmlPlistRead again = SxPlatform::PlistFromText(xml.xml);
    if (!again.status.ok()) __builtin_trap();
    const SxPlatform::XmlPlistText rewritten = SxPlatform::PlistToXml(again.value);
    if (!rewritten.status.ok() || rewritten.xml != xml.xml) __builtin_trap();
    return 0;
}
