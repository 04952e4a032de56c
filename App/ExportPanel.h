#pragma once
// The export panel: a window-modal file dialog with the picture types (JPEG
// preselected, PNG, TIFF) and, below it, the options of the chosen type (the
// JPEG quality, the TIFF compression).

#include <QPointer>
#include <QWidget>

#include "App/PictureExport.h"

class QComboBox;
#include <QFileDialog>
class QLabel;
class QSlider;
class QStackedWidget;

// The options area: one page per type.
class ExportOptionsWidget : public QWidget {
    Q_OBJECT
public:
    explicit ExportOptionsWidget(QWidget* parent = nullptr);

    // Shows the page of `type`; the options keep their values across types.
    void setType(ExportType type);
    ExportOptions options() const;

    QSlider* qualitySlider() const { return quality_; }
    QComboBox* tiffCompression() const { return compression_; }
    QStackedWidget* pages() const { return pages_; }

private:
    ExportType type_ = ExportType::Jpeg;
    QStackedWidget* pages_;
    QSlider* quality_;
    QLabel* qualityValue_;
    QComboBox* compression_;
};

class ExportPanel : public ExportChooser {
public:
    // The dialogs are window-modal sheets of `window`.
    explicit ExportPanel(QWidget* window) : window_(window) {}

    void chooseExportFile(const QString& startFolder, const QString& proposedName, Finished finished) override;

    // The open dialog, if any (for tests).
    QFileDialog* dialog() const { return dialog_; }

private:
    QWidget* window_;
    QPointer<QFileDialog> dialog_;
};
