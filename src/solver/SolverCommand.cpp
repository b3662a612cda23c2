// Building the solver command of one run from the CmdLine template.
#include "settings/ProgramSettings.h"
#include "solver/Solver.h"

#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <cmath>

namespace {

constexpr double ArcsecPerRadian = 206.26480624709637;  // x 1000: um / mm

QString fixed(double value, int decimals)
{
    // "%3.4lf" and friends with a full stop, trimmed.
    return QString::number(value, 'f', decimals).trimmed();
}

double oneDecimal(double x)
{
    return std::floor(x * 10 + 0.5) / 10;
}

// Text safe to splice into the template's double-quoted shell command: the shell quoting
// of the path, with the characters that a double-quoted text gives meaning escaped.
QString spliceable(const QString& path)
{
    QString quoted = ShellQuote(path);
    quoted.replace('\\', QLatin1String("\\\\"));
    quoted.replace('"', QLatin1String("\\\""));
    return quoted;
}

void replaceAll(QString& text, const QString& placeholder, const QString& value)
{
    text.replace(placeholder, value, Qt::CaseInsensitive);
}

}  // namespace

QString ShellQuote(const QString& text)
{
    static const QRegularExpression plain(QStringLiteral("^[A-Za-z0-9_./,:+=@%-]+$"));
    if (plain.match(text).hasMatch())
        return text;
    QString quoted = text;
    quoted.replace('\'', QLatin1String("'\\''"));
    return '\'' + quoted + '\'';
}

QStringList SplitShellWords(const QString& text)
{
    QStringList words;
    QString word;
    bool inWord = false;
    QChar quote;  // '"' or '\'' while inside quotes
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        if (quote == '\'') {
            if (c == '\'') quote = QChar();
            else word += c;
        } else if (quote == '"') {
            if (c == '"') {
                quote = QChar();
            } else if (c == '\\' && i + 1 < text.size() &&
                       QStringLiteral("\"\\$`").contains(text[i + 1])) {
                word += text[++i];
            } else {
                word += c;
            }
        } else if (c == ' ' || c == '\t') {
            if (inWord) words.append(word);
            word.clear();
            inWord = false;
        } else {
            inWord = true;
            if (c == '"' || c == '\'') quote = c;
            else if (c == '\\' && i + 1 < text.size()) word += text[++i];
            else word += c;
        }
    }
    if (inWord)
        words.append(word);
    return words;
}

bool TSolver::ComputeScaleBounds(int focal, double pixel)
{
    if (focal == 0)
        return false;
    const double scale = 1.0 / (focal / (pixel * ArcsecPerRadian));
    if (!std::isfinite(scale) || scale <= 0)
        return false;
    double low = oneDecimal(scale * 0.95);
    double high = oneDecimal(scale * 1.05);
    // Rounding to one decimal can close the window on the nominal scale (1.0 "/px gives
    // 1.0..1.1; 0.4 "/px gives 0.4..0.4), and the solver then misses an image whose real
    // scale is a hair smaller. Widen such a bound to the next tenth outside the window.
    if (low > scale * 0.99)
        low = std::floor(scale * 0.95 * 10) / 10;
    if (low <= 0)
        low = scale * 0.95;
    if (high < scale * 1.01)
        high = std::ceil(scale * 1.05 * 10) / 10;
    ScaleLow = low;
    ScaleHigh = high;
    return true;
}

void TSolver::BuildCommandLine(bool deleteStaged, bool& near, QString& executable,
                               QString& arguments, QString& stagedImage, QString& workFolder)
{
    const QString& local = Settings.LocalAppDataFolder;
    const QString& tmpl = Settings.CmdLine;

    // The shell is everything up to the marker; the rest is its argument text. Paths in
    // the argument text are quoted for the shell, the shell's own path is taken as it is.
    const QString marker = SolverShellMarker + ' ';
    const qsizetype split = tmpl.toLower().indexOf(marker.toLower());
    QString shell = split < 0 ? tmpl : tmpl.left(split + SolverShellMarker.size());
    QString cmd = split < 0 ? QString() : tmpl.mid(split + marker.size());
    replaceAll(shell, QStringLiteral("<LocalAppData>"), local);
    replaceAll(cmd, QStringLiteral("<LocalAppData>"), spliceable(local));

    replaceAll(cmd, QStringLiteral("<L>"), fixed(ScaleLow, 4));
    replaceAll(cmd, QStringLiteral("<H>"), fixed(ScaleHigh, 4));
    replaceAll(cmd, QStringLiteral("<DownSample>"),
               ImageWidth > 2000 || ImageHeight > 2000 ? QStringLiteral("-z 4")
                                                       : QStringLiteral("-z 2"));
    if (near && (Settings.NearRA == 0 || Settings.NearDec == 0 || Settings.NearRadius < 0))
        near = false;
    if (near) {
        replaceAll(cmd, QStringLiteral("<NearCoords>"),
                   " --ra " + fixed(Settings.NearRA, 10) + " --dec " +
                       fixed(Settings.NearDec, 10) + " --radius " +
                       fixed(Settings.NearRadius, 3));
    } else {
        replaceAll(cmd, QStringLiteral("<NearCoords> "), QString());
    }

    // Work folder and files of the run, below the solver root.
    const qsizetype rootEnd = qMax<qsizetype>(0, Settings.SolverPathEnd);
    workFolder = tmpl.left(rootEnd) + "temp";
    replaceAll(workFolder, QStringLiteral("<LocalAppData>"), local);
    stagedImage = workFolder + "/stars.fit";
    const QString base = stagedImage.left(stagedImage.size() - 4);
    const QString logFile = base + ".log";
    Settings.SolverLogFile = logFile;

    replaceAll(cmd, QStringLiteral("<FileName>"), spliceable(stagedImage));
    replaceAll(cmd, QStringLiteral("-C cancel"), "-C " + spliceable(workFolder + "/abort"));

    executable = shell.trimmed();
    arguments = cmd.trimmed();

    if (deleteStaged)
        QFile::remove(stagedImage);
    for (const char* ext : {".axy", ".solved", ".wcs", ".log"})
        QFile::remove(base + QLatin1String(ext));
    if (!Settings.SolverCancelFile.isEmpty())
        QFile::remove(Settings.SolverCancelFile);

    // Console output, errors included, goes to the log that "View log file" shows.
    const QString redirect = " > " + spliceable(logFile) + " 2>&1";
    if (arguments.endsWith('"'))
        arguments.insert(arguments.size() - 1, redirect);
    else
        arguments += redirect;
}
