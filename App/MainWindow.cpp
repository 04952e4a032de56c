/*
 * Builds the main window (a header of buttons and tabs, the document area, and a side column of
 * panels and painting controls) and gives the controller its services: the scheduler, settings,
 * paths, the file and project choosers, the view adapter, the export chooser, and the window
 * itself as window and preset target. Each user action is forwarded to the controller, which
 * drives the window back through the target methods below. Widgets are built before the
 * controller, and the controller before the Layers panel and the connections, because each step
 * uses the one before it. The Style panel is built only on first need. Dialogs open window-modally
 * and report through callbacks instead of blocking.
 */
#include "App/MainWindow.h"

#include <QAction>
#include <QApplication>
#include <QButtonGroup>
#include <QCloseEvent>
#include <QColorDialog>
#include <QDesktopServices>
#include <QFileDialog>
#include <QFileInfo>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenuBar>
#include <QMessageBox>
#include <QPushButton>
#include <QResizeEvent>
#include <QScrollArea>
#include <QTimer>
#include <QSignalBlocker>
#include <QSlider>
#include <QToolButton>
#include <QUrl>
#include <QVBoxLayout>

#include "App/ColorViews.h"
#include "App/DocumentView.h"
#include "App/ExportPanel.h"
#include "App/LayerManagerView.h"
#include "App/PanelTabs.h"
#include "App/ProgressOverlay.h"
#include "App/SheetDialogs.h"
#include "App/SavePresetSheet.h"
#include "App/SmallViews.h"
#include "App/Velora_MacAppDelegate.h"
#include "Effects/GenericEffectController.h"
#include "Effects/PresetCategoryList.h"
#include "Effects/PresetLocations.h"

namespace {

// Wide enough inside its margins for the Style panel's three 112-pixel
// category pictures in one row and three columns of preset thumbnails.
constexpr int kSideColumnWidth = 348;
// The progress overlay's size; resizeEvent shrinks it to the area when the area is smaller.
constexpr QSize kOverlaySize(260, 90);

// Lays its children over each other: the background, the scroll area and the
// selective-colour frame fill it, the progress overlay sits in its centre.
class DocumentArea : public QWidget {
public:
    using QWidget::QWidget;
    // Set by BuildDocumentArea; the one child that resizeEvent centres instead of stretching.
    QWidget* overlay = nullptr;

protected:
    // Runs after every size change and places each widget child by hand. For an 800 x 600 area the
    // overlay gets 260 x 90 at (270, 255). For a 200 x 80 area boundedTo gives 200 x 80 at (0, 0).
    // Every other child gets the whole rect.
    void resizeEvent(QResizeEvent* event) override {
        QWidget::resizeEvent(event);
        for (QObject* child : children()) {
            auto* widget = qobject_cast<QWidget*>(child);
            if (!widget) continue;
            if (widget == overlay) {
                const QSize size = kOverlaySize.boundedTo(this->size());
                widget->setGeometry(QRect(QPoint((width() - size.width()) / 2, (height() - size.height()) / 2), size));
            } else {
                widget->setGeometry(rect());
            }
        }
    }
};

// No focus policy, so a click on a header button leaves the keyboard focus where it was, for
// example on the picture for the brush keys. The 32-pixel minimum height matches the Original
// button set up by hand in BuildHeader.
QPushButton* HeaderButton(const QString& text, QWidget* parent) {
    auto* button = new QPushButton(text, parent);
    button->setFocusPolicy(Qt::NoFocus);
    button->setMinimumHeight(32);
    return button;
}

}  // namespace

// The document view as the controller sees it. The view only reads the
// images it is given.
class MainWindow::ViewAdapter : public DocumentViewTarget {
public:
    // Holds the view without owning it; the window deletes the view with its widgets.
    explicit ViewAdapter(DocumentView* view) : view_(view) {}
    const SxImageRgbaBytes* image() const override { return view_->image(); }
    // The view's setters take non-const pointers, so the const is cast away here; per the class
    // comment the view only reads the image.
    void setImage(const SxImageRgbaBytes* image) override {
        view_->setImage(const_cast<SxImageRgbaBytes*>(image));
    }
    void setImageAndFitInWindow(const SxImageRgbaBytes* image) override {
        view_->setImageAndFitInWindow(const_cast<SxImageRgbaBytes*>(image));
    }
    // Asks the view for the zoom that would fit an image of this size, without showing it.
    float fittedZoom(const SxImageRgbaBytes& image) const override {
        return view_->fitZoomFor(image.width, image.height);
    }
    // Builds the display copy through DocumentDisplay only, so the view itself is not touched and
    // its image does not change.
    DisplayCopy makeDisplayCopy(const SxImageRgbaBytes& image, float zoom) const override {
        return DocumentDisplay::MakeCopy(image, zoom);
    }
    // The prepared copy is moved on, so the view receives it without making another.
    void setPreparedImageAndFitInWindow(const SxImageRgbaBytes* image, DisplayCopy copy) override {
        view_->setImageAndFitInWindow(const_cast<SxImageRgbaBytes*>(image), std::move(copy));
    }
    void updateDisplay(const SxRect& rect) override { view_->updateDisplay(rect); }
    void setEnabled(bool enabled) override { view_->setEnabled(enabled); }
    bool enabled() const override { return view_->enabled(); }
    float zoomFactor() const override { return view_->zoomFactor(); }
    void setBrushCursor(const BrushCursorShape& shape, bool preview) override { view_->setBrushCursor(shape, preview); }
    void removeCursorPreview() override { view_->removeCursorPreview(); }

private:
    DocumentView* view_;
};

// The scheduler is given the window as its parent object.
MainWindow::MainWindow(QWidget* parent) : QMainWindow(parent), scheduler_(this) {
    // "[*]" shows where the title marks unsaved changes.
    setWindowTitle(QString::fromLatin1(kBundleName) + QStringLiteral("[*]"));
    auto* central = new QWidget(this);
    auto* rows = new QVBoxLayout(central);
    rows->setContentsMargins(0, 0, 0, 0);
    rows->setSpacing(0);
    // The header is at the top, and below it a row in which the document area takes all extra
    // width (stretch 1) next to the fixed-width side column.
    rows->addWidget(BuildHeader());
    auto* body = new QHBoxLayout;
    body->setContentsMargins(0, 0, 0, 0);
    body->setSpacing(0);
    body->addWidget(BuildDocumentArea(), 1);
    body->addWidget(BuildSideColumn());
    rows->addLayout(body, 1);
    setCentralWidget(central);

    // documentView_ exists only after BuildDocumentArea, so the adapter is created after the
    // layout is built. The export panel uses this window as the parent of its sheets.
    viewAdapter_ = std::make_unique<ViewAdapter>(documentView_);
    exportPanel_ = std::make_unique<ExportPanel>(this);
    // The services are pointers to the window's members and to the window itself, so the
    // controller must be gone before they are (see the destructor).
    Velora_MacAppDelegate::Services services;
    services.scheduler = &scheduler_;
    services.settings = &settings_;
    services.paths = &paths_;
    services.fileChooser = this;
    services.projectChooser = this;
    services.view = viewAdapter_.get();
    services.window = this;
    services.exportChooser = exportPanel_.get();
    services.presets = this;
    controller_ = std::make_unique<Velora_MacAppDelegate>(services);

    // The Layers panel shows the controller's document, so it can only be built once the
    // controller exists. It is put into its side panel and then reparented to it and shown.
    layersView_ = new LayerManagerView(&controller_->document().layerManager());
    panels_->layerManager()->setContentView(layersView_);
    layersView_->setParent(panels_->layerManager());
    layersView_->show();

    // The Style panel waits (buildHiddenPanels): it shows only with its tab.
    BuildMenus();
    // Connecting needs both the controller and every control built above, so this comes after
    // both.
    ConnectControls();
    NameControls();
    // Nothing to edit until a photo is open.
    setLayerControlsEnabled(false);
    // Every main control that ControlNeedsPhoto marks starts disabled; the controller enables them
    // through setControlEnabled once a photo is open.
    for (int i = 0; i < kMainControlCount; ++i) {
        if (ControlNeedsPhoto(MainControl(i))) setControlEnabled(MainControl(i), false);
    }
    resize(1280, 860);
}

// The order matters: the Layers panel unregisters as the stack's observer when deleted, and each
// delegate and target is cleared so no view calls into the controller while it is destroyed.
// presetList_ is null when the Style panel was never built. The controller goes last.
MainWindow::~MainWindow() {
    // The Layers panel and the views talk to the controller's document: they
    // are detached before it goes.
    delete layersView_;
    documentView_->setDelegate(nullptr);
    colorList_->setDelegate(nullptr);
    colorHistory_->setDelegate(nullptr);
    if (presetList_) presetList_->setDelegate(nullptr);
    originalButton_->setTarget(nullptr);
    controller_.reset();
}

QWidget* MainWindow::BuildHeader() {
    header_ = new QWidget(this);
    header_->setObjectName(QStringLiteral("header"));
    header_->setFixedHeight(kHeaderHeight);
    // Without autofill the palette's Window colour would not be painted behind the header.
    header_->setAutoFillBackground(true);
    QPalette palette = header_->palette();
    palette.setColor(QPalette::Window, QColor(58, 58, 60));
    palette.setColor(QPalette::WindowText, Qt::white);
    header_->setPalette(palette);
    auto* row = new QHBoxLayout(header_);
    row->setContentsMargins(12, 8, 12, 8);
    getPhotoButton_ = HeaderButton(tr("Open"), header_);
    saveButton_ = HeaderButton(tr("Export"), header_);
    randomizeButton_ = HeaderButton(tr("Random"), header_);
    // A MouseDownButton, so the original can be shown on the press itself, not only on release
    // (see ConnectControls).
    originalButton_ = new MouseDownButton(tr("Original"), header_);
    originalButton_->setFocusPolicy(Qt::NoFocus);
    originalButton_->setMinimumHeight(32);
    getPhotoButton_->setToolTip(tr("Open a photo (Ctrl+O)"));
    saveButton_->setToolTip(tr("Export the picture as a JPEG, PNG or TIFF file (Ctrl+E)"));
    randomizeButton_->setToolTip(tr("Choose a random look with random settings"));
    originalButton_->setToolTip(tr("Show the original photo while held"));
    // The cast makes the initializer list a single type over the three QPushButtons and the
    // MouseDownButton.
    for (QWidget* button : {static_cast<QWidget*>(getPhotoButton_), static_cast<QWidget*>(saveButton_),
                            static_cast<QWidget*>(randomizeButton_), static_cast<QWidget*>(originalButton_)}) {
        row->addWidget(button);
    }
    row->addStretch(1);
    tabs_ = new TabButtons(header_);
    row->addWidget(tabs_);
    return header_;
}

QWidget* MainWindow::BuildDocumentArea() {
    // Children are stacked in creation order, so the background is drawn lowest, then the scroll
    // area and the selective-colour frame, and the progress overlay is drawn on top of them.
    auto* area = new DocumentArea(this);
    area->setObjectName(QStringLiteral("documentArea"));
    new BackgroundDocPattern(area);
    auto* scroller = new QScrollArea(area);
    scroller->setFrameShape(QFrame::NoFrame);
    documentView_ = new DocumentView(scroller);
    selectiveColorHUD_ = new HUDSelectiveColor(area);
    selectiveColorHUD_->hide();
    hud_ = new ProgressOverlay(area);
    hud_->hide();
    // Marks the overlay so DocumentArea::resizeEvent centres it instead of stretching it.
    area->overlay = hud_;
    area->setMinimumSize(320, 240);
    return area;
}

QWidget* MainWindow::BuildSideColumn() {
    auto* column = new QWidget(this);
    // The fixed width keeps the side column from growing with the window; the document area takes
    // the rest.
    column->setFixedWidth(kSideColumnWidth);
    auto* layout = new QVBoxLayout(column);
    layout->setContentsMargins(6, 6, 6, 6);
    panels_ = new SidePanels(column);
    layout->addWidget(panels_, 1);
    layout->addWidget(BuildPaintingControls());
    colorList_ = new ColorListChipsMac(column);
    colorList_->setMinimumHeight(44);
    layout->addWidget(colorList_);
    colorHistory_ = new ColorHistoryMac(column);
    colorHistory_->setMinimumHeight(44);
    layout->addWidget(colorHistory_);
    return column;
}

QWidget* MainWindow::BuildPaintingControls() {
    auto* box = new QWidget(this);
    auto* grid = new QGridLayout(box);
    // The grid rows are: 0 the brush modes over both columns, 1 the colour chip, 2 size, 3
    // opacity, 4 the selective-colour buttons.
    grid->setContentsMargins(0, 4, 0, 4);

    brushModeRow_ = new QWidget(box);
    auto* modes = new QHBoxLayout(brushModeRow_);
    modes->setContentsMargins(0, 0, 0, 0);
    modes->setSpacing(0);
    brushModes_ = new QButtonGroup(brushModeRow_);
    const QString names[] = {tr("Brush"), tr("Original"), tr("Eraser")};
    // The keys that choose the modes while the picture has the focus.
    const QString tips[] = {tr("Paint in the brush color (B)"), tr("Paint the original photo back (O)"),
                            tr("Erase paint (E)")};
    // The button id is the mode number 0..2, which idClicked passes to paintSegmentChanged and
    // showBrushMode uses to check the button.
    for (int mode = 0; mode < 3; ++mode) {
        auto* button = new QToolButton(brushModeRow_);
        button->setText(names[mode]);
        button->setToolTip(tips[mode]);
        button->setObjectName(QStringLiteral("brushMode%1").arg(mode));
        button->setCheckable(true);
        button->setFocusPolicy(Qt::NoFocus);
        button->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        brushModes_->addButton(button, mode);
        modes->addWidget(button);
    }
    // Exclusive: checking one mode unchecks the others, so exactly one mode shows as chosen once
    // any is.
    brushModes_->setExclusive(true);
    grid->addWidget(brushModeRow_, 0, 0, 1, 2);

    colorChipLabel_ = new QLabel(tr("Color"), box);
    colorChip_ = new BorderColorWell(box);
    colorChip_->setFixedSize(40, 22);
    grid->addWidget(colorChipLabel_, 1, 0);
    grid->addWidget(colorChip_, 1, 1, Qt::AlignLeft);

    brushSizeSlider_ = new QSlider(Qt::Horizontal, box);
    // Both sliders work in percent, 0..100; showBrushSize and showPaintOpacity set them from the
    // controller's values.
    brushSizeSlider_->setRange(0, 100);
    opacitySlider_ = new QSlider(Qt::Horizontal, box);
    opacitySlider_->setRange(0, 100);
    brushSizeSlider_->setToolTip(tr("Brush size: [ smaller, ] larger"));
    opacitySlider_->setToolTip(tr("Paint opacity"));
    grid->addWidget(new QLabel(tr("Size"), box), 2, 0);
    grid->addWidget(brushSizeSlider_, 2, 1);
    grid->addWidget(new QLabel(tr("Opacity"), box), 3, 0);
    grid->addWidget(opacitySlider_, 3, 1);

    selectiveColorButton_ = new QPushButton(tr("Selective Color..."), box);
    selectiveColorClearButton_ = new QPushButton(tr("Clear"), box);
    selectiveColorButton_->setToolTip(tr("Limit painting to the areas of one color in the photo"));
    selectiveColorClearButton_->setToolTip(tr("Remove the color limit: paint everywhere again"));
    auto* selective = new QHBoxLayout;
    selective->addWidget(selectiveColorButton_, 1);
    selective->addWidget(selectiveColorClearButton_);
    grid->addLayout(selective, 4, 0, 1, 2);

    return box;
}

void MainWindow::BuildMenus() {
    // The actions are kept in members so that setControlEnabled and setLayerControlsEnabled can
    // enable and disable them later.
    QMenu* file = menuBar()->addMenu(tr("&File"));
    openAction_ = file->addAction(tr("&Open..."), QKeySequence(Qt::CTRL | Qt::Key_O), this,
                                  [this] { controller_->getPhotoButton(); });
    openProjectAction_ = file->addAction(tr("Open &Project..."), QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_O),
                                         this, [this] { controller_->loadProjectButton(); });
    saveProjectAction_ = file->addAction(tr("&Save Project"), QKeySequence(Qt::CTRL | Qt::Key_S), this,
                                         [this] { controller_->saveProjectMenu(); });
    saveProjectAsAction_ = file->addAction(tr("Save Project &As..."), QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_S),
                                           this, [this] { controller_->saveProjectButton(); });
    exportAction_ = file->addAction(tr("&Export..."), QKeySequence(Qt::CTRL | Qt::Key_E), this,
                                    [this] { controller_->savePhotoButton(); });
    file->addSeparator();
    // Quit goes through close(), so closeEvent still asks the controller before the window goes.
    file->addAction(tr("&Quit"), QKeySequence(Qt::CTRL | Qt::Key_Q), this, &QWidget::close);

    QMenu* edit = menuBar()->addMenu(tr("&Edit"));
    undoAction_ = edit->addAction(tr("&Undo"), QKeySequence(Qt::CTRL | Qt::Key_Z), this,
                                  [this] { controller_->undo(); });
    redoAction_ = edit->addAction(tr("&Redo"), QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Z), this,
                                  [this] { controller_->redo(); });
    edit->addSeparator();
    startOverAction_ = edit->addAction(tr("Start Painting Over"), this, [this] { controller_->resetPaint(); });
    // The commands that act on the photo follow the Export button (setControlEnabled).
    photoActions_ = {exportAction_, saveProjectAction_, saveProjectAsAction_, startOverAction_};
    // The menus appear in the order they are added: File, Edit, Layer, View, Help.
    BuildSheetMenu();
    BuildViewMenu();

    QMenu* help = menuBar()->addMenu(tr("&Help"));
    help->addAction(tr("&About Velora"), this, [this] { controller_->showAboutBox(); });
    help->addAction(tr("Velora on the Web"), this, [this] { controller_->aldermoorInfoButton(); });
    help->addAction(tr("Maker's Home Page"), this, [this] { controller_->ombrelleProductsWebsiteButton(); });
}

void MainWindow::ConnectControls() {
    // The lambdas hold the raw controller pointer; they stay valid because the controller outlives
    // these widgets' connections until the destructor clears the delegates and resets it.
    Velora_MacAppDelegate* c = controller_.get();
    documentView_->setDelegate(c);
    colorList_->setDelegate(c);
    colorHistory_->setDelegate(c);
    connect(getPhotoButton_, &QPushButton::clicked, this, [c] { c->getPhotoButton(); });
    connect(randomizeButton_, &QPushButton::clicked, this, [c] { c->randomPreset(); });
    originalButton_->setTarget(this);
    // The press shows the original, and the button's clicked signal on release hides it again.
    originalButton_->setMouseDownEvent([c](MouseDownButton*) { c->showOriginal(); });
    connect(originalButton_, &QPushButton::clicked, this, [c] { c->hideOriginal(); });
    connect(saveButton_, &QPushButton::clicked, this, [c] { c->savePhotoButton(); });
    // Each tab press is passed to the controller, which decides what to show and calls showTab
    // back.
    connect(tabs_, &TabButtons::tabPressed, this, [c](PanelTab tab) {
        switch (tab) {
            case PanelTab::Layers: c->layersButtonPressed(); break;
            case PanelTab::Style: c->effectPresetsButton(); break;
            case PanelTab::Adjust: c->effectControlsButton(); break;
            case PanelTab::Overlay: c->overlayPanelButton(); break;
            case PanelTab::Borders: c->borderPanelButton(); break;
        }
    });
    connect(brushModes_, &QButtonGroup::idClicked, this, [c](int mode) { c->paintSegmentChanged(mode); });
    // valueChanged also fires when the value is set in code, which is why showBrushSize and
    // showPaintOpacity block these signals.
    connect(brushSizeSlider_, &QSlider::valueChanged, this, [c](int value) { c->brushSizeSliderChanged(value); });
    connect(opacitySlider_, &QSlider::valueChanged, this, [c](int value) { c->opacitySliderChanged(value); });
    connect(colorChip_, &BorderColorWell::clicked, this, [this] { ShowColorPanel(); });
    connect(selectiveColorButton_, &QPushButton::clicked, this, [c] { c->selectiveColorButtonPressed(); });
    connect(selectiveColorClearButton_, &QPushButton::clicked, this,
            [c] { c->selectiveColorClearButtonPressed(); });
}

// Safe to call repeatedly: presetList_ is set on the first call, and every later call returns at
// once. The accessors below call it before they use any Style panel member.
void MainWindow::BuildStylePanel() {
    if (presetList_) return;
    auto* style = new QWidget;
    auto* column = new QVBoxLayout(style);
    column->setContentsMargins(0, 0, 0, 0);
    presetList_ = new PresetCategoryList(style);
    presetList_->setObjectName(QStringLiteral("presetCategoryList"));
    column->addWidget(presetList_, 1);
    savePresetButton_ = new QPushButton(tr("Save Preset..."), style);
    savePresetButton_->setObjectName(QStringLiteral("savePresetButton"));
    // setControlEnabled may have recorded the state before the button existed; that recorded state
    // is applied here.
    savePresetButton_->setEnabled(savePresetEnabled_);
    column->addWidget(savePresetButton_);
    panels_->presetCategoryList()->setContentView(style);

    savePresetSheet_ = new SavePresetSheet(this);
    Velora_MacAppDelegate* c = controller_.get();
    connect(savePresetButton_, &QPushButton::clicked, this, [c] { c->savePresetButton(); });
    connect(savePresetSheet_, &SavePresetSheet::saveRequested, this, [c](const QString& name) { c->savePresetSheetSave(name); });
    connect(savePresetSheet_, &SavePresetSheet::closeRequested, this, [c] { c->savePresetSheetClose(); });
    // The category row; the first category is selected (its effect reset).
    presetList_->setDelegate(c);
    presetList_->buildStartViews();
}

// The dialog is created on the first call and reused after that. Each call loads it with the
// chip's current colour and brings it to the front.
void MainWindow::ShowColorPanel() {
    if (!colorPanel_) {
        // The shared colour panel: one tool window, without alpha, that
        // reports a colour when the user confirms it.
        colorPanel_ = new QColorDialog(this);
        colorPanel_->setWindowFlag(Qt::Tool);
        colorPanel_->setModal(false);
        colorPanel_->setOption(QColorDialog::DontUseNativeDialog);
        colorPanel_->setOption(QColorDialog::ShowAlphaChannel, false);
        // colorSelected fires only when the user confirms a colour; the colour is converted to RGB
        // before it becomes bytes.
        connect(colorPanel_, &QColorDialog::colorSelected, this, [this](const QColor& color) {
            controller_->colorChipPressed(BytesFromColor(color.toRgb()));
        });
    }
    colorPanel_->setCurrentColor(colorChip_->color());
    colorPanel_->show();
    colorPanel_->raise();
    colorPanel_->activateWindow();
}

// Maps each MainControl to its widget. The five tab entries come from the tab buttons. The result
// can be null, so callers check it.
QWidget* MainWindow::control(MainControl which) const {
    switch (which) {
        case MainControl::GetPhotoButton: return getPhotoButton_;
        case MainControl::StyleButton: return tabs_->button(PanelTab::Style);
        case MainControl::LayersButton: return tabs_->button(PanelTab::Layers);
        case MainControl::AdjustButton: return tabs_->button(PanelTab::Adjust);
        case MainControl::BordersButton: return tabs_->button(PanelTab::Borders);
        case MainControl::OverlaysButton: return tabs_->button(PanelTab::Overlay);
        case MainControl::SaveButton: return saveButton_;
        case MainControl::OriginalButton: return originalButton_;
        case MainControl::RandomizeButton: return randomizeButton_;
        case MainControl::ColorChip: return colorChip_;
        case MainControl::PaintBrushStyleSegment: return brushModeRow_;
        case MainControl::BrushSizeSlider: return brushSizeSlider_;
        case MainControl::OpacitySlider: return opacitySlider_;
        case MainControl::SelectiveColorButton: return selectiveColorButton_;
        case MainControl::SelectiveColorClearButton: return selectiveColorClearButton_;
        case MainControl::SavePresetButton: return savePresetButton_;  // null until the Style panel is built
    }
    return nullptr;
}

// ---- MainWindowTarget ----

void MainWindow::setControlEnabled(MainControl which, bool enabled) {
    // A null control is skipped. The related actions below are updated either way.
    if (QWidget* widget = control(which)) widget->setEnabled(enabled);
    if (which == MainControl::GetPhotoButton) openAction_->setEnabled(enabled);
    // Kept so a Style panel built later starts with the state the controller asked for.
    if (which == MainControl::SavePresetButton) savePresetEnabled_ = enabled;
    // The Export button carries the photo commands (export, save project, save as, start over)
    // with it.
    if (which == MainControl::SaveButton) {
        for (QAction* action : photoActions_) action->setEnabled(enabled);
    }
}

void MainWindow::setLayerControlsEnabled(bool enabled) {
    // Undo and redo follow the Layers panel's enabled state; the constructor starts all three
    // disabled.
    layersView_->setEnabled(enabled);
    undoAction_->setEnabled(enabled);
    redoAction_->setEnabled(enabled);
}

void MainWindow::showTab(PanelTab tab) {
    // The Style panel is built before its tab is shown, so the tab never shows an empty page.
    if (tab == PanelTab::Style) BuildStylePanel();
    tabs_->showTab(tab);
    panels_->showTab(tab);
}

void MainWindow::showHUD(const QString& text) { hud_->showHUD(text); }
void MainWindow::killHUD() { hud_->killHUD(); }

void MainWindow::loadEffectViews(GenericEffectController* effect) {
    // A null effect leaves both panels showing their current content.
    if (!effect) return;
    panels_->effectControls()->setContentView(effect->loadEffectView());
    panels_->overlayView()->setContentView(effect->loadEffectView2());
}

void MainWindow::setActiveEffectName(const QString& name) { layersView_->setActiveEffectName(name); }

void MainWindow::setColorList(const std::vector<SxRgbaBytes>& colors) { colorList_->setColorList(colors); }

void MainWindow::addColorToHistory(SxRgbaBytes color) { colorHistory_->addColorToHistory(color); }

void MainWindow::showBrushColor(SxRgbaBytes color) { colorChip_->setColor(ColorFromBytes(color)); }

void MainWindow::showBrushSize(int percent) {
    // Blocked so showing the controller's value does not send it straight back through
    // brushSizeSliderChanged.
    const QSignalBlocker block(brushSizeSlider_);
    brushSizeSlider_->setValue(percent);
}

void MainWindow::showPaintOpacity(int percent) {
    const QSignalBlocker block(opacitySlider_);
    opacitySlider_->setValue(percent);
}

void MainWindow::showBrushMode(int mode) {
    // A mode with no button leaves the check marks unchanged, but the chip visibility below is
    // still set.
    if (QAbstractButton* button = brushModes_->button(mode)) {
        const QSignalBlocker block(brushModes_);
        button->setChecked(true);
    }
    // The colour chip and its label show only for mode 0, the Brush mode.
    colorChip_->setVisible(mode == 0);
    colorChipLabel_->setVisible(mode == 0);
}

void MainWindow::setRepresentedFile(const QString& path) {
    setWindowFilePath(path);
    // The title puts the file name first; "[*]" marks where setWindowModified shows unsaved
    // changes.
    setWindowTitle(QStringLiteral("%1[*] - %2").arg(QFileInfo(path).fileName(), QString::fromLatin1(kBundleName)));
}

void MainWindow::setDocumentModified(bool modified) { setWindowModified(modified); }

void MainWindow::askToSaveChanges(const QString& name, Answered answered) {
    // Not blocking: the box deletes itself when closed and reports through answered. The last box
    // opened is remembered for unsavedChangesBox.
    auto* box = new QMessageBox(this);
    unsavedChangesBox_ = box;
    box->setObjectName(QStringLiteral("unsavedChangesBox"));
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setWindowModality(Qt::WindowModal);
    box->setIcon(QMessageBox::Warning);
    box->setWindowTitle(tr("Unsaved Changes"));
    // Save writes a project document, never the photo: for work on a photo
    // the question says so.
    const bool project = Velora_MacAppDelegate::isProjectPath(name);
    if (project) {
        box->setText(tr("Do you want to save the changes to the project \"%1\"?").arg(name));
        box->setInformativeText(tr("Your changes will be lost if you don't save them."));
    } else {
        box->setText(name.isEmpty() ? tr("Do you want to save your work as a project?")
                                    : tr("Do you want to save your work on \"%1\" as a project?").arg(name));
        box->setInformativeText(tr("The project keeps the photo with its look and paint layers; the photo file "
                                   "itself is not changed. Your changes will be lost if you don't save them."));
    }
    box->setStandardButtons(QMessageBox::Save | QMessageBox::Discard | QMessageBox::Cancel);
    box->setDefaultButton(QMessageBox::Save);
    box->setEscapeButton(QMessageBox::Cancel);
    const std::pair<QMessageBox::StandardButton, const char*> buttons[] = {
        {QMessageBox::Save, "unsavedChanges.save"},
        {QMessageBox::Discard, "unsavedChanges.dontSave"},
        {QMessageBox::Cancel, "unsavedChanges.cancel"}};
    // The three buttons get fixed object names whatever their visible text is.
    for (const auto& [which, objectName] : buttons) box->button(which)->setObjectName(QString::fromLatin1(objectName));
    box->button(QMessageBox::Discard)->setText(tr("Don't Save"));
    // Work not yet in a project asks for the project's name first.
    if (!project) box->button(QMessageBox::Save)->setText(tr("Save Project..."));
    // Answered once, whichever way the box closes (Escape and the close box
    // are Cancel).
    connect(box, &QMessageBox::finished, this, [box, answered = std::move(answered)](int) {
        // Save and Discard map to their answers; any other button, or none, maps to Cancel.
        const QMessageBox::StandardButton clicked = box->standardButton(box->clickedButton());
        answered(clicked == QMessageBox::Save      ? UnsavedChangesAnswer::Save
                 : clicked == QMessageBox::Discard ? UnsavedChangesAnswer::DontSave
                                                   : UnsavedChangesAnswer::Cancel);
    });
    // open() shows the box as a window-modal sheet and returns at once.
    box->open();
}

QMessageBox* MainWindow::unsavedChangesBox() const { return unsavedChangesBox_; }

void MainWindow::closeWindow() {
    // Once the current event (the question's answer, a finished save) is done.
    QTimer::singleShot(0, this, [this] { close(); });
}

void MainWindow::showMessage(const QString& title, const QString& text) {
    // Non-blocking, like the other boxes: it opens window-modally and deletes itself when closed.
    auto* box = new QMessageBox(QMessageBox::Warning, title, text, QMessageBox::Ok, this);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setWindowModality(Qt::WindowModal);
    box->open();
}

void MainWindow::showAboutBox() {
    auto* box = new QMessageBox(this);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setWindowTitle(tr("About Velora"));
    box->setTextFormat(Qt::RichText);
    // The version and the link are HTML-escaped before they go into the rich text. The link's text
    // is its own address.
    box->setText(tr("<b>Velora</b> %1<br>Photo art with three looks and paint layers.<br>"
                    "<a href=\"%2\">%2</a>")
                     .arg(BundleVersionString().toHtmlEscaped(), VeloraProductUrl().toHtmlEscaped()));
    // Non-modal, so the window stays usable while the box is open.
    box->setModal(false);
    box->show();
    box->raise();
    box->activateWindow();
}

void MainWindow::closeEvent(QCloseEvent* event) {
    // A refusal ignores the close, which keeps the window open.
    if (!controller_->windowShouldClose()) {
        event->ignore();  // the controller closes the window again once it may
        return;
    }
    QMainWindow::closeEvent(event);
}

void MainWindow::openUrl(const QString& url) { QDesktopServices::openUrl(QUrl(url)); }

// ---- PresetPanelTarget ----

void MainWindow::selectPresetCategory(int index) { presetList()->selectCategory(index); }
// The accessors below build the Style panel first, so the controller can call them before the tab
// was ever shown.
void MainWindow::rebuildPresetList() { presetList()->buildViews(); }
void MainWindow::beginSavePresetSheet() { savePresetSheet()->begin(); }
void MainWindow::endSavePresetSheet() { savePresetSheet()->end(); }
void MainWindow::showSavePresetMessage(const QString& text) { savePresetSheet()->showMessage(text); }

PresetCategoryList* MainWindow::presetList() {
    BuildStylePanel();
    return presetList_;
}

QPushButton* MainWindow::savePresetButton() {
    BuildStylePanel();
    return savePresetButton_;
}

SavePresetSheet* MainWindow::savePresetSheet() {
    BuildStylePanel();
    return savePresetSheet_;
}

// ---- FileChooser ----

namespace {

// The kinds of files the panels name, in the order their names are listed,
// with every extension each one has.
struct FileKind {
    // name is the label shown in the filter; every one of extensions is lower case.
    const char* name;
    QStringList extensions;
};

const std::vector<FileKind>& FileKinds() {
    // The order here is the order the names appear in a filter, whatever order the types are
    // passed in.
    static const std::vector<FileKind> kinds = {
        {"JPEG", {"jpg", "jpeg"}}, {"PNG", {"png"}}, {"TIFF", {"tif", "tiff"}}, {"PSD", {"psd"}},
        {"NEF", {"nef"}},          {"CR2", {"cr2"}}, {"VLX", {"vlx"}}};
    return kinds;
}

// "*.[Nn][Ee][Ff]": the extension matched in any case, also by the desktop's own panels.
QString AnyCasePattern(const QString& extension) {
    // Letters become a bracket of both cases and other characters stay as they are, so "cr2" gives
    // "*.[Cc][Rr]2".
    QString pattern = QStringLiteral("*.");
    for (const QChar c : extension) {
        if (c.isLetter()) pattern += QLatin1Char('[') + c.toUpper() + c.toLower() + QLatin1Char(']');
        else pattern += c;
    }
    return pattern;
}

}  // namespace

// Example: label "Photos" with types {"JPG", "nef", "heic"} gives "Photos (JPEG, NEF, HEIC)
// (*.[Jj][Pp][Gg] *.[Jj][Pp][Ee][Gg] *.[Nn][Ee][Ff] *.[Hh][Ee][Ii][Cc])". JPEG brings both of its
// extensions, and "heic", not a known kind, is named by its upper-case type.
QString MainWindow::FileDialogFilter(const QString& label, const QStringList& types) {
    QStringList names, extensions;
    const auto addExtension = [&extensions](const QString& extension) {
        // Kept lower case and once only, whatever the case of the duplicate.
        if (!extensions.contains(extension, Qt::CaseInsensitive)) extensions << extension.toLower();
    };
    for (const FileKind& kind : FileKinds()) {
        bool listed = false;
        // A kind is listed when any requested type is one of its extensions, compared without
        // case.
        for (const QString& type : types) listed = listed || kind.extensions.contains(type, Qt::CaseInsensitive);
        if (!listed) continue;
        names << QString::fromLatin1(kind.name);
        for (const QString& extension : kind.extensions) addExtension(extension);
    }
    for (const QString& type : types) {
        // The types already covered by a listed kind are skipped here.
        if (extensions.contains(type, Qt::CaseInsensitive)) continue;
        names << type.toUpper();  // a kind without a name of its own
        addExtension(type);
    }
    QStringList patterns;
    for (const QString& extension : extensions) patterns << AnyCasePattern(extension);
    return QStringLiteral("%1 (%2) (%3)").arg(label, names.join(QStringLiteral(", ")), patterns.join(QLatin1Char(' ')));
}

// A window-modal dialog for an existing file; `chosen` gets the file and the dialog's folder.
static void OpenFileDialog(QWidget* parent, const QString& title, const QString& startFolder, const QString& filter,
                           FileChooser::Chosen chosen) {
    // The dialog deletes itself when it closes, so nothing holds a pointer to it after it is done.
    auto* dialog = new QFileDialog(parent, title, startFolder);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    // The filter's label in words, without its patterns.
    dialog->setOption(QFileDialog::HideNameFilterDetails);
    dialog->setNameFilter(filter);
    dialog->setFileMode(QFileDialog::ExistingFile);
    dialog->setAcceptMode(QFileDialog::AcceptOpen);
    dialog->setWindowModality(Qt::WindowModal);
    // fileSelected fires only when a file is accepted; cancelling never calls chosen. The folder
    // is read from the dialog after the choice.
    QObject::connect(dialog, &QFileDialog::fileSelected, parent, [dialog, chosen](const QString& path) {
        chosen(path, dialog->directory().absolutePath());
    });
    dialog->open();
}

// ---- View ----

void MainWindow::BuildViewMenu() {
    QMenu* view = menuBar()->addMenu(tr("&View"));
    DocumentView* d = documentView_;
    // One row for each zoom command: an object name, the text, the candidate keys and the
    // DocumentView slot it calls.
    const struct {
        const char* name;
        QString text;
        QList<QKeySequence> keys;
        void (DocumentView::*zoom)();
    } commands[] = {
        {"zoomInAction", tr("Zoom &In"),
         QKeySequence::keyBindings(QKeySequence::ZoomIn) << QKeySequence(Qt::CTRL | Qt::Key_Equal),
         &DocumentView::zoomIn},
        {"zoomOutAction", tr("Zoom &Out"), QKeySequence::keyBindings(QKeySequence::ZoomOut), &DocumentView::zoomOut},
        {"fitInWindowAction", tr("&Fit in Window"), {QKeySequence(Qt::CTRL | Qt::Key_0)}, &DocumentView::fitInWindow},
        {"actualPixelsAction", tr("&Actual Pixels"), {QKeySequence(Qt::CTRL | Qt::Key_1)},
         &DocumentView::actualPixels},
    };
    for (const auto& command : commands) {
        // The action calls the zoom member directly on the document view.
        QAction* action = view->addAction(command.text, d, command.zoom);
        action->setObjectName(QString::fromLatin1(command.name));
        // The platform's own keys, each once: a key given twice would be
        // ambiguous and do nothing.
        QList<QKeySequence> keys;
        for (const QKeySequence& key : command.keys) {
            // Empty sequences are dropped, and so is a key that is listed twice, for example
            // Ctrl+= when the platform already binds it for Zoom In.
            if (!key.isEmpty() && !keys.contains(key)) keys.append(key);
        }
        action->setShortcuts(keys);
    }
}

// ---- Sheets ----

void MainWindow::BuildSheetMenu() {
    QMenu* layer = menuBar()->addMenu(tr("&Layer"));
    hueShiftAction_ = layer->addAction(tr("&Hue Shift..."), this, [this] { controller_->hueShiftDialogOpen(); });
    saturationAction_ =
        layer->addAction(tr("&Saturation..."), this, [this] { controller_->saturationDialogOpen(); });
    // The enabled state is asked of the controller each time the menu opens, and once now so the
    // actions start right.
    connect(layer, &QMenu::aboutToShow, this, &MainWindow::validateMenus);
    validateMenus();
}

void MainWindow::validateMenus() {
    using Command = Velora_MacAppDelegate::MenuCommand;
    // Each action is enabled only when the controller validates its command.
    if (hueShiftAction_) hueShiftAction_->setEnabled(controller_->validateUserInterfaceItem(Command::HueShift));
    if (saturationAction_) saturationAction_->setEnabled(controller_->validateUserInterfaceItem(Command::Saturation));
}

AdjustmentSheetDialog* MainWindow::AdjustmentDialog(AppSheet sheet) {
    const bool hue = sheet == AppSheet::HueShift;
    // A reference to the member itself, so the dialog created below is stored in hueShiftDialog_
    // for HueShift and in saturationDialog_ for any other sheet.
    AdjustmentSheetDialog*& dialog = hue ? hueShiftDialog_ : saturationDialog_;
    // Created once for each kind and reused; the connections are made only at creation, so they
    // are never doubled.
    if (!dialog) {
        dialog = new AdjustmentSheetDialog(hue ? tr("Hue Shift") : tr("Saturation"),
                                           hue ? tr("Hue") : tr("Saturation"), this);
        dialog->setObjectName(hue ? QStringLiteral("hueShiftPanel") : QStringLiteral("saturationPanel"));
        dialog->slider()->setObjectName(hue ? QStringLiteral("hueShiftSlider") : QStringLiteral("saturationSlider"));
        Velora_MacAppDelegate* c = controller_.get();
        if (hue) {
            connect(dialog, &AdjustmentSheetDialog::valueChanged, this,
                    [c](float v) { c->colorShiftDialogSliderChanged(v); });
            connect(dialog, &AdjustmentSheetDialog::closed, this, [c] { c->closeHueShiftDialog(); });
        } else {
            connect(dialog, &AdjustmentSheetDialog::valueChanged, this,
                    [c](float v) { c->saturationDialogSliderChanged(v); });
            connect(dialog, &AdjustmentSheetDialog::closed, this, [c] { c->closeSaturationDialog(); });
        }
    }
    return dialog;
}

void MainWindow::beginSheet(AppSheet sheet, int firstSlider, int secondSlider) {
    // Hue shift and saturation take one slider value; secondSlider is used only by the
    // selective-colour dialog.
    if (sheet != AppSheet::SelectiveColor) {
        AdjustmentDialog(sheet)->begin(firstSlider);
        return;
    }
    if (!selectiveColorDialog_) {
        selectiveColorDialog_ = new SelectiveColorDialog(this);
        selectiveColorDialog_->setObjectName(QStringLiteral("selectiveColorSheetWindow"));
        selectiveColorDialog_->hueSlider()->setObjectName(QStringLiteral("selectiveColorHueSlider"));
        selectiveColorDialog_->thresholdSlider()->setObjectName(QStringLiteral("selectColorThresholdSlider"));
        selectiveColorDialog_->sampleView()->setObjectName(QStringLiteral("hueSampleImageView"));
        Velora_MacAppDelegate* c = controller_.get();
        connect(selectiveColorDialog_, &SelectiveColorDialog::hueChanged, this,
                [c](float v) { c->selectiveColorHueSliderChanged(v); });
        connect(selectiveColorDialog_, &SelectiveColorDialog::thresholdChanged, this,
                [c](float v) { c->selectiveColorThresholdSliderChanged(v); });
        connect(selectiveColorDialog_, &SelectiveColorDialog::closed, this, [c] { c->closeSelectiveColorWindow(); });
        // A click on the preview picks the hue of the photo there.
        SelectiveColorDialog* d = selectiveColorDialog_;
        connect(d, &SelectiveColorDialog::samplePixelClicked, this, [c, d](QPoint pixel) {
            // A pixel the sheet gives no hue for leaves the slider where it is.
            if (const std::optional<int> hue = c->selectiveColorSheet().HueSliderValueAt(pixel.x(), pixel.y())) {
                d->hueSlider()->setValue(*hue);
            }
        });
    }
    selectiveColorDialog_->begin(firstSlider, secondSlider);
}

void MainWindow::endSheet(AppSheet sheet) {
    QDialog* dialog = sheet == AppSheet::HueShift     ? static_cast<QDialog*>(hueShiftDialog_)
                      : sheet == AppSheet::Saturation ? static_cast<QDialog*>(saturationDialog_)
                                                      : static_cast<QDialog*>(selectiveColorDialog_);
    // Only hidden, so the next beginSheet reuses the dialog; a dialog never created is skipped.
    if (dialog) dialog->hide();
}

void MainWindow::showSelectiveColorSample(const SxImageRgbaBytes* sample) {
    // Ignored until the selective-colour dialog has been created by beginSheet.
    if (selectiveColorDialog_) selectiveColorDialog_->showSample(sample);
}

void MainWindow::showSelectiveColorHUD(bool shown) { selectiveColorHUD_->setVisible(shown); }

QWidget* MainWindow::selectiveColorHUD() const { return selectiveColorHUD_; }

void MainWindow::NameControls() {
    // Names for the window tests, which find the controls by them.
    selectiveColorButton_->setObjectName(QStringLiteral("selectiveColorButton"));
    selectiveColorClearButton_->setObjectName(QStringLiteral("selectiveColorClearButton"));
    hud_->setObjectName(QStringLiteral("progressOverlay"));
    const std::pair<PanelTab, const char*> tabs[] = {{PanelTab::Layers, "tab.Layers"},
                                                     {PanelTab::Style, "tab.Style"},
                                                     {PanelTab::Adjust, "tab.Adjust"},
                                                     {PanelTab::Overlay, "tab.Overlay"},
                                                     {PanelTab::Borders, "tab.Borders"}};
    for (const auto& [tab, name] : tabs) {
        // A tab with no button is skipped.
        if (QWidget* button = tabs_->button(tab)) button->setObjectName(QString::fromLatin1(name));
    }
}

void MainWindow::choosePhoto(const QString& startFolder, const QStringList& types, Chosen chosen) {
    // The filter lists the photo types the controller passes in.
    OpenFileDialog(this, tr("Open Photo"), startFolder, FileDialogFilter(tr("Photos"), types), std::move(chosen));
}

// ---- ProjectFileChooser ----

void MainWindow::chooseProjectToOpen(const QString& startFolder, const QStringList& types, Chosen chosen) {
    OpenFileDialog(this, tr("Open Project"), startFolder, FileDialogFilter(tr("Velora projects"), types),
                   std::move(chosen));
}

void MainWindow::chooseProjectToSave(const QString& startFolder, const QString& proposedName,
                                     const QStringList& types, Chosen chosen) {
    auto* dialog = new QFileDialog(this, tr("Save Project"), startFolder);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setOption(QFileDialog::HideNameFilterDetails);
    dialog->setNameFilter(FileDialogFilter(tr("Velora projects"), types));
    dialog->setFileMode(QFileDialog::AnyFile);
    dialog->setAcceptMode(QFileDialog::AcceptSave);
    dialog->setWindowModality(Qt::WindowModal);
    // The first type is the default suffix, and the proposed name is preselected with it.
    if (!types.isEmpty()) dialog->setDefaultSuffix(types.first());
    if (!proposedName.isEmpty()) dialog->selectFile(proposedName + QLatin1Char('.') + types.value(0));
    // A file whose suffix is not one of the types gets the first type appended: with types
    // {"vlx"}, "trip" becomes "trip.vlx" and "trip.VLX" stays as it is.
    connect(dialog, &QFileDialog::fileSelected, this, [dialog, chosen, types](const QString& path) {
        QString file = path;
        const QString suffix = QFileInfo(file).suffix();
        bool typed = false;
        for (const QString& type : types) typed = typed || suffix.compare(type, Qt::CaseInsensitive) == 0;
        if (!typed && !types.isEmpty()) file += QLatin1Char('.') + types.first();
        chosen(file, dialog->directory().absolutePath());
    });
    dialog->open();
}
