// The Layers panel and its rows. Controls are brought in line with the
// records under QSignalBlocker, and only signals that come from the user
// (clicked, activated, slider release and slider actions) reach the layers, so
// showing a rebuilt stack never records an undo state.

#include "App/LayerManagerView.h"

#include <QCheckBox>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QPixmap>
#include <QPushButton>
#include <QSignalBlocker>
#include <QSlider>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>

#include "Platform/SxQtResources.h"

namespace {

// The row pictures, loaded once; a missing picture is drawn as a plain colour.
const QPixmap& RowPixmap(LayerRowView::Picture picture) {
    // The three pictures are function-local statics, so they are loaded on the first call and
    // shared by every row after that. A picture that fails to load stays a null pixmap, which
    // paintEvent checks before drawing.
    static const QPixmap normal = QPixmap::fromImage(SxLoadNSImageNamed(QStringLiteral("LayerTop.png")).image);
    static const QPixmap active = QPixmap::fromImage(SxLoadNSImageNamed(QStringLiteral("LayerTop-Active.png")).image);
    static const QPixmap drag = QPixmap::fromImage(SxLoadNSImageNamed(QStringLiteral("LayerTop-Drag.png")).image);
    switch (picture) {
        case LayerRowView::Picture::Active: return active;
        case LayerRowView::Picture::Drag: return drag;
        default: return normal;
    }
}

// The flat fill paintEvent uses instead of a row picture that did not load.
QColor RowColour(LayerRowView::Picture picture) {
    switch (picture) {
        case LayerRowView::Picture::Active: return QColor(74, 88, 112);
        case LayerRowView::Picture::Drag: return QColor(96, 112, 140);
        default: return QColor(58, 58, 58);
    }
}

}  // namespace

// ---- Row ----

LayerRowView::LayerRowView(Layer* layer, LayerManagerView* panel, QWidget* parent)
    : QWidget(parent), layer_(layer), panel_(panel) {
    // Fixed size, because CalculateLayerLocations stacks rows by their height and the container is
    // sized for kMaxLayers rows of kHeight.
    setFixedSize(kWidth, kHeight);

    visibleCheckbox_ = new QCheckBox(this);
    visibleCheckbox_->setGeometry(6, 17, 20, 18);
    // With kWidth 253 the grip starts at x 232, so the label is 202 wide and ends at x 229, just
    // before the grip.
    layerNameLabel_ = new QLabel(this);
    // A long name ends before the grip.
    layerNameLabel_->setGeometry(28, 17, GripRect(kWidth).left() - 30, 18);
    // Presses over the name pass through to the row, so selecting, double-click renaming and grip
    // handling work there too.
    layerNameLabel_->setAttribute(Qt::WA_TransparentForMouseEvents);
    opacitySlider_ = new QSlider(Qt::Horizontal, this);
    // Percent: ShowRecord multiplies the layer's 0..1 opacity by 100, and OpacityFromSlider
    // divides by 100.
    opacitySlider_->setRange(0, 100);
    opacitySlider_->setGeometry(6, 37, 124, 16);
    modeMenu_ = new QComboBox(this);
    // The items name the modes 6, 2, 4, 5 and 0 in this order.
    modeMenu_->addItems({tr("Colorize"), tr("Soft Light"), tr("Multiply"), tr("Half Normal"), tr("Normal")});
    // kWidth - 142 gives 111 pixels, so the menu runs from x 136 to 247, leaving the same 6-pixel
    // margin as the check box on the left.
    modeMenu_->setGeometry(136, 34, kWidth - 142, 20);
    modeMenu_->setStyleSheet(QStringLiteral("QComboBox { background-color: gray; }"));

    // One sheet per row, created once and reused by each rename. Only acceptance is connected, so
    // a cancelled sheet changes nothing.
    layerNameSheet_ = new QDialog(this);
    layerNameSheet_->setWindowTitle(tr("Rename Layer"));
    layerNameSheet_->setWindowModality(Qt::WindowModal);
    layerNameSheetEdit_ = new QLineEdit(layerNameSheet_);
    auto* ok = new QPushButton(tr("OK"), layerNameSheet_);
    ok->setDefault(true);
    auto* sheetLayout = new QHBoxLayout(layerNameSheet_);
    sheetLayout->addWidget(layerNameSheetEdit_);
    sheetLayout->addWidget(ok);
    connect(ok, &QPushButton::clicked, layerNameSheet_, &QDialog::accept);
    connect(layerNameSheet_, &QDialog::accepted, this, &LayerRowView::closeRenameLayerSheet);

    // clicked fires only for the user's clicks, not for setChecked in ShowRecord. A detached row,
    // with Index -1, forwards nothing.
    connect(visibleCheckbox_, &QCheckBox::clicked, this, [this](bool checked) {
        if (const int index = Index(); index >= 0) panel_->stack()->SetLayerVisible(index, checked);
    });
    // A handle drag sets the layer's opacity once, on release, from the final value.
    connect(opacitySlider_, &QSlider::sliderReleased, this, [this] { OpacityFromSlider(opacitySlider_->value()); });
    // Keyboard, wheel and clicks on the groove move the slider without a release.
    connect(opacitySlider_, &QSlider::actionTriggered, this, [this](int action) {
        // actionTriggered comes before the value is updated, so the new position is read from
        // sliderPosition. Handle moves are left to the release handler.
        if (action != QAbstractSlider::SliderMove && action != QAbstractSlider::SliderNoAction)
            OpacityFromSlider(opacitySlider_->sliderPosition());
    });
    // activated fires only for the user's choice, never for setCurrentIndex in ShowRecord.
    connect(modeMenu_, &QComboBox::activated, this, [this](int item) {
        const int index = Index();
        if (index < 0) return;
        // An item outside the menu keeps the mode, and the choice is still reported.
        const int32_t mode = ModeForMenuItem(item);
        // With -1, the layer's current mode is sent back unchanged.
        panel_->stack()->SetLayerMode(index, mode >= 0 ? mode : layer_->mode());
    });

    // picture_ starts as Normal, and SetPicture returns early when the picture is unchanged, so
    // the first text colour has to be set here.
    ShowTextColour();
    ShowRecord();
}

// The controls and the sheet are child objects of the row and are deleted with it.
LayerRowView::~LayerRowView() = default;

// Looked up in the stack on every call, so it stays correct after moves; a detached row returns -1
// without asking the stack.
int LayerRowView::Index() const { return layer_ ? panel_->stack()->IndexOfLayer(layer_) : -1; }

// The inverse of ModeForMenuItem for the five listed modes.
int LayerRowView::MenuItemForMode(int32_t mode) {
    switch (mode) {
        case LayerModeColorize: return 0;
        case LayerModeSoftLight: return 1;
        case LayerModeMultiplySoftLight: return 2;
        case LayerModeHalfNormal: return 3;
        case LayerModeNormal: return 4;
        default: return -1;
    }
}

int32_t LayerRowView::ModeForMenuItem(int itemIndex) {
    static constexpr int32_t kModes[] = {LayerModeColorize, LayerModeSoftLight, LayerModeMultiplySoftLight,
                                         LayerModeHalfNormal, LayerModeNormal};
    // Any item index outside 0..4, such as the -1 of an empty choice, gives -1.
    if (itemIndex < 0 || itemIndex >= 5) return -1;
    return kModes[itemIndex];
}

void LayerRowView::ShowRecord() {
    // A detached row keeps showing what it last showed.
    if (!layer_) return;
    // The three connected controls stay silent while their values are set below.
    const QSignalBlocker b1(visibleCheckbox_), b2(opacitySlider_), b3(modeMenu_);
    const QString name = QString::fromStdString(layer_->layerName());
    layerNameLabel_->setText(name);
    // For the window tests, which find the rows by their names.
    setObjectName(QStringLiteral("layerRow:") + name);
    const float percent = layer_->opacity() * 100.0f;
    // Example: opacity 0.456 gives 45.6, shown as 46. An opacity of 1.2 is clamped to 100, and NaN
    // shows 0.
    opacitySlider_->setValue(std::isfinite(percent) ? int(std::lround(std::clamp(percent, 0.0f, 100.0f))) : 0);
    // Overlay and multiply are not in the menu: it keeps what it showed.
    const int item = MenuItemForMode(layer_->mode());
    // With item -1 the menu keeps its previous item.
    if (item >= 0) modeMenu_->setCurrentIndex(item);
    visibleCheckbox_->setChecked(layer_->visible());
    // While this row is being dragged it keeps its Drag picture through a rebuild; otherwise the
    // picture follows the layer's selection.
    if (!(panel_->layerDragActive() && picture_ == Picture::Drag)) setLayerSelected(layer_->selected());
}

void LayerRowView::setLayerSelected(bool selected) { SetPicture(selected ? Picture::Active : Picture::Normal); }

void LayerRowView::SetPicture(Picture picture) {
    // No change means no text colour update and no repaint.
    if (picture_ == picture) return;
    picture_ = picture;
    ShowTextColour();
    update();
}

QColor LayerRowView::TextColour(Picture picture) {
    // Every row picture is dark; the selected and the dragged one are
    // lighter, so their text is brighter still.
    return picture == Picture::Normal ? QColor(228, 228, 230) : QColor(255, 255, 255);
}

void LayerRowView::ShowTextColour() {
    // A copy of the label's palette, so only the text role changes.
    QPalette palette = layerNameLabel_->palette();
    palette.setColor(QPalette::WindowText, TextColour(picture_));
    layerNameLabel_->setPalette(palette);
}

void LayerRowView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    // A null pixmap falls back to the flat row colour.
    const QPixmap& pixmap = RowPixmap(picture_);
    if (pixmap.isNull())
        painter.fillRect(rect(), RowColour(picture_));
    else
        painter.drawPixmap(rect(), pixmap);
    // The grip, where a press starts a drag (the row pictures show the same
    // dots at the same place).
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(150, 150, 150));
    // Each dot has radius 1.1, centred at the points given by GripDots.
    for (const QPointF& dot : GripDots(width())) painter.drawEllipse(dot, 1.1, 1.1);
}

void LayerRowView::OpacityFromSlider(int value) {
    // Example: slider value 37 sets opacity 0.37.
    if (const int index = Index(); index >= 0) panel_->stack()->SetLayerOpacity(index, float(value) / 100.0f);
}

void LayerRowView::renameLayer() {
    if (!layer_) return;
    // The sheet starts with the layer's current name. open() returns at once, and the answer
    // arrives through the accepted signal.
    layerNameSheetEdit_->setText(QString::fromStdString(layer_->layerName()));
    layerNameSheet_->open();
}

void LayerRowView::closeRenameLayerSheet() {
    // The label shows the new name at once; the stack is told only if the layer is still in it. An
    // empty name is passed on as it is.
    layerNameSheet_->hide();
    if (!layer_) return;
    const QString name = layerNameSheetEdit_->text();
    layerNameLabel_->setText(name);
    if (const int index = Index(); index >= 0) panel_->stack()->RenameLayer(index, name.toStdString());
}

QRect LayerRowView::GripRect(int width) {
    // Right of the name, above the mode menu (which starts at y 34).
    return QRect(width - 21, 17, 15, 17);
}

std::array<QPointF, 6> LayerRowView::GripDots(int width) {
    const QRect grip = GripRect(width);
    std::array<QPointF, 6> dots;
    for (int i = 0; i < 6; ++i) {
        // i % 2 picks the column and i / 2 the row. For width 253 the centres are at x 237.5 and
        // 242.5 and at y 22.5, 27.5 and 32.5.
        dots[size_t(i)] = QPointF(grip.left() + 5.5 + 5.0 * (i % 2), grip.top() + 5.5 + 5.0 * (i / 2));
    }
    return dots;
}

bool LayerRowView::GripContains(QPointF p, int width) {
    const QRect grip = GripRect(width);
    // Half-open on the right and bottom: for width 253, x from 232 up to but not including 247,
    // and y from 17 up to but not including 34.
    return p.x() >= grip.left() && p.x() < grip.left() + grip.width() && p.y() >= grip.top() &&
           p.y() < grip.top() + grip.height();
}

void LayerRowView::MouseDown(QMouseEvent* event, int clickCount) {
    // The drag flag is cleared first so a stale drag never carries into a new press.
    event->accept();  // keep the mouse for the drag that may follow
    panel_->setLayerDragActive(false);
    if (!layer_) return;
    // A press on an unselected row only selects it. Renaming and dragging need a row that is
    // already selected.
    if (!layer_->selected()) {
        panel_->stack()->selectLayer(layer_);
        return;
    }
    // A double-click on an unselected row still renames it: its first press selects the row, and
    // the double-click event then finds it selected.
    if (clickCount >= 2) {
        renameLayer();
    } else if (GripContains(event->position(), width())) {
        panel_->setLayerDragActive(true);
        SetPicture(Picture::Drag);
    }
}

void LayerRowView::mousePressEvent(QMouseEvent* event) {
    // Other buttons get the default handling and never select or drag.
    if (event->button() != Qt::LeftButton) return QWidget::mousePressEvent(event);
    MouseDown(event, 1);
}

void LayerRowView::mouseDoubleClickEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return QWidget::mouseDoubleClickEvent(event);
    MouseDown(event, 2);
}

void LayerRowView::mouseMoveEvent(QMouseEvent* event) {
    event->accept();
    // The index is read on every move, because each step of the drag changes the layer's place in
    // the stack.
    const int from = Index();
    if (!panel_->layerDragActive() || from < 0) return;
    // Measured in container coordinates, because the row itself moves while it is dragged.
    const QPointF inContainer = mapTo(panel_->layerContainer(), event->position());
    LayerManager* stack = panel_->stack();
    stack->MoveLayerStep(from, LayerManagerView::DragTargetIndex(from, stack->LayerCount(), float(inContainer.y()), height()));
}

void LayerRowView::mouseReleaseEvent(QMouseEvent* event) {
    event->accept();
    // The move is finished only for a real drag, and the row returns to its selected picture.
    if (panel_->layerDragActive()) {
        panel_->setLayerDragActive(false);
        SetPicture(Picture::Active);
        if (layer_) panel_->stack()->FinishLayerMove();
    }
    panel_->setLayerDragActive(false);
}

// ---- Panel ----

LayerManagerView::LayerManagerView(LayerManager* stack, QWidget* parent) : QWidget(parent), stack_(stack) {
    activeEffectNameLabel_ = new QLabel(this);
    layerContainer_ = new LayerContentView(this);
    // Tall enough for kMaxLayers rows, so the container never has to grow as layers are added.
    layerContainer_->setFixedSize(LayerRowView::kWidth, LayerRowView::kHeight * LayerManager::kMaxLayers);
    addButton_ = new QPushButton(QStringLiteral("+"), this);
    // A minus sign, not a hyphen, so the button matches the width of "+".
    removeButton_ = new QPushButton(QStringLiteral("\u2212"), this);
    addButton_->setObjectName(QStringLiteral("addLayerButton"));
    removeButton_->setObjectName(QStringLiteral("removeLayerButton"));
    addButton_->setToolTip(tr("Add a paint layer (up to %1)").arg(LayerManager::kMaxLayers));
    removeButton_->setToolTip(tr("Remove the selected layer"));
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(addButton_);
    buttons->addWidget(removeButton_);
    buttons->addStretch(1);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(activeEffectNameLabel_);
    layout->addWidget(layerContainer_);
    layout->addLayout(buttons);
    layout->addStretch(1);

    connect(addButton_, &QPushButton::clicked, this, [this] { stack_->addLayerButton(); });
    connect(removeButton_, &QPushButton::clicked, this, [this] { stack_->removeLayerButton(); });

    // Registers for changes first; the call to layersChanged then builds the first rows.
    stack_->setObserver(this);
    layersChanged();
}

LayerManagerView::~LayerManagerView() {
    // Unregisters and detaches every row, so no row still waiting for deletion forwards anything
    // to the stack.
    if (stack_) stack_->setObserver(nullptr);
    for (LayerRowView* row : rows_) row->Detach();
}

void LayerManagerView::setActiveEffectName(const QString& name) { activeEffectNameLabel_->setText(name); }

LayerRowView* LayerManagerView::RowFor(const Layer* layer) const {
    // A linear search over the rows, comparing layer pointers.
    for (LayerRowView* row : rows_)
        if (row->layer() == layer) return row;
    return nullptr;
}

// Rows are matched by layer pointer, so a layer that stays keeps its row and any open rename
// sheet. New layers get new rows in the container, and rows whose layer has gone are detached,
// hidden and deleted later. Then every row shows its record and the rows are placed again.
void LayerManagerView::layersChanged() {
    std::vector<LayerRowView*> rows;
    rows.reserve(size_t(stack_->LayerCount()));
    for (int i = 0; i < stack_->LayerCount(); ++i) {
        Layer* layer = stack_->LayerAt(i);
        LayerRowView* row = RowFor(layer);
        if (!row) {
            row = new LayerRowView(layer, this, layerContainer_);
            row->show();
        }
        rows.push_back(row);
    }
    for (LayerRowView* old : rows_) {
        if (std::find(rows.begin(), rows.end(), old) != rows.end()) continue;
        // The layer is gone; the row may still be handling the event that removed it.
        old->Detach();
        old->hide();
        old->deleteLater();
    }
    // Kept in stack order, bottom layer first, the same order as LayerAt.
    rows_ = std::move(rows);
    for (LayerRowView* row : rows_) row->ShowRecord();
    CalculateLayerLocations();
}

// Example with 4 layers and rowHeight 55: n = 3, total 165. y 10 gives slot 0, index 3 (the top).
// y 120 gives slot 2, index 1. y 200 is below the rows and gives 0. y -30 truncates to slot 0,
// index 3.
int LayerManagerView::DragTargetIndex(int from, int layerCount, float containerY, int rowHeight) {
    const int n = layerCount - 1;  // the rows without the dragged one
    if (n <= 0) return 0;
    // containerY != containerY is true only for NaN.
    if (rowHeight <= 0 || containerY != containerY) return from;  // no rows to measure
    const int total = n * rowHeight;
    // The clamp keeps the int conversion below in range for very large or infinite positions.
    const float y = std::clamp(containerY, -1.0e6f, 1.0e6f);
    const int r = int(y) / rowHeight;
    const int slot = r < 0 ? 0 : std::min(n - 1, r);
    return float(total) > y ? n - slot : 0;
}

void LayerManagerView::CalculateLayerLocations() {
    // Walks from the last row, the top layer, so it lands at y 0. With three rows the top is at 0,
    // the middle at 55 and the bottom at 110.
    int y = 0;
    for (auto it = rows_.rbegin(); it != rows_.rend(); ++it) {
        (*it)->setGeometry(0, y, layerContainer_->width(), (*it)->height());
        y += (*it)->height();
    }
}
