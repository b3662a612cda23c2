// orvane-service: the web service Orvane talks to, for a club or a group of translators.
//
//   orvane-service serve    --db FILE [--listen ADDRESS] [--port N] [--cert PEM --key PEM]
//   orvane-service user     --db FILE NAME          (the password is read from standard input)
//   orvane-service version  --db FILE --version V --type C|F|O --link URL [--date ISO] [--notes FILE]
//   orvane-service versions --db FILE
//   orvane-service language --db FILE ID NAME [CREDITS]
//   orvane-service requests --db FILE
//   orvane-service check    --db FILE
#include "serviceserver/ServiceHttpServer.h"
#include "serviceserver/ServiceStore.h"

#include <QCoreApplication>
#include <QFile>
#include <QHostAddress>
#include <QTextStream>

#include <csignal>
#include <memory>

namespace {

QTextStream& out()
{
    static QTextStream stream(stdout);
    return stream;
}

QTextStream& err()
{
    static QTextStream stream(stderr);
    return stream;
}

int usage()
{
    err() << "usage:\n"
             "  orvane-service serve    --db FILE [--listen ADDRESS] [--port N] [--cert PEM --key PEM]\n"
             "  orvane-service user     --db FILE NAME   (password on standard input)\n"
             "  orvane-service version  --db FILE --version V --type C|F|O --link URL [--date ISO] [--notes FILE]\n"
             "  orvane-service versions --db FILE\n"
             "  orvane-service language --db FILE ID NAME [CREDITS]\n"
             "  orvane-service requests --db FILE\n"
             "  orvane-service check    --db FILE\n";
    err().flush();
    return 2;
}

// "--name value" options and the remaining words.
struct TArgs {
    QHash<QString, QString> Options;
    QStringList Words;
    bool Ok = true;
};

TArgs parse(const QStringList& args)
{
    TArgs parsed;
    for (qsizetype i = 0; i < args.size(); ++i) {
        if (args[i].startsWith(QLatin1String("--"))) {
            if (i + 1 >= args.size()) {
                parsed.Ok = false;
                break;
            }
            parsed.Options.insert(args[i].mid(2), args[i + 1]);
            ++i;
        } else {
            parsed.Words.append(args[i]);
        }
    }
    return parsed;
}

int serve(TServiceStore& store, const TArgs& args)
{
    const QHostAddress address(args.Options.value(QStringLiteral("listen"), QStringLiteral("127.0.0.1")));
    if (address.isNull()) {
        err() << "orvane-service: not an address: " << args.Options.value(QStringLiteral("listen")) << '\n';
        return 2;
    }
    const bool tls = args.Options.contains(QStringLiteral("cert")) || args.Options.contains(QStringLiteral("key"));
    QSslConfiguration config;
    QString error;
    if (tls && !LoadTlsConfiguration(args.Options.value(QStringLiteral("cert")), args.Options.value(QStringLiteral("key")),
                                     config, error)) {
        err() << "orvane-service: " << error << '\n';
        return 1;
    }
    if (!store.HasUsers())
        err() << "orvane-service: no user yet, every call will be refused; add one with "
                 "\"orvane-service user --db FILE NAME\"\n";
    bool ok = false;
    const int port = args.Options.value(QStringLiteral("port"), QStringLiteral("0")).toInt(&ok);
    if (!ok || port < 0 || port > 65535)
        return usage();
    TServiceHttpServer server(store);
    const quint16 bound = server.Listen(address, quint16(port), tls ? &config : nullptr, error);
    if (bound == 0) {
        err() << "orvane-service: " << error << '\n';
        return 1;
    }
    const QString host = address.protocol() == QAbstractSocket::IPv6Protocol ? '[' + address.toString() + ']'
                                                                                : address.toString();
    out() << "orvane-service listening on " << (tls ? "https" : "http") << "://" << host << ':' << bound
          << "/restkalvoroxe7/\n";
    out().flush();
    return QCoreApplication::exec();
}

void onSignal(int)
{
    QCoreApplication::quit();
}

}  // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    std::signal(SIGTERM, onSignal);
    std::signal(SIGINT, onSignal);
    QStringList all = app.arguments().mid(1);
    if (all.isEmpty())
        return usage();
    const QString command = all.takeFirst();
    const TArgs args = parse(all);
    const QString db = args.Options.value(QStringLiteral("db"));
    if (!args.Ok || db.isEmpty())
        return usage();
    try {
        TServiceStore store(db);
        if (command == QLatin1String("serve"))
            return serve(store, args);
        if (command == QLatin1String("user") && args.Words.size() == 1) {
            QTextStream in(stdin);
            const QString password = in.readLine();
            if (password.isEmpty()) {
                err() << "orvane-service: give the password on standard input\n";
                return 2;
            }
            store.SetUser(args.Words[0], password);
            out() << "user " << args.Words[0] << " stored\n";
            return 0;
        }
        if (command == QLatin1String("version")) {
            TLastVersionEntry entry;
            entry.Versione = args.Options.value(QStringLiteral("version"));
            entry.Tipo = args.Options.value(QStringLiteral("type"), QStringLiteral("C"));
            entry.DownloadFileLink = args.Options.value(QStringLiteral("link"));
            entry.Data = args.Options.contains(QStringLiteral("date"))
                             ? QDateTime::fromString(args.Options.value(QStringLiteral("date")), Qt::ISODate)
                             : QDateTime::currentDateTime();
            if (args.Options.contains(QStringLiteral("notes"))) {
                QFile notes(args.Options.value(QStringLiteral("notes")));
                if (!notes.open(QIODevice::ReadOnly)) {
                    err() << "orvane-service: cannot read " << notes.fileName() << '\n';
                    return 1;
                }
                entry.Descrizione = QString::fromUtf8(notes.readAll());
            }
            if (entry.Versione.isEmpty() || entry.DownloadFileLink.isEmpty() || !entry.Data.isValid()
                || !QStringList{"C", "F", "O"}.contains(entry.Tipo))
                return usage();
            store.AddLastVersion(entry);
            out() << "version " << entry.Versione << " is now the last version\n";
            return 0;
        }
        if (command == QLatin1String("versions")) {
            for (const TLastVersionEntry& e : store.LastVersions())
                out() << e.Versione << '\t' << e.Tipo << '\t' << e.Data.toString(Qt::ISODate) << '\t'
                      << e.DownloadFileLink << '\n';
            return 0;
        }
        if (command == QLatin1String("language") && (args.Words.size() == 2 || args.Words.size() == 3)) {
            bool ok = false;
            const int id = args.Words[0].toInt(&ok);
            if (!ok || id <= 0)
                return usage();
            store.SetLanguage(id, args.Words[1], args.Words.value(2));
            out() << "language " << id << " is " << args.Words[1] << '\n';
            return 0;
        }
        if (command == QLatin1String("requests")) {
            for (const QStringList& row : store.SupportRequests())
                out() << row.join(QLatin1Char('\t')).replace(QLatin1Char('\n'), QLatin1String("\\n")) << '\n';
            return 0;
        }
        if (command == QLatin1String("check")) {
            out() << "integrity: " << store.IntegrityCheck() << '\n';
            for (const char* table : {"Users", "Languages", "Texts", "LastVersion", "Statistics", "Versions",
                                      "SupportRequests", "Log"})
                out() << table << ": " << store.Count(QLatin1String(table)) << '\n';
            return 0;
        }
    } catch (const TServiceStoreError& e) {
        err() << "orvane-service: " << e.Text << '\n';
        return 1;
    }
    return usage();
}
