/*
 * Does the file work behind presets, taking every folder as an argument. CheckName is the single
 * gate for names: FilePath, List and Remove call it, and ReadLines and WriteText refuse the empty
 * path that FilePath returns for a refused name. CopyBundlePresets seeds one effect's user folder
 * from the bundle, and MoveOldBlackAndWhiteFolder renames the old folder. MakeThumbnail relies on
 * ThumbnailRect to crop the preview into the square. Reading and writing go through SxPlatform and
 * accept ASCII only.
 */
#include "Effects/PresetStore.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <sys/stat.h>

#include <memory>
#include <string>

#include "Foundation/SxFiles.h"
#include "Image/Core/SxImage.h"

namespace PresetStore {

namespace {

// Longest file name the file systems we run on accept, in bytes.
constexpr qsizetype kMaxFileNameBytes = 255;

// Whether every file of the preset (its text and its thumbnail) has a name
// the file system accepts, in the bytes it is written with.
bool FileNamesFit(const QString& name) {
    // Each of the three extensions must fit, in the bytes of the file system's encoding. For
    // example, 252 ASCII characters plus ".pre" make 256 bytes and are refused, and a character
    // that encodes to several bytes counts as all of them.
    for (const char* extension : {kPresetExtension, kThumbExtension, kThumbExtensionPng}) {
        if (QFile::encodeName(name + QLatin1String(extension)).size() > kMaxFileNameBytes) return false;
    }
    return true;
}

// The check is on UTF-16 code units, so any surrogate half is above 0x7F and fails.
bool IsAscii(const QString& text) {
    for (QChar c : text) {
        if (c.unicode() > 0x7F) return false;
    }
    return true;
}

PresetStatus Refused(const char* reason) { return PresetStatus::Make(PresetErrorCode::BadName, reason); }

}  // namespace

PresetStatus CheckName(const QString& name) {
    if (name.isEmpty()) return Refused("Please enter a name.");
    if (name.contains(QLatin1Char('/'))) return Refused("A name cannot contain \"/\".");
    if (name.contains(QChar(0))) return Refused("A name cannot contain a NUL character.");
    for (QChar c : name) {
        // A line break in a name would also break the lines of a document
        // that stores the name.
        if (c.category() == QChar::Other_Control) {
            return Refused("A name cannot contain control characters such as a line break or a tab.");
        }
    }
    // This also refuses "." and "..", which would otherwise name the folder itself or its parent.
    if (name.startsWith(QLatin1Char('.'))) return Refused("A name cannot start with \".\".");
    if (!FileNamesFit(name)) {
        return Refused("That name is too long.");
    }
    return PresetStatus::Ok();
}

QString FilePath(const QString& folder, const QString& name, const char* extension) {
    // An empty folder is refused as well, because cleanPath would otherwise give a path relative
    // to the current folder.
    if (!CheckName(name).ok() || folder.isEmpty()) return QString();
    const QString base = QDir::cleanPath(folder);
    // cleanPath collapses doubled or trailing separators in the folder, so both sides of the check
    // below compare the same spelling.
    const QString path = QDir::cleanPath(base + QLatin1Char('/') + name + QLatin1String(extension));
    // With the name checked this always holds; it is kept as the rule that matters.
    if (QFileInfo(path).absolutePath() != QFileInfo(base).absoluteFilePath()) return QString();
    return path;
}

bool CopyBundlePresets(const QString& userRoot, const QString& presetRoot, const QString& effectFolder,
                       const QString& bundleFolder, float bundleVersion, float storedVersion) {
    // An empty path would mean the current folder.
    if (userRoot.isEmpty() || presetRoot.isEmpty() || effectFolder.isEmpty() || bundleFolder.isEmpty()) return false;
    // mkpath also creates missing parents. Its failures are not checked, and they show up later as
    // failed copies.
    QDir().mkpath(userRoot);
    QDir().mkpath(presetRoot);

    const QDir effectDir(effectFolder);
    // Hidden and system entries count as well, so a folder that holds only a hidden file counts as
    // filled and is not reseeded while the version matches.
    const bool hasEntries =
        effectDir.exists() &&
        !effectDir.entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot).isEmpty();
    // For example, a filled folder with stored version 1.0 and bundle 1.0 is skipped. The same
    // folder with bundle 1.1, or an empty folder with any versions, is copied into.
    if (hasEntries && bundleVersion == storedVersion) return false;

    QDir().mkpath(effectFolder);
    const QDir bundleDir(bundleFolder);
    // Regular files only: a pipe or a device would stall the copy.
    const QStringList names = bundleDir.entryList(QDir::Files | QDir::Hidden, QDir::Unsorted);
    for (const QString& name : names) {
        // QFile::copy refuses to overwrite: a file of that name stays the user's.
        QFile::copy(bundleDir.filePath(name), effectDir.filePath(name));
    }
    return true;
}

bool MoveOldBlackAndWhiteFolder(const QString& presetRoot) {
    if (presetRoot.isEmpty()) return false;
    QDir root(presetRoot);
    const QString from = root.filePath(QStringLiteral("BlackAndWhite"));
    const QString to = root.filePath(QStringLiteral("Black and White"));
    // The rename happens only when the old name is a folder and nothing at all has the new name,
    // so an existing folder is never merged or replaced.
    if (!QFileInfo(from).isDir() || QFileInfo::exists(to)) return false;
    return root.rename(QStringLiteral("BlackAndWhite"), QStringLiteral("Black and White"));
}

QStringList List(const QString& folder) {
    QStringList names;
    if (folder.isEmpty()) return names;
    // The folder is turned into native bytes for the platform listing, and each entry is decoded
    // back the same way below.
    const std::string directory = QFile::encodeName(folder).toStdString();
    const QString extension = QLatin1String(kPresetExtension);
    for (const std::string& entry : SxPlatform::ListDirectory(directory)) {
        const QString file = QFile::decodeName(QByteArray::fromStdString(entry));
        // The suffix comparison is case-sensitive, so "Sepia.PRE" is skipped.
        if (!file.endsWith(extension, Qt::CaseSensitive)) continue;
        // For example, "Sepia.pre" gives "Sepia". A file named just ".pre" gives an empty name,
        // which CheckName then refuses.
        const QString name = file.left(file.size() - extension.size());
        if (!CheckName(name).ok()) continue;
        // Only regular files of the folder itself: a link may point anywhere,
        // and a pipe or a device is no preset.
        struct stat st;
        // lstat does not follow a link, so a link to a regular file is still left out. A file that
        // vanished since the listing fails lstat and is skipped.
        if (::lstat((directory + "/" + entry).c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
        names.append(name);
    }
    return names;
}

PresetLines ReadLines(const QString& path) {
    // Every failure returns the same shape: no lines, plus a status with its code and message.
    const auto fail = [](PresetErrorCode code, std::string message) {
        return PresetLines{QStringList(), PresetStatus::Make(code, std::move(message))};
    };
    if (path.isEmpty()) {
        return fail(PresetErrorCode::BadName, "The preset could not be read: the name is not valid.");
    }
    // Not through a link, without waiting on a pipe, and only a regular file.
    const SxPlatform::FileRead file =
        SxPlatform::ReadFile(QFile::encodeName(path).toStdString(), kMaxPresetFileSize, SxPlatform::Links::Refuse);
    if (!file.status.ok()) {
        return fail(PresetErrorCode::NotRead, "The preset could not be read. " + file.status.message);
    }
    const std::string& bytes = file.bytes;
    // The bytes are checked one by one, so a single byte above 0x7F anywhere refuses the whole
    // file.
    for (char c : bytes) {
        if (static_cast<unsigned char>(c) > 0x7F) {
            return fail(PresetErrorCode::NotRead, "The preset could not be read: it holds characters other than ASCII.");
        }
    }
    // For example, "a\nb\n" gives "a", "b" and a last empty line. A "\r" before a "\n" stays at
    // the end of its line.
    return {QString::fromLatin1(bytes.data(), qsizetype(bytes.size())).split(QLatin1Char('\n')), PresetStatus::Ok()};
}

PresetStatus WriteText(const QString& path, const QString& text) {
    if (path.isEmpty()) {
        return PresetStatus::Make(PresetErrorCode::BadName, "The preset could not be saved: the name is not valid.");
    }
    // The text is checked before anything is written, so the existing file is untouched when it
    // fails.
    if (!IsAscii(text)) {
        return PresetStatus::Make(PresetErrorCode::NotWritten,
                                  "The preset could not be saved: its settings hold characters other than ASCII.");
    }
    // Every character has already been checked as ASCII, so each becomes exactly one byte here.
    const QByteArray bytes = text.toLatin1();
    const SxPlatform::FileWriteStatus file = SxPlatform::WriteFileAtomically(
        QFile::encodeName(path).toStdString(), std::string_view(bytes.constData(), size_t(bytes.size())));
    if (!file.ok()) {
        return PresetStatus::Make(
            PresetErrorCode::NotWritten,
            QStringLiteral("The preset could not be saved: %1.").arg(QString::fromLocal8Bit(file.message.c_str())).toStdString());
    }
    return PresetStatus::Ok();
}

PresetStatus Remove(const QString& folder, const QString& name) {
    // The name is checked first so that a refused name reports its own reason rather than "could
    // not be found".
    PresetStatus checked = CheckName(name);
    if (!checked.ok()) return checked;
    const QString text = FilePath(folder, name, kPresetExtension);
    const QString thumb = FilePath(folder, name, kThumbExtension);
    if (text.isEmpty() || thumb.isEmpty()) {
        return PresetStatus::Make(PresetErrorCode::BadName, "The preset could not be found.");
    }
    // Removal results are ignored, so a preset whose files were already gone still reports
    // success.
    QFile::remove(text);
    QFile::remove(thumb);
    return PresetStatus::Ok();
}

// For example, a 1500 x 1000 preview gives a = 1501 / 1001 ≈ 1.4995, so w ≈ 301.4 and h = 201.
// left is then ≈ -50.2, and the sides overhang the square equally.
SxRect ThumbnailRect(int width, int height) {
    const double side = 201.0;
    const double aspect = (double(width) + 1.0) / (double(height) + 1.0);
    double w, h;
    // This holds exactly when aspect is above 1, meaning wider than high. A square preview takes
    // the else branch and gives 201 x 201 at 0, 0.
    if (side / aspect < side) {
        w = side * aspect;
        h = side;
    } else {
        w = side;
        h = side / aspect;
    }
    const double left = (side - w) / 2.0;
    const double top = (side - h) / 2.0;
    return SxRect(float(left), float(top), float(left + w), float(top + h));
}

SxImageRgbaBytes* MakeThumbnail(const SxImageRgbaBytes& preview) {
    // A missing pixel buffer is treated like a zero size.
    if (preview.width <= 0 || preview.height <= 0 || !preview.pixels) return nullptr;
    const SxColorWord opaqueBlack = SxMakeColorWord(255, 0, 0, 0);
    auto scaled = std::make_unique<SxImageRgbaBytes>(kThumbSize, kThumbSize);
    scaled->Fill(opaqueBlack);
    // The source spans the first to the last pixel index, matching the way ThumbnailRect adds one
    // to each side.
    const SxRect source(0.0f, 0.0f, float(preview.width - 1), float(preview.height - 1));
    const SxRect dest = ThumbnailRect(preview.width, preview.height);
    scaled->ResampleRect(preview, &source, &dest, SxSampleMode::Box);

    // The scaled image is composited onto a second black image, so any part the preview left
    // transparent ends up black instead of clear.
    auto thumb = std::make_unique<SxImageRgbaBytes>(kThumbSize, kThumbSize);
    thumb->Fill(opaqueBlack);
    thumb->CompositeOver(*scaled);
    // Ownership passes to the caller, as in WritePreset, which wraps the result in a unique_ptr.
    return thumb.release();
}

}  // namespace PresetStore
