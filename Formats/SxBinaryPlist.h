#pragma once
// The binary property list under libplist, shared by the keyed archives and
// the plain property lists of this folder: the check run before libplist
// sees any bytes, the holder of its trees and the readers of its nodes.

#include <plist/plist.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Formats/SxPlistValue.h"

namespace SxPlatform {

// The node below a property-list value, for the readers of this folder that
// fill one in place (data that stays where it was decoded).
struct PlistValue::Node {
    Type type = Type::Null;
    bool boolean = false;
    int64_t integer = 0;
    double real = 0.0;
    std::string text;
    // Data bytes live in `owner` (our own string, or a decoded property list).
    std::shared_ptr<const void> owner;
    const char* bytes = nullptr;
    size_t length = 0;
    bool mutableData = false;
    std::shared_ptr<const ArchiveBlob> blob;  // streamed data (bytes not held)
    int32_t microseconds = 0;  // of a date, whose seconds are in `integer`
    Items items;
    Entries entries;
};

}  // namespace SxPlatform

namespace SxPlatform::PlistDetail {

constexpr int kMaxDepth = 256;
constexpr uint64_t kNodeAllowance = 65536;
constexpr uint64_t kBytesPerNode = 8;
constexpr size_t kTrailerSize = 32;
constexpr size_t kHeaderSize = 8;  // "bplist00"

inline uint64_t ReadBigEndian(const unsigned char* p, unsigned n) {
    uint64_t v = 0;
    for (unsigned i = 0; i < n; ++i) v = (v << 8) | p[i];
    return v;
}

// libplist expands every reference of a binary property list into a fresh
// node and recurses once per nesting level, so a small file whose containers
// refer to one another repeatedly would expand into billions of nodes. Before
// handing bytes to it, walk the container graph once: refuse cycles, nesting
// deeper than kMaxDepth and trees that would expand far beyond the file size.
// True for bytes that pass.
bool BinaryPlistIsSafe(std::string_view bytes);

struct PlistDeleter {
    void operator()(void* p) const { plist_free(static_cast<plist_t>(p)); }
};
using PlistHolder = std::unique_ptr<void, PlistDeleter>;

// The items of an array node (none for another node).
std::vector<plist_t> ArrayItems(plist_t array);
// The text of a string node; nullopt for another node.
std::optional<std::string> StringOf(plist_t node);
// A boolean, integer or real node; nullopt for other nodes.
std::optional<PlistValue> NumberOf(plist_t node);
// The value of a UID node; nullopt for another node.
std::optional<uint64_t> UidOf(plist_t node);
// The value of a node `depth` levels below the root of a plain property
// list; nodes without a form here (UIDs) and nodes deeper than kMaxDepth
// read as null.
PlistValue ValueOfNode(plist_t node, int depth);

// What a writer cannot store faithfully (thrown inside, answered as nothing).
struct NotWritable {};

}  // namespace SxPlatform::PlistDetail
