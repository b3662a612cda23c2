#pragma once
// "Telescope / Mount Keypad": type a sky position and synchronise the mount to it or slew
// the mount there, while the mount's current position is shown ten times a second. When
// the main window holds a solved image, the new position starts as the solved centre, so
// synchronising the mount to the image takes two clicks. After a sync or a slew the
// position the mount now points at becomes the hint of the next solve.
//
// The window's own state (PadState) says what it asked the mount to do: nothing, a sync, a
// slew, or the stop of that slew. Abort stops the slew at once; the window cannot close
// while the mount it set moving may still move.
#include "solver/NearHint.h"
#include "ui/i18n/FormBase.h"

#include <QDialog>

class QComboBox;
class QLineEdit;
class QPushButton;
class QTimer;
class TMount;
class TFilteredComboBox;
struct TSolverOutput;

class TMountPadForm : public TFormBase<QDialog> {
    Q_OBJECT
public:
    // result: the main window's current solve result, read on every tick. nextHint: the
    // hint of the program's next solve (the session's), whose position the pad sets.
    TMountPadForm(QWidget* owner, const TSolverOutput& result, const TProgramSettings& settings,
                  TMount& mount, TNearHint& nextHint);

    // The new position typed (degrees); false, after "ErrGetDta", when a field is not a
    // whole number.
    bool ReadNewPosition(double& ra, double& dec);
    // Empties a number field whose text is not one of its items (leaving the field).
    static void CBNumCheckExit(QComboBox* field);
    enum class PadState { Idle, Syncing, Slewing, Stopping };
    PadState State() const { return state_; }
    bool IsSlewing() const { return state_ == PadState::Slewing || state_ == PadState::Stopping; }
    int IdleTimerInterval() const;

signals:
    // A sync or slew started from the window has ended.
    void mountCommandFinished(bool ok);

protected:
    void RegisterDynTexts() override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

public slots:
    void reject() override;

private:
    void RefreshPosition();
    void ShowCurrentPosition();
    void SyncButtonClick();
    void SlewButtonClick();
    void AbortButtonClick();
    void EndSlew(bool ok);
    QList<TFilteredComboBox*> NumberFields() const;

    const TSolverOutput& result_;
    TMount& mount_;
    TNearHint& nextHint_;
    bool ticking_ = false;
    PadState state_ = PadState::Idle;

    QLineEdit *raHour_, *raMin_, *raSec_, *decNS_, *decDeg_, *decMin_, *decSec_;
    TFilteredComboBox *cbRaHour_, *cbRaMin_, *cbRaSec_, *cbDecDeg_, *cbDecMin_, *cbDecSec_;
    QComboBox* cbDecSign_;
    QPushButton *syncButton_, *slewButton_, *cancelButton_, *abortButton_;
    QTimer* idleTimer_;
};

// Shows the keypad beside the owner (the main window), or brings the open one forward; it
// frees itself when closed.
TMountPadForm* OpenMountPad(QWidget* owner, const TSolverOutput& result, const TProgramSettings& settings,
                            TMount& mount, TNearHint& nextHint);
