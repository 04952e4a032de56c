// The program: one window, one photo. A photo named on the command line is
// opened as the desktop's open-with would.
//
//   velora [PHOTO]
//   velora --screenshot PNG [PHOTO]   (for the window tests: saves the
//       window's picture once it has settled, after the first render when a
//       photo is given, and quits; exit code 2 when that takes over a minute)
//   velora --widget-map FILE [PHOTO]   (for the window tests that drive the
//       program with real input: keeps FILE listing every shown named
//       widget as "name x y width height" in screen coordinates)
//   VELORA_TRACE=FILE velora ...   (writes a timing trace to FILE: input
//       received, work started and done, frames painted; Foundation/SxTrace.h)

#include <QAbstractEventDispatcher>
#include <QApplication>
#include <QCommandLineParser>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QTimer>

#include <cstdio>
#include <memory>
#include <utility>

#include "App/DocumentDisplay.h"
#include "App/MainWindow.h"
#include "App/PhotoPrefetch.h"
#include "App/Velora_MacAppDelegate.h"
#include "Effects/PresetLocations.h"
#include "Foundation/SxJobs.h"
#include "Foundation/SxTrace.h"
#include "Looks/SxOverlayPictures.h"
#include "Formats/SxTiffFormat.h"

namespace {

// Saves the window's picture once it shows what it should, then quits.
void ScheduleScreenshot(QApplication& app, MainWindow& window, const QString& target, bool waitForRender) {
    auto* clock = new QElapsedTimer;
    clock->start();
    auto* poll = new QTimer(&app);
    // How long the window must have been settled before it is grabbed.
    constexpr qint64 kSettleMs = 600;
    constexpr qint64 kGiveUpMs = 60000;
    auto settledSince = std::make_shared<qint64>(-1);
    QObject::connect(poll, &QTimer::timeout, &app, [&app, &window, target, waitForRender, clock, settledSince] {
        const Velora_MacAppDelegate* controller = window.controller();
        const bool ready = window.isVisible() &&
                           (!waitForRender || (controller->document().paintPreviewImage() && !controller->documentBusy()));
        if (!ready) {
            *settledSince = -1;
        } else if (*settledSince < 0) {
            *settledSince = clock->elapsed();
        } else if (clock->elapsed() - *settledSince >= kSettleMs) {
            const bool saved = window.grab().save(target, "PNG");
            delete clock;
            app.exit(saved ? 0 : 1);
            return;
        }
        if (clock->elapsed() > kGiveUpMs) {
            delete clock;
            app.exit(2);
        }
    });
    poll->start(100);
}

// Rewrites `target` every 200 ms with the screen rectangles of the window's
// shown widgets that have a name (the sheets included), window first: a line
// "name x y width height" each.
void KeepWidgetMap(QApplication& app, MainWindow& window, const QString& target) {
    auto* timer = new QTimer(&app);
    QObject::connect(timer, &QTimer::timeout, &window, [&window, target] {
        QByteArray text;
        auto add = [&text](const QString& name, const QWidget* widget) {
            const QPoint at = widget->mapToGlobal(QPoint(0, 0));
            text += QStringLiteral("%1 %2 %3 %4 %5\n")
                        .arg(name)
                        .arg(at.x())
                        .arg(at.y())
                        .arg(widget->width())
                        .arg(widget->height())
                        .toUtf8();
        };
        if (window.isVisible()) add(QStringLiteral("window"), &window);
        for (const QWidget* widget : window.findChildren<QWidget*>()) {
            // A space in a name (a preset's) is written %20: the fields are
            // separated by spaces.
            if (!widget->objectName().isEmpty() && widget->isVisible()) {
                add(QString(widget->objectName()).replace(QLatin1Char(' '), QLatin1String("%20")), widget);
            }
        }
        // Written beside it and renamed over it, so that a reader never sees
        // half a map; not synced to the disk, which would hold up the window
        // for as long as the disk takes.
        const QString written = target + QStringLiteral(".new");
        QFile file(written);
        if (file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(text) == text.size()) {
            file.close();
            std::rename(QFile::encodeName(written).constData(), QFile::encodeName(target).constData());
        }
    });
    timer->start(200);
}

// Writes "idle" to the timing trace when the main thread is about to wait
// for events with no deferred call pending and no document work going on: what
// the input so far asked for is done and painted. Once after any other event.
void TraceIdle(MainWindow& window) {
    auto written = std::make_shared<int64_t>(-1);
    QObject::connect(QAbstractEventDispatcher::instance(), &QAbstractEventDispatcher::aboutToBlock, &window,
                     [&window, written] {
                         if (SxPlatform::TraceEventCount() == *written || window.scheduler().pending() > 0 ||
                             window.controller()->documentBusy()) {
                             return;
                         }
                         SxPlatform::TraceEvent("idle");
                         *written = SxPlatform::TraceEventCount();
                     });
}

// Writes the input the program receives to the timing trace.
class InputTrace : public QObject {
public:
    using QObject::QObject;
    bool eventFilter(QObject* watched, QEvent* event) override {
        // A key that completes a shortcut (the Z of Ctrl+Z) reaches no window
        // as a key press: the shortcut's own event, sent once to its action.
        if (event->type() == QEvent::Shortcut) {
            SxPlatform::TraceEvent("input.shortcut");
            return false;
        }
        // Only where the window system hands the event over, not again for
        // each widget it propagates to.
        if (watched->isWidgetType() || !event->spontaneous()) return false;
        switch (event->type()) {
            case QEvent::MouseButtonPress: SxPlatform::TraceEvent("input.press"); break;
            case QEvent::MouseButtonRelease: SxPlatform::TraceEvent("input.release"); break;
            case QEvent::KeyPress: SxPlatform::TraceEvent("input.key"); break;
            default: break;
        }
        return false;
    }
};

}  // namespace

int main(int argc, char** argv) {
    SxPlatform::TraceEvent("start");
    QApplication app(argc, argv);
    // VELORA_TRACE=FILE writes a timing trace (Foundation/SxTrace.h).
    if (SxPlatform::TraceEnabled()) app.installEventFilter(new InputTrace(&app));
    QApplication::setApplicationName(QString::fromLatin1(kBundleName));
    QApplication::setOrganizationName(QString::fromLatin1(kBundleName));
    QApplication::setApplicationVersion(BundleVersionString());
    QApplication::setDesktopFileName(QStringLiteral("velora"));
    SxPrepareTiffForQt();

    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Photo art with three looks and paint layers."));
    parser.addHelpOption();
    parser.addVersionOption();
    const QCommandLineOption screenshot(QStringLiteral("screenshot"),
                                        QStringLiteral("Save the window's picture to <png> once it has settled, then quit."),
                                        QStringLiteral("png"));
    parser.addOption(screenshot);
    const QCommandLineOption widgetMap(QStringLiteral("widget-map"),
                                       QStringLiteral("Keep <file> listing the shown named widgets' screen rectangles."),
                                       QStringLiteral("file"));
    parser.addOption(widgetMap);
    parser.addPositionalArgument(QStringLiteral("photo"), QStringLiteral("A photo to open."), QStringLiteral("[photo]"));
    parser.process(app);

    const QStringList files = parser.positionalArguments();
    const QString path = files.isEmpty() ? QString() : QFileInfo(files.first()).absoluteFilePath();
    // Decoded while the window is built; the controller takes it when it
    // opens the photo.
    const PhotoPrefetch prefetch(Velora_MacAppDelegate::isProjectPath(path) ? QString() : path,
                                 &Velora_MacAppDelegate::readPhotoFileAndColours);
    // The looks' default overlay, decoded meanwhile as well; held here, so
    // that every look shares this one picture.
    const SxValueJob<std::shared_ptr<const SxImageRgbaBytes>> overlay("sx-overlay", SxJobPriority::Normal,
                                                                       &SxOverlayPictures::LoadDefault);
    // The start picture and the view's copy of it, made meanwhile as well.
    SxValueJob<std::pair<std::unique_ptr<SxImageRgbaBytes>, DisplayCopy>> startPicture(
        "sx-start-picture", SxJobPriority::Normal, [] {
            std::unique_ptr<SxImageRgbaBytes> picture = Velora_MacAppDelegate::LoadStartPicture();
            DisplayCopy display = picture ? DocumentDisplay::MakeCopy(*picture, 1.0f) : DisplayCopy();
            return std::make_pair(std::move(picture), std::move(display));
        });

    MainWindow window;
    window.show();
    auto [picture, display] = startPicture.Take();
    window.controller()->applicationDidFinishLaunching(std::move(picture), std::move(display));

    if (!path.isEmpty()) {
        // Opened once the window is on screen, like a file the desktop hands over.
        QTimer::singleShot(0, &window, [&window, path] { window.controller()->application(path); });
    }
    // What the window hides is built after that: in the open's pause, not
    // before the first picture.
    QTimer::singleShot(0, &window, [&window] {
        const SxPlatform::TraceSpan trace("panels.hidden");
        window.buildHiddenPanels();
    });
    if (SxPlatform::TraceEnabled()) TraceIdle(window);
    if (parser.isSet(widgetMap)) KeepWidgetMap(app, window, parser.value(widgetMap));
    if (parser.isSet(screenshot)) ScheduleScreenshot(app, window, parser.value(screenshot), !files.isEmpty());
    return app.exec();
}
