// The picture export without the controller: the types and the chosen file's
// extension, each type written and read back, failed writes that keep the
// old file, the ordered worker queue and the panel with its options area.

#include <gtest/gtest.h>

#include <QComboBox>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QLineEdit>
#include <QSlider>
#include <QStackedWidget>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <thread>

#include "App/ExportPanel.h"
#include "App/PictureExport.h"
#include "Foundation/SxFiles.h"
#include "support/MagickCodec.h"
#include "support/QtTestApp.h"
#include "support/Waiting.h"
#include "support/WriteFaults.h"

namespace {

using SxPlatform::WriteStep;

// A picture with a gradient, a sharp edge and a few translucent pixels.
QImage TestPicture(int width = 48, int height = 32) {
    // Channels are red x*5, green y*7 and blue 40 on the left half or 200 on the right, which
    // gives a sharp edge at width/2; the default 48x32 keeps every channel within 0..255 (red up
    // to 235, green up to 217).
    QImage image(width, height, QImage::Format_ARGB32);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            // Only column 3, rows 0 to 3, is translucent, with alpha 60, 100, 140 and 180; every
            // other pixel is opaque.
            const int alpha = (x == 3 && y < 4) ? 60 + y * 40 : 255;
            image.setPixel(x, y, qRgba(x * 5, y * 7, x < width / 2 ? 40 : 200, alpha));
        }
    }
    return image;
}

// Gives an empty array when the file cannot be opened, so a missing file never equals expected
// content.
QByteArray FileBytes(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The compression tag (259) of a little-endian TIFF's first directory; -1
// when there is none.
int TiffCompression(const QByteArray& bytes) {
    // u16 reads two bytes little-endian; the uchar cast stops bytes above 127 from sign-extending,
    // and u32 joins two u16 reads.
    const auto u16 = [&](qsizetype at) { return int(uchar(bytes[at])) | int(uchar(bytes[at + 1])) << 8; };
    const auto u32 = [&](qsizetype at) { return qint64(u16(at)) | qint64(u16(at + 2)) << 16; };
    // The header needs 8 bytes (byte order mark, magic, first directory offset at 4); a big-endian
    // "MM" file gives -1.
    if (bytes.size() < 8 || !bytes.startsWith("II")) return -1;
    const qint64 ifd = u32(4);
    // A directory begins with a 2-byte entry count followed by 12-byte entries.
    if (ifd + 2 > bytes.size()) return -1;
    const int count = u16(ifd);
    // The loop stops at the count or at the first entry that would run past the end; for a
    // directory at offset 8, entry i starts at 10 + 12*i.
    for (int i = 0; i < count && ifd + 2 + 12 * (i + 1) <= bytes.size(); ++i) {
        const qint64 entry = ifd + 2 + 12 * i;
        // An entry holds its tag at +0 and its value field at +8; a 16-bit value sits in the first
        // two bytes of that field.
        if (u16(entry) == 259) return u16(entry + 8);
    }
    return -1;
}

// The file's pixels as another decoder reads them (straight alpha), as QRgb.
std::vector<QRgb> Decoded(const QString& path) {
    // Decodes with MagickDecode, not Qt, so Qt's reader cannot hide a fault in the writer; the
    // result is compared element by element with PixelsOf, so both must list the pixels in the
    // same order.
    const MagickPicture picture = MagickDecode(FileBytes(path).toStdString());
    std::vector<QRgb> pixels;
    for (const SxRgbaBytes& p : picture.pixels) pixels.push_back(qRgba(p.red, p.green, p.blue, p.alpha));
    return pixels;
}

// Row by row, x fastest; for Format_ARGB32 pixel() gives straight alpha, which is what Decoded
// yields.
std::vector<QRgb> PixelsOf(const QImage& image) {
    std::vector<QRgb> pixels;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) pixels.push_back(image.pixel(x, y));
    return pixels;
}

class PictureExportTest : public ::testing::Test {
protected:
    // Creates the test application once for the suite; the widgets, the panel and the queue's
    // event-loop delivery below need it.
    static void SetUpTestSuite() { TestApplication(); }
    void SetUp() override { ASSERT_TRUE(temp.isValid()); }
    QTemporaryDir temp;
};

TEST_F(PictureExportTest, TypesFiltersAndExtensions) {
    ASSERT_EQ(ExportTypes().front(), ExportType::Jpeg) << "JPEG comes first";
    EXPECT_EQ(ExportNameFilter(ExportType::Jpeg), "JPEG (*.jpg *.jpeg)");
    EXPECT_EQ(ExportNameFilter(ExportType::Png), "PNG (*.png)");
    EXPECT_EQ(ExportNameFilter(ExportType::Tiff), "TIFF (*.tif *.tiff)");
    // Each type's filter maps back to that type.
    for (ExportType type : ExportTypes()) EXPECT_EQ(ExportTypeForNameFilter(ExportNameFilter(type)), type);
    // A filter that names no type falls back to JPEG.
    EXPECT_EQ(ExportTypeForNameFilter("All files (*)"), ExportType::Jpeg);

    // The name as typed and the type selected in the panel: a known extension
    // (any case) chooses the type and the name stays; an unknown or missing
    // one gets the selected type's extension.
    struct Case {
        // The name as typed, the type selected in the panel, then the type and the final path that
        // must result.
        const char* path;
        ExportType selected;
        ExportType type;
        const char* expected;
    } cases[] = {
        {"/p/beach", ExportType::Jpeg, ExportType::Jpeg, "/p/beach.jpg"},
        {"/p/beach.JPEG", ExportType::Jpeg, ExportType::Jpeg, "/p/beach.JPEG"},
        {"/p/beach.jpg", ExportType::Jpeg, ExportType::Jpeg, "/p/beach.jpg"},
        {"/p/picture.png", ExportType::Jpeg, ExportType::Png, "/p/picture.png"},
        {"/p/picture.PNG", ExportType::Tiff, ExportType::Png, "/p/picture.PNG"},
        {"/p/beach.tif", ExportType::Png, ExportType::Tiff, "/p/beach.tif"},
        {"/p/beach.Jpeg", ExportType::Png, ExportType::Jpeg, "/p/beach.Jpeg"},
        {"/p/beach.Tiff", ExportType::Tiff, ExportType::Tiff, "/p/beach.Tiff"},
        {"/p/my.beach", ExportType::Tiff, ExportType::Tiff, "/p/my.beach.tif"},
        {"/p/notes.txt", ExportType::Png, ExportType::Png, "/p/notes.txt.png"},
        {"/p.png/beach", ExportType::Jpeg, ExportType::Jpeg, "/p.png/beach.jpg"},
        {"/p.d/beach", ExportType::Png, ExportType::Png, "/p.d/beach.png"},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.path);
        // First the type is chosen from the name and the selection, then the name gets that type's
        // extension when needed. "/p.png/beach" shows that only the last path part counts;
        // "/p/my.beach" keeps ".beach" and gains ".tif".
        const ExportType type = ExportTypeForPath(k.path, k.selected);
        EXPECT_EQ(type, k.type);
        EXPECT_EQ(ExportPathWithExtension(k.path, type), k.expected);
    }
}

TEST_F(PictureExportTest, EachTypeReadsBackAsWritten) {
    const QImage picture = TestPicture();
    // PNG and TIFF: every byte, straight alpha included.
    for (const auto& [type, name] : {std::pair{ExportType::Png, "p.png"}, std::pair{ExportType::Tiff, "p.tif"}}) {
        ExportOptions options;
        options.type = type;
        const QString path = temp.filePath(name);
        const SxWriteStatus written = WriteExportedPicture(picture, path, options);
        ASSERT_TRUE(written.ok()) << written.message;
        EXPECT_EQ(Decoded(path), PixelsOf(picture)) << name;
    }
    // A PNG file begins with the byte 0x89 followed by "PNG".
    EXPECT_TRUE(FileBytes(temp.filePath("p.png")).startsWith("\x89PNG"));

    // TIFF: the chosen compression lands in the file.
    ExportOptions tiff;
    tiff.type = ExportType::Tiff;
    // p.tif was written in the loop with default options, so its tag shows the default
    // compression.
    EXPECT_EQ(TiffCompression(FileBytes(temp.filePath("p.tif"))), 5) << "LZW by default";
    tiff.tiffCompression = ExportOptions::TiffNone;
    ASSERT_TRUE(WriteExportedPicture(picture, temp.filePath("plain.tif"), tiff).ok());
    // With TiffNone the tag is 1, and the next check shows the pixels are still exact.
    EXPECT_EQ(TiffCompression(FileBytes(temp.filePath("plain.tif"))), 1);
    EXPECT_EQ(Decoded(temp.filePath("plain.tif")), PixelsOf(picture));

    // JPEG: opaque, close to a smooth picture, smaller at a lower quality.
    QImage smooth(48, 32, QImage::Format_ARGB32);
    for (int y = 0; y < smooth.height(); ++y)
        for (int x = 0; x < smooth.width(); ++x) smooth.setPixel(x, y, qRgba(x * 5, y * 7, 100 + x, 255));
    ExportOptions jpeg;
    // Default options: JPEG at the default quality. The sizes must then order as quality 10, the
    // default, then 100.
    ASSERT_TRUE(WriteExportedPicture(smooth, temp.filePath("best.jpg"), jpeg).ok());
    jpeg.jpegQuality = 100;
    ASSERT_TRUE(WriteExportedPicture(smooth, temp.filePath("full.jpg"), jpeg).ok());
    jpeg.jpegQuality = 10;
    ASSERT_TRUE(WriteExportedPicture(smooth, temp.filePath("low.jpg"), jpeg).ok());
    // A JPEG file begins with the start-of-image marker FF D8, followed by the FF of the next
    // marker.
    EXPECT_TRUE(FileBytes(temp.filePath("full.jpg")).startsWith("\xFF\xD8\xFF"));
    EXPECT_LT(FileBytes(temp.filePath("low.jpg")).size(), FileBytes(temp.filePath("best.jpg")).size());
    EXPECT_LT(FileBytes(temp.filePath("best.jpg")).size(), FileBytes(temp.filePath("full.jpg")).size());
    // Read back with Qt and converted to ARGB32, so pixel() compares like with like.
    const QImage back = QImage(temp.filePath("full.jpg")).convertToFormat(QImage::Format_ARGB32);
    ASSERT_EQ(back.size(), smooth.size());
    int worst = 0;
    for (int y = 0; y < smooth.height(); ++y) {
        for (int x = 0; x < smooth.width(); ++x) {
            const QRgb a = back.pixel(x, y), b = smooth.pixel(x, y);
            EXPECT_EQ(qAlpha(a), 255);
            // worst holds the largest difference in any colour channel over all pixels.
            worst = std::max({worst, std::abs(qRed(a) - qRed(b)), std::abs(qGreen(a) - qGreen(b)),
                              std::abs(qBlue(a) - qBlue(b))});
        }
    }
    EXPECT_LE(worst, 4) << "quality 100 stays close to the picture";
}

// The slider's top qualities keep the colour resolution: red and blue
// stripes one pixel wide come back within a few levels at 100 and at the
// default 90 (Qt's writer moved them by some 150 levels), while 89 still
// halves the chroma as before.
TEST_F(PictureExportTest, JpegKeepsColourEdgesAtTheTopQualities) {
    QImage stripes(40, 24, QImage::Format_ARGB32);
    for (int y = 0; y < stripes.height(); ++y)
        for (int x = 0; x < stripes.width(); ++x) stripes.setPixel(x, y, x % 2 ? qRgb(0, 0, 255) : qRgb(255, 0, 0));
    const struct {
        int quality;
        int worstAtMost, worstAtLeast;
    } cases[] = {{100, 2, 0}, {ExportOptions::kDefaultJpegQuality, 4, 0}, {89, 255, 100}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.quality);
        ExportOptions jpeg;
        jpeg.jpegQuality = c.quality;
        // The quality is in the name, so each case writes its own file.
        const QString path = temp.filePath(QStringLiteral("stripes%1.jpg").arg(c.quality));
        ASSERT_TRUE(WriteExportedPicture(stripes, path, jpeg).ok());
        const MagickPicture back = MagickDecode(FileBytes(path).toStdString());
        ASSERT_EQ(back.width, 40);
        int worst = 0;
        for (int y = 0; y < 24; ++y) {
            for (int x = 0; x < 40; ++x) {
                // Reads back.pixels row by row, 40 to a row, which the width check above guards.
                const SxRgbaBytes& got = back.pixels[size_t(y * 40 + x)];
                const QRgb want = stripes.pixel(x, y);
                worst = std::max({worst, std::abs(got.red - qRed(want)), std::abs(got.green - qGreen(want)),
                                  std::abs(got.blue - qBlue(want))});
            }
        }
        EXPECT_LE(worst, c.worstAtMost);
        EXPECT_GE(worst, c.worstAtLeast);
    }
}

TEST_F(PictureExportTest, AFailedWriteKeepsTheOldFileAndSaysWhy) {
    const QString path = temp.filePath("picture.png");
    {
        QFile old(path);
        ASSERT_TRUE(old.open(QIODevice::WriteOnly));
        // "old" marks the earlier file, so any replacement or truncation shows.
        old.write("old");
    }
    ExportOptions png;
    png.type = ExportType::Png;
    struct Case {
        WriteStep step;
        int error;
    } cases[] = {{WriteStep::Create, EACCES}, {WriteStep::Write, ENOSPC}, {WriteStep::Sync, EIO}, {WriteStep::Rename, EXDEV}};
    for (const Case& k : cases) {
        // Scoped to one case, so each iteration fails exactly one step.
        FailingWrites failing(k.step, k.error);
        const SxWriteStatus written = WriteExportedPicture(TestPicture(), path, png);
        EXPECT_EQ(written.code, SxWriteError::WriteFailed);
        EXPECT_EQ(QString::fromStdString(written.message), QString::fromLocal8Bit(std::strerror(k.error)));
        EXPECT_EQ(FileBytes(path), QByteArray("old"));
        // Only picture.png may remain, so any file the failed write made must be gone, even after
        // a failed rename.
        EXPECT_EQ(QDir(temp.path()).entryList(QDir::Files), QStringList{"picture.png"}) << "no half file is left";
    }
    // A folder that does not exist, and a null picture.
    const SxWriteStatus missing = WriteExportedPicture(TestPicture(), temp.filePath("missing/picture.png"), png);
    EXPECT_EQ(missing.code, SxWriteError::WriteFailed);
    EXPECT_FALSE(missing.message.empty());
    // A null picture is refused as NoPicture before any file is made.
    EXPECT_EQ(WriteExportedPicture(QImage(), temp.filePath("null.png"), png).code, SxWriteError::NoPicture);
    EXPECT_FALSE(QFile::exists(temp.filePath("null.png")));
}

// A write that runs out of memory on its worker (its encoder's buffer, the
// writer's) is that export's failure, with the memory message and the old
// file as it was, whatever the type; the queue and the program go on.
TEST_F(PictureExportTest, AWriteThatRunsOutOfMemoryFailsThatExportAlone) {
    std::vector<ExportResult> results;
    PictureExportQueue queue([&](const ExportResult& result) { results.push_back(result); });
    // One round per type; results are cleared each round, so index 0 is this round's failure.
    for (const ExportType type : ExportTypes()) {
        SCOPED_TRACE(ExportTypeName(type).toStdString());
        results.clear();
        ExportOptions options;
        options.type = type;
        const QString path = temp.filePath("picture." + ExportTypeExtensions(type).first());
        {
            QFile old(path);
            ASSERT_TRUE(old.open(QIODevice::WriteOnly));
            old.write("old");
        }
        {
            // The out-of-memory state holds only inside this scope, around the start and the wait.
            WritesOutOfMemory none;
            queue.start(TestPicture(), path, options);
            // Here, as in the queue test, waitForDone returns the number of failed results that
            // wait delivered.
            EXPECT_EQ(queue.waitForDone(), 1);
        }
        ASSERT_EQ(results.size(), 1u);
        EXPECT_EQ(results[0].path, path);
        // Running out of memory is reported as EncodeFailed, not WriteFailed.
        EXPECT_EQ(results[0].status.code, SxWriteError::EncodeFailed);
        EXPECT_EQ(results[0].status.message, "there is not enough memory");
        EXPECT_EQ(FileBytes(path), QByteArray("old"));
        // The same queue then makes a good write, so the failure did not stop it.
        queue.start(TestPicture(), path, options);
        EXPECT_EQ(queue.waitForDone(), 0) << "the next write of the queue is made";
        ASSERT_EQ(results.size(), 2u);
        EXPECT_TRUE(results[1].status.ok()) << results[1].status.message;
        EXPECT_NE(FileBytes(path), QByteArray("old"));
    }
}

TEST_F(PictureExportTest, QueueWritesInOrderAndWaitsForPendingWrites) {
    std::vector<ExportResult> results;
    PictureExportQueue queue([&](const ExportResult& result) { results.push_back(result); });
    ExportOptions png;
    png.type = ExportType::Png;
    const QString same = temp.filePath("same.png"), other = temp.filePath("other.png");
    QImage first = TestPicture(), second = TestPicture();
    second.fill(qRgba(1, 2, 3, 255));
    {
        // Writes stay blocked while held lives, so the file cannot exist yet; the wait after the
        // scope completes them.
        HeldWrites held;
        queue.start(first, same, png);
        // A second picture for the same path while the first is still pending.
        queue.start(second, same, png);  // a new picture while the first is pending
        queue.start(TestPicture(8, 8), other, png);
        queue.start(QImage(), temp.filePath("null.png"), png);
        // Three writes are pending; the null picture is refused at start and not counted.
        EXPECT_EQ(queue.pending(), 3) << "a null picture fails at once";
        ASSERT_TRUE(Eventually([] { return HeldWrites::waiting() > 0; }));
        EXPECT_FALSE(QFile::exists(same));
        // Even the null picture's failure waits for the event loop or waitForDone.
        EXPECT_TRUE(results.empty()) << "results come through the event loop or the wait";
    }
    EXPECT_EQ(queue.waitForDone(), 1);
    EXPECT_EQ(queue.pending(), 0);
    // The failure refused at start comes first, then the three writes in the order they were
    // started.
    ASSERT_EQ(results.size(), 4u);
    EXPECT_FALSE(results[0].status.ok());
    EXPECT_EQ(results[0].path, temp.filePath("null.png"));
    EXPECT_TRUE(results[1].status.ok() && results[2].status.ok() && results[3].status.ok());
    EXPECT_EQ(results[1].path, same);
    EXPECT_EQ(results[3].path, other);
    // The two writes to same.png ran in order, so the second, filled with one colour, overwrote
    // the first.
    EXPECT_EQ(QImage(same).convertToFormat(QImage::Format_ARGB32), second) << "the later picture wins";
    EXPECT_EQ(QImage(other).size(), QSize(8, 8));
    // A second wait delivers nothing and returns 0.
    EXPECT_EQ(queue.waitForDone(), 0) << "each result is reported once";
    EXPECT_EQ(results.size(), 4u);

    // Through the event loop.
    queue.start(TestPicture(), temp.filePath("late.png"), png);
    // No wait here: the result reaches the callback through the event loop.
    ASSERT_TRUE(WaitUntil([&] { return results.size() == 5u; }));
    EXPECT_TRUE(results[4].status.ok());
}

TEST_F(PictureExportTest, DestroyingTheQueueWaitsForTheWrite) {
    ExportOptions png;
    png.type = ExportType::Png;
    const QString path = temp.filePath("last.png");
    int reported = 0;
    // On the heap, so the queue can be destroyed while its write is held.
    auto queue = std::make_unique<PictureExportQueue>([&](const ExportResult&) { ++reported; });
    {
        HeldWrites held;
        queue->start(TestPicture(), path, png);
        // Opens the held writes after 50 ms, while the main thread sits in the queue's destructor;
        // the destructor must wait for that write to finish, or the file would be incomplete.
        std::thread release([] {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            HeldWrites::Open();
        });
        queue.reset();
        release.join();
    }
    // The whole picture reached the file before the queue was gone.
    EXPECT_EQ(QImage(path).convertToFormat(QImage::Format_ARGB32), TestPicture());
    QCoreApplication::processEvents();
    // No result is delivered after the queue is destroyed, even once events run.
    EXPECT_EQ(reported, 0) << "nobody is left to tell";
}

TEST_F(PictureExportTest, OptionsAreaFollowsTheType) {
    ExportOptionsWidget options;
    // Defaults: JPEG, the default quality, LZW, and the first page.
    EXPECT_EQ(options.options().type, ExportType::Jpeg);
    EXPECT_EQ(options.options().jpegQuality, ExportOptions::kDefaultJpegQuality);
    EXPECT_EQ(options.options().tiffCompression, ExportOptions::TiffLzw);
    EXPECT_EQ(options.pages()->currentIndex(), 0);
    options.qualitySlider()->setValue(40);
    options.setType(ExportType::Tiff);
    // Page order follows the types: JPEG 0, PNG 1, TIFF 2.
    EXPECT_EQ(options.pages()->currentIndex(), 2);
    // The compression item is found by its stored data, not by its label.
    options.tiffCompression()->setCurrentIndex(options.tiffCompression()->findData(int(ExportOptions::TiffNone)));
    options.setType(ExportType::Png);
    EXPECT_EQ(options.pages()->currentIndex(), 1);
    const ExportOptions chosen = options.options();
    EXPECT_EQ(chosen.type, ExportType::Png);
    // The quality set while JPEG was shown survives two changes of type.
    EXPECT_EQ(chosen.jpegQuality, 40) << "kept across types";
    EXPECT_EQ(chosen.tiffCompression, ExportOptions::TiffNone);
}

TEST_F(PictureExportTest, PanelIsAWindowModalSaveDialogWithJpegPreselected) {
    QWidget window;
    window.resize(400, 300);
    window.show();
    // The window is shown first, so the window-modal dialog has a shown window to block.
    ExportPanel panel(&window);
    int calls = 0;
    ExportChoice chosen;
    bool cancelled = false;
    // choice is null on cancel; calls counts how often the panel reports back.
    const auto finished = [&](const ExportChoice* choice) {
        ++calls;
        if (choice) chosen = *choice;
        cancelled = !choice;
    };

    // Opens the dialog in the folder with the suggested name; the callback runs only once the
    // dialog is accepted or rejected.
    panel.chooseExportFile(temp.path(), "beach", finished);
    QFileDialog* dialog = panel.dialog();
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->windowModality(), Qt::WindowModal);
    EXPECT_EQ(dialog->acceptMode(), QFileDialog::AcceptSave);
    EXPECT_EQ(dialog->nameFilters(),
              (QStringList{"JPEG (*.jpg *.jpeg)", "PNG (*.png)", "TIFF (*.tif *.tiff)"}));
    EXPECT_EQ(dialog->selectedNameFilter(), "JPEG (*.jpg *.jpeg)");
    EXPECT_EQ(QDir(dialog->directory()).absolutePath(), QDir(temp.path()).absolutePath());
    auto* options = dialog->findChild<ExportOptionsWidget*>();
    ASSERT_NE(options, nullptr);
    EXPECT_TRUE(options->isVisibleTo(dialog));
    // Found by its object name, which exists only when the dialog is built from Qt's own widgets,
    // as the options widget found above also needs.
    auto* name = dialog->findChild<QLineEdit*>("fileNameEdit");
    ASSERT_NE(name, nullptr);
    EXPECT_EQ(name->text(), "beach");

    // TIFF chosen in the panel: its options, its extension.
    dialog->selectNameFilter("TIFF (*.tif *.tiff)");
    // The signal is raised by hand, as a user's choice of filter would, so the options page
    // follows it.
    emit dialog->filterSelected("TIFF (*.tif *.tiff)");
    EXPECT_EQ(options->pages()->currentIndex(), 2);
    static_cast<QDialog*>(dialog)->accept();  // as the Save button does
    ASSERT_EQ(calls, 1);
    EXPECT_FALSE(cancelled);
    // "beach" had no extension, so the selected TIFF adds ".tif".
    EXPECT_EQ(chosen.path, QDir(temp.path()).filePath("beach.tif"));
    EXPECT_EQ(chosen.options.type, ExportType::Tiff);

    // A typed known extension under another selected type: that type, the
    // name as typed.
    for (const char* typed : {"picture.png", "picture.PNG"}) {
        SCOPED_TRACE(typed);
        // Each round opens a fresh dialog, which starts at JPEG again; the typed ".png" in either
        // case still chooses PNG and keeps the name as typed.
        panel.chooseExportFile(temp.path(), "beach", finished);
        ASSERT_NE(panel.dialog(), nullptr);
        EXPECT_EQ(panel.dialog()->selectedNameFilter(), "JPEG (*.jpg *.jpeg)");
        panel.dialog()->selectFile(typed);
        static_cast<QDialog*>(panel.dialog())->accept();
        EXPECT_FALSE(cancelled);
        EXPECT_EQ(chosen.path, QDir(temp.path()).filePath(typed));
        EXPECT_EQ(chosen.options.type, ExportType::Png);
    }
    // Two accepts in the loop brought calls to 3; resetting it to 1 makes the cancel below expect
    // 2.
    calls = 1;

    // Cancelling reports no choice.
    panel.chooseExportFile(temp.path(), "beach", finished);
    ASSERT_NE(panel.dialog(), nullptr);
    // Rejecting calls back with a null choice.
    panel.dialog()->reject();
    EXPECT_EQ(calls, 2);
    EXPECT_TRUE(cancelled);
}

}  // namespace
