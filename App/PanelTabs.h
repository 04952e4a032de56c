#pragma once
// The side column's four panels at one place (Layers, Style, Adjust,
// Overlay) and the five tab buttons that choose one of them, or none with
// Borders. PanelTabState is the table of which panel shows and which picture
// each button gets for a tab; the widgets only apply it.

#include <QPointer>
#include <QString>
#include <QWidget>
#include <array>

class QToolButton;

enum class PanelTab { Layers, Style, Adjust, Overlay, Borders };
constexpr int kPanelTabCount = 5;
// The four panels.
enum class SidePanel { Layers, Adjust, Overlay, Style };
constexpr int kSidePanelCount = 4;

struct PanelTabState {
    // Indexed by SidePanel.
    std::array<bool, kSidePanelCount> shown{};
    // The resource picture of each tab button, indexed by PanelTab.
    std::array<QString, kPanelTabCount> buttonImages;

    bool Shows(SidePanel panel) const { return shown[size_t(panel)]; }
    const QString& ButtonImage(PanelTab tab) const { return buttonImages[size_t(tab)]; }
};

// The state after pressing `tab`: its panel alone shown (none for Borders),
// its button in the active picture, every other button in its normal one
// (Borders always in its filler).
PanelTabState PanelTabStateFor(PanelTab tab);
// The button picture of a tab, normal or active.
QString TabButtonImage(PanelTab tab, bool active);
// The tooltip of a tab button (Borders, the filler, shows no panel).
QString TabButtonToolTip(PanelTab tab);

// The five tab buttons in a row. A click sends tabPressed; showTab sets the
// pictures.
class TabButtons : public QWidget {
    Q_OBJECT
public:
    explicit TabButtons(QWidget* parent = nullptr);

    void showTab(PanelTab tab);
    QToolButton* button(PanelTab tab) const { return buttons_[size_t(tab)]; }
    // The picture a button shows now.
    const QString& buttonImage(PanelTab tab) const { return images_[size_t(tab)]; }

signals:
    void tabPressed(PanelTab tab);

private:
    void SetButtonImage(PanelTab tab, const QString& name);

    std::array<QToolButton*, kPanelTabCount> buttons_{};
    std::array<QString, kPanelTabCount> images_;
};

// One panel of the side column. It lays out the one view it hosts: at the
// top at full width and its own height (the effect's controls), or filling
// the panel (the overlay picker and the layer list).
class SidePanelView : public QWidget {
    Q_OBJECT
public:
    enum class Fit { TopFullWidth, Fill };

    explicit SidePanelView(Fit fit, QWidget* parent = nullptr);

    // Hosts `view` in place of the current one. The view that leaves is
    // hidden and given back to no parent (its owner, the effect, keeps it);
    // the new one is shown.
    void setContentView(QWidget* view);
    QWidget* contentView() const { return content_.data(); }

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void LayOut();

    Fit fit_;
    QPointer<QWidget> content_;
};

// The four panels stacked at one place; exactly one is visible after a tab,
// none after Borders.
class SidePanels : public QWidget {
    Q_OBJECT
public:
    explicit SidePanels(QWidget* parent = nullptr);

    void showTab(PanelTab tab);
    SidePanelView* panel(SidePanel which) const { return panels_[size_t(which)]; }
    SidePanelView* layerManager() const { return panel(SidePanel::Layers); }
    SidePanelView* effectControls() const { return panel(SidePanel::Adjust); }
    SidePanelView* overlayView() const { return panel(SidePanel::Overlay); }
    SidePanelView* presetCategoryList() const { return panel(SidePanel::Style); }

private:
    std::array<SidePanelView*, kSidePanelCount> panels_{};
};
