/*
 * Converts OpenNGC catalogue rows into lines of the program's own semicolon-separated catalogue,
 * or into a reason for skipping the row. SplitOpenNgcRecord turns a raw line into fields, and
 * TOpenNgcColumns::Read finds each needed column in the header row. Read must succeed before any
 * record is converted, because ConvertOpenNgcRecord reads every field through those indexes. Each
 * converted line has the eighteen fields that CatalogueHeaderLine names. Any row that has no
 * usable name or position, or that is too long, gets a Skipped reason and no Line.
 */
#include "NgcConversion.h"

#include <QRegularExpression>

#include <cmath>

namespace {

// Speed of light in km/s, and the Hubble constant the distances assume (km/s per Mpc).
constexpr double SpeedOfLight = 299792.458;
constexpr double HubbleConstant = 70.0;

// OpenNGC's type codes and the codes of the four object types the program names itself.
struct TTypeCode {
    const char* OpenNgc;
    const char* Catalogue;
};
// An OpenNGC type that is not listed here is written unchanged; "GPair", for instance, stays
// "GPair", while "G" becomes "GX".
constexpr TTypeCode KnownTypes[] = {
    {"G", "GX"},
    {"OCl", "OC"},
    {"GCl", "GC"},
    {"Cl+N", "CN"},
};

// Only these four types get a distance from their redshift.
bool isGalaxyType(const QString& type)
{
    return type == QLatin1String("G") || type == QLatin1String("GPair")
           || type == QLatin1String("GTrpl") || type == QLatin1String("GGroup");
}

// "HH:MM:SS.SS" (hours) or "+DD:MM:SS.S" (degrees) as a decimal number; NaN when malformed.
double sexagesimal(const QString& text)
{
    // The sign is captured apart from the whole part so that it applies to the whole value:
    // "-00:30:00" gives -0.5, not +0.5.
    static const QRegularExpression form(
        QStringLiteral("^([+-]?)(\\d{1,3}):(\\d{1,2}):(\\d{1,2}(?:\\.\\d*)?)$"));
    const QRegularExpressionMatch m = form.match(text.trimmed());
    if (!m.hasMatch())
        return std::nan("");
    // For example, "+41:16:09" gives 41 + 16/60 + 9/3600 = 41.2692.
    const double value = m.captured(2).toDouble() + m.captured(3).toDouble() / 60.0
                         + m.captured(4).toDouble() / 3600.0;
    return m.captured(1) == QLatin1String("-") ? -value : value;
}

// A number field passed on as written, or empty when the source has none (or no number).
QString numberText(const QString& text)
{
    const QString t = text.trimmed();
    bool ok = false;
    const double v = t.toDouble(&ok);
    // The text is kept exactly as written rather than reformatted; anything that does not parse as
    // a finite number becomes an empty field.
    return ok && std::isfinite(v) ? t : QString();
}

// "0224" -> "224", "5194A" -> "5194A", "0080 NED01" -> "80 NED01".
QString withoutLeadingZeros(const QString& number)
{
    // Stops one character before the end, and before any zero that is not followed by a digit:
    // "00" gives "0", and "0A" stays "0A".
    qsizetype i = 0;
    while (i + 1 < number.size() && number[i] == QLatin1Char('0') && number[i + 1].isDigit())
        ++i;
    return number.mid(i);
}

// Separators of the catalogue file cannot appear inside a designation.
QString cleanDesignation(QString text)
{
    // A ';' would split the field when the line is read back, so it becomes ','; line breaks
    // become spaces, and simplified() then collapses runs of whitespace.
    text.replace(QLatin1Char(';'), QLatin1Char(','));
    text.replace(QLatin1Char('\r'), QLatin1Char(' '));
    text.replace(QLatin1Char('\n'), QLatin1Char(' '));
    return text.simplified();
}

// Splits a comma-separated cell into cleaned designations and drops parts that end up empty, so "M
// 31, ,And Neb" gives two entries.
QStringList listField(const QString& text)
{
    QStringList out;
    for (const QString& part : text.split(QLatin1Char(','), Qt::SkipEmptyParts)) {
        const QString clean = cleanDesignation(part);
        if (!clean.isEmpty())
            out.append(clean);
    }
    return out;
}

// An index of -1 or one past a short row gives an empty field instead of failing.
QString field(const QStringList& fields, int index)
{
    return index >= 0 && index < fields.size() ? fields[index].trimmed() : QString();
}

}  // namespace

// Splits one line on ';' outside double quotes; for example, a;"b;c";"x""y" gives a, b;c and x"y.
// A carriage return outside quotes is dropped, which strips CRLF line ends. The last field is
// always appended, so a line with n separators gives n+1 fields, and an empty line gives one empty
// field.
QStringList SplitOpenNgcRecord(const QString& line)
{
    QStringList fields;
    QString current;
    bool quoted = false;
    for (qsizetype i = 0; i < line.size(); ++i) {
        const QChar c = line[i];
        if (c == QLatin1Char('"')) {
            // A doubled quote inside a quoted field stands for one quote.
            if (quoted && i + 1 < line.size() && line[i + 1] == QLatin1Char('"')) {
                current.append(c);
                ++i;
            } else {
                quoted = !quoted;
            }
        } else if (c == QLatin1Char(';') && !quoted) {
            fields.append(current);
            current.clear();
        } else if (c != QLatin1Char('\r') || quoted) {
            current.append(c);
        }
    }
    fields.append(current);
    return fields;
}

// Header names must match exactly. The first absent name is reported through missing and false is
// returned; indexes found before it stay set, and later ones are not touched.
bool TOpenNgcColumns::Read(const QStringList& header, QString& missing)
{
    const struct {
        const char* Name;
        int* Index;
    } wanted[] = {
        {"Name", &Name},       {"Type", &Type},         {"RA", &Ra},
        {"Dec", &Dec},         {"Const", &Const},       {"MajAx", &MajAx},
        {"MinAx", &MinAx},     {"PosAng", &PosAng},     {"B-Mag", &BMag},
        {"V-Mag", &VMag},      {"Redshift", &Redshift}, {"M", &Messier},
        {"NGC", &Ngc},         {"IC", &Ic},             {"Identifiers", &Identifiers},
        {"Common names", &CommonNames},
    };
    for (const auto& w : wanted) {
        *w.Index = int(header.indexOf(QString::fromLatin1(w.Name)));
        if (*w.Index < 0) {
            missing = QString::fromLatin1(w.Name);
            return false;
        }
    }
    return true;
}

QString CatalogueHeaderLine()
{
    // Eighteen names with a trailing ';', matching the RA head plus the seventeen parts that build
    // writes.
    return QStringLiteral("RA;Dec;Cat;Number;Const;Mag;SizeA;SizeB;PosAng;Type;DistMpc;PGC;"
                          "Name1;Name2;Name3;Name4;Name5;Name6;");
}

TConversion ConvertOpenNgcRecord(const QStringList& fields, const TOpenNgcColumns& columns)
{
    TConversion out;
    const QString name = field(fields, columns.Name);
    const QString type = field(fields, columns.Type);
    // Rows that OpenNGC marks as duplicates or as nonexistent objects are never written.
    if (type == QLatin1String("Dup")) {
        out.Skipped = QStringLiteral("duplicate");
        return out;
    }
    if (type == QLatin1String("NonEx")) {
        out.Skipped = QStringLiteral("nonexistent");
        return out;
    }

    // Only NGC and IC rows are converted. "NGC0224" gives the number "224", and suffixes such as
    // "5194A" are kept.
    static const QRegularExpression nameForm(QStringLiteral("^(NGC|IC)(\\d+.*)$"));
    const QRegularExpressionMatch nameMatch = nameForm.match(name);
    if (!nameMatch.hasMatch()) {
        out.Skipped = QStringLiteral("not an NGC or IC name");
        return out;
    }
    const bool isNgc = nameMatch.captured(1) == QLatin1String("NGC");
    const QString number = withoutLeadingZeros(nameMatch.captured(2).simplified());

    const double raHours = sexagesimal(field(fields, columns.Ra));
    const double dec = sexagesimal(field(fields, columns.Dec));
    // RA must lie in [0, 24) hours and Dec within ±90 degrees; a malformed value is NaN and fails
    // the isfinite test.
    if (!std::isfinite(raHours) || !std::isfinite(dec) || raHours < 0 || raHours >= 24
        || std::fabs(dec) > 90) {
        out.Skipped = QStringLiteral("no position");
        return out;
    }

    // V magnitude is preferred, and B is used only when V is missing or not a number.
    QString magnitude = numberText(field(fields, columns.VMag));
    if (magnitude.isEmpty())
        magnitude = numberText(field(fields, columns.BMag));

    QString typeCode = type;
    for (const TTypeCode& known : KnownTypes)
        if (type == QLatin1String(known.OpenNgc))
            typeCode = QString::fromLatin1(known.Catalogue);

    QString distance;
    if (isGalaxyType(type)) {
        bool ok = false;
        const double z = field(fields, columns.Redshift).toDouble(&ok);
        if (ok && std::isfinite(z) && z > 0)
            distance = QString::number(SpeedOfLight * z / HubbleConstant, 'f', 2);
    }

    // Further designations: Messier first (the program names the object by it), then the
    // object's other NGC/IC numbers, its common names, then other catalogues' names. The
    // PGC number has a field of its own.
    QString pgc;
    // Order matters because only the first six names survive the cap below, and the length trim
    // removes names from the end.
    QStringList names;
    const QString messier = field(fields, columns.Messier);
    if (!messier.isEmpty())
        names.append(QStringLiteral("M ") + withoutLeadingZeros(messier));
    for (const QString& n : listField(field(fields, columns.Ngc)))
        names.append(QStringLiteral("NGC ") + withoutLeadingZeros(n));
    for (const QString& n : listField(field(fields, columns.Ic)))
        names.append(QStringLiteral("IC ") + withoutLeadingZeros(n));
    names += listField(field(fields, columns.CommonNames));
    for (const QString& id : listField(field(fields, columns.Identifiers))) {
        // "PGC 002557" gives 2557. Only the first positive PGC number is kept, and later ones are
        // dropped rather than listed as names.
        if (id.startsWith(QLatin1String("PGC "))) {
            bool ok = false;
            const int n = id.mid(4).trimmed().toInt(&ok);
            if (ok && n > 0 && pgc.isEmpty())
                pgc = QString::number(n);
        } else {
            names.append(id);
        }
    }
    // removeDuplicates keeps the first occurrence, so a Messier name listed again under
    // Identifiers stays in front.
    names.removeDuplicates();
    while (names.size() > 6)
        names.removeLast();

    // Hours to degrees: 2.5 h gives 37.500000.
    const QString ra = QString::number(raHours * 15.0, 'f', 6);
    const QString head = ra + QLatin1Char(';');
    // Builds every field after RA, always with six name slots (empty ones included) and a trailing
    // ';'.
    auto build = [&](const QStringList& designations) {
        QStringList parts = {QString::number(dec, 'f', 6),
                             isNgc ? QStringLiteral("N") : QStringLiteral("I"),
                             number,
                             field(fields, columns.Const),
                             magnitude,
                             numberText(field(fields, columns.MajAx)),
                             numberText(field(fields, columns.MinAx)),
                             numberText(field(fields, columns.PosAng)),
                             typeCode,
                             distance,
                             pgc};
        for (int i = 0; i < 6; ++i)
            parts.append(i < designations.size() ? designations[i] : QString());
        return parts.join(QLatin1Char(';')) + QLatin1Char(';');
    };
    // The program's reader takes in a limited stretch of a line after its first field:
    // designations that would reach beyond it are left out, last first.
    QString rest = build(names);
    // The limit counts only the text after the RA field. Names are dropped from the end and the
    // line is rebuilt until it fits.
    while (rest.size() > ReaderReach && !names.isEmpty()) {
        names.removeLast();
        rest = build(names);
    }
    // Even with no names left, the row is still too long, so it is skipped instead of being cut
    // short.
    if (rest.size() > ReaderReach) {
        out.Skipped = QStringLiteral("line too long");
        return out;
    }
    out.Line = head + rest;
    return out;
}
