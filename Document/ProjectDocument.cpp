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

#include "Foundation/SxFiles.h"
#include "Foundation/SxKeyedArchive.h"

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
constexpr char kBase64Digits[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

DocumentError Bad(const std::string& reason) {
    return DocumentError::Make(DocumentErrorCode::BadDocument, "This project document is damaged: " + reason + ".");
}

DocumentError NoMemory(const char* what) {
    return DocumentError::Make(DocumentErrorCode::OutOfMemory,
                               std::string("There is not enough memory ") + what + " this project document.");
}

// ---- Writing ----

// Whether text is UTF-8 without NUL characters; with forXml also without
// the other control characters XML 1.0 cannot carry.
bool IsText(std::string_view text, bool forXml) {
    const auto* s = reinterpret_cast<const unsigned char*>(text.data());
    const size_t n = text.size();
    for (size_t i = 0; i < n;) {
        const unsigned char c = s[i];
        if (c < 0x80) {
            if (c == 0 || (forXml && c < 0x20 && c != '\t' && c != '\n' && c != '\r')) return false;
            ++i;
            continue;
        }
        int extra;
        uint32_t cp;
        if ((c & 0xE0) == 0xC0) extra = 1, cp = c & 0x1F;
        else if ((c & 0xF0) == 0xE0) extra = 2, cp = c & 0x0F;
        else if ((c & 0xF8) == 0xF0) extra = 3, cp = c & 0x07;
        else return false;
        if (n - i <= size_t(extra)) return false;
        for (int k = 1; k <= extra; ++k) {
            if ((s[i + k] & 0xC0) != 0x80) return false;
            cp = (cp << 6) | (s[i + k] & 0x3F);
        }
        static constexpr uint32_t kMinimum[4] = {0, 0x80, 0x800, 0x10000};
        if (cp < kMinimum[extra] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
        if (forXml && (cp == 0xFFFE || cp == 0xFFFF)) return false;
        i += size_t(extra) + 1;
    }
    return true;
}

bool XmlCarries(std::string_view text) { return IsText(text, true); }

}  // namespace

bool IsArchivableText(std::string_view text) { return IsText(text, false); }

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
        : out_(out), chunk_(new char[kChunk + kBase64Line + 2]), end_(chunk_.get()) {}

    bool Append(std::string_view data) override {
        const auto* s = reinterpret_cast<const unsigned char*>(data.data());
        const size_t n = data.size();
        size_t i = 0;
        while (i < n) {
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

    void Quad(size_t bytes) {
        const uint32_t v = (uint32_t(triple_[0]) << 16) | (uint32_t(triple_[1]) << 8) | triple_[2];
        if (used_ == 0) *end_++ = '\t';
        end_[0] = kBase64Digits[(v >> 18) & 63];
        end_[1] = kBase64Digits[(v >> 12) & 63];
        end_[2] = bytes > 1 ? kBase64Digits[(v >> 6) & 63] : '=';
        end_[3] = bytes > 2 ? kBase64Digits[v & 63] : '=';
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
    std::unique_ptr<char[]> chunk_;  // kChunk and one more line
    char* end_;
    unsigned char triple_[3] = {0, 0, 0};
    size_t have_ = 0;
    size_t used_ = 0;  // characters on the current line
};

// ---- Reading ----

// One value of the root dictionary. Containers and the other scalar types
// are kept only by their kind.
struct Value {
    enum class Kind { Integer, String, Data, Other };
    Kind kind = Kind::Other;
    std::optional<int64_t> integer;  // nullopt for an integer out of range
    std::string bytes;               // string text or decoded data
};

int Base64Digit(unsigned char c) {
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    if (c == '+') return 62;
    if (c == '/') return 63;
    return -1;
}

bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// Decodes base64 (white space anywhere, padding only at the end) straight
// into *out, piece by piece; `consumed` is told after each piece how much of
// the text has been read.
bool DecodeBase64(std::string_view text, std::string* out, const std::function<void(size_t)>& consumed = {}) {
    constexpr size_t kPiece = size_t(8) << 20;
    // -1 not base64, -2 white space, -3 padding, else the digit's value.
    static const auto kTable = [] {
        std::array<int8_t, 256> table{};
        table.fill(-1);
        for (int c = 0; c < 256; ++c) {
            if (IsSpace(char(c))) table[size_t(c)] = -2;
            else if (c == '=') table[size_t(c)] = -3;
            else if (Base64Digit(static_cast<unsigned char>(c)) >= 0) table[size_t(c)] = int8_t(Base64Digit(static_cast<unsigned char>(c)));
        }
        return table;
    }();
    // Decoded through a small buffer, so that the output's memory is taken
    // only as it fills while the text's is given back.
    out->clear();
    out->reserve(text.size() / 4 * 3 + 3);
    char buffer[1 << 16];
    char* o = buffer;
    char* const flushAt = buffer + sizeof buffer - 3;
    uint32_t quad = 0;
    int have = 0, padding = 0;
    const auto* s = reinterpret_cast<const unsigned char*>(text.data());
    for (size_t start = 0; start < text.size(); start += kPiece) {
        const size_t stop = std::min(text.size(), start + kPiece);
        for (size_t i = start; i < stop; ++i) {
            if (o >= flushAt) {
                out->append(buffer, size_t(o - buffer));
                o = buffer;
            }
            const int v = kTable[s[i]];
            if (v >= 0) {
                if (padding) return false;
                quad = (quad << 6) | uint32_t(v);
                if (++have == 4) {
                    *o++ = char(quad >> 16);
                    *o++ = char(quad >> 8);
                    *o++ = char(quad);
                    have = 0;
                    quad = 0;
                }
            } else if (v == -3) {
                if (have < 2) return false;
                ++padding;
                quad <<= 6;
                if (++have == 4) {
                    *o++ = char(quad >> 16);
                    if (padding == 1) *o++ = char(quad >> 8);
                    have = 0;
                }
            } else if (v == -1) {
                return false;
            }
        }
        if (consumed) consumed(stop);
    }
    out->append(buffer, size_t(o - buffer));
    return have == 0;
}

// Text between tags, with the predefined and numeric character references.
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
    std::string_view name;
    bool closing = false;
    bool empty = false;
};

class PlistReader {
public:
    // `release`, when given, is told the ranges of the text that have been
    // read and are not looked at again.
    explicit PlistReader(std::string_view text, std::function<void(size_t, size_t)> release = {})
        : s_(text), release_(std::move(release)) {}

    // Reads the root dictionary into *values; false with the reason in *why.
    bool Read(std::map<std::string, Value, std::less<>>* values, std::string* why) {
        why_ = why;
        if (s_.substr(0, 3) == "\xEF\xBB\xBF") pos_ = 3;
        Tag tag;
        if (!NextTag(&tag) || tag.closing || tag.empty || tag.name != "plist") return Fail("it is not a property list");
        if (!NextTag(&tag) || tag.closing || tag.name != "dict")
            return Fail("its root is not a dictionary");
        if (!tag.empty && !ReadEntries(values)) return false;
        if (!NextTag(&tag) || !tag.closing || tag.name != "plist") return Fail("the property list does not end");
        SkipMisc();
        if (pos_ != s_.size()) return Fail("there is text after the property list");
        return true;
    }

private:
    bool Fail(const std::string& reason) {
        if (why_->empty()) *why_ = reason;
        return false;
    }

    // White space, the XML declaration, processing instructions, comments and
    // the document type.
    void SkipMisc() {
        for (;;) {
            while (pos_ < s_.size() && IsSpace(s_[pos_])) ++pos_;
            const std::string_view rest = s_.substr(pos_);
            size_t end = std::string_view::npos;
            if (rest.substr(0, 2) == "<?") end = Skip(rest, "?>");
            else if (rest.substr(0, 4) == "<!--") end = Skip(rest, "-->");
            else if (rest.substr(0, 9) == "<!DOCTYPE") {
                end = rest.find('>');
                if (end != std::string_view::npos && rest.substr(0, end).find('[') != std::string_view::npos)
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

    static size_t Skip(std::string_view rest, std::string_view terminator) {
        const size_t at = rest.find(terminator, 2);
        return at == std::string_view::npos ? at : at + terminator.size();
    }

    bool NextTag(Tag* tag) {
        SkipMisc();
        if (bad_ || pos_ >= s_.size() || s_[pos_] != '<') return false;
        const size_t end = s_.find('>', pos_);
        if (end == std::string_view::npos) return false;
        std::string_view inside = s_.substr(pos_ + 1, end - pos_ - 1);
        pos_ = end + 1;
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
        tag->name = inside.substr(0, nameEnd);
        if (tag->name.empty() || (tag->closing && nameEnd != inside.size())) return false;
        return true;
    }

    // The text up to </name>, leaving the position after it.
    bool Content(std::string_view name, std::string_view* text) {
        const size_t end = s_.find("</", pos_);
        if (end == std::string_view::npos) return false;
        *text = s_.substr(pos_, end - pos_);
        pos_ = end;
        Tag tag;
        return NextTag(&tag) && tag.closing && tag.name == name;
    }

    // Skips a container up to its matching end tag.
    bool SkipContainer(std::string_view name) {
        std::vector<std::string_view> open{name};
        while (!open.empty()) {
            const size_t next = s_.find('<', pos_);
            if (next == std::string_view::npos) return false;
            pos_ = next;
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
            std::string_view text;
            if (tag.name != "key") return Fail("a dictionary value has no key");
            if (!tag.empty) {
                if (!Content("key", &text) || !DecodeText(text, &key)) return Fail("a key is malformed");
            }
            if (values->count(key)) return Fail("the key \"" + key + "\" appears twice");
            Value value;
            if (!NextTag(&tag) || tag.closing) return Fail("the key \"" + key + "\" has no value");
            const std::string_view type = tag.name;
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
                if (!tag.empty) ok = Content(type, &text) && DecodeText(text, &value.bytes);
            } else if (type == "data") {
                value.kind = Value::Kind::Data;
                if (!tag.empty) {
                    ok = Content(type, &text);
                    const size_t begin = size_t(text.data() - s_.data());
                    std::function<void(size_t)> consumed;
                    if (release_) consumed = [this, begin](size_t done) { release_(begin, begin + done); };
                    if (ok && !DecodeBase64(text, &value.bytes, consumed))
                        return Fail("the data of \"" + key + "\" is not sound base64");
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

    std::string_view s_;
    std::function<void(size_t, size_t)> release_;
    size_t pos_ = 0;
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
};

DocumentError PrepareParts(const ProjectSource& source, ProjectParts* parts) {
    if (!source.photo || source.photo->width <= 0 || source.photo->height <= 0 || !source.photo->pixels)
        return DocumentError::Make(DocumentErrorCode::NoPhoto, "No photo is open.");
    if (!XmlCarries(source.imagePath))
        return DocumentError::Make(DocumentErrorCode::BadDocument,
                                   "The document's path cannot be stored in a project document.");
    if (!XmlCarries(source.effectPresetData))
        return DocumentError::Make(DocumentErrorCode::BadDocument,
                                   "The look's settings cannot be stored in a project document.");
    try {
        parts->photo = source.photo->CreateArchiveBlob();
        parts->layers = source.layerArchive ? source.layerArchive
                                            : std::make_shared<SxPlatform::BorrowedBlob>(source.layerManagerData);
        if (!parts->photo) return NoMemory("to write");
        parts->width = std::to_string(source.photo->width);
        parts->height = std::to_string(source.photo->height);
        parts->bufferSize = std::to_string(source.bufferSize);
        parts->effect = std::to_string(source.currentEffect);
        return DocumentError::Ok();
    } catch (const std::bad_alloc&) {
        return NoMemory("to write");
    }
}

size_t DocumentSize(const ProjectSource& source, const ProjectParts& parts) {
    auto keySize = [](const char* key) { return std::strlen(key) + 13; };  // \t<key>..</key>\n
    return kHead.size() + kTail.size() +                                   //
           keySize(kPhotoKey) + 17 + Base64Size(size_t(parts.photo->Size())) +
           keySize(kWidthKey) + 21 + parts.width.size() +  //
           keySize(kHeightKey) + 21 + parts.height.size() +
           keySize(kBufferSizeKey) + 21 + parts.bufferSize.size() +
           keySize(kImagePathKey) + 19 + EscapedSize(source.imagePath) +
           keySize(kEffectKey) + 21 + parts.effect.size() +
           keySize(kPresetKey) + 19 + EscapedSize(source.effectPresetData) +
           keySize(kLayersKey) + 17 + Base64Size(size_t(parts.layers->Size()));
}

DocumentError WriteParts(const ProjectSource& source, const ProjectParts& parts, SxPlatform::ByteSink& sink) {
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
            string(kImagePathKey, source.imagePath);
            integer(kEffectKey, parts.effect);
            string(kPresetKey, source.effectPresetData);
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
    return WriteParts(source, parts, sink);
}

DocumentError ProjectDocumentBytes(const ProjectSource& source, std::string* out) {
    ProjectParts parts;
    const DocumentError prepared = PrepareParts(source, &parts);
    if (!prepared.ok()) return prepared;
    try {
        std::string xml;
        xml.reserve(DocumentSize(source, parts));
        SxPlatform::StringSink sink(&xml);
        const DocumentError written = WriteParts(source, parts, sink);
        if (!written.ok()) return written;
        *out = std::move(xml);
        return DocumentError::Ok();
    } catch (const std::bad_alloc&) {
        return NoMemory("to write");
    }
}

namespace {

DocumentError ParseDocument(std::string_view bytes, Values* values,
                            std::function<void(size_t, size_t)> release = {}) {
    try {
        std::string why;
        if (!PlistReader(bytes, std::move(release)).Read(values, &why)) return Bad(why);
        return DocumentError::Ok();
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
        const Value* layers = Entry(values, kLayersKey, Value::Kind::Data, &error);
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

        std::unique_ptr<SxImageRgbaBytes> photo(SxImageRgbaBytes::CreateFromArchivedData(photoData->bytes));
        if (!photo) return Bad("the photo is not an image archive");
        if (photo->width <= 0 || photo->height <= 0 || !photo->pixels) return Bad("the photo has no pixels");
        values.erase(kPhotoKey);  // the archive is no longer needed

        ProjectContents contents;
        if (!LayerManager::ReadSave(layers->bytes, photo->width, photo->height, &contents.layers, &why))
            return DocumentError::Make(DocumentErrorCode::BadDocument, why);
        contents.photo = std::move(photo);
        contents.currentEffect = int32_t(*effect->integer);
        contents.bufferSize = int32_t(*bufferSize->integer);
        contents.effectPresetData = preset->bytes;
        contents.imagePath = imagePath->bytes;
        *out = std::move(contents);
        return DocumentError::Ok();
    } catch (const std::bad_alloc&) {
        return NoMemory("to open");
    }
}

}  // namespace

DocumentError ReadProjectDocument(std::string_view bytes, ProjectContents* out) {
    Values values;
    const DocumentError parsed = ParseDocument(bytes, &values);
    if (!parsed.ok()) return parsed;
    return CheckDocument(std::move(values), out);
}

DocumentError ReadProjectFile(const std::string& path, ProjectContents* out) {
    SxPlatform::FileError fileError = SxPlatform::FileError::None;
    std::unique_ptr<SxPlatform::ReleasableFile> file;
    try {
        file = SxPlatform::ReleasableFile::Read(path, SxPlatform::kMaxReadFileBytes, &fileError);
    } catch (const std::bad_alloc&) {
        return NoMemory("to open");
    }
    if (!file)
        return DocumentError::Make(DocumentErrorCode::ReadFailed,
                                   std::string("The project document could not be read. ") +
                                       SxPlatform::FileErrorMessage(fileError));
    Values values;
    // The file's memory goes back as its data elements are decoded.
    SxPlatform::ReleasableFile* reading = file.get();
    const DocumentError parsed = ParseDocument(file->bytes(), &values, [reading](size_t begin, size_t end) {
        reading->Release(begin, end);
    });
    file.reset();  // only the decoded entries from here on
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
            written = WriteParts(source, parts, sink);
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
