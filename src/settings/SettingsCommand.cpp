/*
 * Implements the command that prints or changes persisted settings. Without arguments it
 * constructs a TProgramSettings, which loads the store, and prints each field as Name=value
 * followed by each non-blank filter. With arguments, each "Name=value" is validated and queued as
 * a change. Only when all of them pass are the changes applied to a freshly loaded settings
 * object, the solver command checked and the store saved. It returns 0 on success and 1 on any
 * error, with the messages on err.
 */
#include "settings/SettingsCommand.h"

#include "settings/ProgramSettings.h"
#include "settings/ServiceSecret.h"
#include "settings/SettingsFields.h"

#include <QLocale>
#include <QRegularExpression>
#include <QUrl>

#include <functional>

namespace {

// Filter01..Filter10, the numbers the store reads back; 0 for any other name.
int filterNumber(const QString& name)
{
    // The match ignores case and needs exactly two digits: "filter07" gives 7, while "Filter7",
    // "Filter011" or "Filter11" give 0 and fall through to the setting-name lookup.
    static const QRegularExpression pattern(QStringLiteral("^filter(\\d\\d)$"),
                                            QRegularExpression::CaseInsensitiveOption);
    const QRegularExpressionMatch m = pattern.match(name);
    if (!m.hasMatch())
        return 0;
    const int n = m.captured(1).toInt();
    return n >= 1 && n <= 10 ? n : 0;
}

using TChange = std::function<void(TProgramSettings&)>;

QString filterName(int number)
{
    // For example, 3 becomes "Filter03".
    return QStringLiteral("Filter%1").arg(number, 2, 10, QLatin1Char('0'));
}

void printSettings(const TProgramSettings& s, QTextStream& out)
{
    for (const TSettingField& f : SettingFields())
        out << f.Name << '=' << FieldText(s, f) << '\n';
    // Blank filters are skipped but keep their numbers: ["R", "", "B"] prints Filter01=R and
    // Filter03=B.
    for (int i = 0; i < s.Filters.size(); ++i) {
        if (!s.Filters.at(i).trimmed().isEmpty())
            out << filterName(i + 1) << '=' << s.Filters.at(i) << '\n';
    }
}

}  // namespace

int RunSettingsCommand(const QStringList& assignments, QTextStream& out, QTextStream& err)
{
    if (assignments.isEmpty()) {
        const TProgramSettings settings;
        printSettings(settings, out);
        out.flush();
        return 0;
    }

    // Everything is checked before the store is touched, so a bad assignment saves nothing.
    QList<TChange> changes;
    bool failed = false;
    bool cmdLineSet = false;
    for (const QString& assignment : assignments) {
        // The split is at the first '=', so a value may itself contain '='. A bare name gets a
        // null value, and every branch below rejects it.
        const qsizetype eq = assignment.indexOf(QLatin1Char('='));
        const QString name = eq < 0 ? assignment : assignment.left(eq);
        const QString value = eq < 0 ? QString() : assignment.mid(eq + 1);

        if (const int n = filterNumber(name); n > 0) {
            // "Filter03=" with an empty value is accepted and clears that filter; only a missing
            // '=' is rejected.
            if (eq < 0) {
                err << "Invalid value for " << filterName(n) << ": " << value << '\n';
                failed = true;
                continue;
            }
            changes.append([n, value](TProgramSettings& s) {
                // Filters is padded with empty strings, so setting Filter05 on a two-entry list
                // grows it to five entries.
                while (s.Filters.size() < n)
                    s.Filters.append(QString());
                s.Filters[n - 1] = value;
            });
            continue;
        }

        const TSettingField* field = FindSettingField(name);
        if (!field) {
            err << "Unknown setting: " << name << '\n';
            failed = true;
            continue;
        }
        QString text = value;
        if (field->Has(SettingFlag::KeptSecret) && eq >= 0) {
            // On the command line a password is seen by every user (ps) and kept in the
            // shell's history: it is read from standard input instead.
            if (value != QLatin1String("-")) {
                err << "Give " << field->Name << "=- and type the password on standard input: on the command line "
                    << "every user of this computer can see it\n";
                failed = true;
                continue;
            }
            // Standard input is read during validation, before anything is saved. End of input
            // yields a null string and an error.
            QTextStream in(stdin);
            text = in.readLine();
            if (text.isNull()) {
                err << "No " << field->Name << " on standard input\n";
                failed = true;
                continue;
            }
        }
        if (field->Has(SettingFlag::ServiceUrl)) {
            const QString problem = ServiceAddressProblem(value);
            if (!problem.isEmpty()) {
                // The echoed address drops its user information, so credentials typed into the URL
                // do not appear in the error output.
                err << "Invalid value for " << field->Name << ": " << QUrl(value).toString(QUrl::RemoveUserInfo)
                    << " (" << problem << ")\n";
                failed = true;
                continue;
            }
        }
        // An invalid QVariant from ParseFieldText signals a failed conversion; a missing '=' is
        // treated the same way.
        const QVariant converted = eq < 0 ? QVariant() : ParseFieldText(*field, text);
        if (!converted.isValid()) {
            err << "Invalid value for " << field->Name << ": " << value << '\n';
            failed = true;
            continue;
        }
        // This is remembered so the solver-command check and the folder recomputation run only
        // when CmdLine was assigned.
        if (field->Member == TSettingMember(&TProgramSettings::CmdLine))
            cmdLineSet = true;
        changes.append([field, converted](TProgramSettings& s) { SetFieldValue(s, *field, converted); });
    }
    if (failed) {
        err.flush();
        return 1;
    }

    // The changes are applied on top of what the store holds now, so settings that were not named
    // keep their stored values.
    TProgramSettings settings;
    for (const TChange& change : changes)
        change(settings);
    if (cmdLineSet) {
        const QString requested = settings.CmdLine;
        // EnsureSolverCommand may replace a CmdLine that lacks the marker with the default, and
        // the comparison detects that. ComputeFolders then rederives SolverRoot and the folders
        // that depend on it.
        settings.EnsureSolverCommand();
        if (settings.CmdLine != requested)
            err << "CmdLine has no " << SolverShellMarker
                << "; the default solver command is used instead\n";
        settings.ComputeFolders();
    }
    if (!settings.SaveToFile()) {
        const QString secret = ServiceSecret::LastWriteProblem();
        // When ServiceSecret recorded a write problem in this process, that reason is printed
        // instead of the generic settings-file message.
        err << (secret.isEmpty() ? QStringLiteral("Could not write ") + TProgramSettings::SettingsFilePath() : secret)
            << '\n';
        err.flush();
        return 1;
    }
    err.flush();
    out.flush();
    return 0;
}
