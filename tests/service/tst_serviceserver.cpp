// orvane-service's side: the method table, the credential check, and hostile request
// bodies (huge, deeply nested, not UTF-8, truncated) answered with a clear error.
#include "ServiceProcess.h"
#include "TestSupport.h"

#include "service/JsonPullReader.h"
#include "service/ServiceTable.h"
#include "serviceserver/ServiceHandler.h"
#include "serviceserver/ServiceStore.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QTemporaryDir>
#include <QtTest>

namespace {

// The Basic header for the single store user created in init; call() sends it unless a test passes
// other credentials.
const QByteArray Auth = "Basic " + QByteArray("kalvoro:q4wutn").toBase64();
// Every method path is joined to this prefix before it reaches the handler.
const QByteArray Prefix = "/restkalvoroxe7/TKalvoroMethods/";

// Returns the string only when the body starts with an object whose first member is "error" with a
// string value. The && chain stops at the first mismatch. Any other shape gives an empty string,
// so a contains check then fails unless the expected text is empty.
QString errorOf(const TServiceResponse& r)
{
    TJsonPullReader reader(r.Body);
    if (reader.Next() == TJsonPullReader::TToken::BeginObject && reader.Next() == TJsonPullReader::TToken::Name
        && reader.Text() == QLatin1String("error") && reader.Next() == TJsonPullReader::TToken::String)
        return reader.Text();
    return QString();
}

}  // namespace

// Tests TServiceHandler directly, without HTTP, on a fresh store in a temporary directory. Only
// the last two slots start a real service process.
class TServiceServerTest : public QObject {
    Q_OBJECT
private:
    QTemporaryDir dir_;
    // Rebuilt before every test by init; handler_ is constructed from *store_.
    std::unique_ptr<TServiceStore> store_;
    std::unique_ptr<TServiceHandler> handler_;

    // Builds the request with the fixed prefix. Default credentials are used unless a test
    // supplies its own, as requestsAreChecked does.
    TServiceResponse call(const QByteArray& verb, const QByteArray& path, const QByteArray& body = QByteArray(),
                          const QByteArray& auth = Auth)
    {
        return handler_->Handle({verb, Prefix + path, auth, body});
    }

private slots:
    // Runs before each test. The old store is released before its file is removed, then a new
    // database with one user and a new handler are built.
    void init()
    {
        store_.reset();
        QFile::remove(dir_.filePath("s.db"));
        store_ = std::make_unique<TServiceStore>(dir_.filePath("s.db"));
        store_->SetUser(QStringLiteral("kalvoro"), QStringLiteral("q4wutn"));
        handler_ = std::make_unique<TServiceHandler>(*store_);
    }

    void passwordsAreStoredHashed()
    {
        // Exactly one user row exists after init.
        QCOMPARE(store_->Count("Users"), 1);
        QFile file(dir_.filePath("s.db"));
        QVERIFY(file.open(QIODevice::ReadOnly));
        // The raw database bytes must not contain the plain password.
        QVERIFY(!file.readAll().contains("q4wutn"));
        QVERIFY(store_->CheckUser("kalvoro", "q4wutn"));
        QVERIFY(store_->CheckUser("kalvoro", "q4wutn"));  // the second time from the remembered check
        // A password differing only in letter case is refused.
        QVERIFY(!store_->CheckUser("kalvoro", "q4wutN"));
        QVERIFY(!store_->CheckUser("kalvoro", ""));
        QVERIFY(!store_->CheckUser("other", "q4wutn"));
        store_->SetUser("kalvoro", "new");
        // After SetUser the old password fails even though its success was remembered by the
        // earlier check.
        QVERIFY(!store_->CheckUser("kalvoro", "q4wutn"));
        QVERIFY(store_->CheckUser("kalvoro", "new"));
    }

    // The columns are verb, path after the prefix, Authorization header, expected status and error
    // text. No refused request may reach the Log table.
    void requestsAreChecked_data()
    {
        QTest::addColumn<QByteArray>("verb");
        QTest::addColumn<QByteArray>("path");
        QTest::addColumn<QByteArray>("auth");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("error");
        QTest::newRow("no credentials") << QByteArray("GET") << QByteArray("GetTranslation/1040") << QByteArray() << 401 << "Unknown user";
        QTest::newRow("wrong password") << QByteArray("GET") << QByteArray("GetTranslation/1040")
                                        << ("Basic " + QByteArray("kalvoro:x").toBase64()) << 401 << "wrong password";
        // A header that does not decode is treated like missing credentials.
        QTest::newRow("not base64") << QByteArray("GET") << QByteArray("GetTranslation/1040") << QByteArray("Basic !!!")
                                    << 401 << "Unknown user";
        QTest::newRow("unknown method") << QByteArray("GET") << QByteArray("DeleteLog") << Auth << 404 << "Unknown method";
        QTest::newRow("wrong verb") << QByteArray("POST") << QByteArray("GetTranslation/1040") << Auth << 405 << "called with GET";
        // SetVersion needs four parameters and only two are given.
        QTest::newRow("too few parameters") << QByteArray("GET") << QByteArray("SetVersion/1/pc") << Auth << 400 << "takes 4";
        QTest::newRow("not a number") << QByteArray("GET") << QByteArray("GetTranslation/abc") << Auth << 400 << "not a number";
        // %ZZ is not a valid percent escape.
        QTest::newRow("bad encoding") << QByteArray("GET") << QByteArray("SetVersion/1/%ZZ/u/v") << Auth << 400 << "URL-encoded";
        // POST methods are named inside quotes, written as %22, as in the calls below. Without
        // them the method is not found.
        QTest::newRow("unquoted post method") << QByteArray("POST") << QByteArray("SetStats/1/pc/u") << Auth << 404 << "Unknown method";
    }
    void requestsAreChecked()
    {
        QFETCH(QByteArray, verb);
        QFETCH(QByteArray, path);
        QFETCH(QByteArray, auth);
        QFETCH(int, status);
        QFETCH(QString, error);
        const TServiceResponse r = call(verb, path, QByteArray(), auth);
        QCOMPARE(r.Status, status);
        QVERIFY2(errorOf(r).contains(error), qPrintable(errorOf(r)));
        // The Log count stays zero, so none of these refusals is logged.
        QCOMPARE(store_->Count("Log"), 0);
    }

    // Each body is posted to SetTranslation. Besides the status and error, nothing may reach the
    // Texts or Languages tables.
    void hostileBodiesAreRefusedClearly_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("error");
        // One byte past MaxBodyBytes must give 413.
        QTest::newRow("huge") << QByteArray(TServiceHandler::MaxBodyBytes + 1, 'x') << 413 << "larger than 8 MB";
        // An array at the top level must be refused with "not a table", even when it is 200000
        // levels deep.
        QTest::newRow("deeply nested") << (QByteArray(200000, '[') + QByteArray(200000, ']')) << 400 << "not a table";
        // A string is expected inside Fields, so the nested brackets are refused.
        QTest::newRow("nested in a table") << (QByteArray("{\"Fields\":") + QByteArray(5000, '[')) << 400 << "not a text";
        // The byte 0xFF never occurs in valid UTF-8.
        QTest::newRow("invalid UTF-8") << QByteArray("{\"Fields\":[\"Form\xff\"]}") << 400 << "Invalid UTF-8";
        QTest::newRow("truncated") << QByteArray("{\"Fields\":[\"Form\",\"Control\",\"Text\"],\"Values\":[\"a\",\"b\"") << 400 << "Unexpected end";
        QTest::newRow("empty") << QByteArray() << 400 << "Empty text";
        QTest::newRow("missing cells") << QByteArray("{\"Fields\":[\"Form\",\"Control\",\"Text\"],\"Values\":[\"a\",\"b\"]}") << 400
                                       << "2 cells for 3";
        QTest::newRow("wrong columns") << QByteArray("{\"Fields\":[\"Form\",\"Key\"],\"Values\":[\"a\",\"b\"]}") << 400
                                       << "Form, Control and Text";
        // A Control cell of 41 characters, one over the limit.
        QTest::newRow("key too long") << (QByteArray("{\"Fields\":[\"Form\",\"Control\",\"Text\"],\"Values\":[\"a\",\"") + QByteArray(41, 'k') + "\",\"t\"]}")
                                      << 400 << "longer than 40";
    }
    void hostileBodiesAreRefusedClearly()
    {
        QFETCH(QByteArray, body);
        QFETCH(int, status);
        QFETCH(QString, error);
        // The language id 1040 is the last path segment.
        const TServiceResponse r = call("POST", "%22SetTranslation%22/0/pc/user/1040", body);
        QCOMPARE(r.Status, status);
        QVERIFY2(errorOf(r).contains(error), qPrintable(errorOf(r)));
        QCOMPARE(store_->Count("Texts"), 0);
        QCOMPARE(store_->Count("Languages"), 0);
    }

    // Two uploads for 1040 and one for 1036. The later 1040 upload replaces OkButton while Caption
    // stays. GetTranslation returns only 1040's rows, with IdLanguage added as the first column.
    void translationsAreStoredPerLanguageAndServed()
    {
        TServiceTable t;
        t.Fields = {"Form", "Control", "Text"};
        t.Rows = {{"AboutForm", "Caption", "Informazioni"}, {"AboutForm", "OkButton", "Va bene"}};
        // A successful POST answers {"result":[true]}.
        QCOMPARE(call("POST", "%22SetTranslation%22/3/pc/anna/1040", WriteServiceTable(t)).Body, QByteArray("{\"result\":[true]}"));
        t.Rows = {{"AboutForm", "OkButton", "Bene"}};
        QCOMPARE(call("POST", "%22SetTranslation%22/4/pc/bruno/1040", WriteServiceTable(t)).Status, 200);
        t.Rows = {{"AboutForm", "Caption", "A propos"}};
        QCOMPARE(call("POST", "%22SetTranslation%22/5/pc/chloe/1036", WriteServiceTable(t)).Status, 200);
        const TServiceResponse r = call("GET", "GetTranslation/1040");
        QCOMPARE(r.Status, 200);
        // The answer wraps the table as {"result":[ ... ]}, so the reader steps past the object,
        // the name and the array to the table's own BeginObject before ReadServiceTable.
        TJsonPullReader reader(r.Body);
        QCOMPARE(reader.Next(), TJsonPullReader::TToken::BeginObject);
        QCOMPARE(reader.Next(), TJsonPullReader::TToken::Name);
        QCOMPARE(reader.Next(), TJsonPullReader::TToken::BeginArray);
        QCOMPARE(reader.Next(), TJsonPullReader::TToken::BeginObject);
        const TExpected<TServiceTable> back = ReadServiceTable(reader);
        QVERIFY2(back.Ok(), qPrintable(back.Error()));
        QCOMPARE(back->Fields, (QStringList{"IdLanguage", "Form", "Control", "Text"}));
        QCOMPARE(back->Rows, (QList<QStringList>{{"1040", "AboutForm", "Caption", "Informazioni"},
                                                {"1040", "AboutForm", "OkButton", "Bene"}}));
        // Languages with texts, and the translator's own when known.
        store_->SetLanguage(1031, "Deutsch", "");
        const QByteArray langs = call("GET", "GetAvailableLanguages/0").Body;
        QVERIFY(langs.contains("1036") && langs.contains("1040") && !langs.contains("1031"));
        QVERIFY(call("GET", "GetAvailableLanguages/1031").Body.contains("Deutsch"));
    }

    void hugeBodyIsCutAtTheConnection()
    {
        // Over HTTP the limit holds before the body is all read: the connection is answered
        // 413 as soon as the excess arrives.
        TServiceProcess service;
        QVERIFY(service.Start());
        QNetworkAccessManager network;
        // The path and header mirror those of the handler tests, but go over HTTP to the started
        // service.
        QNetworkRequest request(QUrl(service.Url() + "TKalvoroMethods/%22SetTranslation%22/0/pc/u/1040"));
        request.setRawHeader("Authorization", Auth);
        request.setHeader(QNetworkRequest::ContentTypeHeader, "application/json");
        // 20 MB is well past the handler's limit.
        QNetworkReply* reply = network.post(request, QByteArray(20 * 1024 * 1024, ' '));
        QTRY_VERIFY_WITH_TIMEOUT(reply->isFinished(), 60000);
        const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        // Either the 413 arrives or the connection is closed under the sender; never a 200.
        QVERIFY2(status == 413 || reply->error() != QNetworkReply::NoError, qPrintable(QString::number(status)));
        // A 200 would mean the oversized body was accepted.
        QVERIFY(status != 200);
        reply->deleteLater();
        // The service is still there and answers.
        QNetworkRequest ok(QUrl(service.Url() + "TKalvoroMethods/GetTranslation/1040"));
        ok.setRawHeader("Authorization", Auth);
        QNetworkReply* second = network.get(ok);
        QTRY_VERIFY_WITH_TIMEOUT(second->isFinished(), 30000);
        QCOMPARE(second->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), 200);
        second->deleteLater();
        // After the cut the service's "check" command must still report database integrity ok.
        QVERIFY(service.Command({"check"}).contains(QStringLiteral("integrity: ok")));
    }

    void plainHttpOnlyOnThisComputer()
    {
        TServiceProcess service;
        QProcess p;
        // Asking to listen on all interfaces with plain HTTP must make the binary exit with code 1
        // instead of serving.
        p.start(TServiceProcess::Binary(), {"serve", "--db", dir_.filePath("other.db"), "--listen", "0.0.0.0"});
        // The process must end on its own; a process that started serving would not finish within
        // the 30 seconds.
        QVERIFY(p.waitForFinished(30000));
        QCOMPARE(p.exitCode(), 1);
        QVERIFY(p.readAllStandardError().contains("Plain HTTP is served only on this computer"));
    }
};

QTEST_GUILESS_MAIN(TServiceServerTest)
#include "tst_serviceserver.moc"
