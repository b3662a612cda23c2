// orvane-service: the web service Orvane talks to, for a club or a group of translators.
//
//   orvane-service serve    --db FILE [--listen ADDRESS|HOST] [--port N] [--cert PEM --key PEM]
//                           [--timeout SECONDS] [--max-connections N] [--max-per-address N]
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
#include <QHostInfo>
#include <QTextStream>

#include <csignal>
#include <memory>

#include <malloc.h>
#include <sys/stat.h>

namespace {

// One buffered stream on standard output, made on first use and shared by every command; serve
// flushes it before the event loop so the listening line appears at once.
QTextStream& out()
{
    static QTextStream stream(stdout);
    return stream;
}

// The same for standard error; usage and serve flush it after writing.
QTextStream& err()
{
    static QTextStream stream(stderr);
    return stream;
}

// Writes the command summary to standard error and returns 2, the exit status this program uses
// for a wrong command line, so callers can write return usage().
int usage()
{
    err() << "usage:\n"
             "  orvane-service serve    --db FILE [--listen ADDRESS|HOST] [--port N] [--cert PEM --key PEM]\n"
             "                          [--timeout SECONDS] [--max-connections N] [--max-per-address N]\n"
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
    // Keyed by the name without its dashes; insert replaces, so a repeated option keeps its last
    // value.
    QHash<QString, QString> Options;
    QStringList Words;
    // False when the last word is an option with no value after it; main then prints usage.
    bool Ok = true;
};

// Every word starting with "--" takes the next word as its value, even when that word starts with
// "--" too: "--db --port" stores "--port" as the database path. Any other word goes into Words, in
// order. ["--db", "f.sqlite", "alice"] gives Options {db: f.sqlite} and Words [alice].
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

// A text as one line of a terminal: control characters (escape sequences, carriage
// returns, tabs that would break the columns) and invisible format characters written as
// escapes, so that what a member sent cannot act on the operator's terminal.
QString terminalText(const QString& text)
{
    QString out;
    out.reserve(text.size());
    // Works on UTF-16 units: a character outside the basic plane arrives as two surrogates, which
    // are neither control nor format characters and are copied unchanged.
    for (const QChar c : text) {
        const ushort u = c.unicode();
        if (c == u'\\')
            out += QLatin1String("\\\\");
        else if (c == u'\n')
            out += QLatin1String("\\n");
        else if (c == u'\r')
            out += QLatin1String("\\r");
        else if (c == u'\t')
            out += QLatin1String("\\t");
        else if (u < 0x20 || (u >= 0x7F && u <= 0x9F))
            out += QStringLiteral("\\x%1").arg(u, 2, 16, QLatin1Char('0'));
        else if (c.category() == QChar::Other_Format || c.category() == QChar::Separator_Line
                 || c.category() == QChar::Separator_Paragraph)
            out += QStringLiteral("\\u%1").arg(u, 4, 16, QLatin1Char('0'));
        else
            out += c;
    }
    return out;
}

// The address to listen on: a literal address, or the first address a host name resolves to
// (an IPv4 one when there is one).
TExpected<QHostAddress> listenAddress(const QString& text)
{
    // A literal IPv4 or IPv6 address parses here and skips the name lookup.
    const QHostAddress literal(text);
    if (!literal.isNull())
        return literal;
    // The lookup blocks until it is answered; it runs before the event loop starts.
    const QHostInfo info = QHostInfo::fromName(text);
    if (info.error() != QHostInfo::NoError || info.addresses().isEmpty())
        return TExpected<QHostAddress>::Failure(
            QStringLiteral("cannot listen on %1: not an address, and the name does not resolve (%2)")
                .arg(text, info.errorString()));
    for (const QHostAddress& a : info.addresses())
        if (a.protocol() == QAbstractSocket::IPv4Protocol)
            return a;
    return info.addresses().first();
}

// An absent option succeeds and leaves value as it was, so the caller's default stands. "--timeout
// 30" sets 30, while "0", "-5" or "30s" print the message and fail.
bool positive(const TArgs& args, const char* name, int& value)
{
    if (!args.Options.contains(QLatin1String(name)))
        return true;
    bool ok = false;
    const int v = args.Options.value(QLatin1String(name)).toInt(&ok);
    if (!ok || v <= 0) {
        err() << "orvane-service: --" << name << " takes a whole number above 0\n";
        return false;
    }
    value = v;
    return true;
}

int serve(TServiceStore& store, const TArgs& args)
{
    const TExpected<QHostAddress> listening =
        listenAddress(args.Options.value(QStringLiteral("listen"), QStringLiteral("127.0.0.1")));
    if (listening.Failed()) {
        err() << "orvane-service: " << listening.Error() << '\n';
        return 2;
    }
    const QHostAddress address = *listening;
    const QString certFile = args.Options.value(QStringLiteral("cert"));
    const QString keyFile = args.Options.value(QStringLiteral("key"));
    // Either option alone asks for TLS; both must then name files, otherwise the message names the
    // missing one and the exit status is 2.
    const bool tls = args.Options.contains(QStringLiteral("cert")) || args.Options.contains(QStringLiteral("key"));
    if (tls && (certFile.isEmpty() || keyFile.isEmpty())) {
        err() << "orvane-service: "
              << (certFile.isEmpty() ? QStringLiteral("--key %1 is given without --cert: give the certificate file it belongs to").arg(keyFile)
                                     : QStringLiteral("--cert %1 is given without --key: give the certificate's private key file").arg(certFile))
              << '\n';
        return 2;
    }
    TServiceLimits limits;
    // The timeout is kept in milliseconds but given in seconds, so it is converted both ways:
    // "--timeout 45" gives 45000.
    int timeoutSeconds = limits.TimeoutMs / 1000;
    // The first bad option stops the checks and its message is the only one printed.
    if (!positive(args, "timeout", timeoutSeconds) || !positive(args, "max-connections", limits.MaxConnections)
        || !positive(args, "max-per-address", limits.MaxPerAddress))
        return 2;
    limits.TimeoutMs = timeoutSeconds * 1000;
    QSslConfiguration config;
    if (tls) {
        // A certificate or key that cannot be loaded exits with 1, a failure while running, not 2.
        const TExpected<QSslConfiguration> loaded = LoadTlsConfiguration(certFile, keyFile);
        if (loaded.Failed()) {
            err() << "orvane-service: " << loaded.Error() << '\n';
            return 1;
        }
        config = *loaded;
    }
    // Only a warning: the server still starts.
    if (!store.HasUsers())
        err() << "orvane-service: no user yet, every call will be refused; add one with "
                 "\"orvane-service user --db FILE NAME\"\n";
    // Warnings go out before the listening line and before the event loop takes over.
    err().flush();
    bool ok = false;
    // Without --port the port asked for is 0; the line printed below shows the port Listen
    // returns, not the one asked for.
    const int port = args.Options.value(QStringLiteral("port"), QStringLiteral("0")).toInt(&ok);
    if (!ok || port < 0 || port > 65535)
        return usage();
    // The server uses the store owned by main's try block, which lives until the event loop ends.
    TServiceHttpServer server(store, limits);
    // The TLS configuration is passed only when TLS was asked for; nullptr gives plain HTTP.
    const TExpected<quint16> bound = server.Listen(address, quint16(port), tls ? &config : nullptr);
    if (bound.Failed()) {
        err() << "orvane-service: " << bound.Error() << '\n';
        return 1;
    }
    // IPv6 addresses are bracketed so the colon before the port stays unambiguous, as in
    // [::1]:8080.
    const QString host = address.protocol() == QAbstractSocket::IPv6Protocol ? '[' + address.toString() + ']'
                                                                                : address.toString();
    out() << "orvane-service listening on " << (tls ? "https" : "http") << "://" << host << ':' << *bound
          << "/restkalvoroxe7/\n";
    out().flush();
    // Runs until onSignal quits the loop; its return value becomes the exit status.
    return QCoreApplication::exec();
}

void onSignal(int)
{
    // SIGTERM and SIGINT end the event loop, so serve returns and the store is destroyed when main
    // leaves its scope.
    QCoreApplication::quit();
}

}  // namespace

// Exit statuses: 0 for success, 1 for a failure while running (a database error, an unreadable
// file, TLS or listening), 2 for a wrong command line.
int main(int argc, char** argv)
{
    // The database and anything else this program creates are its operator's alone.
    ::umask(077);
    // Bodies of up to 8 MB are mapped on their own and given back when answered, so memory
    // falls back after a burst instead of staying with the process.
    ::mallopt(M_MMAP_THRESHOLD, 1024 * 1024);
    // Created before arguments() and exec() are used.
    QCoreApplication app(argc, argv);
    std::signal(SIGTERM, onSignal);
    std::signal(SIGINT, onSignal);
    QStringList all = app.arguments().mid(1);
    if (all.isEmpty())
        return usage();
    // The command is the first word; options and the other words may follow in any order.
    const QString command = all.takeFirst();
    const TArgs args = parse(all);
    const QString db = args.Options.value(QStringLiteral("db"));
    // Every command needs --db; a trailing option without a value also gives usage.
    if (!args.Ok || db.isEmpty())
        return usage();
    try {
        // The store is opened (and created) before the command is looked at, so even an unknown
        // command creates the database file before usage is printed.
        TServiceStore store(db);
        if (command == QLatin1String("serve"))
            return serve(store, args);
        // Any other number of words falls through to the usage at the end.
        if (command == QLatin1String("user") && args.Words.size() == 1) {
            QTextStream in(stdin);
            // Only the first line of standard input is read, without its line ending; an empty
            // line or closed input is refused.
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
            // --type defaults to C.
            entry.Tipo = args.Options.value(QStringLiteral("type"), QStringLiteral("C"));
            entry.DownloadFileLink = args.Options.value(QStringLiteral("link"));
            // The date is read as ISO 8601; a text that does not parse gives an invalid date,
            // refused below with usage. Without --date the current time is used.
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
            // Checked after the notes file is read, so an unreadable notes file exits with 1 even
            // when other options are wrong. The type must be exactly C, F or O, in capitals.
            if (entry.Versione.isEmpty() || entry.DownloadFileLink.isEmpty() || !entry.Data.isValid()
                || !QStringList{"C", "F", "O"}.contains(entry.Tipo))
                return usage();
            store.AddLastVersion(entry);
            out() << "version " << entry.Versione << " is now the last version\n";
            return 0;
        }
        if (command == QLatin1String("versions")) {
            // Newest first, one tab-separated line per entry, printed as stored.
            for (const TLastVersionEntry& e : store.LastVersions())
                out() << e.Versione << '\t' << e.Tipo << '\t' << e.Data.toString(Qt::ISODate) << '\t'
                      << e.DownloadFileLink << '\n';
            return 0;
        }
        if (command == QLatin1String("language") && (args.Words.size() == 2 || args.Words.size() == 3)) {
            bool ok = false;
            const int id = args.Words[0].toInt(&ok);
            // The id must be a whole number above 0; a missing CREDITS word gives an empty string
            // through value(2).
            if (!ok || id <= 0)
                return usage();
            store.SetLanguage(id, args.Words[1], args.Words.value(2));
            out() << "language " << id << " is " << args.Words[1] << '\n';
            return 0;
        }
        if (command == QLatin1String("requests")) {
            // Each cell goes through terminalText, so a tab inside a cell becomes \t and cannot
            // split the columns.
            for (const QStringList& row : store.SupportRequests()) {
                QStringList cells;
                for (const QString& cell : row)
                    cells.append(terminalText(cell));
                out() << cells.join(QLatin1Char('\t')) << '\n';
            }
            return 0;
        }
        if (command == QLatin1String("check")) {
            // Any fault, in the file or in counting a table, makes the exit status non-zero.
            const QString integrity = store.IntegrityCheck();
            bool sound = integrity == QLatin1String("ok");
            out() << "integrity: " << terminalText(integrity) << '\n';
            for (const char* table : {"Users", "Languages", "Texts", "LastVersion", "Statistics", "Versions",
                                      "SupportRequests", "Log"}) {
                try {
                    // Count throws for a table it cannot read; catching each one here lets the
                    // other tables still be counted.
                    out() << table << ": " << store.Count(QLatin1String(table)) << '\n';
                } catch (const TServiceStoreError& e) {
                    sound = false;
                    out() << table << ": cannot be counted: " << terminalText(e.Text) << '\n';
                }
            }
            out().flush();
            if (!sound)
                err() << "orvane-service: the database is damaged\n";
            return sound ? 0 : 1;
        }
    } catch (const TServiceStoreError& e) {
        err() << "orvane-service: " << e.Text << '\n';
        return 1;
    }
    // Reached for an unknown command, or for user or language with the wrong number of words.
    return usage();
}
