#pragma once
// The scrolling grid of picture thumbnails from which the user picks an
// effect's overlay picture. The thumbnails come from the resource folder
// "Thumbnail_<list>"; each is a 100 x 100 button whose title is the picture's
// file name, and a white and blue frame marks the selected one. A click goes
// to the delegate as imageSelected(list, title).
//
// The grid is laid out once, from the widget's width when it is first shown
// (or when buildViews is called), in as many columns as fit and at least one;
// later changes of the list name or the width do not lay it out again, so a
// host gives the list its size before showing it.

#include <QList>
#include <QString>
#include <QStringList>
#include <QWidget>

class QAbstractButton;
class QScrollArea;
class QToolButton;
class GenericImageList;

// The message a thumbnail list sends to its effect. Empty default body.
class GenericImageListProtocol {
public:
    virtual ~GenericImageListProtocol() = default;
    // `title` is the clicked thumbnail's file name ("0a-none.png" included:
    // the effect decides what a name means).
    virtual void imageSelected(GenericImageList* list, const QString& title) {
        (void)list;
        (void)title;
    }
};

// The scrolled document holding the buttons (rows run downward from the top).
class GenericImageListDocView : public QWidget {
    Q_OBJECT
public:
    explicit GenericImageListDocView(QWidget* parent = nullptr);
};

// The selection frame: a white outline of width 4 on its bounds and a blue
// one inset by 3, the inside left clear. Clicks pass through it to the
// thumbnail it frames.
class GenericImageListBorderView : public QWidget {
    Q_OBJECT
public:
    explicit GenericImageListBorderView(QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;
};

class GenericImageList : public QWidget {
    Q_OBJECT

public:
    explicit GenericImageList(QWidget* parent = nullptr);
    ~GenericImageList() override;

    // The list name ("Overlays", "OldBorders"); empty for none.
    QString list() const { return list_; }
    void setList(const QString& list) { list_ = list; }
    // Not owned.
    GenericImageListProtocol* delegate() const { return delegate_; }
    void setDelegate(GenericImageListProtocol* delegate) { delegate_ = delegate; }

    // The picture names in the thumbnail folder (endings ".jpg", ".JPG",
    // ".png", ".PNG" exactly), sorted without regard to case.
    QStringList listEdgeImages() const;
    // Lays out the grid; does nothing when it is laid out already or there
    // is no list name.
    void buildViews();
    // The action of every thumbnail button: tells the delegate, then frames
    // the button.
    void buttonSelected(QAbstractButton* sender);
    // Frames the first button whose title equals the name without regard to
    // case and scrolls it into view; hides the frame when there is none.
    void setActiveImage(const QString& name);

    // The grid's parts, null or empty until the grid is laid out.
    QScrollArea* scroller() const { return scroller_; }
    const QList<QToolButton*>& buttons() const { return buttons_; }
    GenericImageListBorderView* borderView() const { return borderView_; }

protected:
    void paintEvent(QPaintEvent* event) override;  // black
    void showEvent(QShowEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    GenericImageListProtocol* delegate_ = nullptr;
    QString list_;
    QScrollArea* scroller_ = nullptr;
    GenericImageListBorderView* borderView_ = nullptr;
    QList<QToolButton*> buttons_;
};
