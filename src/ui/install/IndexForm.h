#pragma once
// The index installation wizard: the catalogue of index series with the files present,
// the field-of-view calculator that highlights the series the optics need, and the
// installation of their missing files (or, without a download server, the system's
// packages that hold them). Thin over the core: the calculator, the catalogue and the
// installation job do the work.
#include "install/FovCalculator.h"
#include "install/IndexCatalogue.h"
#include "ui/i18n/FormBase.h"

#include <QDialog>
#include <QPointer>

#include <memory>

class QLabel;
class QLineEdit;
class QMenu;
class QAction;
class QNetworkAccessManager;
class QProgressBar;
class QPushButton;
class QTableView;
class TIndexCatalogueModel;
class TIndexInstallJob;
class TProgramSettings;
class TServiceClient;

class TIndexForm : public TFormBase<QDialog> {
    Q_OBJECT
public:
    // updateRequested is cleared here and set when the user asks for a program update
    // because the catalogue is missing; serviceOptions is passed on to the service calls.
    TIndexForm(QWidget* owner, bool& updateRequested, bool serviceOptions, const TProgramSettings& settings);
    ~TIndexForm() override;

    // Fills pixel size and chip array from a FITS file's header ("Wrong" when it cannot).
    void RetrieveFromFits(const QString& path);
    // The download service the installation reports its version to (not owned).
    void SetServiceClient(TServiceClient* client) { service_ = client; }

    QPushButton* InstallButton() const { return installButton_; }
    QMenu* PopupMenu() const { return popup_; }
    TIndexCatalogueModel* Model() const { return model_; }

protected:
    void RegisterDynTexts() override;
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void buildWindow();
    bool openCatalogue();
    void chipSizeFromPixels();
    void computeFieldOfView();
    void showCalculator();
    void updatePopup();
    void installRange(int first, int last, int missing);
    void installClick();
    void downloadSeriesClick();
    void deleteSeriesClick();
    void linkSystemClick();
    void installFinished();
    void showSystemPackages();

    bool& updateRequested_;
    bool serviceOptions_;
    const TProgramSettings& settings_;  // the same as Settings(), kept for the many uses
    TIndexCatalogue catalogue_;
    TFovCalculator calc_;
    bool calculating_ = false;
    bool shown_ = false;
    bool singleSeries_ = false;
    std::unique_ptr<QNetworkAccessManager> network_;
    QPointer<TIndexInstallJob> job_;
    TServiceClient* service_ = nullptr;
    std::unique_ptr<TServiceClient> noService_;

    QLineEdit *focalEdit_, *pixelEdit_, *pixelWidthEdit_, *pixelHeightEdit_, *widthEdit_, *heightEdit_;
    QLineEdit *widthFovEdit_, *heightFovEdit_;
    QPushButton *fitsButton_, *installButton_, *abortButton_, *exitButton_, *linkButton_;
    QTableView* grid_;
    TIndexCatalogueModel* model_;
    QProgressBar* progressBar_;
    QLabel *progressLabel_, *systemLabel_;
    QMenu* popup_;
    QAction *downloadAction_, *deleteAction_, *openFolderAction_;
};

// Opens the wizard modally over parent; returns true when the user asked for a program
// update (the catalogue table was missing).
bool ShowIndexWizard(const TProgramSettings& settings, QWidget* parent = nullptr, bool serviceOptions = false);
