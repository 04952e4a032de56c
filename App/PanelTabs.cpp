/*
 * Turns a pressed tab into a PanelTabState and lets two widgets apply it: TabButtons copies the
 * button pictures, SidePanels the panel visibility. TabButtons only emits tabPressed, so a caller
 * must call both showTab methods for the row and the panels to agree. SidePanels stacks four
 * SidePanelViews in one grid cell. Each SidePanelView keeps its single hosted view sized to itself
 * on every resize, either filling it or across its top.
 */
#include "App/PanelTabs.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QIcon>
#include <QPixmap>
#include <QResizeEvent>
#include <QToolButton>

#include "Platform/SxQtResources.h"

// Borders has no active picture. It falls through to the filler whatever `active` is, as does any
// value outside the enum.
QString TabButtonImage(PanelTab tab, bool active) {
    switch (tab) {
        case PanelTab::Layers:
            return active ? QStringLiteral("tab-layers-active.png") : QStringLiteral("tab-layers.png");
        case PanelTab::Style:
            return active ? QStringLiteral("tab-style-active.png") : QStringLiteral("tab-style.png");
        case PanelTab::Adjust:
            return active ? QStringLiteral("tab-adjust-active.png") : QStringLiteral("tab-adjust.png");
        case PanelTab::Overlay:
            return active ? QStringLiteral("tab-overlay-active.png") : QStringLiteral("tab-overlay.png");
        case PanelTab::Borders:
            break;
    }
    return QStringLiteral("tab-border-filler.png");
}

QString TabButtonToolTip(PanelTab tab) {
    switch (tab) {
        case PanelTab::Layers: return QObject::tr("Layers: the paint layers");
        case PanelTab::Style: return QObject::tr("Style: the looks and their presets");
        case PanelTab::Adjust: return QObject::tr("Adjust: the settings of the current look");
        case PanelTab::Overlay: return QObject::tr("Overlay: the texture over the current look");
        case PanelTab::Borders: break;
    }
    return QObject::tr("Empty the side panel: show none of the four panels");
}

// The switch names each panel because the two enums are ordered differently: PanelTab::Style is
// index 1 but SidePanel::Style is index 3. shown starts all false, so Borders leaves every panel
// hidden.
PanelTabState PanelTabStateFor(PanelTab tab) {
    PanelTabState state;
    switch (tab) {
        case PanelTab::Layers: state.shown[size_t(SidePanel::Layers)] = true; break;
        case PanelTab::Style: state.shown[size_t(SidePanel::Style)] = true; break;
        case PanelTab::Adjust: state.shown[size_t(SidePanel::Adjust)] = true; break;
        case PanelTab::Overlay: state.shown[size_t(SidePanel::Overlay)] = true; break;
        case PanelTab::Borders: break;
    }
    // Relies on PanelTab values running 0..4. For Adjust, index 2 gets the active picture, the
    // others their normal one.
    for (int i = 0; i < kPanelTabCount; ++i) {
        const PanelTab t = PanelTab(i);
        state.buttonImages[size_t(i)] = TabButtonImage(t, t == tab);
    }
    return state;
}

// ---- TabButtons ----

TabButtons::TabButtons(QWidget* parent) : QWidget(parent) {
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    // Left to right as in the header: Layers, Style, Adjust, Overlay, Borders.
    for (int i = 0; i < kPanelTabCount; ++i) {
        const PanelTab tab = PanelTab(i);
        auto* b = new QToolButton(this);
        b->setAutoRaise(true);
        b->setFocusPolicy(Qt::NoFocus);
        b->setStyleSheet(QStringLiteral("QToolButton { border: none; padding: 0; }"));
        b->setToolTip(TabButtonToolTip(tab));
        buttons_[size_t(i)] = b;
        row->addWidget(b);
        // The tab is captured by value, so each button reports its own tab.
        connect(b, &QToolButton::clicked, this, [this, tab] { emit tabPressed(tab); });
        SetButtonImage(tab, TabButtonImage(tab, false));
    }
    row->addStretch();
}

// The name is recorded even when the picture fails to load, so buttonImage reports it while the
// button keeps its old icon. A loaded picture fixes the button to its exact size.
void TabButtons::SetButtonImage(PanelTab tab, const QString& name) {
    images_[size_t(tab)] = name;
    QToolButton* b = buttons_[size_t(tab)];
    const QImage picture = SxLoadNSImageNamed(name).image;
    if (picture.isNull()) return;
    b->setIcon(QIcon(QPixmap::fromImage(picture)));
    b->setIconSize(picture.size());
    b->setFixedSize(picture.size());
}

void TabButtons::showTab(PanelTab tab) {
    const PanelTabState state = PanelTabStateFor(tab);
    for (int i = 0; i < kPanelTabCount; ++i) SetButtonImage(PanelTab(i), state.buttonImages[size_t(i)]);
}

// ---- SidePanelView ----

SidePanelView::SidePanelView(Fit fit, QWidget* parent) : QWidget(parent), fit_(fit) {}

// Passing the hosted view again only re-lays it out. content_ is a QPointer, so a view deleted
// elsewhere reads as null, and passing null empties the panel.
void SidePanelView::setContentView(QWidget* view) {
    if (content_ == view) {
        LayOut();
        return;
    }
    if (content_) {
        content_->hide();
        content_->setParent(nullptr);
    }
    content_ = view;
    if (!view) return;
    // Reparenting hides a widget in Qt, so the view is laid out and then shown again.
    view->setParent(this);
    LayOut();
    view->show();
}

void SidePanelView::LayOut() {
    QWidget* view = content_.data();
    if (!view) return;
    if (fit_ == Fit::Fill) {
        view->setGeometry(view->x(), view->y(), width(), height());
        return;
    }
    // The view's own height: its preferred one when it has a layout.
    const QSize hint = view->sizeHint();
    // An invalid hint, as with no layout, keeps the current height. In a 300-wide panel, a 300x180
    // hint gives 0,0,300x180.
    const int h = hint.isValid() ? hint.height() : view->height();
    view->setGeometry(0, 0, width(), h);
}

void SidePanelView::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    LayOut();
}

// ---- SidePanels ----

SidePanels::SidePanels(QWidget* parent) : QWidget(parent) {
    auto* grid = new QGridLayout(this);
    grid->setContentsMargins(0, 0, 0, 0);
    for (int i = 0; i < kSidePanelCount; ++i) {
        const SidePanel which = SidePanel(i);
        const SidePanelView::Fit fit =
            which == SidePanel::Adjust ? SidePanelView::Fit::TopFullWidth : SidePanelView::Fit::Fill;
        auto* panel = new SidePanelView(fit, this);
        panel->hide();
        // All four share cell 0,0 and overlap. Only the visibility set by showTab decides which
        // one is seen.
        grid->addWidget(panel, 0, 0);
        panels_[size_t(i)] = panel;
    }
}

void SidePanels::showTab(PanelTab tab) {
    const PanelTabState state = PanelTabStateFor(tab);
    for (int i = 0; i < kSidePanelCount; ++i) panels_[size_t(i)]->setVisible(state.shown[size_t(i)]);
}
