#pragma once
// The application controller: the one object that the window, the document
// view, the colour views, the Layers panel and the three effects talk to. It
// owns the Document (which holds the photo, the pictures, the layers and the
// undo history and does the work) and the effect controllers; it schedules
// the document's steps, shows the progress overlay around long work and
// translates between the widgets and the document.
//
// It has no widgets: the window, the document view, the open panel, the user
// defaults, the folders and the clock are reached through the interfaces of
// App/AppServices.h and Foundation/Scheduler.h.
//
// Unsaved changes: the document knows whether the work differs from the
// work as it was opened or saved as a project document (Document::isModified:
// undo or redo back to the saved state is no change); the window title shows
// it. Before unsaved work goes (the window closes, a photo or a
// project document opens by any route) the window asks once: Save, Don't
// Save or Cancel. Save runs Save Project (Save As for work not yet kept in a
// project document) and goes on only once the document is written.
//
// Document busy: from the moment a photo is chosen until its first render has
// finished (and the view is enabled again), the document view, the main
// controls and the Layers panel take no input, and the commands that would
// change the document (open, undo, redo, painting, the original photo) are
// ignored.

#include <QObject>
#include <QPointF>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "App/AppServices.h"
#include "App/ColorViews.h"
#include "App/DocumentView.h"
#include "App/PictureExport.h"
#include "App/PresetPanelTarget.h"
#include "Document/Document.h"
#include "Document/LayerAdjustmentSheet.h"
#include "Document/SelectiveColorSheet.h"
#include "Effects/GenericEffectViewProtocol.h"
#include "Effects/PresetListProtocol.h"
#include "Foundation/Scheduler.h"
#include "Foundation/SxJobs.h"
#include "Foundation/SxTrace.h"
#include "Image/Core/SxReadyPixels.h"

class GenericEffectController;

// Delays of the deferred steps, in seconds. The single-precision ones are
// widened to double as they are.
namespace AppDelay {
constexpr double kOverlayToWork = 0.125;              // overlay shown -> render
constexpr double kDecodeToFinish = 0.125;             // decoded -> finishPickingImage
constexpr double kFinishToRender = double(0.175f);    // finishPickingImage -> render, enable
constexpr double kUndoToComposite = double(0.05f);    // undo, redo -> recomposition
constexpr double kLaunchToLayersTab = 0.125;          // start-up -> Layers tab
constexpr double kCursorPreview = double(0.01f);      // brush-size cursor preview -> arrow
constexpr double kExportPauseToPanel = 0.25;          // export's progress pause -> export panel
constexpr double kExportToRedraw = 0.125;             // export panel closed -> render
constexpr double kPictureToBuffersAhead = 0.1;        // first picture of an open -> buffers made ready
constexpr double kStrokeToMemoryAhead = 0.1;          // a stroke's end -> its undo memory made ready again
}  // namespace AppDelay

// Work on the main thread that the user waits for (a render, a composite, a
// stroke's dab and end, undo, a photo's decode, a project's save and open):
// traced as "<work>.start" and "<work>.done", and the ready store's idle
// work stands still meanwhile (SxReadyHold), so that it takes nothing from it.
class UserWork {
public:
    explicit UserWork(const char* work) : trace_(work) {}

private:
    SxPlatform::TraceSpan trace_;
    SxReadyHold hold_;
};

// The addresses of the two web-page buttons and the About box (build settings).
QString VeloraProductUrl();
QString VeloraMakerUrl();

class Velora_MacAppDelegate : public QObject,
                              public GenericEffectViewProtocol,
                              public DocumentViewProtocol,
                              public ColorSelectionProtocol,
                              public PresetListProtocol,
                              public DocumentObserver {
    Q_OBJECT

public:
    struct Services {
        Scheduler* scheduler = nullptr;
        AppSettings* settings = nullptr;
        AppPaths* paths = nullptr;
        FileChooser* fileChooser = nullptr;
        DocumentViewTarget* view = nullptr;
        MainWindowTarget* window = nullptr;
        // The export panel; without one the export does nothing.
        ExportChooser* exportChooser = nullptr;
        // Optional: without it the preset commands leave the Style panel alone.
        PresetPanelTarget* presets = nullptr;
        // Optional: without it the project panels do nothing.
        ProjectFileChooser* projectChooser = nullptr;
    };

    // The file types of the open panel, in order.
    static const QStringList& openPanelFileTypes();
    // Project documents are told by their extension "VLX", in any case.
    static bool isProjectPath(const QString& path);

    // Every service must be given and outlive the controller. Runs init.
    explicit Velora_MacAppDelegate(const Services& services, QObject* parent = nullptr);
    ~Velora_MacAppDelegate() override;

    Document& document() { return document_; }
    const Document& document() const { return document_; }
    const std::vector<GenericEffectController*>& effects() const { return effects_; }
    int currentEffect() const { return currentEffect_; }
    const QString& imagePath() const { return imagePath_; }
    bool documentBusy() const { return documentBusy_; }
    // The start picture shown before a photo opens (null without the resource).
    const SxImageRgbaBytes* startPicture() const { return startPicture_.get(); }

    // ---- Start-up ----
    void awakeFromNib() {}
    void applicationWillFinishLaunching() {}
    void applicationDidFinishLaunching();
    // The start picture read from the resources (null without it). Any thread.
    static std::unique_ptr<SxImageRgbaBytes> LoadStartPicture();
    // applicationDidFinishLaunching with the start picture read beforehand
    // (LoadStartPicture, on a worker thread while the window was built) and
    // the view's copy of it (makeDisplayCopy; null: the view makes it).
    void applicationDidFinishLaunching(std::unique_ptr<SxImageRgbaBytes> startPicture, DisplayCopy display);
    void enableMainButtons();
    void disableMainButtons();
    void showAboutBox();

    // ---- Opening photos ----
    // The open panel; the chosen photo opens once unsaved work may go.
    void getPhotoButton();
    // application(openFile): a file from the command line or the desktop's
    // open-with: a project document or a photo by its extension, once unsaved
    // work may go. Always true.
    bool application(const QString& path);
    void loadImage(const QString& path);
    // Reads the photo file at path as loadImage does (any thread).
    static DocumentPhotoFile readPhotoFile(const QString& path);
    // readPhotoFile, and the photo's colours found as well (any thread): the
    // read of the command line's photo while the program starts.
    static DocumentPhotoFile readPhotoFileAndColours(const QString& path);
    void finishPickingImage();
    void enableBackgroundView();
    void resetDocument();

    // ---- Project document ----
    // The file type of project documents.
    static const QStringList& projectFileTypes();
    // Save As: the save panel beside imagePath, proposing its name; then the
    // overlay and the deferred write. Needs the rendered photo.
    void saveProjectButton();
    // Save: writes the open project document again (overlay, deferred
    // write); a work not yet kept in a project document asks as Save As does.
    void saveProjectMenu();
    // Writes the document to path atomically. On success imagePath and the
    // window title name it; a failure is reported and changes neither.
    void saveProject(const QString& path);
    // The open-project panel; once unsaved work may go, the overlay and the
    // deferred load.
    void loadProjectButton();
    // Reads and checks the whole document, then replaces the open work and
    // renders it; the view takes input again after that first render. A
    // document that cannot be read or is damaged is reported and the open
    // work stays.
    void loadProject(const QString& path);

    // ---- Rendering ----
    void redrawPreview();
    // Waits until the buffers made ready for an open's first render, after
    // its first picture and after a stroke are (for tests and benchmarks).
    void waitForBuffersAhead();
    void RenderEffect();
    void compositePaint(const SxRect& rect);
    void dirtyLayers(const SxRect& rect) { compositePaint(rect); }
    void dirtyAllLayers();
    void resetPaint();
    // The composed picture at the photo's full size (null before the first render).
    const SxImageRgbaBytes* RenderHiResEffect() { return document_.RenderHiResEffect(); }

    // ---- Undo ----
    void cacheUndoData(bool copyActive, bool fullCopy);
    void undo();
    void redo();
    void resetUndo();

    // ---- Painting controls ----
    void brushSizeSliderChanged(int value);
    void opacitySliderChanged(int value);
    void paintSegmentChanged(int segment);
    // The colour well's colour (from the shared colour panel).
    void colorChipPressed(SxRgbaBytes color);

    // ---- Brush cursor ----
    void updateCursor(bool flag) override;
    void removeCursorPreview();
    void invalidateCursorRects();
    const BrushCursorPicture& brushCursor() const { return brushCursor_; }

    // ---- Export ----
    void savePhotoButton();
    void savePhotoPreEnd();
    // The export panel: in the folder the last export went to (stored in
    // the user defaults), or beside the photo when none is stored or that
    // folder is gone; it proposes the photo's name.
    void savePhotoEnd();
    // Waits for the exports still being written; false when one of them
    // failed (its message is showing), so that the window stays open.
    bool applicationShouldTerminate();

    // ---- Closing ----
    // The window's close box and Quit: true when the window may close now.
    // Otherwise false, and the controller asks the window to close again
    // (closeWindow) once it may: after a project save that waits for its
    // overlay is written (then as after any save: no question for work
    // that is now kept), after the question about unsaved work (Don't Save,
    // or Save and a written document), and after the exports still being
    // written are done, while the overlay says so (and no render runs
    // meanwhile). Cancel, a failed save or a failed export keep the window.
    bool windowShouldClose();
    bool unsavedQuestionOpen() const { return unsavedQuestionOpen_; }
    const PictureExportQueue& exportQueue() const { return *exportQueue_; }

    // ---- Panels, tabs, overlay ----
    void borderPanelButton();
    void overlayPanelButton();
    void layersButtonPressed();
    void effectPresetsButton();
    void effectControlsButton();
    void loadActiveEffectControls();
    // The progress overlay; while a close waits for the exports, its
    // "Finishing Export..." stays until the files are complete.
    void showHUD(const QString& text);
    void killHUD();
    void showOriginal();
    void hideOriginal();
    void aldermoorInfoButton();
    void ombrelleProductsWebsiteButton();

    // ---- Effects and presets ----
    // A random effect (its category selected) with random settings.
    void randomPreset();
    // The Save Preset sheet, while a photo is open. A name is saved as the
    // active effect's preset and the preset list rebuilt; an empty name
    // saves nothing; a name the preset store refuses keeps the sheet open
    // with the reason.
    void savePresetButton();
    void savePresetSheetSave(const QString& name);
    void savePresetSheetClose();

    // ---- PresetListProtocol ----
    void presetSelected(const QString& name, int effect) override;
    void presetDeleteButtonClicked(const QString& name, int effect) override;
    std::vector<GenericEffectController*> getEffectList() override { return effects_; }
    bool shouldCategorySelectRender() override { return true; }

    // ---- Hue-shift, saturation and selective-colour sheets ----
    // The menu commands whose enabled state the controller decides.
    enum class MenuCommand { HueShift, Saturation, Other };
    // False for every command while a sheet is open; the two adjustments
    // also need a photo, a layer to change and a document that is not busy.
    bool validateUserInterfaceItem(MenuCommand command) const;
    bool sheetOpen() const;
    void hueShiftDialogOpen();
    void colorShiftDialogSliderChanged(float value);
    void closeHueShiftDialog();
    void saturationDialogOpen();
    void saturationDialogSliderChanged(float value);
    void closeSaturationDialog();
    // Selective colour; the sliders report 0..100.
    void selectiveColorButtonPressed();
    void selectiveColorHueSliderChanged(float value);
    void selectiveColorThresholdSliderChanged(float value);
    void closeSelectiveColorWindow();
    void selectiveColorClearButtonPressed();
    const LayerAdjustmentSheet& hueShiftSheet() const { return hueShiftSheet_; }
    const LayerAdjustmentSheet& saturationSheet() const { return saturationSheet_; }
    const SelectiveColorSheet& selectiveColorSheet() const { return selectiveColor_; }

    // ---- GenericEffectViewProtocol ----
    void renderControls(GenericEffectController* effect) override;
    void closeControls(GenericEffectController* effect) override;
    void cancelControls(GenericEffectController* effect) override { (void)effect; }
    void setActiveEffect(GenericEffectController* effect) override;
    SxImageRgbaBytes* getPreviewImage() override;

    // ---- DocumentViewProtocol ----
    void mouseClick(QPointF point) override;
    void mouseDrag(QPointF point) override;
    void mouseRelease(QPointF point) override;
    void docKeyPressed(const QString& characters) override;
    void increaseBrushSize() override;
    void decreaseBrushSize() override;
    void handleDragDropFiles(const QStringList& paths) override;

    // ---- ColorSelectionProtocol ----
    void colorSelected(SxRgbaBytes color, QObject* sender) override;

    // ---- DocumentObserver ----
    void paintPreviewChanged(const SxRect& rect) override;
    void documentFailed(const DocumentError& error) override;
    void documentModifiedChanged(bool modified) override;

private:
    void init();
    // Moves the old preset folder of the first effect when the stored
    // "PresetVersion" is below 2.
    void RenamePresetFolderOfOldVersion();
    void BeginBusy();
    void EndBusy();
    void SetMainButtonsEnabled(bool enabled);
    // Undo (forward: redo) and the deferred recomposition.
    void StepHistory(bool forward);
    // Composites the part of the picture an undo or redo changed, and hides the overlay.
    void Recomposite(const SxRect& area);
    // A failed command's message; nothing for success or for the codes that
    // only say that there is nothing to work on yet.
    void ReportError(const DocumentError& error);
    // Brings the painting controls in line with the document's settings.
    void ShowPaintSettings();
    // The brush colour chosen from a colour view or the well: mode 0, and
    // into the history when red, green or blue changed.
    void TakeBrushColor(SxRgbaBytes color);
    // A finished export write: a failure is reported.
    void ExportFinished(const ExportResult& result);
    // Shows the overlay, keeps the document busy and loads the project
    // document shortly after.
    void ScheduleProjectLoad(const QString& path);
    // The step of an open that failed before the document changed.
    void EndFailedOpen();
    // The end of the pause of an open whose photo was being decoded since
    // the program started: takes it (or reads the file again) and goes on
    // as finishPickingImage, or reports the failure.
    void FinishPrefetchedImage(const QString& path);
    // The photo read from path becomes the pending one, and a worker makes
    // the view's copy of it meanwhile.
    void TakePhotoRead(const QString& path, DocumentPhotoFile read);
    // The view, the looks and the colour list follow the photo of a photo or
    // a project just opened; `prepared` is the view's copy of the photo when
    // it was made beforehand.
    void ShowOpenedPhoto(const DocumentOpened& opened, DisplayCopy prepared = DisplayCopy());
    // The pause before an open's first render begins: the document makes
    // ready what that render takes (Document::prepareFirstRender).
    void PrepareRenderBuffers();
    // Once the first picture of an opened photo or project is shown, the
    // program is idle: the document makes ready what its first actions take
    // (Document::prepareWhileIdle), so that none maps its memory in while
    // the user waits.
    void PrepareBuffersAhead();
    // After a stroke's end: the document makes ready, at the idle priority,
    // the memory the next strokes' undo tiles take (Document::prepareStrokeMemory).
    void PrepareStrokeMemory();
    // Runs `proceed` at once when the work has no unsaved changes; otherwise
    // asks (once: nothing while a question is open) and runs it after Don't
    // Save, or after Save once the document is written. While a save waits
    // for its overlay, all this happens once it is written.
    void WhenWorkMayGo(std::function<void()> proceed);
    // The project saves. Each returns false when it cannot start (no
    // rendered photo, the document busy, no project panel).
    bool StartSaveAs();
    bool StartSave();
    // Save Project, then `after` once the document is written; a cancelled
    // panel or a failed write drop it.
    void SaveProjectThen(std::function<void()> after);
    // A save of the user's own drops what waited for a save whose panel was
    // cancelled (that panel never answers), not what waits for a save still
    // to be written.
    void DropWhatWaitedForACancelledSave();
    // The overlay, then the write to path once it shows.
    void PostSave(const QString& path);
    // `next` runs once the saves that wait for their overlay are written,
    // after what already waits for them.
    void AfterWaitingSaves(std::function<void()> next);
    // Gives the document the active look as it is now.
    void SyncLook();
    // After an export result while a close waits for the writes.
    void FinishCloseAfterExports();

    Services services_;
    Document document_;
    std::vector<GenericEffectController*> effects_;  // children of this object
    int currentEffect_ = 0;
    QString imagePath_;
    std::unique_ptr<SxImageRgbaBytes> startPicture_;
    // The photo decoded by loadImage, taken over by finishPickingImage.
    std::unique_ptr<SxImageRgbaBytes> pendingPhoto_;
    // Its notice (a damaged file), shown once when it opens; empty for none.
    std::string pendingNotice_;
    // Its colours when its reader found them (readPhotoFileAndColours).
    std::optional<std::optional<SxPalette>> pendingColours_;
    // The view's copy of pendingPhoto_, made from it by a background job
    // meanwhile (it reads the photo: it ends first).
    SxValueJob<DisplayCopy> pendingPrepared_;
    bool prepareAfterRender_ = false;  // the next render is the first of an open
    // Lets a job's report that arrives after the controller went find it gone.
    std::shared_ptr<char> alive_ = std::make_shared<char>();
    bool documentBusy_ = false;
    bool showingOriginal_ = false;

    // The sheets (after the document and the services they use).
    LayerAdjustmentSheet::Hooks AdjustmentHooks();
    void OpenAdjustment(LayerAdjustmentSheet& sheet, AppSheet which);
    void CloseAdjustment(LayerAdjustmentSheet& sheet, AppSheet which);
    void ShowSelectiveColorSample();
    LayerAdjustmentSheet hueShiftSheet_{LayerAdjustment::HueShift, document_, *services_.scheduler, AdjustmentHooks()};
    LayerAdjustmentSheet saturationSheet_{LayerAdjustment::Saturation, document_, *services_.scheduler,
                                          AdjustmentHooks()};
    SelectiveColorSheet selectiveColor_{document_};
    // Painting: the brush cursor; the export from its progress pause until
    // its panel closes, and the writes.
    BrushCursorPicture brushCursor_;
    bool exportRunning_ = false;
    // Non-zero: the export panel starts in the folder of the last export.
    int32_t settingsSaveLocationMethod_ = 1;
    std::unique_ptr<PictureExportQueue> exportQueue_;
    // Unsaved changes and closing: the question is open; what follows a save
    // (that a question started, or asked while the save waited); the user
    // let the work go for this close; a close waits for the exports (and one
    // of them failed).
    bool unsavedQuestionOpen_ = false;
    std::function<void()> afterSave_;
    // Saves posted behind their overlay and not yet written; a close asked
    // meanwhile waits for them.
    int savesWaiting_ = 0;
    bool closeWaitsForSave_ = false;
    bool closeApproved_ = false;
    bool closeWaitsForExports_ = false;
    // The render after an export panel, left out while a close waited.
    bool redrawLeftOutWhileClosing_ = false;
    bool exportFailedWhileClosing_ = false;
};
