// Project documents: a streamed XML property-list writer and a small reader
// of the plain property lists the document uses.

#include "Document/ProjectDocument.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <functional>
#include <map>
#include <new>
#include <optional>
#include <utility>

#include <sys/mman.h>
#include <unistd.h>

#include "Document/LayerArchiveInPlace.h"
#include "Foundation/SxFiles.h"
#include "Foundation/SxKeyedArchive.h"
#include "Image/Core/SxBase64.h"
#include "Image/Core/SxPagesInPlace.h"

namespace {

constexpr const char* kPhotoKey = "origPhotoData";
constexpr const char* kWidthKey = "origWidth";
constexpr const char* kHeightKey = "origHeight";
constexpr const char* kBufferSizeKey = "bufferSize";
constexpr const char* kImagePathKey = "imagePath";
constexpr const char* kEffectKey = "currentEffect";
constexpr const char* kPresetKey = "effectPresetData";
constexpr const char* kLayersKey = "layerManagerData";

constexpr int32_t kEffectCount = 3;
// Base64 characters per line inside a data element.
constexpr size_t kBase64Line = 68;

DocumentError Bad(const std::string& reason) {
    return DocumentError::Make(DocumentErrorCode::BadDocument, "This project document is damaged: " + reason + ".");
}

DocumentError NoMemory(const char* what) {
    return DocumentError::Make(DocumentErrorCode::OutOfMemory,
                               std::string("There is not enough memory ") + what + " this project document.");
}

// ---- Writing ----

// The length of the character at s[0] when it is UTF-8 other than NUL (with
// forXml also other than the control characters and non-characters XML 1.0
// cannot carry), else 0.
size_t CharacterLength(const unsigned char* s, size_t n, bool forXml) {
    const unsigned char c = s[0];
    if (c < 0x80) return (c == 0 || (forXml && c < 0x20 && c != '\t' && c != '\n' && c != '\r')) ? 0 : 1;
    size_t extra;
    uint32_t cp;
    if ((c & 0xE0) == 0xC0) extra = 1, cp = c & 0x1F;
    else if ((c & 0xF0) == 0xE0) extra = 2, cp = c & 0x0F;
    else if ((c & 0xF8) == 0xF0) extra = 3, cp = c & 0x07;
    else return 0;
    if (n <= extra) return 0;
    for (size_t k = 1; k <= extra; ++k) {
        if ((s[k] & 0xC0) != 0x80) return 0;
        cp = (cp << 6) | (s[k] & 0x3F);
    }
    static constexpr uint32_t kMinimum[4] = {0, 0x80, 0x800, 0x10000};
    if (cp < kMinimum[extra] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
    if (forXml && (cp == 0xFFFE || cp == 0xFFFF)) return 0;
    return extra + 1;
}

// Whether text is UTF-8 without NUL characters; with forXml also without
// the other control characters XML 1.0 cannot carry.
bool IsText(std::string_view text, bool forXml) {
    const auto* s = reinterpret_cast<const unsigned char*>(text.data());
    for (size_t i = 0, length; i < text.size(); i += length) {
        length = CharacterLength(s + i, text.size() - i, forXml);
        if (length == 0) return false;
    }
    return true;
}

bool XmlCarries(std::string_view text) { return IsText(text, true); }

}  // namespace

bool IsArchivableText(std::string_view text) { return IsText(text, false); }

std::string StorableText(std::string_view text, bool forXml) {
    std::string out;
    out.reserve(text.size());
    const auto* s = reinterpret_cast<const unsigned char*>(text.data());
    for (size_t i = 0; i < text.size();) {
        const size_t length = CharacterLength(s + i, text.size() - i, forXml);
        if (length == 0) {
            out.append("\xEF\xBF\xBD");  // U+FFFD for each byte that cannot stand
            ++i;
        } else {
            out.append(text.substr(i, length));
            i += length;
        }
    }
    return out;
}

namespace {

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
class Base64LineSink : public SxPlatform::ByteSink {
public:
    explicit Base64LineSink(SxPlatform::ByteSink* out)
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

    SxPlatform::ByteSink* out_;
    std::unique_ptr<char[]> chunk_;  // kChunk and one more batch of lines
    std::unique_ptr<char[]> batch_;  // the digits of a batch of lines
    char* end_;
    unsigned char triple_[3] = {0, 0, 0};
    size_t have_ = 0;
    size_t used_ = 0;  // characters on the current line
};

// ---- Reading ----

// Decoded data in a mapping of its own that grows in place or is moved by
// the kernel (never copied), so that an element of gigabytes is held once.
class DecodedData {
public:
    DecodedData() = default;
    DecodedData(DecodedData&& other) noexcept
        : data_(std::exchange(other.data_, nullptr)),
          size_(std::exchange(other.size_, 0)),
          capacity_(std::exchange(other.capacity_, 0)) {}
    DecodedData& operator=(DecodedData&& other) noexcept {
        if (this != &other) {
            Free();
            data_ = std::exchange(other.data_, nullptr);
            size_ = std::exchange(other.size_, 0);
            capacity_ = std::exchange(other.capacity_, 0);
        }
        return *this;
    }
    ~DecodedData() { Free(); }

    // Room for `more` bytes after the end; false without the memory.
    bool Reserve(size_t more) {
        if (more <= capacity_ - size_) return true;
        if (more > SIZE_MAX / 2 - size_) return false;
        const size_t page = size_t(::sysconf(_SC_PAGESIZE));
        size_t capacity = std::max({size_ + more, capacity_ * 2, size_t(1) << 20});
        capacity = (capacity + page - 1) / page * page;
        void* p = data_ ? ::mremap(data_, capacity_, capacity, MREMAP_MAYMOVE)
                        : ::mmap(nullptr, capacity, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (p == MAP_FAILED) return false;
        data_ = static_cast<uint8_t*>(p);
        capacity_ = capacity;
        // Huge pages for the whole mapping: advice on a part of it would
        // split it, and mremap moves only a mapping that is one piece.
        (void)::madvise(data_, capacity_, MADV_HUGEPAGE);
        return true;
    }
    uint8_t* end() { return data_ + size_; }
    void Grow(size_t n) { size_ += n; }
    std::string_view view() const {
        return data_ ? std::string_view(reinterpret_cast<const char*>(data_), size_) : std::string_view();
    }
    // Gives back the memory of the whole pages inside `part` (a view into
    // this data that is not read again).
    void Release(std::string_view part) {
        if (!data_ || part.empty()) return;
        const auto* begin = reinterpret_cast<const uint8_t*>(part.data());
        if (begin < data_ || begin + part.size() > data_ + size_) return;
        const size_t page = size_t(::sysconf(_SC_PAGESIZE));
        const size_t first = (size_t(begin - data_) + page - 1) / page * page;
        const size_t last = (size_t(begin - data_) + part.size()) / page * page;
        if (first < last) (void)::madvise(data_ + first, last - first, MADV_DONTNEED);
    }

private:
    void Free() {
        if (data_) ::munmap(data_, capacity_);
        data_ = nullptr;
        size_ = capacity_ = 0;
    }
    uint8_t* data_ = nullptr;
    size_t size_ = 0;
    size_t capacity_ = 0;
};

// One value of the root dictionary. Containers and the other scalar types
// are kept only by their kind.
struct Value {
    enum class Kind { Integer, String, Data, Other };
    Kind kind = Kind::Other;
    std::optional<int64_t> integer;  // nullopt for an integer out of range
    std::string text;                // a string's text
    DecodedData data;                // decoded data
};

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
// A tag: <name ...>, </name> or <name .../>.
struct Tag {
    std::string name;
    bool closing = false;
    bool empty = false;
};

// Where the reader's text comes from, front to back.
class TextInput {
public:
    virtual ~TextInput() = default;
    // Up to n bytes; 0 at the end, -1 when the read fails.
    virtual int64_t Read(char* out, size_t n) = 0;
};

class MemoryInput : public TextInput {
public:
    explicit MemoryInput(std::string_view bytes) : bytes_(bytes) {}
    int64_t Read(char* out, size_t n) override {
        n = std::min(n, bytes_.size());
        std::memcpy(out, bytes_.data(), n);
        bytes_.remove_prefix(n);
        return int64_t(n);
    }

private:
    std::string_view bytes_;
};

class FileInput : public TextInput {
public:
    explicit FileInput(SxPlatform::FileReader* file) : file_(file) {}
    int64_t Read(char* out, size_t n) override { return file_->Read(out, n); }

private:
    SxPlatform::FileReader* file_;
};

class CallerInput : public TextInput {
public:
    explicit CallerInput(const ProjectTextReader& read) : read_(read) {}
    int64_t Read(char* out, size_t n) override { return read_(out, n); }

private:
    const ProjectTextReader& read_;
};

// Reads the root dictionary of an XML property list from a stream, holding
// only a small window of the text: tags and the text of strings, keys and
// numbers must fit in it, data elements are decoded as they pass.
class PlistReader {
public:
    explicit PlistReader(TextInput* input, size_t pieceBytes = kPiece)
        : input_(input), piece_(std::max<size_t>(pieceBytes, 1)) {}

    // Reads the root dictionary into *values; false with the reason in *why.
    bool Read(std::map<std::string, Value, std::less<>>* values, std::string* why) {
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
    static constexpr size_t kPiece = size_t(4) << 20;  // read at a time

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
            const int64_t got = input_->Read(buffer_.data() + end_, buffer_.size() - end_);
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
    bool DataContent(DecodedData* out, bool* sound) {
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

    bool ReadEntries(std::map<std::string, Value, std::less<>>* values) {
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
            Value value;
            if (!NextTag(&tag) || tag.closing) return Fail("the key \"" + key + "\" has no value");
            const std::string type = tag.name;
            bool ok = true;
            if (type == "integer") {
                value.kind = Value::Kind::Integer;
                ok = !tag.empty && Content(type, &text);
                if (ok) {
                    value.integer = ParseInteger(text);
                    if (!value.integer) return Fail("\"" + key + "\" is not a whole number in range");
                }
            } else if (type == "string") {
                value.kind = Value::Kind::String;
                if (!tag.empty) ok = Content(type, &text) && DecodeText(text, &value.text);
            } else if (type == "data") {
                value.kind = Value::Kind::Data;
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

    TextInput* input_;
    size_t piece_;
    std::vector<char> buffer_;
    size_t pos_ = 0, end_ = 0;  // the window [pos_, end_) of buffer_
    bool atEnd_ = false;
    bool inputFailed_ = false;
    bool bad_ = false;
    std::string* why_ = nullptr;
};
using Values = std::map<std::string, Value, std::less<>>;

// The entry under key of the asked kind, or the reason it is not there.
const Value* Entry(const Values& values, const char* key, Value::Kind kind, DocumentError* error) {
    static constexpr const char* kKindNames[] = {"a whole number", "text", "data", "other"};
    const auto it = values.find(key);
    if (it == values.end()) {
        if (error->ok()) *error = Bad(std::string("\"") + key + "\" is missing");
        return nullptr;
    }
    if (it->second.kind != kind) {
        if (error->ok()) *error = Bad(std::string("\"") + key + "\" is not " + kKindNames[int(kind)]);
        return nullptr;
    }
    return &it->second;
}

}  // namespace

namespace {

constexpr std::string_view kHead =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
    "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" "
    "\"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n"
    "<plist version=\"1.0\">\n<dict>\n";
constexpr std::string_view kTail = "</dict>\n</plist>\n";

// What a document is written from: the checked texts and the two archives.
struct ProjectParts {
    std::shared_ptr<const SxPlatform::ArchiveBlob> photo, layers;
    std::string width, height, bufferSize, effect;
    std::string imagePath, effectPresetData;
};

DocumentError PrepareParts(const ProjectSource& source, ProjectParts* parts) {
    if (!source.photo || source.photo->width <= 0 || source.photo->height <= 0 || !source.photo->pixels)
        return DocumentError::Make(DocumentErrorCode::NoPhoto, "No photo is open.");
    try {
        parts->photo = source.photo->CreateArchiveBlob();
        parts->layers = source.layerArchive ? source.layerArchive
                                            : std::make_shared<SxPlatform::BorrowedBlob>(source.layerManagerData);
        if (!parts->photo) return NoMemory("to write");
        parts->width = std::to_string(source.photo->width);
        parts->height = std::to_string(source.photo->height);
        parts->bufferSize = std::to_string(source.bufferSize);
        parts->effect = std::to_string(source.currentEffect);
        // Every open replaces the stored path by the document's own, so a
        // path XML cannot carry is stored with those characters replaced; so
        // are look settings carried over from a document (which only ever
        // hold numbers and names of their own).
        parts->imagePath = XmlCarries(source.imagePath) ? std::string(source.imagePath)
                                                          : StorableText(source.imagePath, true);
        parts->effectPresetData = XmlCarries(source.effectPresetData) ? std::string(source.effectPresetData)
                                                                        : StorableText(source.effectPresetData, true);
        return DocumentError::Ok();
    } catch (const std::bad_alloc&) {
        return NoMemory("to write");
    }
}

size_t DocumentSize(const ProjectParts& parts) {
    auto keySize = [](const char* key) { return std::strlen(key) + 13; };  // \t<key>..</key>\n
    return kHead.size() + kTail.size() +                                   //
           keySize(kPhotoKey) + 17 + Base64Size(size_t(parts.photo->Size())) +
           keySize(kWidthKey) + 21 + parts.width.size() +  //
           keySize(kHeightKey) + 21 + parts.height.size() +
           keySize(kBufferSizeKey) + 21 + parts.bufferSize.size() +
           keySize(kImagePathKey) + 19 + EscapedSize(parts.imagePath) +
           keySize(kEffectKey) + 21 + parts.effect.size() +
           keySize(kPresetKey) + 19 + EscapedSize(parts.effectPresetData) +
           keySize(kLayersKey) + 17 + Base64Size(size_t(parts.layers->Size()));
}

DocumentError WriteParts(const ProjectParts& parts, SxPlatform::ByteSink& sink) {
    std::string text;  // the small pieces between the data elements
    auto flush = [&] {
        const bool ok = sink.Append(text);
        text.clear();
        return ok;
    };
    auto key = [&](const char* name) { text.append("\t<key>").append(name).append("</key>\n"); };
    auto data = [&](const char* name, const SxPlatform::ArchiveBlob& blob) {
        key(name);
        text.append("\t<data>\n");
        if (!flush()) return false;
        Base64LineSink base64(&sink);
        if (!blob.WriteTo(base64) || !base64.Finish()) return false;
        text.append("\t</data>\n");
        return true;
    };
    auto integer = [&](const char* name, const std::string& value) {
        key(name);
        text.append("\t<integer>").append(value).append("</integer>\n");
    };
    auto string = [&](const char* name, std::string_view value) {
        key(name);
        text.append("\t<string>");
        AppendEscaped(&text, value);
        text.append("</string>\n");
    };
    try {
        text.append(kHead);
        bool ok = data(kPhotoKey, *parts.photo);
        if (ok) {
            integer(kWidthKey, parts.width);
            integer(kHeightKey, parts.height);
            integer(kBufferSizeKey, parts.bufferSize);
            string(kImagePathKey, parts.imagePath);
            integer(kEffectKey, parts.effect);
            string(kPresetKey, parts.effectPresetData);
            ok = data(kLayersKey, *parts.layers);
        }
        if (ok) {
            text.append(kTail);
            ok = flush();
        }
        if (!ok) return DocumentError::Make(DocumentErrorCode::WriteFailed, "The project document could not be written.");
        return DocumentError::Ok();
    } catch (const std::bad_alloc&) {
        return NoMemory("to write");
    }
}

}  // namespace

DocumentError WriteProjectDocument(const ProjectSource& source, SxPlatform::ByteSink& sink) {
    ProjectParts parts;
    const DocumentError prepared = PrepareParts(source, &parts);
    if (!prepared.ok()) return prepared;
    return WriteParts(parts, sink);
}

DocumentError ProjectDocumentBytes(const ProjectSource& source, std::string* out) {
    ProjectParts parts;
    const DocumentError prepared = PrepareParts(source, &parts);
    if (!prepared.ok()) return prepared;
    try {
        std::string xml;
        xml.reserve(DocumentSize(parts));
        SxPlatform::StringSink sink(&xml);
        const DocumentError written = WriteParts(parts, sink);
        if (!written.ok()) return written;
        *out = std::move(xml);
        return DocumentError::Ok();
    } catch (const std::bad_alloc&) {
        return NoMemory("to write");
    }
}

namespace {

DocumentError ParseDocument(TextInput* input, Values* values, size_t pieceBytes = size_t(4) << 20) {
    try {
        std::string why;
        PlistReader reader(input, pieceBytes);
        if (reader.Read(values, &why)) return DocumentError::Ok();
        if (reader.inputFailed())
            return DocumentError::Make(DocumentErrorCode::ReadFailed,
                                       "The project document could not be read. The file cannot be read.");
        return Bad(why);
    } catch (const std::bad_alloc&) {
        return NoMemory("to open");
    }
}

// Checks the parsed entries and decodes the archives; the decoded data
// elements are dropped as soon as they have been read.
DocumentError CheckDocument(Values values, ProjectContents* out) {
    try {
        std::string why;
        DocumentError error;
        const Value* photoData = Entry(values, kPhotoKey, Value::Kind::Data, &error);
        const Value* width = Entry(values, kWidthKey, Value::Kind::Integer, &error);
        const Value* height = Entry(values, kHeightKey, Value::Kind::Integer, &error);
        const Value* bufferSize = Entry(values, kBufferSizeKey, Value::Kind::Integer, &error);
        const Value* imagePath = Entry(values, kImagePathKey, Value::Kind::String, &error);
        const Value* effect = Entry(values, kEffectKey, Value::Kind::Integer, &error);
        const Value* preset = Entry(values, kPresetKey, Value::Kind::String, &error);
        Entry(values, kLayersKey, Value::Kind::Data, &error);
        if (!error.ok()) return error;

        for (const Value* size : {width, height}) {
            const int64_t v = *size->integer;
            if (v <= 0 || v > kSxMaxImportPixelCount)
                return Bad("the photo size " + std::to_string(v) + " is not a size a photo can have");
        }
        if (*width->integer * *height->integer > kSxMaxImportPixelCount) return Bad("the photo is too large");
        if (*bufferSize->integer < 0 || *bufferSize->integer > INT32_MAX)
            return Bad("\"bufferSize\" " + std::to_string(*bufferSize->integer) + " is out of range");
        if (*effect->integer < 0 || *effect->integer >= kEffectCount)
            return Bad("the effect index " + std::to_string(*effect->integer) + " is not 0, 1 or 2");

        // The decoded elements are not read again once their pictures have
        // been read: the pixels of each are moved out of them, not copied.
        std::unique_ptr<SxImageRgbaBytes> photo(
            SxImageFromArchivedDataInPlace(photoData->data.view()));
        if (!photo) return Bad("the photo is not an image archive");
        if (photo->width <= 0 || photo->height <= 0 || !photo->pixels) return Bad("the photo has no pixels");
        values.erase(kPhotoKey);  // the archive is no longer needed

        ProjectContents contents;
        // Each layer archive's memory goes back once its layer has been read.
        DecodedData& layerData = values.find(kLayersKey)->second.data;
        if (!ReadLayerStackInPlace(layerData.view(), photo->width, photo->height, &contents.layers, &why,
                                   [&layerData](std::string_view done) { layerData.Release(done); }))
            return DocumentError::Make(DocumentErrorCode::BadDocument, why);
        contents.photo = std::move(photo);
        contents.currentEffect = int32_t(*effect->integer);
        contents.bufferSize = int32_t(*bufferSize->integer);
        contents.effectPresetData = preset->text;
        contents.imagePath = imagePath->text;
        *out = std::move(contents);
        return DocumentError::Ok();
    } catch (const std::bad_alloc&) {
        return NoMemory("to open");
    }
}

}  // namespace

DocumentError ReadProjectDocument(std::string_view bytes, ProjectContents* out) {
    MemoryInput input(bytes);
    Values values;
    const DocumentError parsed = ParseDocument(&input, &values);
    if (!parsed.ok()) return parsed;
    return CheckDocument(std::move(values), out);
}

DocumentError ReadProjectStream(const ProjectTextReader& read, ProjectContents* out, size_t pieceBytes) {
    CallerInput input(read);
    Values values;
    const DocumentError parsed = ParseDocument(&input, &values, pieceBytes);
    if (!parsed.ok()) return parsed;
    return CheckDocument(std::move(values), out);
}

DocumentError ReadProjectFile(const std::string& path, ProjectContents* out) {
    SxPlatform::FileError fileError = SxPlatform::FileError::None;
    const std::unique_ptr<SxPlatform::FileReader> file = SxPlatform::FileReader::Open(path, &fileError);
    if (!file)
        return DocumentError::Make(DocumentErrorCode::ReadFailed,
                                   std::string("The project document could not be read. ") +
                                       SxPlatform::FileErrorMessage(fileError));
    // Read as it passes: only the decoded data elements are held.
    FileInput input(file.get());
    Values values;
    const DocumentError parsed = ParseDocument(&input, &values);
    if (!parsed.ok()) return parsed;
    return CheckDocument(std::move(values), out);
}

DocumentError WriteProjectFile(const std::string& path, const ProjectSource& source) {
    ProjectParts parts;
    const DocumentError prepared = PrepareParts(source, &parts);
    if (!prepared.ok()) return prepared;
    DocumentError written;
    std::string why;
    const bool ok = SxPlatform::WriteFileAtomically(
        path,
        [&](SxPlatform::ByteSink& sink) {
            written = WriteParts(parts, sink);
            return written.ok();
        },
        &why);
    if (ok) return DocumentError::Ok();
    // A failure of the making itself (memory) rather than of the file.
    if (!written.ok() && written.code != DocumentErrorCode::WriteFailed) return written;
    return DocumentError::Make(DocumentErrorCode::WriteFailed, "The project document could not be saved. " + why);
}

DocumentError WriteProjectFile(const std::string& path, std::string_view bytes) {
    std::string why;
    if (!SxPlatform::WriteFileAtomically(path, bytes, &why))
        return DocumentError::Make(DocumentErrorCode::WriteFailed, "The project document could not be saved. " + why);
    return DocumentError::Ok();
}
