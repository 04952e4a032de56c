#include "Formats/SxXmlPlist.h"

#include <plist/plist.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <utility>
#include <vector>

#include "Formats/SxBinaryPlist.h"
#include "Formats/SxPlistText.h"
#include "Image/Core/SxAlloc.h"
#include "Image/Core/SxBase64.h"

namespace SxPlatform {

using namespace PlistDetail;

// ---- Plain property lists ----

namespace {

plist_t ToNode(const PlistValue& value, int depth) {
    if (depth > kMaxDepth) throw NotWritable();
    switch (value.GetType()) {
        case PlistValue::Type::Null:
            throw NotWritable();
        case PlistValue::Type::Boolean:
            return plist_new_bool(*value.ToBool() ? 1 : 0);
        case PlistValue::Type::Integer:
            return plist_new_uint(uint64_t(*value.ToInt64()));
        case PlistValue::Type::Real:
            // XML text writes and reads infinities and NaN ("+infinity", "nan").
            return plist_new_real(*value.GetReal());
        case PlistValue::Type::String:
            if (!IsArchivableText(*value.GetString())) throw NotWritable();
            return plist_new_string(value.GetString()->c_str());
        case PlistValue::Type::Data: {
            const std::string_view bytes = *value.GetData();
            return plist_new_data(bytes.data(), bytes.size());
        }
        case PlistValue::Type::Array: {
            PlistHolder array(plist_new_array());
            for (const PlistValue& item : *value.GetItems())
                plist_array_append_item(array.get(), ToNode(item, depth + 1));
            return array.release();
        }
        case PlistValue::Type::Dictionary: {
            PlistHolder dict(plist_new_dict());
            for (const auto& [key, item] : *value.GetEntries()) {
                if (!IsArchivableText(key)) throw NotWritable();
                plist_dict_set_item(dict.get(), key.c_str(), ToNode(item, depth + 1));
            }
            return dict.release();
        }
        case PlistValue::Type::Date: {
            const auto [seconds, microseconds] = *value.GetDate();
            return plist_new_date(seconds, microseconds);
        }
    }
    throw NotWritable();
}

PlistValue FromNode(plist_t node, int depth) {
    if (!node || depth > kMaxDepth) return PlistValue();
    if (std::optional<PlistValue> number = NumberOf(node)) return *number;
    switch (plist_get_node_type(node)) {
        case PLIST_STRING:
            return PlistValue::String(StringOf(node).value_or(std::string()));
        case PLIST_DATA: {
            uint64_t length = 0;
            const char* bytes = plist_get_data_ptr(node, &length);
            return PlistValue::Data(bytes ? std::string(bytes, size_t(length)) : std::string());
        }
        case PLIST_DATE: {
            int32_t seconds = 0, microseconds = 0;
            plist_get_date_val(node, &seconds, &microseconds);
            return PlistValue::Date(seconds, microseconds);
        }
        case PLIST_ARRAY: {
            PlistValue::Items items;
            for (plist_t item : ArrayItems(node)) items.push_back(FromNode(item, depth + 1));
            return PlistValue::Array(std::move(items));
        }
        case PLIST_DICT: {
            PlistValue::Entries entries;
            plist_dict_iter iter = nullptr;
            plist_dict_new_iter(node, &iter);
            if (!iter) return PlistValue::Dictionary();
            for (;;) {
                char* key = nullptr;
                plist_t item = nullptr;
                plist_dict_next_item(node, iter, &key, &item);
                if (!item) {
                    std::free(key);
                    break;
                }
                if (key) entries.insert_or_assign(std::string(key), FromNode(item, depth + 1));
                std::free(key);
            }
            std::free(iter);
            return PlistValue::Dictionary(std::move(entries));
        }
        default:
            return PlistValue();
    }
}

}  // namespace

std::string PlistToXml(const PlistValue& value) {
    try {
        PlistHolder root(ToNode(value, 0));
        char* xml = nullptr;
        uint32_t length = 0;
        plist_to_xml(static_cast<plist_t>(root.get()), &xml, &length);
        if (!xml) return {};
        std::string text(xml, length);
        plist_to_xml_free(xml);
        return text;
    } catch (const std::bad_alloc&) {
        return {};
    } catch (const NotWritable&) {
        return {};
    }
}

std::optional<PlistValue> PlistFromText(std::string_view bytes) {
    try {
        if (bytes.empty() || bytes.size() > UINT32_MAX) return std::nullopt;
        if (bytes.substr(0, kHeaderSize) == "bplist00" && !BinaryPlistIsSafe(bytes)) return std::nullopt;
        plist_t parsed = nullptr;
        plist_from_memory(bytes.data(), uint32_t(bytes.size()), &parsed);
        if (!parsed) return std::nullopt;
        PlistHolder root(parsed);
        return FromNode(parsed, 0);
    } catch (const std::bad_alloc&) {
        return std::nullopt;
    }
}

// ---- The streaming codec of a root dictionary ----

namespace {

// Base64 characters per line inside a data element (libplist's at the
// depth of the root dictionary's values).
constexpr size_t kBase64Line = 68;

constexpr std::string_view kHead =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
    "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" "
    "\"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n"
    "<plist version=\"1.0\">\n<dict>\n";
constexpr std::string_view kTail = "</dict>\n</plist>\n";

size_t EscapedSize(std::string_view text) {
    size_t size = 0;
    for (char c : text) size += c == '&' ? 5 : (c == '<' || c == '>') ? 4 : 1;
    return size;
}

void AppendEscaped(std::string* out, std::string_view text) {
    for (char c : text) {
        if (c == '&') out->append("&amp;");
        else if (c == '<') out->append("&lt;");
        else if (c == '>') out->append("&gt;");
        else out->push_back(c);
    }
}

size_t Base64Size(size_t bytes) {
    const size_t chars = (bytes + 2) / 3 * 4;
    const size_t lines = (chars + kBase64Line - 1) / kBase64Line;
    return chars + lines * 2;  // each line: a tab before, a newline after
}

// Base64 in lines of kBase64Line characters, each indented by a tab and
// ended by a newline, passed on to another sink in large pieces.
class Base64LineSink : public ByteSink {
public:
    explicit Base64LineSink(ByteSink* out)
        : out_(out),
          chunk_(new char[kChunk + kBatchLines * (kBase64Line + 2)]),
          batch_(new char[kBatchLines * kBase64Line]),
          end_(chunk_.get()) {}

    bool Append(std::string_view data) override {
        const auto* s = reinterpret_cast<const unsigned char*>(data.data());
        const size_t n = data.size();
        size_t i = 0;
        while (i < n) {
            if (have_ == 0 && used_ == 0 && n - i >= kLineBytes) {
                // Whole lines, encoded many groups at a time.
                const size_t lines = std::min((n - i) / kLineBytes, kBatchLines);
                SxBase64EncodeGroups(s + i, lines * (kBase64Line / 4), batch_.get());
                for (size_t l = 0; l < lines; ++l) {
                    *end_++ = '\t';
                    std::memcpy(end_, batch_.get() + l * kBase64Line, kBase64Line);
                    end_ += kBase64Line;
                    *end_++ = '\n';
                }
                i += lines * kLineBytes;
                if (size_t(end_ - chunk_.get()) >= kChunk && !Flush()) return false;
                continue;
            }
            if (have_ == 0 && n - i >= 3) {
                triple_[0] = s[i];
                triple_[1] = s[i + 1];
                triple_[2] = s[i + 2];
                i += 3;
            } else {
                triple_[have_++] = s[i++];
                if (have_ < 3) continue;
                have_ = 0;
            }
            Quad(3);
            if (size_t(end_ - chunk_.get()) >= kChunk && !Flush()) return false;
        }
        return true;
    }

    // The last partial group with its padding, the last line and what is buffered.
    bool Finish() {
        if (have_ > 0) {
            for (size_t k = have_; k < 3; ++k) triple_[k] = 0;
            Quad(have_);
            have_ = 0;
        }
        if (used_ > 0) EndLine();
        return Flush();
    }

private:
    static constexpr size_t kChunk = size_t(1) << 20;
    static constexpr size_t kLineBytes = kBase64Line / 4 * 3;  // bytes of one whole line
    static constexpr size_t kBatchLines = 1024;

    void Quad(size_t bytes) {
        const uint32_t v = (uint32_t(triple_[0]) << 16) | (uint32_t(triple_[1]) << 8) | triple_[2];
        if (used_ == 0) *end_++ = '\t';
        end_[0] = kSxBase64Digits[(v >> 18) & 63];
        end_[1] = kSxBase64Digits[(v >> 12) & 63];
        end_[2] = bytes > 1 ? kSxBase64Digits[(v >> 6) & 63] : '=';
        end_[3] = bytes > 2 ? kSxBase64Digits[v & 63] : '=';
        end_ += 4;
        used_ += 4;
        if (used_ == kBase64Line) EndLine();
    }
    void EndLine() {
        *end_++ = '\n';
        used_ = 0;
    }
    bool Flush() {
        const size_t size = size_t(end_ - chunk_.get());
        end_ = chunk_.get();
        return size == 0 || out_->Append(std::string_view(chunk_.get(), size));
    }

    ByteSink* out_;
    std::unique_ptr<char[]> chunk_;  // kChunk and one more batch of lines
    std::unique_ptr<char[]> batch_;  // the digits of a batch of lines
    char* end_;
    unsigned char triple_[3] = {0, 0, 0};
    size_t have_ = 0;
    size_t used_ = 0;  // characters on the current line
};

}  // namespace

XmlPlistWriter::XmlPlistWriter(ByteSink& sink) : sink_(sink) { text_.append(kHead); }

void XmlPlistWriter::Key(std::string_view key) { text_.append("\t<key>").append(key).append("</key>\n"); }

bool XmlPlistWriter::Flush() {
    const bool ok = sink_.Append(text_);
    text_.clear();
    return ok;
}

void XmlPlistWriter::Integer(std::string_view key, int64_t value) {
    Key(key);
    text_.append("\t<integer>").append(std::to_string(value)).append("</integer>\n");
}

void XmlPlistWriter::String(std::string_view key, std::string_view text) {
    Key(key);
    text_.append("\t<string>");
    AppendEscaped(&text_, text);
    text_.append("</string>\n");
}

bool XmlPlistWriter::Data(std::string_view key, const ArchiveBlob& blob) {
    Key(key);
    text_.append("\t<data>\n");
    if (!Flush()) return false;
    Base64LineSink base64(&sink_);
    if (!blob.WriteTo(base64) || !base64.Finish()) return false;
    text_.append("\t</data>\n");
    return true;
}

bool XmlPlistWriter::Finish() {
    text_.append(kTail);
    return Flush();
}

size_t XmlPlistWriter::FrameSize() { return kHead.size() + kTail.size(); }

namespace {
size_t KeySize(std::string_view key) { return key.size() + 13; }  // \t<key>..</key>\n
}  // namespace

size_t XmlPlistWriter::IntegerSize(std::string_view key, int64_t value) {
    return KeySize(key) + 21 + std::to_string(value).size();  // \t<integer>..</integer>\n
}

size_t XmlPlistWriter::StringSize(std::string_view key, std::string_view text) {
    return KeySize(key) + 19 + EscapedSize(text);  // \t<string>..</string>\n
}

size_t XmlPlistWriter::DataSize(std::string_view key, uint64_t bytes) {
    return KeySize(key) + 17 + Base64Size(size_t(bytes));  // \t<data>\n..\t</data>\n
}

XmlPlistData::XmlPlistData(XmlPlistData&& other) noexcept
    : data_(std::exchange(other.data_, nullptr)),
      size_(std::exchange(other.size_, 0)),
      capacity_(std::exchange(other.capacity_, 0)),
      reserved_(std::exchange(other.reserved_, 0)) {}

XmlPlistData& XmlPlistData::operator=(XmlPlistData&& other) noexcept {
    if (this != &other) {
        Free();
        data_ = std::exchange(other.data_, nullptr);
        size_ = std::exchange(other.size_, 0);
        capacity_ = std::exchange(other.capacity_, 0);
        reserved_ = std::exchange(other.reserved_, 0);
    }
    return *this;
}

XmlPlistData::~XmlPlistData() { Free(); }

namespace {

// Address space set aside for one element: more than any element the
// document's limits let through, and only address space until written.
constexpr size_t kDataAddressSpace = size_t(1) << 37;

size_t RoundUpToHugePages(size_t n) { return (n + kSxHugePageBytes - 1) / kSxHugePageBytes * kSxHugePageBytes; }

}  // namespace

bool XmlPlistData::Reserve(size_t more) {
    if (more <= capacity_ - size_) return true;
    if (more > kDataAddressSpace - size_) return false;
    const size_t needed = size_ + more;
    if (!data_) {
        // The decoded bytes never move once written: pages the kernel moves
        // are slow to read again on some virtual machines, and the pictures
        // in them are read right after. So the element's address space is
        // taken at once, at a huge-page boundary, and written into in place.
        data_ = static_cast<uint8_t*>(SxMapAtHugePage(kDataAddressSpace, PROT_NONE, true));
        if (!data_) return false;
        reserved_ = kDataAddressSpace;
    }
    const size_t capacity = std::min(reserved_, RoundUpToHugePages(std::max(needed, capacity_ * 2)));
    if (::mprotect(data_ + capacity_, capacity - capacity_, PROT_READ | PROT_WRITE) != 0) return false;
    capacity_ = capacity;
    return true;
}

void XmlPlistData::Release(std::string_view part) {
    if (!data_ || part.empty()) return;
    const auto* begin = reinterpret_cast<const uint8_t*>(part.data());
    if (begin < data_ || begin + part.size() > data_ + size_) return;
    const size_t page = size_t(::sysconf(_SC_PAGESIZE));
    const size_t first = (size_t(begin - data_) + page - 1) / page * page;
    const size_t last = (size_t(begin - data_) + part.size()) / page * page;
    if (first < last) (void)::madvise(data_ + first, last - first, MADV_DONTNEED);
}

void XmlPlistData::Free() {
    if (data_) ::munmap(data_, reserved_);
    data_ = nullptr;
    size_ = capacity_ = reserved_ = 0;
}

namespace {

bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }
bool DecodeText(std::string_view text, std::string* out) {
    out->clear();
    out->reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '<') return false;
        if (c != '&') {
            out->push_back(c);
            continue;
        }
        const size_t end = text.find(';', i);
        if (end == std::string_view::npos || end - i > 12) return false;
        const std::string_view name = text.substr(i + 1, end - i - 1);
        if (name == "amp") out->push_back('&');
        else if (name == "lt") out->push_back('<');
        else if (name == "gt") out->push_back('>');
        else if (name == "quot") out->push_back('"');
        else if (name == "apos") out->push_back('\'');
        else if (name.size() >= 2 && name[0] == '#') {
            const bool hex = name[1] == 'x';
            const std::string_view digits = name.substr(hex ? 2 : 1);
            if (digits.empty()) return false;
            uint32_t cp = 0;
            for (char d : digits) {
                int v;
                if (d >= '0' && d <= '9') v = d - '0';
                else if (hex && d >= 'a' && d <= 'f') v = d - 'a' + 10;
                else if (hex && d >= 'A' && d <= 'F') v = d - 'A' + 10;
                else return false;
                cp = cp * (hex ? 16 : 10) + uint32_t(v);
                if (cp > 0x10FFFF) return false;
            }
            if (cp == 0 || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
            if (cp < 0x80) {
                out->push_back(char(cp));
            } else if (cp < 0x800) {
                out->push_back(char(0xC0 | (cp >> 6)));
                out->push_back(char(0x80 | (cp & 0x3F)));
            } else if (cp < 0x10000) {
                out->push_back(char(0xE0 | (cp >> 12)));
                out->push_back(char(0x80 | ((cp >> 6) & 0x3F)));
                out->push_back(char(0x80 | (cp & 0x3F)));
            } else {
                out->push_back(char(0xF0 | (cp >> 18)));
                out->push_back(char(0x80 | ((cp >> 12) & 0x3F)));
                out->push_back(char(0x80 | ((cp >> 6) & 0x3F)));
                out->push_back(char(0x80 | (cp & 0x3F)));
            }
        } else {
            return false;
        }
        i = end;
    }
    return true;
}

std::optional<int64_t> ParseInteger(std::string_view text) {
    while (!text.empty() && IsSpace(text.front())) text.remove_prefix(1);
    while (!text.empty() && IsSpace(text.back())) text.remove_suffix(1);
    bool negative = false;
    if (!text.empty() && (text[0] == '-' || text[0] == '+')) {
        negative = text[0] == '-';
        text.remove_prefix(1);
    }
    if (text.empty()) return std::nullopt;
    uint64_t v = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        if (v > (uint64_t(INT64_MAX) - uint64_t(c - '0')) / 10) return std::nullopt;
        v = v * 10 + uint64_t(c - '0');
    }
    return negative ? -int64_t(v) : int64_t(v);
}

// A tag: <name ...>, </name> or <name .../>.
struct Tag {
    std::string name;
    bool closing = false;
    bool empty = false;
};

// Reads the root dictionary of an XML property list from a stream, holding
// only a small window of the text: tags and the text of strings, keys and
// numbers must fit in it, data elements are decoded as they pass.
class PlistReader {
public:
    explicit PlistReader(const XmlTextReader& read, size_t pieceBytes)
        : read_(read), piece_(std::max<size_t>(pieceBytes, 1)) {}

    // Reads the root dictionary into *values; false with the reason in *why.
    bool Read(XmlPlistEntries* values, std::string* why) {
        why_ = why;
        if (Fill(3) && Window().substr(0, 3) == "\xEF\xBB\xBF") pos_ += 3;
        Tag tag;
        if (!NextTag(&tag) || tag.closing || tag.empty || tag.name != "plist") return Fail("it is not a property list");
        if (!NextTag(&tag) || tag.closing || tag.name != "dict")
            return Fail("its root is not a dictionary");
        if (!tag.empty && !ReadEntries(values)) return false;
        if (!NextTag(&tag) || !tag.closing || tag.name != "plist") return Fail("the property list does not end");
        SkipMisc();
        if (bad_ || Fill(1)) return Fail("there is text after the property list");
        return !inputFailed_ || Fail("the file could not be read to its end");
    }

    bool inputFailed() const { return inputFailed_; }

private:
    // Longest tag, comment or run of white space between tags, and longest
    // text of a key, string or number.
    static constexpr size_t kMaxToken = size_t(1) << 20;
    static constexpr size_t kMaxText = size_t(64) << 20;

    bool Fail(const std::string& reason) {
        if (why_->empty()) *why_ = inputFailed_ ? "the file could not be read" : reason;
        return false;
    }

    std::string_view Window() const { return std::string_view(buffer_.data() + pos_, end_ - pos_); }

    // Makes at least `want` bytes of text available from the position, as
    // far as the text goes; false when fewer are left (or the read failed).
    bool Fill(size_t want) {
        while (end_ - pos_ < want && !atEnd_) {
            if (pos_ > 0) {
                std::memmove(buffer_.data(), buffer_.data() + pos_, end_ - pos_);
                end_ -= pos_;
                pos_ = 0;
            }
            const size_t room = std::max(want, piece_);
            if (buffer_.size() < room) buffer_.resize(room);
            const int64_t got = read_(buffer_.data() + end_, buffer_.size() - end_);
            if (got < 0) inputFailed_ = true;
            if (got <= 0) atEnd_ = true;
            else end_ += size_t(got);
        }
        return end_ - pos_ >= want;
    }

    // Where `needle` starts at or after `from` bytes past the position,
    // looking at most `limit` bytes ahead; npos when it is not there.
    size_t Find(std::string_view needle, size_t from, size_t limit) {
        size_t searched = from;
        for (;;) {
            const std::string_view window = Window().substr(0, limit);
            const size_t at = window.find(needle, searched);
            if (at != std::string_view::npos) return at;
            if (window.size() >= limit || atEnd_) return std::string_view::npos;
            if (window.size() >= needle.size()) searched = std::max(searched, window.size() - needle.size() + 1);
            Fill(std::min(limit, window.size() + piece_));
        }
    }

    // White space, the XML declaration, processing instructions, comments and
    // the document type, each at most kMaxToken long.
    void SkipMisc() {
        for (;;) {
            size_t skipped = 0;
            while (Fill(1) && IsSpace(buffer_[pos_])) {
                ++pos_;
                if (++skipped > kMaxToken) {
                    bad_ = true;
                    return;
                }
            }
            Fill(9);
            const std::string_view rest = Window();
            size_t end = std::string_view::npos;
            if (rest.substr(0, 2) == "<?") end = Skip("?>");
            else if (rest.substr(0, 4) == "<!--") end = Skip("-->");
            else if (rest.substr(0, 9) == "<!DOCTYPE") {
                end = Find(">", 0, kMaxToken);
                if (end != std::string_view::npos && Window().substr(0, end).find('[') != std::string_view::npos)
                    end = std::string_view::npos;  // an internal subset is not accepted
                else if (end != std::string_view::npos) ++end;
            } else {
                return;
            }
            if (end == std::string_view::npos) {
                bad_ = true;
                return;
            }
            pos_ += end;
        }
    }

    size_t Skip(std::string_view terminator) {
        const size_t at = Find(terminator, 2, kMaxToken);
        return at == std::string_view::npos ? at : at + terminator.size();
    }

    bool NextTag(Tag* tag) {
        SkipMisc();
        if (bad_ || !Fill(1) || buffer_[pos_] != '<') return false;
        const size_t end = Find(">", 0, kMaxToken);
        if (end == std::string_view::npos) return false;
        std::string_view inside = Window().substr(1, end - 1);
        *tag = Tag();
        if (!inside.empty() && inside.front() == '/') {
            tag->closing = true;
            inside.remove_prefix(1);
        }
        if (!inside.empty() && inside.back() == '/') {
            if (tag->closing) return false;
            tag->empty = true;
            inside.remove_suffix(1);
        }
        size_t nameEnd = 0;
        while (nameEnd < inside.size() && !IsSpace(inside[nameEnd])) ++nameEnd;
        tag->name = std::string(inside.substr(0, nameEnd));
        pos_ += end + 1;
        if (tag->name.empty() || (tag->closing && nameEnd != inside.size())) return false;
        return true;
    }

    // The text up to </name>, leaving the position after it.
    bool Content(std::string_view name, std::string* text) {
        const size_t end = Find("</", 0, kMaxText);
        if (end == std::string_view::npos) return false;
        text->assign(Window().substr(0, end));
        pos_ += end;
        return EndTag(name);
    }

    bool EndTag(std::string_view name) {
        Tag tag;
        return NextTag(&tag) && tag.closing && tag.name == name;
    }

    // Decodes the text of a data element as it passes, up to </data>.
    bool DataContent(XmlPlistData* out, bool* sound) {
        SxBase64Decoder decoder;
        *sound = true;
        for (;;) {
            if (!Fill(1)) return false;
            std::string_view window = Window();
            const size_t at = window.find('<');
            if (at != std::string_view::npos) window = window.substr(0, at);
            if (*sound) {
                size_t written = 0;
                if (!out->Reserve(SxBase64Decoder::MaxDecodedSize(window.size()))) throw std::bad_alloc();
                *sound = decoder.Decode(window, out->end(), &written);
                out->Grow(written);
            }
            pos_ += window.size();
            if (at != std::string_view::npos) break;
        }
        if (!decoder.Complete()) *sound = false;
        return EndTag("data");
    }

    // Skips a container up to its matching end tag.
    bool SkipContainer(std::string_view name) {
        std::vector<std::string> open{std::string(name)};
        while (!open.empty()) {
            for (;;) {
                if (!Fill(1)) return false;
                const size_t next = Window().find('<');
                if (next != std::string_view::npos) {
                    pos_ += next;
                    break;
                }
                pos_ = end_;
            }
            Tag tag;
            if (!NextTag(&tag)) return false;
            if (tag.closing) {
                if (tag.name != open.back()) return false;
                open.pop_back();
            } else if (!tag.empty) {
                open.push_back(tag.name);
                if (open.size() > 64) return false;
            }
        }
        return true;
    }

    bool ReadEntries(XmlPlistEntries* values) {
        for (;;) {
            Tag tag;
            if (!NextTag(&tag)) return Fail("a dictionary entry is malformed");
            if (tag.closing) {
                if (tag.name != "dict") return Fail("the dictionary does not end");
                return true;
            }
            std::string key;
            std::string text;
            if (tag.name != "key") return Fail("a dictionary value has no key");
            if (!tag.empty) {
                if (!Content("key", &text) || !DecodeText(text, &key)) return Fail("a key is malformed");
            }
            if (values->count(key)) return Fail("the key \"" + key + "\" appears twice");
            XmlPlistEntry value;
            if (!NextTag(&tag) || tag.closing) return Fail("the key \"" + key + "\" has no value");
            const std::string type = tag.name;
            bool ok = true;
            if (type == "integer") {
                value.kind = XmlPlistEntry::Kind::Integer;
                ok = !tag.empty && Content(type, &text);
                if (ok) {
                    value.integer = ParseInteger(text);
                    if (!value.integer) return Fail("\"" + key + "\" is not a whole number in range");
                }
            } else if (type == "string") {
                value.kind = XmlPlistEntry::Kind::String;
                if (!tag.empty) ok = Content(type, &text) && DecodeText(text, &value.text);
            } else if (type == "data") {
                value.kind = XmlPlistEntry::Kind::Data;
                if (!tag.empty) {
                    bool sound = true;
                    ok = DataContent(&value.data, &sound);
                    if (ok && !sound) return Fail("the data of \"" + key + "\" is not sound base64");
                }
            } else if (type == "real" || type == "date") {
                if (!tag.empty) ok = Content(type, &text);
            } else if (type == "true" || type == "false") {
                ok = tag.empty;
            } else if (type == "dict" || type == "array") {
                if (!tag.empty) ok = SkipContainer(type);
            } else {
                return Fail("the value of \"" + key + "\" has an unknown type");
            }
            if (!ok) return Fail("the value of \"" + key + "\" is malformed");
            values->emplace(std::move(key), std::move(value));
        }
    }

    const XmlTextReader& read_;
    size_t piece_;
    std::vector<char> buffer_;
    size_t pos_ = 0, end_ = 0;  // the window [pos_, end_) of buffer_
    bool atEnd_ = false;
    bool inputFailed_ = false;
    bool bad_ = false;
    std::string* why_ = nullptr;
};

}  // namespace

SxStatus<XmlPlistError> ReadXmlPlistDictionary(const XmlTextReader& read, XmlPlistEntries* entries,
                                               size_t pieceBytes) {
    try {
        std::string why;
        PlistReader reader(read, pieceBytes);
        if (reader.Read(entries, &why)) return SxStatus<XmlPlistError>::Ok();
        if (reader.inputFailed()) return SxStatus<XmlPlistError>::Make(XmlPlistError::ReadFailed, why);
        return SxStatus<XmlPlistError>::Make(XmlPlistError::Malformed, why);
    } catch (const std::bad_alloc&) {
        return SxStatus<XmlPlistError>::Make(XmlPlistError::OutOfMemory, "there is not enough memory");
    }
}

SxStatus<XmlPlistError> ReadXmlPlistDictionary(std::string_view text, XmlPlistEntries* entries) {
    return ReadXmlPlistDictionary(
        [&text](char* out, size_t n) {
            n = std::min(n, text.size());
            std::memcpy(out, text.data(), n);
            text.remove_prefix(n);
            return int64_t(n);
        },
        entries);
}

}  // namespace SxPlatform
