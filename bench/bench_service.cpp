// orvane-service under load: 200 requests from 20 clients at once against one service on
// 127.0.0.1, beside the same 200 requests from one client one after another. Every request
// must be answered as expected and the service's database must be intact afterwards; the
// run stops by itself after a bounded time. The service's memory (from /proc) is reported
// after each run.
//
// Then password guessing: a member's calls (from 127.0.0.1) timed alone, and again while 8
// clients (from 127.0.0.2) send wrong passwords as fast as they are answered; the medians
// side by side, and whether the member's median under attack stays under 0.1 s.
//
//   build/bench/bench_service [ORVANE_SERVICE_BINARY]
#include "service/KalvoroMethodsClient.h"
#include "service/ServiceTable.h"

#include <QAtomicInt>
#include <QCoreApplication>
#include <QFile>
#include <QTcpSocket>
#include <QThreadPool>
#include <QtConcurrent>
#include <QElapsedTimer>
#include <QNetworkAccessManager>
#include <QProcess>
#include <QTemporaryDir>
#include <QTextStream>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <memory>

namespace {

// 20 clients x 10 requests gives the 200 requests of each run. The 300000 ms limit (5 minutes)
// ends a run even if answers stop coming.
constexpr int Clients = 20;
constexpr int PerClient = 10;
constexpr int TimeLimitMs = 300000;

QTextStream out(stdout);

// Sends input to the program's stdin and closes it so the program sees end of input. It waits up
// to 60 s and returns only stdout.
QString run(const QString& binary, const QStringList& args, const QByteArray& input = {})
{
    QProcess p;
    p.start(binary, args);
    p.write(input);
    p.closeWriteChannel();
    p.waitForFinished(60000);
    return QString::fromUtf8(p.readAllStandardOutput());
}

// Twenty rows whose keys include both the request number n and the row i, so each upload carries
// different keys. The text includes a non-ASCII character.
TServiceTable translation(int client, int n)
{
    TServiceTable t;
    t.Fields = {QStringLiteral("Form"), QStringLiteral("Control"), QStringLiteral("Text")};
    for (int i = 0; i < 20; ++i)
        t.Rows.append({QStringLiteral("Form%1").arg(client), QStringLiteral("Key%1_%2").arg(n).arg(i),
                       QStringLiteral("Testo %1 \u00e8 %2").arg(i).arg(n)});
    return t;
}

TServiceTable statistics()
{
    TServiceTable t;
    t.Fields = {"Version", "FocalLength", "Width", "Height", "Solved", "Aborted", "Near", "NearFailed", "SolvedTime", "Conto"};
    t.Rows = {{"1.0.0.0", "800", "1000", "800", "True", "False", "False", "False", "4000", "3"}};
    return t;
}

// Request n of a client: a mix of reads and writes of every kind.
TServiceCall* request(TKalvoroMethodsClient& c, int client, int n)
{
    // Requests cycle through five kinds by n % 5. Kinds 0 and 3 are the writes whose Result() must
    // also be true at the check below.
    switch (n % 5) {
    case 0: return c.SetTranslation(client, "pc", "bench", 1040, translation(client, n));
    case 1: return c.GetTranslation(1040);
    case 2: return c.SetVersion(client, "pc", "bench", "1.0.0.0");
    case 3: return c.SetStats(client, "pc", "bench", statistics());
    default: return c.GetAvailableLanguages(0);
    }
}

struct TRun {
    int answered = 0;
    int failed = 0;
    QString firstError;
    qint64 ms = 0;
};

// clients clients, each sending its requests one after another; all clients at once.
TRun load(const TServiceAddress& address, int clients, int perClient)
{
    TRun result;
    std::vector<std::unique_ptr<QNetworkAccessManager>> networks;
    std::vector<std::unique_ptr<TKalvoroMethodsClient>> apis;
    QEventLoop loop;
    // Counts down once per finished request, whether it succeeded or failed. The event loop stops
    // when it reaches zero.
    int pending = clients * perClient;
    QElapsedTimer clock;
    clock.start();
    // Each client sends its next request only from the finished handler of the previous one. This
    // keeps at most one call in flight per client, so there are as many concurrent requests as
    // clients.
    std::function<void(int, int)> next = [&](int client, int n) {
        TServiceCall* call = request(*apis[client], client, n);
        QObject::connect(call, &TServiceCall::finished, call, [&, call, client, n] {
            // deleteLater, not delete, because the call is still emitting the signal that runs
            // this handler.
            call->deleteLater();
            // Kinds 1, 2 and 4 need only a successful call. Kinds 0 and 3 also need a true result.
            const bool ok = call->Ok() && (n % 5 == 2 || n % 5 == 1 || n % 5 == 4 || call->Result());
            ok ? ++result.answered : ++result.failed;
            if (!ok && result.firstError.isEmpty())
                result.firstError = call->Error();
            if (--pending == 0)
                loop.quit();
            else if (n + 1 < perClient)
                next(client, n + 1);
        });
    };
    // Each client gets its own network manager, so clients do not share connections.
    for (int c = 0; c < clients; ++c) {
        networks.push_back(std::make_unique<QNetworkAccessManager>());
        apis.push_back(std::make_unique<TKalvoroMethodsClient>(*networks.back(), address));
        apis.back()->SetTimeout(120000);
    }
    for (int c = 0; c < clients; ++c)
        next(c, 0);
    // If this fires first, the requests still pending are counted as neither answered nor failed,
    // and the totals come out below 200.
    QTimer::singleShot(TimeLimitMs, &loop, &QEventLoop::quit);
    loop.exec();
    result.ms = clock.elapsed();
    return result;
}

// The process's resident memory in KiB ("VmRSS:" now, "VmHWM:" its peak).
qint64 memoryKiB(qint64 pid, const char* field)
{
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith(field))
            return line.mid(qstrlen(field) + 1).trimmed().split(' ').first().toLongLong();
    return -1;
}

// One GET on a new connection from the given local address; its status (0: none).
int rawGet(quint16 port, const QHostAddress& from, const QByteArray& user, const QByteArray& password)
{
    QTcpSocket socket;
    socket.bind(from);
    socket.connectToHost(QHostAddress::LocalHost, port);
    if (!socket.waitForConnected(30000))
        return 0;
    // "Connection: close" makes the service close the socket after answering, which ends the read
    // loop below.
    socket.write("GET /restkalvoroxe7/TKalvoroMethods/GetAvailableLanguages/0 HTTP/1.1\r\nHost: 127.0.0.1\r\n"
                 "Connection: close\r\nAuthorization: Basic " + (user + ':' + password).toBase64() + "\r\n\r\n");
    QByteArray data;
    // Keeps reading until the connection closes or no data arrives for 30 s.
    while (socket.waitForReadyRead(30000))
        data += socket.readAll();
    data += socket.readAll();
    // For "HTTP/1.1 401 Unauthorized" the three characters at offset 9 give 401. Anything else
    // gives 0.
    return data.startsWith("HTTP/1.1 ") ? data.mid(9, 3).toInt() : 0;
}

double medianMs(QList<double> values)
{
    if (values.isEmpty())
        return 0;
    std::sort(values.begin(), values.end());
    // For an even count this takes the upper middle value: with 60 calls, index 30 of the sorted
    // list.
    return values.at(values.size() / 2);
}

// The member's call times (ms), and the guessers' answers by status.
struct TAttack {
    QList<double> memberMs;
    int memberFailed = 0;
    QHash<int, int> guessAnswers;
};

TAttack attack(quint16 port, int guessers, int memberCalls)
{
    TAttack result;
    std::atomic<bool> stop{false};
    QThreadPool pool;
    // One thread per guesser, so all of them run at the same time. With 0 guessers only the
    // member's calls run.
    pool.setMaxThreadCount(guessers);
    QList<QFuture<QHash<int, int>>> running;
    for (int g = 0; g < guessers; ++g)
        running.append(QtConcurrent::run(&pool, [port, g, &stop] {
            QHash<int, int> answers;
            for (int i = 0; !stop; ++i)
                ++answers[rawGet(port, QHostAddress("127.0.0.2"), "kalvoro", QByteArray::number(g * 1000000 + i))];
            return answers;
        }));
    // The member's calls run one at a time on this thread, each on a new connection with the
    // correct password.
    for (int i = 0; i < memberCalls; ++i) {
        QElapsedTimer clock;
        clock.start();
        const int status = rawGet(port, QHostAddress::LocalHost, "kalvoro", "q4wutn");
        result.memberMs.append(clock.nsecsElapsed() / 1e6);
        result.memberFailed += status != 200;
    }
    // Guessers check stop only between requests, so each finishes the request it has in flight.
    stop = true;
    for (auto& f : running) {
        f.waitForFinished();
        for (auto it = f.result().cbegin(); it != f.result().cend(); ++it)
            result.guessAnswers[it.key()] += it.value();
    }
    return result;
}

}  // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    // Without an argument, the service binary is looked up next to the build tree's src directory.
    const QString binary = argc > 1 ? QString::fromLocal8Bit(argv[1])
                                    : QCoreApplication::applicationDirPath() + QStringLiteral("/../src/orvane-service");
    QTemporaryDir dir;
    const QString db = dir.filePath(QStringLiteral("service.db"));
    // Creates the user on the empty database. The password is given on the program's stdin.
    run(binary, {"user", "--db", db, "kalvoro"}, "q4wutn\n");
    QProcess server;
    // Port 0 lets the service choose a free port. Its first line of output contains the URL, and
    // the port is read from it.
    server.start(binary, {"serve", "--db", db, "--listen", "127.0.0.1", "--port", "0"});
    QByteArray line;
    QElapsedTimer wait;
    wait.start();
    // Waits for a whole first line, for at most 30 s, or until the server exits.
    while (!line.contains('\n') && wait.elapsed() < 30000 && server.state() != QProcess::NotRunning) {
        server.waitForReadyRead(200);
        line += server.readAllStandardOutput();
    }
    const qsizetype at = line.indexOf("http://");
    if (at < 0) {
        out << "orvane-service did not start: " << server.readAllStandardError() << Qt::endl;
        return 1;
    }
    TServiceAddress address;
    address.Base = QUrl(QString::fromUtf8(line.mid(at)).trimmed());
    address.User = QStringLiteral("kalvoro");
    address.Password = QStringLiteral("q4wutn");

    const int total = Clients * PerClient;
    const qint64 pid = server.processId();
    // Resident memory is sampled before the runs, after the sequential run and after the
    // concurrent run.
    const qint64 idleKiB = memoryKiB(pid, "VmRSS:");
    const TRun one = load(address, 1, total);
    const qint64 afterOneKiB = memoryKiB(pid, "VmRSS:");
    const TRun many = load(address, Clients, PerClient);
    const qint64 afterManyKiB = memoryKiB(pid, "VmRSS:");

    const quint16 port = quint16(address.Base.port());
    constexpr int Guessers = 8, MemberCalls = 60;
    const TAttack calm = attack(port, 0, MemberCalls);
    const TAttack hammered = attack(port, Guessers, MemberCalls);
    // VmHWM is the peak resident memory over the service's whole life, including both guessing
    // phases.
    const qint64 peakKiB = memoryKiB(pid, "VmHWM:");
    // The service is stopped before "check" runs, so the check sees the database without a running
    // server.
    server.terminate();
    server.waitForFinished(10000);
    const QString check = run(binary, {"check", "--db", db});

    // Counts failed requests as well as answered ones: 200 requests in 4000 ms gives 50
    // requests/s.
    const auto rate = [](const TRun& r) { return r.ms > 0 ? 1000.0 * (r.answered + r.failed) / r.ms : 0.0; };
    out << "orvane-service load, " << total << " requests (translation uploads of 20 texts, translation "
        << "downloads, version reports, statistics, language lists)\n";
    out << QStringLiteral("  1 client in sequence : %1 answered, %2 failed, %3 ms, %4 requests/s\n")
               .arg(one.answered).arg(one.failed).arg(one.ms).arg(rate(one), 0, 'f', 1);
    out << QStringLiteral("  %1 clients at once    : %2 answered, %3 failed, %4 ms, %5 requests/s\n")
               .arg(Clients).arg(many.answered).arg(many.failed).arg(many.ms).arg(rate(many), 0, 'f', 1);
    out << QStringLiteral("  ratio at once / in sequence: %1\n").arg(rate(one) > 0 ? rate(many) / rate(one) : 0, 0, 'f', 2);
    if (!one.firstError.isEmpty() || !many.firstError.isEmpty())
        out << "  first error: " << (one.firstError.isEmpty() ? many.firstError : one.firstError) << '\n';
    out << QStringLiteral("  service memory: idle %1 MiB, after the sequence %2 MiB, after the clients at once %3 MiB, "
                          "peak %4 MiB\n")
               .arg(idleKiB / 1024.0, 0, 'f', 1).arg(afterOneKiB / 1024.0, 0, 'f', 1)
               .arg(afterManyKiB / 1024.0, 0, 'f', 1).arg(peakKiB / 1024.0, 0, 'f', 1);
    const double calmMedian = medianMs(calm.memberMs), hammeredMedian = medianMs(hammered.memberMs);
    int guesses = 0;
    for (int n : hammered.guessAnswers)
        guesses += n;
    out << QStringLiteral("password guessing, a member's %1 calls (new connection each):\n").arg(MemberCalls);
    out << QStringLiteral("  alone                         : median %1 ms, slowest %2 ms\n")
               .arg(calmMedian, 0, 'f', 2).arg(*std::max_element(calm.memberMs.begin(), calm.memberMs.end()), 0, 'f', 2);
    out << QStringLiteral("  while %1 clients guess        : median %2 ms, slowest %3 ms; %4 guesses answered "
                          "(401: %5, 429: %6, other: %7)\n")
               .arg(Guessers).arg(hammeredMedian, 0, 'f', 2)
               .arg(*std::max_element(hammered.memberMs.begin(), hammered.memberMs.end()), 0, 'f', 2)
               .arg(guesses).arg(hammered.guessAnswers.value(401)).arg(hammered.guessAnswers.value(429))
               .arg(guesses - hammered.guessAnswers.value(401) - hammered.guessAnswers.value(429));
    out << QStringLiteral("  ratio under attack / alone    : %1; goal median under attack < 100 ms: %2\n")
               .arg(calmMedian > 0 ? hammeredMedian / calmMedian : 0, 0, 'f', 2)
               .arg(hammeredMedian < 100 ? QStringLiteral("met") : QStringLiteral("NOT met"));
    out << "  database after the runs:\n";
    for (const QString& l : check.split('\n', Qt::SkipEmptyParts))
        out << "    " << l << '\n';
    // Versions: one per request with n % 5 == 2, in both runs.
    const int versions = total / 5 * 2;
    const bool intact = check.contains(QStringLiteral("integrity: ok"))
                        && check.contains(QStringLiteral("Versions: %1\n").arg(versions))
                        && check.contains(QStringLiteral("Statistics: %1\n").arg(versions));
    // Not one wrong password may be answered with 200.
    const bool guessesRefused = hammered.guessAnswers.value(200) == 0;
    // Passing requires every request answered in both runs, an intact database, no failed member
    // calls, no guesses accepted and a median under attack below 100 ms.
    const bool ok = one.answered == total && many.answered == total && intact && calm.memberFailed == 0
                    && hammered.memberFailed == 0 && guessesRefused && hammeredMedian < 100;
    out << (ok ? "RESULT: all answered, database intact, members fast while guessed at\n" : "RESULT: FAILED\n");
    out.flush();
    return ok ? 0 : 1;
}
