#pragma once
// The main window's image file row: "Image file", the field with the file the user means,
// and the button that chooses one. It says what the user does with the field; the frame
// decides what follows (the stored solution, the buttons).
#include <QWidget>

class QLineEdit;
class QToolButton;

class TImageFileBar : public QWidget {
    Q_OBJECT
public:
    explicit TImageFileBar(QWidget* parent);

    QString File() const;
    // The file chosen: the field says it, and what follows a change of file follows.
    void SetFile(const QString& path);
    // A text in the field that is not a change of file (an exposure under way, the file
    // before it, a command-line run's words): nothing follows it.
    void ShowQuietly(const QString& text);
    void SetFieldEnabled(bool enabled);
    void SetChooseEnabled(bool enabled);
    // The field itself, for the windows that fill it with a file they choose.
    QLineEdit* Field() const { return fileEdit_; }

signals:
    void chooseClicked();
    // The text changed (by the user or by SetFile).
    void fileChanged();
    // The user typed into the field.
    void fileEdited();
    // The user confirmed the field (Return, or left it).
    void fileConfirmed();

private:
    QLineEdit* fileEdit_ = nullptr;
    QToolButton* openFileButton_ = nullptr;
};
