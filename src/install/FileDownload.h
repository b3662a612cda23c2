#pragma once
// One HTTP(S) download streamed to disk: the answer is written to "<target>.part" as it
// arrives and renamed to its final name only when every announced byte has come, so a
// cut transfer never leaves a file under the final name and memory does not grow with
// the file's size.
#include "platform/Result.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QUrl>

#include <memory>

class QFile;
class QNetworkAccessManager;
class QNetworkReply;

// The headers every download of the program sends.
extern const QByteArray DownloadUserAgent;
extern const QByteArray DownloadAccept;

// A download server's base address as the settings hold it ("host/path", "http://...",
// "https://..."): an http or https URL ending with "/", or why the text is not such an
// address.
TExpected<QUrl> DownloadBaseUrl(const QString& text);

class TFileDownload : public QObject {
    Q_OBJECT
public:
    TFileDownload(QNetworkAccessManager& network, QObject* parent = nullptr);
    ~TFileDownload() override;

    // Seconds without any data before the transfer is given up (0: never).
    void SetStallTimeout(int seconds) { stallSeconds_ = seconds; }

    // Starts the GET; finished() follows, also when the request cannot start.
    void Start(const QUrl& url, const QString& targetPath);
    // Cuts the transfer; the partial file is removed and finished() reports Aborted.
    void Abort();

    bool Succeeded() const { return succeeded_; }
    bool Aborted() const { return aborted_; }
    // The transfer was given up because no data came for the stall time-out.
    bool Stalled() const { return stalled_; }
    QString ErrorText() const { return error_; }
    qint64 BytesReceived() const { return received_; }

signals:
    void started(qint64 expectedBytes);  // -1 when the server does not say
    void progress(qint64 received, qint64 expected);
    void finished();

private:
    void onReadyRead();
    void onFinished();
    void fail(const QString& text);

    QNetworkAccessManager& network_;
    QPointer<QNetworkReply> reply_;
    std::unique_ptr<QFile> file_;
    QString target_;
    QUrl url_;
    qint64 received_ = 0;
    qint64 expected_ = -1;
    int stallSeconds_ = 60;
    bool succeeded_ = false;
    bool aborted_ = false;
    bool stalled_ = false;
    bool done_ = true;
    bool startedSignalled_ = false;
    QString error_;
};
