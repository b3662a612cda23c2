#pragma once
// The settings dialog "Orvane settings": the optics the solver needs (focal length, pixel
// size, whether FITS headers may override them) and the hardware of the click-and-solve
// commands: the camera (kind, device, exposure, binning, filter, subframe) and the mount
// that is synchronised to a solution. It also loads and saves .orvs settings files and
// opens the advanced solver options and the index installation wizard.
//
// The dialog edits the settings object in place: the choice of camera kind, camera device
// and mount device changes it at once (Cancel does not undo them), the other controls are
// copied into it when the dialog closes with OK. In restricted mode (the command-line
// settings mode) the hardware cannot be changed.
#include "ui/devices/DeviceChooserForm.h"
#include "ui/i18n/FormBase.h"

#include <QDialog>
#include <QLocale>

#include <functional>

class QCheckBox;
class QComboBox;
class QGroupBox;
class QLineEdit;
class QPushButton;
class QSpinBox;
class QTimer;
class TCamera;
class TMount;
class TSettingsStore;
class TFilteredEdit;

class TSettingsForm : public TFormBase<QDialog> {
    Q_OBJECT
public:
    TSettingsForm(QWidget* owner, bool restricted, bool serviceOptions, TMount& mount,
                  TCamera& camera, TSettingsStore& store);

    // Opens the advanced solver options on the same settings; true when they were
    // accepted. Without it the Advanced button is hidden.
    std::function<bool(QWidget* parent)> OpenAdvanced;
    // Choose the .orvs file to load (an existing one) and to save; empty: cancelled.
    // Default: the platform's file dialogs.
    std::function<QString()> LoadFileChooser;
    std::function<QString()> SaveFileChooser;
    // How the device chooser searches.
    TDeviceChooserOptions ChooserOptions;
    // The one-shot timers that uncheck a box after a cancelled choice.
    int UncheckMs = 100;

    // The pixel size as the edit shows it: "%3.2lf" without trailing zeros, with the
    // locale's decimal separator (7.40 -> 7.4, 10.00 -> 10).
    static QString PixelSizeText(double pixelSize, const QLocale& locale = QLocale());

    // Load settings / Save settings buttons.
    void LoadSettingsClick();
    void SaveSettingsClick();
    bool IsCameraChoiceRunning() const { return inProgress_; }

protected:
    void RegisterDynTexts() override;
    void showEvent(QShowEvent* event) override;

private:
    void BuildWindow();
    void ShowSteps();
    void ClearHardwareFields();
    void GetImageToggled();
    void ContinueCameraChoice(int type);
    void FillCameraControls();
    void FinishCameraChoice();
    void ReadCameraFilters();
    void SetCameraCaption();
    void CameraUncheckAction();
    void AscomCameraButtonClick();
    void MountCheckClick(bool checked);
    void MountButtonClick();
    void MountUncheckAction();
    void ShowDeviceTexts();
    void ReconnectMount(bool wasConnected, const QString& before);
    void OkButtonClick();
    // Copies the controls into s; only valid numbers are taken.
    void CopyControls(TProgramSettings& s) const;
    bool Validate(int& focal, double& pixel);

    TSettingsStore& store_;
    TMount& mount_;
    TCamera& camera_;
    bool restricted_;
    bool serviceOptions_;
    bool loading_ = true;
    bool inProgress_ = false;
    QTimer* cameraUncheck_;

    QGroupBox* hardware_;
    TFilteredEdit* focalEdit_;
    TFilteredEdit* pixelEdit_;
    QCheckBox* ignorePixel_;
    QCheckBox* ignoreFocal_;
    QCheckBox* autoSync_;
    QCheckBox* getImage_;
    QLineEdit* cameraEdit_;
    QPushButton* cameraButton_;
    QSpinBox* exposure_;
    QSpinBox* binning_;
    QComboBox* filter_;
    QComboBox* subframe_;
    QCheckBox* mountCheck_;
    QLineEdit* mountEdit_;
    QPushButton* mountButton_;
    QPushButton* okButton_;
    QPushButton* cancelButton_;
    QPushButton* advancedButton_;
    QPushButton* indexButton_;
    QPushButton* loadButton_;
    QPushButton* saveButton_;
};

struct TSettingsDialogParts {
    // Passed on to the index wizard's service calls.
    bool ServiceOptions = false;
    // The advanced solver options (see TSettingsForm::OpenAdvanced).
    std::function<bool(QWidget* parent)> OpenAdvanced;
};

// Opens the settings dialog modally over parent, with the program's mount and camera (they
// follow a device chosen in it at once); true when it was closed with OK. The typed values
// reach the store at OK; a Cancel leaves them as they were.
bool ShowSettingsDialog(TSettingsStore& store, TMount& mount, TCamera& camera, QWidget* parent,
                        bool restricted, const TSettingsDialogParts& parts = {});
