#pragma once
// The sheet that names a new preset: a name field, a line for the reason a
// name was not taken, and Save and Close buttons. It only collects the name:
// Save sends saveRequested with the field's text and Close (or Escape)
// closeRequested; the application decides whether the sheet ends.

#include <QDialog>

class QLabel;
class QLineEdit;
class QPushButton;

class SavePresetSheet : public QDialog {
    Q_OBJECT

public:
    explicit SavePresetSheet(QWidget* parent = nullptr);

    // Empties the field and the message and shows the sheet, modal to its
    // window; returns at once.
    void begin();
    // Hides the sheet.
    void end();
    void showMessage(const QString& text);

    QLineEdit* nameField() const { return savePresetTextField_; }
    QLabel* messageLabel() const { return message_; }
    QPushButton* saveButton() const { return save_; }
    QPushButton* closeButton() const { return close_; }

signals:
    void saveRequested(const QString& name);
    void closeRequested();

protected:
    // Escape and the window's close button ask to close; the application ends it.
    void reject() override;

private:
    QLineEdit* savePresetTextField_ = nullptr;
    QLabel* message_ = nullptr;
    QPushButton* save_ = nullptr;
    QPushButton* close_ = nullptr;
};
