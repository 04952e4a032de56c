#pragma once
// Property-list values: null, boolean, integer, real, string, data, array,
// dictionary or date, as the keyed archives (SxKeyedArchive.h) and the XML
// property lists (SxXmlPlist.h) hold them, and the blobs that write large
// data piece by piece instead of holding it.

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "Foundation/SxByteSink.h"

namespace SxPlatform {

// Data written by a producer instead of held in memory: a picture's pixels,
// an archive nested in another. Its size is known before it is written.
class ArchiveBlob {
public:
    virtual ~ArchiveBlob() = default;
    virtual uint64_t Size() const = 0;
    // Appends exactly Size() bytes; false when the sink refused them.
    virtual bool WriteTo(ByteSink& sink) const = 0;
};

// A blob of bytes that the caller keeps alive while the blob is written.
class BorrowedBlob : public ArchiveBlob {
public:
    explicit BorrowedBlob(std::string_view bytes) : bytes_(bytes) {}
    uint64_t Size() const override { return bytes_.size(); }
    bool WriteTo(ByteSink& sink) const override { return sink.Append(bytes_); }

private:
    std::string_view bytes_;
};

// The bytes of a blob in one string (empty when the sink could not take them).
std::string BlobBytes(const ArchiveBlob& blob);

// One property-list value: null, boolean, integer, real, string, data, array,
// dictionary or date. Values are cheap to copy: a copy shares the nodes below it
// and a change copies only the node being changed.
class PlistValue {
public:
    enum class Type { Null, Boolean, Integer, Real, String, Data, Array, Dictionary, Date };
    using Entries = std::map<std::string, PlistValue, std::less<>>;
    using Items = std::vector<PlistValue>;

    PlistValue() = default;  // null
    static PlistValue Boolean(bool value);
    static PlistValue Integer(int64_t value);
    static PlistValue Real(double value);
    static PlistValue String(std::string text);
    // Immutable data (archived inline, as NSData).
    static PlistValue Data(std::string bytes);
    // Mutable data (archived as an NSMutableData object with "NS.data").
    static PlistValue MutableData(std::string bytes);
    // Data that a blob writes when the value is archived by KeyedArchiveBlob
    // (GetData answers nullopt: the bytes are not held).
    static PlistValue StreamedData(std::shared_ptr<const ArchiveBlob> blob, bool isMutable);
    static PlistValue Array(Items items = {});
    static PlistValue Dictionary(Entries entries = {});
    // A date as libplist keeps it: seconds since 2001-01-01 00:00 UTC and
    // microseconds.
    static PlistValue Date(int32_t seconds, int32_t microseconds);

    Type GetType() const;
    bool IsNull() const { return GetType() == Type::Null; }
    bool IsNumber() const;  // integer, real or boolean

    // Numbers read as NSNumber does: an integer, a real (truncated toward
    // zero) or a boolean (0 or 1). nullopt for a value that is not a number,
    // a real that is not finite, or a result outside the asked type's range.
    std::optional<int64_t> ToInt64() const;
    std::optional<int32_t> ToInt32() const;
    std::optional<double> ToDouble() const;
    std::optional<float> ToFloat() const;
    std::optional<bool> ToBool() const;  // any non-zero number is true
    // The number of a real as it is stored, also when it is not finite.
    std::optional<double> GetReal() const;

    // The text of a string, the bytes of data; nullptr for other types.
    const std::string* GetString() const;
    // For data: a view that stays valid while this value (or a copy) lives.
    std::optional<std::string_view> GetData() const;
    bool IsMutableData() const;
    // The blob of streamed data; nullptr for any other value.
    const ArchiveBlob* GetStreamedData() const;
    // For a date: its seconds and microseconds; nullopt for other types.
    std::optional<std::pair<int32_t, int32_t>> GetDate() const;

    // Arrays.
    size_t Count() const;  // items of an array or entries of a dictionary; 0 otherwise
    const PlistValue* At(size_t index) const;  // nullptr outside the array
    void Append(PlistValue item);  // turns a null value into an array first
    const Items* GetItems() const;

    // Dictionaries (keys are unique and kept sorted).
    const PlistValue* Find(std::string_view key) const;  // nullptr when absent
    void Set(std::string key, PlistValue value);  // turns a null value into a dictionary first
    const Entries* GetEntries() const;

    // Structural equality (data compared by bytes, the mutable flag ignored).
    bool operator==(const PlistValue& other) const;

    struct Node;

private:
    explicit PlistValue(std::shared_ptr<Node> node) : node_(std::move(node)) {}
    Node& Mutable(Type type);
    friend class PlistDecoder;

    std::shared_ptr<Node> node_;
};

}  // namespace SxPlatform
