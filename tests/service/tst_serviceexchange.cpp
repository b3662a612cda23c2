// The service client and its flows against the real orvane-service on 127.0.0.1, and
// against a scripted server for the faults a real one does not make on request.
#include "ServiceHome.h"
#include "ServiceProcess.h"
#include "TestHttpServer.h"
#include "TestSupport.h"

#include "db/Database.h"
#include "i18n/TranslationStore.h"
#include "install/ServiceClient.h"
#include "service/ServiceFlows.h"
#include "service/VersionReporter.h"
#include "settings/ProgramSettings.h"
#include "settings/SettingsFields.h"

#include <QNetworkAccessManager>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QtTest>

#include <memory>

namespace {

using THome = TServiceHome;

// A read of the service's own database.
QList<QStringList> serviceRows(const QString& path, const QString& sql)
{
    // Collects one string list per result row and returns an empty list when the database cannot
    // be opened or the query fails, so a comparison against it fails instead of crashing.
    QList<QStringList> rows;
    {
        // The connection name is fixed. The QSqlDatabase object must leave the inner block before
        // removeDatabase below runs, or Qt warns that the connection is still in use. Once the
        // name is removed, the next call can add it again.
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("servicedb"));
        db.setDatabaseName(path);
        // Read-only, so the test inspects the service's file without creating or changing it.
        db.setConnectOptions(QStringLiteral("QSQLITE_OPEN_READONLY"));
        if (db.open()) {
            QSqlQuery q(db);
            if (q.exec(sql))
                while (q.next()) {
                    QStringList row;
                    // record().count() is the number of selected columns, so each row gets every
                    // column. The Statistics query below, for example, yields five cells per row,
                    // all converted with toString.
                    for (int c = 0; c < q.record().count(); ++c)
                        row.append(q.value(c).toString());
                    rows.append(row);
                }
        }
    }
    // This runs after the block has closed, when no copy of the connection object is alive any
    // more.
    QSqlDatabase::removeDatabase(QStringLiteral("servicedb"));
    return rows;
}

// There are three rows over two forms. The last text holds a non-ASCII letter, double quotes and
// "+%", characters that need escaping in JSON or in URLs, so storage and transport must carry them
// unchanged.
QList<TStoredText> italianTexts()
{
    return {{QStringLiteral("AboutForm"), QStringLiteral("Caption"), QString::fromUtf8("Informazioni su Orvane")},
            {QStringLiteral("AboutForm"), QStringLiteral("OkButton"), QStringLiteral("Va bene")},
            {QStringLiteral("SettingsForm"), QStringLiteral("Caption"), QString::fromUtf8("Impostazioni \u00e8 \"q\" +%")}};
}

// The comparison depends on order and looks only at Form, Control and Text. A size difference
// fails before any row is compared.
bool sameTexts(const QList<TStoredText>& a, const QList<TStoredText>& b)
{
    if (a.size() != b.size())
        return false;
    for (qsizetype i = 0; i < a.size(); ++i)
        if (a[i].Form != b[i].Form || a[i].Control != b[i].Control || a[i].Text != b[i].Text)
            return false;
    return true;
}

// Solved rows carry SolvedTime 4000 and failed rows 60000. The end-to-end test expects these
// values again in the service's Statistics table.
TSolveLogRow solveRow(bool solved, int focal)
{
    TSolveLogRow row;
    row.FileName = QStringLiteral("/nowhere/m31.fit");
    row.FocalLength = focal;
    row.PixelSize = 3.8;
    row.Solved = solved;
    row.SolvedTime = solved ? 4000 : 60000;
    row.Width = 1000;
    row.Height = 800;
    return row;
}

}  // namespace

// Each slot builds its own home, client and flows. The slot then runs them against a started
// service process or against a scripted TTestHttpServer, whose routes can produce faults on
// demand.
class TServiceExchangeTest : public QObject {
    Q_OBJECT
private:
    // A single network manager is shared by every client and reporter the slots create.
    QNetworkAccessManager network_;

private slots:
    // Each row holds the ServiceAddress setting, the base URL expected back and text the problem
    // must contain. An empty problem column matches any message, because every string contains the
    // empty string.
    void addressRules_data()
    {
        QTest::addColumn<QString>("setting");
        QTest::addColumn<QString>("base");  // empty: refused
        QTest::addColumn<QString>("problem");
        QTest::newRow("none") << "" << "" << "No web service is configured";
        // A bare host gets the https scheme and the service path appended.
        QTest::newRow("host only is https") << "svc.example.org" << "https://svc.example.org/restkalvoroxe7/" << "";
        // A path given in the setting is kept and only gains a trailing slash.
        QTest::newRow("own path kept") << "https://svc.example.org:8443/club" << "https://svc.example.org:8443/club/" << "";
        // Plain http is accepted here because the host is the loopback address.
        QTest::newRow("plain http here") << "http://127.0.0.1:9000" << "http://127.0.0.1:9000/restkalvoroxe7/" << "";
        QTest::newRow("plain http elsewhere") << "http://svc.example.org" << "" << "must use https";
        QTest::newRow("not web") << "ftp://svc.example.org" << "" << "not an http or https address";
        // User information in the address is refused with the same message as a non-web scheme.
        QTest::newRow("password in address") << "https://u:p@svc.example.org" << "" << "not an http or https address";
    }
    void addressRules()
    {
        QFETCH(QString, setting);
        QFETCH(QString, base);
        QFETCH(QString, problem);
        TTestHome home;
        TProgramSettings settings;
        settings.ServiceAddress = setting;
        const TServiceAddress address = ServiceAddressOf(settings);
        QCOMPARE(address.Base.toString(), base);
        // The problem text must not echo credentials from the setting. The check looks for the
        // "p@" fragment of the last row.
        QVERIFY2(address.Problem.contains(problem), qPrintable(address.Problem));
        QVERIFY(!address.Problem.contains(QStringLiteral("p@")));
    }

    // This checks the default credentials, that FieldText shows only "(set)" for the password, and
    // that a changed password survives SaveToFile and a reload while still being masked.
    void passwordIsNeverListed()
    {
        TTestHome home;
        TProgramSettings settings;
        QCOMPARE(settings.ServiceUser, QStringLiteral("kalvoro"));
        QCOMPARE(settings.ServicePassword, QStringLiteral("q4wutn"));
        const TSettingField* field = FindSettingField(QStringLiteral("ServicePassword"));
        QVERIFY(field);
        QCOMPARE(FieldText(settings, *field), QStringLiteral("(set)"));
        settings.ServicePassword = QStringLiteral("club secret");
        QVERIFY(settings.SaveToFile());
        // A fresh TProgramSettings reads back what SaveToFile wrote inside the same TTestHome.
        TProgramSettings again;
        QCOMPARE(again.ServicePassword, QStringLiteral("club secret"));
        QCOMPARE(FieldText(again, *field), QStringLiteral("(set)"));
    }

    // Consent, a translation language, stored texts and a logged solve are all set up, so each
    // flow would have something to send if an address existed. With an empty address every one of
    // the six flows must fail with the same message.
    void withoutAnAddressNothingIsSent()
    {
        // An empty address, as in the "none" row of addressRules, so ServiceAddressOf refuses it.
        THome home{QString()};
        home.settings->StatisticsConsent = 1;
        home.settings->SupportConsent = true;
        home.settings->TrLangId = 1040;
        home.Store().ReplaceLanguageTexts(1040, italianTexts());
        QVERIFY(TDatabase(home.settings->DatabasePath()).LogSolveAttempt(solveRow(true, 800)));
        TKalvoroMethodsClient client(network_, ServiceAddressOf(*home.settings));
        TProgramSettings& s = *home.settings;
        std::vector<std::unique_ptr<TServiceFlow>> flows;
        flows.push_back(std::make_unique<TRefreshLanguages>(client, ServiceIdentityOf(s)));
        flows.push_back(std::make_unique<TDownloadTranslation>(client, ServiceIdentityOf(s), 1040));
        flows.push_back(std::make_unique<TUploadTranslation>(client, ServiceIdentityOf(s)));
        flows.push_back(std::make_unique<TUploadStatistics>(client, ServiceIdentityOf(s)));
        flows.push_back(std::make_unique<TUpdateCheck>(client, ServiceIdentityOf(s), QStringLiteral("1.0.0.0")));
        flows.push_back(std::make_unique<TSupportRequestSend>(client, ServiceIdentityOf(s), TSupportRequestSend::TRequest{"Settings", "help"},
                                                              QStringLiteral("1.0.0.0")));
        for (auto& flow : flows) {
            // runFlow must report that the flow completed even though it failed. The failure
            // itself shows only in Ok and Error.
            QVERIFY(runFlow(*flow));
            QVERIFY(!flow->Ok());
            QVERIFY2(flow->Error().contains(QStringLiteral("No web service is configured")), qPrintable(flow->Error()));
        }
        // The stored texts stay.
        QVERIFY(sameTexts(home.Store().LanguageTexts(1040), italianTexts()));
        // The index wizard's version report goes nowhere.
        const auto reporter = MakeVersionReporter(network_, ServiceAddressOf(s), s.StatisticsConsent == 1);
        // dynamic_cast returns null unless the reporter really is a TNoServiceClient.
        QVERIFY(dynamic_cast<TNoServiceClient*>(reporter.get()));
    }

    // This runs the update check, a support request and the version report against a started
    // service. It then reads the service's database directly to see exactly what arrived.
    void everyMethodEndToEnd()
    {
        TServiceProcess service;
        QVERIFY(service.Start());
        // The service's "version" command seeds the last version the update check must return. A
        // null result means the command failed.
        QVERIFY(!service.Command({"version", "--version", "1.2.0.0", "--type", "F", "--link",
                                  "https://files.example.org/orvane_1.2.0.0_amd64.deb", "--date",
                                  "2026-11-30T10:00:00"})
                     .isNull());
        THome home(service.Url());
        TProgramSettings& s = *home.settings;
        // SolverId 7 is the contact code the service must record as CodContatto in every row read
        // below.
        s.SolverId = 7;
        s.StatisticsConsent = 1;
        s.SupportConsent = true;
        TDatabase log(s.DatabasePath());
        // Two solved attempts at 800 mm and one failed attempt at 1200 mm. The statistics upload
        // inside the check must aggregate them into two grouped rows with counts 2 and 1.
        QVERIFY(log.LogSolveAttempt(solveRow(true, 800)));
        QVERIFY(log.LogSolveAttempt(solveRow(true, 800)));
        QVERIFY(log.LogSolveAttempt(solveRow(false, 1200)));
        TKalvoroMethodsClient client(network_, ServiceAddressOf(s));

        // The update check: languages, last version, statistics, language, version.
        TUpdateCheck check(client, ServiceIdentityOf(s), QStringLiteral("1.0.0.0"));
        QVERIFY(runFlow(check));
        QVERIFY2(check.Ok(), qPrintable(check.Error()));
        // Versione, Tipo, Data and DownloadFileLink must match exactly what the version command
        // seeded.
        QCOMPARE(check.Version().Versione, QStringLiteral("1.2.0.0"));
        QCOMPARE(check.Version().Tipo, QStringLiteral("F"));
        QCOMPARE(check.Version().Data, QDateTime(QDate(2026, 11, 30), QTime(10, 0)));
        QCOMPARE(check.Version().DownloadFileLink, QStringLiteral("https://files.example.org/orvane_1.2.0.0_amd64.deb"));
        QVERIFY(check.Warnings().isEmpty());
        const QString db = service.DatabasePath();
        // Two groups: 800 mm solved (2 attempts) and 1200 mm failed.
        QCOMPARE(serviceRows(db, "select FocalLength, Solved, Conto, SolvedTime, CodContatto from Statistics order by cast(FocalLength as integer)"),
                 (QList<QStringList>{{"800", "True", "2", "4000", "7"}, {"1200", "False", "1", "60000", "7"}}));
        // The check records the client's own version once, under contact 7.
        QCOMPARE(serviceRows(db, "select CodContatto, Version from Versions"), (QList<QStringList>{{"7", "1.0.0.0"}}));
        // The LastVersion call is logged exactly once, with a detail beginning "Check updates | ".
        const auto logged = serviceRows(db, "select Method, Detail from Log where Method = 'LastVersion'");
        QCOMPARE(logged.size(), 1);
        QVERIFY(logged[0][1].startsWith(QStringLiteral("Check updates | ")));

        // A support request carries the contact the user gave.
        TSupportRequestSend support(client, ServiceIdentityOf(s), {"Plate solving issues", "No solution\nfor M31", "Anna", "Rossi",
                                                " anna@example.org "},
                                    QStringLiteral("1.0.0.0"));
        QVERIFY(runFlow(support));
        QVERIFY2(support.Ok(), qPrintable(support.Error()));
        const auto requests = serviceRows(db, "select CodContatto, SupportType, Request from SupportRequests");
        QCOMPARE(requests.size(), 1);
        QCOMPARE(requests[0][0], QStringLiteral("7"));
        QCOMPARE(requests[0][1], QStringLiteral("Plate solving issues"));
        // The request keeps the user's line break. It ends with the given name and the trimmed
        // mail address in angle brackets, so the spaces around the address are gone.
        QVERIFY(requests[0][2].startsWith(QStringLiteral("No solution\nfor M31")));
        QVERIFY(requests[0][2].endsWith(QStringLiteral("Anna Rossi <anna@example.org>")));

        // The index wizard's report reaches the service once the user agreed.
        const auto reporter = MakeVersionReporter(network_, ServiceAddressOf(s), s.StatisticsConsent == 1);
        // The report is not awaited, so the Versions count is polled for up to 30 seconds until it
        // reaches 3.
        ReportVersion(*reporter, s);
        QTRY_COMPARE_WITH_TIMEOUT(serviceRows(db, "select count(*) from Versions").value(0).value(0), QStringLiteral("3"), 30000);
    }

    // A translation makes a round trip between two homes. Home a uploads three texts; home b
    // refreshes its language list, downloads texts identical to those uploaded, and a later
    // refresh picks up the name the operator gave the language.
    void translationTravelsFromOneHomeToAnother()
    {
        TServiceProcess service;
        QVERIFY(service.Start());
        {
            // The translator's home uploads.
            THome a(service.Url());
            // The inner block destroys home a and its client before home b exists, so b cannot see
            // a's local store.
            a.settings->TrLangId = 1040;
            a.Store().ReplaceLanguageTexts(1040, italianTexts());
            TKalvoroMethodsClient client(network_, ServiceAddressOf(*a.settings));
            TUploadTranslation upload(client, a.Identity());
            QVERIFY(runFlow(upload));
            QVERIFY2(upload.Ok(), qPrintable(upload.Error()));
            // Sent tells an upload that went out from one that had nothing to send (see
            // nothingToSendSendsNothing).
            QVERIFY(upload.Sent());
        }
        // Three rows for 1040, one per uploaded text.
        QCOMPARE(serviceRows(service.DatabasePath(), "select count(*) from Texts where IdLanguage = 1040").value(0).value(0),
                 QStringLiteral("3"));
        // Another home lists the language and downloads it.
        THome b(service.Url());
        b.settings->LanguageId = 1040;
        TKalvoroMethodsClient client(network_, ServiceAddressOf(*b.settings));
        TRefreshLanguages refresh(client, b.Identity());
        QVERIFY(runFlow(refresh));
        QVERIFY2(refresh.Ok(), qPrintable(refresh.Error()));
        const QList<TLanguageRow> languages = b.Store().Languages();
        QCOMPARE(languages.size(), 1);
        QCOMPARE(languages[0].Id, 1040);
        // Until the operator names the language, the list carries the name WindowsLanguageName
        // gives for id 1040.
        QCOMPARE(languages[0].Language, WindowsLanguageName(1040));
        TDownloadTranslation download(client, b.Identity(), 1040);
        QVERIFY(runFlow(download));
        QVERIFY2(download.Ok(), qPrintable(download.Error()));
        QVERIFY(sameTexts(b.Store().LanguageTexts(1040), italianTexts()));
        // The operator names the language; a refresh takes the name.
        QVERIFY(!service.Command({"language", "1040", "Italiano", "Anna Rossi"}).isNull());
        TRefreshLanguages again(client, b.Identity());
        QVERIFY(runFlow(again));
        // The whole row list is compared, so the refresh must replace the stored name and
        // translator rather than add a row.
        QCOMPARE(b.Store().Languages(), (QList<TLanguageRow>{{1040, "Italiano", "Anna Rossi"}}));
    }

    void wrongPasswordIsRefusedAndSaidPlainly()
    {
        TServiceProcess service;
        QVERIFY(service.Start());
        THome home(service.Url());
        home.settings->ServicePassword = QStringLiteral("not-the-password");
        TKalvoroMethodsClient client(network_, ServiceAddressOf(*home.settings));
        TRefreshLanguages refresh(client, home.Identity());
        QVERIFY(runFlow(refresh));
        QVERIFY(!refresh.Ok());
        // Refused separates a credential refusal from other failures.
        QVERIFY(refresh.Refused());
        QVERIFY2(refresh.Error().contains(QStringLiteral("refused the user name or password")), qPrintable(refresh.Error()));
        // The error must not echo the password that was tried.
        QVERIFY(!refresh.Error().contains(QStringLiteral("not-the-password")));
        // The refused call leaves the service's Log table empty.
        QCOMPARE(serviceRows(service.DatabasePath(), "select count(*) from Log").value(0).value(0), QStringLiteral("0"));
        // An unknown user alike.
        home.settings->ServiceUser = QStringLiteral("nobody");
        // With the right password but an unknown user name, the request is refused in the same
        // way.
        home.settings->ServicePassword = QStringLiteral("q4wutn");
        TKalvoroMethodsClient other(network_, ServiceAddressOf(*home.settings));
        TRefreshLanguages refused(other, home.Identity());
        QVERIFY(runFlow(refused));
        QVERIFY(refused.Refused());
    }

    // With nothing stored, and later with consent withheld, both uploads finish Ok with Sent
    // false, and the scripted server receives no request at all.
    void nothingToSendSendsNothing()
    {
        TTestHttpServer server;
        QVERIFY(server.Listen());
        // No route is scripted. The server's loopback base URL plus the service path is a plain
        // http address that ServiceAddressOf accepts.
        THome home(server.BaseUrl() + "restkalvoroxe7/");
        home.settings->TrLangId = 1040;
        home.settings->StatisticsConsent = 1;
        TKalvoroMethodsClient client(network_, ServiceAddressOf(*home.settings));
        TUploadTranslation upload(client, home.Identity());
        QVERIFY(runFlow(upload));
        QVERIFY(upload.Ok());
        QVERIFY(!upload.Sent());
        TUploadStatistics stats(client, home.Identity());
        QVERIFY(runFlow(stats));
        QVERIFY(stats.Ok());
        QVERIFY(!stats.Sent());
        // Solves logged, but no consent: still nothing.
        QVERIFY(TDatabase(home.settings->DatabasePath()).LogSolveAttempt(solveRow(true, 800)));
        // A solve now exists, but consent 2 must still keep the statistics upload from sending.
        home.settings->StatisticsConsent = 2;
        TUploadStatistics refused(client, home.Identity());
        QVERIFY(runFlow(refused));
        QVERIFY(refused.Ok());
        QVERIFY(!refused.Sent());
        // Requests records every request the server got, so an empty list proves no flow reached
        // the network.
        QVERIFY(server.Requests.isEmpty());
    }

    // Each row scripts one fault on the GetTranslation route. The columns are status, body, the
    // byte count after which the connection closes (-1 means never), whether Content-Length is
    // left out, whether any answer comes, and text the error must contain.
    void faultsLoseNothing_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<int>("closeAfter");
        QTest::addColumn<bool>("omitLength");
        QTest::addColumn<bool>("noAnswer");
        QTest::addColumn<QString>("said");
        // A valid two-row table. Fields names the columns and every repeated "Values" key is one
        // row. The "missing cells" row shows that the second occurrence is read as row 2, so
        // duplicate keys must not be merged.
        const QByteArray good = "{\"result\":[{\"Fields\":[\"IdLanguage\",\"Form\",\"Control\",\"Text\"],\"Values\":[\"1040\",\"AboutForm\",\"Caption\",\"Nuovo\"],\"Values\":[\"1040\",\"AboutForm\",\"OkButton\",\"Si\"]}]}";
        QTest::newRow("500") << 500 << QByteArray("{\"error\":\"database is locked\"}") << -1 << false << false
                             << "status 500: database is locked";
        // Closing after 40 bytes must be reported as an answer cut short.
        QTest::newRow("dropped connection") << 200 << good << 40 << false << false << "cut short";
        // Without Content-Length, a close cannot be told from the end of the body. The cut at 120
        // bytes therefore surfaces as invalid JSON rather than as a cut.
        QTest::newRow("truncated JSON") << 200 << good << 120 << true << false << "answer is not valid";
        QTest::newRow("malformed JSON") << 200 << QByteArray("{\"result\":[{\"Fields\":[\"Form\" \"Control\"]}]}") << -1
                                        << false << false << "not valid";
        // The second row lacks its Text cell.
        QTest::newRow("missing cells") << 200
                                       << QByteArray("{\"result\":[{\"Fields\":[\"IdLanguage\",\"Form\",\"Control\",\"Text\"],\"Values\":[\"1040\",\"AboutForm\",\"Caption\",\"Nuovo\"],\"Values\":[\"1040\",\"AboutForm\",\"OkButton\"]}]}")
                                       << -1 << false << false << "Row 2 has 3 cells for 4 columns";
        QTest::newRow("no Text column") << 200 << QByteArray("{\"result\":[{\"Fields\":[\"Form\",\"Control\"],\"Values\":[\"A\",\"B\"]}]}")
                                        << -1 << false << false << "lacks the Form, Control or Text";
        // An empty Control cell must be rejected.
        QTest::newRow("empty key") << 200 << QByteArray("{\"result\":[{\"Fields\":[\"Form\",\"Control\",\"Text\"],\"Values\":[\"A\",\"\",\"x\"]}]}")
                                   << -1 << false << false << "no window or key";
        // NoAnswer, together with the 1500 ms client timeout set below, must produce the timeout
        // message.
        QTest::newRow("slow service") << 200 << good << -1 << false << true << "did not answer in time";
        // A 200 carrying an error object is still a failure, and the service's message is passed
        // on.
        QTest::newRow("service error answer") << 200 << QByteArray("{\"error\":\"no such language\"}") << -1 << false
                                              << false << "reported an error: no such language";
    }
    void faultsLoseNothing()
    {
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(int, closeAfter);
        QFETCH(bool, omitLength);
        QFETCH(bool, noAnswer);
        QFETCH(QString, said);
        TTestHttpServer server;
        QVERIFY(server.Listen());
        TTestHttpServer::TRoute route;
        route.Status = status;
        route.Body = body;
        route.CloseAfter = closeAfter;
        route.OmitLength = omitLength;
        route.NoAnswer = noAnswer;
        // Only this path is scripted, and it ends with the language id the download below asks
        // for.
        server.Route(QStringLiteral("/restkalvoroxe7/TKalvoroMethods/GetTranslation/1040"), route);
        THome home(server.BaseUrl() + "restkalvoroxe7/");
        // Texts stored before the download must survive every fault unchanged.
        home.Store().ReplaceLanguageTexts(1040, italianTexts());
        TKalvoroMethodsClient client(network_, ServiceAddressOf(*home.settings));
        // A short timeout keeps the "slow service" row brief.
        client.SetTimeout(1500);
        TDownloadTranslation download(client, home.Identity(), 1040);
        QVERIFY(runFlow(download));
        QVERIFY(!download.Ok());
        QVERIFY2(download.Error().contains(said), qPrintable(download.Error()));
        QVERIFY(sameTexts(home.Store().LanguageTexts(1040), italianTexts()));
        // Exactly one request per fault: no retry happens.
        QCOMPARE(server.Requests.size(), 1);
        // The password travels in the header, never in the address.
        QVERIFY(!server.Requests[0].Path.contains(QStringLiteral("q4wutn")));
        // The Basic scheme carries base64 of "user:password", using the default credentials
        // checked in passwordIsNeverListed.
        QCOMPARE(server.Requests[0].Headers.value("authorization"), QByteArray("Basic ") + QByteArray("kalvoro:q4wutn").toBase64());
    }

    // With no route scripted, every request gets an error status. The failed language list becomes
    // the single warning and the check continues to LastVersion, whose failure sets the error;
    // that makes two requests in all.
    void lastVersionFaultsSayErrorLoadingData()
    {
        TTestHttpServer server;
        QVERIFY(server.Listen());
        THome home(server.BaseUrl() + "restkalvoroxe7/");
        // Any LastVersion path: answer every request with a server error.
        TKalvoroMethodsClient client(network_, ServiceAddressOf(*home.settings));
        TUpdateCheck check(client, home.Identity(), QStringLiteral("1.0.0.0"));
        QVERIFY(runFlow(check));
        QVERIFY(!check.Ok());
        QVERIFY2(check.Error().startsWith(QStringLiteral("Error loading data: ")), qPrintable(check.Error()));
        QCOMPARE(check.Warnings(), QStringList{"ErrLisLan"});
        QCOMPARE(server.RequestedPaths().size(), 2);
        QVERIFY(server.RequestedPaths()[1].startsWith(QStringLiteral("/restkalvoroxe7/TKalvoroMethods/LastVersion/")));
    }

    void stoppingTheUpdateCheckEndsItThere()
    {
        TTestHttpServer server;
        QVERIFY(server.Listen());
        // The language-list route never answers, so the check is still waiting when Stop is
        // called.
        TTestHttpServer::TRoute never;
        never.NoAnswer = true;
        server.Route(QStringLiteral("/restkalvoroxe7/TKalvoroMethods/GetAvailableLanguages/0"), never);
        THome home(server.BaseUrl() + "restkalvoroxe7/");
        TKalvoroMethodsClient client(network_, ServiceAddressOf(*home.settings));
        TUpdateCheck check(client, home.Identity(), QStringLiteral("1.0.0.0"));
        int ends = 0;
        // Counting finished catches a second emission caused by the pending request ending or
        // timing out after Stop.
        connect(&check, &TServiceFlow::finished, this, [&ends] { ++ends; });
        check.Start();
        QTRY_COMPARE_WITH_TIMEOUT(server.Requests.size(), 1, 30000);
        // Stop must finish the flow at once: Done and the "Stopped" error hold without waiting.
        check.Stop();
        QVERIFY(check.Done());
        QCOMPARE(check.Error(), QStringLiteral("Stopped"));
        // The short wait gives any late signal or request a chance to show up.
        QTest::qWait(300);
        QCOMPARE(ends, 1);
        QCOMPARE(server.Requests.size(), 1);  // no LastVersion after the stop
    }

    // A freshly started service with no version seeded answers LastVersion with an empty table,
    // which the check must count as failure.
    void emptyLastVersionTableIsAFailure()
    {
        TServiceProcess service;
        QVERIFY(service.Start());
        THome home(service.Url());
        TKalvoroMethodsClient client(network_, ServiceAddressOf(*home.settings));
        TUpdateCheck check(client, home.Identity(), QStringLiteral("1.0.0.0"));
        QVERIFY(runFlow(check));
        QVERIFY(!check.Ok());
        QVERIFY2(check.Error().contains(QStringLiteral("named no version")), qPrintable(check.Error()));
    }

    // InstallerSavePath keeps the last path segment without the query and treats a backslash as a
    // separator. It falls back to a fixed name when the segment is "..". It inserts "-2" before
    // the extension when the name already exists in the folder.
    void installerNameNeverOverwrites()
    {
        QTemporaryDir dir;
        QCOMPARE(QFileInfo(InstallerSavePath(dir.path(), "https://x.org/a/b/orvane_1.2_amd64.deb?x=1")).fileName(),
                 QStringLiteral("orvane_1.2_amd64.deb"));
        QCOMPARE(QFileInfo(InstallerSavePath(dir.path(), "https://x.org/dl\\setup.exe")).fileName(), QStringLiteral("setup.exe"));
        QCOMPARE(QFileInfo(InstallerSavePath(dir.path(), "https://x.org/..")).fileName(), QStringLiteral("orvane-update"));
        // An empty file with this name makes the next save path collide.
        QFile existing(dir.filePath("ReduzEdevod.db"));
        QVERIFY(existing.open(QIODevice::WriteOnly));
        existing.close();
        QCOMPARE(QFileInfo(InstallerSavePath(dir.path(), "https://x.org/ReduzEdevod.db")).fileName(),
                 QStringLiteral("ReduzEdevod-2.db"));
    }
};

// QTEST_GUILESS_MAIN gives the tests a core application with an event loop, enough for network
// replies and signals.
QTEST_GUILESS_MAIN(TServiceExchangeTest)
#include "tst_serviceexchange.moc"
