// orvane-ngc: builds Orvane's deep-sky catalogue file (NGCRevised.txt) from OpenNGC's
// NGC.csv. See README.md for the mapping of the fields.
#include "NgcConversion.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QFile>
#include <QMap>
#include <QSaveFile>
#include <QTextStream>

#include <cstdio>

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral(
        "Builds the deep-sky catalogue NGCRevised.txt from OpenNGC's NGC.csv."));
    parser.addHelpOption();
    parser.addOption({QStringLiteral("openngc"), QStringLiteral("OpenNGC's NGC.csv."),
                      QStringLiteral("FILE")});
    parser.addOption({QStringLiteral("out"), QStringLiteral("The catalogue file to write."),
                      QStringLiteral("FILE")});
    // QCommandLineParser::process ends the program itself on --help or an unknown option, so the
    // checks below only see a parsed command line.
    parser.process(app);
    QTextStream err(stderr);
    if (!parser.isSet(QStringLiteral("openngc")) || !parser.isSet(QStringLiteral("out"))) {
        err << "orvane-ngc: --openngc FILE and --out FILE are required (see --help)\n";
        return 1;
    }

    QFile in(parser.value(QStringLiteral("openngc")));
    if (!in.open(QIODevice::ReadOnly)) {
        err << "orvane-ngc: cannot read " << in.fileName() << ": " << in.errorString() << "\n";
        return 1;
    }
    // The file is read at once and split at '\n' only, so lines of a CRLF file keep their '\r';
    // the blank-line test below trims, so such empty lines are still skipped.
    const QStringList lines = QString::fromUtf8(in.readAll()).split(QLatin1Char('\n'));
    if (lines.isEmpty()) {
        err << "orvane-ngc: " << in.fileName() << " is empty\n";
        return 1;
    }
    TOpenNgcColumns columns;
    QString missing;
    if (!columns.Read(SplitOpenNgcRecord(lines.first()), missing)) {
        err << "orvane-ngc: the header of " << in.fileName() << " has no column " << missing << "\n";
        return 1;
    }

    // QSaveFile writes to a temporary file and replaces the target only in commit(), so an earlier
    // catalogue survives any failure before that point.
    QSaveFile out(parser.value(QStringLiteral("out")));
    if (!out.open(QIODevice::WriteOnly)) {
        err << "orvane-ngc: cannot write " << out.fileName() << ": " << out.errorString() << "\n";
        return 1;
    }
    QByteArray text = CatalogueHeaderLine().toUtf8() + '\n';
    int written = 0;
    // Count of left-out records per reason; QMap prints the reasons in sorted order.
    QMap<QString, int> skipped;
    // Starts at 1 to pass over the header, which was consumed above.
    for (qsizetype i = 1; i < lines.size(); ++i) {
        if (lines[i].trimmed().isEmpty())
            continue;
        const TConversion c = ConvertOpenNgcRecord(SplitOpenNgcRecord(lines[i]), columns);
        if (c.Line.isEmpty()) {
            ++skipped[c.Skipped];
            continue;
        }
        text += c.Line.toUtf8() + '\n';
        ++written;
    }
    // The whole output is buffered and written at once; a failed write shows up as a failed
    // commit().
    out.write(text);
    if (!out.commit()) {
        err << "orvane-ngc: cannot write " << out.fileName() << ": " << out.errorString() << "\n";
        return 1;
    }
    QTextStream o(stdout);
    o << "objects written: " << written << "\n";
    for (auto it = skipped.cbegin(); it != skipped.cend(); ++it)
        o << "left out (" << it.key() << "): " << it.value() << "\n";
    return 0;
}
