#pragma once
// The about window: the program's name and version, its legal notices, the maker's web
// page and the credits.
#include "ui/i18n/FormBase.h"

#include <QDialog>

class TAboutForm : public TFormBase<QDialog> {
    Q_OBJECT
public:
    TAboutForm(QWidget* owner, const TProgramSettings& settings);
    static QString CreditsText();
};
