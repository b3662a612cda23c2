#pragma once
// The device chooser: lists the telescopes or cameras of one INDI server (host and port
// remembered in the settings IndiHost and IndiPort) together with the Alpaca devices that
// answer the discovery on the local network, and returns the chosen device's identifier
// and description. An identifier can also be typed (a device behind a router that the
// discovery does not reach).
#include "devices/DeviceListing.h"
#include "ui/i18n/FormBase.h"

#include <QDialog>
#include <QHostAddress>

class QLabel;
class QLineEdit;
class QPushButton;
class QTreeWidget;
class TSettingsStore;

struct TDeviceChooserOptions {
    int AlpacaDiscoveryPort = 32227;
    // Where the Alpaca discovery asks; empty: the whole local network.
    QList<QHostAddress> AlpacaTargets;
    bool SearchAlpaca = true;
    int IndiTimeoutMs = 8000;
};

class TDeviceChooserForm : public TFormBase<QDialog> {
    Q_OBJECT
public:
    TDeviceChooserForm(QWidget* owner, TSettingsStore& store, TDeviceKind kind,
                       const QString& current, const TDeviceChooserOptions& options = {});

    // The choice after OK; an empty identifier otherwise.
    TDeviceChoice Choice() const { return choice_; }
    // Lists again with the host and port typed (remembered in the settings).
    void Search();
    bool IsSearching() const { return pending_ > 0; }
    QList<TDeviceChoice> Found() const { return found_; }
    // Where the last search's Alpaca discovery sent its datagram.
    QList<QHostAddress> AlpacaSentTo() const;

signals:
    void searchFinished();

protected:
    void RegisterDynTexts() override;
    void showEvent(QShowEvent* event) override;

private:
    void AddFound(const QList<TDeviceChoice>& devices, const QString& error);
    void OkButtonClick();
    void UpdateButtons();

    TSettingsStore& store_;
    TDeviceKind kind_;
    QString current_;
    TDeviceChooserOptions options_;
    TDeviceChoice choice_;
    QList<TDeviceChoice> found_;
    QStringList errors_;
    int pending_ = 0;
    TIndiDeviceList* indi_ = nullptr;
    TAlpacaDiscovery* alpaca_ = nullptr;

    QLineEdit* hostEdit_;
    QLineEdit* portEdit_;
    QPushButton* searchButton_;
    QTreeWidget* list_;
    QLabel* status_;
    QLineEdit* idEdit_;
    QPushButton* okButton_;
    QPushButton* cancelButton_;
};

// Runs the chooser modally over parent. The chosen device, or an empty identifier when
// the user cancelled.
TDeviceChoice RunDeviceChooser(TSettingsStore& store, TDeviceKind kind,
                               const QString& current, QWidget* parent,
                               const TDeviceChooserOptions& options = {});
// The mount's chooser: Mount and MountDescription take the choice; a cancel empties both.
void ChooseMountDriver(TSettingsStore& store, QWidget* parent,
                       const TDeviceChooserOptions& options = {});
// The camera's chooser: AscomCamera and AscomCameraDescription likewise.
void ChooseAscomCamera(TSettingsStore& store, QWidget* parent,
                       const TDeviceChooserOptions& options = {});
