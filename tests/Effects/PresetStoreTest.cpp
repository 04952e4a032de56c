// The preset store's file logic on temporary folders: names, the copy rule,
// listing, reading, writing, removing, and the thumbnail picture.

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <algorithm>
#include <memory>

#include <sys/stat.h>

#include <cerrno>

#include "Effects/PresetStore.h"
#include "Foundation/SxFiles.h"
#include "Image/Core/SxImage.h"
#include "support/TestImages.h"

namespace {

namespace Store = PresetStore;

// Tests the preset store's file logic against fresh temporary folders, with small helpers that
// write, read and sort files and folders. The fixture lays out a user support tree and a bundle
// folder, and writes three bundled files into the bundle before each test. The user-side folders
// are left uncreated, so the copy tests start from a first launch. Later tests cover name checks,
// listing, reading, atomic writing, removal, links and pipes, and a write fault injected through
// SxPlatform::SetWriteFault. The last tests check the thumbnail rectangle and the pixels of made
// thumbnails.
void WriteFile(const QString& path, const QByteArray& bytes) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly)) << path.toStdString();
    f.write(bytes);
}

// An unopenable file reads as the marker "<missing>" rather than as empty bytes, so a missing file
// never matches an expected empty content.
QByteArray ReadFile(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) return "<missing>";
    return f.readAll();
}

// Directory listings and Store::List give no promised order; sorting lets the tests compare
// against a fixed list.
QStringList Sorted(QStringList list) {
    list.sort();
    return list;
}

// Refused names are empty ones, those with a slash, those made only of dots, and those with a
// leading dot; whitespace-only names and an inner ".." are accepted.
TEST(PresetStoreNames, CheckName) {
    struct Case {
        const char* name;
        bool ok;
    } cases[] = {
        {"warm", true},          {"v1.5 warm", true},  {"   ", true},       {"a..b", true},    {"Ünïcode", true},
        {"", false},             {"a/b", false},       {"/etc/passwd", false}, {"..", false}, {".", false},
        {"../up", false},        {".hidden", false},   {"x/", false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Store::CheckName(QString::fromUtf8(c.name)).ok(), c.ok) << c.name;
    }
    // An embedded NUL character is refused even though the name has no slash.
    EXPECT_FALSE(Store::CheckName(QString("a") + QChar(0) + "b").ok());
    // 251 characters is the longest name accepted; one more is refused.
    EXPECT_TRUE(Store::CheckName(QString(251, QChar('x'))).ok());
    EXPECT_FALSE(Store::CheckName(QString(252, QChar('x'))).ok());
    // A refusal explains itself.
    EXPECT_TRUE(Store::CheckName("a/b").message.find("/") != std::string::npos);
}

// FilePath puts exactly one slash between folder and name, even when the folder already ends in
// one. It returns an empty string when the name would leave the folder or the folder is empty, so
// callers can test isEmpty.
TEST(PresetStoreNames, FilePathStaysInTheFolder) {
    EXPECT_EQ(Store::FilePath("/p/Effect", "warm", Store::kPresetExtension), "/p/Effect/warm.pre");
    EXPECT_EQ(Store::FilePath("/p/Effect/", "v1.5 warm", Store::kThumbExtension), "/p/Effect/v1.5 warm.jpg");
    EXPECT_TRUE(Store::FilePath("/p/Effect", "../Other/x", Store::kPresetExtension).isEmpty());
    EXPECT_TRUE(Store::FilePath("/p/Effect", "..", Store::kPresetExtension).isEmpty());
    EXPECT_TRUE(Store::FilePath("", "warm", Store::kPresetExtension).isEmpty());
}

// A fresh QTemporaryDir per test keeps the runs apart; only the bundle side exists after SetUp.
class PresetStoreFiles : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(temp.isValid());
        userRoot = temp.filePath("support/Velora");
        presetRoot = userRoot + "/EffectPresets";
        effectFolder = presetRoot + "/Black and White";
        bundleFolder = temp.filePath("bundle/EffectPresets/Black and White");
        WriteFile(bundleFolder + "/Soft.pre", "0.5\n1");
        WriteFile(bundleFolder + "/Soft.jpg", "jpeg");
        WriteFile(bundleFolder + "/Hard.pre", "1\n0");
    }
    // CopyBundlePresets reports true when the copy pass runs, which includes a pass with no bundle
    // folder to copy from. It reports false when it skips the pass.
    bool Copy(float bundleVersion, float storedVersion) {
        return Store::CopyBundlePresets(userRoot, presetRoot, effectFolder, bundleFolder, bundleVersion,
                                        storedVersion);
    }
    QTemporaryDir temp;
    QString userRoot, presetRoot, effectFolder, bundleFolder;
};

TEST_F(PresetStoreFiles, FirstStartCreatesFoldersAndCopies) {
    // A stored version of 0 below the bundle's 1 is a first start: the missing user root and
    // preset root are created along the way.
    EXPECT_TRUE(Copy(1.0f, 0.0f));
    EXPECT_TRUE(QFileInfo(userRoot).isDir());
    EXPECT_TRUE(QFileInfo(presetRoot).isDir());
    EXPECT_EQ(Sorted(QDir(effectFolder).entryList(QDir::Files)), (QStringList{"Hard.pre", "Soft.jpg", "Soft.pre"}));
    EXPECT_EQ(ReadFile(effectFolder + "/Soft.pre"), "0.5\n1");
}

TEST_F(PresetStoreFiles, SameVersionCopiesNothingUnlessTheFolderIsEmpty) {
    ASSERT_TRUE(Copy(2.0f, 0.0f));
    // The user deletes a bundled preset: it stays deleted while the version stays.
    QFile::remove(effectFolder + "/Hard.pre");
    // Equal versions and a non-empty folder skip the copy and return false.
    EXPECT_FALSE(Copy(2.0f, 2.0f));
    EXPECT_FALSE(QFile::exists(effectFolder + "/Hard.pre"));

    // An empty folder is filled again, whatever the versions.
    for (const QString& f : QDir(effectFolder).entryList(QDir::Files)) QFile::remove(effectFolder + "/" + f);
    EXPECT_TRUE(Copy(2.0f, 2.0f));
    EXPECT_TRUE(QFile::exists(effectFolder + "/Hard.pre"));
}

// A hidden file alone makes the folder count as not empty, so equal versions still skip the copy.
TEST_F(PresetStoreFiles, AnyEntryCountsAsNotEmpty) {
    QDir().mkpath(effectFolder);
    WriteFile(effectFolder + "/.DS_Store", "x");
    EXPECT_FALSE(Copy(2.0f, 2.0f));
    EXPECT_FALSE(QFile::exists(effectFolder + "/Soft.pre"));
}

// A newer bundle version copies only names the user folder lacks. The edited Soft.pre and the
// user's Own.pre are kept, Hard.pre is restored, and New.pre is added.
TEST_F(PresetStoreFiles, NewVersionCopiesButNeverReplaces) {
    ASSERT_TRUE(Copy(1.0f, 0.0f));
    WriteFile(effectFolder + "/Soft.pre", "mine");        // the user saved over a bundled name
    QFile::remove(effectFolder + "/Hard.pre");           // and deleted another
    WriteFile(effectFolder + "/Own.pre", "own");
    WriteFile(bundleFolder + "/New.pre", "new");
    EXPECT_TRUE(Copy(2.0f, 1.0f));
    EXPECT_EQ(ReadFile(effectFolder + "/Soft.pre"), "mine");
    EXPECT_EQ(ReadFile(effectFolder + "/Own.pre"), "own");
    EXPECT_EQ(ReadFile(effectFolder + "/Hard.pre"), "1\n0");  // a deleted preset comes back
    EXPECT_EQ(ReadFile(effectFolder + "/New.pre"), "new");
}

// With no bundle folder the pass still returns true and leaves an empty effect folder that lists
// as empty.
TEST_F(PresetStoreFiles, MissingBundleFolderLeavesAnEmptyFolder) {
    bundleFolder = temp.filePath("nowhere");
    EXPECT_TRUE(Copy(1.0f, 0.0f));
    EXPECT_TRUE(QFileInfo(effectFolder).isDir());
    EXPECT_TRUE(Store::List(effectFolder).isEmpty());
}

// The move renames BlackAndWhite to "Black and White" under the preset root. It returns false when
// the source is gone or the target already exists, and leaves the source where it is.
TEST_F(PresetStoreFiles, MovesTheOldBlackAndWhiteFolder) {
    WriteFile(presetRoot + "/BlackAndWhite/Old.pre", "old");
    EXPECT_TRUE(Store::MoveOldBlackAndWhiteFolder(presetRoot));
    EXPECT_EQ(ReadFile(presetRoot + "/Black and White/Old.pre"), "old");
    EXPECT_FALSE(Store::MoveOldBlackAndWhiteFolder(presetRoot));  // nothing left to move
    WriteFile(presetRoot + "/BlackAndWhite/Other.pre", "x");
    EXPECT_FALSE(Store::MoveOldBlackAndWhiteFolder(presetRoot));  // the target exists
    EXPECT_FALSE(QFile::exists(presetRoot + "/Black and White/Other.pre"));
}

// Only regular files ending in lowercase ".pre" count, and only with a non-empty stem that does
// not start with a dot. A folder named folder.pre is skipped, and a missing folder or an empty
// path gives an empty list.
TEST_F(PresetStoreFiles, ListTakesDotPreExactly) {
    const QString f = temp.filePath("list");
    for (const char* name : {"a.pre", "v1.5 warm.pre", "b.PRE", "c.Pre", "d.txt", "e.pre.jpg", ".pre", ".hidden.pre",
                             "thumb.jpg"}) {
        WriteFile(f + "/" + name, "1");
    }
    QDir().mkpath(f + "/folder.pre");
    EXPECT_EQ(Sorted(Store::List(f)), (QStringList{"a", "v1.5 warm"}));
    EXPECT_TRUE(Store::List(temp.filePath("missing")).isEmpty());
    EXPECT_TRUE(Store::List(QString()).isEmpty());
}

TEST_F(PresetStoreFiles, ReadLines) {
    const QString f = temp.filePath("read");
    // Lines split on each newline and keep empty entries: "0.5\n\ngrunge-02.png\n" gives four
    // lines, the last one empty.
    WriteFile(f + "/a.pre", "0.5\n\ngrunge-02.png\n");
    WriteFile(f + "/empty.pre", "");
    WriteFile(f + "/latin.pre", "caf\xe9");
    // One byte over kMaxPresetFileSize is enough to be refused.
    WriteFile(f + "/big.pre", QByteArray(Store::kMaxPresetFileSize + 1, '1'));
    Store::PresetLines read = Store::ReadLines(f + "/a.pre");
    ASSERT_TRUE(read.status.ok());
    EXPECT_EQ(read.lines, (QStringList{"0.5", "", "grunge-02.png", ""}));
    read = Store::ReadLines(f + "/empty.pre");
    ASSERT_TRUE(read.status.ok());
    // An empty file reads as a single empty line, not as no lines.
    EXPECT_EQ(read.lines, QStringList{""});

    struct Case {
        QString path;
        PresetErrorCode code;
        std::string message;
    };
    // Only an empty path is a BadName; every other refusal is NotRead, and each refusal returns no
    // lines.
    const Case refused[] = {
        {f + "/latin.pre", PresetErrorCode::NotRead,
         "The preset could not be read: it holds characters other than ASCII."},
        {f + "/big.pre", PresetErrorCode::NotRead, "The preset could not be read. The file is too large."},
        {f + "/missing.pre", PresetErrorCode::NotRead, "The preset could not be read. The file cannot be found."},
        {f, PresetErrorCode::NotRead, "The preset could not be read. This is not a regular file."},  // a folder
        {QString(), PresetErrorCode::BadName, "The preset could not be read: the name is not valid."},
    };
    for (const Case& c : refused) {
        const auto [lines, status] = Store::ReadLines(c.path);
        EXPECT_EQ(status.code, c.code) << c.path.toStdString();
        EXPECT_EQ(status.message, c.message) << c.path.toStdString();
        EXPECT_TRUE(lines.isEmpty()) << c.path.toStdString();
    }
}

TEST_F(PresetStoreFiles, WriteTextIsAsciiAndAtomic) {
    const QString f = temp.filePath("write");
    QDir().mkpath(f);
    const QString path = f + "/p.pre";
    // Writing to an existing path replaces the whole content, with no appending.
    EXPECT_TRUE(Store::WriteText(path, "1\n0.5").ok());
    EXPECT_EQ(ReadFile(path), "1\n0.5");
    EXPECT_TRUE(Store::WriteText(path, "2").ok());  // replaces
    EXPECT_EQ(ReadFile(path), "2");

    // Non-ASCII text is refused before any write, so the previous content stays.
    const PresetStatus r = Store::WriteText(path, QString::fromUtf8("1\nnaïve.png"));
    EXPECT_FALSE(r.ok());
    EXPECT_FALSE(r.message.empty());
    EXPECT_EQ(ReadFile(path), "2");  // the old file is untouched

    EXPECT_FALSE(Store::WriteText(f + "/missing/p.pre", "1").ok());
    QDir().mkpath(f + "/dir.pre");
    EXPECT_FALSE(Store::WriteText(f + "/dir.pre", "1").ok());
    EXPECT_FALSE(Store::WriteText(QString(), "1").ok());
    // After the failed writes the folder holds only p.pre, so a failed write leaves no partial or
    // temporary file.
    EXPECT_EQ(Sorted(QDir(f).entryList(QDir::Files)), QStringList{"p.pre"});  // no temporary files left
}

// Remove deletes name.pre and name.jpg only. A PNG of the same stem stays, and removing again is
// still ok.
TEST_F(PresetStoreFiles, RemoveTakesTextAndJpegThumbnail) {
    const QString f = temp.filePath("remove");
    WriteFile(f + "/a.pre", "1");
    WriteFile(f + "/a.jpg", "j");
    WriteFile(f + "/a.png", "p");
    WriteFile(f + "/b.pre", "1");
    EXPECT_TRUE(Store::Remove(f, "a").ok());
    EXPECT_EQ(Sorted(QDir(f).entryList(QDir::Files)), (QStringList{"a.png", "b.pre"}));
    EXPECT_TRUE(Store::Remove(f, "a").ok());  // nothing left to remove is no error

    WriteFile(temp.filePath("outside.pre"), "keep");
    // A name that escapes the folder is refused before anything is deleted; the file outside
    // survives.
    EXPECT_FALSE(Store::Remove(f, "../outside").ok());
    EXPECT_TRUE(QFile::exists(temp.filePath("outside.pre")));
}

// ---- Hostile folders and a full disk ----

// A preset name with a control character is refused with a reason: a line
// break used to be accepted.
TEST(PresetStoreNames, ControlCharactersAreRefused) {
    // The set covers C0 controls, DEL and U+0085, a C1 control. Each is refused by CheckName with
    // its reason and by FilePath with an empty path.
    for (const char16_t c : {u'\n', u'\r', u'\t', u'\x1B', u'\x7F', u'\x85'}) {
        const QString name = QStringLiteral("warm") + QChar(c) + QStringLiteral("tone");
        EXPECT_TRUE(Store::CheckName(name).message.find("control characters") != std::string::npos) << int(c);
        EXPECT_TRUE(Store::FilePath("/p/Effect", name, Store::kPresetExtension).isEmpty()) << int(c);
    }
}

// Links and special files are neither listed, read nor written through: a
// link named like a preset used to be overwritten at its target, a link to any
// text file was listed and read, and a pipe hung the list.
TEST_F(PresetStoreFiles, LinksAndSpecialFilesStayOutside) {
    // The folder holds a real preset, a link to a text file outside, a link to a missing file and
    // a FIFO made with mkfifo.
    const QString f = temp.filePath("hostile");
    const QString outside = temp.filePath("outside.txt");
    WriteFile(f + "/real.pre", "1\n2");
    WriteFile(outside, "secret\ntext");
    ASSERT_TRUE(QFile::link(outside, f + "/link.pre"));
    ASSERT_TRUE(QFile::link(temp.filePath("nowhere.txt"), f + "/dangling.pre"));
    ASSERT_EQ(::mkfifo(QFile::encodeName(f + "/pipe.pre").constData(), 0600), 0);

    // List returns only the regular file; neither link nor the FIFO shows up.
    EXPECT_EQ(Store::List(f), QStringList{"real"});
    EXPECT_EQ(Store::ReadLines(f + "/link.pre").status.code, PresetErrorCode::NotRead);
    EXPECT_EQ(Store::ReadLines(f + "/pipe.pre").status.code, PresetErrorCode::NotRead);  // returns at once
    const Store::PresetLines real = Store::ReadLines(f + "/real.pre");
    ASSERT_TRUE(real.status.ok());
    EXPECT_EQ(real.lines, (QStringList{"1", "2"}));

    // Writes through each special entry fail with the "could not be saved" prefix. The link target
    // keeps its text and the dangling target is never created.
    for (const char* name : {"link", "dangling", "pipe"}) {
        const PresetStatus r = Store::WriteText(Store::FilePath(f, name, Store::kPresetExtension), "1");
        EXPECT_FALSE(r.ok()) << name;
        EXPECT_TRUE(r.message.starts_with("The preset could not be saved: ")) << r.message;
    }
    EXPECT_EQ(ReadFile(outside), "secret\ntext");
    EXPECT_FALSE(QFile::exists(temp.filePath("nowhere.txt")));
}

// A full disk keeps the old preset and says so; it used to leave an empty file
// and report success.
TEST_F(PresetStoreFiles, FullDiskKeepsTheOldPreset) {
    const QString f = temp.filePath("full");
    WriteFile(f + "/p.pre", "old");
    // The hook sees each write step with a size and returns an errno. Returning ENOSPC only at the
    // Write step lets opening and the other steps pass, so the failure lands mid-save.
    SxPlatform::SetWriteFault([](SxPlatform::WriteStep step, size_t) {
        return step == SxPlatform::WriteStep::Write ? ENOSPC : 0;
    });
    const PresetStatus r = Store::WriteText(f + "/p.pre", "new settings");
    // The fault is global, so it is cleared right after the save, before any check, and later
    // tests are not affected.
    SxPlatform::SetWriteFault(nullptr);
    EXPECT_FALSE(r.ok());
    // The message ends in the system's text for ENOSPC.
    EXPECT_EQ(r.message, "The preset could not be saved: No space left on device.");
    EXPECT_EQ(ReadFile(f + "/p.pre"), "old");
    // The failed save leaves no temporary file beside the old preset.
    EXPECT_EQ(QDir(f).entryList(QDir::Files), QStringList{"p.pre"});
}

// ---- Thumbnail geometry ----

void ExpectRect(const SxRect& r, double l, double t, double rt, double b) {
    EXPECT_NEAR(r.left, l, 1e-3);
    EXPECT_NEAR(r.top, t, 1e-3);
    EXPECT_NEAR(r.right, rt, 1e-3);
    EXPECT_NEAR(r.bottom, b, 1e-3);
}

// The result is a rectangle that fills the 201 x 201 square while keeping the preview's aspect. A
// square preview maps exactly onto the square.
TEST(PresetThumbnail, Rect) {
    ExpectRect(Store::ThumbnailRect(300, 300), 0, 0, 201, 201);
    ExpectRect(Store::ThumbnailRect(202, 202), 0, 0, 201, 201);
    // Twice as wide: a = 201 / 101, about 400 x 201 starting about 100 to the left.
    const double a = 201.0 / 101.0;
    ExpectRect(Store::ThumbnailRect(200, 100), (201 - 201 * a) / 2, 0, (201 - 201 * a) / 2 + 201 * a, 201);
    // Twice as tall: b = 101 / 201, so the height is 201 / b, about 400, and the top sits about
    // 100 above the square.
    const double b = 101.0 / 201.0;
    ExpectRect(Store::ThumbnailRect(100, 200), 0, (201 - 201 / b) / 2, 201, (201 - 201 / b) / 2 + 201 / b);
    // A 1 x 1 preview is square, so it fills the square like any other square preview.
    ExpectRect(Store::ThumbnailRect(1, 1), 0, 0, 201, 201);
}

// Resampling a single colour must reproduce it exactly; the output is 200 x 200 whatever the
// preview's 300 x 200 size.
TEST(PresetThumbnail, UniformPreviewFillsTheSquare) {
    auto preview = MakeFilled(300, 200, SxMakeColorWord(255, 10, 120, 240));
    std::unique_ptr<SxImageRgbaBytes> thumb(Store::MakeThumbnail(*preview));
    ASSERT_TRUE(thumb);
    ASSERT_EQ(thumb->width, 200);
    ASSERT_EQ(thumb->height, 200);
    for (SxColorWord w : Words(*thumb)) ASSERT_EQ(w, SxMakeColorWord(255, 10, 120, 240)) << Describe(w);
}

// A 202 x 202 preview has the same extent as the 201 x 201 target rectangle,
// so the resampler copies its top-left 200 x 200 pixels unscaled.
TEST(PresetThumbnail, SquarePreviewOfMatchingSizeIsCopied) {
    SxImageRgbaBytes preview(202, 202);
    for (int y = 0; y < 202; ++y)
        for (int x = 0; x < 202; ++x) preview.SetPixel(SxMakeColorWord(255, uint8_t(x), uint8_t(y), uint8_t(x ^ y)), x, y);
    std::unique_ptr<SxImageRgbaBytes> thumb(Store::MakeThumbnail(preview));
    ASSERT_TRUE(thumb);
    for (int y = 0; y < 200; ++y)
        for (int x = 0; x < 200; ++x) ASSERT_EQ(thumb->GetPixel(x, y), preview.GetPixel(x, y)) << x << "," << y;
}

// A wide preview shows its middle half: its left and right quarters are cut.
TEST(PresetThumbnail, WidePreviewShowsTheMiddle) {
    // Red fills the left quarter of columns, green the middle half and blue the right quarter.
    // Every sampled thumbnail pixel, from near the edges to the centre, must be green.
    const SxColorWord red = SxMakeColorWord(255, 255, 0, 0), green = SxMakeColorWord(255, 0, 255, 0),
                      blue = SxMakeColorWord(255, 0, 0, 255);
    SxImageRgbaBytes preview(800, 400);
    for (int y = 0; y < 400; ++y)
        for (int x = 0; x < 800; ++x) preview.SetPixel(x < 200 ? red : x < 600 ? green : blue, x, y);
    std::unique_ptr<SxImageRgbaBytes> thumb(Store::MakeThumbnail(preview));
    ASSERT_TRUE(thumb);
    for (int y : {0, 100, 199})
        for (int x : {1, 100, 198}) EXPECT_EQ(thumb->GetPixel(x, y), green) << x << "," << y;
}

// A fully transparent white preview comes out opaque black.
TEST(PresetThumbnail, TransparencyComesOutOnBlack) {
    auto clear = MakeFilled(50, 50, SxMakeColorWord(0, 255, 255, 255));
    std::unique_ptr<SxImageRgbaBytes> a(Store::MakeThumbnail(*clear));
    ASSERT_TRUE(a);
    for (SxColorWord w : Words(*a)) ASSERT_EQ(w, SxMakeColorWord(255, 0, 0, 0));

    // At alpha 128, grey 200 becomes opaque and darker than 200 but not black; the centre pixel is
    // checked.
    auto half = MakeFilled(50, 50, SxMakeColorWord(128, 200, 200, 200));
    std::unique_ptr<SxImageRgbaBytes> b(Store::MakeThumbnail(*half));
    ASSERT_TRUE(b);
    const SxColorWord w = b->GetPixel(100, 100);
    EXPECT_EQ(SxWordAlpha(w), 255);
    EXPECT_GT(SxWordRed(w), 0);
    EXPECT_LT(SxWordRed(w), 200);
}

// A default-constructed image has no pixels, and MakeThumbnail returns null for it instead of an
// image.
TEST(PresetThumbnail, EmptyPreviewGivesNothing) {
    SxImageRgbaBytes empty;
    EXPECT_EQ(Store::MakeThumbnail(empty), nullptr);
}

}  // namespace
