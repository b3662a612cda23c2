/*
 * Edits the solver folder, the epoch of solved coordinates, how the rotation angle is shown, and
 * whether cached solve results are ignored. showEvent loads the fields from the current settings
 * each time the program shows the window. Reset only refills the folder field, and nothing reaches
 * the store until OK. accept first checks the folder, then writes every field in one Change call.
 * CoordType and AngleMode are stored as 1 for the first option of their pair and 2 for the second.
 */
#include "ui/app/AdvancedSettingsForm.h"

#include "settings/SettingsStore.h"

#include "app/SolverOptions.h"
#include "ui/platform/WidgetMessageBox.h"
#include "settings/ProgramSettings.h"
#include "ui/view/ViewTextForm.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

namespace {

// The run-time texts: each with its kind, stored translation key, English text and caption.
const TTextRow ConfirmFolderReset{tkMessage, "MsgReset",
    "Are you sure you want to reset the default directory?", "Warning"};

}  // namespace

namespace {

// The caption is read as UTF-8, and the name becomes the widget's object name.
QLabel* label(QWidget* parent, const char* name, const char* text)
{
    auto* l = new QLabel(QString::fromUtf8(text), parent);
    l->setObjectName(QString::fromLatin1(name));
    return l;
}

// Sets the object name and hands the widget back, so a widget can be created, named and stored in
// one expression.
template <class T>
T* named(T* widget, const char* name)
{
    widget->setObjectName(QString::fromLatin1(name));
    return widget;
}

}  // namespace

TAdvancedSettingsForm::TAdvancedSettingsForm(QWidget* owner, TSettingsStore& store)
    : TFormBase(store.Values(), owner), store_(store)
{
    setObjectName(QStringLiteral("AdvancedSettingsForm"));
    setWindowTitle(QStringLiteral("Advanced settings"));
    auto* layout = new QVBoxLayout(this);

    layout->addWidget(label(this, "LabDir", "Astrometry.net local folder:"));
    auto* dirRow = new QHBoxLayout;
    dirEdit_ = named(new QLineEdit(this), "DirEdit");
    auto* reset = named(new QPushButton(QStringLiteral("Reset"), this), "ResetButton");
    auto* help = named(new QPushButton(QStringLiteral("Help"), this), "HelpButton");
    dirRow->addWidget(dirEdit_, 1);
    dirRow->addWidget(reset);
    dirRow->addWidget(help);
    layout->addLayout(dirRow);

    auto* epoch = named(new QGroupBox(QStringLiteral("Plate solver coordinates epoch:"), this), "GBEpoch");
    auto* epochLayout = new QHBoxLayout(epoch);
    j2000_ = named(new QRadioButton(QStringLiteral("J2000"), epoch), "RBJ2000");
    jnow_ = named(new QRadioButton(QStringLiteral("JNow"), epoch), "RBJNow");
    epochLayout->addWidget(j2000_);
    epochLayout->addWidget(jnow_);
    epochLayout->addStretch(1);
    layout->addWidget(epoch);

    auto* angle = named(new QGroupBox(QStringLiteral("Rotation angle:"), this), "GBAngle");
    auto* angleLayout = new QGridLayout(angle);
    astrometry_ = named(new QRadioButton(QStringLiteral("Astrometric WCS"), angle), "RBAstrometry");
    posAngle_ = named(new QRadioButton(QStringLiteral("Position angle"), angle), "RBPosAngle");
    angleLayout->addWidget(astrometry_, 0, 0);
    angleLayout->addWidget(label(angle, "LabAstrometry", "Based on CROTA2 value of wcs data  (-180  / +180)"), 0, 1);
    angleLayout->addWidget(posAngle_, 1, 0);
    angleLayout->addWidget(label(angle, "LabPosAngle", "Angular offset of binary stars  (0 - 360)"), 1, 1);
    sexagesimal_ = named(new QCheckBox(QStringLiteral("Sexagesimal"), angle), "CBSexagesimal");
    angleLayout->addWidget(sexagesimal_, 2, 0);
    angleLayout->addWidget(label(angle, "LabSexagesimal", "Degrees, minutes, seconds   (versus degrees in decimals)"), 2, 1);
    layout->addWidget(angle);

    ignoreLog_ = named(new QCheckBox(QStringLiteral("Ignore cached data of previously solved image files"), this),
                       "CBIgnoreLog");
    layout->addWidget(ignoreLog_);

    // Each pair is one choice: a click on one unchecks its partner.
    for (auto [a, b] : {std::pair{j2000_, jnow_}, std::pair{astrometry_, posAngle_}}) {
        auto* group = new QButtonGroup(this);
        group->addButton(a);
        group->addButton(b);
    }

    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    auto* ok = named(new QPushButton(QStringLiteral("OK"), this), "OKButton");
    cancel_ = named(new QPushButton(QStringLiteral("Cancel"), this), "CancelButton");
    buttons->addWidget(ok);
    buttons->addWidget(cancel_);
    layout->addLayout(buttons);
    connect(ok, &QPushButton::clicked, this, &TAdvancedSettingsForm::accept);
    connect(cancel_, &QPushButton::clicked, this, &TAdvancedSettingsForm::reject);
    connect(reset, &QPushButton::clicked, this, &TAdvancedSettingsForm::ResetButtonClick);
    connect(help, &QPushButton::clicked, this, &TAdvancedSettingsForm::HelpButtonClick);
    setFixedSize(560, 330);
}

void TAdvancedSettingsForm::RegisterDynTexts()
{
    AddDynText(ConfirmFolderReset);
}

void TAdvancedSettingsForm::showEvent(QShowEvent* event)
{
    TFormBase::showEvent(event);
    // Spontaneous shows come from the window system, for example when a minimised window is
    // restored. Only a show requested by the program reloads the fields, so edits made before
    // minimising survive.
    if (event->spontaneous())
        return;
    const TProgramSettings& s = Settings();
    // The folder is taken out of the solver command line. Each pair's button is then checked from
    // its stored number: 1 picks J2000 or the astrometric angle, and any other value picks JNow or
    // the position angle.
    dirEdit_->setText(SolverFolderOf(s.CmdLine, s.SolverPathEnd));
    (s.CoordType == 1 ? j2000_ : jnow_)->setChecked(true);
    (s.AngleMode == 1 ? astrometry_ : posAngle_)->setChecked(true);
    sexagesimal_->setChecked(s.AngleSexagesimal);
    ignoreLog_->setChecked(s.IgnoreSolverLog);
    cancel_->setFocus();
}

void TAdvancedSettingsForm::ResetButtonClick()
{
    // Yes only refills the edit with the default folder. Like every other change, it is stored
    // only when OK is pressed.
    if (ShowDynMessage(ConfirmFolderReset, MsgFlags::YesNo | MsgFlags::IconQuestion)
        == MsgResult::Yes)
        dirEdit_->setText(DefaultSolverFolder());
}

void TAdvancedSettingsForm::HelpButtonClick()
{
    // The viewer is not modal and deletes itself when closed, so each click opens a new window
    // that frees itself.
    auto* viewer = new TViewTextForm(this, std::nullopt, QString(), Settings());
    viewer->setAttribute(Qt::WA_DeleteOnClose);
    viewer->show();
}

void TAdvancedSettingsForm::accept()
{
    // A folder that does not hold the solver is refused as typed: nothing is created there
    // and no first-start installation is started on the next start-up.
    if (const QString refusal = SolverFolderRefusal(Settings(), dirEdit_->text()); !refusal.isEmpty()) {
        AppMessageBox(refusal, QStringLiteral("Error"), MsgFlags::IconError);
        dirEdit_->setFocus();
        return;
    }
    // The folder text is captured now. An empty folder leaves the solver command line as it was. A
    // non-empty one is put into the command line, followed by EnsureSolverCommand on the changed
    // settings.
    store_.Change([this, folder = dirEdit_->text()](TProgramSettings& s) {
        if (!folder.isEmpty()) {
            s.CmdLine = CmdLineWithFolder(folder, s.CmdLine, s.SolverPathEnd);
            s.EnsureSolverCommand();
        }
        // The radio buttons map back to the numbers showEvent reads: J2000 checked stores 1,
        // otherwise 2, and the angle mode works the same way.
        s.CoordType = j2000_->isChecked() ? 1 : 2;
        s.AngleMode = astrometry_->isChecked() ? 1 : 2;
        s.AngleSexagesimal = sexagesimal_->isChecked();
        s.IgnoreSolverLog = ignoreLog_->isChecked();
    });
    // The dialog closes only after the store has taken the values. A refused folder returns
    // earlier and keeps the dialog open.
    TFormBase::accept();
}
