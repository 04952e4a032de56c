#pragma once
// The Style panel: a row of category buttons, one per effect with the
// effect's category picture, and below it a scrolling grid of the selected
// effect's presets, each a 100 x 100 thumbnail button with its name under it.
// A bar at the bottom switches the grid into a delete mode that shows a small
// delete button on every preset.
//
// The list knows the effects only through its delegate (getEffectList) and
// asks them for their presets, thumbnails and pictures itself. A preset click
// goes to the delegate (which loads the preset) and frames the button; a
// category click selects that effect's presets and resets the effect to its
// defaults through the effect's own reset (which makes it the active effect
// and renders). A category button's title is its effect's name: no preset
// name can stand in for it.
//
// The category row is built by buildStartViews (once the delegate is set),
// the grid by buildViews on every category change, preset save and deletion,
// from the list's width at that moment (at least one column). The delete mode
// survives a rebuild except after a deletion, which ends it. A resize lays
// the buttons out again for the new width without rebuilding them.

#include <QList>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <vector>

#include "Effects/GenericImageList.h"
#include "Effects/PresetListProtocol.h"

class QAbstractButton;
class QLabel;
class QScrollArea;
class QToolButton;
class GenericEffectController;

// The scrolled document holding the preset buttons.
class PresetCategoryListDocView : public QWidget {
    Q_OBJECT
public:
    explicit PresetCategoryListDocView(QWidget* parent = nullptr);
};

// The selection frame, drawn as the thumbnail list's: white and blue
// outlines, the inside clear; clicks pass through it.
class PresetCategoryListBorderView : public GenericImageListBorderView {
    Q_OBJECT
public:
    using GenericImageListBorderView::GenericImageListBorderView;
};

class PresetCategoryList : public QWidget {
    Q_OBJECT

public:
    explicit PresetCategoryList(QWidget* parent = nullptr);
    ~PresetCategoryList() override;

    // Not owned; the host outlives the list or clears it first.
    PresetListProtocol* delegate() const { return delegate_; }
    void setDelegate(PresetListProtocol* delegate) { delegate_ = delegate; }

    // Builds the category buttons and selects the first category, showing
    // its presets (without resetting the effect: see the .cpp). Does nothing
    // without a delegate or when the buttons exist already.
    void buildStartViews();
    // The height the rows of category buttons take.
    int getVerticalStartViewsHeight() const;
    // The action of the category buttons.
    void categorySelected(QAbstractButton* categoryButton);
    // Selects a category without loading anything; nothing when it is
    // selected already or out of range.
    void selectCategory(int index);
    // Rebuilds the preset grid of the selected effect.
    void buildViews();
    // The action of the preset buttons: tells the delegate, then frames it.
    void presetClicked(QAbstractButton* sender);
    // Frames the first preset button whose title equals the name without
    // regard to case; an empty name hides the frame; no match changes nothing.
    void setActiveImage(const QString& name);
    // The action of the delete buttons: tells the delegate, rebuilds the
    // grid and ends the delete mode.
    void deleteButtonClicked(QAbstractButton* sender);
    // The bar's edit button: turns the delete mode on or off.
    void switchEditMode();
    void cancel();

    int selectedEffect() const { return selectedEffect_; }
    bool isEditing() const { return isEditing_; }
    // The parts, for the window and the tests.
    const QList<QToolButton*>& categoryButtons() const { return categoryButtons_; }
    const QList<QToolButton*>& buttons() const { return buttons_; }
    const QList<QToolButton*>& deleteButtonList() const { return deleteButtonList_; }
    QScrollArea* scroller() const { return scroller_; }
    PresetCategoryListBorderView* borderView() const { return borderView_; }
    QToolButton* editButton() const { return editButton_; }
    QWidget* bottomBar() const { return bottomBar_; }

protected:
    void paintEvent(QPaintEvent* event) override;  // black
    void resizeEvent(QResizeEvent* event) override;

private:
    struct PresetWidgets {
        QToolButton* button;
        QToolButton* deleteButton;
        QLabel* name;
    };

    std::vector<GenericEffectController*> Effects() const;
    GenericEffectController* EffectAt(int index) const;
    // Each category button gets its effect's normal picture, the selected
    // one its active picture.
    void ShowCategoryPictures();
    // Places every part for the list's current size.
    void LayOut();
    void BuildBottomBar();
    void FrameButton(QAbstractButton* button);

    PresetListProtocol* delegate_ = nullptr;
    int selectedEffect_ = 0;
    bool isEditing_ = false;
    QList<QToolButton*> categoryButtons_;
    QScrollArea* scroller_ = nullptr;
    QWidget* bottomBar_ = nullptr;
    QToolButton* editButton_ = nullptr;
    PresetCategoryListDocView* document_ = nullptr;
    PresetCategoryListBorderView* borderView_ = nullptr;
    QPointer<QToolButton> framedButton_;
    QList<QToolButton*> buttons_;
    QList<QToolButton*> deleteButtonList_;
    std::vector<PresetWidgets> presets_;
};
