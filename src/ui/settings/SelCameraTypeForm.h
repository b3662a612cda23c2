#pragma once
// "Select camera connection": which kind of camera takes the images. The APT item is not
// offered here (APT only reports its camera's state), so the choice is MaxIm DL (1) or an
// ASCOM-style camera, INDI or Alpaca (2).
#include "ui/i18n/FormBase.h"

#include <QDialog>

class QGroupBox;
class QPushButton;
class QRadioButton;

class TSelCameraTypeForm : public TFormBase<QDialog> {
    Q_OBJECT
public:
    // cameraType: in, the current kind (0 none: the first item is preselected); out, 1 or
    // 2 after OK, unchanged after Cancel.
    TSelCameraTypeForm(QWidget* owner, int& cameraType, const TProgramSettings& settings);

    QRadioButton* Item(int type) const;

protected:
    void showEvent(QShowEvent* event) override;

private:
    void UpdateOk();

    int& cameraType_;
    QGroupBox* group_;
    QRadioButton* maxim_;
    QRadioButton* ascom_;
    QRadioButton* apt_;
    QPushButton* okButton_;
};
