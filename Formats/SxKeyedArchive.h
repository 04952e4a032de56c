#pragma once
// The keyed archive: the binary property list that NSKeyedArchiver writes (an
// object table under "$objects", the root entries under "$top"), read and
// written without Qt on libplist.
//
// The image archive, the layer archives and the project document all store
// their dictionaries this way. Archives come from files, so the reader checks
// everything it follows and answers a status instead of throwing.

#include <memory>
#include <string>
#include <string_view>

#include "Formats/SxPlistValue.h"
#include "Foundation/SxStatus.h"

namespace SxPlatform {

// Why a keyed archive could not be read or written.
enum class KeyedArchiveError {
    None = 0,
    NotAnArchive,  // the bytes are no binary property list written by a keyed archiver
    Damaged,       // a keyed archive whose objects do not hold together (a UID out of range, a cycle, an unknown class)
    TooLarge,      // there is not enough memory for it (or it is beyond 4 GiB)
    NotWritable,   // a value cannot be written faithfully
};
using KeyedArchiveStatus = SxStatus<KeyedArchiveError>;

// The status for a code, with its message (none for None).
KeyedArchiveStatus KeyedArchiveStatusOf(KeyedArchiveError code);

// What the readers give: the value, or a null value with the reason.
struct KeyedArchiveRead {
    PlistValue value;
    KeyedArchiveStatus status;
};

// What the writer gives: the archive's bytes, or none with the reason.
struct KeyedArchiveBytes {
    std::string bytes;
    KeyedArchiveStatus status;
};

// What the streaming writer gives: the blob, or null with the reason.
struct KeyedArchiveStream {
    std::shared_ptr<const ArchiveBlob> blob;
    KeyedArchiveStatus status;
};

// Writes `top` (key -> root object, usually one entry) as an NSKeyedArchiver
// binary property list: "$archiver" "NSKeyedArchiver", "$version" 100000,
// "$top" and "$objects" starting with "$null". Dictionaries become
// NSMutableDictionary objects ("NS.keys" / "NS.objects"), arrays
// NSMutableArray, mutable data NSMutableData; strings, numbers and immutable
// data are stored inline. A null value is stored as "$null". No bytes but
// NotWritable for what cannot be written faithfully: a real that is not
// finite, or a string or key that is not UTF-8 or holds a NUL character, or a
// date; TooLarge without the memory.
KeyedArchiveBytes KeyedArchive(const PlistValue::Entries& top);
KeyedArchiveBytes KeyedArchive(std::string_view rootKey, const PlistValue& root);

// The same archive as KeyedArchive, as a blob that writes it piece by piece:
// the data values (also streamed ones) are not copied but written from where
// they are when the blob is written; they must stay alive and unchanged
// until then. Null, with KeyedArchive's reason, where KeyedArchive would give
// nothing.
KeyedArchiveStream KeyedArchiveBlob(std::string_view rootKey, const PlistValue& root);

// Reads a keyed archive written by NSKeyedArchiver (binary property list) or
// by KeyedArchive: every reference is followed by its UID; NSDictionary /
// NSMutableDictionary, NSArray / NSMutableArray, data inline or under
// "NS.data", strings inline or under "NS.string", numbers as integers, reals
// or booleans. Gives the "$top" entries as a dictionary value; NotAnArchive
// for bytes that are not such an archive, Damaged for a UID out of range, a
// cycle, an unknown class or any other damage, TooLarge without the memory.
KeyedArchiveRead KeyedUnarchive(std::string_view bytes);

// The object under one "$top" key (a null value when the key is absent), or
// KeyedUnarchive's reason.
KeyedArchiveRead KeyedUnarchiveRoot(std::string_view bytes, std::string_view rootKey);

// KeyedUnarchiveRoot whose large data values are views into `bytes` instead
// of copies: `bytes` must outlive the result and every data view taken from it.
KeyedArchiveRead KeyedUnarchiveRootBorrowing(std::string_view bytes, std::string_view rootKey);

}  // namespace SxPlatform
