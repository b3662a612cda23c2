#pragma once
// "Near plate solve": asked before the user's solve while a mount is connected and reports
// a position. Near mode searches around the mount's position within a radius (and falls
// back to a blind solve); blind mode ignores the mount. The window keeps the hint it made:
// the caller puts it into the solve request.
#include "ui/i18n/FormBase.h"

#include <QDialog>

class QGroupBox;
class QLabel;
class QPlainTextEdit;
class QRadioButton;
class QSpinBox;
class TSettingsStore;

class TNearSolveForm : public TFormBase<QDialog> {
    Q_OBJECT
public:
    // mountRA, mountDec: the mount's last read position (degrees).
    TNearSolveForm(QWidget* owner, TSettingsStore& store, double mountRA, double mountDec);

    // The hint after OK (radius 0 in blind mode); all 0 before.
    double NearRA() const { return nearRA_; }
    double NearDec() const { return nearDec_; }
    double NearRadius() const { return nearRadius_; }
    // The radius position, also while blind mode shows none.
    int Position() const { return position_; }

    QRadioButton* NearButton() const { return near_; }
    QRadioButton* BlindButton() const { return blind_; }
    QSpinBox* RadiusEdit() const { return radius_; }
    QPlainTextEdit* MemoHelp() const { return memo_; }

    void accept() override;

protected:
    void RegisterDynTexts() override;
    void showEvent(QShowEvent* event) override;

private:
    void SelectNear();
    void SelectBlind();
    void PositionChanged(int value);

    TSettingsStore& store_;
    double mountRA_;
    double mountDec_;
    double nearRA_ = 0;
    double nearDec_ = 0;
    double nearRadius_ = 0;
    int position_ = 10;
    bool blindMode_ = false;
    QGroupBox* mode_ = nullptr;
    QRadioButton* near_ = nullptr;
    QRadioButton* blind_ = nullptr;
    QSpinBox* radius_ = nullptr;
    QLabel* labRadius1_ = nullptr;
    QLabel* labRadius2_ = nullptr;
    QPlainTextEdit* memo_ = nullptr;
};
