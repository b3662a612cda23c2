#pragma once
// "Advanced settings": the solver folder, the epoch of the solved coordinates, how the
// rotation is shown and whether earlier solutions are taken from the solve log. OK hands
// them to the settings store, which writes them at once.
#include "ui/i18n/FormBase.h"

#include <QDialog>

class QCheckBox;
class QLineEdit;
class QPushButton;
class QRadioButton;
class TSettingsStore;

class TAdvancedSettingsForm : public TFormBase<QDialog> {
    Q_OBJECT
public:
    TAdvancedSettingsForm(QWidget* owner, TSettingsStore& store);

    void accept() override;
    void ResetButtonClick();
    void HelpButtonClick();

protected:
    void RegisterDynTexts() override;
    void showEvent(QShowEvent* event) override;

private:
    TSettingsStore& store_;
    QLineEdit* dirEdit_ = nullptr;
    QPushButton* cancel_ = nullptr;
    QRadioButton* j2000_ = nullptr;
    QRadioButton* jnow_ = nullptr;
    QRadioButton* astrometry_ = nullptr;
    QRadioButton* posAngle_ = nullptr;
    QCheckBox* sexagesimal_ = nullptr;
    QCheckBox* ignoreLog_ = nullptr;
};
