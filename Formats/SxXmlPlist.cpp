#include "Formats/SxXmlPlist.h"

#include <plist/plist.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <stdexcept>
#include <utility>
#include <vector>

#include "Formats/SxBinaryPlist.h"
#include "Formats/SxPlistText.h"
#include "Image/Core/SxAlloc.h"
#include "Image/Core/SxBase64.h"
#include "Image/Core/SxReadyPixels.h"

namespace SxPlatform {

using namespace PlistDetail;

// ---- The streaming codec of a root dictionary ----

namespace {

// Base64 characters per line inside a data element (libplist's at the
// depth of the root dictionary's values).
constexpr size_t kBase64Line = 68;

constexpr std::string_view kProlog =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
    "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" "
    "\"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n"
    "<plist version=\"1.0\">\n";
constexpr std::string_view kEpilog = "</plist>\n";
constexpr std::string_view kDictOpen = "<dict>\n";
constexpr std::string_view kDictClose = "</dict>\n";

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

XmlPlistWriter::XmlPlistWriter(ByteSink& sink) : sink_(sink) {
    text_.append(kProlog);
    text_.append(kDictOpen);
}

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
    text_.append(kDictClose);
    text_.append(kEpilog);
    return Flush();
}

size_t XmlPlistWriter::FrameSize() { return kProlog.size() + kDictOpen.size() + kDictClose.size() + kEpilog.size(); }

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

// ---- Plain property lists: the writer ----

namespace {

// Seconds from 1970 to 2001-01-01 00:00 UTC, the epoch of property-list dates.
constexpr int64_t kDateEpoch = 978307200;

// Bytes per base64 line of a data element at `depth`: the line is indented
// by the depth in tabs (eight at most), a tab counted as eight columns, and
// holds the whole groups that fit in the 76 columns left.
size_t DataLineBytes(int depth) {
    const size_t indent = size_t(std::min(depth, 8));
    return (76 - indent * 8) / 4 * 3;
}

// A real as libplist writes it: 17 significant digits as "%.17g" writes
// them without a locale, "0.0" for either zero, "nan", "+infinity" and
// "-infinity".
void AppendReal(std::string* out, double value) {
    if (std::isnan(value)) {
        out->append("nan");
    } else if (std::isinf(value)) {
        out->append(value > 0 ? "+infinity" : "-infinity");
    } else if (value == 0.0) {
        out->append("0.0");
    } else {
        char buffer[64];
        const auto result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::general, 17);
        out->append(buffer, result.ptr);
    }
}

// The days since 1970-01-01 of a date of the proleptic Gregorian calendar,
// and back.
int64_t DaysFromCivil(int64_t year, int month, int day) {
    year -= month <= 2;
    const int64_t era = (year >= 0 ? year : year - 399) / 400;
    const int64_t yearOfEra = year - era * 400;
    const int64_t dayOfYear = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
    const int64_t dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
    return era * 146097 + dayOfEra - 719468;
}

void CivilFromDays(int64_t days, int64_t* year, int* month, int* day) {
    days += 719468;
    const int64_t era = (days >= 0 ? days : days - 146096) / 146097;
    const int64_t dayOfEra = days - era * 146097;
    const int64_t yearOfEra = (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
    const int64_t dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
    const int64_t mp = (5 * dayOfYear + 2) / 153;
    *day = int(dayOfYear - (153 * mp + 2) / 5 + 1);
    *month = int(mp < 10 ? mp + 3 : mp - 9);
    *year = yearOfEra + era * 400 + (*month <= 2);
}

// A date in whole seconds (UTC) as libplist writes it: the seconds and
// microseconds summed as a double, then cut toward zero.
void AppendDate(std::string* out, int32_t seconds, int32_t microseconds) {
    const double time = double(seconds) + double(microseconds) / 1000000;
    const int64_t since1970 = int64_t(time) + kDateEpoch;
    const int64_t days = (since1970 >= 0 ? since1970 : since1970 - 86399) / 86400;
    const int64_t inDay = since1970 - days * 86400;
    int64_t year = 0;
    int month = 0, day = 0;
    CivilFromDays(days, &year, &month, &day);
    char buffer[64];
    const int n = std::snprintf(buffer, sizeof buffer, "%04lld-%02d-%02dT%02d:%02d:%02dZ", static_cast<long long>(year),
                                month, day, int(inDay / 3600), int(inDay / 60 % 60), int(inDay % 60));
    out->append(buffer, size_t(n));
}

// Writes values as libplist lays them out, each element on a line of its
// own indented by a tab per level.
class XmlValueWriter {
public:
    explicit XmlValueWriter(std::string* out) : out_(out) {}

    // False with the reason in *why for a value that has no XML form.
    bool Write(const PlistValue& value, int depth, std::string* why) {
        if (depth > kMaxDepth) return Refuse(why, "it is nested deeper than " + std::to_string(kMaxDepth) + " levels");
        switch (value.GetType()) {
            case PlistValue::Type::Null:
                return Refuse(why, "a value is null");
            case PlistValue::Type::Boolean:
                Indent(depth);
                out_->append(*value.ToBool() ? "<true/>\n" : "<false/>\n");
                return true;
            case PlistValue::Type::Integer:
                Indent(depth);
                out_->append("<integer>");
                out_->append(std::to_string(*value.ToInt64()));
                out_->append("</integer>\n");
                return true;
            case PlistValue::Type::Real:
                Indent(depth);
                out_->append("<real>");
                AppendReal(out_, *value.GetReal());
                out_->append("</real>\n");
                return true;
            case PlistValue::Type::Date: {
                const auto [seconds, microseconds] = *value.GetDate();
                Indent(depth);
                out_->append("<date>");
                AppendDate(out_, seconds, microseconds);
                out_->append("</date>\n");
                return true;
            }
            case PlistValue::Type::String:
                return Text("string", *value.GetString(), depth, why);
            case PlistValue::Type::Data:
                if (const ArchiveBlob* blob = value.GetStreamedData()) {
                    std::string bytes;
                    StringSink sink(&bytes);
                    if (!blob->WriteTo(sink) || bytes.size() != blob->Size())
                        return Refuse(why, "streamed data could not be written");
                    Data(bytes, depth);
                } else {
                    Data(*value.GetData(), depth);
                }
                return true;
            case PlistValue::Type::Array: {
                const PlistValue::Items& items = *value.GetItems();
                if (items.empty()) return Empty("<array/>\n", depth);
                Indent(depth);
                out_->append("<array>\n");
                for (const PlistValue& item : items) {
                    if (!Write(item, depth + 1, why)) return false;
                }
                Indent(depth);
                out_->append("</array>\n");
                return true;
            }
            case PlistValue::Type::Dictionary: {
                const PlistValue::Entries& entries = *value.GetEntries();
                if (entries.empty()) return Empty("<dict/>\n", depth);
                Indent(depth);
                out_->append(kDictOpen);
                for (const auto& [key, item] : entries) {
                    if (!Text("key", key, depth + 1, why) || !Write(item, depth + 1, why)) return false;
                }
                Indent(depth);
                out_->append(kDictClose);
                return true;
            }
        }
        return Refuse(why, "a value has an unknown type");
    }

    // At least the bytes Write adds for `value` (exact but for numbers and
    // dates, counted at their longest), so that the text is laid out in one
    // allocation.
    static size_t Bound(const PlistValue& value, int depth) {
        const size_t indent = size_t(std::max(depth, 0));
        switch (value.GetType()) {
            case PlistValue::Type::Null:
            case PlistValue::Type::Boolean:
                return indent + 9;  // <false/>\n
            case PlistValue::Type::Integer:
            case PlistValue::Type::Real:
            case PlistValue::Type::Date:
                return indent + 20 + 32;  // <integer></integer>\n and the longest number
            case PlistValue::Type::String:
                return indent + 18 + EscapedSize(*value.GetString());  // <string></string>\n
            case PlistValue::Type::Data: {
                const ArchiveBlob* blob = value.GetStreamedData();
                const uint64_t bytes = blob ? blob->Size() : value.GetData()->size();
                const size_t lineBytes = DataLineBytes(depth);
                const uint64_t lines = (bytes + lineBytes - 1) / lineBytes;
                const uint64_t size = 2 * indent + 15 + (bytes + 2) / 3 * 4 + lines * (std::min<size_t>(indent, 8) + 1);
                return size_t(std::min<uint64_t>(size, SIZE_MAX));
            }
            case PlistValue::Type::Array: {
                size_t size = 2 * indent + 17;  // <array>\n</array>\n
                for (const PlistValue& item : *value.GetItems()) size = Sum(size, Bound(item, depth + 1));
                return size;
            }
            case PlistValue::Type::Dictionary: {
                size_t size = 2 * indent + 15;  // <dict>\n</dict>\n
                for (const auto& [key, item] : *value.GetEntries()) {
                    // <key></key>\n
                    size = Sum(size, Sum(indent + 1 + 12 + EscapedSize(key), Bound(item, depth + 1)));
                }
                return size;
            }
        }
        return 0;
    }

private:
    static size_t Sum(size_t a, size_t b) { return a > SIZE_MAX - b ? SIZE_MAX : a + b; }

    static bool Refuse(std::string* why, std::string reason) {
        *why = std::move(reason);
        return false;
    }

    void Indent(int depth) { out_->append(size_t(depth), '\t'); }

    bool Empty(std::string_view element, int depth) {
        Indent(depth);
        out_->append(element);
        return true;
    }

    bool Text(std::string_view tag, std::string_view text, int depth, std::string* why) {
        if (!IsPlistText(text, false)) return Refuse(why, "a " + std::string(tag) + " is not UTF-8 text without NUL characters");
        Indent(depth);
        out_->append("<").append(tag).append(">");
        AppendEscaped(out_, text);
        out_->append("</").append(tag).append(">\n");
        return true;
    }

    void Data(std::string_view bytes, int depth) {
        const size_t lineBytes = DataLineBytes(depth);
        const size_t indent = size_t(std::min(depth, 8));
        Indent(depth);
        out_->append("<data>\n");
        const auto* s = reinterpret_cast<const uint8_t*>(bytes.data());
        for (size_t at = 0; at < bytes.size(); at += lineBytes) {
            const size_t n = std::min(lineBytes, bytes.size() - at);
            out_->append(indent, '\t');
            const size_t groups = n / 3, rest = n % 3;
            const size_t start = out_->size();
            out_->resize(start + (groups + (rest ? 1 : 0)) * 4);
            char* digits = out_->data() + start;
            SxBase64EncodeGroups(s + at, groups, digits);
            if (rest) {
                const uint8_t* tail = s + at + groups * 3;
                const uint32_t v = (uint32_t(tail[0]) << 16) | (rest > 1 ? uint32_t(tail[1]) << 8 : 0);
                char* quad = digits + groups * 4;
                quad[0] = kSxBase64Digits[(v >> 18) & 63];
                quad[1] = kSxBase64Digits[(v >> 12) & 63];
                quad[2] = rest > 1 ? kSxBase64Digits[(v >> 6) & 63] : '=';
                quad[3] = '=';
            }
            out_->push_back('\n');
        }
        Indent(depth);
        out_->append("</data>\n");
    }

    std::string* out_;
};

}  // namespace

XmlPlistText PlistToXml(const PlistValue& value) {
    const auto fail = [](XmlPlistError code, std::string message) {
        return XmlPlistText{std::string(), SxStatus<XmlPlistError>::Make(code, std::move(message))};
    };
    try {
        std::string text;
        const size_t bound = XmlValueWriter::Bound(value, 0);
        // Without room for the bound the text grows as it is written.
        if (bound < text.max_size() / 2) {
            try {
                text.reserve(kProlog.size() + bound + kEpilog.size());
            } catch (const std::bad_alloc&) {
            }
        }
        text.append(kProlog);
        std::string why;
        if (!XmlValueWriter(&text).Write(value, 0, &why)) {
            return fail(XmlPlistError::Unwritable, "the property list cannot be written: " + why);
        }
        text.append(kEpilog);
        return {std::move(text), SxStatus<XmlPlistError>::Ok()};
    } catch (const std::bad_alloc&) {
        return fail(XmlPlistError::OutOfMemory, "there is not enough memory");
    } catch (const std::length_error&) {
        return fail(XmlPlistError::OutOfMemory, "the text would be too long");
    }
}

XmlPlistData::XmlPlistData() noexcept = default;

XmlPlistData::XmlPlistData(XmlPlistData&& other) noexcept
    : ahead_(std::move(other.ahead_)),
      data_(std::exchange(other.data_, nullptr)),
      size_(std::exchange(other.size_, 0)),
      capacity_(std::exchange(other.capacity_, 0)),
      reserved_(std::exchange(other.reserved_, 0)),
      limit_(std::exchange(other.limit_, SIZE_MAX)),
      onHeap_(std::exchange(other.onHeap_, false)) {}

XmlPlistData& XmlPlistData::operator=(XmlPlistData&& other) noexcept {
    if (this != &other) {
        Free();
        ahead_ = std::move(other.ahead_);
        data_ = std::exchange(other.data_, nullptr);
        size_ = std::exchange(other.size_, 0);
        capacity_ = std::exchange(other.capacity_, 0);
        reserved_ = std::exchange(other.reserved_, 0);
        limit_ = std::exchange(other.limit_, SIZE_MAX);
        onHeap_ = std::exchange(other.onHeap_, false);
    }
    return *this;
}

XmlPlistData::~XmlPlistData() { Free(); }

namespace {

// Address space set aside for one element: more than any element the
// document's limits let through, and only address space until written.
// Where the process's address space is limited, half as much is tried, and
// so on down to what the element needs.
constexpr size_t kDataAddressSpace = size_t(1) << 37;
// An element bounded below this beforehand is held in one block of the
// heap: a mapping of its own costs more to make and to give back than a
// small element is worth.
constexpr size_t kSmallData = size_t(1) << 20;
// Room beyond the bound: the decoder asks for a few bytes more than it writes.
constexpr size_t kBoundSlack = 16;

// Pages are mapped in ahead of the decoder for an element that may be this
// large, at most this far ahead of it.
constexpr size_t kAheadFrom = size_t(32) << 20;
constexpr size_t kAheadWindow = size_t(32) << 20;

size_t RoundUpToHugePages(size_t n) { return (n + kSxHugePageBytes - 1) / kSxHugePageBytes * kSxHugePageBytes; }

}  // namespace

bool XmlPlistData::Reserve(size_t more) {
    if (more <= capacity_ - size_) return true;
    if (more > kDataAddressSpace - size_) return false;
    const size_t needed = size_ + more;
    if (!data_) {
        // The decoded bytes never move once written: pages the kernel moves
        // are slow to read again on some virtual machines, and the pictures
        // in them are read right after. So the element's room is taken at
        // once and written into in place: a small bounded element's in one
        // block, any other's as address space at a huge-page boundary.
        const size_t bound = limit_ < kDataAddressSpace - kBoundSlack ? limit_ + kBoundSlack : kDataAddressSpace;
        if (bound < kSmallData) {
            if (needed > bound) return false;
            data_ = static_cast<uint8_t*>(std::malloc(bound));
            if (!data_) return false;
            onHeap_ = true;
            capacity_ = reserved_ = bound;
            return true;
        }
        for (size_t space = RoundUpToHugePages(bound); !data_ && space >= needed; space /= 2) {
            data_ = static_cast<uint8_t*>(SxMapAtHugePage(space, PROT_NONE, true));
            if (data_) reserved_ = space;
        }
        if (!data_) return false;
        // Without the memory for the threads, the decoder maps in its own.
        try {
            if (bound >= kAheadFrom) ahead_ = std::make_unique<SxPagesAheadOfWriter>(data_, kAheadWindow);
        } catch (const std::bad_alloc&) {
        }
    }
    if (needed > reserved_ || onHeap_) return false;
    const size_t capacity = std::min(reserved_, RoundUpToHugePages(std::max(needed, capacity_ * 2)));
    if (::mprotect(data_ + capacity_, capacity - capacity_, PROT_READ | PROT_WRITE) != 0) return false;
    capacity_ = capacity;
    if (ahead_) Ahead();
    return true;
}

void XmlPlistData::Ahead() { ahead_->Advance(size_, capacity_); }

void XmlPlistData::Finish() {
    if (!ahead_) return;
    ahead_.reset();
    const size_t from = RoundUpToHugePages(size_);
    if (from < capacity_) (void)::madvise(data_ + from, capacity_ - from, MADV_DONTNEED);
}

void XmlPlistData::Release(std::string_view part) {
    if (!data_ || onHeap_ || part.empty()) return;
    const auto* begin = reinterpret_cast<const uint8_t*>(part.data());
    if (begin < data_ || begin + part.size() > data_ + size_) return;
    const size_t page = size_t(::sysconf(_SC_PAGESIZE));
    const size_t first = (size_t(begin - data_) + page - 1) / page * page;
    const size_t last = (size_t(begin - data_) + part.size()) / page * page;
    if (first < last) (void)::madvise(data_ + first, last - first, MADV_DONTNEED);
}

void XmlPlistData::Free() {
    ahead_.reset();
    if (onHeap_) std::free(data_);
    else if (data_) SxUnmapHugePage(data_);
    data_ = nullptr;
    onHeap_ = false;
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
    // The magnitude of INT64_MIN is one more than INT64_MAX.
    const uint64_t limit = uint64_t(INT64_MAX) + (negative ? 1 : 0);
    uint64_t v = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        if (v > (limit - uint64_t(c - '0')) / 10) return std::nullopt;
        v = v * 10 + uint64_t(c - '0');
    }
    return negative ? int64_t(0 - v) : int64_t(v);
}

std::string_view Trimmed(std::string_view text) {
    while (!text.empty() && IsSpace(text.front())) text.remove_prefix(1);
    while (!text.empty() && IsSpace(text.back())) text.remove_suffix(1);
    return text;
}

// A real as written by libplist and by Apple's writers: a decimal number,
// "nan" or an infinity ("+infinity", "-inf"), read without a locale.
std::optional<double> ParseReal(std::string_view text) {
    text = Trimmed(text);
    if (text.size() >= 2 && text[0] == '+' && text[1] != '-') text.remove_prefix(1);
    double value = 0;
    const auto result = std::from_chars(text.data(), text.data() + text.size(), value, std::chars_format::general);
    if (text.empty() || result.ec != std::errc() || result.ptr != text.data() + text.size()) return std::nullopt;
    return value;
}

// A date "YYYY-MM-DDTHH:MM:SSZ" (UTC) in seconds since 2001-01-01 00:00 UTC;
// nullopt for another text or a date whose seconds do not fit 32 bits.
std::optional<int32_t> ParseDate(std::string_view text) {
    text = Trimmed(text);
    if (text.size() != 20 || text[4] != '-' || text[7] != '-' || text[10] != 'T' || text[13] != ':' ||
        text[16] != ':' || text[19] != 'Z')
        return std::nullopt;
    const auto number = [&text](size_t at, size_t digits, int* out) {
        int v = 0;
        for (size_t i = at; i < at + digits; ++i) {
            if (text[i] < '0' || text[i] > '9') return false;
            v = v * 10 + (text[i] - '0');
        }
        *out = v;
        return true;
    };
    int year, month, day, hour, minute, second;
    if (!number(0, 4, &year) || !number(5, 2, &month) || !number(8, 2, &day) || !number(11, 2, &hour) ||
        !number(14, 2, &minute) || !number(17, 2, &second))
        return std::nullopt;
    if (month < 1 || month > 12 || hour > 23 || minute > 59 || second > 59) return std::nullopt;
    const int64_t days = DaysFromCivil(year, month, day);
    int64_t checkYear = 0;
    int checkMonth = 0, checkDay = 0;
    CivilFromDays(days, &checkYear, &checkMonth, &checkDay);
    if (day < 1 || checkMonth != month || checkDay != day) return std::nullopt;  // as February 30
    const int64_t seconds = days * 86400 + hour * 3600 + minute * 60 + second - kDateEpoch;
    if (seconds < INT32_MIN || seconds > INT32_MAX) return std::nullopt;
    return int32_t(seconds);
}

// Decoded data of a value in a string, filled as XmlPlistData is.
class StringData {
public:
    explicit StringData(std::string* bytes) : bytes_(bytes) {}
    bool Reserve(size_t more) {
        if (bytes_->size() < size_ + more) bytes_->resize(std::max(size_ + more, bytes_->size() * 2));
        return true;
    }
    uint8_t* end() { return reinterpret_cast<uint8_t*>(bytes_->data()) + size_; }
    void Grow(size_t n) { size_ += n; }
    std::string_view view() const { return std::string_view(bytes_->data(), size_); }
    // Cuts the string to the bytes decoded.
    void Finish() { bytes_->resize(size_); }

private:
    std::string* bytes_;
    size_t size_ = 0;
};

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
    // `textBytes`: the text's length where it is known (a data element
    // decodes to fewer bytes), else SIZE_MAX. `check`: looks at the head of
    // each data element of the root dictionary (may be null).
    PlistReader(const XmlTextReader& read, size_t pieceBytes, size_t textBytes = SIZE_MAX,
                const XmlDataHeadCheck* check = nullptr)
        : read_(read), piece_(std::max<size_t>(pieceBytes, 1)), textBytes_(textBytes), check_(check) {}

    // Reads the root dictionary into *values; false with the reason in *why.
    bool Read(XmlPlistEntries* values, std::string* why) {
        why_ = why;
        if (!Begin()) return false;
        Tag tag;
        if (!NextTag(&tag) || tag.closing || tag.name != "dict")
            return Fail("its root is not a dictionary");
        if (!tag.empty && !ReadEntries(values)) return false;
        return End();
    }

    // Reads the value of a whole property list into *value; false with the
    // reason in *why.
    bool ReadDocument(PlistValue* value, std::string* why) {
        why_ = why;
        if (!Begin()) return false;
        Tag tag;
        if (!NextTag(&tag) || tag.closing) return Fail("the property list holds no value");
        return ReadValue(tag, 0, {}, value) && End();
    }


    bool inputFailed() const { return inputFailed_; }
    // Whether the head check refused a data element.
    bool refused() const { return refused_; }

private:
    // A byte-order mark and what comes before the opening <plist>.
    bool Begin() {
        if (Fill(3) && Window().substr(0, 3) == "\xEF\xBB\xBF") pos_ += 3;
        Tag tag;
        if (!NextTag(&tag) || tag.closing || tag.empty || tag.name != "plist") return Fail("it is not a property list");
        return true;
    }

    // The closing </plist> and nothing but white space, comments and
    // processing instructions after it.
    bool End() {
        Tag tag;
        if (!NextTag(&tag) || !tag.closing || tag.name != "plist") return Fail("the property list does not end");
        SkipMisc();
        if (bad_ || Fill(1)) return Fail("there is text after the property list");
        return !inputFailed_ || Fail("the file could not be read to its end");
    }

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
    // The buffer grows with what is read: the first read asks for a little,
    // each read that gives all it asked for doubles the next, up to a piece;
    // so a short text never costs a piece's buffer.
    bool Fill(size_t want) {
        while (end_ - pos_ < want && !atEnd_) {
            if (pos_ > 0) {
                std::memmove(buffer_.data(), buffer_.data() + pos_, end_ - pos_);
                end_ -= pos_;
                pos_ = 0;
            }
            const size_t chunk = std::min(piece_, readBytes_);
            const size_t room = std::max(want, end_ + chunk);
            if (buffer_.size() < room) buffer_.resize(room);
            const int64_t got = read_(buffer_.data() + end_, buffer_.size() - end_);
            if (got < 0) inputFailed_ = true;
            if (got <= 0) {
                atEnd_ = true;
            } else {
                end_ += size_t(got);
                if (size_t(got) >= chunk) readBytes_ = std::min(piece_, chunk * 2);
            }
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
            Fill(std::min(limit, window.size() + 1));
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

    // Gives the head of the data element of `key` to the check; false (with
    // the reason) when the check refuses it.
    bool CheckHead(std::string_view key, std::string_view decoded) {
        if (!check_ || !*check_ || (*check_)(key, decoded.substr(0, kXmlDataHeadBytes))) return true;
        refused_ = true;
        return Fail("the data of \"" + std::string(key) + "\" is refused");
    }

    // Decodes the text of a data element as it passes, up to </data>, into
    // an XmlPlistData or a StringData. With `checkHead`, the element's first
    // bytes go to the head check as soon as they are decoded (all of them at
    // the end when it is shorter), and a refusal stops the reading there.
    template <typename Output>
    bool DataContent(Output* out, bool* sound, bool checkHead = false, std::string_view key = {}) {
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
                if (*sound && checkHead && out->view().size() >= kXmlDataHeadBytes) {
                    checkHead = false;
                    if (!CheckHead(key, out->view())) return false;
                }
            }
            pos_ += window.size();
            if (at != std::string_view::npos) break;
        }
        out->Finish();
        if (!decoder.Complete()) *sound = false;
        if (*sound && checkHead && !CheckHead(key, out->view())) return false;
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
                value.data.Limit(textBytes_);
                if (!tag.empty) {
                    bool sound = true;
                    ok = DataContent(&value.data, &sound, true, key);
                    if (refused_) return false;
                    if (ok && !sound) return Fail("the data of \"" + key + "\" is not sound base64");
                } else if (!CheckHead(key, {})) {
                    return false;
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

    // How a message names the value of `key` (an item of an array, or the
    // root, has no key).
    static std::string Named(std::string_view key) {
        return key.empty() ? std::string("a value") : "the value of \"" + std::string(key) + "\"";
    }

    // Reads the value that `tag` opens, `depth` levels below the root, into
    // *out; false with the reason.
    bool ReadValue(const Tag& tag, int depth, std::string_view key, PlistValue* out) {
        if (depth > kMaxDepth)
            return Fail("the property list is nested deeper than " + std::to_string(kMaxDepth) + " levels");
        const std::string& type = tag.name;
        std::string text;
        if (type == "dict") return ReadDictionary(tag, depth, out);
        if (type == "array") return ReadArray(tag, depth, out);
        if (type == "string") {
            std::string decoded;
            if (!tag.empty && (!Content(type, &text) || !DecodeText(text, &decoded)))
                return Fail(Named(key) + " is malformed");
            if (!IsPlistText(decoded, false)) return Fail(Named(key) + " is not UTF-8 text without NUL characters");
            *out = PlistValue::String(std::move(decoded));
            return true;
        }
        if (type == "data") {
            std::string bytes;
            StringData data(&bytes);
            bool sound = true;
            if (!tag.empty && !DataContent(&data, &sound)) return Fail(Named(key) + " is malformed");
            if (!sound) return Fail(Named(key) + " is not sound base64");
            data.Finish();
            *out = PlistValue::Data(std::move(bytes));
            return true;
        }
        if (type == "true" || type == "false") {
            if (!tag.empty && (!Content(type, &text) || !Trimmed(text).empty()))
                return Fail(Named(key) + " is malformed");
            *out = PlistValue::Boolean(type == "true");
            return true;
        }
        if (type != "integer" && type != "real" && type != "date") return Fail(Named(key) + " has an unknown type");
        if (tag.empty || !Content(type, &text)) return Fail(Named(key) + " is malformed");
        if (type == "integer") {
            const std::optional<int64_t> integer = ParseInteger(text);
            if (!integer) return Fail(Named(key) + " is not a whole number in range");
            *out = PlistValue::Integer(*integer);
        } else if (type == "real") {
            const std::optional<double> real = ParseReal(text);
            if (!real) return Fail(Named(key) + " is not a number");
            *out = PlistValue::Real(*real);
        } else {
            const std::optional<int32_t> seconds = ParseDate(text);
            if (!seconds) return Fail(Named(key) + " is not a date in range");
            *out = PlistValue::Date(*seconds, 0);
        }
        return true;
    }

    bool ReadDictionary(const Tag& open, int depth, PlistValue* out) {
        PlistValue::Entries entries;
        while (!open.empty) {
            Tag tag;
            if (!NextTag(&tag)) return Fail("a dictionary entry is malformed");
            if (tag.closing) {
                if (tag.name != "dict") return Fail("a dictionary does not end");
                break;
            }
            if (tag.name != "key") return Fail("a dictionary value has no key");
            std::string key, text;
            if (!tag.empty && (!Content("key", &text) || !DecodeText(text, &key))) return Fail("a key is malformed");
            if (!IsPlistText(key, false)) return Fail("a key is not UTF-8 text without NUL characters");
            if (entries.count(key)) return Fail("the key \"" + key + "\" appears twice");
            if (!NextTag(&tag) || tag.closing) return Fail("the key \"" + key + "\" has no value");
            PlistValue item;
            if (!ReadValue(tag, depth + 1, key, &item)) return false;
            entries.emplace(std::move(key), std::move(item));
        }
        *out = PlistValue::Dictionary(std::move(entries));
        return true;
    }

    bool ReadArray(const Tag& open, int depth, PlistValue* out) {
        PlistValue::Items items;
        while (!open.empty) {
            Tag tag;
            if (!NextTag(&tag)) return Fail("an array item is malformed");
            if (tag.closing) {
                if (tag.name != "array") return Fail("an array does not end");
                break;
            }
            PlistValue item;
            if (!ReadValue(tag, depth + 1, {}, &item)) return false;
            items.push_back(std::move(item));
        }
        *out = PlistValue::Array(std::move(items));
        return true;
    }

    const XmlTextReader& read_;
    size_t piece_;
    size_t textBytes_;
    const XmlDataHeadCheck* check_;
    bool refused_ = false;
    // What the next read asks for at least (up to piece_); the first reads are small.
    static constexpr size_t kFirstRead = size_t(8) << 10;
    size_t readBytes_ = kFirstRead;
    std::vector<char> buffer_;
    size_t pos_ = 0, end_ = 0;  // the window [pos_, end_) of buffer_
    bool atEnd_ = false;
    bool inputFailed_ = false;
    bool bad_ = false;
    std::string* why_ = nullptr;
};

}  // namespace

namespace {

XmlPlistDictionary ReadDictionary(const XmlTextReader& read, size_t pieceBytes, size_t textBytes,
                                  const XmlDataHeadCheck& check) {
    XmlPlistDictionary result;
    const auto fail = [&result](XmlPlistError code, std::string message) {
        result.entries.clear();
        result.status = SxStatus<XmlPlistError>::Make(code, std::move(message));
        return std::move(result);
    };
    try {
        std::string why;
        PlistReader reader(read, pieceBytes, textBytes, &check);
        if (reader.Read(&result.entries, &why)) return result;
        if (reader.inputFailed()) return fail(XmlPlistError::ReadFailed, why);
        if (reader.refused()) return fail(XmlPlistError::Refused, why);
        return fail(XmlPlistError::Malformed, why);
    } catch (const std::bad_alloc&) {
        return fail(XmlPlistError::OutOfMemory, "there is not enough memory");
    }
}

}  // namespace

XmlPlistDictionary ReadXmlPlistDictionary(const XmlTextReader& read, size_t pieceBytes, const XmlDataHeadCheck& check) {
    return ReadDictionary(read, pieceBytes, SIZE_MAX, check);
}

namespace {

// Gives the text front to back, as a file would.
XmlTextReader TextReader(std::string_view* text) {
    return [text](char* out, size_t n) {
        n = std::min(n, text->size());
        std::memcpy(out, text->data(), n);
        text->remove_prefix(n);
        return int64_t(n);
    };
}

SxStatus<XmlPlistError> Malformed(std::string why) {
    return SxStatus<XmlPlistError>::Make(XmlPlistError::Malformed, std::move(why));
}

}  // namespace

XmlPlistDictionary ReadXmlPlistDictionary(std::string_view text, const XmlDataHeadCheck& check) {
    const size_t textBytes = text.size();
    return ReadDictionary(TextReader(&text), kXmlPieceBytes, textBytes, check);
}

XmlPlistRead PlistFromText(std::string_view bytes) {
    const auto refused = [](std::string why) { return XmlPlistRead{PlistValue(), Malformed(std::move(why))}; };
    try {
        if (bytes.substr(0, kHeaderSize) == "bplist00") {
            // Checked before libplist sees the bytes; what passes cannot expand
            // far beyond its size.
            if (bytes.size() > UINT32_MAX || !BinaryPlistIsSafe(bytes))
                return refused("the binary property list is not sound");
            plist_t parsed = nullptr;
            plist_from_memory(bytes.data(), uint32_t(bytes.size()), &parsed);
            if (!parsed) return refused("the binary property list is not sound");
            PlistHolder root(parsed);
            return {ValueOfNode(parsed, 0), SxStatus<XmlPlistError>::Ok()};
        }
        std::string why;
        const XmlTextReader read = TextReader(&bytes);
        // The text is at hand: the window never needs to be larger than it.
        PlistReader reader(read, std::min(bytes.size(), kXmlPieceBytes));
        PlistValue root;
        if (!reader.ReadDocument(&root, &why)) return refused(why);
        return {std::move(root), SxStatus<XmlPlistError>::Ok()};
    } catch (const std::bad_alloc&) {
        return {PlistValue(), SxStatus<XmlPlistError>::Make(XmlPlistError::OutOfMemory, "there is not enough memory")};
    }
}

}  // namespace SxPlatform
