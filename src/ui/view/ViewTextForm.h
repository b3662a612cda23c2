#pragma once
// The text viewer: a read-only page of text. Given lines and a title it shows them (the
// solver's log, the WCS header, a help text) in a fixed-pitch font; given none it shows
// the program's usage notes, which are translated like any other text of a window.
#include "ui/i18n/FormBase.h"

#include <QDialog>
#include <QStringList>

#include <optional>

class QPlainTextEdit;

class TViewTextForm : public TFormBase<QDialog> {
    Q_OBJECT
public:
    TViewTextForm(QWidget* owner, std::optional<QStringList> lines, const QString& title,
                  const TProgramSettings& settings);

    QPlainTextEdit* Memo() const { return memo_; }
    // The usage notes the viewer shows when it is given no lines.
    static QString UsageText();

protected:
    void showEvent(QShowEvent* event) override;

private:
    QPlainTextEdit* memo_ = nullptr;
    std::optional<QStringList> lines_;
    QString title_;
};
