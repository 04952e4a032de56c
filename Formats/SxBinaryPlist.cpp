/*
 * Checks binary property lists before libplist parses them, then reads libplist trees into
 * PlistValue. The check reads the trailer, tests its fields against the file size, and walks the
 * references from the root object depth-first. It records how many nodes each object expands to,
 * and marks objects still being walked so that cycles are refused. ValueOfNode builds the value
 * recursively through ArrayItems, StringOf and NumberOf, down to kMaxDepth. The iterators and
 * dictionary keys it receives are released with std::free.
 */
#include "Formats/SxBinaryPlist.h"

#include <cstdlib>
#include <cstring>

namespace SxPlatform::PlistDetail {

namespace {

class BinaryPlistCheck {
public:
    explicit BinaryPlistCheck(std::string_view bytes)
        : data_(reinterpret_cast<const unsigned char*>(bytes.data())), size_(bytes.size()) {}

    bool Run() {
        // The file must hold at least the 8-byte magic and the 32-byte trailer, 40 bytes in all;
        // this is what keeps `size_ - kTrailerSize` from underflowing below.
        if (size_ < kHeaderSize + kTrailerSize || std::memcmp(data_, "bplist00", kHeaderSize) != 0) return false;
        const unsigned char* trailer = data_ + size_ - kTrailerSize;
        // Trailer layout: bytes 6 and 7 give the widths of offset-table entries and object
        // references. Three big-endian 8-byte fields follow: object count, root index and
        // offset-table position.
        offsetSize_ = trailer[6];
        refSize_ = trailer[7];
        objectCount_ = ReadBigEndian(trailer + 8, 8);
        const uint64_t root = ReadBigEndian(trailer + 16, 8);
        tableOffset_ = ReadBigEndian(trailer + 24, 8);
        if (offsetSize_ < 1 || offsetSize_ > 8 || refSize_ < 1 || refSize_ > 8) return false;
        if (objectCount_ == 0 || root >= objectCount_) return false;
        if (tableOffset_ < kHeaderSize || tableOffset_ >= size_ - kTrailerSize) return false;
        // Every table entry must fit between the table start and the trailer; dividing avoids
        // overflow in objectCount_ * offsetSize_. For example, 100 bytes with 2-byte entries allow
        // 50 objects, which also bounds the vectors sized next.
        if (objectCount_ > (size_ - kTrailerSize - tableOffset_) / offsetSize_) return false;
        // Expansion budget: every node costs a few hundred bytes in libplist's
        // tree and in ours, so the nodes a list may expand to are bounded by
        // its size (a fixed allowance for small lists, then one node per
        // kBytesPerNode bytes): a list of a million references to one object
        // is refused here, before anything is built.
        budget_ = kNodeAllowance + uint64_t(size_) / kBytesPerNode;
        // expanded_ holds each finished object's node count; state_ is 0 for unvisited, 1 for on
        // the current path and 2 for done.
        expanded_.assign(size_t(objectCount_), 0);
        state_.assign(size_t(objectCount_), 0);
        return Expand(root, 0) != 0;
    }

private:
    // Whether object `index` is a string (ASCII or UTF-16) with a NUL
    // character; any other object, or one cut short, is left to the parser.
    bool KeyHasNul(uint64_t index) const {
        if (index >= objectCount_) return false;
        // index < objectCount_ keeps this read inside the offset table, given the check in Run.
        const uint64_t offset = ReadBigEndian(data_ + tableOffset_ + index * offsetSize_, offsetSize_);
        if (offset < kHeaderSize || offset >= tableOffset_) return false;
        const unsigned char marker = data_[offset];
        const unsigned type = marker >> 4;
        // High nibble 0x5 marks an ASCII string and 0x6 a UTF-16 string.
        if (type != 0x5 && type != 0x6) return false;
        uint64_t count = marker & 0xF;
        uint64_t pos = offset + 1;
        // A low nibble of 0xF means the length follows as an integer object. Its marker 0x1n gives
        // 2^n bytes, with n at most 3; for example, 0x11 means a 2-byte length.
        if (count == 0xF) {
            if (pos >= tableOffset_ || (data_[pos] >> 4) != 0x1 || (data_[pos] & 0xF) > 3) return false;
            const unsigned n = 1u << (data_[pos] & 0xF);
            if (n > tableOffset_ - pos - 1) return false;
            count = ReadBigEndian(data_ + pos + 1, n);
            pos += 1 + n;
        }
        const uint64_t unit = type == 0x6 ? 2 : 1;
        // Dividing rather than multiplying keeps a huge count from overflowing.
        if (count > (tableOffset_ - pos) / unit) return false;
        for (uint64_t i = 0; i < count; ++i) {
            // A UTF-16 NUL needs both bytes of its unit to be zero.
            if (data_[pos + i * unit] == 0 && (unit == 1 || data_[pos + i * unit + 1] == 0)) return true;
        }
        return false;
    }

    // Number of nodes object `index` expands to, or 0 when it is refused.
    uint64_t Expand(uint64_t index, int depth) {
        if (index >= objectCount_ || depth > kMaxDepth) return 0;
        if (state_[index] == 2) return expanded_[index];
        // Reaching an object that is still on the current path means a cycle.
        if (state_[index] == 1) return 0;  // cycle
        const uint64_t offset = ReadBigEndian(data_ + tableOffset_ + index * offsetSize_, offsetSize_);
        if (offset < kHeaderSize || offset >= tableOffset_) return 0;
        const unsigned char marker = data_[offset];
        const unsigned type = marker >> 4;
        uint64_t total = 1;
        // Arrays (0xA), sets (0xC) and dictionaries (0xD) are walked; any other type counts as one
        // leaf node and is not inspected.
        if (type == 0xA || type == 0xC || type == 0xD) {
            uint64_t count = marker & 0xF;
            uint64_t pos = offset + 1;
            if (count == 0xF) {
                if (pos >= tableOffset_) return 0;
                const unsigned char sizeMarker = data_[pos];
                if ((sizeMarker >> 4) != 0x1 || (sizeMarker & 0xF) > 3) return 0;
                const unsigned n = 1u << (sizeMarker & 0xF);
                ++pos;
                if (n > tableOffset_ - pos) return 0;
                count = ReadBigEndian(data_ + pos, n);
                pos += n;
            }
            // A dictionary stores all of its key references before its value references, hence 2 *
            // count, and i < count selects the keys.
            const uint64_t refs = type == 0xD ? 2 * count : count;
            // Bounding count by tableOffset_ first keeps 2 * count from overflowing.
            if (count > tableOffset_ || refs > (tableOffset_ - pos) / refSize_) return 0;
            // Marking before recursing lets a reference back to this object be caught as a cycle.
            state_[index] = 1;
            for (uint64_t i = 0; i < refs; ++i) {
                const uint64_t child = ReadBigEndian(data_ + pos + i * refSize_, refSize_);
                // libplist aborts on a dictionary key holding a NUL character.
                if (type == 0xD && i < count && KeyHasNul(child)) return 0;
                const uint64_t n = Expand(child, depth + 1);
                if (n == 0) return 0;
                // A shared object adds its full count at every reference. For example, ten
                // references to an object of 1000 nodes add 10000, which is the repeated expansion
                // the budget limits.
                total += n;
                if (total > budget_) return 0;
            }
        }
        // Recorded only on success; any refusal fails the whole check anyway.
        state_[index] = 2;
        expanded_[index] = total;
        return total;
    }

    const unsigned char* data_;
    size_t size_;
    unsigned offsetSize_ = 0;
    unsigned refSize_ = 0;
    uint64_t objectCount_ = 0;
    uint64_t tableOffset_ = 0;
    uint64_t budget_ = 0;
    std::vector<uint64_t> expanded_;
    std::vector<unsigned char> state_;
};

}  // namespace

bool BinaryPlistIsSafe(std::string_view bytes) { return BinaryPlistCheck(bytes).Run(); }

std::vector<plist_t> ArrayItems(plist_t array) {
    std::vector<plist_t> items;
    // A non-array node, or an iterator that could not be made, yields no items.
    if (plist_get_node_type(array) != PLIST_ARRAY) return items;
    items.reserve(plist_array_get_size(array));
    plist_array_iter iter = nullptr;
    plist_array_new_iter(array, &iter);
    if (!iter) return items;
    for (;;) {
        plist_t item = nullptr;
        plist_array_next_item(array, iter, &item);
        // A null item marks the end of the array.
        if (!item) break;
        items.push_back(item);
    }
    std::free(iter);
    return items;
}

std::optional<std::string> StringOf(plist_t node) {
    if (plist_get_node_type(node) != PLIST_STRING) return std::nullopt;
    uint64_t length = 0;
    const char* text = plist_get_string_ptr(node, &length);
    // A null text pointer reads as an empty string.
    if (!text) return std::string();
    return std::string(text, size_t(length));
}

std::optional<PlistValue> NumberOf(plist_t node) {
    switch (plist_get_node_type(node)) {
        case PLIST_BOOLEAN: {
            uint8_t b = 0;
            plist_get_bool_val(node, &b);
            return PlistValue::Boolean(b != 0);
        }
        case PLIST_UINT: {
            uint64_t v = 0;
            plist_get_uint_val(node, &v);
            return PlistValue::Integer(int64_t(v));  // 8-byte integers are signed in the file
        }
        case PLIST_REAL: {
            double d = 0;
            plist_get_real_val(node, &d);
            return PlistValue::Real(d);
        }
        default:
            return std::nullopt;
    }
}

std::optional<uint64_t> UidOf(plist_t node) {
    if (plist_get_node_type(node) != PLIST_UID) return std::nullopt;
    uint64_t value = 0;
    plist_get_uid_val(node, &value);
    return value;
}

PlistValue ValueOfNode(plist_t node, int depth) {
    // A null node or one past kMaxDepth reads as the null value.
    if (!node || depth > kMaxDepth) return PlistValue();
    // Booleans, integers and reals are taken first, so the switch below only sees other types.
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
            for (plist_t item : ArrayItems(node)) items.push_back(ValueOfNode(item, depth + 1));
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
                // A null item ends the dictionary; the key is freed on this path too.
                if (!item) {
                    std::free(key);
                    break;
                }
                // With a repeated key, the last value wins; entries with a null key are skipped.
                if (key) entries.insert_or_assign(std::string(key), ValueOfNode(item, depth + 1));
                std::free(key);
            }
            std::free(iter);
            return PlistValue::Dictionary(std::move(entries));
        }
        default:
            // UIDs and any other node types read as null.
            return PlistValue();
    }
}

}  // namespace SxPlatform::PlistDetail
