#pragma once
// Exporting the composed picture: the picture types and their options, the
// export panel as the controller sees it, and the queue that encodes and
// writes the files in a background job (Foundation/SxJobs.h).
//
// The controller makes a private copy of the pixels on the main thread and
// hands it to the queue; the worker touches nothing else, so the window may
// render and paint again at once. Files are written atomically: a write that
// fails or is interrupted leaves no partial file and an existing file as it
// was. The jobs run one after the other in the order they were started, so
// two exports to the same file end with the later picture.

#include <QImage>
#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>
#include <mutex>
#include <vector>

#include "Foundation/SxJobs.h"
#include "Platform/SxQtWriters.h"

enum class ExportType { Jpeg, Png, Tiff };

// The choices of the export panel's options area.
struct ExportOptions {
    // TIFF compression values of Qt's TIFF writer.
    enum TiffCompression { TiffNone = 0, TiffLzw = 1 };
    static constexpr int kDefaultJpegQuality = 90;

    ExportType type = ExportType::Jpeg;
    int jpegQuality = kDefaultJpegQuality;  // 0..100
    int tiffCompression = TiffLzw;
};

// The panel's types in order (JPEG first, the preselected one), their names
// and the file-name extensions each accepts (the first is the one added).
const std::vector<ExportType>& ExportTypes();
QString ExportTypeName(ExportType type);
QStringList ExportTypeExtensions(ExportType type);
// "JPEG (*.jpg *.jpeg)" and so on: the panel's name filters.
QString ExportNameFilter(ExportType type);
// The type of a name filter; JPEG for one that names none.
ExportType ExportTypeForNameFilter(const QString& filter);
// The type a chosen name asks for: the type one of whose extensions the
// name ends with (compared without regard to case), else `selected`, the
// type chosen in the panel: "picture.PNG" is PNG whatever is selected.
ExportType ExportTypeForPath(const QString& path, ExportType selected);
// The chosen path, with the type's extension added when its name does not
// already end with one of the type's extensions (compared without regard to
// case): "beach" -> "beach.jpg", "beach.JPEG" stays, "notes.txt" -> "notes.txt.jpg".
// With the type from ExportTypeForPath a typed known extension stays as typed.
QString ExportPathWithExtension(const QString& path, ExportType type);

// Encodes the picture as `options` say and writes it atomically; the reason
// as the message when it cannot.
SxWriteStatus WriteExportedPicture(const QImage& picture, const QString& path, const ExportOptions& options);

// What the user chose in the export panel.
struct ExportChoice {
    QString path;  // with its extension
    ExportOptions options;
};

// The export panel: a window-modal save panel with the picture types (JPEG
// preselected) and their options. Returns at once; `finished` runs later
// with the choice, or with null when the user cancels.
class ExportChooser {
public:
    using Finished = std::function<void(const ExportChoice* choice)>;
    virtual ~ExportChooser() = default;
    virtual void chooseExportFile(const QString& startFolder, const QString& proposedName, Finished finished) = 0;
};

// One finished write.
struct ExportResult {
    QString path;
    SxWriteStatus status;
};

// Encodes and writes pictures in one job at a time, in order. Results come
// back on the thread that owns the queue, through the event loop, or at once
// from waitForDone. A write that runs out of memory is that export's failure
// ("there is not enough memory"), the file as it was; the program goes on.
// Destroying the queue waits for the writes queued and running: every file
// is whole.
class PictureExportQueue : public QObject {
    Q_OBJECT
public:
    using Done = std::function<void(const ExportResult& result)>;

    explicit PictureExportQueue(Done done, QObject* parent = nullptr);
    ~PictureExportQueue() override;

    // Queues the write of `picture` (the queue's own copy: nobody else may
    // hold it). A null picture is reported as failed right away.
    void start(QImage picture, const QString& path, const ExportOptions& options);
    // Writes queued or running.
    int pending() const;
    // Blocks until every queued write has finished, then reports the results
    // not reported yet. Returns how many of those failed.
    int waitForDone();

private:
    // Reports the finished results (main thread).
    int Deliver();

    Done done_;
    mutable std::mutex mutex_;
    int pending_ = 0;
    std::vector<ExportResult> finished_;
    SxJobQueue writes_{"sx-export"};  // last, so it ends first
};
