#pragma once
// The progress overlay: a short text with a busy indicator, shown over the
// document area before long work and hidden by the work's last step. While it
// is visible it swallows every click inside it (HUDView).

#include <QString>

#include "App/SmallViews.h"

class QLabel;
class QProgressBar;

// The texts the application shows.
namespace ProgressText {
inline const QString RenderingVelora = QStringLiteral("Rendering Velora...");
inline const QString Rendering = QStringLiteral("Rendering...");
inline const QString SavingDocument = QStringLiteral("Saving Document...");
inline const QString OpeningDocument = QStringLiteral("Opening Document...");
inline const QString FinishingExport = QStringLiteral("Finishing Export...");
}  // namespace ProgressText

class ProgressOverlay : public HUDView {
    Q_OBJECT
public:
    explicit ProgressOverlay(QWidget* parent = nullptr);

    // Starts the indicator, sets the text and shows the overlay (raised above
    // its siblings).
    void showHUD(const QString& text);
    // Stops the indicator and hides the overlay.
    void killHUD();

    QString text() const;
    bool animating() const { return animating_; }
    QLabel* hudText() const { return hudText_; }
    QProgressBar* progressBar() const { return progressBar_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QLabel* hudText_;
    QProgressBar* progressBar_;
    bool animating_ = false;
};
