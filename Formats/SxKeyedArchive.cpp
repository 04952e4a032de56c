/*
 * Reads and writes keyed archives (binary property lists whose "$objects" table is reached through
 * UIDs) and maps them to and from PlistValue trees, using libplist for parsing and serializing.
 * Reading may first swap large data objects for small placeholders (BorrowingSkeleton), then
 * PlistDecoder walks the object table from each "$top" entry, resolving UIDs and class records and
 * memoizing objects by UID. Writing lets ArchiveWriter flatten a value into an object table with
 * shared scalars and class records, which BuildArchive serializes. For streaming, every data value
 * becomes a placeholder, and ArchiveStream splices the real data back in while recomputing the
 * offset table and trailer.
 */
#include "Formats/SxKeyedArchive.h"

#include <plist/plist.h>
#include <sys/random.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <new>
#include <optional>
#include <unordered_map>
#include <utility>

#include "Formats/SxBinaryPlist.h"
#include "Formats/SxPlistText.h"

namespace SxPlatform {

using namespace PlistDetail;

namespace {

// ---- Large data kept out of libplist ----
//
// libplist copies every data object it reads or writes. The archives of this
// system nest pictures of hundreds of megabytes, so their data objects are
// swapped for small placeholders on the way in and out: libplist only ever
// sees the skeleton of an archive, and the large bytes are read as views into
// the caller's bytes or written straight from where they are.

constexpr size_t kPlaceholderSize = 16;                 // nonce, index
// A placeholder object is the data marker 0x4F, the integer marker 0x10, the length 16 and the 16
// placeholder bytes, so 19 bytes in all, matching DataHeader(16).
constexpr size_t kPlaceholderObjectSize = 3 + kPlaceholderSize;  // 0x4F 0x10 16, bytes
// Data payloads under 4096 bytes stay in the skeleton and are copied by libplist as usual.
constexpr uint64_t kBorrowedMinimum = 4096;             // smaller data is read as usual

// Random per process, so that no data in a file can pass for a placeholder.
uint64_t PlaceholderNonce() {
    // Initialized once per process; if getrandom does not fill all 8 bytes it falls back to
    // std::rand, and the final OR makes the nonce odd so it is never zero.
    static const uint64_t nonce = [] {
        uint64_t n = 0;
        if (::getrandom(&n, sizeof n, 0) != ssize_t(sizeof n)) n = uint64_t(std::rand()) * 0x9E3779B97F4A7C15ull;
        return n | 1;
    }();
    return nonce;
}

// The first 8 bytes hold the nonce and the next 8 the index, both in host byte order, so
// PlaceholderIndex in the same process reads them back.
std::string PlaceholderBytes(uint64_t index) {
    const uint64_t nonce = PlaceholderNonce();
    std::string bytes(kPlaceholderSize, '\0');
    std::memcpy(bytes.data(), &nonce, 8);
    std::memcpy(bytes.data() + 8, &index, 8);
    return bytes;
}

// The index a placeholder's bytes carry; nullopt for any other bytes.
std::optional<uint64_t> PlaceholderIndex(const char* bytes, size_t length) {
    // Only a payload of exactly 16 bytes whose first half equals this process's nonce counts as a
    // placeholder.
    if (!bytes || length != kPlaceholderSize) return std::nullopt;
    const uint64_t nonce = PlaceholderNonce();
    if (std::memcmp(bytes, &nonce, 8) != 0) return std::nullopt;
    uint64_t index = 0;
    std::memcpy(&index, bytes + 8, 8);
    return index;
}

// Smallest power-of-two width for the value, e.g. 0xFF needs 1 byte, 0x100 needs 2, 0x10000 needs
// 4.
unsigned NeededBytes(uint64_t value) {
    if (value < 0x100) return 1;
    if (value < 0x10000) return 2;
    if (value < 0x100000000ull) return 4;
    return 8;
}

// Entries of the offset table may take three bytes; integers never do.
unsigned OffsetBytes(uint64_t value) { return value < 0x10000 || value >= 0x1000000 ? NeededBytes(value) : 3; }

// Writes the low `bytes` bytes of the value, most significant first, e.g. 0x1234 with 2 gives 0x12
// 0x34.
void AppendBigEndian(std::string* out, uint64_t value, unsigned bytes) {
    for (unsigned i = bytes; i-- > 0;) out->push_back(char((value >> (8 * i)) & 0xFF));
}

// The marker (and length) in front of `length` bytes of data, as the binary
// property-list writer puts it.
std::string DataHeader(uint64_t length) {
    std::string header;
    // Lengths below 15 fit in the low nibble of the marker, e.g. 5 bytes give 0x45.
    if (length < 15) {
        header.push_back(char(0x40 | length));
        return header;
    }
    // Longer lengths follow as an integer object 0x1n whose width is 2^n bytes, e.g. 4096 gives
    // 0x4F 0x11 0x10 0x00.
    header.push_back(char(0x4F));
    unsigned n = NeededBytes(length);
    header.push_back(char(0x10 | (n == 1 ? 0 : n == 2 ? 1 : n == 4 ? 2 : 3)));
    AppendBigEndian(&header, length, n);
    return header;
}

// The trailer and the offset table of a binary property list.
struct BinaryLayout {
    // Width of each offset-table entry, taken from trailer byte 6; ReadLayout accepts 1 to 8.
    unsigned offsetSize = 0;
    // Start of the offset table, which is also the end of the last object.
    uint64_t tableOffset = 0;
    // One offset per object, in object-index order.
    std::vector<uint64_t> offsets;
};

std::optional<BinaryLayout> ReadLayout(std::string_view bytes) {
    const auto* data = reinterpret_cast<const unsigned char*>(bytes.data());
    const size_t size = bytes.size();
    // Needs the "bplist00" header and room for the trailer after it.
    if (size < kHeaderSize + kTrailerSize || std::memcmp(data, "bplist00", kHeaderSize) != 0) return std::nullopt;
    const unsigned char* trailer = data + size - kTrailerSize;
    BinaryLayout layout;
    // Trailer byte 6 holds the offset width, bytes 8 to 15 the object count and bytes 24 to 31 the
    // table offset.
    layout.offsetSize = trailer[6];
    const uint64_t count = ReadBigEndian(trailer + 8, 8);
    layout.tableOffset = ReadBigEndian(trailer + 24, 8);
    if (layout.offsetSize < 1 || layout.offsetSize > 8) return std::nullopt;
    const uint64_t tableEnd = size - kTrailerSize;
    // The table must lie between the header and the trailer and hold `count` entries; dividing
    // instead of multiplying keeps the check free of overflow.
    if (layout.tableOffset < kHeaderSize || layout.tableOffset > tableEnd ||
        count > (tableEnd - layout.tableOffset) / layout.offsetSize)
        return std::nullopt;
    // The reservation is bounded by the check above, so a huge count in the trailer cannot ask for
    // more than the file holds.
    layout.offsets.reserve(size_t(count));
    for (uint64_t i = 0; i < count; ++i)
        layout.offsets.push_back(ReadBigEndian(data + layout.tableOffset + i * layout.offsetSize, layout.offsetSize));
    return layout;
}

// The payload of the data object at `offset` (ending before `limit`), or
// nullopt when no whole data object starts there.
std::optional<std::pair<uint64_t, uint64_t>> DataPayload(std::string_view bytes, uint64_t offset, uint64_t limit) {
    const auto* data = reinterpret_cast<const unsigned char*>(bytes.data());
    // A high nibble of 4 marks a data object; `limit` keeps every read before the offset table.
    if (offset >= limit || (data[offset] >> 4) != 0x4) return std::nullopt;
    uint64_t length = data[offset] & 0xF;
    uint64_t begin = offset + 1;
    // A nibble of 0xF means the length follows as an integer object 0x1n of 2^n bytes, with n at
    // most 3.
    if (length == 0xF) {
        if (begin >= limit || (data[begin] >> 4) != 0x1 || (data[begin] & 0xF) > 3) return std::nullopt;
        const unsigned n = 1u << (data[begin] & 0xF);
        // The length integer itself must end before `limit`.
        if (n > limit - begin - 1) return std::nullopt;
        length = ReadBigEndian(data + begin + 1, n);
        begin += 1 + n;
    }
    // The payload must also end before `limit`; the result is the payload's start and its length.
    if (length > limit - begin) return std::nullopt;
    return std::pair<uint64_t, uint64_t>(begin, length);
}

// The bytes with every data object of at least kBorrowedMinimum bytes
// replaced by a placeholder, whose payload goes to *borrowed; nullopt when
// there is none or the objects are not laid out one after another.
std::optional<std::string> BorrowingSkeleton(std::string_view bytes, std::vector<std::string_view>* borrowed) {
    const std::optional<BinaryLayout> layout = ReadLayout(bytes);
    if (!layout) return std::nullopt;
    struct Range {
        uint64_t begin, end;
        std::string_view payload;
    };
    std::vector<Range> ranges;
    // Each object in the table is tried; offsets that point into the header are skipped.
    for (uint64_t offset : layout->offsets) {
        if (offset < kHeaderSize) continue;
        const auto payload = DataPayload(bytes, offset, layout->tableOffset);
        // Objects that are not whole data objects or are under kBorrowedMinimum stay in place.
        if (!payload || payload->second < kBorrowedMinimum) continue;
        // A range runs from the data marker through the end of the payload.
        ranges.push_back({offset, payload->first + payload->second,
                          bytes.substr(size_t(payload->first), size_t(payload->second))});
    }
    if (ranges.empty()) return std::nullopt;
    // Sorting and dropping equal starts handles table entries that point at the same object;
    // overlapping ranges then make the skeleton impossible.
    std::sort(ranges.begin(), ranges.end(), [](const Range& a, const Range& b) { return a.begin < b.begin; });
    ranges.erase(std::unique(ranges.begin(), ranges.end(), [](const Range& a, const Range& b) { return a.begin == b.begin; }),
                 ranges.end());
    for (size_t i = 1; i < ranges.size(); ++i)
        if (ranges[i].begin < ranges[i - 1].end) return std::nullopt;
    // Bytes taken out by the replaced objects before each of them.
    std::vector<uint64_t> removedBefore(ranges.size() + 1, 0);
    // removedBefore[i] is the total shrinkage of the first i ranges; e.g. a 5000-byte payload has
    // a 4-byte header, so its 5004 bytes become 19 and 4985 are removed.
    for (size_t i = 0; i < ranges.size(); ++i)
        removedBefore[i + 1] = removedBefore[i] + (ranges[i].end - ranges[i].begin) - kPlaceholderObjectSize;
    // Where an offset lands in the skeleton; nullopt inside a replaced object.
    const auto shifted = [&ranges, &removedBefore](uint64_t offset) -> std::optional<uint64_t> {
        // `after` counts the ranges that begin strictly before the offset, so an offset at a
        // range's own start maps to where its placeholder begins.
        const size_t after = size_t(std::lower_bound(ranges.begin(), ranges.end(), offset,
                                                     [](const Range& r, uint64_t o) { return r.begin < o; }) -
                                    ranges.begin());
        // An offset strictly inside a replaced object has no place in the skeleton.
        if (after > 0 && offset < ranges[after - 1].end) return std::nullopt;
        // Everything before the offset shrank by the removed bytes of the `after` earlier ranges.
        return offset - removedBefore[after];
    };
    std::string skeleton;
    uint64_t cursor = 0;
    // Bytes between replaced objects are copied verbatim; each placeholder's index is its view's
    // position in *borrowed.
    for (const Range& r : ranges) {
        skeleton.append(bytes.substr(size_t(cursor), size_t(r.begin - cursor)));
        skeleton.append(DataHeader(kPlaceholderSize));
        skeleton.append(PlaceholderBytes(borrowed->size()));
        borrowed->push_back(r.payload);
        cursor = r.end;
    }
    // The bytes after the last replaced object, up to the old table, complete the objects section.
    skeleton.append(bytes.substr(size_t(cursor), size_t(layout->tableOffset - cursor)));
    const std::optional<uint64_t> table = shifted(layout->tableOffset);
    if (!table) return std::nullopt;
    // The table keeps its entry width; every shifted offset is no larger than before, so it still
    // fits.
    for (uint64_t offset : layout->offsets) {
        const std::optional<uint64_t> moved = shifted(offset);
        if (!moved) return std::nullopt;
        AppendBigEndian(&skeleton, *moved, layout->offsetSize);
    }
    // The first 24 trailer bytes (widths, object count, top object) are kept and only the table
    // offset is rewritten.
    std::string trailer(bytes.substr(bytes.size() - kTrailerSize));
    trailer.resize(24);
    AppendBigEndian(&trailer, *table, 8);
    skeleton.append(trailer);
    return skeleton;
}

}  // namespace

// ---- Reading ----

class PlistDecoder {
public:
    // Placeholders of the skeleton stand for the `borrowed` views.
    PlistDecoder(std::shared_ptr<const void> root, std::vector<plist_t> objects,
                 const std::vector<std::string_view>* borrowed = nullptr)
        : root_(std::move(root)),
          objects_(std::move(objects)),
          memo_(objects_.size()),
          state_(objects_.size(), 0),
          borrowed_(borrowed) {}

    // The reference must be a UID node; anything else fails the decode.
    std::optional<PlistValue> DecodeRef(plist_t ref, int depth) {
        const std::optional<uint64_t> uid = UidOf(ref);
        if (!uid) return std::nullopt;
        return Decode(*uid, depth);
    }

private:
    // The only archived classes this decoder accepts; anything else fails.
    enum class Kind { Unknown, Dictionary, Array, Data, String };

    // Mutable and immutable class names map to the same kind.
    static Kind KindOfClassName(const std::string& name) {
        if (name == "NSDictionary" || name == "NSMutableDictionary") return Kind::Dictionary;
        if (name == "NSArray" || name == "NSMutableArray") return Kind::Array;
        if (name == "NSData" || name == "NSMutableData") return Kind::Data;
        if (name == "NSString" || name == "NSMutableString") return Kind::String;
        return Kind::Unknown;
    }

    // The class of an archived object: its "$classname", or failing that the
    // first known name among its "$classes" (superclasses in order).
    Kind ClassKind(plist_t object, bool* isMutable) {
        // "$class" must be a UID that indexes the object table and leads to a dictionary.
        const std::optional<uint64_t> uid = UidOf(plist_dict_get_item(object, "$class"));
        if (!uid || *uid >= objects_.size()) return Kind::Unknown;
        plist_t classInfo = objects_[size_t(*uid)];
        if (plist_get_node_type(classInfo) != PLIST_DICT) return Kind::Unknown;
        const std::optional<std::string> name = StringOf(plist_dict_get_item(classInfo, "$classname"));
        if (!name) return Kind::Unknown;
        *isMutable = name->rfind("NSMutable", 0) == 0;
        Kind kind = KindOfClassName(*name);
        if (kind != Kind::Unknown) return kind;
        // A class name outside the known set falls back to its "$classes" list, e.g. a subclass
        // listing NSDictionary decodes as a dictionary.
        for (plist_t entry : ArrayItems(plist_dict_get_item(classInfo, "$classes"))) {
            const std::optional<std::string> super = StringOf(entry);
            if (super && (kind = KindOfClassName(*super)) != Kind::Unknown) return kind;
        }
        return Kind::Unknown;
    }

    // state_ marks each UID as 0 unseen, 1 being decoded or 2 decoded into memo_.
    std::optional<PlistValue> Decode(uint64_t uid, int depth) {
        if (uid >= objects_.size() || depth > kMaxDepth) return std::nullopt;
        const size_t i = size_t(uid);
        // UID 0 is taken as "$null" without looking at the object.
        if (uid == 0) return PlistValue();  // "$null"
        // An object referenced many times is decoded once and then copied from memo_.
        if (state_[i] == 2) return memo_[i];
        if (state_[i] == 1) return std::nullopt;  // an object that contains itself
        state_[i] = 1;
        std::optional<PlistValue> value = DecodeObject(objects_[i], depth);
        // A failed object keeps state 1, so any later reference to it fails as well.
        if (!value) return std::nullopt;
        state_[i] = 2;
        memo_[i] = *value;
        return value;
    }

    std::optional<PlistValue> DecodeObject(plist_t object, int depth) {
        // Any node NumberOf accepts is returned as it is; other scalars are checked by node type.
        if (std::optional<PlistValue> number = NumberOf(object)) return number;
        switch (plist_get_node_type(object)) {
            case PLIST_STRING: {
                std::optional<std::string> s = StringOf(object);
                if (!s) return std::nullopt;
                return PlistValue::String(std::move(*s));
            }
            // A bare data node in the object table has no class, so it decodes as immutable data.
            case PLIST_DATA:
                return DataOf(object, false);
            // Dictionaries in the object table are archived objects described by their "$class".
            case PLIST_DICT:
                return DecodeClassed(object, depth);
            default:
                return std::nullopt;
        }
    }

    // Data is never copied: the node points either at libplist's buffer or at the caller's bytes.
    std::optional<PlistValue> DataOf(plist_t node, bool isMutable) {
        if (plist_get_node_type(node) != PLIST_DATA) return std::nullopt;
        uint64_t length = 0;
        const char* bytes = plist_get_data_ptr(node, &length);
        auto dataNode = std::make_shared<PlistValue::Node>();
        dataNode->type = PlistValue::Type::Data;
        dataNode->mutableData = isMutable;
        // Only when decoding a skeleton: a placeholder whose index is in range becomes a view of
        // the caller's bytes, with no owner, so those bytes must outlive the decoded value.
        if (borrowed_) {
            const std::optional<uint64_t> index = PlaceholderIndex(bytes, size_t(length));
            if (index && *index < borrowed_->size()) {
                const std::string_view view = (*borrowed_)[size_t(*index)];
                dataNode->bytes = view.data();  // the caller's bytes
                dataNode->length = view.size();
                return PlistValue(std::move(dataNode));
            }
        }
        dataNode->owner = root_;  // the view stays valid while the decoded tree lives
        dataNode->bytes = bytes;
        // A null buffer yields an empty value of length zero.
        dataNode->length = bytes ? size_t(length) : 0;
        dataNode->mutableData = isMutable;
        return PlistValue(std::move(dataNode));
    }

    // A value stored inline or behind a UID.
    plist_t Resolve(plist_t node) {
        // Non-UID nodes are inline values; UID 0 ("$null") and out-of-range UIDs give nullptr to
        // the caller.
        const std::optional<uint64_t> uid = UidOf(node);
        if (!uid) return node;
        if (*uid == 0 || *uid >= objects_.size()) return nullptr;
        return objects_[size_t(*uid)];
    }

    std::optional<PlistValue> DecodeClassed(plist_t object, int depth) {
        bool isMutable = false;
        switch (ClassKind(object, &isMutable)) {
            case Kind::Dictionary: {
                const std::vector<plist_t> keys = ArrayItems(plist_dict_get_item(object, "NS.keys"));
                const std::vector<plist_t> values = ArrayItems(plist_dict_get_item(object, "NS.objects"));
                // Keys and values are paired by position, so their counts must match.
                if (keys.size() != values.size()) return std::nullopt;
                // Empty lists are accepted only when both entries really are arrays, not missing.
                if (keys.empty() && (plist_get_node_type(plist_dict_get_item(object, "NS.keys")) != PLIST_ARRAY ||
                                     plist_get_node_type(plist_dict_get_item(object, "NS.objects")) != PLIST_ARRAY)) {
                    return std::nullopt;
                }
                PlistValue::Entries entries;
                // Each key must decode to a string; with duplicate keys the later value wins
                // through insert_or_assign.
                for (size_t k = 0; k < keys.size(); ++k) {
                    std::optional<PlistValue> key = DecodeRef(keys[k], depth + 1);
                    if (!key || !key->GetString()) return std::nullopt;
                    std::optional<PlistValue> value = DecodeRef(values[k], depth + 1);
                    if (!value) return std::nullopt;
                    entries.insert_or_assign(*key->GetString(), std::move(*value));
                }
                return PlistValue::Dictionary(std::move(entries));
            }
            case Kind::Array: {
                // An array needs an "NS.objects" array; any item that fails makes the whole array
                // fail.
                plist_t list = plist_dict_get_item(object, "NS.objects");
                if (plist_get_node_type(list) != PLIST_ARRAY) return std::nullopt;
                PlistValue::Items items;
                for (plist_t ref : ArrayItems(list)) {
                    std::optional<PlistValue> item = DecodeRef(ref, depth + 1);
                    if (!item) return std::nullopt;
                    items.push_back(std::move(*item));
                }
                return PlistValue::Array(std::move(items));
            }
            // The bytes under "NS.data" may be inline or behind a UID, so they go through Resolve.
            case Kind::Data:
                return DataOf(Resolve(plist_dict_get_item(object, "NS.data")), isMutable);
            case Kind::String: {
                std::optional<std::string> s = StringOf(Resolve(plist_dict_get_item(object, "NS.string")));
                if (!s) return std::nullopt;
                return PlistValue::String(std::move(*s));
            }
            // An unknown class fails the whole decode.
            case Kind::Unknown:
                break;
        }
        return std::nullopt;
    }

    // Owns the parsed libplist tree; data nodes share it as their owner.
    std::shared_ptr<const void> root_;
    // Nodes of "$objects", indexed by UID and owned by root_.
    std::vector<plist_t> objects_;
    // Decoded values by UID, valid where state_ is 2.
    std::vector<PlistValue> memo_;
    // 0 unseen, 1 in progress, 2 done, one per UID.
    std::vector<unsigned char> state_;
    // Null unless a skeleton is decoded; then it indexes placeholders to views of the caller's
    // bytes.
    const std::vector<std::string_view>* borrowed_;
};

namespace {

// A failure carries a null value and the status for the code.
KeyedArchiveRead Failed(KeyedArchiveError code) { return {PlistValue(), KeyedArchiveStatusOf(code)}; }

KeyedArchiveRead Unarchive(std::string_view bytes, bool borrow) {
    try {
        // Read in place, the large data never reaches libplist, so only the
        // skeleton is checked and parsed (and may be of any size below 4 GiB).
        std::vector<std::string_view> borrowed;
        std::optional<std::string> skeleton;
        // The skeleton must outlive `bytes`, which now views it; without large data, or if objects
        // overlap, the caller's bytes are parsed as they are.
        if (borrow && (skeleton = BorrowingSkeleton(bytes, &borrowed))) bytes = *skeleton;
        // Bytes that do not start as a binary property list are no archive
        // at all, however many there are; one that cannot be read safely is
        // damaged.
        if (bytes.substr(0, kHeaderSize) != std::string_view("bplist00", kHeaderSize))
            return Failed(KeyedArchiveError::NotAnArchive);
        // plist_from_bin takes a 32-bit length.
        if (bytes.size() > UINT32_MAX) return Failed(KeyedArchiveError::TooLarge);
        // The bytes are checked by BinaryPlistIsSafe before libplist reads them.
        if (!BinaryPlistIsSafe(bytes)) return Failed(KeyedArchiveError::Damaged);
        plist_t parsed = nullptr;
        plist_from_bin(bytes.data(), uint32_t(bytes.size()), &parsed);
        if (!parsed) return Failed(KeyedArchiveError::Damaged);
        // The tree is freed with PlistDeleter once the last data node that borrows its buffer is
        // gone.
        std::shared_ptr<const void> root(parsed, PlistDeleter());
        if (plist_get_node_type(parsed) != PLIST_DICT) return Failed(KeyedArchiveError::NotAnArchive);
        const std::optional<std::string> archiver = StringOf(plist_dict_get_item(parsed, "$archiver"));
        if (!archiver || *archiver != "NSKeyedArchiver") return Failed(KeyedArchiveError::NotAnArchive);
        plist_t top = plist_dict_get_item(parsed, "$top");
        plist_t objects = plist_dict_get_item(parsed, "$objects");
        if (plist_get_node_type(top) != PLIST_DICT || plist_get_node_type(objects) != PLIST_ARRAY)
            return Failed(KeyedArchiveError::NotAnArchive);

        // The decoder holds a pointer to the local `borrowed` vector, so it is used only inside
        // this function.
        PlistDecoder decoder(root, ArrayItems(objects), skeleton ? &borrowed : nullptr);
        PlistValue::Entries entries;
        plist_dict_iter iter = nullptr;
        // A null iterator is taken as a failed allocation.
        plist_dict_new_iter(top, &iter);
        if (!iter) return Failed(KeyedArchiveError::TooLarge);
        bool ok = true;
        for (;;) {
            char* key = nullptr;
            plist_t value = nullptr;
            plist_dict_next_item(top, iter, &key, &value);
            // A null value marks the end of "$top".
            if (!value) {
                std::free(key);
                break;
            }
            std::optional<PlistValue> decoded = decoder.DecodeRef(value, 0);
            // Any entry that fails to decode, or has no key, makes the whole archive Damaged.
            if (!decoded || !key) {
                std::free(key);
                ok = false;
                break;
            }
            entries.insert_or_assign(std::string(key), std::move(*decoded));
            std::free(key);
        }
        // The iterator is released with free.
        std::free(iter);
        if (!ok) return Failed(KeyedArchiveError::Damaged);
        return {PlistValue::Dictionary(std::move(entries)), KeyedArchiveStatus::Ok()};
    } catch (const std::bad_alloc&) {
        return Failed(KeyedArchiveError::TooLarge);
    }
}

KeyedArchiveRead UnarchiveRoot(std::string_view bytes, std::string_view rootKey, bool borrow) {
    KeyedArchiveRead top = Unarchive(bytes, borrow);
    if (!top.status.ok()) return top;
    // A missing root key and a root of "$null" both give a null value with an Ok status.
    const PlistValue* value = top.value.Find(rootKey);
    return {value ? *value : PlistValue(), KeyedArchiveStatus::Ok()};
}

}  // namespace

// Each error code gets a fixed message; None maps to Ok.
KeyedArchiveStatus KeyedArchiveStatusOf(KeyedArchiveError code) {
    switch (code) {
        case KeyedArchiveError::None:
            return KeyedArchiveStatus::Ok();
        case KeyedArchiveError::NotAnArchive:
            return KeyedArchiveStatus::Make(code, "This is not a keyed archive.");
        case KeyedArchiveError::Damaged:
            return KeyedArchiveStatus::Make(code, "The keyed archive is damaged.");
        case KeyedArchiveError::TooLarge:
            return KeyedArchiveStatus::Make(code, "There is not enough memory for the keyed archive.");
        case KeyedArchiveError::NotWritable:
            return KeyedArchiveStatus::Make(code, "The keyed archive cannot hold one of its values.");
    }
    // Values outside the enumeration are reported as damage.
    return KeyedArchiveStatus::Make(KeyedArchiveError::Damaged, "The keyed archive is damaged.");
}

// Reads every "$top" entry into one dictionary, copying large data through libplist.
KeyedArchiveRead KeyedUnarchive(std::string_view bytes) { return Unarchive(bytes, false); }

KeyedArchiveRead KeyedUnarchiveRoot(std::string_view bytes, std::string_view rootKey) {
    return UnarchiveRoot(bytes, rootKey, false);
}

// Data values in the result may point into `bytes`, which must stay alive as long as the result.
KeyedArchiveRead KeyedUnarchiveRootBorrowing(std::string_view bytes, std::string_view rootKey) {
    return UnarchiveRoot(bytes, rootKey, true);
}

// ---- Writing ----

namespace {

// Builds the "$objects" table: each Encode returns the index of the value's object, containers
// refer to their parts by UID, and scalars and class records are written once and shared.
class ArchiveWriter {
public:
    // With `slots`, every data value is written as a placeholder and kept
    // there, in the order of the placeholders' indices.
    explicit ArchiveWriter(std::vector<PlistValue>* slots = nullptr) : slots_(slots) {
        // Index 0 is always "$null", so a Null value encodes as UID 0.
        objects_.push_back(plist_new_string("$null"));
    }
    // Frees only what the writer still owns; after TakeObjects the vector is empty, and reserved
    // slots left empty by a thrown exception are null.
    ~ArchiveWriter() {
        for (plist_t o : objects_) {
            if (o) plist_free(o);
        }
    }
    ArchiveWriter(const ArchiveWriter&) = delete;
    ArchiveWriter& operator=(const ArchiveWriter&) = delete;

    uint64_t Encode(const PlistValue& value) {
        switch (value.GetType()) {
            case PlistValue::Type::Null:
                return 0;
            case PlistValue::Type::Boolean:
                // Booleans are shared under the keys "b1" and "b0".
                return Shared(value.ToBool().value() ? "b1" : "b0", [&] { return plist_new_bool(*value.ToBool()); });
            case PlistValue::Type::Integer: {
                const int64_t i = *value.ToInt64();
                // Integers are written through their unsigned bit pattern and shared by decimal
                // text, so -1 becomes the uint 0xFFFFFFFFFFFFFFFF.
                return Shared(SharedKey('i', std::to_string(i)), [&] { return plist_new_uint(uint64_t(i)); });
            }
            case PlistValue::Type::Real: {
                // libplist 2.2 does not write NaN faithfully; an archive with
                // a damaged number is worse than none.
                const std::optional<double> finite = value.ToDouble();
                if (!finite) throw NotWritable();
                const double d = *finite;
                uint64_t bits = 0;
                // Reals are shared by bit pattern, so 0.0 and -0.0 stay distinct objects.
                std::memcpy(&bits, &d, sizeof bits);
                return Shared(SharedKey('r', std::to_string(bits)), [&] { return plist_new_real(d); });
            }
            case PlistValue::Type::String:
                if (!IsArchivableText(*value.GetString())) throw NotWritable();
                return Shared(SharedKey('s', *value.GetString()), [&] { return plist_new_string(value.GetString()->c_str()); });
            case PlistValue::Type::Data: {
                std::string placeholder;
                std::string_view bytes;
                // With slots, the table gets a placeholder whose index is the value's position in
                // *slots, and the value itself is kept for ArchiveStream.
                if (slots_) {
                    placeholder = PlaceholderBytes(slots_->size());
                    slots_->push_back(value);
                    bytes = placeholder;
                } else if (const std::optional<std::string_view> held = value.GetData()) {
                    bytes = *held;
                } else {
                    throw NotWritable();  // streamed data goes through KeyedArchiveBlob
                }
                // Data is never shared: each value gets its own object, bare if immutable,
                // otherwise wrapped in an NSMutableData record.
                if (!value.IsMutableData()) {
                    const uint64_t index = Reserve();
                    Place(index, plist_new_data(bytes.data(), bytes.size()));
                    return index;
                }
                const uint64_t index = Reserve();
                const uint64_t classIndex = Class("NSMutableData", {"NSMutableData", "NSData", "NSObject"});
                plist_t object = plist_new_dict();
                plist_dict_set_item(object, "NS.data", plist_new_data(bytes.data(), bytes.size()));
                plist_dict_set_item(object, "$class", plist_new_uid(classIndex));
                Place(index, object);
                return index;
            }
            case PlistValue::Type::Array: {
                // The array takes its index before its items, e.g. an array of one string: array
                // 1, string 2, class record 3.
                const uint64_t index = Reserve();
                std::vector<uint64_t> items;
                for (const PlistValue& item : *value.GetItems()) items.push_back(Encode(item));
                const uint64_t classIndex = Class("NSMutableArray", {"NSMutableArray", "NSArray", "NSObject"});
                plist_t object = plist_new_dict();
                plist_dict_set_item(object, "NS.objects", UidArray(items));
                plist_dict_set_item(object, "$class", plist_new_uid(classIndex));
                Place(index, object);
                return index;
            }
            case PlistValue::Type::Dictionary: {
                // Keys are encoded as shared strings, so a key equal to a string value uses the
                // same object.
                const uint64_t index = Reserve();
                std::vector<uint64_t> keys, values;
                for (const auto& [key, item] : *value.GetEntries()) {
                    keys.push_back(Encode(PlistValue::String(key)));
                    values.push_back(Encode(item));
                }
                const uint64_t classIndex =
                    Class("NSMutableDictionary", {"NSMutableDictionary", "NSDictionary", "NSObject"});
                plist_t object = plist_new_dict();
                plist_dict_set_item(object, "NS.keys", UidArray(keys));
                plist_dict_set_item(object, "NS.objects", UidArray(values));
                plist_dict_set_item(object, "$class", plist_new_uid(classIndex));
                Place(index, object);
                return index;
            }
            case PlistValue::Type::Date:
                throw NotWritable();  // the archives of this system hold no dates
        }
        return 0;
    }

    // Moves the object table into a new "$objects" array.
    plist_t TakeObjects() {
        // Ownership of every object moves to the new array, which leaves the writer's table empty.
        plist_t array = plist_new_array();
        for (plist_t o : objects_) plist_array_append_item(array, o);
        objects_.clear();
        return array;
    }

private:
    // The new object's index is its position in the table.
    uint64_t Add(plist_t object) {
        objects_.push_back(object);
        return objects_.size() - 1;
    }
    static plist_t UidArray(const std::vector<uint64_t>& uids) {
        plist_t array = plist_new_array();
        for (uint64_t uid : uids) plist_array_append_item(array, plist_new_uid(uid));
        return array;
    }
    // Containers take their index before their contents, as the archiver does.
    uint64_t Reserve() { return Add(nullptr); }
    // Fills a slot that Reserve left null.
    void Place(uint64_t index, plist_t object) { objects_[size_t(index)] = object; }

    // Values that are written once and shared, keyed by kind and contents.
    static std::string SharedKey(char kind, std::string_view contents) {
        // The kind prefix keeps e.g. the string "1" ("s1") apart from the integer 1 ("i1").
        std::string key;
        key.reserve(contents.size() + 1);
        key.push_back(kind);
        key.append(contents);
        return key;
    }

    template <typename Make>
    uint64_t Shared(const std::string& key, Make make) {
        // The index is reserved and recorded before make() runs, so an equal value inside make()
        // would reuse it.
        const auto it = shared_.find(key);
        if (it != shared_.end()) return it->second;
        const uint64_t index = Reserve();
        shared_.emplace(key, index);
        Place(index, make());
        return index;
    }

    // Class records are shared by name; "$classes" lists the class and then its superclasses.
    uint64_t Class(const char* name, std::initializer_list<const char*> classes) {
        return Shared(SharedKey('c', name), [&] {
            plist_t info = plist_new_dict();
            plist_t list = plist_new_array();
            for (const char* c : classes) plist_array_append_item(list, plist_new_string(c));
            plist_dict_set_item(info, "$classes", list);
            plist_dict_set_item(info, "$classname", plist_new_string(name));
            return info;
        });
    }

    // Objects by index; entries may be null while reserved.
    std::vector<plist_t> objects_;
    // Shared-value key to object index.
    std::unordered_map<std::string, uint64_t> shared_;
    // Null unless data values are written as placeholders.
    std::vector<PlistValue>* slots_;
};

}  // namespace

namespace {

// A failure carries empty bytes and the status for the code.
KeyedArchiveBytes NotBuilt(KeyedArchiveError code) { return {std::string(), KeyedArchiveStatusOf(code)}; }

KeyedArchiveBytes BuildArchive(const PlistValue::Entries& top, std::vector<PlistValue>* slots) {
    try {
        plist_t root = plist_new_dict();
        // The holder frees the root on every return, including error returns.
        PlistHolder holder(root);
        plist_dict_set_item(root, "$version", plist_new_uint(100000));
        plist_dict_set_item(root, "$archiver", plist_new_string("NSKeyedArchiver"));
        plist_t topDict = plist_new_dict();
        plist_dict_set_item(root, "$top", topDict);
        ArchiveWriter writer(slots);
        // Each top key must be archivable text, and each top entry is a UID into "$objects".
        for (const auto& [key, value] : top) {
            if (!IsArchivableText(key)) return NotBuilt(KeyedArchiveError::NotWritable);
            plist_dict_set_item(topDict, key.c_str(), plist_new_uid(writer.Encode(value)));
        }
        // The objects move into the root before serializing, so the writer's destructor frees none
        // of them.
        plist_dict_set_item(root, "$objects", writer.TakeObjects());
        char* out = nullptr;
        uint32_t length = 0;
        // No output buffer is reported as TooLarge.
        plist_to_bin(root, &out, &length);
        if (!out) return NotBuilt(KeyedArchiveError::TooLarge);
        std::string bytes(out, length);
        plist_to_bin_free(out);
        return {std::move(bytes), KeyedArchiveStatus::Ok()};
    } catch (const std::bad_alloc&) {
        return NotBuilt(KeyedArchiveError::TooLarge);
    } catch (const NotWritable&) {
        return NotBuilt(KeyedArchiveError::NotWritable);
    }
}

// An archive written from its skeleton (libplist's output with placeholders
// for the data) and the data values themselves: the objects of the skeleton
// in order, each placeholder replaced by its data, then the offset table and
// the trailer for the new positions.
class ArchiveStream : public ArchiveBlob {
public:
    static std::shared_ptr<const ArchiveStream> Make(std::string skeleton, std::vector<PlistValue> slots) {
        const std::optional<BinaryLayout> layout = ReadLayout(skeleton);
        // Each object is taken to run from its offset to the next one, and the last to the table.
        if (!layout || layout->offsets.empty()) return nullptr;
        auto stream = std::shared_ptr<ArchiveStream>(new ArchiveStream);
        uint64_t position = kHeaderSize;
        for (size_t i = 0; i < layout->offsets.size(); ++i) {
            Object object;
            object.begin = layout->offsets[i];
            object.end = i + 1 < layout->offsets.size() ? layout->offsets[i + 1] : layout->tableOffset;
            // libplist writes the objects one after another in index order.
            if (i == 0 && object.begin != kHeaderSize) return nullptr;
            if (object.end <= object.begin || object.end > layout->tableOffset) return nullptr;
            const uint64_t length = object.end - object.begin;
            // Only a 19-byte object with the placeholder header, this process's nonce and an index
            // within `slots` is replaced.
            if (length == kPlaceholderObjectSize &&
                std::string_view(skeleton).substr(size_t(object.begin), 3) == DataHeader(kPlaceholderSize)) {
                const std::optional<uint64_t> index =
                    PlaceholderIndex(skeleton.data() + object.begin + 3, kPlaceholderSize);
                if (index && *index < slots.size()) object.slot = int64_t(*index);
            }
            // The object's new offset is the running length of everything written before it.
            stream->offsets_.push_back(position);
            if (object.slot >= 0) {
                const PlistValue& value = slots[size_t(object.slot)];
                const ArchiveBlob* blob = value.GetStreamedData();
                // A streamed value reports its size; held data gives its length; neither gives
                // zero.
                object.dataLength = blob ? blob->Size() : value.GetData().value_or(std::string_view()).size();
                // E.g. 5000 bytes of data take a 4-byte header, so the position moves by 5004.
                position += DataHeader(object.dataLength).size() + object.dataLength;
            } else {
                position += length;
            }
            stream->objects_.push_back(object);
        }
        stream->tableOffset_ = position;
        // The table offset is the largest position, so its width fits every entry.
        stream->offsetSize_ = OffsetBytes(position);
        // Objects, then one entry per object, then the trailer.
        stream->size_ = position + stream->offsets_.size() * stream->offsetSize_ + kTrailerSize;
        stream->trailer_ = skeleton.substr(skeleton.size() - kTrailerSize);
        // Only the offset width and the table offset change; the count and top object stay as
        // libplist wrote them.
        stream->trailer_[6] = char(stream->offsetSize_);
        stream->trailer_.resize(24);
        AppendBigEndian(&stream->trailer_, position, 8);
        skeleton.resize(size_t(layout->tableOffset));  // the objects are all that is read again
        stream->skeleton_ = std::move(skeleton);
        stream->slots_ = std::move(slots);
        return stream;
    }

    // Known before writing, from the layout computed in Make.
    uint64_t Size() const override { return size_; }

    // Writes the header, each object or its data, the table and the trailer; the first failed
    // Append stops and returns false with partial output in the sink.
    bool WriteTo(ByteSink& sink) const override {
        if (!sink.Append(std::string_view(skeleton_).substr(0, kHeaderSize))) return false;
        for (const Object& object : objects_) {
            if (object.slot < 0) {
                if (!sink.Append(std::string_view(skeleton_).substr(size_t(object.begin),
                                                                    size_t(object.end - object.begin))))
                    return false;
                continue;
            }
            // The offsets from Make hold only if each value writes exactly the length used there.
            if (!sink.Append(DataHeader(object.dataLength))) return false;
            const PlistValue& value = slots_[size_t(object.slot)];
            const ArchiveBlob* blob = value.GetStreamedData();
            const bool written =
                blob ? blob->WriteTo(sink) : sink.Append(value.GetData().value_or(std::string_view()));
            if (!written) return false;
        }
        std::string table;
        table.reserve(offsets_.size() * offsetSize_);
        for (uint64_t offset : offsets_) AppendBigEndian(&table, offset, offsetSize_);
        return sink.Append(table) && sink.Append(trailer_);
    }

private:
    // One object of the skeleton, in index order.
    struct Object {
        uint64_t begin = 0, end = 0;  // in the skeleton
        int64_t slot = -1;            // a placeholder's data value
        uint64_t dataLength = 0;
    };
    // Instances come only from Make, which fills every field.
    ArchiveStream() = default;

    // Header and objects of the skeleton, without its table and trailer.
    std::string skeleton_;
    // Data values in placeholder-index order.
    std::vector<PlistValue> slots_;
    std::vector<Object> objects_;
    // Offsets of the output, one per object.
    std::vector<uint64_t> offsets_;
    uint64_t tableOffset_ = 0;
    // Width of each output table entry.
    unsigned offsetSize_ = 1;
    uint64_t size_ = 0;
    // Rewritten 32-byte trailer.
    std::string trailer_;
};

}  // namespace

// Data is copied into libplist's tree; streamed data makes it fail as NotWritable.
KeyedArchiveBytes KeyedArchive(const PlistValue::Entries& top) { return BuildArchive(top, nullptr); }

// Archives one value under `rootKey` as the only "$top" entry.
KeyedArchiveBytes KeyedArchive(std::string_view rootKey, const PlistValue& root) {
    PlistValue::Entries top;
    top.emplace(std::string(rootKey), root);
    return KeyedArchive(top);
}

// Returns an archive that writes itself to a sink; its data values are kept in it rather than
// copied into libplist.
KeyedArchiveStream KeyedArchiveBlob(std::string_view rootKey, const PlistValue& root) {
    try {
        PlistValue::Entries top;
        top.emplace(std::string(rootKey), root);
        std::vector<PlistValue> slots;
        // Every data value becomes a placeholder, so libplist only builds the small skeleton.
        KeyedArchiveBytes skeleton = BuildArchive(top, &slots);
        if (!skeleton.status.ok()) return {nullptr, std::move(skeleton.status)};
        std::shared_ptr<const ArchiveBlob> blob = ArchiveStream::Make(std::move(skeleton.bytes), std::move(slots));
        // A skeleton whose objects are not laid out one after another cannot be streamed.
        if (!blob) return {nullptr, KeyedArchiveStatusOf(KeyedArchiveError::NotWritable)};
        return {std::move(blob), KeyedArchiveStatus::Ok()};
    } catch (const std::bad_alloc&) {
        // Allocation failures outside BuildArchive are reported as TooLarge too.
        return {nullptr, KeyedArchiveStatusOf(KeyedArchiveError::TooLarge)};
    }
}

}  // namespace SxPlatform
