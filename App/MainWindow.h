#pragma once
// The Velora window: a 66-pixel header strip (open, export, random preset,
// original, the five tab buttons), the menu bar, the document area (patterned
// background, document view, selective-colour frame, progress overlay) and
// the side column (the four panels at one place, the painting controls, the
// twelve palette chips and the colour history). It builds the application
// controller and serves it as its window, document view and open panel;
// every control forwards its action to the controller.

#include <QMainWindow>
#include <QPointer>

#include <array>
#include <memory>

#include "App/AppServices.h"
#include "App/PresetPanelTarget.h"
#include "App/QtAppServices.h"
#include "App/QtScheduler.h"

class AdjustmentSheetDialog;
class BorderColorWell;
class ColorHistoryMac;
class ColorListChipsMac;
class DocumentView;
class ExportPanel;
class HUDSelectiveColor;
class LayerManagerView;
class MouseDownButton;
class PresetCategoryList;
class ProgressOverlay;
class QAction;
class QButtonGroup;
class QColorDialog;
class QLabel;
class QMessageBox;
class QPushButton;
class QSlider;
class SelectiveColorDialog;
class SavePresetSheet;
class SidePanels;
class TabButtons;
class Velora_MacAppDelegate;

class MainWindow : public QMainWindow,
                   public MainWindowTarget,
                   public FileChooser,
                   public PresetPanelTarget,
                   public ProjectFileChooser {
    Q_OBJECT

public:
    static constexpr int kHeaderHeight = 66;

    explicit MainWindow(QWidget* parent = nullptr);
    ~MainWindow() override;

    Velora_MacAppDelegate* controller() const { return controller_.get(); }
    DocumentView* documentView() const { return documentView_; }
    ProgressOverlay* progressOverlay() const { return hud_; }
    // The deferred calls of the controller.
    const QtScheduler& scheduler() const { return scheduler_; }
    SidePanels* sidePanels() const { return panels_; }
    TabButtons* tabButtons() const { return tabs_; }
    LayerManagerView* layersView() const { return layersView_; }
    QWidget* header() const { return header_; }
    QButtonGroup* brushModeGroup() const { return brushModes_; }
    QSlider* brushSizeSlider() const { return brushSizeSlider_; }
    QSlider* opacitySlider() const { return opacitySlider_; }
    // The control (the Save Preset button: null until the Style panel is built).
    QWidget* control(MainControl which) const;
    QAction* undoAction() const { return undoAction_; }
    QAction* redoAction() const { return redoAction_; }
    QAction* openAction() const { return openAction_; }
    // The sheets (each made when it first opens) and their menu commands.
    QAction* hueShiftAction() const { return hueShiftAction_; }
    QAction* saturationAction() const { return saturationAction_; }
    AdjustmentSheetDialog* hueShiftDialog() const { return hueShiftDialog_; }
    AdjustmentSheetDialog* saturationDialog() const { return saturationDialog_; }
    SelectiveColorDialog* selectiveColorDialog() const { return selectiveColorDialog_; }
    QWidget* selectiveColorHUD() const;
    QAction* exportAction() const { return exportAction_; }
    ExportPanel* exportPanel() const { return exportPanel_.get(); }
    // The Style panel's parts, built on first need (BuildStylePanel).
    PresetCategoryList* presetList();
    QPushButton* savePresetButton();
    SavePresetSheet* savePresetSheet();
    // Builds what the window hides at its start (the Style panel, shown only
    // with its tab), so that its first showing finds it made; main calls it
    // once the photo's open has begun, in the open's pause.
    void buildHiddenPanels() { BuildStylePanel(); }

    using Chosen = FileChooser::Chosen;

    // ---- MainWindowTarget ----
    void setControlEnabled(MainControl control, bool enabled) override;
    void setLayerControlsEnabled(bool enabled) override;
    void showTab(PanelTab tab) override;
    void showHUD(const QString& text) override;
    void killHUD() override;
    void loadEffectViews(GenericEffectController* effect) override;
    void setActiveEffectName(const QString& name) override;
    void setColorList(const std::vector<SxRgbaBytes>& colors) override;
    void addColorToHistory(SxRgbaBytes color) override;
    void showBrushColor(SxRgbaBytes color) override;
    void showBrushSize(int percent) override;
    void showPaintOpacity(int percent) override;
    void showBrushMode(int mode) override;
    void setRepresentedFile(const QString& path) override;
    void setDocumentModified(bool modified) override;
    void askToSaveChanges(const QString& name, Answered answered) override;
    void closeWindow() override;
    void showMessage(const QString& title, const QString& text) override;
    void showAboutBox() override;
    void openUrl(const QString& url) override;
    void beginSheet(AppSheet sheet, int firstSlider, int secondSlider) override;
    void endSheet(AppSheet sheet) override;
    void showSelectiveColorSample(const SxImageRgbaBytes* sample) override;
    void showSelectiveColorHUD(bool shown) override;
    void validateMenus() override;

    // ---- FileChooser ----
    void choosePhoto(const QString& startFolder, const QStringList& types, Chosen chosen) override;

    // ---- ProjectFileChooser ----
    void chooseProjectToOpen(const QString& startFolder, const QStringList& types, Chosen chosen) override;
    void chooseProjectToSave(const QString& startFolder, const QString& proposedName, const QStringList& types,
                             Chosen chosen) override;
    QAction* openProjectAction() const { return openProjectAction_; }
    QAction* saveProjectAction() const { return saveProjectAction_; }
    QAction* saveProjectAsAction() const { return saveProjectAsAction_; }

    // ---- PresetPanelTarget ----
    void selectPresetCategory(int index) override;
    void rebuildPresetList() override;
    void beginSavePresetSheet() override;
    void endSavePresetSheet() override;
    void showSavePresetMessage(const QString& text) override;

    // The name filter of an open or save panel for files of the given
    // extensions (no dot): the kinds in words, "Photos (JPEG, PNG, TIFF, PSD,
    // NEF, CR2)", then patterns that match each extension in any case (and
    // .jpeg beside .jpg, .tif beside .tiff). The panels hide the patterns.
    static QString FileDialogFilter(const QString& label, const QStringList& types);
    // The question about unsaved changes while it is open (for tests).
    QMessageBox* unsavedChangesBox() const;

protected:
    // Asks the controller: unsaved work and exports still being written
    // keep the window until they are settled.
    void closeEvent(QCloseEvent* event) override;

private:
    class ViewAdapter;

    QWidget* BuildHeader();
    QWidget* BuildDocumentArea();
    QWidget* BuildSideColumn();
    QWidget* BuildPaintingControls();
    void BuildMenus();
    void ConnectControls();
    void ShowColorPanel();
    void BuildSheetMenu();
    // View: the zoom commands of the document view.
    void BuildViewMenu();
    void NameControls();
    AdjustmentSheetDialog* AdjustmentDialog(AppSheet sheet);
    // The Style panel: the preset list over the Save Preset button.
    // Builds the Style panel (the category row, the first category's
    // presets, the Save Preset sheet) unless it is built.
    void BuildStylePanel();

    QtScheduler scheduler_;
    QtAppSettings settings_;
    QtAppPaths paths_;
    std::unique_ptr<ViewAdapter> viewAdapter_;
    std::unique_ptr<ExportPanel> exportPanel_;

    QWidget* header_ = nullptr;
    QPushButton* getPhotoButton_ = nullptr;
    QPushButton* saveButton_ = nullptr;
    QPushButton* randomizeButton_ = nullptr;
    MouseDownButton* originalButton_ = nullptr;
    TabButtons* tabs_ = nullptr;

    DocumentView* documentView_ = nullptr;
    HUDSelectiveColor* selectiveColorHUD_ = nullptr;
    ProgressOverlay* hud_ = nullptr;

    SidePanels* panels_ = nullptr;
    LayerManagerView* layersView_ = nullptr;
    QWidget* brushModeRow_ = nullptr;
    QButtonGroup* brushModes_ = nullptr;
    BorderColorWell* colorChip_ = nullptr;
    QLabel* colorChipLabel_ = nullptr;
    QSlider* brushSizeSlider_ = nullptr;
    QSlider* opacitySlider_ = nullptr;
    QPushButton* selectiveColorButton_ = nullptr;
    QPushButton* selectiveColorClearButton_ = nullptr;
    ColorListChipsMac* colorList_ = nullptr;
    ColorHistoryMac* colorHistory_ = nullptr;
    QPointer<QColorDialog> colorPanel_;
    PresetCategoryList* presetList_ = nullptr;
    QPushButton* savePresetButton_ = nullptr;
    // Its state as last switched, for the button built later.
    bool savePresetEnabled_ = false;
    SavePresetSheet* savePresetSheet_ = nullptr;

    QAction* openAction_ = nullptr;
    QAction* openProjectAction_ = nullptr;
    QAction* saveProjectAction_ = nullptr;
    QAction* saveProjectAsAction_ = nullptr;
    QAction* exportAction_ = nullptr;
    QAction* startOverAction_ = nullptr;
    // Export, Save Project, Save Project As and Start Painting Over: on and
    // off with the Export button.
    std::array<QAction*, 4> photoActions_{};
    QAction* undoAction_ = nullptr;
    QAction* redoAction_ = nullptr;
    QAction* hueShiftAction_ = nullptr;
    QAction* saturationAction_ = nullptr;
    AdjustmentSheetDialog* hueShiftDialog_ = nullptr;
    AdjustmentSheetDialog* saturationDialog_ = nullptr;
    SelectiveColorDialog* selectiveColorDialog_ = nullptr;
    QPointer<QMessageBox> unsavedChangesBox_;

    // Last: goes first, before the widgets it talks to.
    std::unique_ptr<Velora_MacAppDelegate> controller_;
};
