#pragma once
// The one XML codec of property lists. Its writer lays text out byte for
// byte as libplist writes it; its reader takes the text piece by piece,
// holding only a small window of it. Whole values (presets) are written to
// a string and read back as a PlistValue; the root dictionary of large
// documents is written to a byte sink as it goes, data encoded on the way
// from the blobs that hold it, and read with each data element decoded
// straight into room of its own (a mapping, or for a small element of a
// text at hand a block of the heap). Text is checked with the one check of
// SxPlistText.h. Binary property lists are read through SxBinaryPlist.h.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "Foundation/SxByteSink.h"
#include "Foundation/SxStatus.h"
#include "Formats/SxPlistValue.h"

class SxPagesAheadOfWriter;

namespace SxPlatform {

enum class XmlPlistError {
    None,
    ReadFailed,   // the text could not be read (the message says so)
    Malformed,    // the message names what is wrong, as "it is not a property list"
    OutOfMemory,
    Unwritable,   // a value has no XML form (the message names it)
    Refused,      // the caller's head check refused a data element
};

// What PlistToXml gives: the text, or none with the reason.
struct XmlPlistText {
    std::string xml;
    SxStatus<XmlPlistError> status;
};

// What PlistFromText gives: the value, or a null value with the reason.
struct XmlPlistRead {
    PlistValue value;
    SxStatus<XmlPlistError> status;
};

// A plain property list of `value` as XML text (format version 1.0, UTF-8),
// laid out byte for byte as libplist writes it: a tab of indent per
// level, reals with 17 significant digits ("0.0" for zero, "nan",
// "+infinity"), dates in whole seconds, data in base64 lines whose width
// shrinks with the depth. Refused (Unwritable): a null, a string or key that
// is not UTF-8 or holds a NUL character, nesting deeper than the reader
// accepts, streamed data whose blob fails.
XmlPlistText PlistToXml(const PlistValue& value);

// Reads a plain property list, XML or binary (a null value when it is
// refused). XML goes through the streaming reader below: integers in
// decimal, reals without a locale ("nan" and infinities included), dates as
// "YYYY-MM-DDTHH:MM:SSZ"; it refuses (Malformed, with the reason) nesting
// deeper than the writer writes, keys and strings that are not UTF-8 or
// hold a NUL character, integers outside 64 bits, reals that are not
// numbers, dates outside 32-bit seconds, unsound base64, a key given twice,
// unknown elements and text after the list; comments and CDATA inside a
// value are not read. A binary list is checked (SxBinaryPlist.h) before
// libplist reads it; there values without a form here (UIDs) and containers
// nested too deep read as null.
XmlPlistRead PlistFromText(std::string_view bytes);

// ---- The streaming codec of a root dictionary ----

// Decoded data in room of its own that grows in place (never copied or
// moved), so that an element of gigabytes is held once.
class XmlPlistData {
public:
    XmlPlistData() noexcept;
    XmlPlistData(XmlPlistData&& other) noexcept;
    XmlPlistData& operator=(XmlPlistData&& other) noexcept;
    ~XmlPlistData();

    // Room for `more` bytes after the end; false without the memory.
    bool Reserve(size_t more);
    // At most `bytes` will be written (the text the data is decoded from is
    // no longer): only that much room is set aside, in one block of the heap
    // when it is small. Before the first Reserve.
    void Limit(size_t bytes) { limit_ = bytes; }
    uint8_t* end() { return data_ + size_; }
    void Grow(size_t n) {
        size_ += n;
        if (ahead_) Ahead();
    }
    // Every byte is written: the pages mapped in ahead and not written go
    // back.
    void Finish();
    std::string_view view() const {
        return data_ ? std::string_view(reinterpret_cast<const char*>(data_), size_) : std::string_view();
    }
    // Gives back the memory of the whole pages inside `part` (a view into
    // this data that is not read again).
    void Release(std::string_view part);

private:
    void Free();
    void Ahead();
    // The pages of a large element are mapped in just ahead of the decoder
    // while it writes (a fresh page costs more than decoding into it).
    std::unique_ptr<SxPagesAheadOfWriter> ahead_;
    uint8_t* data_ = nullptr;
    size_t size_ = 0;
    size_t capacity_ = 0;  // bytes that can be written
    size_t reserved_ = 0;  // address space of the mapping
    size_t limit_ = SIZE_MAX;
    bool onHeap_ = false;  // data_ is a block of the heap, not a mapping
};

// One value of the root dictionary. Containers and the other scalar types
// are kept only by their kind.
struct XmlPlistEntry {
    enum class Kind { Integer, String, Data, Other };
    Kind kind = Kind::Other;
    std::optional<int64_t> integer;  // nullopt for an integer out of range
    std::string text;                // a string's text
    XmlPlistData data;               // decoded data
};
using XmlPlistEntries = std::map<std::string, XmlPlistEntry, std::less<>>;

// What ReadXmlPlistDictionary gives: the entries, or none with the reason.
struct XmlPlistDictionary {
    XmlPlistEntries entries;
    SxStatus<XmlPlistError> status;
};


// Where the text comes from, front to back: read(out, n) puts up to n bytes
// into out and returns how many, 0 at the end or -1 when reading fails.
using XmlTextReader = std::function<int64_t(char* out, size_t n)>;

// Looks at a data element of the root dictionary as soon as its first
// kXmlDataHeadBytes bytes are decoded (at its end, with all of them, when it
// is shorter; not when its base64 is unsound): check(key, head) returning
// false refuses the element there (Refused), so that an element that cannot
// be what its key holds is never decoded whole.
using XmlDataHeadCheck = std::function<bool(std::string_view key, std::string_view head)>;
constexpr size_t kXmlDataHeadBytes = 8;

// The most the reader asks for at once.
constexpr size_t kXmlPieceBytes = size_t(4) << 20;

// Reads the root dictionary of an XML property list, asking for pieces that
// grow with what is read up to `pieceBytes`, more only where one tag or one
// text must be held whole (tags up to 1 MiB, texts of keys, strings and
// numbers up to 64 MiB). A UTF-8 byte-order mark, the XML declaration,
// comments and a document type without an internal subset are passed over;
// anything after the property list is refused.
XmlPlistDictionary ReadXmlPlistDictionary(const XmlTextReader& read, size_t pieceBytes = kXmlPieceBytes,
                                          const XmlDataHeadCheck& check = {});
XmlPlistDictionary ReadXmlPlistDictionary(std::string_view text, const XmlDataHeadCheck& check = {});

// Writes a root dictionary as XML text to a sink, laid out as libplist
// writes it: the declaration and document type, each key and value on a
// line of its own indented by a tab, data in base64 lines of 68 characters.
// Keys and texts are written as given (escaped); the caller checks them with
// IsPlistText(text, true). The small pieces are held and passed on with the
// next data element or at the end.
class XmlPlistWriter {
public:
    explicit XmlPlistWriter(ByteSink& sink);
    void Integer(std::string_view key, int64_t value);
    void String(std::string_view key, std::string_view text);
    // False when the blob or the sink fails.
    bool Data(std::string_view key, const ArchiveBlob& blob);
    // The end of the dictionary and of the document; false when the sink fails.
    bool Finish();

    // The bytes each part adds, to size a buffer for the whole document.
    static size_t FrameSize();
    static size_t IntegerSize(std::string_view key, int64_t value);
    static size_t StringSize(std::string_view key, std::string_view text);
    static size_t DataSize(std::string_view key, uint64_t bytes);

private:
    void Key(std::string_view key);
    bool Flush();

    ByteSink& sink_;
    std::string text_;  // the small pieces between the data elements
};

}  // namespace SxPlatform
