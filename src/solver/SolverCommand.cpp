#include "solver/SolverCommand.h"


#include <QRegularExpression>

namespace {

QString fixed(double value, int decimals)
{
    // "%3.4lf" and friends with a full stop, trimmed.
    return QString::number(value, 'f', decimals).trimmed();
}

// The quoting in force at the end of a command text, as the shell reads it.
enum class TQuote { None, Single, Double };

TQuote quoteAt(const QString& text, qsizetype end)
{
    TQuote quote = TQuote::None;
    for (qsizetype i = 0; i < end; ++i) {
        const QChar c = text[i];
        if (quote == TQuote::Single) {
            if (c == '\'') quote = TQuote::None;
        } else if (c == '\\') {
            ++i;  // escapes the next character, outside single quotes
        } else if (c == '\'' && quote == TQuote::None) {
            quote = TQuote::Single;
        } else if (c == '"') {
            quote = quote == TQuote::Double ? TQuote::None : TQuote::Double;
        }
    }
    return quote;
}

// A reference to positional parameter n that yields its value unchanged where it stands.
QString parameterReference(int n, TQuote quote)
{
    const QString ref = QStringLiteral("${%1}").arg(n);
    switch (quote) {
    case TQuote::Double: return ref;
    case TQuote::Single: return "'\"" + ref + "\"'";
    case TQuote::None: break;
    }
    return '"' + ref + '"';
}

// Replaces every placeholder (letter case ignored) in a command text by the reference
// to parameter n.
void replaceByParameter(QString& text, const QString& placeholder, int n)
{
    qsizetype at = 0;
    while ((at = text.indexOf(placeholder, at, Qt::CaseInsensitive)) >= 0) {
        const QString ref = parameterReference(n, quoteAt(text, at));
        text.replace(at, placeholder.size(), ref);
        at += ref.size();
    }
}

// True for an option word of the shell that takes the command text next ("-c", "-lc").
bool isCommandOption(const QString& word)
{
    return word.size() >= 2 && word[0] == '-' && word[1] != '-' && word.contains('c');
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

QString TSolverCommand::Display() const
{
    QStringList words{ShellQuote(Executable)};
    for (const QString& a : Arguments)
        words.append(ShellQuote(a));
    return words.join(' ');
}

TSolverCommand BuildSolverCommand(const TSolverCommandInput& in)
{
    TSolverCommand run;
    run.StagedImage = in.WorkFolder + "/stars.fit";
    run.LogFile = in.WorkFolder + "/stars.log";
    run.CancelFile = in.WorkFolder + "/abort";
    run.Near = in.Near && in.NearRA != 0 && in.NearDec != 0 && in.NearRadius >= 0;

    // Values that are not paths go into the text as they are.
    QString tmpl = in.Template;
    const auto put = [&tmpl](const QString& placeholder, const QString& value) {
        tmpl.replace(placeholder, value, Qt::CaseInsensitive);
    };
    put(QStringLiteral("<L>"), fixed(in.ScaleLow, 4));
    put(QStringLiteral("<H>"), fixed(in.ScaleHigh, 4));
    put(QStringLiteral("<DownSample>"), in.ImageWidth > 2000 || in.ImageHeight > 2000
                                            ? QStringLiteral("-z 4") : QStringLiteral("-z 2"));
    if (run.Near)
        put(QStringLiteral("<NearCoords>"), " --ra " + fixed(in.NearRA, 10) + " --dec " +
                                                fixed(in.NearDec, 10) + " --radius " +
                                                fixed(in.NearRadius, 3));
    else
        put(QStringLiteral("<NearCoords> "), QString());
    put(QStringLiteral("-C cancel"), QStringLiteral("-C <CancelFile>"));

    // Positional parameters of the command text: $0 names the run, then the paths.
    struct TPath {
        QString Placeholder;
        QString Value;
    };
    const TPath paths[] = {{QStringLiteral("<FileName>"), run.StagedImage},
                           {QStringLiteral("<CancelFile>"), run.CancelFile},
                           {QStringLiteral("<LogFile>"), run.LogFile},
                           {QStringLiteral("<LocalAppData>"), in.LocalAppData}};

    QStringList words = SplitShellWords(tmpl);
    if (words.isEmpty())
        return run;
    qsizetype commandWord = -1;
    for (qsizetype i = 1; i + 1 < words.size(); ++i) {
        if (isCommandOption(words[i])) {
            commandWord = i + 1;
            break;
        }
    }
    for (qsizetype i = 0; i < words.size(); ++i) {
        QString& word = words[i];
        if (i == commandWord) {
            // Console output, errors included, goes to the log that "View log file" shows.
            word += QStringLiteral(" > <LogFile> 2>&1");
            for (int n = 0; n < int(std::size(paths)); ++n)
                replaceByParameter(word, paths[n].Placeholder, n + 1);
        } else {
            for (const TPath& p : paths)
                word.replace(p.Placeholder, p.Value, Qt::CaseInsensitive);
        }
    }
    // The parameters follow the command text at once, so they are $0 to $4 whatever
    // other words the template has.
    if (commandWord > 0) {
        QStringList parameters{QStringLiteral("orvane-solve")};
        for (const TPath& p : paths)
            parameters.append(p.Value);
        for (qsizetype i = 0; i < parameters.size(); ++i)
            words.insert(commandWord + 1 + i, parameters[i]);
    }
    run.Executable = words.takeFirst();
    run.Arguments = words;
    return run;
}
