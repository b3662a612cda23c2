#include "settings/SettingsCommand.h"

#include "settings/ProgramSettings.h"

#include <QLocale>
#include <QRegularExpression>

#include <cmath>
#include <functional>
#include <variant>

namespace {

using TMember = std::variant<QString TProgramSettings::*, int TProgramSettings::*,
                             double TProgramSettings::*, bool TProgramSettings::*>;

struct TSettingField {
    const char* Name;
    TMember Member;
};

// The persisted settings in the order they are listed: the solver command first, then as
// they are saved.
const TSettingField PersistedFields[] = {
    {"CmdLine", &TProgramSettings::CmdLine},
    {"LanguageId", &TProgramSettings::LanguageId},
    {"TrLangId", &TProgramSettings::TrLangId},
    {"SolverId", &TProgramSettings::SolverId},
    {"FocalLength", &TProgramSettings::FocalLength},
    {"PixelSize", &TProgramSettings::PixelSize},
    {"Mount", &TProgramSettings::Mount},
    {"MountDescription", &TProgramSettings::MountDescription},
    {"AscomCamera", &TProgramSettings::AscomCamera},
    {"AscomCameraDescription", &TProgramSettings::AscomCameraDescription},
    {"IgnoreFitsPixel", &TProgramSettings::IgnoreFitsPixel},
    {"IgnoreFitsFocalLength", &TProgramSettings::IgnoreFitsFocalLength},
    {"AutoSyncMount", &TProgramSettings::AutoSyncMount},
    {"FirstSettingsDone", &TProgramSettings::FirstSettingsDone},
    {"CameraType", &TProgramSettings::CameraType},
    {"Seconds", &TProgramSettings::Seconds},
    {"Binning", &TProgramSettings::Binning},
    {"FilterIndex", &TProgramSettings::FilterIndex},
    {"SubframeIndex", &TProgramSettings::SubframeIndex},
    {"LastFileName", &TProgramSettings::LastFileName},
    {"Latitude", &TProgramSettings::Latitude},
    {"Longitude", &TProgramSettings::Longitude},
    {"LastFov", &TProgramSettings::LastFov},
    {"LastRadius", &TProgramSettings::LastRadius},
    {"AngleMode", &TProgramSettings::AngleMode},
    {"CoordType", &TProgramSettings::CoordType},
    {"AngleSexagesimal", &TProgramSettings::AngleSexagesimal},
    {"IgnoreSolverLog", &TProgramSettings::IgnoreSolverLog},
    {"AlignAutoSolve", &TProgramSettings::AlignAutoSolve},
    {"AlignHistogram", &TProgramSettings::AlignHistogram},
    {"EqGrid", &TProgramSettings::EqGrid},
    {"AltAzGrid", &TProgramSettings::AltAzGrid},
    {"Crosshair", &TProgramSettings::Crosshair},
    {"DeepSky", &TProgramSettings::DeepSky},
    {"DeepSkyLabels", &TProgramSettings::DeepSkyLabels},
    {"EqGridTransp", &TProgramSettings::EqGridTransp},
    {"AltAzGridTransp", &TProgramSettings::AltAzGridTransp},
    {"CrosshairTransp", &TProgramSettings::CrosshairTransp},
    {"DeepSkyTransp", &TProgramSettings::DeepSkyTransp},
    {"BatchDir", &TProgramSettings::BatchDir},
};

const TSettingField* findField(const QString& name)
{
    for (const TSettingField& f : PersistedFields) {
        if (name.compare(QLatin1String(f.Name), Qt::CaseInsensitive) == 0)
            return &f;
    }
    return nullptr;
}

// Filter01..Filter10, the numbers the store reads back; 0 for any other name.
int filterNumber(const QString& name)
{
    static const QRegularExpression pattern(QStringLiteral("^filter(\\d\\d)$"),
                                            QRegularExpression::CaseInsensitiveOption);
    const QRegularExpressionMatch m = pattern.match(name);
    if (!m.hasMatch())
        return 0;
    const int n = m.captured(1).toInt();
    return n >= 1 && n <= 10 ? n : 0;
}

bool parseBool(const QString& text, bool& value)
{
    const QString t = text.trimmed().toLower();
    if (t == QLatin1String("true") || t == QLatin1String("1") || t == QLatin1String("yes")) {
        value = true;
        return true;
    }
    if (t == QLatin1String("false") || t == QLatin1String("0") || t == QLatin1String("no")) {
        value = false;
        return true;
    }
    return false;
}

using TChange = std::function<void(TProgramSettings&)>;

// Converts one value for its field; an empty function when the value does not convert.
TChange makeChange(const TSettingField& field, const QString& text)
{
    return std::visit(
        [&text](auto member) -> TChange {
            using T = std::remove_reference_t<decltype(std::declval<TProgramSettings&>().*member)>;
            if constexpr (std::is_same_v<T, QString>) {
                return [member, text](TProgramSettings& s) { s.*member = text; };
            } else if constexpr (std::is_same_v<T, int>) {
                bool ok = false;
                const int value = text.trimmed().toInt(&ok);
                if (!ok)
                    return {};
                return [member, value](TProgramSettings& s) { s.*member = value; };
            } else if constexpr (std::is_same_v<T, double>) {
                bool ok = false;
                const double value = text.trimmed().toDouble(&ok);  // "." whatever the locale
                if (!ok || !std::isfinite(value))
                    return {};
                return [member, value](TProgramSettings& s) { s.*member = value; };
            } else {
                bool value = false;
                if (!parseBool(text, value))
                    return {};
                return [member, value](TProgramSettings& s) { s.*member = value; };
            }
        },
        field.Member);
}

QString valueText(const TProgramSettings& s, const TSettingField& field)
{
    return std::visit(
        [&s](auto member) -> QString {
            const auto& value = s.*member;
            using T = std::remove_cvref_t<decltype(value)>;
            if constexpr (std::is_same_v<T, QString>)
                return value;
            else if constexpr (std::is_same_v<T, int>)
                return QString::number(value);
            else if constexpr (std::is_same_v<T, double>)
                return QString::number(value, 'g', QLocale::FloatingPointShortest);
            else
                return value ? QStringLiteral("True") : QStringLiteral("False");
        },
        field.Member);
}

QString filterName(int number)
{
    return QStringLiteral("Filter%1").arg(number, 2, 10, QLatin1Char('0'));
}

void printSettings(const TProgramSettings& s, QTextStream& out)
{
    for (const TSettingField& f : PersistedFields)
        out << f.Name << '=' << valueText(s, f) << '\n';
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
        const qsizetype eq = assignment.indexOf(QLatin1Char('='));
        const QString name = eq < 0 ? assignment : assignment.left(eq);
        const QString value = eq < 0 ? QString() : assignment.mid(eq + 1);

        if (const int n = filterNumber(name); n > 0) {
            if (eq < 0) {
                err << "Invalid value for " << filterName(n) << ": " << value << '\n';
                failed = true;
                continue;
            }
            changes.append([n, value](TProgramSettings& s) {
                while (s.Filters.size() < n)
                    s.Filters.append(QString());
                s.Filters[n - 1] = value;
            });
            continue;
        }

        const TSettingField* field = findField(name);
        if (!field) {
            err << "Unknown setting: " << name << '\n';
            failed = true;
            continue;
        }
        TChange change = eq < 0 ? TChange() : makeChange(*field, value);
        if (!change) {
            err << "Invalid value for " << field->Name << ": " << value << '\n';
            failed = true;
            continue;
        }
        if (std::holds_alternative<QString TProgramSettings::*>(field->Member)
            && std::get<QString TProgramSettings::*>(field->Member) == &TProgramSettings::CmdLine)
            cmdLineSet = true;
        changes.append(std::move(change));
    }
    if (failed) {
        err.flush();
        return 1;
    }

    TProgramSettings settings;
    for (const TChange& change : changes)
        change(settings);
    if (cmdLineSet) {
        const QString requested = settings.CmdLine;
        settings.EnsureSolverCommand();
        if (settings.CmdLine != requested)
            err << "CmdLine has no " << SolverShellMarker
                << "; the default solver command is used instead\n";
        settings.ComputeFolders();
    }
    if (!settings.SaveToRegistry()) {
        err << "Could not write " << TProgramSettings::SettingsFilePath() << '\n';
        err.flush();
        return 1;
    }
    err.flush();
    out.flush();
    return 0;
}
