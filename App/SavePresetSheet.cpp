/*
 * Builds the window-modal preset-naming dialog and turns its buttons and Escape into the
 * saveRequested and closeRequested signals; the application then calls showMessage to keep it open
 * with a reason, or end to hide it.
 */
#include "App/SavePresetSheet.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

SavePresetSheet::SavePresetSheet(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("SavePresetSheet"));
    setWindowTitle(tr("Save Preset"));
    setWindowModality(Qt::WindowModal);

    auto* column = new QVBoxLayout(this);
    column->addWidget(new QLabel(tr("Save the current settings as a preset named:"), this));
    savePresetTextField_ = new QLineEdit(this);
    savePresetTextField_->setObjectName(QStringLiteral("savePresetTextField"));
    savePresetTextField_->setAccessibleName(tr("Preset name"));
    savePresetTextField_->setMinimumWidth(260);
    column->addWidget(savePresetTextField_);
    message_ = new QLabel(this);
    message_->setObjectName(QStringLiteral("savePresetMessage"));
    message_->setTextFormat(Qt::PlainText);
    message_->setWordWrap(true);
    message_->hide();
    column->addWidget(message_);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    close_ = new QPushButton(tr("Close"), this);
    close_->setObjectName(QStringLiteral("savePresetClose"));
    // Only Save is the default button, so Return in the name field saves instead of closing.
    close_->setAutoDefault(false);
    save_ = new QPushButton(tr("Save"), this);
    save_->setObjectName(QStringLiteral("savePresetSave"));
    save_->setDefault(true);
    buttons->addWidget(close_);
    buttons->addWidget(save_);
    column->addLayout(buttons);

    // The text goes out as typed, empty or all spaces included; judging the name is left to the
    // receiver.
    connect(save_, &QPushButton::clicked, this, [this] { emit saveRequested(savePresetTextField_->text()); });
    connect(close_, &QPushButton::clicked, this, [this] { emit closeRequested(); });
}

void SavePresetSheet::begin() {
    savePresetTextField_->clear();
    message_->clear();
    message_->hide();
    // open returns at once; focus is set after it so that it lands in the field of the sheet now
    // shown.
    open();
    savePresetTextField_->setFocus();
}

// Uses done directly, because reject is overridden to only emit closeRequested and would not hide
// the sheet.
void SavePresetSheet::end() { QDialog::done(QDialog::Accepted); }

void SavePresetSheet::showMessage(const QString& text) {
    message_->setText(text);
    message_->setVisible(!text.isEmpty());
    savePresetTextField_->setFocus();
    // Selecting the refused name lets the next typing replace it.
    savePresetTextField_->selectAll();
}

void SavePresetSheet::reject() { emit closeRequested(); }
