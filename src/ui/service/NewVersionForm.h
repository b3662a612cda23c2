#pragma once
// The new-version window: the version the web service names, its build date, how strongly
// it is advised, its release notes and its download link. "Download" saves the file into the
// data folder, never over a file already there, and never runs it: the window then offers to
// open the folder, and the link can always be opened in the browser. Leaving without a
// download asks whether to ignore the version.
#include "service/ServiceFlows.h"
#include "ui/i18n/FormBase.h"

#include <QDialog>

#include <memory>

class QLineEdit;
class QNetworkAccessManager;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;
class QRadioButton;
class QLabel;
class TFileDownload;

class TNewVersionForm : public TFormBase<QDialog> {
    Q_OBJECT
public:
    TNewVersionForm(QWidget* owner, const TLastVersionInfo& version, const TProgramSettings& settings);
    ~TNewVersionForm() override;

    bool Downloaded() const { return !savedPath_.isEmpty(); }
    const QString& SavedPath() const { return savedPath_; }
    bool DownloadRunning() const;

    void reject() override;

signals:
    void downloadEnded(bool ok);

protected:
    void RegisterDynTexts() override;
    void showEvent(QShowEvent* event) override;

private:
    void StartDownload();
    void OnDownloadFinished();

    TLastVersionInfo version_;
    QLineEdit* versionEdit_;
    QLineEdit* dataEdit_;
    QRadioButton* recommended_;
    QRadioButton* optional_;
    QRadioButton* relevant_;
    QPlainTextEdit* notes_;
    QLineEdit* downloadEdit_;
    QProgressBar* progress_;
    QLabel* savedLabel_;
    QPushButton* downloadButton_;
    QPushButton* cancelButton_;
    QPushButton* openFolderButton_;
    QPushButton* openLinkButton_;
    std::unique_ptr<QNetworkAccessManager> network_;
    std::unique_ptr<TFileDownload> download_;
    QString target_;
    QString savedPath_;
};
