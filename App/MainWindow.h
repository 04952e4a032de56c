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

#include <memory>

#include "App/AppServices.h"
#include "App/QtAppServices.h"
#include "App/QtScheduler.h"

class BorderColorWell;
class ColorHistoryMac;
class ColorListChipsMac;
class DocumentView;
class HUDSelectiveColor;
class LayerManagerView;
class MouseDownButton;
class ProgressOverlay;
class QAction;
class QButtonGroup;
class QColorDialog;
class QLabel;
class QPushButton;
class QSlider;
class SidePanels;
class TabButtons;
class Velora_MacAppDelegate;

class MainWindow : public QMainWindow, public MainWindowTarget, public FileChooser, public ProjectFileChooser {
    Q_OBJECT

public:
    static constexpr int kHeaderHeight = 66;

    explicit MainWindow(QWidget* parent = nullptr);
    ~MainWindow() override;

    Velora_MacAppDelegate* controller() const { return controller_.get(); }
    DocumentView* documentView() const { return documentView_; }
    ProgressOverlay* progressOverlay() const { return hud_; }
    SidePanels* sidePanels() const { return panels_; }
    TabButtons* tabButtons() const { return tabs_; }
    LayerManagerView* layersView() const { return layersView_; }
    QWidget* header() const { return header_; }
    QButtonGroup* brushModeGroup() const { return brushModes_; }
    QSlider* brushSizeSlider() const { return brushSizeSlider_; }
    QSlider* opacitySlider() const { return opacitySlider_; }
    QWidget* control(MainControl which) const;
    QAction* undoAction() const { return undoAction_; }
    QAction* redoAction() const { return redoAction_; }
    QAction* openAction() const { return openAction_; }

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
    void showMessage(const QString& title, const QString& text) override;
    void showAboutBox() override;
    void openUrl(const QString& url) override;

    // ---- FileChooser ----
    void choosePhoto(const QString& startFolder, const QStringList& types, Chosen chosen) override;

    // ---- ProjectFileChooser ----
    void chooseProjectToOpen(const QString& startFolder, const QStringList& types, Chosen chosen) override;
    void chooseProjectToSave(const QString& startFolder, const QString& proposedName, const QStringList& types,
                             Chosen chosen) override;
    QAction* openProjectAction() const { return openProjectAction_; }
    QAction* saveProjectAction() const { return saveProjectAction_; }
    QAction* saveProjectAsAction() const { return saveProjectAsAction_; }

private:
    class ViewAdapter;

    QWidget* BuildHeader();
    QWidget* BuildDocumentArea();
    QWidget* BuildSideColumn();
    QWidget* BuildPaintingControls();
    void BuildMenus();
    void ConnectControls();
    void ShowColorPanel();

    QtScheduler scheduler_;
    QtAppSettings settings_;
    QtAppPaths paths_;
    std::unique_ptr<ViewAdapter> viewAdapter_;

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

    QAction* openAction_ = nullptr;
    QAction* openProjectAction_ = nullptr;
    QAction* saveProjectAction_ = nullptr;
    QAction* saveProjectAsAction_ = nullptr;
    QAction* exportAction_ = nullptr;
    QAction* undoAction_ = nullptr;
    QAction* redoAction_ = nullptr;

    // Last: goes first, before the widgets it talks to.
    std::unique_ptr<Velora_MacAppDelegate> controller_;
};
