// orvane-service facing the open internet: bodies of callers without credentials are never
// read, idle and slow connections are closed, connections are bounded, a password guess
// never holds up a member and each failed login makes its address wait; the operator's
// commands refuse a bad certificate and key, report a damaged database, keep a member's
// text from acting on the terminal, and create private files. Real servers on 127.0.0.1.
#include "ServiceProcess.h"
#include "TestSupport.h"

#include "serviceserver/ServiceHttpServer.h"
#include "serviceserver/ServiceStore.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QSemaphore>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QThreadPool>
#include <QtConcurrent>
#include <QtTest>

#include <atomic>

#include <sys/stat.h>

namespace {

// Path in front of every service method; get() and the POST heads append the method after it.
const QByteArray Prefix = "/restkalvoroxe7/TKalvoroMethods/";

QByteArray basic(const QByteArray& user, const QByteArray& password)
{
    // Value of a Basic Authorization header: the base64 of "user:password".
    return "Basic " + (user + ':' + password).toBase64();
}

// A valid login for the only account these tests create, through SetUser or Start.
const QByteArray Member = basic("kalvoro", "q4wutn");

QByteArray get(const QByteArray& method, const QByteArray& auth)
{
    // Connection: close makes the server end the connection after its answer; callers that must
    // keep it open strip this line.
    QByteArray head = "GET " + Prefix + method + " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n";
    // An empty auth sends no Authorization header at all.
    if (!auth.isEmpty())
        head += "Authorization: " + auth + "\r\n";
    return head + "\r\n";
}

// Head stops before the blank line that ends it; Body is everything received after that line.
struct TRawAnswer {
    int Status = 0;       // 0: no answer
    QByteArray Head;
    QByteArray Body;
    bool Closed = false;  // the server closed the connection
};

// One request on a new connection, waited for with blocking calls (so it may run on any
// thread); up to waitMs for the whole answer.
TRawAnswer rawCall(quint16 port, const QByteArray& request, const QHostAddress& from = QHostAddress(),
                   int waitMs = 60000)
{
    TRawAnswer answer;
    QTcpSocket socket;
    if (!from.isNull() && !socket.bind(from))
        return answer;
    socket.connectToHost(QHostAddress::LocalHost, port);
    if (!socket.waitForConnected(waitMs))
        return answer;
    socket.write(request);
    QByteArray data;
    QElapsedTimer clock;
    clock.start();
    // Stops as soon as the head is complete and the body holds Content-Length bytes; for example,
    // a head ending at index 100 with Content-Length 20 needs 124 bytes.
    while (clock.elapsed() < waitMs) {
        const qsizetype end = data.indexOf("\r\n\r\n");
        if (end >= 0) {
            // Searched in a lower-cased copy, so the header matches in any case; with no such
            // header the body is taken to be empty.
            const qsizetype at = data.toLower().indexOf("content-length:");
            // 15 is the length of "content-length:"; the number is read up to the next carriage
            // return.
            const qsizetype length = at < 0 ? 0 : data.mid(at + 15, data.indexOf('\r', at) - at - 15).trimmed().toLongLong();
            if (data.size() >= end + 4 + length)
                break;
        }
        // Waits in steps of 100 ms so the overall limit is checked often; once nothing arrives and
        // the socket is no longer connected, the rest is read and Closed is set.
        if (socket.waitForReadyRead(100))
            data += socket.readAll();
        else if (socket.state() != QAbstractSocket::ConnectedState) {
            data += socket.readAll();
            answer.Closed = true;
            break;
        }
    }
    const qsizetype end = data.indexOf("\r\n\r\n");
    if (data.startsWith("HTTP/1.1 ") && end > 0) {
        // The three digits after "HTTP/1.1 ", for example 429 from "HTTP/1.1 429 Too Many
        // Requests"; anything not starting that way leaves Status at 0.
        answer.Status = data.mid(9, 3).toInt();
        answer.Head = data.left(end);
        answer.Body = data.mid(end + 4);
    }
    return answer;
}

// The server process's resident memory, from /proc, in bytes ("VmRSS" now, "VmHWM" its peak).
qint64 memoryOf(qint64 pid, const char* field)
{
    // Linux only; -1 when the file cannot be read or the field is absent.
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith(field))
            return line.mid(qstrlen(field) + 1).trimmed().split(' ').first().toLongLong() * 1024;
    return -1;
}

int modeOf(const QString& path)
{
    struct stat st {};
    if (::stat(QFile::encodeName(path).constData(), &st) != 0)
        return -1;
    // Only the permission bits are kept, to be compared with 0600 in filesAreCreatedPrivate; -1
    // when stat fails.
    return int(st.st_mode & 0777);
}

// An empty result means openssl ran and exited with 0; otherwise the text, with openssl's standard
// error, serves as the failure message. A run longer than 60 s also counts as a failure.
QString runOpenssl(const QStringList& args)
{
    QProcess p;
    p.start(QStringLiteral("openssl"), args);
    if (!p.waitForFinished(60000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0)
        return QStringLiteral("openssl ") + args.join(' ') + QStringLiteral(" failed (is the openssl package "
                                                                            "installed? scripts/install-deps.sh): ")
               + QString::fromUtf8(p.readAllStandardError());
    return QString();
}

}  // namespace

// dir_ holds the certificates, keys and databases of all test functions and disappears with the
// test object.
class TServiceDefencesTest : public QObject {
    Q_OBJECT
private:
    QTemporaryDir dir_;
    std::unique_ptr<TServiceProcess> quick_;  // a service with a 2 s time-out

    QString path(const QString& name) const { return dir_.filePath(name); }

private slots:
    // Stops the shared short-timeout service once every test function has run.
    void cleanupTestCase() { quick_.reset(); }

    void initTestCase()
    {
        QVERIFY(dir_.isValid());
        // Two certificates with their keys, and one key behind a passphrase.
        for (const QString& name : {QStringLiteral("a"), QStringLiteral("b")}) {
            // Each pass makes a self-signed P-256 certificate for localhost with an unencrypted
            // key (-nodes), for the startRefusals rows.
            const QString problem = runOpenssl({"req", "-x509", "-newkey", "ec", "-pkeyopt",
                                                "ec_paramgen_curve:prime256v1", "-nodes", "-keyout", path(name + ".key"),
                                                "-out", path(name + ".pem"), "-subj", "/CN=localhost", "-days", "2"});
            QVERIFY2(problem.isEmpty(), qPrintable(problem));
        }
        // locked.key is a.key encrypted with AES-256 under a passphrase, for the "key behind a
        // passphrase" row.
        const QString problem = runOpenssl({"pkey", "-in", path("a.key"), "-aes256", "-passout", "pass:club",
                                            "-out", path("locked.key")});
        QVERIFY2(problem.isEmpty(), qPrintable(problem));
    }

    // The derivation of a guess is held at a gate: members' calls are answered all the while,
    // and need no derivation of their own once their login was verified.
    void aGuessNeverHoldsUpAMember()
    {
        TServiceStore store(path("gate.db"));
        store.SetUser("kalvoro", "q4wutn");
        QSemaphore gate;
        std::atomic<int> derivations{0};
        std::atomic<bool> guessDerived{false};
        TServiceLimits limits;
        // With no free failures, the very first wrong password already makes the address wait.
        limits.FreeFailures = 0;
        limits.FirstFailureWaitMs = 600000;  // so that the next guess surely finds the address waiting
        // Counts every derivation; only the password "gated guess" blocks on the semaphore, for up
        // to 30 s or until gate.release(), so that guess stays inside its derivation while the
        // members call.
        TServiceHttpServer server(store, limits, nullptr, [&](const QString& password, const QByteArray& salt) {
            ++derivations;
            if (password != QLatin1String("gated guess"))
                return TServiceStore::DeriveKey(password, salt);
            gate.tryAcquire(1, 30000);
            const QByteArray key = TServiceStore::DeriveKey(password, salt);
            guessDerived = true;
            return key;
        });
        // Port 0 lets the system choose a port; Listen hands back the chosen one.
        const TExpected<quint16> listening = server.Listen(QHostAddress::LocalHost, 0, nullptr);
        QVERIFY2(listening.Ok() && *listening, qPrintable(listening.Error()));
        const quint16 port = *listening;
        // A separate pool runs the blocking rawCall calls, because the server lives on this thread
        // and is served only while the QTRY macros spin its event loop.
        QThreadPool clients;
        auto call = [&](const QByteArray& request) {
            return QtConcurrent::run(&clients, [port, request] { return rawCall(port, request); });
        };

        auto first = call(get("GetAvailableLanguages/0", Member));
        QTRY_VERIFY_WITH_TIMEOUT(first.isFinished(), 60000);
        QCOMPARE(first.result().Status, 200);
        QCOMPARE(derivations.load(), 1);

        auto guess = call(get("GetAvailableLanguages/0", basic("kalvoro", "gated guess")));
        // Two derivations means the guess has entered the callback and is now held at the gate.
        QTRY_COMPARE_WITH_TIMEOUT(derivations.load(), 2, 60000);
        for (int i = 0; i < 10; ++i) {
            auto member = call(get("GetAvailableLanguages/0", Member));
            QTRY_VERIFY_WITH_TIMEOUT(member.isFinished(), 60000);
            QCOMPARE(member.result().Status, 200);
            // guessDerived is still false, so each 200 was given while the guess was still held.
            QVERIFY2(!guessDerived, "a member's call waited for the derivation of a guess");
        }
        QCOMPARE(derivations.load(), 2);
        gate.release();
        QTRY_VERIFY_WITH_TIMEOUT(guess.isFinished(), 60000);
        QCOMPARE(guess.result().Status, 401);
        QVERIFY2(guess.result().Head.contains("\r\nWWW-Authenticate: Basic realm=\"orvane-service\""),
                 guess.result().Head.constData());

        // The address now waits before its next check, and is told how long.
        auto again = call(get("GetAvailableLanguages/0", basic("kalvoro", "next guess")));
        QTRY_VERIFY_WITH_TIMEOUT(again.isFinished(), 60000);
        // A second wrong password from the same address is refused with 429 before any derivation,
        // so the count stays at 2.
        QCOMPARE(again.result().Status, 429);
        QVERIFY2(again.result().Head.contains("\r\nRetry-After: "), again.result().Head.constData());
        QCOMPARE(derivations.load(), 2);
        // The member is still served.
        auto member = call(get("GetAvailableLanguages/0", Member));
        QTRY_VERIFY_WITH_TIMEOUT(member.isFinished(), 60000);
        QCOMPARE(member.result().Status, 200);
    }

    // 8 clients (from 127.0.0.2) send wrong passwords as fast as they are answered while a
    // member (from 127.0.0.1) calls: the member is always served, the guessers never, and the
    // waits after each failure keep the derivations few. The member's median time under this load is measured by
    // bench/bench_service (--attack); here only what makes it short is checked.
    void guessersAreSlowedMembersServed()
    {
        TServiceStore store(path("hammer.db"));
        store.SetUser("kalvoro", "q4wutn");
        std::atomic<int> derivations{0};
        TServiceHttpServer server(store, {}, nullptr, [&](const QString& password, const QByteArray& salt) {
            ++derivations;
            return TServiceStore::DeriveKey(password, salt);
        });
        const TExpected<quint16> listening = server.Listen(QHostAddress::LocalHost, 0, nullptr);
        QVERIFY2(listening.Ok() && *listening, qPrintable(listening.Error()));
        const quint16 port = *listening;
        QThreadPool clients;
        // Ten threads let the 8 guessers and the member run all at once.
        clients.setMaxThreadCount(10);
        auto first = QtConcurrent::run(&clients, [port] { return rawCall(port, get("GetAvailableLanguages/0", Member)); });
        QTRY_VERIFY_WITH_TIMEOUT(first.isFinished(), 60000);
        QCOMPARE(first.result().Status, 200);

        constexpr int Guessers = 8, Guesses = 15, MemberCalls = 20;
        QList<QFuture<QList<int>>> guessers;
        for (int g = 0; g < Guessers; ++g)
            guessers.append(QtConcurrent::run(&clients, [port, g] {
                QList<int> statuses;
                for (int i = 0; i < Guesses; ++i)
                    statuses.append(rawCall(port, get("GetAvailableLanguages/0", basic("kalvoro", QByteArray::number(g * 100 + i))),
                                           QHostAddress("127.0.0.2")).Status);
                return statuses;
            }));
        auto member = QtConcurrent::run(&clients, [port] {
            QList<int> statuses;
            for (int i = 0; i < MemberCalls; ++i)
                statuses.append(rawCall(port, get("GetAvailableLanguages/0", Member)).Status);
            return statuses;
        });
        QTRY_VERIFY_WITH_TIMEOUT(member.isFinished(), 120000);
        for (auto& g : guessers)
            QTRY_VERIFY_WITH_TIMEOUT(g.isFinished(), 120000);
        QCOMPARE(member.result(), QList<int>(MemberCalls, 200));
        int refusedUnheard = 0;
        for (auto& g : guessers)
            for (int status : g.result()) {
                QVERIFY2(status == 401 || status == 429, qPrintable(QString::number(status)));
                // A 429 is a guess refused before its password was checked.
                refusedUnheard += status == 429;
            }
        QVERIFY(refusedUnheard > 0);
        // After 3 free failures the k-th further one makes the address wait 0.25 * 2^(k-1) s, so
        // within the four minutes this test may take at most 3 + 11 guesses reach a derivation
        // (plus the member's first), of the 120 sent.
        QVERIFY2(derivations.load() <= 15, qPrintable(QString::number(derivations.load())));
    }

    // 20 connections that never log in, each sending 8 MB less one byte and then waiting.
    void unfinishedBodiesWithoutLoginCostLittle()
    {
        // A separate server process, so its memory can be read from /proc without the test's own.
        TServiceProcess service;
        QVERIFY(service.Start("kalvoro", "q4wutn", {"--timeout", "2"}));
        const qint64 pid = service.Process().processId();
        // Waits until the new process's /proc entry can be read.
        QTRY_VERIFY_WITH_TIMEOUT(memoryOf(pid, "VmRSS:") > 0, 10000);
        const qint64 before = memoryOf(pid, "VmRSS:");
        // Each head announces 8 MiB but one byte less is sent, so no body is ever complete.
        constexpr qint64 Body = 8 * 1024 * 1024;
        const QByteArray chunk(256 * 1024, 'x');
        std::vector<std::unique_ptr<QTcpSocket>> sockets;
        for (int i = 0; i < 20; ++i) {
            auto socket = std::make_unique<QTcpSocket>();
            QTcpSocket* s = socket.get();
            // Shared, because more is copied into two connections and both copies must count the
            // same bytes.
            auto sent = std::make_shared<qint64>(0);
            // Writes the next 256 KiB only once the last write has left the socket, on connect and
            // on each bytesWritten: 31 full chunks and then one of 256 KiB less one byte.
            auto more = [s, sent, chunk] {
                if (s->state() != QAbstractSocket::ConnectedState || s->bytesToWrite() > 0 || *sent >= Body - 1)
                    return;
                const qint64 n = std::min<qint64>(chunk.size(), Body - 1 - *sent);
                *sent += n;
                s->write(chunk.constData(), n);
            };
            QObject::connect(s, &QTcpSocket::connected, s, [s, i, more] {
                QByteArray head = "POST " + Prefix + "%22SetTranslation%22/0/pc/u/1040 HTTP/1.1\r\nHost: 127.0.0.1\r\n"
                                  "Content-Type: application/json\r\nContent-Length: " + QByteArray::number(Body) + "\r\n";
                // Odd-numbered connections carry a wrong password and even ones none, so both
                // kinds without credentials are covered.
                if (i % 2)
                    head += "Authorization: " + basic("kalvoro", "guess" + QByteArray::number(i)) + "\r\n";
                s->write(head + "\r\n");
                more();
            });
            QObject::connect(s, &QTcpSocket::bytesWritten, s, more);
            s->connectToHost(QHostAddress::LocalHost, service.Port());
            sockets.push_back(std::move(socket));
        }
        qint64 highest = before;
        QElapsedTimer clock;
        clock.start();
        // Called repeatedly by QTRY_VERIFY_WITH_TIMEOUT, so each poll also samples the memory.
        auto allClosed = [&] {
            highest = std::max(highest, memoryOf(pid, "VmRSS:"));
            for (const auto& s : sockets)
                if (s->state() != QAbstractSocket::UnconnectedState)
                    return false;
            return true;
        };
        QTRY_VERIFY_WITH_TIMEOUT(allClosed(), 60000);
        // VmHWM also catches a peak that fell between two samples.
        const qint64 peak = std::max(highest, memoryOf(pid, "VmHWM:"));
        qInfo() << "server memory before" << before / 1024 << "KiB, peak" << peak / 1024 << "KiB";
        // 20 bodies read in full would come to 160 MiB, well over this 100 MiB bound.
        QVERIFY2(peak - before < 100ll * 1024 * 1024, qPrintable(QString::number((peak - before) / 1024) + " KiB more"));
        // And it still serves a member.
        QCOMPARE(rawCall(service.Port(), get("GetAvailableLanguages/0", Member)).Status, 200);
    }

    void idleAndSlowConnectionsAreClosed_data()
    {
        QTest::addColumn<QByteArray>("sent");
        QTest::addColumn<int>("status");  // 0: closed without an answer
        // With nothing received, the server closes without answering; an incomplete line, head or
        // body gets 408 after the 2 s time-out.
        QTest::newRow("nothing sent") << QByteArray() << 0;
        QTest::newRow("half a request line") << QByteArray("GET /restkalv") << 408;
        QTest::newRow("head without its end") << QByteArray("GET " + Prefix + "GetAvailableLanguages/0 HTTP/1.1\r\nHost: x\r\n") << 408;
        QTest::newRow("body that stops") << ("POST " + Prefix + "%22SetStats%22/1/pc/u HTTP/1.1\r\nContent-Length: 100\r\nAuthorization: "
                                             + Member + "\r\n\r\n{\"Fields\"") << 408;
        // Without Connection: close, the socket stays open after the 200 until the idle time-out
        // closes it, so what was received starts with the 200 answer.
        QTest::newRow("idle after an answer") << get("GetAvailableLanguages/0", Member).replace("Connection: close\r\n", "") << 200;
    }
    void idleAndSlowConnectionsAreClosed()
    {
        QFETCH(QByteArray, sent);
        QFETCH(int, status);
        // Started on the first row and kept for the rest, so one process serves every row.
        if (!quick_) {
            quick_ = std::make_unique<TServiceProcess>();
            QVERIFY(quick_->Start("kalvoro", "q4wutn", {"--timeout", "2"}));
        }
        QTcpSocket socket;
        socket.connectToHost(QHostAddress::LocalHost, quick_->Port());
        QVERIFY(socket.waitForConnected(30000));
        socket.write(sent);
        QByteArray received;
        QElapsedTimer clock;
        clock.start();
        // Reads until the server closes the connection, for up to a minute.
        while (socket.state() == QAbstractSocket::ConnectedState && clock.elapsed() < 60000) {
            socket.waitForReadyRead(100);
            received += socket.readAll();
        }
        received += socket.readAll();
        QVERIFY2(socket.state() != QAbstractSocket::ConnectedState, "the connection is still open after a minute");
        if (status == 0)
            QCOMPARE(received, QByteArray());
        else
            QVERIFY2(received.startsWith("HTTP/1.1 " + QByteArray::number(status)), received.constData());
    }

    void connectionsAreBoundedPerAddress()
    {
        TServiceProcess service;
        QVERIFY(service.Start("kalvoro", "q4wutn", {"--max-per-address", "3"}));
        std::vector<std::unique_ptr<QTcpSocket>> held;
        for (int i = 0; i < 3; ++i) {
            held.push_back(std::make_unique<QTcpSocket>());
            held.back()->connectToHost(QHostAddress::LocalHost, service.Port());
            QVERIFY(held.back()->waitForConnected(30000));
        }
        // The server counts a connection once it has taken it; a call on a held one shows it has.
        held.back()->write(get("GetAvailableLanguages/0", Member).replace("Connection: close\r\n", ""));
        QVERIFY(held.back()->waitForReadyRead(60000));
        const TRawAnswer refused = rawCall(service.Port(), get("GetAvailableLanguages/0", Member));
        // The fourth is answered with 503, a Retry-After header and the words "Too many
        // connections".
        QCOMPARE(refused.Status, 503);
        QVERIFY2(refused.Head.contains("\r\nRetry-After: ") && refused.Body.contains("Too many connections"),
                 refused.Head.constData());
        held.front()->disconnectFromHost();
        held.front().reset();
        // Served again once the server has seen that connection go (one call at a time: each
        // one counts until the server sees it closed).
        int status = 0;
        // Up to 100 tries at 100 ms intervals while the server notices the closed connection.
        for (int i = 0; i < 100 && status != 200; ++i) {
            QTest::qWait(100);
            status = rawCall(service.Port(), get("GetAvailableLanguages/0", Member)).Status;
        }
        QCOMPARE(status, 200);
    }

    void startRefusals_data()
    {
        QTest::addColumn<QStringList>("options");  // "@" stands for the test's folder
        QTest::addColumn<int>("exitCode");         // -1: starts and listens
        QTest::addColumn<QString>("said");         // on standard error, or the listening line
        QTest::newRow("key of another certificate") << QStringList{"--cert", "@/a.pem", "--key", "@/b.key"} << 1
                                                    << "The key @/b.key does not belong to the certificate @/a.pem";
        QTest::newRow("key behind a passphrase") << QStringList{"--cert", "@/a.pem", "--key", "@/locked.key"} << 1
                                                 << "The key @/locked.key is protected by a passphrase";
        QTest::newRow("certificate without key") << QStringList{"--cert", "@/a.pem"} << 2
                                                 << "--cert @/a.pem is given without --key";
        QTest::newRow("key without certificate") << QStringList{"--key", "@/a.key"} << 2
                                                 << "--key @/a.key is given without --cert";
        QTest::newRow("missing key file") << QStringList{"--cert", "@/a.pem", "--key", "@/none.key"} << 1
                                          << "Cannot read the key @/none.key";
        QTest::newRow("missing certificate file") << QStringList{"--cert", "@/none.pem", "--key", "@/a.key"} << 1
                                                  << "Cannot read the certificate @/none.pem";
        // Names under .invalid never resolve, so the address cannot be listened on.
        QTest::newRow("name that does not resolve") << QStringList{"--listen", "no-such-host.invalid"} << 2
                                                    << "cannot listen on no-such-host.invalid";
        // A name that resolves is accepted; the listening line shows plain http on 127.0.0.1.
        QTest::newRow("host name") << QStringList{"--listen", "localhost"} << -1 << "http://127.0.0.1:";
        QTest::newRow("matching key") << QStringList{"--cert", "@/a.pem", "--key", "@/a.key"} << -1
                                      << "https://127.0.0.1:";
    }
    void startRefusals()
    {
        QFETCH(QStringList, options);
        QFETCH(int, exitCode);
        QFETCH(QString, said);
        // "@" is replaced in the expected words and in the options alike.
        said.replace('@', dir_.path());
        options.replaceInStrings(QStringLiteral("@"), dir_.path());
        QProcess p;
        // Port 0, so no row depends on a free fixed port.
        p.start(TServiceProcess::Binary(), QStringList{"serve", "--db", path("start.db"), "--port", "0"} + options);
        QVERIFY(p.waitForStarted(30000));
        // Rows with an exit code must end by themselves with that code and the words on standard
        // error; the others must print their listening line, after which the server is killed.
        if (exitCode >= 0) {
            QVERIFY(p.waitForFinished(60000));
            QCOMPARE(p.exitCode(), exitCode);
            const QString err = QString::fromUtf8(p.readAllStandardError());
            QVERIFY2(err.contains(said), qPrintable(err));
            return;
        }
        QByteArray out;
        QElapsedTimer clock;
        clock.start();
        while (!out.contains('\n') && p.state() == QProcess::Running && clock.elapsed() < 60000) {
            p.waitForReadyRead(200);
            out += p.readAllStandardOutput();
        }
        p.kill();
        p.waitForFinished(10000);
        QVERIFY2(out.contains(said.toUtf8()), (out + p.readAllStandardError()).constData());
    }

    void checkSaysWhetherTheDatabaseIsSound_data()
    {
        QTest::addColumn<bool>("damage");
        QTest::addColumn<int>("exitCode");
        QTest::newRow("sound") << false << 0;
        QTest::newRow("users index overwritten") << true << 1;
    }
    void checkSaysWhetherTheDatabaseIsSound()
    {
        QFETCH(bool, damage);
        QFETCH(int, exitCode);
        TServiceProcess service;
        QVERIFY(!service.Command({"user", "anna"}, "one\n").isNull());
        // Two users, so the users index holds entries before its page is overwritten.
        QVERIFY(!service.Command({"user", "bruno"}, "two\n").isNull());
        if (damage) {
            int page = 0, pageSize = 0;
            {
                // A connection of its own, named "damage"; it is removed only after the inner
                // block, once db and q are destroyed, because Qt does not remove a connection that
                // is still in use.
                QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", "damage");
                db.setDatabaseName(service.DatabasePath());
                QVERIFY(db.open());
                QSqlQuery q(db);
                // The automatic index behind the users table's unique constraint; its root page is
                // the page to overwrite.
                QVERIFY(q.exec("SELECT rootpage FROM sqlite_master WHERE name = 'sqlite_autoindex_Users_1'") && q.next());
                page = q.value(0).toInt();
                QVERIFY(q.exec("PRAGMA page_size") && q.next());
                pageSize = q.value(0).toInt();
                q.finish();
                db.close();
            }
            QSqlDatabase::removeDatabase("damage");
            // Page 1 holds the schema, so a real index page is numbered above 1.
            QVERIFY(page > 1 && pageSize > 0);
            QFile file(service.DatabasePath());
            QVERIFY(file.open(QIODevice::ReadWrite));
            // Pages count from 1, so page p starts at (p - 1) * pageSize; for example, page 3 of
            // 4096 bytes starts at 8192.
            QVERIFY(file.seek(qint64(page - 1) * pageSize));
            file.write(QByteArray(pageSize, '\x5a'));
            file.close();
        }
        QProcess p;
        p.start(TServiceProcess::Binary(), {"check", "--db", service.DatabasePath()});
        QVERIFY(p.waitForFinished(60000));
        const QString out = QString::fromUtf8(p.readAllStandardOutput());
        QVERIFY2(p.exitCode() == exitCode, qPrintable(out + p.readAllStandardError()));
        // "integrity: ok" is the first line exactly when the database was left sound.
        QCOMPARE(out.startsWith("integrity: ok\n"), !damage);
    }

    void requestsAreWrittenHarmlessly_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("shown");
        // Control characters are shown as \x escapes or as \t, \n and \r; C1 controls and the
        // right-to-left override are escaped too, and a backslash is doubled so a literal "\x1b"
        // cannot pass for an escape.
        QTest::newRow("escape sequences") << "\x1b[2J\x1b]0;owned\x07red" << "\\x1b[2J\\x1b]0;owned\\x07red";
        QTest::newRow("carriage return") << "fine\rFAKE LINE" << "fine\\rFAKE LINE";
        QTest::newRow("tab and newline") << "a\tb\nc" << "a\\tb\\nc";
        QTest::newRow("C1 control") << QString("x") + QChar(0x9b) + "31m" << "x\\x9b31m";
        QTest::newRow("right-to-left override") << QString("abc") + QChar(0x202e) + "gnp.exe" << "abc\\u202egnp.exe";
        QTest::newRow("backslash kept apart from escapes") << "C:\\x1b" << "C:\\\\x1b";
        QTest::newRow("ordinary text") << QString::fromUtf8("Grazie, \xc3\xa8 tutto") << QString::fromUtf8("Grazie, \xc3\xa8 tutto");
    }
    void requestsAreWrittenHarmlessly()
    {
        QFETCH(QString, text);
        QFETCH(QString, shown);
        TServiceProcess service;
        {
            TServiceStore store(service.DatabasePath());
            // The topic "Bug\t" also carries a tab; the store is closed at the end of this block,
            // before the command opens the file in another process.
            store.StoreSupportRequest(7, "Bug\t", text);
        }
        const QString out = service.Command({"requests"});
        QVERIFY(!out.isNull());
        // A single line: the newline inside the text is escaped.
        QVERIFY2(out.endsWith('\n') && out.count('\n') == 1, qPrintable(out));
        // Four separators, five fields: the tabs in the topic and the text are escaped, so only
        // separators remain.
        QCOMPARE(out.count('\t'), 4);
        for (const QChar c : out.chopped(1))
            QVERIFY2(c.unicode() >= 0x20 || c == u'\t', qPrintable(QString::number(c.unicode(), 16)));
        // Topic and text are the last two fields, each escaped.
        QVERIFY2(out.contains("\tBug\\t\t" + shown + "\n"), qPrintable(out));
    }

    void filesAreCreatedPrivate_data()
    {
        QTest::addColumn<QString>("how");
        QTest::newRow("user command") << "user";
        QTest::newRow("serve, with its journal") << "serve";
        QTest::newRow("the store in a program") << "store";
    }
    // The database is created in three ways, and each file made along the way must be readable and
    // writable by its owner only.
    void filesAreCreatedPrivate()
    {
        QFETCH(QString, how);
        TServiceProcess service;
        std::unique_ptr<TServiceStore> store;
        QStringList files{service.DatabasePath()};
        if (how == "user") {
            QVERIFY(!service.Command({"user", "anna"}, "one\n").isNull());
        } else if (how == "serve") {
            QProcess& p = service.Process();
            p.start(TServiceProcess::Binary(), {"serve", "--db", service.DatabasePath(), "--port", "0"});
            QVERIFY(p.waitForStarted(30000));
            QByteArray out;
            QElapsedTimer clock;
            clock.start();
            // Once the listening line appears, the journal files (-wal and -shm) already exist.
            while (!out.contains('\n') && p.state() == QProcess::Running && clock.elapsed() < 60000) {
                p.waitForReadyRead(200);
                out += p.readAllStandardOutput();
            }
            QVERIFY2(out.contains("listening"), out.constData());
            files << service.DatabasePath() + "-wal" << service.DatabasePath() + "-shm";
        } else {
            // The store is kept open, so its -wal file still exists when the modes are checked.
            store = std::make_unique<TServiceStore>(service.DatabasePath());
            store->SetUser("anna", "one");
            files << service.DatabasePath() + "-wal";
        }
        for (const QString& file : files)
            QVERIFY2(modeOf(file) == 0600, qPrintable(file + " mode " + QString::number(modeOf(file), 8)));
    }
};

QTEST_GUILESS_MAIN(TServiceDefencesTest)
#include "tst_servicedefences.moc"
