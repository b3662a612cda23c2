#pragma once
// "Location settings": the observing site's latitude and longitude, typed as degrees,
// minutes and seconds or read from the mount, and the computer's clock, time zone and
// daylight saving time for the user to check. The settings change only on OK.
#include "ui/i18n/FormBase.h"

#include <QDateTime>
#include <QDialog>

#include <functional>

class QCheckBox;
class QComboBox;
class QLineEdit;
class QPushButton;
class QTimer;
class TMount;
class TSettingsStore;
class TFilteredComboBox;

class TLocationSettingsForm : public TFormBase<QDialog> {
    Q_OBJECT
public:
    // mount: the program's mount, for "Get from mount" (the button does nothing without one).
    TLocationSettingsForm(QWidget* owner, TSettingsStore& store, TMount* mount = nullptr);

    double WorkingLatitude() const { return latitude_; }
    double WorkingLongitude() const { return longitude_; }
    // The clock shown; tests may fix it.
    std::function<QDateTime()> Now = [] { return QDateTime::currentDateTime(); };
    void GetFromMountClick();
    bool IsReadingMount() const { return reading_; }

signals:
    void mountReadFinished();

protected:
    void RegisterDynTexts() override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void ShowWorkingCopy();
    void ShowClock();
    void OkButtonClick();
    bool ReadControls();

    TSettingsStore& store_;
    TMount* mount_;
    double latitude_ = 0;
    double longitude_ = 0;
    bool reading_ = false;

    QComboBox* latNS_;
    TFilteredComboBox* latDeg_;
    TFilteredComboBox* latMin_;
    TFilteredComboBox* latSec_;
    QComboBox* lonEW_;
    TFilteredComboBox* lonDeg_;
    TFilteredComboBox* lonMin_;
    TFilteredComboBox* lonSec_;
    QPushButton* mountButton_;
    QLineEdit* clockEdit_;
    QLineEdit* zoneEdit_;
    QCheckBox* daylight_;
    QPushButton* okButton_;
    QPushButton* cancelButton_;
    QTimer* clockTimer_;
};

// Opens the dialog modally; true after OK, which hands the site to the store (written at once).
bool ShowLocationDialog(TSettingsStore& store, QWidget* parent, TMount* mount);
