/*
 * A black widget that holds one row set of category buttons, one per effect from the delegate, and
 * below them a scrolled grid of that effect's presets, each with a delete button and a name. At
 * the bottom sits a bar with the delete-mode switch. buildStartViews makes the category buttons
 * once, after a delegate exists. buildViews rebuilds the whole grid whenever the category changes
 * or a preset is deleted, and LayOut places everything from the current size on each resize.
 * presets_, buttons_ and deleteButtonList_ hold matching entries by index, and framedButton_
 * tracks which preset the selection frame surrounds.
 */
#include "Effects/PresetCategoryList.h"

#include <QAbstractButton>
#include <QLabel>
#include <QPaintEvent>
#include <QPainter>
#include <QPixmap>
#include <QScrollArea>
#include <QToolButton>

#include "Effects/GenericEffectController.h"
#include "Effects/PresetCategoryLayout.h"
#include "Platform/SxQtResources.h"

namespace Layout = PresetCategoryLayout;

namespace {

// Only the two background roles and the text role are changed; the rest of the palette passed in
// is kept.
QPalette BlackPalette(QPalette palette) {
    palette.setColor(QPalette::Window, Qt::black);
    palette.setColor(QPalette::Base, Qt::black);
    palette.setColor(QPalette::WindowText, Qt::white);
    return palette;
}

QFont LabelFont(const QFont& base) {
    QFont font = base;
    font.setPointSizeF(9);
    return font;
}

// A null picture clears the icon instead of building one from an empty pixmap.
void SetPicture(QToolButton* button, const QImage& picture) {
    if (picture.isNull()) {
        button->setIcon(QIcon());
        return;
    }
    button->setIcon(QIcon(QPixmap::fromImage(picture)));
}

// These buttons show only their icon and draw no frame or background. The text set on them never
// shows; it is read back as the preset name and used for accessibility.
QToolButton* PlainButton(QWidget* parent) {
    auto* button = new QToolButton(parent);
    button->setToolButtonStyle(Qt::ToolButtonIconOnly);
    button->setFocusPolicy(Qt::NoFocus);
    button->setStyleSheet(QStringLiteral("QToolButton { border: none; padding: 0; background: transparent; }"));
    return button;
}

}  // namespace

PresetCategoryListDocView::PresetCategoryListDocView(QWidget* parent) : QWidget(parent) {}

PresetCategoryList::PresetCategoryList(QWidget* parent) : QWidget(parent) {
    setPalette(BlackPalette(palette()));
    // The bar is made here because LayOut uses bottomBar_ without checking it, even before any
    // grid exists.
    BuildBottomBar();
}

PresetCategoryList::~PresetCategoryList() = default;

std::vector<GenericEffectController*> PresetCategoryList::Effects() const {
    // With no delegate the list is empty, so every EffectAt call returns null.
    return delegate_ ? delegate_->getEffectList() : std::vector<GenericEffectController*>{};
}

GenericEffectController* PresetCategoryList::EffectAt(int index) const {
    const std::vector<GenericEffectController*> effects = Effects();
    // Catches the -1 that indexOf gives for an unknown button, as well as any index past the end.
    if (index < 0 || size_t(index) >= effects.size()) return nullptr;
    return effects[size_t(index)];
}

// ---- Category buttons ----

void PresetCategoryList::buildStartViews() {
    // Runs only once: a call before a delegate is set, or any repeat call, returns here.
    if (!delegate_ || !categoryButtons_.isEmpty()) return;
    const std::vector<GenericEffectController*> effects = Effects();
    for (size_t i = 0; i < effects.size(); ++i) {
        GenericEffectController* effect = effects[i];
        auto* button = PlainButton(this);
        // A null entry still gets a button, with an empty name.
        const QString name = effect ? effect->getEffectName() : QString();
        button->setText(name);
        button->setToolTip(name);
        button->setAccessibleName(name);
        button->setObjectName(QStringLiteral("presetCategory%1").arg(i));
        button->setProperty("tag", int(i));
        connect(button, &QToolButton::clicked, this, [this, button] { categorySelected(button); });
        categoryButtons_.append(button);
        button->show();
    }
    // The first category is selected with its grid. Its effect is not reset
    // here: the effects start with their defaults and the application
    // activates the first one as it starts, with no photo to render yet.
    selectedEffect_ = 0;
    // Pictures come first because they set the button sizes that LayOut flows into rows. The grid
    // is built only when at least one category exists.
    ShowCategoryPictures();
    LayOut();
    if (!categoryButtons_.isEmpty()) buildViews();
}

void PresetCategoryList::ShowCategoryPictures() {
    const std::vector<GenericEffectController*> effects = Effects();
    for (int i = 0; i < int(categoryButtons_.size()); ++i) {
        QToolButton* button = categoryButtons_[i];
        // The effect list may be shorter than the buttons; such a button gets no picture.
        GenericEffectController* effect = size_t(i) < effects.size() ? effects[size_t(i)] : nullptr;
        const QImage picture = !effect ? QImage()
                               : i == selectedEffect_ ? effect->getActivePresetPreviewImage()
                                                      : effect->getPresetPreviewImage();
        // A missing picture gives a button of size zero.
        SetPicture(button, picture);
        // Icon and button both take the picture's size, so the row layout uses the real picture
        // sizes.
        button->setIconSize(picture.size());
        button->resize(picture.size());
    }
}

int PresetCategoryList::getVerticalStartViewsHeight() const {
    std::vector<Layout::Size> sizes;
    for (const QToolButton* button : categoryButtons_) sizes.push_back({double(button->width()), double(button->height())});
    // The same computation LayOut uses to place the scroller's top edge.
    return Layout::CategoryRowsLayout(sizes, width()).height;
}

void PresetCategoryList::categorySelected(QAbstractButton* categoryButton) {
    const int index = int(categoryButtons_.indexOf(static_cast<QToolButton*>(categoryButton)));
    GenericEffectController* effect = EffectAt(index);
    // If the button was not found, index is -1, EffectAt returns null, and nothing changes.
    if (!effect) return;
    selectedEffect_ = index;
    ShowCategoryPictures();
    // Clears the frame before the grid it belongs to is replaced.
    setActiveImage(QString());
    // An effect without presets shows an empty grid, not the last one's.
    buildViews();
    // The delegate can stop the render; by this point the pictures and grid already show the new
    // category.
    if (delegate_ && !delegate_->shouldCategorySelectRender()) return;
    // No preset text: the effect's own reset to its defaults, which makes it
    // the active effect and renders.
    effect->loadEffectPresetData(std::nullopt);
}

void PresetCategoryList::selectCategory(int index) {
    // Unlike a click, this neither resets nor renders the effect, and reselecting the current
    // index skips the rebuild.
    if (index == selectedEffect_ || !EffectAt(index)) return;
    selectedEffect_ = index;
    ShowCategoryPictures();
    buildViews();
}

// ---- Preset grid ----

void PresetCategoryList::BuildBottomBar() {
    auto* bar = new QLabel(this);
    bar->setObjectName(QStringLiteral("presetBottomBar"));
    const QImage picture = SxLoadNSImageNamed(QStringLiteral("bar_bottom.png")).image;
    if (!picture.isNull()) bar->setPixmap(QPixmap::fromImage(picture));
    // The bar picture stretches to whatever geometry LayOut gives the bar.
    bar->setScaledContents(true);  // both axes independently
    bottomBar_ = bar;

    editButton_ = PlainButton(bar);
    editButton_->setObjectName(QStringLiteral("EditButton"));
    editButton_->setText(QStringLiteral("EditButton"));
    editButton_->setAccessibleName(tr("Delete Presets"));
    // Placed in the bar's own coordinates: a 17-pixel button at (5, 5), with its label starting at
    // x 24.
    editButton_->setGeometry(5, 5, 17, 17);
    const QImage editPicture = SxLoadNSImageNamed(QStringLiteral("butn_delete-preset.png")).image;
    SetPicture(editButton_, editPicture);
    editButton_->setIconSize(QSize(17, 17));
    connect(editButton_, &QToolButton::clicked, this, [this] { switchEditMode(); });

    auto* label = new QLabel(tr("Delete Presets"), bar);
    label->setObjectName(QStringLiteral("presetDeleteLabel"));
    label->setFont(LabelFont(font()));
    label->setPalette(BlackPalette(label->palette()));
    // Clicks on the label fall through to the bar beneath it.
    label->setAttribute(Qt::WA_TransparentForMouseEvents);
    label->move(24, 2);
}

void PresetCategoryList::buildViews() {
    if (scroller_) {
        // A button of the old grid may be the sender of the click that led
        // here: the old grid goes once the event is done.
        scroller_->hide();
        scroller_->deleteLater();
    }
    // Every reference to the old grid is dropped here, so the frame is not carried over and the
    // lists start empty.
    scroller_ = nullptr;
    document_ = nullptr;
    borderView_ = nullptr;
    framedButton_ = nullptr;
    buttons_.clear();
    deleteButtonList_.clear();
    presets_.clear();

    GenericEffectController* effect = EffectAt(selectedEffect_);
    // With no effect the name list is empty, and an empty scroller is still built.
    const QStringList names = effect ? effect->listEffectPresets() : QStringList();

    scroller_ = new QScrollArea(this);
    scroller_->setObjectName(QStringLiteral("presetScroller"));
    scroller_->setFrameShape(QFrame::NoFrame);
    // The scroll bar is always on; this matches the 16 pixels the grid layout reserves for it.
    scroller_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    scroller_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The document keeps the size LayOut computes from the grid, not the viewport's size.
    scroller_->setWidgetResizable(false);
    scroller_->viewport()->setPalette(BlackPalette(scroller_->viewport()->palette()));
    scroller_->viewport()->setAutoFillBackground(true);

    // Created with no parent; setWidget below gives it to the scroll area.
    document_ = new PresetCategoryListDocView();
    document_->setPalette(BlackPalette(document_->palette()));
    document_->setAutoFillBackground(true);

    const QImage closePicture = SxLoadNSImageNamed(QStringLiteral("butn-close.png")).image;
    const QImage closePressed = SxLoadNSImageNamed(QStringLiteral("butn-close-over.png")).image;
    QIcon closeIcon;
    if (!closePicture.isNull()) closeIcon.addPixmap(QPixmap::fromImage(closePicture), QIcon::Normal);
    // The over picture is used for the Active mode, and a picture that fails to load is simply
    // left out.
    if (!closePressed.isNull()) closeIcon.addPixmap(QPixmap::fromImage(closePressed), QIcon::Active);

    // Each button carries the category index from when the grid was built, and a click sends it to
    // the delegate along with the name.
    const int tag = selectedEffect_;
    for (int i = 0; i < int(names.size()); ++i) {
        const QString& name = names[i];
        auto* button = PlainButton(document_);
        button->setText(name);
        button->setAccessibleName(name);
        button->setObjectName(QStringLiteral("preset:") + name);
        button->setProperty("tag", tag);
        button->setIconSize(QSize(Layout::kPresetButtonSize, Layout::kPresetButtonSize));
        // A preset without thumbnail gets a button without picture.
        SetPicture(button, effect->loadThumbImage(name));
        connect(button, &QToolButton::clicked, this, [this, button] { presetClicked(button); });
        buttons_.append(button);

        // Only a grid with presets gets a frame view. Without one, borderView_ stays null and
        // setActiveImage frames nothing.
        if (i == 0) {
            borderView_ = new PresetCategoryListBorderView(document_);
            borderView_->hide();
        }

        auto* remove = PlainButton(document_);
        remove->setText(name);
        remove->setAccessibleName(tr("Delete %1").arg(name));
        remove->setObjectName(QStringLiteral("deletePreset:") + name);
        remove->setProperty("tag", tag);
        remove->setIcon(closeIcon);
        remove->setIconSize(QSize(Layout::kDeleteButtonSize, Layout::kDeleteButtonSize));
        // New delete buttons follow the delete mode that is current when the grid is built.
        remove->setVisible(isEditing_);
        connect(remove, &QToolButton::clicked, this, [this, remove] { deleteButtonClicked(remove); });
        deleteButtonList_.append(remove);

        auto* label = new QLabel(document_);
        // A file name is shown as it is, never read as markup.
        label->setTextFormat(Qt::PlainText);
        label->setText(name);
        label->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
        label->setFont(LabelFont(font()));
        label->setPalette(BlackPalette(label->palette()));
        label->setAttribute(Qt::WA_TransparentForMouseEvents);

        // Entry i here matches buttons_[i] and deleteButtonList_[i].
        presets_.push_back({button, remove, label});
    }
    scroller_->setWidget(document_);
    LayOut();
    scroller_->show();
    // Keeps the bar stacked above the new scroller, which as the newest child would otherwise sit
    // on top of it.
    bottomBar_->raise();
}

void PresetCategoryList::LayOut() {
    std::vector<Layout::Size> sizes;
    for (const QToolButton* button : categoryButtons_) sizes.push_back({double(button->width()), double(button->height())});
    const Layout::CategoryRows rows = Layout::CategoryRowsLayout(sizes, width());
    for (int i = 0; i < int(categoryButtons_.size()); ++i) {
        // rows holds one position for each category button, in the same order.
        const Layout::Position p = rows.positions[size_t(i)];
        categoryButtons_[i]->move(p.x, p.y);
    }

    const int barHeight = Layout::kBottomBarHeight;
    bottomBar_->setGeometry(0, height() - barHeight, width(), barHeight);
    for (QObject* child : bottomBar_->children()) {
        // Only the label child is resized, to the list width minus 25; the edit button is a
        // QToolButton and keeps 17 x 17.
        if (auto* label = qobject_cast<QLabel*>(child)) label->resize(std::max(0, width() - 25), 17);
    }
    // Before the first grid exists, only the categories and the bar are placed.
    if (!scroller_) return;
    const int top = rows.height;
    // The scroller fills the space between the rows and the bar. For example, height 400 with rows
    // 60 high gives 314, and the height never goes below 0.
    scroller_->setGeometry(0, top, width(), std::max(0, height() - top - barHeight));

    const Layout::PresetGrid grid = Layout::PresetGridLayout(width(), int(presets_.size()));
    document_->resize(grid.documentWidth, grid.documentHeight);
    for (size_t i = 0; i < presets_.size(); ++i) {
        const Layout::Position p = grid.positions[i];
        const int size = Layout::kPresetButtonSize;
        presets_[i].button->setGeometry(p.x, p.y, size, size);
        // Each delete button sits over its button's top edge, 8 pixels in from the left.
        presets_[i].deleteButton->setGeometry(p.x + Layout::kDeleteButtonOffset, p.y, Layout::kDeleteButtonSize,
                                              Layout::kDeleteButtonSize);
        // The 20-pixel name sits under the 100-pixel button, inside the 125-pixel row.
        presets_[i].name->setGeometry(p.x, p.y + size, size, Layout::kPresetNameHeight);
    }
    // The frame follows its button; while hidden it waits on the first one.
    if (borderView_) FrameButton(framedButton_ ? framedButton_.data() : buttons_.value(0));
}

void PresetCategoryList::FrameButton(QAbstractButton* button) {
    if (!borderView_ || !button) return;
    const int inset = Layout::kFrameInset;
    // The frame is 3 pixels wider on each side, so a 100 button at (x, y) gets a 106 square at
    // (x-3, y-3).
    borderView_->setGeometry(button->geometry().adjusted(-inset, -inset, inset, inset));
    borderView_->raise();
    for (const PresetWidgets& preset : presets_) {
        // The framed preset's delete button is raised above the frame so it stays visible and
        // clickable.
        if (preset.button == button) preset.deleteButton->raise();
    }
}

void PresetCategoryList::presetClicked(QAbstractButton* sender) {
    if (!sender) return;
    const QString title = sender->text();
    // The category index stored when the grid was built.
    const int tag = sender->property("tag").toInt();
    if (delegate_) delegate_->presetSelected(title, tag);
    // The frame moves only after the delegate has been told.
    setActiveImage(title);
}

void PresetCategoryList::setActiveImage(const QString& name) {
    if (name.isEmpty()) {
        framedButton_ = nullptr;
        if (borderView_) borderView_->hide();
        return;
    }
    for (QToolButton* button : buttons_) {
        // Names match without regard to case, and the first match wins.
        if (button->text().compare(name, Qt::CaseInsensitive) != 0) continue;
        // A grid with no frame view leaves framedButton_ unchanged.
        if (!borderView_) return;
        framedButton_ = button;
        FrameButton(button);
        borderView_->show();
        // Scrolls so the button plus the frame's 3-pixel margin above and below is visible.
        if (scroller_) scroller_->ensureWidgetVisible(button, 0, Layout::kFrameInset);
        return;
    }
}

void PresetCategoryList::deleteButtonClicked(QAbstractButton* sender) {
    if (!sender) return;
    const QString title = sender->text();
    const int tag = sender->property("tag").toInt();
    if (delegate_) delegate_->presetDeleteButtonClicked(title, tag);
    // A deletion ends the delete mode.
    isEditing_ = false;
    buildViews();
}

void PresetCategoryList::switchEditMode() {
    isEditing_ = !isEditing_;
    // Only the current grid's buttons change; buildViews reads isEditing_ when it makes new ones.
    for (QToolButton* button : deleteButtonList_) button->setVisible(isEditing_);
}

void PresetCategoryList::cancel() {
    if (delegate_) delegate_->cancelPreset();
}

void PresetCategoryList::paintEvent(QPaintEvent* event) {
    QPainter painter(this);
    // Only the damaged rectangle is filled.
    painter.fillRect(event->rect(), Qt::black);
}

void PresetCategoryList::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // Placed after the base handler, once width() and height() report the new size.
    LayOut();
}
