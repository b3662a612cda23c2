/*
 * Runs the web-service exchanges as flows on the event loop, all built on TServiceFlow. Start
 * calls Run once; each step sends a request through the client and resumes in the callback given
 * to Await; Finish records the outcome and emits finished once. TUpdateCheck chains child flows
 * held in step_: languages, then last version, then statistics, then optionally the user's
 * language, then SetVersion, each started from the previous one's end. Database writes happen only
 * after an answer was read whole, and a TDatabaseError becomes the flow's error text.
 * InstallerSavePath turns a download link into a file name not yet taken.
 */
#include "service/ServiceFlows.h"

#include "db/Database.h"
#include "i18n/TranslationStore.h"

#include <QDir>
#include <QFileInfo>

namespace {

QString databaseErrorText(const TDatabaseError& error)
{
    return QStringLiteral("Database error: ") + error.Text;
}

}  // namespace

// ---- the base ---------------------------------------------------------------------------

TServiceFlow::TServiceFlow(TKalvoroMethodsClient& client, const TServiceIdentity& identity, QObject* parent)
    : QObject(parent), client_(client), identity_(identity)
{
}

void TServiceFlow::Start()
{
    // A second Start does nothing, so Run never runs twice for one flow.
    if (started_)
        return;
    started_ = true;
    Run();
}

void TServiceFlow::Stop()
{
    if (done_)
        return;
    // Child flows are stopped first. The call is disconnected before Abort so its finished(),
    // whenever it comes, neither runs the then-callback nor its deleteLater while done_ is still
    // false.
    StopSteps();
    if (call_)
        call_->disconnect(this);
    if (call_)
        call_->Abort();
    Finish(false, QStringLiteral("Stopped"));
}

void TServiceFlow::Await(TServiceCall* call, std::function<void(TServiceCall&)> then)
{
    call_ = call;
    // The callback deletes the call later and skips then once the flow has finished, so a late
    // answer after Stop changes nothing.
    connect(call, &TServiceCall::finished, this, [this, call, then = std::move(then)] {
        call->deleteLater();
        // Clears call_ only if no other call replaced it, so Stop can still abort the request that
        // is really running.
        if (call_ == call)
            call_ = nullptr;
        if (!done_)
            then(*call);
    });
}

void TServiceFlow::Finish(bool ok, const QString& error)
{
    if (done_)
        return;
    done_ = true;
    ok_ = ok;
    // The error is dropped on success, so Error() holds text only when Ok() is false.
    error_ = ok ? QString() : error;
    emit finished(ok);
}

bool TServiceFlow::FailedWith(TServiceCall& call)
{
    if (call.Ok())
        return false;
    // Set before Finish so slots connected to finished() already see Refused().
    refused_ = call.Refused();
    Finish(false, call.Error());
    return true;
}

// ---- languages --------------------------------------------------------------------------

void TRefreshLanguages::Run()
{
    Await(client_.GetAvailableLanguages(identity_.TrLangId), [this](TServiceCall& call) {
        if (FailedWith(call))
            return;
        const TServiceTable& table = call.Table();
        // Column gives a negative index for an absent column; only IdLanguage is required, while a
        // missing name or credits column falls back below.
        const int id = table.Column(QStringLiteral("IdLanguage"));
        const int name = table.Column(QStringLiteral("LangLanguage"));
        const int credits = table.Column(QStringLiteral("Credits"));
        if (id < 0)
            return Finish(false, QStringLiteral("The service's language list has no IdLanguage column"));
        QList<TLanguageRow> rows;
        for (const QStringList& cells : table.Rows) {
            bool ok = false;
            TLanguageRow row;
            // One non-numeric or non-positive id fails the whole flow before the store is opened,
            // so a partly bad list merges nothing.
            row.Id = cells.at(id).trimmed().toInt(&ok);
            if (!ok || row.Id <= 0)
                return Finish(false, QStringLiteral("The service's language list holds an invalid id"));
            row.Language = name >= 0 ? cells.at(name) : QString();
            // Name fallbacks in order: the service's name, WindowsLanguageName(id), then the id as
            // digits; id 7 with both blank becomes "7".
            if (row.Language.trimmed().isEmpty())
                row.Language = WindowsLanguageName(row.Id);
            if (row.Language.trimmed().isEmpty())
                row.Language = QString::number(row.Id);
            row.Credits = credits >= 0 ? cells.at(credits) : QString();
            rows.append(row);
        }
        try {
            TTranslationStore(identity_.DatabasePath).MergeLanguages(rows);
        } catch (const TDatabaseError& error) {
            return Finish(false, databaseErrorText(error));
        }
        Finish(true);
    });
}

// ---- translations -----------------------------------------------------------------------

TDownloadTranslation::TDownloadTranslation(TKalvoroMethodsClient& client, const TServiceIdentity& identity,
                                           int languageId, QObject* parent)
    : TServiceFlow(client, identity, parent), languageId_(languageId)
{
}

void TDownloadTranslation::Run()
{
    Await(client_.GetTranslation(languageId_), [this](TServiceCall& call) {
        if (FailedWith(call))
            return;
        const TServiceTable& table = call.Table();
        const int form = table.Column(QStringLiteral("Form"));
        const int control = table.Column(QStringLiteral("Control"));
        const int text = table.Column(QStringLiteral("Text"));
        if (form < 0 || control < 0 || text < 0)
            return Finish(false, QStringLiteral("The service's translation lacks the Form, Control or Text column"));
        QList<TStoredText> texts;
        for (qsizetype r = 0; r < table.Rows.size(); ++r) {
            const QStringList& cells = table.Rows.at(r);
            // Text may be empty but window and key may not; the row number in the message counts
            // from 1.
            if (cells.at(form).isEmpty() || cells.at(control).isEmpty())
                return Finish(false, QStringLiteral("Row %1 of the service's translation has no window or key").arg(r + 1));
            texts.append({cells.at(form), cells.at(control), cells.at(text)});
        }
        try {
            // The texts of languageId_ are replaced in one call, only after every row passed the
            // check above.
            TTranslationStore(identity_.DatabasePath).ReplaceLanguageTexts(languageId_, texts);
        } catch (const TDatabaseError& error) {
            return Finish(false, databaseErrorText(error));
        }
        // Set only on success; a failed download leaves TextCount() at 0.
        count_ = int(texts.size());
        Finish(true);
    });
}

void TUploadTranslation::Run()
{
    QList<TStoredText> texts;
    try {
        texts = TTranslationStore(identity_.DatabasePath).LanguageTexts(identity_.TrLangId);
    } catch (const TDatabaseError& error) {
        return Finish(false, databaseErrorText(error));
    }
    // No stored text means success with nothing sent; Sent() stays false.
    if (texts.isEmpty())
        return Finish(true);
    TServiceTable table;
    table.Fields = {QStringLiteral("Form"), QStringLiteral("Control"), QStringLiteral("Text")};
    for (const TStoredText& t : texts)
        table.Rows.append({t.Form, t.Control, t.Text});
    // Sent() means the request went out, not that the service stored it.
    sent_ = true;
    Await(client_.SetTranslation(identity_.SolverId, identity_.ComputerName, identity_.UserName, identity_.TrLangId,
                                 table),
          [this](TServiceCall& call) {
              if (FailedWith(call))
                  return;
              // A call that worked but answered false becomes a failure with this text.
              Finish(call.Result(), QStringLiteral("The service did not store the translation"));
          });
}

// ---- statistics and version -------------------------------------------------------------

void TUploadStatistics::Run()
{
    // Only a consent of exactly 1 sends; any other value succeeds silently.
    if (identity_.StatisticsConsent != 1)
        return Finish(true);
    TServiceTable table;
    table.Fields = TDatabase::StatisticsColumns;
    try {
        table.Rows = TDatabase(identity_.DatabasePath).SolveStatistics();
    } catch (const TDatabaseError& error) {
        return Finish(false, databaseErrorText(error));
    }
    if (table.Rows.isEmpty())
        return Finish(true);
    sent_ = true;
    Await(client_.SetStats(identity_.SolverId, identity_.ComputerName, identity_.UserName, table),
          [this](TServiceCall& call) {
              if (FailedWith(call))
                  return;
              Finish(call.Result(), QStringLiteral("The service did not store the statistics"));
          });
}

void ReportInstalledVersion(TKalvoroMethodsClient& client, const TServiceIdentity& identity,
                            const QString& programVersion)
{
    // No flow is made: the call deletes itself when it finishes and its answer is ignored.
    if (identity.StatisticsConsent != 1 || !client.Address().IsSet())
        return;
    TServiceCall* call = client.SetVersion(identity.SolverId, identity.ComputerName, identity.UserName, programVersion);
    QObject::connect(call, &TServiceCall::finished, call, &QObject::deleteLater);
}

// ---- the update check -------------------------------------------------------------------

TUpdateCheck::TUpdateCheck(TKalvoroMethodsClient& client, const TServiceIdentity& identity, const QString& programVersion,
                           QObject* parent)
    : TServiceFlow(client, identity, parent), programVersion_(programVersion)
{
}

void TUpdateCheck::Run()
{
    // Problem says in words why no usable address is set.
    if (!client_.Address().IsSet())
        return Finish(false, client_.Address().Problem);
    step_ = std::make_unique<TRefreshLanguages>(client_, identity_);
    connect(step_.get(), &TServiceFlow::finished, this, [this](bool ok) {
        // A failed language refresh only adds a warning key; the check goes on.
        if (!ok)
            warnings_.append(QStringLiteral("ErrLisLan"));
        AfterLanguages();
    });
    step_->Start();
}

void TUpdateCheck::StopSteps()
{
    if (step_) {
        step_->disconnect(this);
        step_->Stop();
    }
}

void TUpdateCheck::AfterLanguages()
{
    Await(client_.LastVersion(identity_.ComputerName, identity_.UserName, identity_.OsDescription,
                              identity_.LocaleTag, QStringLiteral("Check updates")),
          [this](TServiceCall& call) { AfterLastVersion(call); });
}

void TUpdateCheck::AfterLastVersion(TServiceCall& call)
{
    // A failed LastVersion ends the whole check with the call's error, skipping statistics,
    // translation and version report.
    if (!call.Ok())
        return Finish(false, call.Error());
    const TServiceTable& table = call.Table();
    // Only the first row is read; an empty table leaves version_ at its defaults, so End later
    // fails.
    if (!table.Rows.isEmpty()) {
        const QStringList& row = table.Rows.first();
        // An absent column gives empty text, so Codice becomes 0 and Data an invalid date.
        const auto cell = [&](const char* name) {
            const int c = table.Column(QLatin1String(name));
            return c >= 0 ? row.at(c) : QString();
        };
        version_.Codice = cell("Codice").toInt();
        version_.Data = QDateTime::fromString(cell("Data"), Qt::ISODate);
        version_.Versione = cell("Versione").trimmed();
        version_.Tipo = cell("Tipo").trimmed();
        version_.DownloadFileLink = cell("DownloadFileLink").trimmed();
        version_.Descrizione = cell("Descrizione");
    }
    loaded_ = true;
    step_ = std::make_unique<TUploadStatistics>(client_, identity_);
    // The statistics result is ignored: the slot takes no bool and adds no warning.
    connect(step_.get(), &TServiceFlow::finished, this, [this] { AfterStatistics(); });
    step_->Start();
}

void TUpdateCheck::AfterStatistics()
{
    // The download of LanguageId is skipped whenever TrLangId is not 0.
    if (identity_.TrLangId != 0)
        return ReportVersionAndEnd();
    step_ = std::make_unique<TDownloadTranslation>(client_, identity_, identity_.LanguageId);
    connect(step_.get(), &TServiceFlow::finished, this, [this](bool ok) {
        if (!ok)
            warnings_.append(QStringLiteral("ErrDowTras"));
        // Recorded either way so windows know whether to reload texts, whatever End decides.
        textsDownloaded_ = ok;
        ReportVersionAndEnd();
    });
    step_->Start();
}

void TUpdateCheck::ReportVersionAndEnd()
{
    if (identity_.StatisticsConsent != 1)
        return End();
    // The SetVersion answer is ignored; End runs whether it worked or not.
    Await(client_.SetVersion(identity_.SolverId, identity_.ComputerName, identity_.UserName, programVersion_),
          [this](TServiceCall&) { End(); });
}

void TUpdateCheck::End()
{
    // Success rests only on a version being named; failed steps show up as warnings alone.
    if (version_.Versione.isEmpty())
        return Finish(false, QStringLiteral("The service named no version"));
    Finish(true);
}

// ---- support request --------------------------------------------------------------------

TSupportRequestSend::TSupportRequestSend(TKalvoroMethodsClient& client, const TServiceIdentity& identity,
                                         const TRequest& request, const QString& programVersion, QObject* parent)
    : TServiceFlow(client, identity, parent), request_(request), programVersion_(programVersion)
{
}

QString TSupportRequestSend::RequestText(const TRequest& request)
{
    // E.g. Text "Hi ", names "A" "B", e-mail "c@d" gives "Hi\r\n\r\n-- \r\nA B <c@d>".
    return request.Text.trimmed() + QStringLiteral("\r\n\r\n-- \r\n") + request.FirstName.trimmed() + QLatin1Char(' ')
           + request.LastName.trimmed() + QStringLiteral(" <") + request.EMail.trimmed() + QLatin1Char('>');
}

void TSupportRequestSend::Run()
{
    if (!client_.Address().IsSet())
        return Finish(false, client_.Address().Problem);
    // The address is checked before consent, so a missing address is reported first.
    if (!identity_.SupportConsent)
        return Finish(false, QStringLiteral("Sending support requests was not agreed to: nothing was sent."));
    Await(client_.SupportRequest(identity_.SolverId, request_.Type, RequestText(request_)), [this](TServiceCall& call) {
        if (FailedWith(call))
            return;
        if (!call.Result())
            return Finish(false, QStringLiteral("The service did not store the request"));
        // The version is reported only after the request was stored; ReportInstalledVersion checks
        // statistics consent itself.
        ReportInstalledVersion(client_, identity_, programVersion_);
        Finish(true);
    });
}

// ---- installer file name ----------------------------------------------------------------

QString InstallerSavePath(const QString& folder, const QString& link)
{
    QString name = link;
    // Backslashes become slashes so both kinds of path separator split below, then any query part
    // is cut off.
    name.replace(QLatin1Char('\\'), QLatin1Char('/'));
    const int query = int(name.indexOf(QLatin1Char('?')));
    if (query >= 0)
        name.truncate(query);
    // The last segment only; a link ending in "/" leaves it empty, which gets the fallback name
    // below.
    name = name.section(QLatin1Char('/'), -1);
    QString clean;
    for (const QChar c : name)
        clean.append(c.isLetterOrNumber() || c == u'.' || c == u'-' || c == u'_' || c == u'+' ? c : QChar(u'_'));
    // Leading dots are removed so the name is neither hidden nor "." or "..".
    while (clean.startsWith(QLatin1Char('.')))
        clean.remove(0, 1);
    if (clean.isEmpty())
        clean = QStringLiteral("orvane-update");
    const QDir dir(folder);
    QString path = dir.filePath(clean);
    const QFileInfo info(clean);
    // completeBaseName splits at the last dot: "setup.tar.gz" gives "setup.tar" and ".gz", so a
    // taken name becomes "setup.tar-2.gz".
    const QString base = info.completeBaseName().isEmpty() ? clean : info.completeBaseName();
    const QString suffix = info.suffix().isEmpty() ? QString() : QLatin1Char('.') + info.suffix();
    // A name is also skipped when its ".part" file exists; numbering starts at 2 and rises until
    // both names are free.
    for (int n = 2; QFileInfo::exists(path) || QFileInfo::exists(path + QStringLiteral(".part")); ++n)
        path = dir.filePath(base + QLatin1Char('-') + QString::number(n) + suffix);
    return path;
}
