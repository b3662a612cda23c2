/*
 * Holds the table of persisted settings and the functions that walk it. Each row binds a stored
 * name to a member pointer of TProgramSettings, with its default, flags and bounds.
 * FindSettingField looks a row up by name, ParseFieldText turns outside text into a checked
 * QVariant of the member's type, and SetFieldValue stores that value. FieldValue and FieldText
 * read a member back, FieldText in listing form with secrets hidden. Each accessor dispatches on
 * the member pointer's type through std::visit, so the member's type alone decides how text is
 * parsed and which default applies.
 */
#include "settings/SettingsFields.h"

#include "settings/ProgramSettings.h"

#include <QHostAddress>
#include <QLocale>
#include <QUrl>

#include <cmath>

namespace {

using S = TProgramSettings;
using namespace SettingFlag;

// SettingFields hands the rows out in this order, which the header documents as the listing order.
// Positional rows fill Name, Member, Default, Flags, Min and Max in that order. Rows with a text
// default use designated initialisers because TextDefault is the last member. A bound that is left
// out stays infinite, so only rows that give Min or Max are range-checked: CameraType, for
// example, accepts 0 to 3.
const TSettingField Fields[] = {
    {"CmdLine", &S::CmdLine},
    {"LanguageId", &S::LanguageId, 1033, BeforeCmdLine | SkipWhenZero},
    {"TrLangId", &S::TrLangId, 0, BeforeCmdLine | DropWhenZero},
    {"SolverId", &S::SolverId, 0, ReadWithoutCmdLine | DropWhenZero},
    // Optics that cannot be right (zero or negative) are refused wherever a value comes in.
    {"FocalLength", &S::FocalLength, 1000, ZeroIsDefault | InOrvsFile, 1},
    {"PixelSize", &S::PixelSize, 7.4, ZeroIsDefault | InOrvsFile, std::numeric_limits<double>::min()},
    {"Mount", &S::Mount},
    {"MountDescription", &S::MountDescription},
    {"AscomCamera", &S::AscomCamera, 0, CameraOnly},
    {"AscomCameraDescription", &S::AscomCameraDescription, 0, CameraOnly},
    {"IgnoreFitsPixel", &S::IgnoreFitsPixel, 0, InOrvsFile},
    {"IgnoreFitsFocalLength", &S::IgnoreFitsFocalLength, 0, InOrvsFile},
    {"AutoSyncMount", &S::AutoSyncMount, 0, InOrvsFile},
    {"FirstSettingsDone", &S::FirstSettingsDone},
    {"CameraType", &S::CameraType, 0, InOrvsFile, 0, 3},
    {"Seconds", &S::Seconds, 5, ZeroIsDefault | InOrvsFile},
    {"Binning", &S::Binning, 2, ZeroIsDefault | InOrvsFile},
    {"FilterIndex", &S::FilterIndex, 0, InOrvsFile},
    // A stored 0 is the subframe list's first entry ("25%") and is kept as it is.
    {"SubframeIndex", &S::SubframeIndex, 2, InOrvsFile},
    {"LastFileName", &S::LastFileName},
    {"Latitude", &S::Latitude},
    {"Longitude", &S::Longitude},
    {"LastFov", &S::LastFov},
    {"LastRadius", &S::LastRadius},
    {"AngleMode", &S::AngleMode, 1, InOrvsFile, 1, 2},
    {"CoordType", &S::CoordType, 1, InOrvsFile, 1, 2},
    {"AngleSexagesimal", &S::AngleSexagesimal},
    {"IgnoreSolverLog", &S::IgnoreSolverLog},
    // On by default: a new user's "Get image" shows the figures at once.
    {"AlignAutoSolve", &S::AlignAutoSolve, 1},
    {"AlignMinAltitude", &S::AlignMinAltitude, 25, None, 0, 90},
    {"AlignMaxAltitude", &S::AlignMaxAltitude, 90, None, 0, 90},
    {"AlignQuadrants", &S::AlignQuadrants, 15, None, 0, 15},
    {"AlignHistogram", &S::AlignHistogram},
    {"EqGrid", &S::EqGrid, 1},
    {"AltAzGrid", &S::AltAzGrid, 1},
    {"Crosshair", &S::Crosshair},
    {"DeepSky", &S::DeepSky},
    {"DeepSkyLabels", &S::DeepSkyLabels},
    {"EqGridTransp", &S::EqGridTransp, 100},
    {"AltAzGridTransp", &S::AltAzGridTransp, 100},
    {"CrosshairTransp", &S::CrosshairTransp, 255},
    {"DeepSkyTransp", &S::DeepSkyTransp, 100},
    // Base address of the download server of index archives and the solver package; empty:
    // the system's packages supply them.
    {"IndexServer", &S::IndexServer},
    {"IndiHost", &S::IndiHost},
    {"IndiPort", &S::IndiPort, 7624, ZeroIsDefault, 1, 65535},
    {"AptHost", &S::AptHost},
    {"AptPort", &S::AptPort, 21701, ZeroIsDefault, 1, 65535},
    {"AlpacaDiscovery", &S::AlpacaDiscovery},
    // The web service for updates, translations, statistics and support requests. Empty:
    // none, and no service command sends anything.
    {"ServiceAddress", &S::ServiceAddress, 0, ServiceUrl},
    {.Name = "ServiceUser", .Member = &S::ServiceUser, .TextDefault = "kalvoro"},
    {.Name = "ServicePassword", .Member = &S::ServicePassword, .Flags = Secret | KeptSecret, .TextDefault = "q4wutn"},
    {"SupportEMail", &S::SupportEMail},
    {"WebSiteName", &S::WebSiteName},
    // 0: not asked yet, 1: the user agreed to send solve statistics and the installed
    // version, 2: refused. Nothing is sent unless it is 1.
    {"StatisticsConsent", &S::StatisticsConsent, 0, None, 0, 2},
    // True once the user agreed to what a support request sends.
    {"SupportConsent", &S::SupportConsent},
    // "orvane /serveapi": the accepted API keys (empty: any key, loopback only), the port
    // and the largest upload in MB.
    {.Name = "ApiKeys", .Member = &S::ApiKeys, .Flags = Secret},
    {"ApiPort", &S::ApiPort, 8090, ZeroIsDefault, 1, 65535},
    {"ApiMaxUploadMB", &S::ApiMaxUploadMB, 100, ZeroIsDefault, 1, 4000},
    {"BatchDir", &S::BatchDir},
};

// Trims and lower-cases first, so " TRUE " and "Yes" are taken. Any other text, such as "2" or
// "on", returns false and leaves value untouched.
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

}  // namespace

// The array converts to a span over all rows of the static table, so the span stays valid for the
// whole program.
std::span<const TSettingField> SettingFields()
{
    return Fields;
}

// Scans linearly in table order with a case-insensitive comparison and returns the first match.
// The pointer points into the static table, so it never dangles.
const TSettingField* FindSettingField(const QString& name)
{
    for (const TSettingField& f : Fields) {
        if (name.compare(QLatin1String(f.Name), Qt::CaseInsensitive) == 0)
            return &f;
    }
    return nullptr;
}

QVariant FieldValue(const TProgramSettings& s, const TSettingField& field)
{
    // Dereferences whichever member pointer the row holds, so the QVariant carries the member's
    // own type: QString, int, double or bool.
    return std::visit([&s](auto member) { return QVariant::fromValue(s.*member); }, field.Member);
}

void SetFieldValue(TProgramSettings& s, const TSettingField& field, const QVariant& value)
{
    std::visit(
        [&s, &value](auto member) {
            using T = std::remove_reference_t<decltype(s.*member)>;
            // QVariant::value<T> yields a default-constructed T when the variant cannot convert.
            // An invalid QVariant would therefore store an empty text, 0 or false.
            s.*member = value.value<T>();
        },
        field.Member);
}

void SetFieldDefault(TProgramSettings& s, const TSettingField& field)
{
    std::visit(
        [&s, &field](auto member) {
            using T = std::remove_reference_t<decltype(s.*member)>;
            // Texts take TextDefault read as UTF-8, and booleans are true for any nonzero Default.
            // Int and double members take Default cast to their type, so LanguageId gets 1033.
            if constexpr (std::is_same_v<T, QString>)
                s.*member = QString::fromUtf8(field.TextDefault);
            else if constexpr (std::is_same_v<T, bool>)
                s.*member = field.Default != 0;
            else
                s.*member = static_cast<T>(field.Default);
        },
        field.Member);
}

QVariant ParseFieldText(const TSettingField& field, const QString& text)
{
    return std::visit(
        [&field, &text](auto member) -> QVariant {
            using T = std::remove_reference_t<decltype(std::declval<S&>().*member)>;
            if constexpr (std::is_same_v<T, QString>) {
                return text;
            } else if constexpr (std::is_same_v<T, bool>) {
                bool value = false;
                // An invalid QVariant is the refusal signal for a text that parseBool does not
                // recognise.
                return parseBool(text, value) ? QVariant(value) : QVariant();
            } else {
                bool ok = false;
                // QString::toDouble takes "." whatever the locale.
                const T value = std::is_same_v<T, int> ? T(text.trimmed().toInt(&ok))
                                                       : T(text.trimmed().toDouble(&ok));
                // A value is refused when it does not parse, is infinite or NaN, or falls outside
                // Min..Max. For example, "70000" for IndiPort exceeds Max 65535, and "0" for
                // FocalLength is below Min 1.
                if (!ok || !std::isfinite(double(value)) || value < field.Min || value > field.Max)
                    return QVariant();
                return QVariant(value);
            }
        },
        field.Member);
}

QString ServiceAddressProblem(const QString& setting)
{
    QString text = setting.trimmed();
    if (text.isEmpty())
        return QString();
    if (!text.contains(QLatin1String("://")))
        text.prepend(QStringLiteral("https://"));
    // StrictMode makes QUrl refuse malformed input instead of tolerating it, so isValid below
    // reports it.
    const QUrl url(text, QUrl::StrictMode);
    const QString scheme = url.scheme().toLower();
    if (!url.isValid() || url.host().isEmpty() || (scheme != QLatin1String("https") && scheme != QLatin1String("http")))
        return QStringLiteral("not an https address");
    if (!url.userInfo().isEmpty())
        return QStringLiteral("an address holds no user name or password (they are the settings ServiceUser and "
                              "ServicePassword)");
    if (!url.query().isEmpty() || !url.fragment().isEmpty())
        return QStringLiteral("an address with a query or fragment is not a service address");
    if (scheme == QLatin1String("http")) {
        const QHostAddress host(url.host());
        const bool here = url.host().compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0
                          || (!host.isNull() && host.isLoopback());
        if (!here)
            return QStringLiteral("plain http is only for a service on this computer; use https");
    }
    return QString();
}

QString FieldText(const TProgramSettings& s, const TSettingField& field)
{
    if (field.Has(ServiceUrl)) {
        const QString text = FieldValue(s, field).toString();
        const QUrl url(text);
        return url.userInfo().isEmpty() ? text : url.toString(QUrl::RemoveUserInfo);
    }
    // Secrets list only "(set)" or "(empty)", never their value.
    if (field.Has(Secret))
        return FieldValue(s, field).toString().isEmpty() ? QStringLiteral("(empty)") : QStringLiteral("(set)");
    const QVariant value = FieldValue(s, field);
    switch (value.typeId()) {
    case QMetaType::Bool:
        return value.toBool() ? QStringLiteral("True") : QStringLiteral("False");
    case QMetaType::Double:
        // FloatingPointShortest prints the fewest digits that read back to the same double, so 7.4
        // lists as "7.4".
        return QString::number(value.toDouble(), 'g', QLocale::FloatingPointShortest);
    default:
        return value.toString();
    }
}

// NaN and infinities fail isfinite, so they are out of bounds even for a row with no Min or Max.
bool InFieldBounds(const TSettingField& field, double value)
{
    return std::isfinite(value) && value >= field.Min && value <= field.Max;
}

bool ValidFocalLength(double millimetres)
{
    // The bounds come from the FocalLength row, so changing its Min there changes this check too.
    // If the row is not found, the result is false.
    const TSettingField* field = FindSettingField(QStringLiteral("FocalLength"));
    return field && InFieldBounds(*field, millimetres);
}

bool ValidPixelSize(double micrometres)
{
    const TSettingField* field = FindSettingField(QStringLiteral("PixelSize"));
    return field && InFieldBounds(*field, micrometres);
}
