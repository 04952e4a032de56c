// The controller's brush cursor and picture export.

#include <QFileInfo>

#include <new>

#include "App/ProgressOverlay.h"
#include "App/Velora_MacAppDelegate.h"
#include "Platform/SxQtImage.h"

namespace {
const QString kLastDirectoryForSaveKey = QStringLiteral("LastDirectoryForSave");
}  // namespace

// ---- Brush cursor ----

void Velora_MacAppDelegate::updateCursor(bool flag) {
    BrushCursorShape shape;
    try {
        shape = brushCursor_.Make(document_.currentBrush(), services_.view->zoomFactor());
    } catch (const std::bad_alloc&) {
        // No memory for the picture: the outline needs none.
        shape = BrushCursorShape{};
        shape.outlineDiameter = kBrushCursorMaxSide + 1;
    }
    services_.view->setBrushCursor(shape, flag);
    // A size preview while the slider moves: gone again a moment later.
    if (flag) services_.scheduler->post(AppDelay::kCursorPreview, [this] { removeCursorPreview(); });
}

void Velora_MacAppDelegate::removeCursorPreview() { services_.view->removeCursorPreview(); }

void Velora_MacAppDelegate::invalidateCursorRects() { updateCursor(false); }

// ---- Export ----

void Velora_MacAppDelegate::savePhotoButton() {
    if (!document_.hasPhoto() || documentBusy_ || exportRunning_ || !services_.exportChooser) return;
    exportRunning_ = true;
    // A short pause in which the overlay is drawn and the window takes no input.
    showHUD(ProgressText::Rendering);
    disableMainButtons();
    services_.view->setEnabled(false);
    services_.scheduler->post(0.0, [this] { savePhotoPreEnd(); });
}

void Velora_MacAppDelegate::savePhotoPreEnd() {
    killHUD();
    services_.scheduler->post(AppDelay::kExportPauseToPanel, [this] { savePhotoEnd(); });
}

void Velora_MacAppDelegate::savePhotoEnd() {
    // Where the last export went, while that folder is still there; else
    // beside the photo (or the project document).
    QString start;
    if (settingsSaveLocationMethod_ != 0) start = services_.settings->value(kLastDirectoryForSaveKey).toString();
    if (start.isEmpty() || !QFileInfo(start).isAbsolute() || !QFileInfo(start).isDir()) {
        start = QFileInfo(imagePath_).absolutePath();
    }
    const QString name = QFileInfo(imagePath_).completeBaseName();
    services_.exportChooser->chooseExportFile(start, name, [this](const ExportChoice* choice) {
        if (choice) {
            services_.settings->setValue(kLastDirectoryForSaveKey, QFileInfo(choice->path).absolutePath());
            if (const SxImageRgbaBytes* picture = document_.RenderHiResEffect()) {
                // The worker gets its own copy of the finished picture.
                QImage copy;
                try {
                    copy = CreateCGImage(*picture, true);
                } catch (const std::bad_alloc&) {
                    copy = QImage();  // reported by the queue as a failed write
                }
                exportQueue_->start(copy, choice->path, choice->options);
            } else {
                ExportFinished(ExportResult{choice->path, SxWriteStatus::Make(SxWriteError::NoPicture,
                                                                              "there is no picture to export")});
            }
        }
        exportRunning_ = false;
        // An open that began meanwhile keeps the controls until its render.
        if (!documentBusy_) {
            enableMainButtons();
            services_.view->setEnabled(document_.paintPreviewImage() != nullptr);
        }
        // Not while a close waits for the writes: the window goes once they
        // are done.
        services_.scheduler->post(AppDelay::kExportToRedraw, [this] {
            if (closeWaitsForExports_) {
                redrawLeftOutWhileClosing_ = true;
            } else {
                redrawPreview();
            }
        });
    });
}

void Velora_MacAppDelegate::ExportFinished(const ExportResult& result) {
    if (closeWaitsForExports_) {
        if (!result.status.ok()) exportFailedWhileClosing_ = true;
        // Once every result of this delivery is in.
        services_.scheduler->post(0.0, [this] { FinishCloseAfterExports(); });
    }
    if (result.status.ok()) return;
    services_.window->showMessage(tr("Cannot export the picture"),
                                  tr("\"%1\" could not be written: %2.")
                                      .arg(QFileInfo(result.path).fileName(), QString::fromStdString(result.status.message)));
}

bool Velora_MacAppDelegate::applicationShouldTerminate() { return exportQueue_->waitForDone() == 0; }
