// The deep-sky catalogue: reading its lines, the object types, choosing the objects of a
// field, the file shipped with the program and putting it into the data folder, and the
// tool that builds it from OpenNGC.
#include "TestSupport.h"
#include "platform/Paths.h"
#include "settings/ProgramSettings.h"
#include "view/Catalog.h"
#include "view/SkyTexts.h"

#include <QtTest>

namespace {

// The environment variable overrides the tool's path; otherwise the tool is looked for in the
// build tree's tools folder.
QString ngcTool()
{
    const QString env = qEnvironmentVariable("ORVANE_NGC");
    return env.isEmpty() ? TestData::BinaryDir() + "/tools/ngc/orvane-ngc" : env;
}

// The header line is not counted as a skipped line; the count of 1 in
// hugeLinesDoNotDisturbTheReader shows this.
QByteArray withHeader(const QByteArray& lines)
{
    return "RA;Dec;Cat;Number;Const;Mag;SizeA;SizeB;PosAng;Type;DistMpc;PGC;Name1;Name2;Name3;Name4;Name5;Name6;\n"
           + lines;
}

// A field of 2 x 2 degrees around a position (corners in the order the view gives them).
QList<QPointF> fieldAround(double ra, double dec, double half = 1.0)
{
    // With ra 100, dec 10 and half 1 the corners are (101, 11), (99, 11), (99, 9) and (101, 9).
    return {{ra + half, dec + half}, {ra - half, dec + half}, {ra - half, dec - half}, {ra + half, dec - half}};
}

bool writeFile(const QString& path, const QByteArray& data)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(data) == data.size();
}

}  // namespace

class TestCatalog : public QObject {
    Q_OBJECT

private slots:
    void readingALine_data()
    {
        QTest::addColumn<QString>("line");
        QTest::addColumn<bool>("read");
        QTest::addColumn<QString>("expected");  // ra|dec|letter|number|mag|a|b|pa|type|dist|pgc|names
        // The expected fields are joined with "|" and the six designations with commas. Ra and dec
        // are shown to 6 significant digits, so 10.684792 becomes 10.6848.
        QTest::newRow("every field") << "10.684792;41.269056;N;224;And;3.44;177.83;69.66;35;GX;0.78;2557;M 31;Andromeda Galaxy;UGC 00454;;;;"
                                     << true << "10.6848|41.2691|N|224|3.44|177.83|69.66|35|GX|0.78|2557|M 31,Andromeda Galaxy,UGC 00454,,,";
        // Numbers and designations are trimmed, and the empty distance reads 0, but the type keeps
        // its blanks as " pn ".
        QTest::newRow("blanks around numbers and text") << " 1.5 ; -2.25 ;I; 12A ;x; 9.1 ; 2 ; 1 ; 7 ; pn ; ; 44 ; a b ; c ;;;;;"
                                                        << true << "1.5|-2.25|I|12A|9.1|2|1|7| pn |0|44|a b,c,,,,";
        // Read in field order: magnitude "x", size B "1,5" (a comma is no decimal point), position
        // angle "abc", distance "?" and PGC "PGC7" all become 0.
        QTest::newRow("empty and malformed optional numbers are 0") << "1;2;N;5;;x;;1,5;abc;GX;?;PGC7;;;;;;;"
                                                                    << true << "1|2|N|5|0|0|0|0|GX|0|0|,,,,,";
        // Only right ascension and declination are required; a bad or empty value in either
        // rejects the line.
        QTest::newRow("right ascension not a number") << "abc;2;N;5;;;;;;GX;;;;;;;;;" << false << "";
        QTest::newRow("declination empty") << "1;;N;5;;;;;;GX;;;;;;;;;" << false << "";
        // Field 12, the PGC number, needs its closing semicolon, or the line is rejected.
        QTest::newRow("field 12 without its terminator") << "1;2;N;5;;;;;;GX;;44" << false << "";
        // "M 1" has its terminator and is kept; "Crab" has none and is dropped.
        QTest::newRow("designations end where a terminator is missing") << "1;2;N;5;;;;;;GX;;;M 1;Crab"
                                                                        << true << "1|2|N|5|0|0|0|0|GX|0|0|M 1,,,,,";
        // An empty catalogue letter still reads, with Letter left null.
        QTest::newRow("empty catalogue letter") << "1;2;;5;;;;;;GX;;;;;;;;;" << true << "1|2||5|0|0|0|0|GX|0|0|,,,,,";
        const QString longName = QString(240, 'x');
        // 255 characters after the first field hold fields 2 to 12 and part of the first
        // designation; its terminator lies beyond, so every designation is empty.
        QTest::newRow("text beyond the reader's reach") << "1;2;N;5;;;;;;GX;;;" + longName + ";next;"
                                                        << true << "1|2|N|5|0|0|0|0|GX|0|0|,,,,,";
        // A 300-character declination pushes the required fields out of reach, so the line is
        // rejected.
        QTest::newRow("required fields beyond the reach") << "1;" + QString(300, '2') + ";N;5;;;;;;GX;;;;;;;;;" << false << "";
    }
    void readingALine()
    {
        QFETCH(QString, line);
        QFETCH(bool, read);
        QFETCH(QString, expected);
        const std::optional<TCatalogEntry> e = ParseCatalogueLine(line);
        // Whether the line reads must match the row's "read" flag, and only lines that read are
        // compared field by field.
        QCOMPARE(bool(e), read);
        if (!e)
            return;
        // A null Letter is shown as an empty string, so the empty-letter row compares equal.
        const QString got = QStringList{QString::number(e->Ra, 'g', 6), QString::number(e->Dec, 'g', 6),
                                        QString(e->Letter.isNull() ? QString() : QString(e->Letter)), e->Number,
                                        QString::number(e->Magnitude), QString::number(e->SizeA),
                                        QString::number(e->SizeB), QString::number(e->PositionAngle), e->TypeCode,
                                        QString::number(e->Distance), QString::number(e->Pgc),
                                        e->Designations.join(',')}
                                .join('|');
        QCOMPARE(got, expected);
    }

    // A 100 kB line is skipped or read like any other, and the lines around it are read.
    void hugeLinesDoNotDisturbTheReader()
    {
        // The first huge line has no separators and is skipped. The second carries the huge text
        // in a designation and still reads, with all six designations empty.
        const QByteArray huge(100 * 1024, '7');
        const QByteArray text = withHeader("1;2;N;1;;;;;;GX;;;;;;;;;\n" + huge + "\n"
                                           "3;4;N;2;;;;;;GX;;;" + huge + ";\n"
                                           "5;6;N;3;;;;;;GX;;;;;;;;;\n");
        const std::shared_ptr<const TCatalogFile> file = TCatalogFile::FromText(text);
        QCOMPARE(file->Entries.size(), 3);
        QCOMPARE(file->SkippedLines, 1);
        QCOMPARE(file->Entries[1].Number, QString("2"));
        QCOMPARE(file->Entries[1].Designations, QStringList(6, QString()));
        QCOMPARE(file->Entries[2].Number, QString("3"));
    }

    void objectTypes()
    {
        // A new types object starts with four types, Ids 1 to 4. Codes match ignoring case and
        // surrounding blanks, so " cn " finds 4. The unknown codes PN and HII get Ids 5 and 6 in
        // the order asked, with the code kept in upper case, and asking again returns the same Id.
        // A blank code gives 0, and Find returns null for 0 and for Ids not given yet.
        TObjectTypes types;
        QCOMPARE(types.Items().size(), 4);
        QCOMPARE(types.IdOf("GX"), 1);
        QCOMPARE(types.IdOf(" cn "), 4);
        QCOMPARE(types.Find(2)->Name, QString("Open cluster"));
        QCOMPARE(types.Find(3)->Name, QString("Globular cluster"));
        QCOMPARE(types.IdOf("PN"), 5);
        QCOMPARE(types.IdOf("hii"), 6);
        QCOMPARE(types.IdOf("pn "), 5);
        QCOMPARE(types.Find(6)->Name, QString("HII"));
        QCOMPARE(types.Find(6)->Code, QString("HII"));
        QCOMPARE(types.IdOf("  "), 0);
        QVERIFY(!types.Find(0));
        QVERIFY(!types.Find(7));
    }

    // Objects of one catalogue inside the field, in file order, with Messier objects named
    // by their Messier designation.
    void choosingTheObjectsOfAField()
    {
        const std::shared_ptr<const TCatalogFile> file = TCatalogFile::FromText(withHeader(
            "100.5;10.5;N;2;;;;;;OC;;;;;;;;;\n"
            "100.2;10.2;I;7;;;;;;PN;;;;;;;;;\n"
            "100.0;10.0;N;1;;8.5;;;;GX;;;M 99;Galaxy X;UGC 1;;;;\n"
            "105.0;10.0;N;3;;;;;;GX;;;;;;;;;\n"
            "100.1;9.9;N;1;;;;;;EMN;;;;;;;;;\n"
            "100.1;9.8;X;9;;;;;;GX;;;;;;;;;\n"));
        TObjectTypes types;
        const TCatalog ngc(TCatalog::Ngc, *file, fieldAround(100, 10), types);
        QCOMPARE(ngc.Name(), QString("NGC"));
        QStringList names;
        for (const TCatalogObject& o : ngc.Objects())
            names << o.Name;
        // NGC 3 lies at ra 105, outside 99 to 101. The line with letter X belongs to neither
        // catalogue. The NGC 1 that carries "M 99" is named by it, and the other NGC 1 by its
        // catalogue number.
        QCOMPARE(names, (QStringList{"NGC 2", "M 99", "NGC 1"}));
        const TCatalogObject* m99 = ngc.FindObjectByName("M 99");
        QVERIFY(m99);
        QCOMPARE(m99->Number, QString("1"));
        // OtherNames lists the catalogue name first, then the other non-empty designations,
        // separated by commas.
        QCOMPARE(m99->OtherNames, QString("NGC 1, Galaxy X, UGC 1"));
        QCOMPARE(m99->Catalog, &ngc);
        // The first of two objects with the same name is found.
        QCOMPARE(ngc.FindObjectByName("NGC 1")->Dec, 9.9f);
        QVERIFY(!ngc.FindObjectByName("NGC 3"));
        // Types are numbered in the order the field meets them.
        QCOMPARE(ngc.Objects()[0].Type, 2);
        // EMN is the first code outside the four starting types that this field meets, so it gets
        // 5. PN, met later by the IC catalogue through the same types object, gets 6.
        QCOMPARE(ngc.Objects()[2].Type, 5);
        QCOMPARE(types.Find(5)->Code, QString("EMN"));

        const TCatalog ic(TCatalog::Ic, *file, fieldAround(100, 10), types);
        QCOMPARE(ic.Name(), QString("IC"));
        QCOMPARE(ic.Objects().size(), 1);
        QCOMPARE(ic.Objects()[0].Name, QString("IC 7"));
        QCOMPARE(ic.Objects()[0].Type, 6);

        // The catalogue number 3 gives the name "Undefined" and no objects.
        const TCatalog other(3, *file, fieldAround(100, 10), types);
        QCOMPARE(other.Name(), QString("Undefined"));
        QVERIFY(other.Objects().isEmpty());
    }

    void fieldPolygon_data()
    {
        QTest::addColumn<double>("ra");
        QTest::addColumn<double>("dec");
        QTest::addColumn<bool>("inside");
        // A tilted four-corner field with a horizontal top edge.
        QTest::newRow("a corner") << 12.0 << 22.0 << true;
        // A point on the top edge counts as inside only between the edge's ends, ra 10 to 12.
        QTest::newRow("on the horizontal edge") << 11.0 << 22.0 << true;
        QTest::newRow("horizontal edge, beyond its end") << 12.5 << 22.0 << false;
        QTest::newRow("inside") << 11.0 << 21.0 << true;
        QTest::newRow("outside, left") << 9.0 << 21.0 << false;
        QTest::newRow("outside, below") << 11.0 << 19.5 << false;
    }
    void fieldPolygon()
    {
        QFETCH(double, ra);
        QFETCH(double, dec);
        QFETCH(bool, inside);
        const QList<QPointF> corners = {{12, 22}, {10, 22}, {9.5, 20}, {12.5, 20.5}};
        // The plain polygon test and the full field test must agree for a small field away from ra
        // 0 and the poles.
        QCOMPARE(IsInFieldPolygon(corners, ra, dec), inside);
        QCOMPARE(IsInField(corners, ra, dec), inside);
    }

    // A field across right ascension 0 keeps the objects on both sides; a field around a
    // pole keeps the objects near the pole.
    void fieldsAcrossZeroAndAroundAPole_data()
    {
        QTest::addColumn<QList<QPointF>>("corners");
        QTest::addColumn<double>("ra");
        QTest::addColumn<double>("dec");
        QTest::addColumn<bool>("inside");
        // The field spans ra 359.4 through 0 to 0.6 and dec −1 to 1.
        const QList<QPointF> acrossZero = {{0.6, 1.0}, {359.4, 1.0}, {359.4, -1.0}, {0.6, -1.0}};
        QTest::newRow("across 0, west side") << acrossZero << 359.9 << 0.0 << true;
        QTest::newRow("across 0, east side") << acrossZero << 0.1 << 0.5 << true;
        QTest::newRow("across 0, far away") << acrossZero << 180.0 << 0.0 << false;
        QTest::newRow("across 0, too far north") << acrossZero << 0.1 << 1.5 << false;
        // Corners at dec 89.3, 90 degrees apart in ra, ring the pole, so any ra at dec 89.8 is
        // inside and dec 88 is outside.
        const QList<QPointF> pole = {{45, 89.3}, {135, 89.3}, {225, 89.3}, {315, 89.3}};
        QTest::newRow("pole field, near the pole") << pole << 300.0 << 89.8 << true;
        QTest::newRow("pole field, below it") << pole << 300.0 << 88.0 << false;
        // After the first corner the ra values decrease, so this field runs the other way round.
        const QList<QPointF> southPole = {{10, -89.5}, {280, -89.5}, {190, -89.5}, {100, -89.5}};
        QTest::newRow("south pole field") << southPole << 20.0 << -89.9 << true;
    }
    void fieldsAcrossZeroAndAroundAPole()
    {
        QFETCH(QList<QPointF>, corners);
        QFETCH(double, ra);
        QFETCH(double, dec);
        QFETCH(bool, inside);
        QCOMPARE(IsInField(corners, ra, dec), inside);
    }

    // The plain polygon test on raw degrees cannot hold a field across 0: it keeps the
    // objects of the far side of the sky instead.
    void rawPolygonAcrossZero()
    {
        const QList<QPointF> acrossZero = {{0.6, 1.0}, {359.4, 1.0}, {359.4, -1.0}, {0.6, -1.0}};
        // On raw degrees the polygon covers 0.6 to 359.4, almost the whole circle, so 359.9 falls
        // outside and 180 inside.
        QVERIFY(!IsInFieldPolygon(acrossZero, 359.9, 0.0));
        QVERIFY(IsInFieldPolygon(acrossZero, 180.0, 0.0));
    }

    void loadingTheFile()
    {
        TTestHome home;
        const QString path = home.DataFolder() + "/NGCRevised.txt";
        // A missing file fails, and the error names its path.
        const TExpected<std::shared_ptr<const TCatalogFile>> missing = TCatalogFile::Load(path);
        QVERIFY(missing.Failed());
        QVERIFY(missing.Error().contains(path));

        QVERIFY(writeFile(path, withHeader("1;2;N;1;;;;;;GX;;;;;;;;;\n")));
        const TExpected<std::shared_ptr<const TCatalogFile>> first = TCatalogFile::Load(path);
        QVERIFY2(first.Ok() && *first, qPrintable(first.Error()));
        QCOMPARE((*first)->Entries.size(), 1);
        const TExpected<std::shared_ptr<const TCatalogFile>> again = TCatalogFile::Load(path);
        QVERIFY(again.Ok());
        QCOMPARE(*again, *first);  // read once, shared

        // After the file is rewritten, the next Load returns the new content with two entries.
        QVERIFY(writeFile(path, withHeader("1;2;N;1;;;;;;GX;;;;;;;;;\n3;4;I;2;;;;;;GX;;;;;;;;;\n")));
        const TExpected<std::shared_ptr<const TCatalogFile>> changed = TCatalogFile::Load(path);
        QVERIFY(changed.Ok() && *changed);
        QCOMPARE((*changed)->Entries.size(), 2);

        QVERIFY(QFile::remove(path));
        const TExpected<std::shared_ptr<const TCatalogFile>> removed = TCatalogFile::Load(path);
        // Once the file is removed Load fails, although it read the file before.
        QVERIFY(removed.Failed());
        QVERIFY(!removed.Error().isEmpty());
    }

    // At first start the shipped catalogue goes into the data folder; a file already there
    // is the user's and stays as it is.
    void installingTheCatalogue()
    {
        TTestHome home;
        TProgramSettings settings;
        // The data folder is removed, so the install starts with nothing in place.
        QVERIFY(QDir(settings.DataFolder).removeRecursively());
        const TResult copied = InstallDeepSkyCatalogue(settings);
        QVERIFY2(copied.Ok(), qPrintable(copied.Error()));
        const QString path = CatalogueFilePath(settings);
        QFile installed(path), shipped(Platform::ProgramDataFile("NGCRevised.txt"));
        QVERIFY(installed.open(QIODevice::ReadOnly) && shipped.open(QIODevice::ReadOnly));
        QCOMPARE(installed.readAll(), shipped.readAll());
        installed.close();

        // A file already at the path is kept: the second install still succeeds and the file still
        // holds "mine\n".
        QVERIFY(writeFile(path, "mine\n"));
        QVERIFY(InstallDeepSkyCatalogue(settings).Ok());
        QVERIFY(installed.open(QIODevice::ReadOnly));
        QCOMPARE(installed.readAll(), QByteArray("mine\n"));
    }

    // Every line of the shipped catalogue reads, and it holds the objects it should.
    void theShippedCatalogue()
    {
        QFile shipped(Platform::ProgramDataFile("NGCRevised.txt"));
        QVERIFY(shipped.open(QIODevice::ReadOnly));
        const std::shared_ptr<const TCatalogFile> file = TCatalogFile::FromText(shipped.readAll());
        // Every line of the shipped file must read. The entry count and the two objects checked
        // below test its content.
        QCOMPARE(file->SkippedLines, 0);
        QVERIFY(file->Entries.size() > 13000);
        TObjectTypes types;
        // A 0.2 × 0.2 degree field around ra 100.24, dec 9.9.
        const TCatalog ngc(TCatalog::Ngc, *file, fieldAround(100.24, 9.9, 0.1), types);
        const TCatalogObject* tree = ngc.FindObjectByName("NGC 2264");
        QVERIFY(tree);
        QCOMPARE(types.Find(tree->Type)->Name, QString("Cluster with nebula"));
        QCOMPARE(tree->Magnitude, 3.9f);
        QVERIFY(tree->OtherNames.contains("Christmas Tree Cluster"));
        const TCatalog andromeda(TCatalog::Ngc, *file, fieldAround(10.68, 41.27, 0.2), types);
        const TCatalogObject* m31 = andromeda.FindObjectByName("M 31");
        QVERIFY(m31);
        QCOMPARE(m31->Number, QString("224"));
        // M 31 is named by its Messier designation, so its NGC name comes first in OtherNames.
        QVERIFY(m31->OtherNames.startsWith("NGC 224, Andromeda Galaxy"));
        QCOMPARE(m31->Pgc, 2557);
    }

    // The tool reads OpenNGC's layout: quoted fields, duplicates and nonexistent objects
    // left out, the field mapping as documented.
    void buildingTheCatalogueFromOpenNgc()
    {
        // A missing tool fails the test instead of skipping it, so a build without the tool cannot
        // pass unnoticed.
        if (!QFileInfo(ngcTool()).isExecutable())
            QFAIL(qPrintable("orvane-ngc is not built (" + ngcTool() + "); scripts/build.sh builds it"));
        QTemporaryDir dir;
        const QByteArray header =
            "Name;Type;RA;Dec;Const;MajAx;MinAx;PosAng;B-Mag;V-Mag;J-Mag;H-Mag;K-Mag;SurfBr;Hubble;Pax;Pm-RA;Pm-Dec;"
            "RadVel;Redshift;Cstar U-Mag;Cstar B-Mag;Cstar V-Mag;M;NGC;IC;Cstar Names;Identifiers;Common names;"
            "NED notes;OpenNGC notes;Sources\n";
        const QByteArray rows =
            "IC0002;G;00:11:00.88;-12:49:22.3;Cet;0.98;0.32;142;15.46;;12.26;11.48;11.17;23.45;Sb;;;;6775;0.022860;;;;"
            ";;;;2MASX J00110081-1249206,IRAS 00084-1306,PGC 000778;;;;x\n"
            "IC0011;Dup;00:52:59.35;+56:37:18.8;Cas;;;;;;;;;;;;;;;;;;;;0281;;;;;;;x\n"
            "IC0067;NonEx;01:00:17.66;-06:54:38.7;Cet;;;;;;;;;;;;;;;;;;;;;;;;;\"Nominal position; does not exist.\";;x\n"
            "NGC0224;G;00:42:44.35;+41:16:08.6;And;177.83;69.66;35;4.36;3.44;;;;;Sb;;;;-298;-0.001004;;;;031;;;;"
            "2MASX J00424433+4116074,PGC 002557,UGC 00454;Andromeda Galaxy;\"a; b\";;x\n"
            "NGC1976;Cl+N;05:35:17.2;-05:23:28;Ori;90.00;60.00;;4.00;;;;;;;;;;;;;;;042;;;;LBN 974;Great Orion Nebula,"
            "Orion Nebula;;;x\n"
            "NGC5194A;GPair;13:29:52.7;+47:11:43;CVn;1;;;9.1;;;;;;;;;;;0.001;;;;;;1234;;;;;;x\n"
            "IC0080 NED01;OCl;00:00:00.5;-00:00:01;Psc;;;;;;;;;;;;;;;;;;;;;;;;;;;x\n";
        QVERIFY(writeFile(dir.path() + "/NGC.csv", header + rows));
        QProcess tool;
        tool.start(ngcTool(), {"--openngc", dir.path() + "/NGC.csv", "--out", dir.path() + "/out.txt"});
        QVERIFY(tool.waitForFinished(60000));
        QCOMPARE(tool.exitCode(), 0);
        const QString report = QString::fromUtf8(tool.readAllStandardOutput());
        // Of the seven rows, the Dup and NonEx rows are left out and the other five are written.
        QVERIFY2(report.contains("objects written: 5") && report.contains("left out (duplicate): 1")
                     && report.contains("left out (nonexistent): 1"),
                 qPrintable(report));
        QFile out(dir.path() + "/out.txt");
        QVERIFY(out.open(QIODevice::ReadOnly));
        const QList<QByteArray> lines = out.readAll().split('\n');
        // Sexagesimal positions become decimal degrees: 00:11:00.88 is (11/60 + 0.88/3600) × 15 =
        // 2.753667. The B magnitude 15.46 is used because the V magnitude is empty. "PGC 000778"
        // leaves the designations and becomes 778 in the PGC field. Type G is written as GX.
        QCOMPARE(lines.value(1), QByteArray("2.753667;-12.822861;I;2;Cet;15.46;0.98;0.32;142;GX;97.90;778;"
                                             "2MASX J00110081-1249206;IRAS 00084-1306;;;;;"));
        // Here the V magnitude 3.44 is written instead of the B magnitude 4.36. The Messier field
        // 031 becomes "M 31", which comes before the common name and the remaining identifiers.
        QCOMPARE(lines.value(2), QByteArray("10.684792;41.269056;N;224;And;3.44;177.83;69.66;35;GX;;2557;M 31;"
                                             "Andromeda Galaxy;2MASX J00424433+4116074;UGC 00454;;;"));
        // Cl+N is written as CN. The two common names split at their comma, and LBN 974 from the
        // identifiers follows them.
        QCOMPARE(lines.value(3), QByteArray("83.821667;-5.391111;N;1976;Ori;4.00;90.00;60.00;;CN;;;M 42;"
                                             "Great Orion Nebula;Orion Nebula;LBN 974;;;"));
        // The number keeps its letter suffix, the type GPair is kept as given, and the
        // cross-reference becomes "IC 1234".
        QCOMPARE(lines.value(4), QByteArray("202.469583;47.195278;N;5194A;CVn;9.1;1;;;GPair;4.28;;IC 1234;;;;;;"));
        // Leading zeros go and the suffix stays, giving "80 NED01". OCl becomes OC, and −00:00:01
        // keeps its minus sign as −0.000278.
        QCOMPARE(lines.value(5), QByteArray("0.002083;-0.000278;I;80 NED01;Psc;;;;;OC;;;;;;;;;"));
        // What the tool writes, the program reads whole.
        out.seek(0);
        const std::shared_ptr<const TCatalogFile> file = TCatalogFile::FromText(out.readAll());
        QCOMPARE(file->Entries.size(), 5);
        QCOMPARE(file->SkippedLines, 0);
    }

    // The object information's declination says its side of the equator, north with "+":
    // 9.895472 deg = 9 deg 53' 43.70" (0.895472 x 60 = 53.728', 0.728 x 60 = 43.7").
    void objectInfoDeclinationHasItsSign_data()
    {
        QTest::addColumn<double>("dec");
        QTest::addColumn<QString>("shown");
        // Seconds are rounded to whole numbers, so 43.70 shows as 44.
        QTest::newRow("north") << 9.895472 << "+09:53:44";
        QTest::newRow("south") << -9.895472 << "-09:53:44";
        // The minus sign is kept even though the degrees are 0.
        QTest::newRow("just south of the equator") << -0.5 << "-00:30:00";
        QTest::newRow("on the equator") << 0.0 << "+00:00:00";
    }
    void objectInfoDeclinationHasItsSign()
    {
        QFETCH(double, dec);
        QFETCH(QString, shown);
        TCatalogObject object;
        object.Name = "NGC 2264";
        object.Ra = 100.245;
        object.Dec = float(dec);
        const TObjectTypes types;
        QString value;
        // Only the row captioned "LabLabDec" is read. If there is none, value stays empty and the
        // compare fails.
        for (const TInfoRow& row : ObjectInfoRows(object, types))
            if (row.Caption == "LabLabDec")
                value = row.Value;
        QCOMPARE(value, shown);
    }
};

// Runs without a GUI application object. The moc file is included because the Q_OBJECT class is
// defined in this .cpp.
QTEST_GUILESS_MAIN(TestCatalog)
#include "tst_catalog.moc"
