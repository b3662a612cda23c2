#include "ui/devices/PointingCheckForm.h"

#include "astro/AngleParse.h"
#include "astro/AngleText.h"
#include "devices/Mount.h"
#include "i18n/TextKind.h"
#include "platform/MessageBox.h"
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

namespace {

// An error in degrees as arc minutes.
QString arcmin(double degrees)
{
    return QLocale().toString(degrees * 60.0, 'f', 2);
}

}  // namespace

TPointingCheckForm::TPointingCheckForm(QWidget* owner, TProgramSettings& settings,
                                       TMountPointer& pointer, TMount& mount)
    : TFormBase(settings, owner), pointer_(pointer), mount_(mount)
{
    setObjectName(QStringLiteral("PointingCheckForm"));
    setWindowTitle(QStringLiteral("Pointing check"));

    QGroupBox* target = FormWidgets::Group("GBTarget", QStringLiteral("Target"), this);
    raEdit_ = new QLineEdit(target);
    raEdit_->setObjectName(QStringLiteral("TargetRaEdit"));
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
    tg->addWidget(fromMountButton_, 0, 2, 2, 1);

    QGroupBox* errors = FormWidgets::Group("GBErrors", QStringLiteral("Pointing error (arc minutes, mount minus sky)"), this);
    solvedEdit_ = FormWidgets::DataEdit("SolvedEdit", errors, false);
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
    connect(&pointer_, &TMountPointer::solveFailed, this, [this](const QString& message) {
        if (running_)
            failure_ = QString(message).replace(u'\r', u'\n');
    });
    connect(goButton_, &QPushButton::clicked, this, &TPointingCheckForm::GoButtonClick);
    connect(measureButton_, &QPushButton::clicked, this, &TPointingCheckForm::MeasureButtonClick);
    connect(fromMountButton_, &QPushButton::clicked, this, &TPointingCheckForm::FromMountButtonClick);
    connect(abortButton_, &QPushButton::clicked, this, [this] { pointer_.Stop(); });
    connect(closeButton_, &QPushButton::clicked, this, &TPointingCheckForm::reject);
}

void TPointingCheckForm::RegisterDynTexts()
{
    // A bad entry is named with what it holds and what it should hold.
    AddDynText(tkMessage, QStringLiteral("ErrTgtRA"), QStringLiteral("Error"),
               QStringLiteral("Target R.A. \"<Text>\" is not a right ascension: hours, minutes and "
                              "seconds from 0 to under 24 h, as 10 30 00 or 10:30:00."));
    AddDynText(tkMessage, QStringLiteral("ErrTgtDec"), QStringLiteral("Error"),
               QStringLiteral("Target Dec. \"<Text>\" is not a declination: degrees, minutes and "
                              "seconds from -90 to +90, as +45 30 00 or -05:20:00."));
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
    for (const auto& s : stages)
        AddDynText(tkText, QLatin1String(s.Key), QString(), QLatin1String(s.Text));
}

void TPointingCheckForm::showEvent(QShowEvent* event)
{
    TFormBase::showEvent(event);
    if (event->spontaneous())
        return;
    abortButton_->setEnabled(false);
    if (raEdit_->text().isEmpty() && decEdit_->text().isEmpty() && (mount_.RA != 0 || mount_.Dec != 0)) {
        raEdit_->setText(DegToHMS(mount_.RA, QString(), QStringLiteral("   ")));
        decEdit_->setText(DegToDMS(mount_.Dec, QString(), QStringLiteral("   "), true, false));
    }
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

void TPointingCheckForm::reject()
{
    if (!running_)
        TFormBase::reject();
}

bool TPointingCheckForm::ReadTarget(double& ra, double& dec)
{
    double hours = 0, degrees = 0;
    const auto refuse = [this](const char* key, QLineEdit* edit) {
        AppMessageBox(GetDynText(QLatin1String(key)).replace(QStringLiteral("<Text>"), edit->text().trimmed()),
                      QStringLiteral("Error"), MsgFlags::IconError);
        edit->setFocus();
        return false;
    };
    if (!ParseSexagesimal(raEdit_->text(), hours) || hours < 0 || hours >= 24)
        return refuse("ErrTgtRA", raEdit_);
    if (!ParseSexagesimal(decEdit_->text(), degrees) || std::abs(degrees) > 90)
        return refuse("ErrTgtDec", decEdit_);
    ra = hours * 15.0;
    dec = degrees;
    return true;
}

void TPointingCheckForm::Begin()
{
    running_ = true;
    for (QPushButton* b : {goButton_, measureButton_, fromMountButton_, closeButton_})
        b->setEnabled(false);
    abortButton_->setEnabled(true);
    solvedEdit_->clear();
    failure_.clear();
}

void TPointingCheckForm::End(bool ok)
{
    running_ = false;
    for (QPushButton* b : {goButton_, measureButton_, fromMountButton_, closeButton_})
        b->setEnabled(true);
    abortButton_->setEnabled(false);
    QString status = GetDynText(ok ? QStringLiteral("StDone") : QStringLiteral("StFailed"));
    if (!ok && !failure_.isEmpty())
        status += u'\n' + failure_;
    status_->setText(status);
    const TSolverOutput& r = pointer_.LastResult();
    if (r.Status == 1)
        solvedEdit_->setText(DegToHMS(r.RightAscension, QString(), QStringLiteral("hms"))
                             + QStringLiteral("  ")
                             + DegToDMS(r.Declination, QString(), QStringLiteral("\u00B0'\""), true, false));
    ShowErrors();
    emit operationFinished(ok);
}

void TPointingCheckForm::ShowErrors()
{
    const double values[6] = {mount_.ErrRA, mount_.ErrDec, mount_.ErrRADec,
                              mount_.ErrAz, mount_.ErrAlt, mount_.ErrAltAz};
    for (int i = 0; i < 6; ++i)
        errEdits_[i]->setText(arcmin(values[i]));
}

void TPointingCheckForm::StageChanged(TMountPointer::Stage stage)
{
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
    if (keys.contains(stage))
        status_->setText(GetDynText(keys.value(stage)));
}

void TPointingCheckForm::GoButtonClick()
{
    if (running_ || pointer_.IsBusy())
        return;
    double ra = 0, dec = 0;
    if (!ReadTarget(ra, dec))
        return;
    Begin();
    QPointer<TPointingCheckForm> self(this);
    pointer_.GoToTarget(ra, dec, [self](bool ok) {
        if (self)
            self->End(ok);
    });
}

void TPointingCheckForm::MeasureButtonClick()
{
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
    fromMountButton_->setEnabled(false);
    mount_.ReadPosition([self](bool ok) {
        if (!self)
            return;
        self->fromMountButton_->setEnabled(!self->running_);
        if (!ok)
            return;
        self->raEdit_->setText(DegToHMS(self->mount_.RA, QString(), QStringLiteral("   ")));
        self->decEdit_->setText(DegToDMS(self->mount_.Dec, QString(), QStringLiteral("   "), true, false));
    });
}

TPointingCheckForm* OpenPointingCheck(QWidget* owner, TProgramSettings& settings,
                                      TMountPointer& pointer, TMount& mount)
{
    return FormWidgets::ShowSingle<TPointingCheckForm>(
        owner, [&] { return new TPointingCheckForm(owner, settings, pointer, mount); });
}
