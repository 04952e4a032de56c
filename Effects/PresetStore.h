#pragma once
// The file side of the preset store: checked preset names, the copy of the
// bundle's presets, listing, reading and writing preset text, removing
// presets and making the 200 x 200 thumbnail picture. Every function takes
// its folders as arguments, so it works on any folder (tests use temporary
// ones); GenericEffectController supplies the real locations.

#include <optional>

#include <QString>
#include <QStringList>

#include "Foundation/SxStatus.h"
#include "Image/Core/SxTypes.h"

class SxImageRgbaBytes;

// What went wrong with a preset the user saved or removed.
enum class PresetErrorCode {
    None,
    BadName,     // the name is refused (CheckName) or gives no file of the folder
    NoFolder,    // there is no folder for presets
    NotWritten,  // the settings or the thumbnail could not be written; the old file stays
    NotRead,     // the preset's file could not be read, or is no preset text
    // Not a failure: the preset's settings were saved, but not its thumbnail
    // (the message says why).
    NoThumbnail,
};

// The outcome of a preset operation that the user started (the one result
// shape, Foundation/SxStatus.h): the message is one short sentence for the
// user, the reason, or with NoThumbnail the note.
using PresetStatus = SxStatus<PresetErrorCode>;

// The preset's settings were saved (with or without a thumbnail).
inline bool PresetSaved(const PresetStatus& status) {
    return status.ok() || status.code == PresetErrorCode::NoThumbnail;
}

namespace PresetStore {

inline constexpr char kPresetExtension[] = ".pre";
inline constexpr char kThumbExtension[] = ".jpg";
inline constexpr char kThumbExtensionPng[] = ".png";
// Thumbnail size in pixels.
inline constexpr int kThumbSize = 200;
// Text files larger than this are not preset files.
inline constexpr qint64 kMaxPresetFileSize = 1 << 20;

// Checks a name that becomes part of a file name inside one folder (a preset
// name typed by the user, a picture name read from a preset). Returns an
// empty string when the name is acceptable, else the reason for the user.
// Refused: an empty name, a "/", a NUL character, a control character (a
// line break, a tab, ...), a leading "." (which also covers "." and ".."),
// and a name whose preset files (with ".pre", ".jpg" or ".png") would have
// names longer than the file system accepts (255 bytes as written). A refused
// name answers BadName with the reason.
PresetStatus CheckName(const QString& name);

// "<folder>/<name><extension>", or an empty string when the name is refused
// or the path would not lie directly inside the folder.
QString FilePath(const QString& folder, const QString& name, const char* extension);

// The copy rule for one effect. Creates the user root and the preset root
// when missing; then, unless the effect folder lists at least one entry and
// bundleVersion equals storedVersion exactly, creates the effect folder and
// copies every file of the bundle folder into it under the same name. A file
// already in the effect folder is never replaced. Returns true when the copy
// step ran. Errors are not reported.
bool CopyBundlePresets(const QString& userRoot, const QString& presetRoot, const QString& effectFolder,
                       const QString& bundleFolder, float bundleVersion, float storedVersion);

// Moves "<presetRoot>/BlackAndWhite" to "<presetRoot>/Black and White", the
// folder's name before version 2.0. False when there is nothing to move or
// the target exists.
bool MoveOldBlackAndWhiteFolder(const QString& presetRoot);

// The names of the folder's ".pre" files (the extension compared exactly,
// ".PRE" is not a preset), without it, in the order in which the file system
// lists them. A missing or unreadable folder gives an empty list; a file whose
// name CheckName refuses is left out, and so is anything that is not a
// regular file of the folder itself (a symbolic link, a pipe, a folder).
QStringList List(const QString& folder);

// A preset file's lines, or none with the reason.
struct PresetLines {
    QStringList lines;
    PresetStatus status;
};

// The file's text split at every "\n" (no lines on failure).
// NotRead, with the reason, when it cannot be read, is larger than
// kMaxPresetFileSize, or is not ASCII text; BadName for an empty path (a
// refused name). Only a regular file is read, never through a symbolic link
// and without waiting on a pipe: with a name checked by FilePath the file
// so lies in the effect's folder itself.
PresetLines ReadLines(const QString& path);

// Writes the text as ASCII, atomically (SxPlatform::WriteFileAtomically),
// replacing a file of that name. Fails (with the reason) when the text holds
// characters other than ASCII, the disk is full, the folder cannot be written
// or the target is a symbolic link or not a regular file; the old file then
// stays as it was.
PresetStatus WriteText(const QString& path, const QString& text);

// Removes the preset's ".pre" file and ".jpg" thumbnail (a ".png" one stays).
// Fails only for a refused name; removal errors are ignored.
PresetStatus Remove(const QString& folder, const QString& name);

// The rectangle that a width x height preview fills in the thumbnail's
// 201 x 201 square, its longer side cut equally on both ends: with
// a = (width + 1) / (height + 1), 201 a x 201 when the picture is wider than
// high, else 201 x 201 / a, centred on the square.
SxRect ThumbnailRect(int width, int height);

// The 200 x 200 thumbnail of a preview: opaque black, the preview box-averaged
// into ThumbnailRect, transparent parts on black. A new image owned by the
// caller, or null for an empty preview.
SxImageRgbaBytes* MakeThumbnail(const SxImageRgbaBytes& preview);

}  // namespace PresetStore
