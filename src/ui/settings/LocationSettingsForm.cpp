/*
 * Edits the site's latitude and longitude as a hemisphere plus degree, minute and second boxes.
 * The values live in a working copy (latitude_, longitude_) that each non-spontaneous show reloads
 * from the settings. ShowWorkingCopy writes the working copy into the boxes, and the mount button
 * replaces it with the mount's reading. ReadControls turns the boxes back into signed values, and
 * OK stores them through the settings store only when both read. While the window is shown, a
 * half-second timer refreshes the read-only clock, time zone and daylight saving fields;
 * ShowLocationDialog runs the dialog and reports whether OK ended it.
 */
#include "ui/settings/LocationSettingsForm.h"

#include "settings/SettingsStore.h"

#include "ui/i18n/FormWidgets.h"

#include "ui/i18n/AngleBoxes.h"
#include "ui/controls/FilteredComboBox.h"
#include "devices/Mount.h"
#include "i18n/TextKind.h"
#include "platform/MessageBox.h"
#include "settings/LocationText.h"
#include "settings/ProgramSettings.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QShowEvent>
#include <QTimeZone>
#include <QTimer>
#include <QVBoxLayout>

namespace {

// The run-time texts: each with its kind, stored translation key, English text and caption.
const TTextRow FieldUnreadable{tkMessage, "ErrGetDta", "Error getting data of text box", "Error"};
// Keys "FieldLat" and "FieldLon" are the names ReadControls gives its TAngleBoxes.
const TTextRow LatitudeField{tkText, "FieldLat", "Latitude", ""};
const TTextRow LongitudeField{tkText, "FieldLon", "Longitude", ""};

}  // namespace


namespace {

// Editable number box: the value can be typed or picked. NoInsert keeps typed values out of the
// list, so item i stays the number i.
TFilteredComboBox* makeNumberList(const char* name, QWidget* parent)
{
    auto* box = new TFilteredComboBox(parent);
    box->setObjectName(QLatin1String(name));
    box->setEditable(true);
    box->setInsertPolicy(QComboBox::NoInsert);
    // A number is taken as typed: the list's completion would make a typed "10" the item
    // "100" (degrees 000 to 179) or "5" the minute "50" without the user noticing.
    box->setCompleter(nullptr);
    box->SetCharFilter(chNumber);
    return box;
}

// Two-item box: index 0 is the positive side (N or E), index 1 the negative side that ReadControls
// negates.
QComboBox* makeHemisphere(const char* name, const QString& first, const QString& second,
                          QWidget* parent)
{
    auto* box = new QComboBox(parent);
    box->setObjectName(QLatin1String(name));
    box->addItems({first, second});
    return box;
}

// Fills items 0 to last, so each item's index is its number: "%03d" with last 179 gives "000" to
// "179". The box is left with no selection and empty text.
void fillNumbers(QComboBox* box, int last, const char* format)
{
    box->clear();
    for (int i = 0; i <= last; ++i)
        box->addItem(QString::asprintf(format, i));
    box->setCurrentIndex(-1);
    box->setEditText(QString());
}

// Selects the item of a number, or shows the number when the list has no such item.
void selectNumber(QComboBox* box, int number, const char* format)
{
    // Relies on index equalling number from fillNumbers. A latitude of exactly 90 degrees has no
    // item, since the list ends at 89, so "90" is shown as typed text.
    if (number >= 0 && number < box->count())
        box->setCurrentIndex(number);
    else
        box->setEditText(QString::asprintf(format, number));
}

}  // namespace

TLocationSettingsForm::TLocationSettingsForm(QWidget* owner, TSettingsStore& store,
                                             TMount* mount)
    : TFormBase(store.Values(), owner), store_(store), mount_(mount)
{
    setObjectName(QStringLiteral("LocationSettingsForm"));
    setWindowTitle(QStringLiteral("Location settings"));

    QGroupBox* site = FormWidgets::Group("GBSite", QStringLiteral("Site"), this);
    latNS_ = makeHemisphere("CBLatNS", QStringLiteral("N"), QStringLiteral("S"), site);
    latDeg_ = makeNumberList("CBLatDeg", site);
    latMin_ = makeNumberList("CBLatMin", site);
    latSec_ = makeNumberList("CBLatSec", site);
    lonEW_ = makeHemisphere("CBLonEW", QStringLiteral("E"), QStringLiteral("W"), site);
    lonDeg_ = makeNumberList("CBLonDeg", site);
    lonMin_ = makeNumberList("CBLonMin", site);
    lonSec_ = makeNumberList("CBLonSec", site);
    mountButton_ = FormWidgets::Button("MountButton", QStringLiteral("Get from mount"), site);
    auto* grid = new QGridLayout(site);
    QLabel* latLabel = FormWidgets::Label("LabLatitude", QStringLiteral("Latitude"), site);
    QLabel* lonLabel = FormWidgets::Label("LabLongitude", QStringLiteral("Longitude"), site);
    grid->addWidget(latLabel, 0, 0);
    grid->addWidget(latNS_, 0, 1);
    grid->addWidget(latDeg_, 0, 2);
    grid->addWidget(latMin_, 0, 3);
    grid->addWidget(latSec_, 0, 4);
    grid->addWidget(lonLabel, 1, 0);
    grid->addWidget(lonEW_, 1, 1);
    grid->addWidget(lonDeg_, 1, 2);
    grid->addWidget(lonMin_, 1, 3);
    grid->addWidget(lonSec_, 1, 4);
    grid->addWidget(mountButton_, 2, 2, 1, 3);

    QGroupBox* clock = FormWidgets::Group("GBClock", QStringLiteral("Computer clock"), this);
    clockEdit_ = new QLineEdit(clock);
    clockEdit_->setObjectName(QStringLiteral("ClockEdit"));
    zoneEdit_ = new QLineEdit(clock);
    zoneEdit_->setObjectName(QStringLiteral("TimeZoneEdit"));
    // Shown, not edited: read-only and skipped by Tab.
    for (QLineEdit* edit : {clockEdit_, zoneEdit_}) {
        edit->setReadOnly(true);
        edit->setFocusPolicy(Qt::NoFocus);
        WidgetTexts::SetTag(edit, 1);
    }
    daylight_ = FormWidgets::Check("CBDaylight", QStringLiteral("Daylight saving"), clock);
    // Mouse clicks pass through the box, so the user cannot tick it.
    daylight_->setAttribute(Qt::WA_TransparentForMouseEvents);  // shown, not chosen
    daylight_->setFocusPolicy(Qt::NoFocus);
    auto* clockLayout = new QGridLayout(clock);
    QLabel* zoneLabel = FormWidgets::Label("LabTimeZone", QStringLiteral("Time zone"), clock);
    clockLayout->addWidget(clockEdit_, 0, 0, 1, 3);
    clockLayout->addWidget(zoneLabel, 1, 0);
    clockLayout->addWidget(zoneEdit_, 1, 1);
    clockLayout->addWidget(daylight_, 1, 2);

    okButton_ = new QPushButton(QStringLiteral("OK"), this);
    okButton_->setObjectName(QStringLiteral("OkButton"));
    okButton_->setDefault(true);
    cancelButton_ = FormWidgets::Button("CancelButton", QStringLiteral("Cancel"), this);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(okButton_);
    buttons->addWidget(cancelButton_);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(site);
    layout->addWidget(clock);
    layout->addLayout(buttons);

    // Started on each show and stopped on each hide.
    clockTimer_ = new QTimer(this);
    clockTimer_->setObjectName(QStringLiteral("ClockTimer"));
    clockTimer_->setInterval(500);
    connect(clockTimer_, &QTimer::timeout, this, &TLocationSettingsForm::ShowClock);
    connect(mountButton_, &QPushButton::clicked, this, &TLocationSettingsForm::GetFromMountClick);
    connect(okButton_, &QPushButton::clicked, this, &TLocationSettingsForm::OkButtonClick);
    connect(cancelButton_, &QPushButton::clicked, this, &QDialog::reject);
}

void TLocationSettingsForm::RegisterDynTexts()
{
    // Kept for translations made before the refusals named the field and the reason.
    AddDynText(FieldUnreadable);
    AddDynText(LatitudeField);
    AddDynText(LongitudeField);
    RegisterAngleBoxTexts(Duties());
}

void TLocationSettingsForm::showEvent(QShowEvent* event)
{
    // Besides resetting the boxes, this drops any mount reading or edit from an earlier showing,
    // because the working copy reloads from settings.
    TFormBase::showEvent(event);
    if (event->spontaneous())
        return;
    latitude_ = Settings().Latitude;
    longitude_ = Settings().Longitude;
    // Latitude degrees end at 89 and longitude degrees at 179; minutes and seconds end at 59.
    fillNumbers(latDeg_, 89, "%02d");
    fillNumbers(lonDeg_, 179, "%03d");
    for (QComboBox* box : {latMin_, latSec_, lonMin_, lonSec_})
        fillNumbers(box, 59, "%02d");
    // The hemisphere stays unchosen unless ShowWorkingCopy sets it for a non-zero value.
    latNS_->setCurrentIndex(-1);
    lonEW_->setCurrentIndex(-1);
    ShowWorkingCopy();
    cancelButton_->setFocus();
    // Called once now so the fields are filled before the timer's first tick half a second later.
    ShowClock();
    clockTimer_->start();
}

void TLocationSettingsForm::hideEvent(QHideEvent* event)
{
    // Stops refreshing while hidden; the next show restarts it.
    clockTimer_->stop();
    TFormBase::hideEvent(event);
}

void TLocationSettingsForm::ShowWorkingCopy()
{
    // An exact 0 is taken as "not set": its fields stay empty.
    if (latitude_ != 0) {
        // Splits the value into degree, minute and second fields and a sign; the second argument
        // is true only for longitude.
        const TSiteAngleFields f = SiteAngleFields(latitude_, false);
        selectNumber(latDeg_, f.Degrees, "%02d");
        selectNumber(latMin_, f.Minutes, "%02d");
        selectNumber(latSec_, f.Seconds, "%02d");
        latNS_->setCurrentIndex(f.Negative ? 1 : 0);
    }
    if (longitude_ != 0) {
        const TSiteAngleFields f = SiteAngleFields(longitude_, true);
        selectNumber(lonDeg_, f.Degrees, "%03d");
        selectNumber(lonMin_, f.Minutes, "%02d");
        selectNumber(lonSec_, f.Seconds, "%02d");
        lonEW_->setCurrentIndex(f.Negative ? 1 : 0);
    }
}

void TLocationSettingsForm::ShowClock()
{
    const QDateTime now = Now();
    clockEdit_->setText(QLocale().toString(now, QLocale::ShortFormat));
    // Qt gives the offset in seconds, e.g. 3600 for one hour east of UTC.
    zoneEdit_->setText(UtcOffsetText(now.offsetFromUtc()));
    daylight_->setChecked(now.isDaylightTime());
}

void TLocationSettingsForm::GetFromMountClick()
{
    // Does nothing without a mount object, without a mount named in the settings, or while a
    // reading runs, so clicks during a reading start no second one.
    if (!mount_ || Settings().Mount.isEmpty() || reading_)
        return;
    reading_ = true;
    mountButton_->setEnabled(false);
    // The callbacks may come after the dialog is gone, since it lives on the stack of
    // ShowLocationDialog; the QPointer is then null and every step checks it.
    QPointer<TLocationSettingsForm> self(this);
    // Re-enables the button and emits mountReadFinished on every path past the guard, failed or
    // not, as long as the dialog still exists.
    auto finish = [self] {
        if (!self)
            return;
        self->reading_ = false;
        self->mountButton_->setEnabled(true);
        emit self->mountReadFinished();
    };
    mount_->Connect([self, finish](bool ok) {
        if (!self)
            return;
        // A failed or unconnected mount ends without reading; the working copy keeps its values.
        if (!ok || !self->mount_->IsConnected())
            return finish();
        self->mount_->ReadSite([self, finish](bool ok, double latitude, double longitude) {
            // A reading that arrives after the window was hidden is dropped, since the next show
            // reloads from settings.
            if (self && ok && self->isVisible()) {
                // Both values are replaced and shown at once, but reach the settings only through
                // OK.
                self->latitude_ = latitude;
                self->longitude_ = longitude;
                self->ShowWorkingCopy();
            }
            finish();
        });
    });
}

bool TLocationSettingsForm::ReadControls()
{
    // Minutes and seconds past 59 or a site beyond the poles or the date line is a typing
    // slip, not a place: it would put every horizontal coordinate off. The refusal names
    // the field and the reason.
    const TAngleBoxes latitudeBoxes{"FieldLat", false, {latDeg_, latMin_, latSec_}, 90, true};
    const TAngleBoxes longitudeBoxes{"FieldLon", false, {lonDeg_, lonMin_, lonSec_}, 180, true};
    // Latitude is read first; if it fails, the longitude is not read and the working copy stays
    // unchanged.
    double latitude = 0, longitude = 0;
    if (!ReadAngleBoxes(Duties(), latitudeBoxes, latitude)
        || !ReadAngleBoxes(Duties(), longitudeBoxes, longitude))
        return false;
    // Index 1 (S or W) negates the value read; an unchosen hemisphere (-1) counts as N or E.
    latitude_ = latNS_->currentIndex() == 1 ? -latitude : latitude;
    longitude_ = lonEW_->currentIndex() == 1 ? -longitude : longitude;
    return true;
}

void TLocationSettingsForm::OkButtonClick()
{
    if (!ReadControls())
        return;
    // Captures the values by copy; one change sets both together.
    store_.Change([latitude = latitude_, longitude = longitude_](TProgramSettings& s) {
        s.Latitude = latitude;
        s.Longitude = longitude;
    });
    // Reached only after a successful read; a refused read leaves the window open.
    accept();
}

bool ShowLocationDialog(TSettingsStore& store, QWidget* parent, TMount* mount)
{
    // The form is destroyed on return, so mount callbacks still pending find their QPointer null.
    TLocationSettingsForm form(parent, store, mount);
    // True only when OK stored the values; Cancel, Escape and the close box give false.
    return form.exec() == QDialog::Accepted;
}
