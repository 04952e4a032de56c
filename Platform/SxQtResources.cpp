/*
 * Loads pictures by name or by path into QImages and records why a load failed. Each public entry
 * hands a loader to Loaded, which gives it a reason slot that the loader fills through SetError.
 * DecodeFile reads the file, can unscramble its bytes in place, and decodes them. LoadNamed tries
 * the plain resource name first and then the path lookup. LoadScrambledNamed tries the path lookup
 * first, decoding unscrambled bytes before the raw ones, and falls back to the named lookup only
 * when no file is found by path.
 */
#include "Platform/SxQtResources.h"

#include <string>

#include "Foundation/SxFiles.h"
#include "Platform/SxQtDecoder.h"

namespace {

// A null out pointer is allowed, and the reason is then dropped.
void SetError(SxPictureError* out, SxPictureError error) {
    if (out) *out = error;
}

QImage DecodeFile(const std::string& path, bool unscramble, SxPictureError* error) {
    SxPictureBytes read = SxReadPictureFile(path);
    if (!read.status.ok()) {
        SetError(error, read.status.code);
        return QImage();
    }
    // The bytes are unscrambled inside the read buffer, so no second copy of the file is made.
    if (unscramble) SxUnscrambleBytes(read.bytes.data(), read.bytes.size());
    SxQtPicture decoded = SxDecodeQImage(read.bytes);
    // The decoder's code is stored whatever it is, so a second DecodeFile call replaces the reason
    // left by the first.
    SetError(error, decoded.status.code);
    return std::move(decoded.image);
}

// A picture file directly in the resource folder, decoded as it is.
QImage NamedImage(const std::string& name, bool* found, SxPictureError* error) {
    *found = false;
    // Empty names and names holding '/' are not resource names, and found stays false so the
    // caller can tell a missing file from one that failed to decode.
    if (name.empty() || name.find('/') != std::string::npos) return QImage();
    const std::string path = SxPlatform::ResourcePath(name);
    if (path.empty() || !SxPlatform::FileExists(path)) return QImage();
    *found = true;
    return DecodeFile(path, false, error);
}

// Step 1 and 2 of the lookup: the absolute path, else the resource folder.
std::string PathOrResource(const std::string& name) {
    // Only a name starting with '/' counts as an absolute path.
    if (!name.empty() && name.front() == '/' && SxPlatform::FileExists(name)) return name;
    const std::string inResources = SxPlatform::ResourcePath(name);
    if (!inResources.empty() && SxPlatform::FileExists(inResources)) return inResources;
    return {};
}

QImage LoadNamed(const QString& qname, bool scrambledFallback, SxPictureError* error) {
    const std::string name = qname.toStdString();
    bool found = false;
    QImage image = NamedImage(name, &found, error);
    if (!image.isNull()) return image;
    const std::string path = PathOrResource(name);
    if (path.empty()) {
        // NotFound is set only when the named lookup found no file; otherwise the decode reason it
        // stored stands.
        if (!found) SetError(error, SxPictureError::NotFound);
        return QImage();
    }
    image = DecodeFile(path, false, error);
    // The reason from the unscrambled retry replaces the reason from the plain attempt.
    if (image.isNull() && scrambledFallback) image = DecodeFile(path, true, error);
    return image;
}

QImage LoadScrambledNamed(const QString& qname, SxPictureError* error) {
    const std::string name = qname.toStdString();
    const std::string path = PathOrResource(name);
    if (!path.empty()) {
        QImage image = DecodeFile(path, true, error);
        // A file that is not scrambled fails the unscrambled decode and is decoded again as it is;
        // the reported reason is the second attempt's.
        if (image.isNull()) image = DecodeFile(path, false, error);
        return image;
    }
    bool found = false;
    QImage image = NamedImage(name, &found, error);
    if (!found) SetError(error, SxPictureError::NotFound);
    return image;
}

QImage LoadScrambled(const QString& path, SxPictureError* error) {
    const std::string p = path.toStdString();
    if (!SxPlatform::FileExists(p)) {
        SetError(error, SxPictureError::NotFound);
        return QImage();
    }
    return DecodeFile(p, true, error);
}

// A loader's image with the reason it gave.
template <typename Load, typename... Args>
SxQtPicture Loaded(Load load, const Args&... args) {
    // The slot starts at None, so a loader that never calls SetError reports None.
    SxPictureError reason = SxPictureError::None;
    // The reason pointer is always passed as the loader's last argument, after the forwarded ones.
    QImage image = load(args..., &reason);
    return SxQtPictureOf(std::move(image), reason);
}

}  // namespace

SxQtPicture SxLoadNSImageNamed(const QString& name) { return Loaded(LoadNamed, name, false); }

SxQtPicture SxLoadNSImageNamedOrScrambled(const QString& name) { return Loaded(LoadNamed, name, true); }

SxQtPicture SxLoadScrambledNSImageNamed(const QString& name) { return Loaded(LoadScrambledNamed, name); }

SxQtPicture SxLoadScrambledNSImage(const QString& path) { return Loaded(LoadScrambled, path); }
