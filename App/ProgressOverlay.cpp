/*
 * A HUD with a centred label over a progress bar. showHUD switches the bar to busy mode and raises
 * the overlay; killHUD puts back the idle 0..1 range and hides it. paintEvent draws only the dark
 * panel, and the child widgets draw the text and bar over it.
 */
#include "App/ProgressOverlay.h"

#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QProgressBar>
#include <QVBoxLayout>

#include <algorithm>

#include "Foundation/SxTrace.h"

ProgressOverlay::ProgressOverlay(QWidget* parent) : HUDView(parent) {
    auto* column = new QVBoxLayout(this);
    column->setAlignment(Qt::AlignCenter);
    hudText_ = new QLabel(this);
    hudText_->setAlignment(Qt::AlignCenter);
    hudText_->setStyleSheet(QStringLiteral("QLabel { color: white; font-weight: bold; }"));
    progressBar_ = new QProgressBar(this);
    progressBar_->setTextVisible(false);
    progressBar_->setFixedWidth(160);
    // 0..1 is the idle, non-busy range, which killHUD restores.
    progressBar_->setRange(0, 1);
    column->addWidget(hudText_, 0, Qt::AlignHCenter);
    column->addWidget(progressBar_, 0, Qt::AlignHCenter);
    // Hidden until the first showHUD.
    hide();
}

void ProgressOverlay::showHUD(const QString& text) {
    // An empty range makes the bar a moving busy indicator.
    progressBar_->setRange(0, 0);
    animating_ = true;
    hudText_->setText(text);
    raise();
    show();
}

void ProgressOverlay::killHUD() {
    progressBar_->setRange(0, 1);
    progressBar_->setValue(0);
    animating_ = false;
    hide();
}

QString ProgressOverlay::text() const { return hudText_->text(); }

void ProgressOverlay::paintEvent(QPaintEvent*) {
    // A dark rounded panel behind the text and the indicator.
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // The panel is at most 240x90, smaller in a smaller overlay, and centred: a 400x300 overlay
    // puts it at 80,105.
    const QSize box(std::min(width(), 240), std::min(height(), 90));
    const QRectF panel(QPointF((width() - box.width()) / 2.0, (height() - box.height()) / 2.0), QSizeF(box));
    QPainterPath path;
    path.addRoundedRect(panel, 10, 10);
    painter.fillPath(path, QColor(0, 0, 0, 170));
    SxPlatform::TraceEvent("overlay.frame");
}
