/*
 * Installs the catalogue that ships with the program into the data folder, parses its
 * ";"-separated lines into entries, and picks the NGC or IC entries that lie inside a solved
 * field. TCatalogFile::Load keeps one parsed file per path and hands the same parse back while the
 * file's size and modification time are unchanged; FromText skips the header line and counts
 * malformed lines. TFieldTest first makes the corners' right ascensions continuous and detects a
 * field that holds a pole. TCatalog then keeps the entries with its letter that lie inside the
 * field, gets their type ids from a shared TObjectTypes, and promotes a Messier designation to the
 * object's name. Type ids for new codes depend on the order in which entries and catalogues are
 * processed.
 */
#include "view/Catalog.h"

#include "platform/Paths.h"
#include "settings/ProgramSettings.h"
#include "view/ViewTexts.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QSaveFile>

#include <cmath>

QString CatalogueFilePath(const TProgramSettings& settings)
{
    return settings.DataFolder + QLatin1Char('/') + CatalogueFileName;
}

TResult InstallDeepSkyCatalogue(const TProgramSettings& settings)
{
    const QString target = CatalogueFilePath(settings);
    // Any file already at the target counts as installed, even when its content differs from the
    // shipped copy.
    if (QFileInfo::exists(target))
        return {};
    QFile shipped(Platform::ProgramDataFile(CatalogueFileName));
    if (!shipped.open(QIODevice::ReadOnly))
        return TResult::Failure(
            QStringLiteral("The program's copy of %1 is missing (%2).").arg(CatalogueFileName, shipped.fileName()));
    if (!QDir().mkpath(settings.DataFolder))
        return TResult::Failure(QStringLiteral("Cannot create the folder %1.").arg(settings.DataFolder));
    // QSaveFile writes to a temporary file and replaces the target only on commit, so a failed
    // write leaves no partial catalogue behind.
    QSaveFile out(target);
    if (!out.open(QIODevice::WriteOnly) || out.write(shipped.readAll()) < 0 || !out.commit())
        return TResult::Failure(QStringLiteral("Cannot write %1: %2").arg(target, out.errorString()));
    return {};
}

// ---- object types ---------------------------------------------------------------------

TObjectTypes::TObjectTypes()
    : items_{{1, ViewText(QStringLiteral("TypeGX")), QStringLiteral("GX")},
             {2, ViewText(QStringLiteral("TypeOC")), QStringLiteral("OC")},
             {3, ViewText(QStringLiteral("TypeGC")), QStringLiteral("GC")},
             {4, ViewText(QStringLiteral("TypeCN")), QStringLiteral("CN")}}
{
}

int TObjectTypes::IdOf(const QString& code)
{
    // Codes are compared after trimming and upper-casing, so " gx" finds the known type with id 1.
    const QString key = code.trimmed().toUpper();
    if (key.isEmpty())
        return 0;  // no type
    for (const TObjectType& t : items_)
        if (t.Code == key)
            return t.Id;
    // Items are only ever appended, so an id is always its position plus one. For example, with
    // the four known types, a first new code "PN" gets id 5 and a second new code gets id 6.
    const int id = int(items_.size()) + 1;
    items_.append({id, key, key});
    return id;
}

const TObjectType* TObjectTypes::Find(int id) const
{
    for (const TObjectType& t : items_)
        if (t.Id == id)
            return &t;
    return nullptr;
}

// ---- reading the file -------------------------------------------------------------------

namespace {

// Walks the ";"-terminated fields of a line the way the reader takes them in: once the
// first field is read, only the next CatalogueLineReach characters are looked at.
class TFieldCursor {
public:
    explicit TFieldCursor(QStringView line) : rest_(line) {}

    // The next field without its terminator; none when it has no terminator.
    std::optional<QStringView> Next()
    {
        const qsizetype end = rest_.indexOf(QLatin1Char(';'));
        if (end < 0)
            return std::nullopt;
        const QStringView field = rest_.left(end);
        // Every call cuts the remainder to CatalogueLineReach characters, and later cuts can only
        // shorten it further. So each later field must end within 255 characters after the first
        // ";", or it is reported as missing.
        rest_ = rest_.mid(end + 1).left(CatalogueLineReach);
        return field;
    }

private:
    QStringView rest_;
};

// Unlike optionalNumber, which turns bad text into 0 ("unknown"), this returns none, so the caller
// can reject the whole line.
std::optional<float> requiredNumber(QStringView text)
{
    bool ok = false;
    const double v = text.trimmed().toDouble(&ok);
    // Text that parses to infinity or NaN is rejected, the same as text that is not a number.
    if (!ok || !std::isfinite(v))
        return std::nullopt;
    return float(v);
}

float optionalNumber(QStringView text)
{
    bool ok = false;
    const double v = text.trimmed().toDouble(&ok);
    return ok && std::isfinite(v) ? float(v) : 0.0f;
}

}  // namespace

std::optional<TCatalogEntry> ParseCatalogueLine(QStringView line)
{
    TFieldCursor cursor(line);
    // All twelve fields must be terminated before any of them is interpreted; the first missing
    // ";" rejects the line.
    std::optional<QStringView> f[12];
    for (auto& field : f) {
        field = cursor.Next();
        if (!field)
            return std::nullopt;
    }
    const std::optional<float> ra = requiredNumber(*f[0]);
    const std::optional<float> dec = requiredNumber(*f[1]);
    if (!ra || !dec)
        return std::nullopt;

    TCatalogEntry e;
    e.Ra = *ra;
    e.Dec = *dec;
    // Only the first character is kept and it is not trimmed, so this field must start with the
    // letter itself to match a catalogue.
    e.Letter = f[2]->isEmpty() ? QChar() : f[2]->at(0);
    e.Number = f[3]->trimmed().toString();
    e.Magnitude = optionalNumber(*f[5]);
    e.SizeA = optionalNumber(*f[6]);
    e.SizeB = optionalNumber(*f[7]);
    e.PositionAngle = optionalNumber(*f[8]);
    // Kept exactly as written; trimming and upper-casing happen later, in TObjectTypes::IdOf.
    e.TypeCode = f[9]->toString();
    e.Distance = optionalNumber(*f[10]);
    bool ok = false;
    const int pgc = f[11]->trimmed().toInt(&ok);
    // A PGC field that is not an integer becomes 0.
    e.Pgc = ok ? pgc : 0;
    // A designation without its ";" ends the list.
    bool ended = false;
    // There are always exactly six designations, so their positions stay fixed. After the first
    // one without a ";", no more text is read. For example, the remainder "M 31;;" gives "M 31",
    // "" and then four empty strings.
    for (int i = 0; i < 6; ++i) {
        const std::optional<QStringView> d = ended ? std::nullopt : cursor.Next();
        if (!d)
            ended = true;
        e.Designations.append(d ? d->trimmed().toString() : QString());
    }
    return e;
}

std::shared_ptr<const TCatalogFile> TCatalogFile::FromText(const QByteArray& text)
{
    auto file = std::make_shared<TCatalogFile>();
    const QString all = QString::fromUtf8(text);
    QStringView rest(all);
    bool header = true;
    while (!rest.isEmpty()) {
        qsizetype end = rest.indexOf(QLatin1Char('\n'));
        if (end < 0)
            end = rest.size();
        QStringView line = rest.left(end);
        rest = rest.mid(end + 1);
        // A trailing carriage return is dropped, so files with CRLF line endings parse the same as
        // LF files.
        if (line.endsWith(QLatin1Char('\r')))
            line.chop(1);
        // The first line is always discarded as the header, whatever it holds.
        if (header) {
            header = false;
            continue;
        }
        // Blank lines are neither entries nor counted in SkippedLines.
        if (line.isEmpty())
            continue;
        if (std::optional<TCatalogEntry> e = ParseCatalogueLine(line))
            file->Entries.append(std::move(*e));
        else
            ++file->SkippedLines;
    }
    return file;
}

TExpected<std::shared_ptr<const TCatalogFile>> TCatalogFile::Load(const QString& path)
{
    using TLoaded = TExpected<std::shared_ptr<const TCatalogFile>>;
    // One cache entry per path string, living in a function-local static for the whole run. Two
    // different spellings of the same file get separate entries.
    struct TCached {
        qint64 Size = -1;
        QDateTime Modified;
        std::shared_ptr<const TCatalogFile> File;
    };
    static QHash<QString, TCached> cache;

    const QFileInfo info(path);
    if (!info.exists()) {
        // The entry is dropped when the file is missing or unreadable, so a stale parse is never
        // handed out after the file returns.
        cache.remove(path);
        return TLoaded::Failure(QStringLiteral("The file %1 does not exist.").arg(path));
    }
    TCached& cached = cache[path];
    if (cached.File && cached.Size == info.size() && cached.Modified == info.lastModified())
        return cached.File;

    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) {
        const QString why = QStringLiteral("The file %1 cannot be read: %2").arg(path, f.errorString());
        cache.remove(path);
        return TLoaded::Failure(why);
    }
    cached.File = FromText(f.readAll());
    cached.Size = info.size();
    cached.Modified = info.lastModified();
    return cached.File;
}

// ---- the field ------------------------------------------------------------------------

bool IsInFieldPolygon(const QList<QPointF>& corners, double raIn, double decIn)
{
    // All comparisons are done in single precision. A position whose float value equals a corner's
    // float value counts as on that corner.
    const float x = float(raIn);
    const float y = float(decIn);
    const qsizetype n = corners.size();
    for (const QPointF& c : corners)
        if (float(c.x()) == x && float(c.y()) == y)
            return true;
    // Ray casting towards larger x: an odd number of crossed edges means inside. For the square
    // (0,0), (10,0), (10,10), (0,10) and the point (5,5), only the edge from (10,0) to (10,10) is
    // crossed, which gives 1 crossing, so the point is inside.
    int crossings = 0;
    for (qsizetype j = 0; j < n; ++j) {
        // The index wraps so the last corner connects back to the first and closes the polygon.
        // With no corners the loop does not run and the result is false.
        const QPointF& prev = corners[(j + n - 1) % n];
        const float x1 = float(prev.x()), y1 = float(prev.y());
        const float x2 = float(corners[j].x()), y2 = float(corners[j].y());
        if (y1 == y2 && y1 == y && x > std::min(x1, x2) && x < std::max(x1, x2))
            return true;
        // The half-open test min < y <= max counts a vertex shared by two edges only once. y1 !=
        // y2 leaves out horizontal edges, which would divide by zero below.
        if (std::min(y1, y2) < y && y <= std::max(y1, y2) && x <= std::max(x1, x2) && y1 != y2) {
            const float xCross = float(x1 + (y - y1) * (x2 - x1) / (y2 - y1));
            if (x == xCross)
                return true;
            if (x1 == x2 || x <= xCross)
                ++crossings;
        }
    }
    return crossings % 2 == 1;
}

TFieldTest::TFieldTest(const QList<QPointF>& corners) : continuous_(corners)
{
    // With fewer than three corners the test is invalid and Contains always answers false.
    valid_ = corners.size() >= 3;
    if (!valid_)
        return;
    // The turns between corners add up to a full circle exactly when the field holds a pole.
    double turn = 0;
    // Each step is reduced by std::remainder to [-180, 180], and each corner is placed within that
    // step of the previous one. The last pass (k = 0) adds the closing step without moving corner
    // 0. For right ascensions 359, 1, 1, 359 the corners become 359, 361, 361, 359 and the turn is
    // 0. For 0, 90, 180, 270 every step is +90, the turn is 360, and a pole is detected.
    for (qsizetype i = 1; i <= continuous_.size(); ++i) {
        const qsizetype k = i % continuous_.size();
        const double prev = continuous_[i - 1].x();
        const double step = std::remainder(corners[k].x() - prev, 360.0);
        turn += step;
        if (k != 0)
            continuous_[k].setX(prev + step);
    }
    // Starting at the opposite limits lets the first corner replace both values.
    lowest_ = 90.0;
    highest_ = -90.0;
    double sum = 0;
    for (const QPointF& c : corners) {
        lowest_ = std::min(lowest_, c.y());
        highest_ = std::max(highest_, c.y());
        sum += c.y();
    }
    if (std::fabs(turn) > 180.0)
        pole_ = sum > 0 ? 1 : -1;
}

bool TFieldTest::Contains(double ra, double dec) const
{
    if (!valid_)
        return false;
    // A pole field is treated as a cap: right ascension does not matter, only whether the
    // declination reaches past the lowest or highest corner.
    if (pole_ > 0)
        return dec >= lowest_;
    if (pole_ < 0)
        return dec <= highest_;
    // The continuous corners may extend beyond 0..360, so the position is also tried a turn or two
    // away. A star at RA 0.5 is also tested as 360.5 against corners from 359 to 361.
    for (double shift : {0.0, 360.0, -360.0, 720.0, -720.0})
        if (IsInFieldPolygon(continuous_, ra + shift, dec))
            return true;
    return false;
}

bool IsInField(const QList<QPointF>& corners, double ra, double dec)
{
    return TFieldTest(corners).Contains(ra, dec);
}

TCatalog::TCatalog(int kind, const TCatalogFile& file, const QList<QPointF>& fieldCorners,
                   TObjectTypes& types)
    : kind_(kind), corners_(fieldCorners)
{
    // The name is set before the kind check, so an unknown kind still has a name ("Undefined") and
    // simply holds no objects.
    name_ = kind == Ngc ? QStringLiteral("NGC") : kind == Ic ? QStringLiteral("IC")
                                                             : QStringLiteral("Undefined");
    if (kind != Ngc && kind != Ic)
        return;
    const QChar letter = kind == Ngc ? QLatin1Char('N') : QLatin1Char('I');
    // The field test is built once and then used for every entry of the file.
    const TFieldTest field(corners_);
    for (const TCatalogEntry& e : file.Entries) {
        if (e.Letter != letter || !field.Contains(e.Ra, e.Dec))
            continue;
        TCatalogObject o;
        o.Number = e.Number;
        o.Name = name_ + QLatin1Char(' ') + e.Number;
        o.Ra = e.Ra;
        o.Dec = e.Dec;
        o.SizeA = e.SizeA;
        o.SizeB = e.SizeB;
        // This pointer stays valid only while this catalogue lives; copying is deleted, so no copy
        // can carry objects that point back at the original.
        o.Catalog = this;
        o.Pgc = e.Pgc;
        o.PositionAngle = e.PositionAngle;
        o.Magnitude = e.Magnitude;
        o.Distance = e.Distance;
        // The shared type list grows here, so the ids of new codes depend on which catalogue is
        // built first.
        o.Type = types.IdOf(e.TypeCode);
        QStringList names = e.Designations;
        // An object with a Messier number goes by it.
        if (!names.isEmpty() && names.first().startsWith(QLatin1String("M "))) {
            const QString messier = names.first();
            names.first() = o.Name;
            o.Name = messier;
        }
        // Empty designations are removed before joining, so OtherNames never contains ", , ".
        names.removeAll(QString());
        o.OtherNames = names.join(QStringLiteral(", ")).trimmed();
        objects_.append(o);
    }
}

// Linear search with an exact, case-sensitive match. An object renamed to its Messier designation
// is found only by that designation.
const TCatalogObject* TCatalog::FindObjectByName(const QString& name) const
{
    for (const TCatalogObject& o : objects_)
        if (o.Name == name)
            return &o;
    return nullptr;
}

bool TCatalog::IsInFieldPolygon(double ra, double dec) const
{
    // The plain polygon test on the corners as given, without the right-ascension wrap and pole
    // handling that TFieldTest applied when the objects were chosen.
    return ::IsInFieldPolygon(corners_, ra, dec);
}
