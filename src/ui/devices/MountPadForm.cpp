/*
 * Builds the mount keypad: read-only fields with the mount's current position, number boxes for a
 * new RA and Dec, and buttons that sync or slew the mount there. While the window is shown, a 100
 * ms timer runs RefreshPosition. It fills an empty target from a solved result, then asks the
 * mount for its position and shows it when the answer comes, with one request out at a time. Sync
 * and slew confirm, read the target through ReadAngleBoxes and hold state_ out of Idle until the
 * mount's callback. A slew swaps Close for Abort and blocks closing; a successful sync and every
 * slew end write nextHint_.
 */
#include "ui/devices/MountPadForm.h"

#include "astro/AngleText.h"
#include "ui/i18n/AngleBoxes.h"
#include "ui/controls/FilteredComboBox.h"
#include "devices/Mount.h"
#include "i18n/TextKind.h"
#include "platform/MessageBox.h"
#include "settings/ProgramSettings.h"
#include "solver/SolverOutput.h"
#include "ui/i18n/FormWidgets.h"

#include <QCloseEvent>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QShowEvent>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>

namespace {

// The run-time texts: each with its kind, stored translation key, English text and caption.
const TTextRow ConfirmSync{tkMessage, "ConfSync",
    "Confirm mount synchronization with new coordinates?", "Warning"};
const TTextRow ConfirmSlew{tkMessage, "ConfSlew",
    "Confirm slewing mount to the new coordinates?", "Warning"};
const TTextRow FieldUnreadable{tkMessage, "ErrGetDta", "Error getting data of text box", "Error"};
const TTextRow TargetRightAscensionField{tkText, "FieldTgtRa", "Target right ascension", ""};
const TTextRow TargetDeclinationField{tkText, "FieldTgtDec", "Target declination", ""};

}  // namespace

namespace {

// A field of the mount's position.
QLineEdit* makeShown(const char* name, QWidget* parent)
{
    QLineEdit* edit = FormWidgets::DataEdit(name, parent, false);
    edit->setMaximumWidth(48);
    edit->setAlignment(Qt::AlignCenter);
    return edit;
}

TFilteredComboBox* makeNumber(const char* name, QWidget* parent)
{
    auto* box = new TFilteredComboBox(parent);
    box->setObjectName(QLatin1String(name));
    box->setEditable(true);
    box->setInsertPolicy(QComboBox::NoInsert);
    box->SetCharFilter(chNumber);
    return box;
}

// Example: last 23 gives items 00 to 23, so an item's index equals its number, as selectNumber and
// CBNumCheckExit expect. No selection and empty text leave the box unset for RefreshPosition.
void fillNumbers(QComboBox* box, int last)
{
    box->clear();
    for (int i = 0; i <= last; ++i)
        box->addItem(QString::asprintf("%02d", i));
    box->setCurrentIndex(-1);
    box->setEditText(QString());
}

void selectNumber(QComboBox* box, const QString& digits)
{
    bool ok = false;
    const int n = digits.toInt(&ok);
    // "07" selects index 7; digits that do not parse or fall outside the items leave the box as it
    // was.
    if (ok && n >= 0 && n < box->count())
        box->setCurrentIndex(n);
}

}  // namespace

TMountPadForm::TMountPadForm(QWidget* owner, const TSolverOutput& result,
                             const TProgramSettings& settings, TMount& mount, TNearHint& nextHint)
    : TFormBase(settings, owner), result_(result), mount_(mount), nextHint_(nextHint)
{
    setObjectName(QStringLiteral("MountPadForm"));
    setWindowTitle(QStringLiteral("Telescope / Mount Keypad"));

    QGroupBox* current = FormWidgets::Group("GBCurrent", QStringLiteral("Mount position"), this);
    raHour_ = makeShown("RaHourEdit", current);
    raMin_ = makeShown("RaMinEdit", current);
    raSec_ = makeShown("RaSecEdit", current);
    decNS_ = makeShown("DecNSEdit", current);
    decDeg_ = makeShown("DecDegEdit", current);
    decMin_ = makeShown("DecMinEdit", current);
    decSec_ = makeShown("DecSecEdit", current);
    auto* cg = new QGridLayout(current);
    QLabel* raLabel = FormWidgets::Label("LabRa", QStringLiteral("RA (h m s)"), current);
    QLabel* decLabel = FormWidgets::Label("LabDec", QStringLiteral("Dec (\u00B0 ' \")"), current);
    cg->addWidget(raLabel, 0, 0);
    cg->addWidget(raHour_, 0, 2);
    cg->addWidget(raMin_, 0, 3);
    cg->addWidget(raSec_, 0, 4);
    cg->addWidget(decLabel, 1, 0);
    cg->addWidget(decNS_, 1, 1);
    cg->addWidget(decDeg_, 1, 2);
    cg->addWidget(decMin_, 1, 3);
    cg->addWidget(decSec_, 1, 4);

    QGroupBox* target = FormWidgets::Group("GBNew", QStringLiteral("New position"), this);
    cbRaHour_ = makeNumber("CBRaHour", target);
    cbRaMin_ = makeNumber("CBRaMin", target);
    cbRaSec_ = makeNumber("CBRaSec", target);
    cbDecSign_ = new QComboBox(target);
    cbDecSign_->setObjectName(QStringLiteral("CBDecSign"));
    cbDecSign_->addItems({QStringLiteral("N"), QStringLiteral("S")});
    cbDecDeg_ = makeNumber("CBDecDeg", target);
    cbDecMin_ = makeNumber("CBDecMin", target);
    cbDecSec_ = makeNumber("CBDecSec", target);
    auto* tg = new QGridLayout(target);
    QLabel* raNew = FormWidgets::Label("LabNewRa", QStringLiteral("RA (h m s)"), target);
    QLabel* decNew = FormWidgets::Label("LabNewDec", QStringLiteral("Dec (\u00B0 ' \")"), target);
    tg->addWidget(raNew, 0, 0);
    tg->addWidget(cbRaHour_, 0, 2);
    tg->addWidget(cbRaMin_, 0, 3);
    tg->addWidget(cbRaSec_, 0, 4);
    tg->addWidget(decNew, 1, 0);
    tg->addWidget(cbDecSign_, 1, 1);
    tg->addWidget(cbDecDeg_, 1, 2);
    tg->addWidget(cbDecMin_, 1, 3);
    tg->addWidget(cbDecSec_, 1, 4);

    syncButton_ = FormWidgets::Button("SyncButton", QStringLiteral("Synchronize mount"), this);
    slewButton_ = FormWidgets::Button("SlewButton", QStringLiteral("Slew to target"), this);
    cancelButton_ = FormWidgets::Button("CancelButton", QStringLiteral("Close"), this);
    abortButton_ = FormWidgets::Button("AbortButton", QStringLiteral("Abort "), this);
    abortButton_->setToolTip(QStringLiteral("Abort the current processing"));
    // The abort button takes the close button's place while a slew runs.
    QHBoxLayout* buttons = FormWidgets::ButtonRow({syncButton_, slewButton_}, {cancelButton_, abortButton_});

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(current);
    layout->addWidget(target);
    layout->addLayout(buttons);

    idleTimer_ = new QTimer(this);
    idleTimer_->setObjectName(QStringLiteral("IdleTimer"));
    idleTimer_->setInterval(100);
    connect(idleTimer_, &QTimer::timeout, this, &TMountPadForm::RefreshPosition);
    connect(syncButton_, &QPushButton::clicked, this, &TMountPadForm::SyncButtonClick);
    connect(slewButton_, &QPushButton::clicked, this, &TMountPadForm::SlewButtonClick);
    connect(cancelButton_, &QPushButton::clicked, this, &TMountPadForm::reject);
    connect(abortButton_, &QPushButton::clicked, this, &TMountPadForm::AbortButtonClick);
    // The form sees each box's FocusOut before the box does, so CBNumCheckExit has cleared a
    // number not in the list before the box runs its own check.
    for (TFilteredComboBox* field : NumberFields())
        field->installEventFilter(this);
}

QList<TFilteredComboBox*> TMountPadForm::NumberFields() const
{
    return {cbRaHour_, cbRaMin_, cbRaSec_, cbDecDeg_, cbDecMin_, cbDecSec_};
}

int TMountPadForm::IdleTimerInterval() const
{
    return idleTimer_->interval();
}

void TMountPadForm::RegisterDynTexts()
{
    AddDynText(ConfirmSync);
    AddDynText(ConfirmSlew);
    // Kept for translations made before the refusals named the field and the reason.
    AddDynText(FieldUnreadable);
    AddDynText(TargetRightAscensionField);
    AddDynText(TargetDeclinationField);
    RegisterAngleBoxTexts(Duties());
}

void TMountPadForm::showEvent(QShowEvent* event)
{
    TFormBase::showEvent(event);
    if (event->spontaneous())
        return;
    fillNumbers(cbRaHour_, 23);
    fillNumbers(cbDecDeg_, 89);
    for (QComboBox* box : {static_cast<QComboBox*>(cbRaMin_), static_cast<QComboBox*>(cbRaSec_),
                           static_cast<QComboBox*>(cbDecMin_), static_cast<QComboBox*>(cbDecSec_)})
        fillNumbers(box, 59);
    // No hemisphere is chosen until a position fills it.
    cbDecSign_->setCurrentIndex(-1);
    // Each show starts in the idle layout, with Close shown and Abort hidden.
    abortButton_->hide();
    cancelButton_->show();
    cancelButton_->setFocus();
    idleTimer_->start();
}

void TMountPadForm::hideEvent(QHideEvent* event)
{
    // The timer stops while the window is hidden, so no position requests are made for a window
    // nobody sees.
    idleTimer_->stop();
    TFormBase::hideEvent(event);
}

void TMountPadForm::closeEvent(QCloseEvent* event)
{
    // A running slew is stopped with Abort first: the window must not go while the mount
    // still moves with nobody able to stop it.
    if (IsSlewing()) {
        // Ignoring the event keeps the window open while IsSlewing reports true.
        event->ignore();
        return;
    }
    TFormBase::closeEvent(event);
}

void TMountPadForm::reject()
{
    // Escape and Close both go through reject, and they are ignored the same way while IsSlewing
    // holds.
    if (IsSlewing())
        return;
    TFormBase::reject();
}

bool TMountPadForm::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::FocusOut)
        if (auto* field = qobject_cast<QComboBox*>(watched))
            CBNumCheckExit(field);
    return TFormBase::eventFilter(watched, event);
}

void TMountPadForm::CBNumCheckExit(QComboBox* field)
{
    const QString text = field->currentText();
    if (text.isEmpty())
        return;
    bool ok = false;
    const int n = text.trimmed().toInt(&ok);
    // Example: "7" parses to 7 and finds item "07", so it stays; "75" in a minutes box finds no
    // "75" and the box is cleared, as is any text that is not a whole number.
    if (!ok || n < 0 || field->findText(QString::asprintf("%02d", n)) < 0) {
        field->setCurrentIndex(-1);
        field->setEditText(QString());
    }
}

void TMountPadForm::RefreshPosition()
{
    // ticking_ stays set while a position request is out, so the 100 ms timer does not stack
    // requests on a slow mount.
    if (ticking_)
        return;
    const QList<TFilteredComboBox*> fields = NumberFields();
    // The solved position fills the target only while every number box is empty, so it does not
    // replace what the user typed or picked.
    const bool newEmpty = std::all_of(fields.cbegin(), fields.cend(),
                                      [](const TFilteredComboBox* f) { return f->currentText().isEmpty(); });
    if (result_.Status == SolveStatus::Solved && newEmpty) {
        // RightAscension is in degrees, so dividing by 15 gives hours; the text is read as hh, mm,
        // ss from its first six characters.
        const QString t = HoursToHMS(result_.RightAscension / 15.0, QString(), QString());
        selectNumber(cbRaHour_, t.mid(0, 2));
        selectNumber(cbRaMin_, t.mid(2, 2));
        selectNumber(cbRaSec_, t.mid(4, 2));
        // The Dec text is read with its sign at position 0 and dd, mm, ss after it; a leading '-'
        // selects S.
        const QString d = DegToDMS(result_.Declination, QString(), QString(), true, false);
        selectNumber(cbDecDeg_, d.mid(1, 2));
        selectNumber(cbDecMin_, d.mid(3, 2));
        selectNumber(cbDecSec_, d.mid(5, 2));
        cbDecSign_->setCurrentIndex(d.startsWith(QLatin1Char('-')) ? 1 : 0);
    }
    // Without a configured mount or a connection, the target can still be filled, but no position
    // is asked for.
    if (Settings().Mount.isEmpty() || !mount_.IsConnected())
        return;
    ticking_ = true;
    QPointer<TMountPadForm> self(this);
    // The callback's flag is not checked: what is shown is whatever mount_.RA and Dec hold
    // afterwards. self guards against the window being deleted before the mount answers.
    mount_.ReadPosition([self](bool) {
        if (!self)
            return;
        self->ticking_ = false;
        if (self->isVisible())
            self->ShowCurrentPosition();
    });
}

void TMountPadForm::ShowCurrentPosition()
{
    // A position of exactly RA 0 and Dec 0 is not shown, and the fields keep their previous text.
    if (mount_.RA == 0 && mount_.Dec == 0)
        return;
    const QString t = HoursToHMS(mount_.RA / 15.0, QString(), QString());
    raHour_->setText(t.mid(0, 2));
    raMin_->setText(t.mid(2, 2));
    raSec_->setText(t.mid(4, 2));
    const QString d = DegToDMS(mount_.Dec, QString(), QString(), true, false);
    decNS_->setText(d.startsWith(QLatin1Char('-')) ? QStringLiteral("S") : QStringLiteral("N"));
    decDeg_->setText(d.mid(1, 2));
    decMin_->setText(d.mid(3, 2));
    decSec_->setText(d.mid(5, 2));
    // Each coordinate takes the current position only while all three of its own boxes are empty,
    // so RA and Dec are filled independently.
    if (cbRaHour_->currentText().isEmpty() && cbRaMin_->currentText().isEmpty()
        && cbRaSec_->currentText().isEmpty()) {
        selectNumber(cbRaHour_, raHour_->text());
        selectNumber(cbRaMin_, raMin_->text());
        selectNumber(cbRaSec_, raSec_->text());
    }
    if (cbDecDeg_->currentText().isEmpty() && cbDecMin_->currentText().isEmpty()
        && cbDecSec_->currentText().isEmpty()) {
        selectNumber(cbDecDeg_, decDeg_->text());
        selectNumber(cbDecMin_, decMin_->text());
        selectNumber(cbDecSec_, decSec_->text());
        cbDecSign_->setCurrentIndex(decNS_->text() == QLatin1String("N") ? 0 : 1);
    }
}

bool TMountPadForm::ReadNewPosition(double& ra, double& dec)
{
    // A refusal names the field and the reason; 24 h is 0 h and is typed so.
    const TAngleBoxes raBoxes{"FieldTgtRa", true, {cbRaHour_, cbRaMin_, cbRaSec_}, 24, false};
    const TAngleBoxes decBoxes{"FieldTgtDec", false, {cbDecDeg_, cbDecMin_, cbDecSec_}, 90, true};
    double hours = 0, degrees = 0;
    if (!ReadAngleBoxes(Duties(), raBoxes, hours) || !ReadAngleBoxes(Duties(), decBoxes, degrees))
        return false;
    // Hours back to degrees: for example 2 h 30 m is 2.5 h, which is 37.5°.
    ra = hours * 15.0;
    // With no hemisphere chosen the text is empty and the declination counts as north.
    dec = cbDecSign_->currentText() == QLatin1String("S") ? -degrees : degrees;
    return true;
}

void TMountPadForm::SyncButtonClick()
{
    // The confirmation comes before the target is read, so a refused field is reported after the
    // user has said Yes.
    if (ShowDynMessage(ConfirmSync, MsgFlags::YesNo | MsgFlags::IconQuestion)
        != MsgResult::Yes)
        return;
    double ra = 0, dec = 0;
    if (!ReadNewPosition(ra, dec))
        return;
    // A sync or slew already under way makes the click do nothing.
    if (state_ != PadState::Idle)
        return;
    QPointer<TMountPadForm> self(this);
    state_ = PadState::Syncing;
    syncButton_->setEnabled(false);
    slewButton_->setEnabled(false);
    // ra and dec are captured by value, because the callback can run after this method has
    // returned.
    mount_.SyncTo(ra, dec, [self, ra, dec](bool ok) {
        if (!self)
            return;
        self->state_ = PadState::Idle;
        self->syncButton_->setEnabled(true);
        self->slewButton_->setEnabled(true);
        // After a sync the mount points at the target: that is where the next solve looks
        // first (the position it reported before the sync is the one just corrected).
        if (ok) {
            self->nextHint_.RA = ra;
            self->nextHint_.Dec = dec;
        }
        emit self->mountCommandFinished(ok);
    });
}

void TMountPadForm::SlewButtonClick()
{
    if (ShowDynMessage(ConfirmSlew, MsgFlags::YesNo | MsgFlags::IconQuestion)
        != MsgResult::Yes)
        return;
    double ra = 0, dec = 0;
    if (!ReadNewPosition(ra, dec))
        return;
    if (state_ != PadState::Idle)
        return;
    state_ = PadState::Slewing;
    // Close gives way to Abort, so while the slew runs the way out is to stop it.
    cancelButton_->hide();
    abortButton_->show();
    syncButton_->setEnabled(false);
    slewButton_->setEnabled(false);
    QPointer<TMountPadForm> self(this);
    mount_.SlewTo(ra, dec, [self](bool ok) {
        if (self)
            self->EndSlew(ok);
    });
}

void TMountPadForm::AbortButtonClick()
{
    if (state_ != PadState::Slewing)
        return;
    // The mount is told to stop at once; the slew's end (EndSlew) follows.
    state_ = PadState::Stopping;
    // Abort stays disabled until EndSlew, so Stop is sent once per slew.
    abortButton_->setEnabled(false);
    mount_.Stop();
}

void TMountPadForm::EndSlew(bool ok)
{
    // Runs from the SlewTo callback after a normal end or an abort (state_ Stopping); either way
    // the pad returns to Idle and re-enables Abort for the next slew.
    state_ = PadState::Idle;
    abortButton_->setEnabled(true);
    cancelButton_->show();
    abortButton_->hide();
    syncButton_->setEnabled(true);
    slewButton_->setEnabled(true);
    // The hint takes the mount's reported position, not the target, so a slew stopped short leaves
    // the hint where the mount is.
    nextHint_.RA = mount_.RA;
    nextHint_.Dec = mount_.Dec;
    emit mountCommandFinished(ok);
}

TMountPadForm* OpenMountPad(QWidget* owner, const TSolverOutput& result, const TProgramSettings& settings,
                            TMount& mount, TNearHint& nextHint)
{
    // The form is built inside the lambda, and ShowSingle decides whether to call it.
    return FormWidgets::ShowSingle<TMountPadForm>(
        owner, [&] { return new TMountPadForm(owner, result, settings, mount, nextHint); });
}
