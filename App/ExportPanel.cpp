/*
 * Builds the export save dialog: a file dialog with one name filter per export type and, below it,
 * an options row whose stacked pages (JPEG quality slider, a PNG page with no options, TIFF
 * compression) follow the selected filter. When the dialog finishes, the callback gets null on a
 * cancel or an empty file name; otherwise it gets the options, the type, and the path with that
 * type's extension. The dialog deletes itself on close and opens window-modal without blocking, so
 * chooseExportFile returns before any choice is made.
 */
#include "App/ExportPanel.h"

#include <QComboBox>
#include <QDir>
#include <QFileDialog>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QSlider>
#include <QStackedWidget>


// ---- Options ----

ExportOptionsWidget::ExportOptionsWidget(QWidget* parent) : QWidget(parent) {
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    pages_ = new QStackedWidget(this);
    layout->addWidget(pages_);

    auto* jpeg = new QWidget(pages_);
    auto* jpegRow = new QHBoxLayout(jpeg);
    jpegRow->setContentsMargins(0, 0, 0, 0);
    jpegRow->addWidget(new QLabel(tr("Quality:"), jpeg));
    quality_ = new QSlider(Qt::Horizontal, jpeg);
    quality_->setRange(0, 100);
    quality_->setValue(ExportOptions::kDefaultJpegQuality);
    jpegRow->addWidget(quality_, 1);
    qualityValue_ = new QLabel(QString::number(quality_->value()), jpeg);
    // Reserving the width of "1000" keeps the slider's length steady while the number shown beside
    // it runs from 0 to 100.
    qualityValue_->setMinimumWidth(qualityValue_->fontMetrics().horizontalAdvance(QStringLiteral("1000")));
    jpegRow->addWidget(qualityValue_);
    connect(quality_, &QSlider::valueChanged, qualityValue_, [this](int value) { qualityValue_->setNum(value); });

    auto* png = new QWidget(pages_);
    auto* pngRow = new QHBoxLayout(png);
    pngRow->setContentsMargins(0, 0, 0, 0);
    pngRow->addWidget(new QLabel(tr("No options"), png));

    auto* tiff = new QWidget(pages_);
    auto* tiffRow = new QHBoxLayout(tiff);
    tiffRow->setContentsMargins(0, 0, 0, 0);
    tiffRow->addWidget(new QLabel(tr("Compression:"), tiff));
    compression_ = new QComboBox(tiff);
    compression_->addItem(tr("None"), int(ExportOptions::TiffNone));
    compression_->addItem(tr("LZW"), int(ExportOptions::TiffLzw));
    // Looking LZW up by its item data rather than by position keeps it the default even if the
    // items are reordered.
    compression_->setCurrentIndex(compression_->findData(int(ExportOptions::TiffLzw)));
    tiffRow->addWidget(compression_, 1);

    // Pages in the order of ExportTypes().
    pages_->addWidget(jpeg);
    pages_->addWidget(png);
    pages_->addWidget(tiff);
    setType(ExportType::Jpeg);
}

void ExportOptionsWidget::setType(ExportType type) {
    type_ = type;
    const auto& types = ExportTypes();
    // The page whose index matches the type's position in ExportTypes() is shown; a type missing
    // from the list leaves the current page in place, though type_ still changes.
    for (size_t i = 0; i < types.size(); ++i) {
        if (types[i] == type) pages_->setCurrentIndex(int(i));
    }
}

ExportOptions ExportOptionsWidget::options() const {
    ExportOptions options;
    options.type = type_;
    // Both controls are read whatever the type, so the options always carry the quality and the
    // compression together.
    options.jpegQuality = quality_->value();
    options.tiffCompression = compression_->currentData().toInt();
    return options;
}

// ---- Panel ----

void ExportPanel::chooseExportFile(const QString& startFolder, const QString& proposedName, Finished finished) {
    QStringList filters;
    for (ExportType type : ExportTypes()) filters << ExportNameFilter(type);
    // The file dialog is parented to window_ and deletes itself on close, so nothing here frees
    // it.
    auto* dialog = new QFileDialog(window_, QObject::tr("Export Picture"), startFolder);
    dialog_ = dialog;
    dialog->setObjectName(QStringLiteral("exportPanel"));
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    // The platform's own dialog takes no options area.
    dialog->setOption(QFileDialog::DontUseNativeDialog);
    dialog->setAcceptMode(QFileDialog::AcceptSave);
    dialog->setFileMode(QFileDialog::AnyFile);
    dialog->setNameFilters(filters);
    dialog->selectNameFilter(ExportNameFilter(ExportType::Jpeg));
    dialog->setWindowModality(Qt::WindowModal);
    if (!startFolder.isEmpty()) dialog->setDirectory(startFolder);
    dialog->selectFile(proposedName);

    auto* options = new ExportOptionsWidget(dialog);
    // The options widget is added as a new last row spanning every column of the dialog's grid
    // layout.
    if (auto* grid = qobject_cast<QGridLayout*>(dialog->layout())) {
        grid->addWidget(options, grid->rowCount(), 0, 1, grid->columnCount());
    } else {
        options->hide();  // a dialog laid out otherwise keeps the default options
    }
    // Choosing another filter switches the options page; the type is worked out again from the
    // file name when the dialog is accepted.
    QObject::connect(dialog, &QFileDialog::filterSelected, options,
                     [options](const QString& filter) { options->setType(ExportTypeForNameFilter(filter)); });

    QObject::connect(dialog, &QFileDialog::finished, dialog,
                     [dialog, options, finished = std::move(finished)](int result) {
                         const QStringList files = dialog->selectedFiles();
                         // A rejected dialog, no selection, or an empty first file name all report
                         // null to the callback.
                         if (result != QDialog::Accepted || files.isEmpty() || files.first().isEmpty()) {
                             finished(nullptr);
                             return;
                         }
                         ExportChoice choice;
                         choice.options = options->options();
                         // A typed known extension chooses the type and keeps the
                         // name; otherwise the selected type's extension is added.
                         choice.options.type = ExportTypeForPath(
                             files.first(), ExportTypeForNameFilter(dialog->selectedNameFilter()));
                         choice.path = ExportPathWithExtension(files.first(), choice.options.type);
                         finished(&choice);
                     });
    // open() returns at once; the result arrives only through the finished connection above.
    dialog->open();
}
