/*
 * Builds the pointing-check window: a typed target with a button that fills it from the mount, six
 * error readouts, a status line and the buttons. Go and Measure check that neither this window nor
 * the pointer is busy, then hand the work to TMountPointer with a completion callback. Begin and
 * End bracket every operation and switch the buttons between running and idle. While an operation
 * runs, the pointer's stage and solve-failure signals feed the status line, the failure text and
 * the solved-this-run flag that End reads. Closing and Escape are refused until End has run.
 */
#include "ui/devices/PointingCheckForm.h"

#include "astro/AngleParse.h"
#include "astro/AngleText.h"
#include "devices/Mount.h"
#include "devices/PointingError.h"
#include "i18n/Translator.h"
#include "i18n/TextKind.h"
#include "ui/platform/WidgetMessageBox.h"
#include "settings/ProgramSettings.h"
#include "ui/i18n/FormWidgets.h"

#include <QCloseEvent>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QShowEvent>
#include <QVBoxLayout>

#include <cmath>

namespace {

// The run-time texts: each with its kind, stored translation key, English text and caption.
const TTextRow TargetFieldEmpty{tkMessage, "ErrTgtEmpty",
    "<Field> is empty.\rType the target's <Field> as <Form>.", "Error"};
const TTextRow TargetFieldUnreadable{tkMessage, "ErrTgtForm",
    "<Field> \"<Text>\" cannot be read.\rType it as <Form> (minutes and seconds below 60).", "Error"};
const TTextRow TargetFieldOutOfRange{tkMessage, "ErrTgtRange",
    "<Field> \"<Text>\" is out of range.\rIt must lie <Range>.", "Error"};
// ReadTarget and End look these texts up by their keys, so the keys in ReadTarget's field table
// ("FieldRa", "RangeRa", …) must match the ones given here.
const TTextRow RightAscensionField{tkText, "FieldRa", "Right ascension", ""};
const TTextRow DeclinationField{tkText, "FieldDec", "Declination", ""};
const TTextRow RightAscensionRange{tkText, "RangeRa", "from 0 h up to (not including) 24 h", ""};
const TTextRow DeclinationRange{tkText, "RangeDec", "from -90\u00B0 to +90\u00B0", ""};
const TTextRow NotMeasuredWord{tkText, "NotMeas", "not measured", ""};

}  // namespace

namespace {

// An error in degrees as arc minutes; a signed one ("mount minus sky") with its sign either
// way, so that +0.40 and -0.40 read as the opposite directions they are.
QString arcmin(double degrees, bool sign)
{
    // The user's locale supplies both the decimal separator and the plus sign.
    const QLocale l;
    const double minutes = degrees * 60.0;
    // Rounds to the two shown decimals before testing. For example, -0.00005° is -0.003′, which
    // gives -0.3 hundredths and rounds to zero, so the field shows "0.00" rather than "-0.00".
    if (std::round(minutes * 100.0) == 0)  // no "-0.00" or "+0.00"
        return l.toString(0.0, 'f', 2);
    const QString text = l.toString(minutes, 'f', 2);
    // A negative value already carries its minus from toString. For example, 0.0067° becomes
    // "+0.40" when signed but "0.40" for the unsigned totals.
    return sign && minutes > 0 ? l.positiveSign() + text : text;
}

}  // namespace

TPointingCheckForm::TPointingCheckForm(QWidget* owner, const TProgramSettings& settings,
                                       TMountPointer& pointer, TMount& mount)
    : TFormBase(settings, owner), pointer_(pointer), mount_(mount)
{
    setObjectName(QStringLiteral("PointingCheckForm"));
    setWindowTitle(QStringLiteral("Pointing check"));

    QGroupBox* target = FormWidgets::Group("GBTarget", QStringLiteral("Target"), this);
    raEdit_ = new QLineEdit(target);
    raEdit_->setObjectName(QStringLiteral("TargetRaEdit"));
    // These placeholders also fill <Form> in ReadTarget's refusals, so the hint in the field and
    // the form named in the message stay the same.
    raEdit_->setPlaceholderText(QStringLiteral("hh mm ss"));
    decEdit_ = new QLineEdit(target);
    decEdit_->setObjectName(QStringLiteral("TargetDecEdit"));
    decEdit_->setPlaceholderText(QStringLiteral("+dd mm ss"));
    fromMountButton_ = FormWidgets::Button("FromMountButton", QStringLiteral("Mount position"), target);
    auto* tg = new QGridLayout(target);
    tg->addWidget(FormWidgets::Label("LabTargetRa", QStringLiteral("Right ascension (h m s)"), target), 0, 0);
    tg->addWidget(raEdit_, 0, 1);
    tg->addWidget(FormWidgets::Label("LabTargetDec", QStringLiteral("Declination (\u00B0 ' \")"), target), 1, 0);
    tg->addWidget(decEdit_, 1, 1);
    // The mount-position button spans both rows, beside the two fields it fills.
    tg->addWidget(fromMountButton_, 0, 2, 2, 1);

    QGroupBox* errors = FormWidgets::Group("GBErrors", QStringLiteral("Pointing error (arc minutes, mount minus sky)"), this);
    solvedEdit_ = FormWidgets::DataEdit("SolvedEdit", errors, false);
    // This order (RA, Dec, total, azimuth, altitude, total) must match the order of the values in
    // ShowErrors, which writes errEdits_ by index.
    const char* names[6] = {"ErrRAEdit", "ErrDecEdit", "ErrRADecEdit",
                            "ErrAzEdit", "ErrAltEdit", "ErrAltAzEdit"};
    for (int i = 0; i < 6; ++i)
        errEdits_[i] = FormWidgets::DataEdit(names[i], errors, false);
    auto* eg = new QGridLayout(errors);
    eg->addWidget(FormWidgets::Label("LabSolved", QStringLiteral("Image centre"), errors), 0, 0);
    eg->addWidget(solvedEdit_, 0, 1, 1, 5);
    eg->addWidget(FormWidgets::Label("LabErrRA", QStringLiteral("RA"), errors), 1, 0);
    eg->addWidget(errEdits_[0], 1, 1);
    eg->addWidget(FormWidgets::Label("LabErrDec", QStringLiteral("Dec"), errors), 1, 2);
    eg->addWidget(errEdits_[1], 1, 3);
    eg->addWidget(FormWidgets::Label("LabErrRADec", QStringLiteral("Total"), errors), 1, 4);
    eg->addWidget(errEdits_[2], 1, 5);
    eg->addWidget(FormWidgets::Label("LabErrAz", QStringLiteral("Azimuth"), errors), 2, 0);
    eg->addWidget(errEdits_[3], 2, 1);
    eg->addWidget(FormWidgets::Label("LabErrAlt", QStringLiteral("Altitude"), errors), 2, 2);
    eg->addWidget(errEdits_[4], 2, 3);
    eg->addWidget(FormWidgets::Label("LabErrAltAz", QStringLiteral("Total"), errors), 2, 4);
    eg->addWidget(errEdits_[5], 2, 5);

    status_ = FormWidgets::Label("LabStatus", QString(), this);
    WidgetTexts::SetTag(status_, 1);
    goButton_ = FormWidgets::Button("GoButton", QStringLiteral("Go to target"), this);
    measureButton_ = FormWidgets::Button("MeasureButton", QStringLiteral("Measure pointing error"), this);
    abortButton_ = FormWidgets::Button("AbortButton", QStringLiteral("Abort"), this);
    abortButton_->setToolTip(QStringLiteral("Abort the current processing"));
    closeButton_ = FormWidgets::Button("CloseButton", QStringLiteral("Close"), this);
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(goButton_);
    buttons->addWidget(measureButton_);
    buttons->addStretch(1);
    buttons->addWidget(abortButton_);
    buttons->addWidget(closeButton_);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(target);
    layout->addWidget(errors);
    layout->addWidget(status_);
    layout->addLayout(buttons);

    connect(&pointer_, &TMountPointer::stageChanged, this, &TPointingCheckForm::StageChanged);
    // Only a failure during this window's own operation is kept, and a later one replaces an
    // earlier one. The message's \r line breaks become \n so that End can show it below the status
    // word.
    connect(&pointer_, &TMountPointer::solveFailed, this, [this](const QString& message) {
        if (running_)
            failure_ = QString(message).replace(u'\r', u'\n');
    });
    connect(goButton_, &QPushButton::clicked, this, &TPointingCheckForm::GoButtonClick);
    connect(measureButton_, &QPushButton::clicked, this, &TPointingCheckForm::MeasureButtonClick);
    connect(fromMountButton_, &QPushButton::clicked, this, &TPointingCheckForm::FromMountButtonClick);
    // Abort only asks the pointer to stop. The window stays busy until the operation's completion
    // callback calls End.
    connect(abortButton_, &QPushButton::clicked, this, [this] { pointer_.Stop(); });
    connect(closeButton_, &QPushButton::clicked, this, &TPointingCheckForm::reject);
}

// Each key registered here is what GetDynText later resolves in this window's language; a key used
// below but not registered here has no text.
void TPointingCheckForm::RegisterDynTexts()
{
    AddDynText(TargetFieldEmpty);
    AddDynText(TargetFieldUnreadable);
    AddDynText(TargetFieldOutOfRange);
    AddDynText(RightAscensionField);
    AddDynText(DeclinationField);
    AddDynText(RightAscensionRange);
    AddDynText(DeclinationRange);
    AddDynText(NotMeasuredWord);
    const struct {
        const char* Key;
        const char* Text;
    } stages[] = {
        {"StSlew", "Slewing to the target..."},
        {"StExpose", "Taking an image..."},
        {"StRead", "Reading the mount's position..."},
        {"StSolve", "Solving the image..."},
        {"StSync", "Synchronizing the mount..."},
        {"StCorrect", "Slewing to the corrected target..."},
        {"StDone", "Done."},
        {"StFailed", "Stopped without a result."},
    };
    // The stage keys must match the ones StageChanged maps and the "StDone"/"StFailed" that End
    // uses.
    for (const auto& s : stages)
        AddDynText(tkText, QLatin1String(s.Key), QString(), QLatin1String(s.Text));
}

void TPointingCheckForm::showEvent(QShowEvent* event)
{
    TFormBase::showEvent(event);
    // A spontaneous show, such as a restore from the minimised state, keeps the window as it was,
    // including what has been typed.
    if (event->spontaneous())
        return;
    abortButton_->setEnabled(false);
    // Fills the target from the mount's last known position only when both fields are empty. A
    // mount position of exactly 0, 0 fills nothing.
    if (raEdit_->text().isEmpty() && decEdit_->text().isEmpty() && (mount_.RA != 0 || mount_.Dec != 0)) {
        raEdit_->setText(DegToHMS(mount_.RA, QString(), QStringLiteral("   ")));
        decEdit_->setText(DegToDMS(mount_.Dec, QString(), QStringLiteral("   "), true, false));
    }
    // The readouts come from the mount's own error fields, so they show the latest measurement
    // even if it was taken outside this window.
    ShowErrors();
}

void TPointingCheckForm::closeEvent(QCloseEvent* event)
{
    if (running_) {  // Abort first: the mount may be moving
        event->ignore();
        return;
    }
    TFormBase::closeEvent(event);
}

// Escape and the Close button both come here. While an operation runs they do nothing, just as
// closeEvent does.
void TPointingCheckForm::reject()
{
    if (!running_)
        TFormBase::reject();
}

bool TPointingCheckForm::ReadTarget(double& ra, double& dec)
{
    // Each field is read on its own and a refusal names it, what was typed and why; the
    // field is then focused for the correction. 0 h and 0 deg are targets like any other.
    struct TField {
        QLineEdit* Edit;
        const char* Name;
        const char* Range;
        double Low, High;
        bool HighIncluded;
        double* Out;
        double Scale;
    };
    // The table's Out pointers write into these two values. The RA is scaled from hours to
    // degrees, so "6 30 00" parses to 6.5 h and becomes 97.5°.
    double hours = 0, degrees = 0;
    const TField fields[] = {
        {raEdit_, "FieldRa", "RangeRa", 0, 24, false, &hours, 15.0},
        {decEdit_, "FieldDec", "RangeDec", -90, 90, true, &degrees, 1.0},
    };
    for (const TField& f : fields) {
        const QString text = f.Edit->text().trimmed();
        QString key;
        double value = 0;
        if (text.isEmpty())
            key = TargetFieldEmpty.KeyText();
        else if (!ParseSexagesimal(text, value))
            key = TargetFieldUnreadable.KeyText();
        else if (value < f.Low || value > f.High || (!f.HighIncluded && value == f.High))
            key = TargetFieldOutOfRange.KeyText();
        if (!key.isEmpty()) {
            QString message, caption;
            Translator()->LookupMessage(key, message, caption);
            // <Field> and <Range> are looked up through the table's keys, and <Form> is the
            // field's placeholder.
            message.replace(QStringLiteral("<Field>"), GetDynText(QLatin1String(f.Name)))
                .replace(QStringLiteral("<Text>"), text)
                .replace(QStringLiteral("<Form>"), f.Edit->placeholderText())
                .replace(QStringLiteral("<Range>"), GetDynText(QLatin1String(f.Range)));
            AppMessageBox(message, caption, MsgFlags::IconError);
            f.Edit->setFocus();
            return false;
        }
        *f.Out = value * f.Scale;
    }
    // ra and dec are written only once both fields have passed, so a refusal leaves the caller's
    // values untouched.
    ra = hours;
    dec = degrees;
    return true;
}

// Must run before the pointer starts. The solveFailed handler and StageChanged record failures and
// the solve only while running_ is set, and the stale state of the last run is cleared here.
void TPointingCheckForm::Begin()
{
    running_ = true;
    for (QPushButton* b : {goButton_, measureButton_, fromMountButton_, closeButton_})
        b->setEnabled(false);
    abortButton_->setEnabled(true);
    solvedEdit_->clear();
    failure_.clear();
    solvedThisRun_ = false;
}

void TPointingCheckForm::End(bool ok)
{
    running_ = false;
    for (QPushButton* b : {goButton_, measureButton_, fromMountButton_, closeButton_})
        b->setEnabled(true);
    abortButton_->setEnabled(false);
    // A failed end shows the kept solve message beneath "Stopped without a result.", so the reason
    // appears in the window rather than in a box.
    QString status = GetDynText(ok ? QStringLiteral("StDone") : QStringLiteral("StFailed"));
    if (!ok && !failure_.isEmpty())
        status += u'\n' + failure_;
    status_->setText(status);
    // The pointer's last result is this run's only when this run came to its solve: an
    // operation stopped before shows no earlier image's centre.
    const TSolverOutput& r = pointer_.LastResult();
    if (solvedThisRun_ && r.Status == SolveStatus::Solved)
        solvedEdit_->setText(DegToHMS(r.RightAscension, QString(), QStringLiteral("hms"))
                             + QStringLiteral("  ")
                             + DegToDMS(r.Declination, QString(), QStringLiteral("\u00B0'\""), true, false));
    // Refreshes the readouts, which the measurement may have just updated in the mount.
    ShowErrors();
    emit operationFinished(ok);
}

void TPointingCheckForm::ShowErrors()
{
    const struct {
        double Value;
        bool Signed;
    } values[6] = {{mount_.ErrRA, true}, {mount_.ErrDec, true}, {mount_.ErrRADec, false},
                   {mount_.ErrAz, true}, {mount_.ErrAlt, true}, {mount_.ErrAltAz, false}};
    // Values that Measured rejects read as the translated "not measured" instead of a number.
    for (int i = 0; i < 6; ++i)
        errEdits_[i]->setText(Measured(values[i].Value) ? arcmin(values[i].Value, values[i].Signed)
                                                        : GetDynText(NotMeasuredWord));
}

void TPointingCheckForm::StageChanged(TMountPointer::Stage stage)
{
    // Recorded before the visibility check so that End still knows the run reached its solve while
    // the window is hidden.
    if (running_ && stage == TMountPointer::Stage::Solving)
        solvedThisRun_ = true;
    if (!isVisible())
        return;
    static const QMap<TMountPointer::Stage, QString> keys = {
        {TMountPointer::Stage::Slewing, QStringLiteral("StSlew")},
        {TMountPointer::Stage::Exposing, QStringLiteral("StExpose")},
        {TMountPointer::Stage::Reading, QStringLiteral("StRead")},
        {TMountPointer::Stage::Solving, QStringLiteral("StSolve")},
        {TMountPointer::Stage::Syncing, QStringLiteral("StSync")},
        {TMountPointer::Stage::Correcting, QStringLiteral("StCorrect")},
    };
    // Stages without a key here leave the status line as it is; End writes the final word.
    if (keys.contains(stage))
        status_->setText(GetDynText(keys.value(stage)));
}

void TPointingCheckForm::GoButtonClick()
{
    // running_ covers this window, and IsBusy covers the pointer being busy with any other
    // operation.
    if (running_ || pointer_.IsBusy())
        return;
    double ra = 0, dec = 0;
    // When the target is refused, nothing has started and the buttons stay as they were.
    if (!ReadTarget(ra, dec))
        return;
    Begin();
    // The window frees itself when closed, so the callback may come after it is gone. The guarded
    // pointer is then null and the callback does nothing.
    QPointer<TPointingCheckForm> self(this);
    pointer_.GoToTarget(ra, dec, [self](bool ok) {
        if (self)
            self->End(ok);
    });
}

void TPointingCheckForm::MeasureButtonClick()
{
    // Unlike Go, Measure reads no target; only the busy checks guard it.
    if (running_ || pointer_.IsBusy())
        return;
    Begin();
    QPointer<TPointingCheckForm> self(this);
    pointer_.MeasureError([self](bool ok) {
        if (self)
            self->End(ok);
    });
}

void TPointingCheckForm::FromMountButtonClick()
{
    QPointer<TPointingCheckForm> self(this);
    // Disabled until the read completes, so a second read cannot overlap the first.
    fromMountButton_->setEnabled(false);
    mount_.ReadPosition([self](bool ok) {
        if (!self)
            return;
        // Re-enabled only when no operation has started in the meantime, because Begin disabled it
        // and End will enable it again.
        self->fromMountButton_->setEnabled(!self->running_);
        // A failed read leaves the fields as they were.
        if (!ok)
            return;
        self->raEdit_->setText(DegToHMS(self->mount_.RA, QString(), QStringLiteral("   ")));
        self->decEdit_->setText(DegToDMS(self->mount_.Dec, QString(), QStringLiteral("   "), true, false));
    });
}

TPointingCheckForm* OpenPointingCheck(QWidget* owner, const TProgramSettings& settings,
                                      TMountPointer& pointer, TMount& mount)
{
    return FormWidgets::ShowSingle<TPointingCheckForm>(
        owner, [&] { return new TPointingCheckForm(owner, settings, pointer, mount); });
}
