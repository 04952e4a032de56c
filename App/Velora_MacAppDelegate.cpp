/*
 * Controller between the document, the three effect controllers and the window services: it opens
 * photos and project files, drives rendering, painting, undo and presets, runs the hue-shift,
 * saturation and selective-colour sheets, and decides when the window may close. Slow steps follow
 * one pattern: enter the busy state or show the overlay, post the work through services_.scheduler
 * with an AppDelay so that the overlay is drawn first, and leave the busy state from the posted
 * step. documentBusy_ and sheetOpen() guard most entry points, while savesWaiting_, afterSave_,
 * closeWaitsForSave_, closeApproved_ and closeWaitsForExports_ put saves, unsaved-change questions
 * and closing in order. Document errors go through ReportError, which stays silent for the codes
 * that only mean there was nothing to do.
 */
#include "App/Velora_MacAppDelegate.h"

#include <QDebug>
#include <QDir>
#include <QFileInfo>

#include <algorithm>
#include <new>

#include "App/PhotoPrefetch.h"
#include "App/ProgressOverlay.h"
#include "Effects/Aldermoor.h"
#include "Effects/MonochromeEffect.h"
#include "Effects/PresetLocations.h"
#include "Formats/SxPictureFiles.h"
#include "Foundation/SxFiles.h"
#include "Foundation/SxSystem.h"
#include "Foundation/SxTrace.h"
#include "Image/Core/SxHelpers.h"
#include "Image/Operations/SxBlendTables.h"
#include "Looks/SxPresetText.h"

#ifndef VELORA_PRODUCT_URL
#error "VELORA_PRODUCT_URL is set by App/CMakeLists.txt"
#endif
#ifndef VELORA_MAKER_URL
#error "VELORA_MAKER_URL is set by App/CMakeLists.txt"
#endif

// Both values come from compile definitions; the #error checks above stop a build that lacks them.
QString VeloraProductUrl() { return QStringLiteral(VELORA_PRODUCT_URL); }
QString VeloraMakerUrl() { return QStringLiteral(VELORA_MAKER_URL); }

namespace {

const QString kPresetVersionKey = QStringLiteral("PresetVersion");
// The folder the photo chooser starts in; the project chooser keeps its own key.
const QString kLastDirectoryKey = QStringLiteral("LastDirectory");
// Tells the Mac's menu code to leave the character palette item out of the
// Edit menu. Linux has no such item: the default is registered only so that
// the user defaults hold the same keys on every system.
const QString kDisabledCharacterPaletteKey = QStringLiteral("NSDisabledCharacterPaletteMenuItem");
// A stored preset version below this makes RenamePresetFolderOfOldVersion move the old folder name
// to the new one.
constexpr float kPresetFolderRenameVersion = 2.0f;

// The text after the last dot, without the dot: "shot.final.VLX" gives "VLX".
QString Extension(const QString& path) { return QFileInfo(path).suffix(); }

}  // namespace

const QStringList& Velora_MacAppDelegate::openPanelFileTypes() {
    static const QStringList types = {"NEF", "CR2", "jpg", "jpeg", "png", "tiff", "tif", "psd"};
    return types;
}

bool Velora_MacAppDelegate::isProjectPath(const QString& path) {
    // The match ignores case, so "a.vlx" is a project; "a.VLX.jpg" is not, since only the last
    // suffix counts.
    return Extension(path).compare(QLatin1String("VLX"), Qt::CaseInsensitive) == 0;
}

// The presets and project-chooser services are not asserted; the code checks them before each use.
Velora_MacAppDelegate::Velora_MacAppDelegate(const Services& services, QObject* parent)
    : QObject(parent), services_(services) {
    Q_ASSERT(services_.scheduler && services_.settings && services_.paths && services_.fileChooser &&
             services_.view && services_.window);
    document_.setObserver(this);
    init();
    // The export queue is made after init; each finished export calls ExportFinished on this
    // controller.
    exportQueue_ = std::make_unique<PictureExportQueue>([this](const ExportResult& result) { ExportFinished(result); });
}

Velora_MacAppDelegate::~Velora_MacAppDelegate() {
    // The observer is cleared first, so the document, destroyed after this body, no longer calls
    // back into the controller.
    document_.setObserver(nullptr);
    // The effects go before the document they render for.
    for (GenericEffectController* effect : effects_) delete effect;
    effects_.clear();
}

// ---- Start-up ----

void Velora_MacAppDelegate::init() {
    // The blend tables are set up before any effect is created or can render.
    SxInitBlendTables();
    // Effect 0 is the first active look; the order of the pushes below fixes the effect numbers,
    // so reordering them would change what stored presets and project documents refer to.
    currentEffect_ = 0;
    // Indices 0, 1 and 2 are the effect numbers of presets and project documents.
    effects_.push_back(new BlackAndWhite(this));
    effects_.push_back(new Aldermoor(this));
    effects_.push_back(new Zavidezezav(this));
    for (GenericEffectController* effect : effects_) effect->setDelegate(this);

    // Runs before the new version is stored below, so it still reads the version left by the
    // previous start; the presets are duplicated only after the folder has its new name.
    RenamePresetFolderOfOldVersion();
    for (GenericEffectController* effect : effects_) effect->duplicatePresets();
    // The value written here is what RenamePresetFolderOfOldVersion reads on the next start.
    services_.settings->setValue(kPresetVersionKey,
                                 QString::fromStdString(SxPresetFloatText(BundleVersionValue())));
    // The painting settings and the default brush (size 50, softness 1,
    // opacity 0.5) are the document's own defaults; the selective-colour hue
    // and tolerance start at 0.5 there as well.
    services_.settings->registerDefault(kDisabledCharacterPaletteKey, true);
}

void Velora_MacAppDelegate::RenamePresetFolderOfOldVersion() {
    const QVariant stored = services_.settings->value(kPresetVersionKey);
    // A missing key counts as version 0, so a first start also attempts the rename.
    const float version = stored.isValid() ? SxPresetFloatValue(stored.toString().toStdString()) : 0.0f;
    // A version of 1.5 goes on to the rename and 2.0 returns; written as a negated less-than, the
    // test also returns for a NaN version.
    if (!(version < kPresetFolderRenameVersion)) return;
    const QString root = services_.paths->presetRootFolder();
    // Without a preset root there is no folder to rename.
    if (root.isEmpty()) return;
    const QString from = root + QStringLiteral("/BlackAndWhite");
    const QString to = root + QStringLiteral("/Black and White");
    // A missing old folder or an existing new one leaves both as they are.
    if (QFileInfo(from).isDir() && !QFileInfo::exists(to)) QDir().rename(from, to);
}

std::unique_ptr<SxImageRgbaBytes> Velora_MacAppDelegate::LoadStartPicture() {
    // The picture shown before any photo; .image is null when the resource cannot be read, which
    // the launch step tolerates.
    return SxLoadImageRgbaBytes("drag-image-here.png").image;
}

void Velora_MacAppDelegate::applicationDidFinishLaunching() {
    // The start picture is loaded only when the view has nothing to show yet, and is passed with
    // an empty display copy.
    applicationDidFinishLaunching(services_.view->image() ? nullptr : LoadStartPicture(), DisplayCopy());
}

void Velora_MacAppDelegate::applicationDidFinishLaunching(std::unique_ptr<SxImageRgbaBytes> startPicture,
                                                          DisplayCopy display) {
    // The header strip of 66 pixels is the window's own (MainWindow).
    if (!services_.view->image() && startPicture) {
        // The controller owns the picture because the view is given only a raw pointer to it;
        // resetDocument later points the view back at it.
        startPicture_ = std::move(startPicture);
        // Fitted, like a photo: the whole picture shows in any window size.
        services_.view->setPreparedImageAndFitInWindow(startPicture_.get(), std::move(display));
    }
    services_.scheduler->post(AppDelay::kLaunchToLayersTab, [this] { layersButtonPressed(); });
    ShowPaintSettings();
    // Selecting the current effect (index 0 from init) stores its look in the document and loads
    // its controls.
    if (currentEffect_ >= 0 && size_t(currentEffect_) < effects_.size()) setActiveEffect(effects_[size_t(currentEffect_)]);
}

void Velora_MacAppDelegate::enableMainButtons() { SetMainButtonsEnabled(true); }
void Velora_MacAppDelegate::disableMainButtons() { SetMainButtonsEnabled(false); }

void Velora_MacAppDelegate::SetMainButtonsEnabled(bool enabled) {
    for (int i = 0; i < kMainControlCount; ++i) {
        const MainControl control = MainControl(i);
        // Worked: with enabled true but no photo, a control for which ControlNeedsPhoto holds
        // stays disabled; with enabled false every control is disabled.
        services_.window->setControlEnabled(control, enabled && (document_.hasPhoto() || !ControlNeedsPhoto(control)));
    }
}

void Velora_MacAppDelegate::showAboutBox() { services_.window->showAboutBox(); }

void Velora_MacAppDelegate::BeginBusy() {
    documentBusy_ = true;
    // The view is disabled here, but EndBusy does not enable it again: enableBackgroundView or
    // EndFailedOpen does, each on its own terms.
    services_.view->setEnabled(false);
    disableMainButtons();
    services_.window->setLayerControlsEnabled(false);
}

void Velora_MacAppDelegate::EndBusy() {
    documentBusy_ = false;
    enableMainButtons();
    services_.window->setLayerControlsEnabled(true);
}

// ---- Opening photos ----

void Velora_MacAppDelegate::getPhotoButton() {
    if (documentBusy_) return;
    QString start = services_.settings->value(kLastDirectoryKey).toString();
    if (start.isEmpty()) start = services_.paths->homeFolder();
    services_.fileChooser->choosePhoto(start, openPanelFileTypes(), [this](const QString& path, const QString& folder) {
        services_.settings->setValue(kLastDirectoryKey, folder);
        // The chooser answers later, so busy and sheet state are checked again; the folder is
        // remembered even when the open is then dropped.
        if (documentBusy_ || sheetOpen()) return;
        WhenWorkMayGo([this, path] { loadImage(path); });
    });
}

bool Velora_MacAppDelegate::application(const QString& path) {
    // Returns true in every case, also when an empty path, a busy document or an open sheet makes
    // it ignore the request.
    if (path.isEmpty() || documentBusy_ || sheetOpen()) return true;
    SxPlatform::TraceEvent("open");
    WhenWorkMayGo([this, path] {
        // The choice is made inside the proceed step, after any unsaved-change question; project
        // documents go through the overlay and busy state of ScheduleProjectLoad.
        if (isProjectPath(path)) {
            ScheduleProjectLoad(path);
        } else {
            loadImage(path);
        }
    });
    return true;
}

// ---- Unsaved changes and closing ----

void Velora_MacAppDelegate::documentModifiedChanged(bool modified) { services_.window->setDocumentModified(modified); }

void Velora_MacAppDelegate::SyncLook() {
    // Guards the index, then stores the active effect's number and its preset text in the
    // document, so that a save writes the look as it is now.
    if (currentEffect_ < 0 || size_t(currentEffect_) >= effects_.size()) return;
    document_.setCurrentEffect(currentEffect_,
                               effects_[size_t(currentEffect_)]->getEffectPresetForSave().toStdString());
}

void Velora_MacAppDelegate::WhenWorkMayGo(std::function<void()> proceed) {
    // While saves are waiting, proceed is chained onto afterSave_ and this check runs again after
    // them, since the document may still need a question; a failed save clears afterSave_, so
    // proceed never runs.
    if (savesWaiting_ > 0) {
        // The save asked before is written first; then this goes on as
        // after any save (a failed save drops it).
        AfterWaitingSaves([this, proceed = std::move(proceed)] { WhenWorkMayGo(proceed); });
        return;
    }
    // An unmodified document needs no question: proceed runs at once.
    if (!document_.isModified()) {
        proceed();
        return;
    }
    // A second request while the question is showing is dropped, not queued.
    if (unsavedQuestionOpen_) return;
    unsavedQuestionOpen_ = true;
    services_.window->askToSaveChanges(QFileInfo(imagePath_).fileName(),
                                       [this, proceed = std::move(proceed)](UnsavedChangesAnswer answer) {
                                           unsavedQuestionOpen_ = false;
                                           switch (answer) {
                                               // Save runs proceed only after the save succeeds; if
                                               // no save can start, proceed is dropped.
                                               case UnsavedChangesAnswer::Save: SaveProjectThen(proceed); break;
                                               case UnsavedChangesAnswer::DontSave: proceed(); break;
                                               // Cancel drops proceed, so nothing opens or closes.
                                               case UnsavedChangesAnswer::Cancel: break;
                                           }
                                       });
}

bool Velora_MacAppDelegate::windowShouldClose() {
    // A close already waiting for exports is refused again without restarting the wait.
    if (closeWaitsForExports_) return false;
    if (savesWaiting_ > 0) {
        // The save asked before is written first, its overlay showing; the
        // window is asked again once it is (a failed save keeps it).
        closeWaitsForSave_ = true;
        return false;
    }
    // closeApproved_ is set by the proceed step just before it calls closeWindow again, so the
    // second pass skips the question; it is reset when a pass reaches the final check, or when a
    // failed export keeps the window.
    if (!closeApproved_ && document_.isModified()) {
        WhenWorkMayGo([this] {
            closeApproved_ = true;
            services_.window->closeWindow();
        });
        return false;
    }
    if (exportQueue_->pending() > 0) {
        // The window stays until the files are complete, and says why.
        closeWaitsForExports_ = true;
        // Reset for this wait; if it is set by the time the exports end, the window stays open.
        exportFailedWhileClosing_ = false;
        // The window is called directly, because showHUD and killHUD ignore the overlay once
        // closeWaitsForExports_ is set, which keeps this text up until FinishCloseAfterExports.
        services_.window->showHUD(ProgressText::FinishingExport);
        disableMainButtons();
        services_.view->setEnabled(false);
        return false;
    }
    closeApproved_ = false;
    // The final answer belongs to applicationShouldTerminate.
    return applicationShouldTerminate();
}

void Velora_MacAppDelegate::FinishCloseAfterExports() {
    // Goes on only while a close waits for exports and none is pending any more.
    if (!closeWaitsForExports_ || exportQueue_->pending() > 0) return;
    // The flag is cleared before killHUD, which does nothing while it is set.
    closeWaitsForExports_ = false;
    killHUD();
    if (exportFailedWhileClosing_) {
        // The failure's message shows; the work stays open, and gets the
        // render that the wait left out.
        closeApproved_ = false;
        // A document that became busy in the meantime keeps its controls disabled; otherwise the
        // view takes input only when there is a rendered picture.
        if (!documentBusy_) {
            enableMainButtons();
            services_.view->setEnabled(document_.paintPreviewImage() != nullptr);
        }
        if (redrawLeftOutWhileClosing_) {
            redrawLeftOutWhileClosing_ = false;
            services_.scheduler->post(AppDelay::kExportToRedraw, [this] { redrawPreview(); });
        }
        return;
    }
    // The close that waited is asked for again.
    services_.window->closeWindow();
}

void Velora_MacAppDelegate::handleDragDropFiles(const QStringList& paths) {
    if (paths.isEmpty()) return;
    // Only the first dropped file is opened; the rest are ignored.
    application(paths.first());
}

void Velora_MacAppDelegate::loadImage(const QString& path) {
    if (documentBusy_ || sheetOpen()) return;
    // The photo named at start-up may still be decoding: busy is set now, and the rest waits for
    // FinishPrefetchedImage after the delay.
    if (PhotoPrefetch::Holds(path)) {
        // The photo of the command line is being decoded since the program
        // started: the pause runs while the decode ends, and the photo is
        // taken at its end.
        BeginBusy();
        services_.window->validateMenus();
        services_.scheduler->post(AppDelay::kDecodeToFinish, [this, path] { FinishPrefetchedImage(path); });
        return;
    }
    // When Take does not hand over the prefetched photo, the file is read below on this thread,
    // before any state changes.
    const UserWork work("decode");
    // Read into a temporary first: a file that cannot be read leaves the
    // current photo and its work as they are.
    DocumentPhotoFile read;
    // Only the first open may take the program's prefetch: another file's
    // decode is let go here.
    if (!PhotoPrefetch::Take(path, &read)) read = readPhotoFile(path);
    // No busy state has been entered yet, so a failed read needs only the message.
    if (!read.error.ok()) {
        services_.window->showMessage(tr("Cannot open the photo"), QString::fromStdString(read.error.message));
        return;
    }
    TakePhotoRead(path, std::move(read));
    // TakePhotoRead has already started the display-copy job; busy is entered after it and the
    // finish is posted, so the menus are revalidated before finishPickingImage runs.
    BeginBusy();
    services_.window->validateMenus();
    services_.scheduler->post(AppDelay::kDecodeToFinish, [this] { finishPickingImage(); });
}

void Velora_MacAppDelegate::FinishPrefetchedImage(const QString& path) {
    DocumentPhotoFile read;
    {
        const UserWork work("decode");
        // A file changed since the program started is read afresh.
        if (!PhotoPrefetch::Take(path, &read)) read = readPhotoFile(path);
    }
    if (!read.error.ok()) {
        // loadImage entered the busy state before posting this step, so a failure must leave it.
        EndFailedOpen();
        services_.window->validateMenus();
        services_.window->showMessage(tr("Cannot open the photo"), QString::fromStdString(read.error.message));
        return;
    }
    TakePhotoRead(path, std::move(read));
    finishPickingImage();
}

void Velora_MacAppDelegate::TakePhotoRead(const QString& path, DocumentPhotoFile read) {
    imagePath_ = path;
    services_.window->setRepresentedFile(path);
    pendingPrepared_ = {};  // it reads the photo replaced here
    pendingPhoto_ = std::move(read.photo);
    pendingNotice_ = std::move(read.notice);
    pendingColours_ = std::move(read.colours);
    // The view's copy, at the zoom the photo is shown at: fitted into the window.
    const float zoom = services_.view->fittedZoom(*pendingPhoto_);
    pendingPrepared_ = SxValueJob<DisplayCopy>(
        "sx-display-copy", SxJobPriority::Normal, [view = services_.view, photo = pendingPhoto_.get(), zoom] {
            try {
                return view->makeDisplayCopy(*photo, zoom);
            } catch (const std::bad_alloc&) {
                return DisplayCopy();  // made when the photo is drawn
            }
        });
}

DocumentPhotoFile Velora_MacAppDelegate::readPhotoFile(const QString& path) {
    return Document::ReadPhotoFile(QFile::encodeName(path).toStdString());
}

DocumentPhotoFile Velora_MacAppDelegate::readPhotoFileAndColours(const QString& path) {
    DocumentPhotoFile read = readPhotoFile(path);
    // The colour list is computed only when the read produced a photo.
    if (read.photo) read.colours = Document::PhotoColoursOf(read.photo.get());
    return read;
}

void Velora_MacAppDelegate::finishPickingImage() {
    // Taken before the photo may go (a failed open frees it).
    if (!pendingPhoto_ || !pendingPrepared_.Valid()) return;
    DisplayCopy prepared = pendingPrepared_.Take();
    showingOriginal_ = false;
    // The document takes the photo and colours; the resets leave the members empty whatever the
    // moves left in them.
    const DocumentOpened opened = document_.openPhotoFile(std::move(pendingPhoto_), std::move(pendingColours_));
    pendingPhoto_.reset();
    pendingColours_.reset();
    // Moved out before the error check, so the notice is cleared on a failed open too.
    const std::string notice = std::move(pendingNotice_);
    pendingNotice_.clear();
    if (!opened.error.ok()) {
        ReportError(opened.error);
        EndFailedOpen();
        return;
    }
    ShowOpenedPhoto(opened, std::move(prepared));
    PrepareRenderBuffers();
    // The pause before the render runs from the photo shown: what follows
    // here is done within it.
    prepareAfterRender_ = true;
    services_.scheduler->post(AppDelay::kFinishToRender, [this] { redrawPreview(); });
    // Both steps share one delay, so the render runs before the view is enabled, since calls with
    // the same delay run in the order posted.
    services_.scheduler->post(AppDelay::kFinishToRender, [this] { enableBackgroundView(); });
    // A damaged file opens as far as it could be read, and says so.
    if (!notice.empty()) services_.window->showMessage(tr("Velora"), QString::fromStdString(notice));
    ShowPaintSettings();
    selectiveColorClearButtonPressed();
    // The look as the photo found it is part of the work as opened.
    SyncLook();
    document_.markOpened();
    // The overlay is killed by redrawPreview when the posted render runs.
    showHUD(ProgressText::RenderingVelora);
}

void Velora_MacAppDelegate::ShowOpenedPhoto(const DocumentOpened& opened, DisplayCopy prepared) {
    // Called only after a successful open, so the document has a photo here.
    const SxImageRgbaBytes* photo = document_.origPhoto();
    // The previous pictures are gone: the view shows the photo until the
    // first render.
    services_.view->setPreparedImageAndFitInWindow(photo, std::move(prepared));
    const SxPoint size{float(photo->width), float(photo->height)};
    // Every effect is told the new photo size, passed as both of PhotoChanged's sizes.
    for (GenericEffectController* effect : effects_) effect->PhotoChanged(size, size);
    // A document without a palette leaves the window's colour list as it is.
    if (opened.palette) services_.window->setColorList(*opened.palette);
}

void Velora_MacAppDelegate::enableBackgroundView() {
    services_.view->setEnabled(true);
    if (documentBusy_) EndBusy();
    services_.window->validateMenus();
}

void Velora_MacAppDelegate::EndFailedOpen() {
    // The previous document stays; so does its picture in the view.
    EndBusy();
    // The view takes input only when the previous document still has a rendered picture.
    services_.view->setEnabled(document_.paintPreviewImage() != nullptr);
}

void Velora_MacAppDelegate::resetDocument() {
    // The view never keeps showing a picture that is freed.
    if (services_.view->image() && services_.view->image() != startPicture_.get()) {
        // The view is moved to the start picture before document_.resetDocument frees the
        // document's pictures; it is left alone when it shows nothing or already shows the start
        // picture.
        services_.view->setImage(startPicture_.get());
    }
    showingOriginal_ = false;
    document_.resetDocument();
}

// ---- Rendering ----

void Velora_MacAppDelegate::redrawPreview() {
    {
        const UserWork work("render");
        if (document_.hasPhoto()) RenderEffect();
        // The overlay is killed even when there was no photo to render.
        killHUD();
    }
    // prepareAfterRender_ is set by each open and consumed by the first render that leaves a
    // picture, which then queues PrepareBuffersAhead; a render without a picture leaves it set.
    if (prepareAfterRender_ && document_.paintPreviewImage()) {
        prepareAfterRender_ = false;
        // After the frame that shows the picture.
        services_.scheduler->post(AppDelay::kPictureToBuffersAhead, [this] { PrepareBuffersAhead(); });
    }
}

void Velora_MacAppDelegate::PrepareBuffersAhead() {
    if (!document_.hasPhoto()) return;
    // Once they are made, the paint buffers are renewed from them.
    document_.prepareWhileIdle(services_.scheduler, [this, alive = std::weak_ptr<char>(alive_)] {
        // The weak pointer expires once alive_ is released with the controller, so a late callback
        // does nothing.
        if (alive.lock()) document_.layerManager().renewPaintBuffers();  // a stroke in progress keeps its own
    });
}

void Velora_MacAppDelegate::PrepareRenderBuffers() { document_.prepareFirstRender(); }

void Velora_MacAppDelegate::PrepareStrokeMemory() { document_.prepareStrokeMemory(); }

void Velora_MacAppDelegate::waitForBuffersAhead() { document_.waitForPreparedMemory(); }

void Velora_MacAppDelegate::RenderEffect() {
    if (effects_.empty()) return;
    GenericEffectController* effect = effects_[size_t(currentEffect_)];
    // The render replaces any original put up by showOriginal, so that flag is cleared.
    showingOriginal_ = false;
    const DocumentError error = document_.RenderEffect(
        [effect](SxImageRgbaBytes* preview, const SxImageRgbaBytes* photo, float docScale) {
            // The effects take the photo as a lent, unchanged image.
            SxImageRgbaBytes* original = const_cast<SxImageRgbaBytes*>(photo);
            SxEllipse ellipse{};
            ellipse.center = SxPoint{0.0f, 0.0f};
            ellipse.radius = SxPoint{1.0f, 1.0f};
            effect->RenderEffect(preview, original, docScale, ellipse, 1, 1, false,
                                 QSizeF(photo->width, photo->height));
        });
    // Codes such as NoPhoto or NotRendered pass through ReportError without a message.
    ReportError(error);
}

void Velora_MacAppDelegate::compositePaint(const SxRect& rect) {
    // Before the first render there is nothing to composite into.
    ReportError(document_.compositePaint(rect));
}

void Velora_MacAppDelegate::dirtyAllLayers() {
    const UserWork work("composite");
    // dirtyAllLayers is the adjustment sheets' recomposite hook (AdjustmentHooks); it kills the
    // overlay that their showProgress hook put up.
    ReportError(document_.dirtyAllLayers());
    killHUD();
}

void Velora_MacAppDelegate::Recomposite(const SxRect& area) {
    const UserWork work("composite");
    ReportError(document_.compositePaint(area));
    killHUD();
}

void Velora_MacAppDelegate::resetPaint() {
    if (documentBusy_ || sheetOpen()) return;
    // Refused while busy or while a sheet is open, like the other commands that change the
    // document.
    ReportError(document_.resetPaint());
}

void Velora_MacAppDelegate::paintPreviewChanged(const SxRect& rect) {
    const SxImageRgbaBytes* picture = document_.paintPreviewImage();
    if (!picture) return;
    showingOriginal_ = false;
    // The same picture gets a partial redraw of rect; any other picture in the view (the original,
    // the start picture) is replaced by the painted preview.
    if (services_.view->image() == picture) {
        services_.view->updateDisplay(rect);
    } else {
        services_.view->setImage(picture);
    }
}

void Velora_MacAppDelegate::documentFailed(const DocumentError& error) { ReportError(error); }

void Velora_MacAppDelegate::ReportError(const DocumentError& error) {
    // The first four codes only mean there was nothing to act on and show nothing; the failure
    // codes show error.message.
    switch (error.code) {
        case DocumentErrorCode::None:
        case DocumentErrorCode::NoPhoto:
        case DocumentErrorCode::NotRendered:
        case DocumentErrorCode::NoLayer:
            return;
        case DocumentErrorCode::BadPhoto:
        case DocumentErrorCode::OutOfMemory:
        case DocumentErrorCode::BadDocument:
        case DocumentErrorCode::ReadFailed:
        case DocumentErrorCode::WriteFailed:
            break;
    }
    services_.window->showMessage(tr("Velora"), QString::fromStdString(error.message));
}

// ---- Undo ----

void Velora_MacAppDelegate::cacheUndoData(bool copyActive, bool fullCopy) {
    ReportError(document_.cacheUndoData(copyActive, fullCopy));
}

void Velora_MacAppDelegate::undo() { StepHistory(false); }
void Velora_MacAppDelegate::redo() { StepHistory(true); }

void Velora_MacAppDelegate::StepHistory(bool forward) {
    if (documentBusy_ || sheetOpen()) return;
    const UserWork work("undo");
    bool changed = false;
    SxRect area;
    ReportError(forward ? document_.redo(&changed, &area) : document_.undo(&changed, &area));
    // Nothing changed means no overlay and no recomposite.
    if (!changed) return;
    // The layers are back; the part of the picture they change is recomposed
    // once the overlay shows.
    showHUD(ProgressText::RenderingVelora);
    // The changed area is copied into the posted step, which recomposes it and kills the overlay.
    services_.scheduler->post(AppDelay::kUndoToComposite, [this, area] { Recomposite(area); });
}

void Velora_MacAppDelegate::resetUndo() { document_.resetUndo(); }

// ---- Painting ----

void Velora_MacAppDelegate::mouseClick(QPointF point) {
    // While a sheet is open nothing paints (the selective-colour mask is the
    // sample's then).
    if (documentBusy_ || sheetOpen()) return;
    const UserWork work("stroke.begin");
    ReportError(document_.BeginStroke(point.x(), point.y()));
}

void Velora_MacAppDelegate::mouseDrag(QPointF point) {
    // Drag and release check only documentBusy_; mouseClick alone also refuses while a sheet is
    // open.
    if (documentBusy_) return;
    ReportError(document_.ContinueStroke(point.x(), point.y()));
}

void Velora_MacAppDelegate::mouseRelease(QPointF point) {
    (void)point;
    if (documentBusy_) return;
    // Read before EndStroke, which ends the stroke, so stroke memory is prepared only after a
    // stroke that was in progress.
    const bool stroking = document_.isStroking();
    {
        const UserWork work("stroke.end");
        ReportError(document_.EndStroke());
    }
    // After the frame that shows the stroke's end.
    if (stroking && document_.strokeMemoryWanted() > 0)
        services_.scheduler->post(AppDelay::kStrokeToMemoryAhead, [this] { PrepareStrokeMemory(); });
}

void Velora_MacAppDelegate::docKeyPressed(const QString& characters) {
    // One-letter keys pick the brush mode, ignoring case: "b" or "B" paints, "O" restores, "E"
    // erases; any other text, longer text included, is ignored.
    static const struct {
        const char* key;
        int mode;
    } keys[] = {{"B", BrushModePaint}, {"O", BrushModeRestore}, {"E", BrushModeErase}};
    for (const auto& key : keys) {
        if (characters.compare(QLatin1String(key.key), Qt::CaseInsensitive) == 0) {
            paintSegmentChanged(key.mode);
            return;
        }
    }
}

void Velora_MacAppDelegate::increaseBrushSize() {
    if (documentBusy_ || !document_.hasPhoto()) return;
    ReportError(document_.increaseBrushSize());
    // The controls are refreshed to show the stepped size, and the cursor rectangles are renewed
    // for it.
    ShowPaintSettings();
    invalidateCursorRects();
}

void Velora_MacAppDelegate::decreaseBrushSize() {
    if (documentBusy_ || !document_.hasPhoto()) return;
    ReportError(document_.decreaseBrushSize());
    ShowPaintSettings();
    invalidateCursorRects();
}

void Velora_MacAppDelegate::brushSizeSliderChanged(int value) {
    if (!document_.hasPhoto()) return;
    // Worked: slider 50 sets size 0.5; ShowPaintSettings maps it back with rounding.
    ReportError(document_.setBrushSize(float(value) / 100.0f));
    updateCursor(true);
}

void Velora_MacAppDelegate::opacitySliderChanged(int value) {
    if (!document_.hasPhoto()) return;
    // Worked: the slider's 75 sets opacity 0.75.
    document_.setPaintOpacity(float(value) / 100.0f);
}

void Velora_MacAppDelegate::paintSegmentChanged(int segment) {
    document_.setBrushMode(segment);
    ShowPaintSettings();
}

void Velora_MacAppDelegate::ShowPaintSettings() {
    const DocumentPaintSettings& settings = document_.paintSettings();
    services_.window->showBrushMode(settings.brushMode);
    // Adding 0.5 before the int cast rounds to nearest: a size of 0.256 shows as 26, 0.254 as 25.
    services_.window->showBrushSize(int(settings.brushSize * 100.0f + 0.5f));
    services_.window->showPaintOpacity(int(document_.paintOpacity() * 100.0f + 0.5f));
    services_.window->showBrushColor(settings.brushColor);
}

void Velora_MacAppDelegate::TakeBrushColor(SxRgbaBytes color) {
    const bool changed = document_.setBrushColor(color);
    // Picking a colour always switches to paint mode; the history grows only when the colour
    // actually changed, so picking the same colour again adds nothing.
    paintSegmentChanged(BrushModePaint);
    if (changed) services_.window->addColorToHistory(color);
}

void Velora_MacAppDelegate::colorSelected(SxRgbaBytes color, QObject* sender) {
    (void)sender;
    TakeBrushColor(color);
}

void Velora_MacAppDelegate::colorChipPressed(SxRgbaBytes color) { TakeBrushColor(color); }

// ---- Panels, tabs, overlay ----

void Velora_MacAppDelegate::borderPanelButton() { services_.window->showTab(PanelTab::Borders); }
void Velora_MacAppDelegate::overlayPanelButton() { services_.window->showTab(PanelTab::Overlay); }
void Velora_MacAppDelegate::layersButtonPressed() { services_.window->showTab(PanelTab::Layers); }
void Velora_MacAppDelegate::effectPresetsButton() { services_.window->showTab(PanelTab::Style); }
void Velora_MacAppDelegate::effectControlsButton() { services_.window->showTab(PanelTab::Adjust); }

void Velora_MacAppDelegate::loadActiveEffectControls() {
    services_.window->loadEffectViews(effects_[size_t(currentEffect_)]);
}

// While a close waits for the exports, its overlay stays whatever else runs.
void Velora_MacAppDelegate::showHUD(const QString& text) {
    // While closeWaitsForExports_ is set both calls do nothing, so the FinishingExport text stays
    // until FinishCloseAfterExports clears the flag.
    if (!closeWaitsForExports_) services_.window->showHUD(text);
}
void Velora_MacAppDelegate::killHUD() {
    if (!closeWaitsForExports_) services_.window->killHUD();
}

void Velora_MacAppDelegate::showOriginal() {
    if (documentBusy_ || !document_.hasPhoto()) return;
    qInfo("showOriginal");
    // The flag lets hideOriginal put the painted preview back; other paths clear it when they
    // replace the picture.
    showingOriginal_ = true;
    services_.view->setImage(document_.origPhoto());
}

void Velora_MacAppDelegate::hideOriginal() {
    if (!showingOriginal_) return;
    qInfo("hideOriginal");
    showingOriginal_ = false;
    // Without a rendered picture the original stays in view.
    if (const SxImageRgbaBytes* picture = document_.paintPreviewImage()) {
        services_.view->setImage(picture);
    }
}

void Velora_MacAppDelegate::aldermoorInfoButton() { services_.window->openUrl(VeloraProductUrl()); }
void Velora_MacAppDelegate::ombrelleProductsWebsiteButton() { services_.window->openUrl(VeloraMakerUrl()); }

// ---- Effects ----

void Velora_MacAppDelegate::renderControls(GenericEffectController* effect) {
    (void)effect;
    SyncLook();  // the look's settings changed
    showHUD(ProgressText::RenderingVelora);
    // Every control change re-renders after the overlay delay; closing the controls takes the same
    // path.
    services_.scheduler->post(AppDelay::kOverlayToWork, [this] { redrawPreview(); });
}

void Velora_MacAppDelegate::closeControls(GenericEffectController* effect) { renderControls(effect); }

void Velora_MacAppDelegate::setActiveEffect(GenericEffectController* effect) {
    for (GenericEffectController* other : effects_) {
        if (other != effect) other->DeleteCachedData();
    }
    if (effect) services_.window->setActiveEffectName(effect->getEffectName());
    const auto found = std::find(effects_.begin(), effects_.end(), effect);
    // An effect not found in effects_, null included, keeps the current index; SyncLook then
    // stores the active look in the document.
    if (found != effects_.end()) currentEffect_ = int(found - effects_.begin());
    SyncLook();
    loadActiveEffectControls();
}

void Velora_MacAppDelegate::randomPreset() {
    if (documentBusy_ || effects_.empty()) return;
    // Worked: with three effects the index is Random32 % 3, so 0, 1 or 2.
    const size_t index = size_t(SxPlatform::Random32() % uint32_t(effects_.size()));
    setActiveEffect(effects_[index]);
    // The preset category number is taken to be the effect index.
    if (services_.presets) services_.presets->selectPresetCategory(int(index));
    effects_[index]->randomizeEffect();
    // The controls are loaded again after randomizeEffect so that they show the random values.
    loadActiveEffectControls();
}

void Velora_MacAppDelegate::presetSelected(const QString& name, int effect) {
    if (effect < 0 || size_t(effect) >= effects_.size()) return;
    // The effect number comes from the preset list; numbers out of range are ignored.
    effects_[size_t(effect)]->loadEffectPreset(name);
}

void Velora_MacAppDelegate::presetDeleteButtonClicked(const QString& name, int effect) {
    if (effect < 0 || size_t(effect) >= effects_.size()) return;
    const PresetStatus removed = effects_[size_t(effect)]->deleteEffectPreset(name);
    if (!removed.ok()) {
        services_.window->showMessage(tr("The preset was not deleted"), QString::fromStdString(removed.message));
    }
}

void Velora_MacAppDelegate::savePresetButton() {
    // A preset is named after a look seen on a photo, and keeps its thumbnail.
    if (!document_.hasPhoto() || documentBusy_) return;
    if (services_.presets) services_.presets->beginSavePresetSheet();
}

void Velora_MacAppDelegate::savePresetSheetSave(const QString& name) {
    // Only an empty name is no name: one of spaces is a name like any other.
    if (name.isEmpty() || effects_.empty()) {
        savePresetSheetClose();
        return;
    }
    const PresetStatus saved = effects_[size_t(currentEffect_)]->saveEffectPreset(name);
    // PresetSaved and ok differ: a preset saved with a note closes the sheet and shows the note in
    // a message; one not saved keeps the sheet open.
    if (!PresetSaved(saved)) {
        // The sheet stays open with the reason, so the name can be mended.
        if (services_.presets) services_.presets->showSavePresetMessage(QString::fromStdString(saved.message));
        return;
    }
    savePresetSheetClose();
    if (services_.presets) services_.presets->rebuildPresetList();
    // Saved, with a note (no thumbnail without a rendered picture).
    if (!saved.ok()) services_.window->showMessage(tr("Preset saved"), QString::fromStdString(saved.message));
}

void Velora_MacAppDelegate::savePresetSheetClose() {
    if (services_.presets) services_.presets->endSavePresetSheet();
}

SxImageRgbaBytes* Velora_MacAppDelegate::getPreviewImage() {
    return const_cast<SxImageRgbaBytes*>(document_.previewImage());
}

// ---- Hue-shift, saturation and selective-colour sheets ----

bool Velora_MacAppDelegate::sheetOpen() const {
    // Any one of the three sheets open counts.
    return hueShiftSheet_.isOpen() || saturationSheet_.isOpen() || selectiveColor_.isOpen();
}

bool Velora_MacAppDelegate::validateUserInterfaceItem(MenuCommand command) const {
    // While a sheet is open every menu command is refused; hue shift and saturation also need a
    // document that is not busy and that LayerAdjustmentSheet::CanAdjust accepts.
    if (sheetOpen()) return false;
    switch (command) {
        case MenuCommand::HueShift:
        case MenuCommand::Saturation: return !documentBusy_ && LayerAdjustmentSheet::CanAdjust(document_);
        case MenuCommand::Other: break;
    }
    return true;
}

LayerAdjustmentSheet::Hooks Velora_MacAppDelegate::AdjustmentHooks() {
    LayerAdjustmentSheet::Hooks hooks;
    // The sheet shows the overlay and then recomposes through dirtyAllLayers, which kills it;
    // errors go to ReportError.
    hooks.showProgress = [this] { showHUD(ProgressText::RenderingVelora); };
    hooks.recomposite = [this] { dirtyAllLayers(); };
    hooks.report = [this](const DocumentError& error) { ReportError(error); };
    return hooks;
}

void Velora_MacAppDelegate::OpenAdjustment(LayerAdjustmentSheet& sheet, AppSheet which) {
    const MenuCommand command = which == AppSheet::HueShift ? MenuCommand::HueShift : MenuCommand::Saturation;
    // Opening from code is held to the same test as the menu item.
    if (!validateUserInterfaceItem(command)) return;
    const DocumentError opened = sheet.open();
    ReportError(opened);
    if (!opened.ok()) return;
    services_.window->beginSheet(which, 0, 0);
    services_.window->validateMenus();
}

void Velora_MacAppDelegate::CloseAdjustment(LayerAdjustmentSheet& sheet, AppSheet which) {
    if (!sheet.isOpen()) return;
    const DocumentError closed = sheet.close();
    // The sheet is ended even when close reports an error, which is shown afterwards.
    services_.window->endSheet(which);
    ReportError(closed);
    services_.window->validateMenus();
}

void Velora_MacAppDelegate::hueShiftDialogOpen() { OpenAdjustment(hueShiftSheet_, AppSheet::HueShift); }
void Velora_MacAppDelegate::colorShiftDialogSliderChanged(float value) {
    SxPlatform::TraceEvent("sheet.change");
    hueShiftSheet_.sliderChanged(value);
}
void Velora_MacAppDelegate::closeHueShiftDialog() { CloseAdjustment(hueShiftSheet_, AppSheet::HueShift); }
void Velora_MacAppDelegate::saturationDialogOpen() { OpenAdjustment(saturationSheet_, AppSheet::Saturation); }
void Velora_MacAppDelegate::saturationDialogSliderChanged(float value) { saturationSheet_.sliderChanged(value); }
void Velora_MacAppDelegate::closeSaturationDialog() { CloseAdjustment(saturationSheet_, AppSheet::Saturation); }

void Velora_MacAppDelegate::selectiveColorButtonPressed() {
    if (documentBusy_ || sheetOpen() || !document_.hasPhoto()) return;
    const DocumentError opened = selectiveColor_.open();
    ReportError(opened);
    if (!opened.ok()) return;
    // The red frame is hidden while the sheet is open; closing decides whether it shows again.
    services_.window->showSelectiveColorHUD(false);
    // Document values are scaled to the 0..100 sliders and truncated: a hue of 0.5 opens at 50,
    // 0.257 at 25.
    services_.window->beginSheet(AppSheet::SelectiveColor, int(document_.selectiveColorHue() * 100.0f),
                                 int(document_.selectiveColorThreadhold() * 100.0f));
    ShowSelectiveColorSample();
    services_.window->validateMenus();
}

void Velora_MacAppDelegate::ShowSelectiveColorSample() {
    services_.window->showSelectiveColorSample(selectiveColor_.preview());
}

void Velora_MacAppDelegate::selectiveColorHueSliderChanged(float value) {
    if (!selectiveColor_.isOpen()) return;
    ReportError(selectiveColor_.hueSliderChanged(value));
    ShowSelectiveColorSample();
}

void Velora_MacAppDelegate::selectiveColorThresholdSliderChanged(float value) {
    if (!selectiveColor_.isOpen()) return;
    ReportError(selectiveColor_.thresholdSliderChanged(value));
    ShowSelectiveColorSample();
}

void Velora_MacAppDelegate::closeSelectiveColorWindow() {
    if (!selectiveColor_.isOpen()) return;
    const DocumentError closed = selectiveColor_.close();
    // The preview is emptied before the sheet ends.
    services_.window->showSelectiveColorSample(nullptr);
    services_.window->endSheet(AppSheet::SelectiveColor);
    services_.window->showSelectiveColorHUD(selectiveColor_.frameShown());
    ReportError(closed);
    services_.window->validateMenus();
}

void Velora_MacAppDelegate::selectiveColorClearButtonPressed() {
    // The sheet's own mask stays while it is open; it ends with the sheet.
    if (selectiveColor_.isOpen()) return;
    selectiveColor_.clear();
    // Clearing the mask also hides the red frame.
    services_.window->showSelectiveColorHUD(false);
}
