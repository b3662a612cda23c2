/*
 * Streams one HTTP GET into "<target>.part" and renames it to the target only after the error
 * code, status, byte count and flush all check out. Every other ending goes through fail(), which
 * deletes the part file. done_ ensures finished() is emitted once per Start(). The reply's read
 * buffer is capped at 1 MiB, and onReadyRead drains it to disk on each signal. DownloadBaseUrl
 * separately turns a server address setting into a base URL.
 */
#include "install/FileDownload.h"

#include <QFile>
#include <QFileInfo>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTimer>

#include <filesystem>

// Fixed header values attached to every request Start() makes.
const QByteArray DownloadUserAgent = "Mozilla/5.0 (Windows; U; Windows NT 6.0; it; rv:1.8.1.12)";
const QByteArray DownloadAccept = "text/html,application/xhtml+xml,application/xml;q=0.9,*/*;q=0.8";

namespace {
// How much of the answer may wait in memory before the socket is left to wait.
constexpr qint64 ReadBufferBytes = qint64(1) << 20;
}  // namespace

TExpected<QUrl> DownloadBaseUrl(const QString& text)
{
    QString address = text.trimmed();
    if (address.isEmpty())
        return TExpected<QUrl>::Failure(QStringLiteral("no download server is set"));
    if (!address.contains(QLatin1String("://")))
        address.prepend(QLatin1String("http://"));
    QUrl url(address, QUrl::StrictMode);
    const QString scheme = url.scheme().toLower();
    if (!url.isValid() || url.host().isEmpty() || (scheme != QLatin1String("http") && scheme != QLatin1String("https")))
        return TExpected<QUrl>::Failure(QStringLiteral("\"%1\" is not an http or https address").arg(text.trimmed()));
    if (!url.path().endsWith(u'/'))
        url.setPath(url.path() + '/');
    url.setQuery(QString());
    url.setFragment(QString());
    return url;
}

TFileDownload::TFileDownload(QNetworkAccessManager& network, QObject* parent)
    : QObject(parent), network_(network)
{
}

TFileDownload::~TFileDownload()
{
    // Disconnected before abort() so the finished signal that abort() raises cannot reach
    // onFinished on an object being destroyed. A part file still present is deleted, so a download
    // torn down mid-transfer leaves nothing behind.
    if (reply_) {
        reply_->disconnect(this);
        reply_->abort();
        reply_->deleteLater();
    }
    if (file_)
        file_->remove();
}

void TFileDownload::Start(const QUrl& url, const QString& targetPath)
{
    // done_ stays false until one of the endings sets it, which arms fail() and Abort().
    succeeded_ = aborted_ = stalled_ = startedSignalled_ = false;
    done_ = false;
    error_.clear();
    received_ = 0;
    expected_ = -1;
    url_ = url;
    target_ = targetPath;

    // Opened with Truncate, so a .part left by an earlier run is overwritten rather than appended
    // to.
    file_ = std::make_unique<QFile>(targetPath + QStringLiteral(".part"));
    if (!file_->open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        const QString why = file_->errorString();
        file_.reset();
        // The failure is queued so finished() arrives only after Start() returns, as the header
        // promises.
        QTimer::singleShot(0, this, [this, why] { fail(QStringLiteral("Cannot write %1.part: %2").arg(target_, why)); });
        return;
    }
    QNetworkRequest request(url);
    request.setHeader(QNetworkRequest::UserAgentHeader, DownloadUserAgent);
    request.setRawHeader("Accept", DownloadAccept);
    // Redirects are followed except from https to http.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
    if (stallSeconds_ > 0)
        request.setTransferTimeout(stallSeconds_ * 1000);
    reply_ = network_.get(request);
    // Bounds what Qt holds in memory; once it is full, Qt stops reading the socket until
    // onReadyRead drains it.
    reply_->setReadBufferSize(ReadBufferBytes);
    connect(reply_, &QNetworkReply::readyRead, this, &TFileDownload::onReadyRead);
    connect(reply_, &QNetworkReply::finished, this, &TFileDownload::onFinished);
    connect(reply_, &QNetworkReply::downloadProgress, this, [this](qint64 got, qint64 total) {
        Q_UNUSED(got);
        // Qt passes -1 when the size is unknown, so only a positive total replaces expected_.
        if (total > 0)
            expected_ = total;
    });
}

void TFileDownload::Abort()
{
    if (done_)
        return;
    aborted_ = true;
    // Without a reply, only aborted_ is set; the queued failure from Start() still delivers
    // finished().
    if (reply_)
        reply_->abort();  // finished() follows
}

void TFileDownload::onReadyRead()
{
    if (!reply_ || !file_)
        return;
    const int status = reply_->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    // A status of 300 or more means an error or redirect page; its body is neither written nor
    // announced with started().
    if (status >= 300)
        return;  // an error page; onFinished reports the status
    if (!startedSignalled_) {
        startedSignalled_ = true;
        // Content-Length, when sent, is the total announced to started(); otherwise expected_
        // keeps -1 or the total downloadProgress gave.
        const QVariant length = reply_->header(QNetworkRequest::ContentLengthHeader);
        if (length.isValid())
            expected_ = length.toLongLong();
        emit started(expected_);
    }
    while (reply_->bytesAvailable() > 0) {
        const QByteArray chunk = reply_->read(qMin<qint64>(reply_->bytesAvailable(), ReadBufferBytes));
        if (chunk.isEmpty())
            break;
        if (file_->write(chunk) != chunk.size()) {
            const QString why = file_->errorString();
            // Disconnected before abort() so the reply's finished signal does not run onFinished a
            // second time after fail() has reported the write error.
            reply_->disconnect(this);
            reply_->abort();
            reply_->deleteLater();
            fail(QStringLiteral("Cannot write %1.part: %2").arg(target_, why));
            return;
        }
        received_ += chunk.size();
    }
    emit progress(received_, expected_);
}

void TFileDownload::fail(const QString& text)
{
    if (done_)
        return;
    done_ = true;
    if (file_) {
        file_->close();
        file_->remove();
        file_.reset();
    }
    error_ = text;
    succeeded_ = false;
    emit finished();
}

void TFileDownload::onFinished()
{
    // The reply is kept in a local because reply_ is cleared before the checks below.
    QNetworkReply* reply = reply_;
    if (!reply)
        return;
    reply->deleteLater();
    if (aborted_) {
        reply_ = nullptr;
        return fail(QStringLiteral("Stopped"));
    }
    // Drains data that arrived together with the finish. If that write failed, done_ is already
    // set and nothing more is reported.
    onReadyRead();
    reply_ = nullptr;
    if (done_)
        return;
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    // Only the transfer time-out cancels a reply that was not aborted: the transfer stalled.
    if (reply->error() == QNetworkReply::OperationCanceledError) {
        stalled_ = true;
        return fail(QStringLiteral("%1: the download stalled: no data came for %2 s (%3 bytes received); "
                                   "try again later or choose another server")
                        .arg(url_.toDisplayString())
                        .arg(stallSeconds_)
                        .arg(received_));
    }
    if (reply->error() != QNetworkReply::NoError)
        return fail(reply->errorString());
    if (status != 200)
        return fail(QStringLiteral("%1: the server answered %2 %3").arg(url_.toDisplayString(), QString::number(status),
                                                                         reply->attribute(QNetworkRequest::HttpReasonPhraseAttribute).toString()));
    const QVariant length = reply->header(QNetworkRequest::ContentLengthHeader);
    // Bytes written are compared with the announced length: a header of 1000 with 600 received
    // fails as "sent 600 of 1000 bytes". Without the header, any count passes.
    if (length.isValid() && length.toLongLong() != received_)
        return fail(QStringLiteral("%1: the server sent %2 of %3 bytes").arg(url_.toDisplayString()).arg(received_).arg(length.toLongLong()));
    if (!file_->flush()) {
        return fail(QStringLiteral("Cannot write %1.part: %2").arg(target_, file_->errorString()));
    }
    file_->close();
    std::error_code ec;
    // std::filesystem::rename replaces a file already at the target, so a fresh download takes an
    // old one's place in a single step.
    std::filesystem::rename(QFile::encodeName(file_->fileName()).toStdString(), QFile::encodeName(target_).toStdString(), ec);
    if (ec)
        return fail(QStringLiteral("Cannot write %1: %2").arg(target_, QString::fromStdString(ec.message())));
    file_.reset();
    done_ = true;
    succeeded_ = true;
    emit finished();
}
