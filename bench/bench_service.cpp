// orvane-service under load: 200 requests from 20 clients at once against one service on
// 127.0.0.1, beside the same 200 requests from one client one after another. Every request
// must be answered as expected and the service's database must be intact afterwards; the
// run stops by itself after a bounded time.
//
//   build/bench/bench_service [ORVANE_SERVICE_BINARY]
#include "service/KalvoroMethodsClient.h"
#include "service/ServiceTable.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QNetworkAccessManager>
#include <QProcess>
#include <QTemporaryDir>
#include <QTextStream>
#include <QTimer>

#include <cstdio>
#include <memory>

namespace {

constexpr int Clients = 20;
constexpr int PerClient = 10;
constexpr int TimeLimitMs = 300000;

QTextStream out(stdout);

QString run(const QString& binary, const QStringList& args, const QByteArray& input = {})
{
    QProcess p;
    p.start(binary, args);
    p.write(input);
    p.closeWriteChannel();
    p.waitForFinished(60000);
    return QString::fromUtf8(p.readAllStandardOutput());
}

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
    int pending = clients * perClient;
    QElapsedTimer clock;
    clock.start();
    std::function<void(int, int)> next = [&](int client, int n) {
        TServiceCall* call = request(*apis[client], client, n);
        QObject::connect(call, &TServiceCall::finished, call, [&, call, client, n] {
            call->deleteLater();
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
    for (int c = 0; c < clients; ++c) {
        networks.push_back(std::make_unique<QNetworkAccessManager>());
        apis.push_back(std::make_unique<TKalvoroMethodsClient>(*networks.back(), address));
        apis.back()->SetTimeout(120000);
    }
    for (int c = 0; c < clients; ++c)
        next(c, 0);
    QTimer::singleShot(TimeLimitMs, &loop, &QEventLoop::quit);
    loop.exec();
    result.ms = clock.elapsed();
    return result;
}

}  // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QString binary = argc > 1 ? QString::fromLocal8Bit(argv[1])
                                    : QCoreApplication::applicationDirPath() + QStringLiteral("/../src/orvane-service");
    QTemporaryDir dir;
    const QString db = dir.filePath(QStringLiteral("service.db"));
    run(binary, {"user", "--db", db, "kalvoro"}, "q4wutn\n");
    QProcess server;
    server.start(binary, {"serve", "--db", db, "--listen", "127.0.0.1", "--port", "0"});
    QByteArray line;
    QElapsedTimer wait;
    wait.start();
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
    const TRun one = load(address, 1, total);
    const TRun many = load(address, Clients, PerClient);
    server.terminate();
    server.waitForFinished(10000);
    const QString check = run(binary, {"check", "--db", db});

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
    out << "  database after the runs:\n";
    for (const QString& l : check.split('\n', Qt::SkipEmptyParts))
        out << "    " << l << '\n';
    // Versions: one per request with n % 5 == 2, in both runs.
    const int versions = total / 5 * 2;
    const bool intact = check.contains(QStringLiteral("integrity: ok"))
                        && check.contains(QStringLiteral("Versions: %1\n").arg(versions))
                        && check.contains(QStringLiteral("Statistics: %1\n").arg(versions));
    const bool ok = one.answered == total && many.answered == total && intact;
    out << (ok ? "RESULT: all answered, database intact\n" : "RESULT: FAILED\n");
    out.flush();
    return ok ? 0 : 1;
}
