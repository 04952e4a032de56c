/*
 * Turns overlay picture names from the overlay list, a random pick or a preset into a name to keep
 * and a decoded picture. Every load goes through LoadListed. It checks the name with
 * IsKeepableName, then requires an exact, case-sensitive match in the folder's current listing
 * before it joins folder and name into a path. The none names are matched without regard to ASCII
 * case and stop any load. LoadDefault adds a process-wide cache behind a mutex. It hands out the
 * same decoded picture while any holder keeps it alive and the file's stamp is unchanged.
 */
#include "Looks/SxOverlayPictures.h"

#include <algorithm>
#include <mutex>
#include <optional>
#include <string>

#include "Formats/SxPictureFiles.h"
#include "Foundation/SxFiles.h"
#include "Foundation/SxSystem.h"

namespace SxOverlayPictures {

namespace {

// Only ASCII A to Z are folded, so comparisons do not depend on the locale.
char Lower(char c) { return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c; }

bool EqualsIgnoringCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (Lower(a[i]) != Lower(b[i])) return false;
    return true;
}

// The listing is read again on every call, so files added or removed since the last call are seen.
// The match is exact, so "Grunge-02.png" does not find "grunge-02.png".
bool Listed(std::string_view folder, std::string_view name) {
    const std::vector<std::string> names = List(folder);
    return std::find(names.begin(), names.end(), name) != names.end();
}

}  // namespace

std::vector<std::string> List(std::string_view folder) { return SxListResourceImages(folder); }

bool IsNoneName(std::string_view name) {
    return EqualsIgnoringCase(name, kNoneThumbnail) || EqualsIgnoringCase(name, kNoneOverlay);
}

bool IsKeepableName(std::string_view name) {
    // Bytes below 0x20 and from 0x7F up are refused, which shuts out control characters, DEL and
    // every non-ASCII UTF-8 byte.
    if (name.size() > 255 || !SxIsSafePictureName(name)) return false;
    return std::all_of(name.begin(), name.end(), [](char c) { return c >= 0x20 && c < 0x7F; });
}

std::unique_ptr<SxImageRgbaBytes> LoadListed(std::string_view folder, std::string_view name) {
    if (!IsKeepableName(name) || !Listed(folder, name)) return nullptr;
    std::string path(folder);
    path += '/';
    path += name;
    return SxLoadImageRgbaBytes(path).image;
}

std::shared_ptr<const SxImageRgbaBytes> LoadDefault() {
    static std::mutex mutex;
    static std::string keptPath;
    static std::optional<SxPlatform::FileStamp> keptStamp;
    static std::weak_ptr<const SxImageRgbaBytes> kept;
    // The path and stamp are taken before the lock, so file-system calls do not hold up other
    // threads. A file without a stamp never matches the cache and is always reloaded.
    const std::string path = SxFindPicture(std::string(kOverlayFolder) + '/' + kDefaultOverlay);
    const std::optional<SxPlatform::FileStamp> stamp = SxPlatform::StampOf(path);
    const std::lock_guard lock(mutex);
    if (stamp && path == keptPath && stamp == keptStamp) {
        // kept is weak: once every holder drops the picture, it expires and the next call decodes
        // again.
        if (std::shared_ptr<const SxImageRgbaBytes> shared = kept.lock()) return shared;
    }
    // A failed load stores null, which never locks, so the next call tries the load again.
    std::shared_ptr<const SxImageRgbaBytes> picture = LoadListed(kOverlayFolder, kDefaultOverlay);
    keptPath = path;
    keptStamp = stamp;
    kept = picture;
    return picture;
}

Choice FromList(std::string_view title) {
    Choice c;
    if (EqualsIgnoringCase(title, kNoneThumbnail) || !IsKeepableName(title)) return c;
    c.name = std::string(title);
    if (!EqualsIgnoringCase(title, kNoneOverlay)) c.picture = LoadListed(kOverlayFolder, title);
    return c;
}

Choice PickRandom() {
    Choice c;
    const std::vector<std::string> names = List(kOverlayFolder);
    if (names.empty()) return c;
    // With 3 names and Random32() giving 10, 10 % 3 = 1 picks names[1].
    c.name = names[SxPlatform::Random32() % names.size()];
    if (!EqualsIgnoringCase(c.name, kNoneOverlay)) c.picture = LoadListed(kOverlayFolder, c.name);
    return c;
}

Choice FromPreset(std::string_view name) {
    Choice c;
    if (EqualsIgnoringCase(name, kNoneThumbnail) || !IsKeepableName(name)) return c;
    c.name = std::string(name);
    if (EqualsIgnoringCase(name, kNoneOverlay)) return c;
    c.picture = LoadListed(kOverlayFolder, name);
    // Backgrounds is tried only when the Overlays load gave null, either because the name is not
    // listed or because it did not decode. The name stays kept even when both fail.
    if (!c.picture) c.picture = LoadListed(kBackgroundFolder, name);
    return c;
}

}  // namespace SxOverlayPictures
