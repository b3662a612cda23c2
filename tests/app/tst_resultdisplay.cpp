// The texts of the results panel and the status bar: every field of a solve result in its
// format, with the user's decimal separator where the panel shows one.
#include "TestSupport.h"
#include "app/ResultDisplay.h"
#include "settings/ProgramSettings.h"
#include "solver/SolverOutput.h"

#include <QLocale>
#include <QtTest>

class TestResultDisplay : public QObject {
    Q_OBJECT

    static TSolverOutput result()
    {
        // This is a baseline solved result. RA 83.82° / 15 = 5.588 h, which is 5h 35m 16.8s; Dec
        // 0.3901° × 60 = 23.406', and 0.406' × 60 = 24.4".
        TSolverOutput r;
        r.Status = SolveStatus::Solved;
        r.RightAscension = 83.82;   // 05h35m16.8s
        r.Declination = -5.3901;    // -05°23'24.4"
        r.Rotation = 20.0234;
        r.Width = 2400;
        r.Height = 1900;
        r.PixelSize = 3.8;
        // With a pixel of 3.8 µm this scale gives 3.8 × 206.2648 / 0.97983 = 799.93 mm, close to
        // the stated 800 mm focal length.
        r.Scale = 0.97983;
        r.FOVWidth = 39;
        r.FOVHeight = 31;
        r.FocalLength = 800;
        return r;
    }

private slots:
    // localeSeparator switches the default locale to Italian, and resetting it after every test
    // keeps later tests on '.' as the separator.
    void cleanup() { QLocale::setDefault(QLocale::c()); }

    void fields()
    {
        TTestHome home;
        TProgramSettings s;
        // These settings give J2000, a decimal rotation angle and one angle mode; variants changes
        // one of them at a time.
        s.CoordType = 1;
        s.AngleMode = 1;
        s.AngleSexagesimal = false;
        const TResultFields f = ResultFields(result(), s, "mm");
        // The RA fields are whole numbers, so 16.8 s is shown rounded to 17.
        QCOMPARE(f.RaHour + f.RaMin + f.RaSec, QString("053517"));
        QCOMPARE(f.DecDeg, QString("-05"));
        QCOMPARE(f.DecMin, QString("23"));
        QCOMPARE(f.DecSec, QString("24"));
        QCOMPARE(f.ImageW, QString("2400"));
        QCOMPARE(f.ImageH, QString("1900"));
        // The scale has three decimals (0.97983 becomes 0.980), the pixel drops trailing zeros and
        // the rotation has two decimals (20.0234 becomes 20.02).
        QCOMPARE(f.Scale, QString("0.980 arcsec/px"));
        QCOMPARE(f.Pixel, QString("3.8 \u00B5m"));
        QCOMPARE(f.Rotation, QString("20.02\u00B0"));
        QCOMPARE(f.Focal, QString("800 mm"));
        QCOMPARE(f.FovW, QString("39 '"));
        QCOMPARE(f.FovH, QString("31 '"));
        QCOMPARE(f.Epoch, QString("J2000"));
    }

    // What the panel shows for values that are not known, for the other epoch, the position
    // angle and a northern declination.
    void variants_data()
    {
        QTest::addColumn<QString>("change");
        QTest::addColumn<QString>("fieldName");
        QTest::addColumn<QString>("expected");
        // A rotation, focal length or field size of zero is shown as n/a instead of a number.
        QTest::newRow("rotation 0") << "rotation0" << "Rotation" << "n/a";
        QTest::newRow("focal length 0") << "focal0" << "Focal" << "n/a";
        QTest::newRow("field width 0") << "fov0" << "FovW" << "n/a";
        QTest::newRow("field height 0") << "fov0" << "FovH" << "n/a";
        QTest::newRow("JNow") << "jnow" << "Epoch" << "JNow";
        // In AngleMode 2 the rotation 20.02 is shown as 200.02, which is 180° more.
        QTest::newRow("position angle") << "posangle" << "Rotation" << "200.02\u00B0";
        // 0.0234° × 60 = 1.404', and 0.404' × 60 = 24.2", shown as 1' 24".
        QTest::newRow("sexagesimal rotation") << "sexagesimal" << "Rotation" << "20\u00B0 01' 24\"";
        // A northern declination of 7.5 gets a plus sign and two digits of degrees.
        QTest::newRow("plus sign, two digits") << "north" << "DecDeg" << "+07";
        // The unit text passed in is appended unchanged.
        QTest::newRow("focal unit in the user's language") << "unit" << "Focal" << "800 millimetri";
    }
    void variants()
    {
        QFETCH(QString, change);
        QFETCH(QString, fieldName);
        QFETCH(QString, expected);
        TTestHome home;
        TProgramSettings s;
        s.CoordType = 1;
        s.AngleMode = 1;
        s.AngleSexagesimal = false;
        TSolverOutput r = result();
        QString unit = "mm";
        // Each change string alters just one input of the baseline result or settings.
        if (change == "rotation0")
            r.Rotation = 0;
        if (change == "focal0")
            r.FocalLength = 0;
        if (change == "fov0")
            r.FOVWidth = r.FOVHeight = 0;
        if (change == "jnow")
            s.CoordType = 2;
        if (change == "posangle")
            s.AngleMode = 2;
        if (change == "sexagesimal")
            s.AngleSexagesimal = true;
        if (change == "north")
            r.Declination = 7.5;
        if (change == "unit")
            unit = "millimetri";
        const TResultFields f = ResultFields(r, s, unit);
        // The field under test is looked up by name; a name missing from this map would compare an
        // empty string.
        const QMap<QString, QString> byName = {{"Rotation", f.Rotation}, {"Focal", f.Focal}, {"FovW", f.FovW},
                                               {"FovH", f.FovH}, {"Epoch", f.Epoch}, {"DecDeg", f.DecDeg}};
        QCOMPARE(byName.value(fieldName), expected);
    }

    // Focal length = pixel (um) x 206.2648 / scale ("/px), rounded to the millimetre.
    void focalFromScale_data()
    {
        QTest::addColumn<double>("scale");
        QTest::addColumn<double>("pixel");
        QTest::addColumn<int>("focal");
        // 3.8 x 206.2648 / 87.67 = 8.940 mm
        QTest::newRow("8.94 mm shows 9") << 87.67 << 3.8 << 9;
        // 7.4 x 206.2648 / 1.5264 = 999.97 mm
        QTest::newRow("a 1000 mm sample") << 1.5264 << 7.4 << 1000;
        // 3.8 x 206.2648 / 0.97983 = 799.93 mm
        QTest::newRow("800 mm") << 0.97983 << 3.8 << 800;
        // 5.0 x 206.2648 / 2.0 = 515.66 mm
        QTest::newRow("half way up") << 2.0 << 5.0 << 516;
        // 5.0 x 206.2648 / 2.11 = 488.78 mm
        QTest::newRow("up from .78") << 2.11 << 5.0 << 489;
        // 5.0 x 206.2648 / 2.0 = 515.66 mm; 5.0 x 206.2648 / 2.05 = 503.08 mm
        QTest::newRow("down from .08") << 2.05 << 5.0 << 503;
        // A scale of zero is expected to give 0.
        QTest::newRow("no scale") << 0.0 << 3.8 << 0;
    }
    void focalFromScale()
    {
        QFETCH(double, scale);
        QFETCH(double, pixel);
        QFETCH(int, focal);
        QCOMPARE(FocalFromScale(scale, pixel), focal);
    }

    void solvedStatus_data()
    {
        QTest::addColumn<bool>("fromLog");
        QTest::addColumn<QString>("expected");
        QTest::newRow("fresh solve") << false << "Solved in 2.7 seconds";
        QTest::newRow("from the log") << true << "Solved before: answer from the solve log";
    }
    void solvedStatus()
    {
        QFETCH(bool, fromLog);
        QFETCH(QString, expected);
        TSolverOutput r = result();
        // 2700 ms fills the <Seconds> placeholder as 2.7.
        r.SolvedTime = 2700;
        r.Origin = fromLog ? TSolveOrigin::Log : TSolveOrigin::Solver;
        // A result from the log ignores the seconds and returns the second text unchanged.
        QCOMPARE(SolvedStatusText(r, "Solved in <Seconds> seconds", "Solved before: answer from the solve log"),
                 expected);
    }

    void pixelSize_data()
    {
        QTest::addColumn<double>("pixel");
        QTest::addColumn<QString>("expected");
        // At most two decimals are shown and trailing zeros are dropped, so 10.0 becomes "10" and
        // 5.4321 becomes "5.43".
        QTest::newRow("10.00") << 10.0 << "10";
        QTest::newRow("3.80") << 3.8 << "3.8";
        QTest::newRow("4.00") << 4.0 << "4";
        QTest::newRow("4.25") << 4.25 << "4.25";
        QTest::newRow("two decimals at most") << 5.4321 << "5.43";
        QTest::newRow("0") << 0.0 << "0";
        QTest::newRow("100") << 100.0 << "100";
    }
    void pixelSize()
    {
        QFETCH(double, pixel);
        QFETCH(QString, expected);
        QCOMPARE(PixelSizeText(pixel), expected);
    }

    // The panel's numbers follow the user's locale; the whole-number fields do not change.
    void localeSeparator()
    {
        QLocale::setDefault(QLocale(QLocale::Italian, QLocale::Italy));
        TTestHome home;
        TProgramSettings s;
        s.AngleMode = 1;
        const TResultFields f = ResultFields(result(), s, "mm");
        QCOMPARE(f.Scale, QString("0,980 arcsec/px"));
        QCOMPARE(f.Pixel, QString("3,8 \u00B5m"));
        QCOMPARE(f.Rotation, QString("20,02\u00B0"));
        // A whole pixel size shows no separator at all, while the seconds text keeps its one
        // decimal and uses the locale's comma (12345 ms becomes 12,3).
        QCOMPARE(PixelSizeText(10.0), QString("10"));
        QCOMPARE(SecondsText(12345), QString("12,3"));
    }

    void seconds_data()
    {
        QTest::addColumn<int>("ms");
        QTest::addColumn<QString>("expected");
        QTest::newRow("zero") << 0 << "0.0";
        // Seconds always carry one decimal, so 2260 ms (2.26 s) becomes 2.3.
        QTest::newRow("rounded") << 2260 << "2.3";
        QTest::newRow("a minute") << 61000 << "61.0";
    }
    void seconds()
    {
        QFETCH(int, ms);
        QFETCH(QString, expected);
        QCOMPARE(SecondsText(ms), expected);
    }

    void mountPosition()
    {
        // The mount position shows 83.82° as 05:35:17 and -5.3901° as -05:23:24, with colons and
        // rounded seconds.
        QCOMPARE(MountPositionText("Mount connected:  RA <RA> - Dec <Dec>", 83.82, -5.3901),
                 QString("Mount connected:  RA 05:35:17 - Dec -05:23:24"));
        // Placeholders in any letter case, every occurrence; no plus sign for the mount.
        QCOMPARE(MountPositionText("<ra>/<DEC>/<Ra>", 0, 45.5), QString("00:00:00/45:30:00/00:00:00"));
    }
};

QTEST_MAIN(TestResultDisplay)
#include "tst_resultdisplay.moc"
