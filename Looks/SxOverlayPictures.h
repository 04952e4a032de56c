#pragma once
// The overlay pictures that the effects lay over a photo: the resource folders
// "Overlays" (the overlay list) and "Backgrounds" (also accepted from
// presets), and the rules for a picture name that comes from the overlay list,
// a random pick, a preset or a project document. A name is only ever looked up
// as a bare file name that the folder's listing contains, so a name read from
// a file never reaches another folder.

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "Image/Core/SxImage.h"

namespace SxOverlayPictures {

inline constexpr char kOverlayFolder[] = "Overlays";
inline constexpr char kBackgroundFolder[] = "Backgrounds";
// The overlay list's first thumbnail, which stands for "no overlay".
inline constexpr char kNoneThumbnail[] = "0a-none.png";
// The entry of the overlay folder that a random pick may choose to mean "no
// overlay"; it keeps its name in the settings.
inline constexpr char kNoneOverlay[] = "a-none.png";
// The overlay of the effects' defaults.
inline constexpr char kDefaultOverlay[] = "grunge-02.png";

// The picture names of a resource folder (".jpg", ".JPG", ".png", ".PNG"),
// sorted without regard to case; empty when the folder is missing.
std::vector<std::string> List(std::string_view folder);

// Whether a name stands for "no overlay": "0a-none.png" or "a-none.png",
// compared without regard to (ASCII) case.
bool IsNoneName(std::string_view name);

// Whether a name may be kept in the settings (and written back into preset
// text): a bare file name (see SxIsSafePictureName) of printable ASCII
// characters, at most 255 of them.
bool IsKeepableName(std::string_view name);

// The picture `name` of `folder`, when the folder's listing holds exactly that
// name and it decodes; null otherwise.
std::unique_ptr<SxImageRgbaBytes> LoadListed(std::string_view folder, std::string_view name);

// The default overlay (kDefaultOverlay of kOverlayFolder) as LoadListed
// loads it, decoded once for all the looks that hold it: while one of them
// still does and the file is unchanged, the others get the same picture.
// Safe from any thread.
std::shared_ptr<const SxImageRgbaBytes> LoadDefault();

// An overlay chosen in the overlay list or by a random pick.
struct Choice {
    std::string name;                          // the name to keep (empty for none)
    std::unique_ptr<SxImageRgbaBytes> picture;  // null for no overlay
};

// A thumbnail clicked in the overlay list: "0a-none.png" gives no overlay
// and no name; "a-none.png" gives no overlay and keeps its name; any other
// name is loaded from "Overlays" when listed there. A name that cannot be
// kept is dropped.
Choice FromList(std::string_view title);

// A uniform pick from the "Overlays" listing, the entry at
// SxPlatform::Random32() modulo the count; "a-none.png" is kept as the name
// without a picture. An empty folder gives no name and no overlay.
Choice PickRandom();

// The overlay named in a preset or a project document: "Overlays" when its
// listing holds the name, else "Backgrounds"; the none names give no overlay
// (an empty line, "0a-none.png" dropped, "a-none.png" kept). A name that is
// not a keepable file name gives no overlay and is dropped; a keepable name
// that neither folder holds is kept without a picture, so that a preset
// saved again does not lose it.
Choice FromPreset(std::string_view name);

}  // namespace SxOverlayPictures
