// The controller's project-document commands: Save As, Save and open, with
// their panels, the progress overlay and the deferred steps.

#include <QFile>
#include <QFileInfo>

#include <utility>

#include "App/ProgressOverlay.h"
#include "App/Velora_MacAppDelegate.h"
#include "Effects/GenericEffectController.h"
#include "Foundation/SxTrace.h"

namespace {

const QString kLastProjectDirectoryKey = QStringLiteral("LastDirectoryForSaveProject");

std::string FileSystemPath(const QString& path) { return QFile::encodeName(path).toStdString(); }

}  // namespace

const QStringList& Velora_MacAppDelegate::projectFileTypes() {
    static const QStringList types = {QStringLiteral("VLX")};
    return types;
}

// ---- Saving ----

void Velora_MacAppDelegate::saveProjectButton() {
    DropWhatWaitedForACancelledSave();
    StartSaveAs();
}

void Velora_MacAppDelegate::saveProjectMenu() {
    DropWhatWaitedForACancelledSave();
    StartSave();
}

void Velora_MacAppDelegate::DropWhatWaitedForACancelledSave() {
    // A save that waits for its overlay keeps what waits for it.
    if (savesWaiting_ == 0) afterSave_ = nullptr;
}

void Velora_MacAppDelegate::SaveProjectThen(std::function<void()> after) {
    afterSave_ = std::move(after);
    // A panel that the user cancels never answers: the next save starts
    // afresh and drops what waited for this one.
    if (!StartSave()) afterSave_ = nullptr;
}

bool Velora_MacAppDelegate::StartSaveAs() {
    if (documentBusy_ || !services_.projectChooser) return false;
    if (!document_.origPhoto() || !document_.previewImage() || !document_.paintPreviewImage()) return false;
    const QFileInfo current(imagePath_);
    services_.projectChooser->chooseProjectToSave(
        current.absolutePath(), current.completeBaseName(), projectFileTypes(),
        [this](const QString& path, const QString& folder) {
            services_.settings->setValue(kLastProjectDirectoryKey, folder);
            PostSave(path);
        });
    return true;
}

bool Velora_MacAppDelegate::StartSave() {
    if (documentBusy_ || !document_.paintPreviewImage()) return false;
    if (!isProjectPath(imagePath_)) return StartSaveAs();
    PostSave(imagePath_);
    return true;
}

void Velora_MacAppDelegate::PostSave(const QString& path) {
    showHUD(ProgressText::SavingDocument);
    ++savesWaiting_;
    services_.scheduler->post(AppDelay::kOverlayToWork, [this, path] { saveProject(path); });
}

void Velora_MacAppDelegate::AfterWaitingSaves(std::function<void()> next) {
    afterSave_ = [first = std::move(afterSave_), next = std::move(next)] {
        if (first) first();
        next();
    };
}

void Velora_MacAppDelegate::saveProject(const QString& path) {
    // What waited goes on after the last of the saves that waited.
    if (savesWaiting_ > 0) --savesWaiting_;
    std::function<void()> after;
    bool close = false;
    if (savesWaiting_ == 0) {
        after = std::move(afterSave_);
        afterSave_ = nullptr;
        close = std::exchange(closeWaitsForSave_, false);
    }
    const UserWork work("project.save");
    if (!document_.origPhoto()) {
        killHUD();
        return;
    }
    // The active look's settings as they are now.
    {
        const SxPlatform::TraceSpan settings("save.settings");
        SyncLook();
    }
    // The document stores its own path.
    const DocumentError error = document_.writeProjectFile(FileSystemPath(path));
    killHUD();
    if (!error.ok()) {
        // Neither a close nor an open waits for a later save.
        afterSave_ = nullptr;
        closeWaitsForSave_ = false;
        services_.window->showMessage(tr("Cannot save the project document"),
                                      tr("\"%1\": %2").arg(QFileInfo(path).fileName(),
                                                           QString::fromStdString(error.message)));
        return;
    }
    imagePath_ = path;
    services_.window->setRepresentedFile(path);
    document_.markSaved();
    // What waited for the save (a close, an open) goes on; the window is
    // asked to close again as after any save (a close that a question's
    // Save approved has asked already).
    if (after) after();
    if (close && !closeApproved_) services_.window->closeWindow();
}

// ---- Opening ----

void Velora_MacAppDelegate::loadProjectButton() {
    if (documentBusy_ || sheetOpen() || !services_.projectChooser) return;
    QString start = services_.settings->value(kLastProjectDirectoryKey).toString();
    if (start.isEmpty()) start = services_.paths->homeFolder();
    services_.projectChooser->chooseProjectToOpen(start, projectFileTypes(),
                                                  [this](const QString& path, const QString& folder) {
                                                      services_.settings->setValue(kLastProjectDirectoryKey, folder);
                                                      if (documentBusy_ || sheetOpen()) return;
                                                      WhenWorkMayGo([this, path] { ScheduleProjectLoad(path); });
                                                  });
}

void Velora_MacAppDelegate::ScheduleProjectLoad(const QString& path) {
    if (documentBusy_ || sheetOpen()) return;
    showHUD(ProgressText::OpeningDocument);
    BeginBusy();
    services_.scheduler->post(AppDelay::kOverlayToWork, [this, path] { loadProject(path); });
}

void Velora_MacAppDelegate::loadProject(const QString& path) {
    const UserWork work("project.load");
    if (!documentBusy_) BeginBusy();
    const DocumentOpened opened = document_.openProjectFile(FileSystemPath(path));
    if (!opened.error.ok()) {
        killHUD();
        services_.window->showMessage(tr("Cannot open the project document"), QString::fromStdString(opened.error.message));
        EndFailedOpen();
        return;
    }
    showingOriginal_ = false;
    imagePath_ = path;
    services_.window->setRepresentedFile(path);
    const SxPlatform::TraceSpan shown("load.shown");
    ShowOpenedPhoto(opened);
    killHUD();
    // The stored look takes its settings, becomes the active one and asks for
    // the render; the view takes input once that render is done.
    GenericEffectController* effect = effects_[size_t(document_.currentEffect())];
    effect->loadEffectPresetString(QString::fromStdString(document_.effectPresetData()));
    ShowPaintSettings();
    // The mask belonged to the previous photo.
    selectiveColorClearButtonPressed();
    // The work is as its document keeps it, in the look's own words.
    SyncLook();
    document_.markSaved();
    prepareAfterRender_ = true;
    services_.scheduler->post(AppDelay::kOverlayToWork, [this] { enableBackgroundView(); });
}
