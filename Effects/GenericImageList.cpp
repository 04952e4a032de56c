/*
 * Builds the overlay thumbnail grid on demand and tracks which thumbnail is framed. buildViews
 * runs from showEvent. It reads the names from the "Thumbnail_<list>" resource folder, asks the
 * grid helpers for a document size and one position per name, and places a button at each position
 * inside a scroll area, with the frame starting over the first button. A click goes through
 * buttonSelected, which tells the delegate and then moves the frame; setActiveImage moves the
 * frame without telling anyone.
 */
#include "Effects/GenericImageList.h"

#include <QPaintEvent>
#include <QPainter>
#include <QPixmap>
#include <QScrollArea>
#include <QScrollBar>
#include <QToolButton>

#include "Looks/SxThumbnailGrid.h"
#include "Formats/SxPictureFiles.h"
#include "Foundation/SxFiles.h"
#include "Platform/SxQtResources.h"

namespace {

// Gap between the frame's outer edge and the button it marks; the blue outline is drawn at the
// same inset, so it lies on the button's own edge.
constexpr int kFrameInset = 3;

QString ThumbnailFolderName(const QString& list) { return QStringLiteral("Thumbnail_") + list; }

}  // namespace

GenericImageListDocView::GenericImageListDocView(QWidget* parent) : QWidget(parent) {}

GenericImageListBorderView::GenericImageListBorderView(QWidget* parent) : QWidget(parent) {
    // The frame is raised above the buttons, so without this it would swallow clicks meant for the
    // thumbnail it covers.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    // Leaves the inside unpainted so the framed thumbnail shows through.
    setAttribute(Qt::WA_NoSystemBackground);
}

void GenericImageListBorderView::paintEvent(QPaintEvent* event) {
    (void)event;
    QPainter painter(this);
    const QRectF bounds(0, 0, width(), height());
    // The pen is centered on the rectangle's edge, so the part of the white outline that falls
    // outside the widget is clipped.
    QPen pen(Qt::white, 4.0, Qt::SolidLine, Qt::SquareCap, Qt::MiterJoin);
    painter.setPen(pen);
    painter.setBrush(Qt::NoBrush);
    painter.drawRect(bounds);
    pen.setColor(Qt::blue);
    painter.setPen(pen);
    painter.drawRect(bounds.adjusted(kFrameInset, kFrameInset, -kFrameInset, -kFrameInset));
}

GenericImageList::GenericImageList(QWidget* parent) : QWidget(parent) {}

GenericImageList::~GenericImageList() = default;

QStringList GenericImageList::listEdgeImages() const {
    QStringList names;
    // With no list name there is no folder to read.
    if (list_.isEmpty()) return names;
    for (const std::string& name : SxListResourceImages(ThumbnailFolderName(list_).toStdString())) {
        names.append(QString::fromStdString(name));
    }
    return names;
}

void GenericImageList::buildViews() {
    // Once scroller_ exists, later calls do nothing, so a changed list name or width is never
    // picked up.
    if (scroller_ || list_.isEmpty()) return;

    const QStringList names = listEdgeImages();

    scroller_ = new QScrollArea(this);
    scroller_->setGeometry(0, 0, width(), height());
    scroller_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    scroller_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroller_->setFrameShape(QFrame::NoFrame);
    // Not resizable: the document keeps the grid's own size, and the vertical bar scrolls through
    // the rows.
    scroller_->setWidgetResizable(false);
    QPalette black = scroller_->palette();
    black.setColor(QPalette::Window, Qt::black);
    black.setColor(QPalette::Base, Qt::black);
    scroller_->setPalette(black);
    scroller_->setAutoFillBackground(true);
    scroller_->viewport()->setPalette(black);
    scroller_->viewport()->setAutoFillBackground(true);

    const int count = int(names.size());
    const SxThumbnailGrid grid = SxThumbnailGridLayout(width(), count);
    const std::vector<SxGridPosition> positions = SxThumbnailGridPositions(grid, width(), count);

    // Made without a parent; setWidget at the end hands it to the scroll area, which then owns it.
    auto* document = new GenericImageListDocView();
    document->resize(grid.documentWidth, grid.documentHeight);
    document->setPalette(black);
    document->setAutoFillBackground(true);

    const QString folder = QString::fromStdString(SxPlatform::ResourceDirectory()) + QLatin1Char('/') +
                           ThumbnailFolderName(list_);
    for (int i = 0; i < count; ++i) {
        const QString& name = names[i];
        const SxGridPosition p = positions[size_t(i)];
        auto* button = new QToolButton(document);
        button->setGeometry(p.x, p.y, kSxThumbnailSize, kSxThumbnailSize);
        // The title is the file name that buttonSelected passes on and setActiveImage matches; the
        // icon-only style keeps it off screen.
        button->setText(name);
        button->setToolTip(name);
        button->setToolButtonStyle(Qt::ToolButtonIconOnly);
        button->setIconSize(QSize(kSxThumbnailSize, kSxThumbnailSize));
        button->setStyleSheet(QStringLiteral("QToolButton { background: black; border: none; }"));
        const QImage picture = SxLoadNSImageNamed(folder + QLatin1Char('/') + name).image;
        // A picture that fails to load leaves the button without an icon, but it can still be
        // clicked.
        if (!picture.isNull()) button->setIcon(QIcon(QPixmap::fromImage(picture)));
        connect(button, &QToolButton::clicked, this, [this, button] { buttonSelected(button); });
        buttons_.append(button);
        // The frame is made once, over the first button, so a fresh grid shows the first thumbnail
        // framed until a click or setActiveImage moves it.
        if (i == 0) {
            borderView_ = new GenericImageListBorderView(document);
            borderView_->setGeometry(p.x - kFrameInset, p.y - kFrameInset, kSxThumbnailSize + 2 * kFrameInset,
                                     kSxThumbnailSize + 2 * kFrameInset);
            borderView_->raise();
        }
    }
    scroller_->setWidget(document);
    scroller_->show();
}

void GenericImageList::buttonSelected(QAbstractButton* sender) {
    if (!sender) return;
    const QString title = sender->text();
    // The delegate hears of the choice first; the frame moves even when no delegate is set.
    if (delegate_) delegate_->imageSelected(this, title);
    if (borderView_) {
        // Raising the frame again keeps it above buttons created after it.
        borderView_->setGeometry(sender->geometry().adjusted(-kFrameInset, -kFrameInset, kFrameInset, kFrameInset));
        borderView_->show();
        borderView_->raise();
    }
}

void GenericImageList::setActiveImage(const QString& name) {
    for (QToolButton* button : buttons_) {
        if (button->text().compare(name, Qt::CaseInsensitive) != 0) continue;
        if (borderView_) {
            borderView_->setGeometry(
                button->geometry().adjusted(-kFrameInset, -kFrameInset, kFrameInset, kFrameInset));
            borderView_->show();
            borderView_->raise();
            // Zero margins scroll only as far as needed to bring the frame into view.
            if (scroller_) scroller_->ensureWidgetVisible(borderView_, 0, 0);
        }
        return;
    }
    // An unknown name hides the frame, so no thumbnail looks chosen.
    if (borderView_) borderView_->hide();
}

void GenericImageList::paintEvent(QPaintEvent* event) {
    QPainter painter(this);
    // Keeps any strip the scroll area leaves uncovered black.
    painter.fillRect(event->rect(), Qt::black);
}

void GenericImageList::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // The first show is the point at which the host has given the widget its size.
    buildViews();
}

void GenericImageList::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // Only the scroll area follows the new size; the document and its buttons keep their first
    // layout.
    if (scroller_) scroller_->setGeometry(0, 0, width(), height());
}
