#pragma once
// The keyed archive: the binary property list that NSKeyedArchiver writes (an
// object table under "$objects", the root entries under "$top"), read and
// written without Qt on libplist.
//
// The image archive, the layer archives and the project document all store
// their dictionaries this way. Archives come from files, so the reader checks
// everything it follows and answers std::nullopt instead of throwing.

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "Formats/SxPlistValue.h"

namespace SxPlatform {

// Writes `top` (key -> root object, usually one entry) as an NSKeyedArchiver
// binary property list: "$archiver" "NSKeyedArchiver", "$version" 100000,
// "$top" and "$objects" starting with "$null". Dictionaries become
// NSMutableDictionary objects ("NS.keys" / "NS.objects"), arrays
// NSMutableArray, mutable data NSMutableData; strings, numbers and immutable
// data are stored inline. A null value is stored as "$null". Empty on failure,
// also for what cannot be written faithfully: a real that is not finite, or
// a string or key that is not UTF-8 or holds a NUL character, or a date.
std::string KeyedArchive(const PlistValue::Entries& top);
std::string KeyedArchive(std::string_view rootKey, const PlistValue& root);

// The same archive as KeyedArchive, as a blob that writes it piece by piece:
// the data values (also streamed ones) are not copied but written from where
// they are when the blob is written; they must stay alive and unchanged
// until then. Null where KeyedArchive would give nothing.
std::shared_ptr<const ArchiveBlob> KeyedArchiveBlob(std::string_view rootKey, const PlistValue& root);

// Reads a keyed archive written by NSKeyedArchiver (binary property list) or
// by KeyedArchive: every reference is followed by its UID; NSDictionary /
// NSMutableDictionary, NSArray / NSMutableArray, data inline or under
// "NS.data", strings inline or under "NS.string", numbers as integers, reals
// or booleans. Returns the "$top" entries as a dictionary value, or nullopt
// for bytes that are not such an archive, a UID out of range, a cycle, an
// unknown class or any other damage.
std::optional<PlistValue> KeyedUnarchive(std::string_view bytes);

// The object under one "$top" key: nullopt when the bytes are not a keyed
// archive, a null value when the key is absent.
std::optional<PlistValue> KeyedUnarchiveRoot(std::string_view bytes, std::string_view rootKey);

// KeyedUnarchiveRoot whose large data values are views into `bytes` instead
// of copies: `bytes` must outlive the result and every data view taken from it.
std::optional<PlistValue> KeyedUnarchiveRootBorrowing(std::string_view bytes, std::string_view rootKey);

}  // namespace SxPlatform
