// The solver command built from the template: scale bounds, placeholders, the position
// hint, quoting of paths, and the clean-up of the previous run.
#include "TestSupport.h"
#include "settings/ProgramSettings.h"
#include "solver/Solver.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QtTest>

class TestSolverCommand : public QObject {
    Q_OBJECT

    struct Built {
        QString Executable, Arguments, Staged, Work;
        bool Near = false;
    };
    static Built build(TSolver& solver, bool near, bool deleteStaged = true)
    {
        Built b;
        b.Near = near;
        solver.BuildCommandLine(deleteStaged, b.Near, b.Executable, b.Arguments, b.Staged, b.Work);
        return b;
    }

private slots:
    void scaleBounds_data()
    {
        QTest::addColumn<int>("focal");
        QTest::addColumn<double>("pixel");
        QTest::addColumn<double>("low");
        QTest::addColumn<double>("high");
        // Default optics: 1.5264 "/px.
        QTest::newRow("1000mm 7.4um") << 1000 << 7.4 << 1.5 << 1.6;
        QTest::newRow("135mm 3.8um") << 135 << 3.8 << 5.5 << 6.1;
        // 1.0 "/px exactly: one-decimal rounding would put the low bound on the scale.
        QTest::newRow("window kept open at 1.0") << 2063 << 10.0 << 0.9 << 1.1;
        // 0.4 "/px: rounding would close the window to 0.4..0.4.
        QTest::newRow("window kept open at 0.4") << 1900 << 3.685 << 0.3 << 0.5;
    }
    void scaleBounds()
    {
        QFETCH(int, focal);
        QFETCH(double, pixel);
        QFETCH(double, low);
        QFETCH(double, high);
        TTestHome home;
        TProgramSettings settings;
        TSolver solver(settings);
        QVERIFY(solver.ComputeScaleBounds(focal, pixel));
        QCOMPARE(solver.ScaleLow, low);
        QCOMPARE(solver.ScaleHigh, high);
    }

    void scaleBoundsRefuseZeroFocal()
    {
        TTestHome home;
        TProgramSettings settings;
        TSolver solver(settings);
        solver.ScaleLow = 1.25;
        QVERIFY(!solver.ComputeScaleBounds(0, 7.4));
        QCOMPARE(solver.ScaleLow, 1.25);
    }

    void defaultTemplate()
    {
        TTestHome home;
        TProgramSettings settings;
        TSolver solver(settings);
        solver.ImageWidth = 1600;
        solver.ImageHeight = 1200;
        solver.ScaleLow = 1.2;
        solver.ScaleHigh = 1.3;
        const Built b = build(solver, false);
        const QString root = home.DataFolder() + "/Astrometry/";
        QCOMPARE(b.Executable, root + "bin/bash");
        QCOMPARE(b.Work, root + "temp");
        QCOMPARE(b.Staged, root + "temp/stars.fit");
        QCOMPARE(settings.SolverLogFile, root + "temp/stars.log");
        QCOMPARE(b.Arguments,
                 "--login -c \"/usr/bin/solve-field --config " + root + "etc/astrometry.cfg"
                 " -p -O -U none -B none -R none -M none -N none -C " + root + "temp/abort"
                 " --crpix-center -z 2 --objs 100 -u arcsecperpix -L 1.2000 -H 1.3000 " +
                     root + "temp/stars.fit > " + root + "temp/stars.log 2>&1\"");
    }

    void nearHint_data()
    {
        QTest::addColumn<double>("ra");
        QTest::addColumn<double>("dec");
        QTest::addColumn<double>("radius");
        QTest::addColumn<bool>("nearOut");
        QTest::addColumn<QString>("fragment");
        QTest::newRow("usable") << 83.82 << -5.39 << 5.0 << true
                                << "-H 1.3000  --ra 83.8200000000 --dec -5.3900000000 --radius 5.000 /";
        QTest::newRow("radius 0 still near") << 10.5 << 20.25 << 0.0 << true << "--radius 0.000 ";
        QTest::newRow("dec 0 is blind") << 10.5 << 0.0 << 5.0 << false << "-H 1.3000 /";
        QTest::newRow("ra 0 is blind") << 0.0 << 20.0 << 5.0 << false << "-H 1.3000 /";
        QTest::newRow("negative radius is blind") << 10.5 << 20.0 << -1.0 << false << "-H 1.3000 /";
    }
    void nearHint()
    {
        QFETCH(double, ra);
        QFETCH(double, dec);
        QFETCH(double, radius);
        QFETCH(bool, nearOut);
        QFETCH(QString, fragment);
        TTestHome home;
        TProgramSettings settings;
        settings.NearRA = ra;
        settings.NearDec = dec;
        settings.NearRadius = radius;
        TSolver solver(settings);
        solver.ScaleLow = 1.2;
        solver.ScaleHigh = 1.3;
        const Built b = build(solver, true);
        QCOMPARE(b.Near, nearOut);
        QVERIFY2(b.Arguments.contains(fragment), qPrintable(b.Arguments));
        QVERIFY(!b.Arguments.contains("<NearCoords>", Qt::CaseInsensitive));
    }

    void placeholdersIgnoreCaseAndSizeSelectsDownsampling_data()
    {
        QTest::addColumn<int>("width");
        QTest::addColumn<int>("height");
        QTest::addColumn<QString>("downsample");
        QTest::newRow("2000 x 2000") << 2000 << 2000 << "-z 2";
        QTest::newRow("2001 wide") << 2001 << 100 << "-z 4";
        QTest::newRow("2001 high") << 100 << 2001 << "-z 4";
        QTest::newRow("no header yet") << 0 << 0 << "-z 2";
    }
    void placeholdersIgnoreCaseAndSizeSelectsDownsampling()
    {
        QFETCH(int, width);
        QFETCH(int, height);
        QFETCH(QString, downsample);
        TTestHome home;
        TProgramSettings settings;
        settings.CmdLine = "<localappdata>/Astrometry/bin/bash -c \"solve-field <downsample> "
                           "-L <l> -H <h> <nearcoords> <filename>\"";
        settings.EnsureSolverCommand();
        TSolver solver(settings);
        solver.ImageWidth = width;
        solver.ImageHeight = height;
        solver.ScaleLow = 2;
        solver.ScaleHigh = 3;
        const Built b = build(solver, false);
        QCOMPARE(b.Executable, home.DataFolder() + "/Astrometry/bin/bash");
        QVERIFY2(b.Arguments.startsWith("-c \"solve-field " + downsample + " -L 2.0000 -H 3.0000 " +
                                        home.DataFolder() + "/Astrometry/temp/stars.fit"),
                 qPrintable(b.Arguments));
    }

    void hintPlaceholderWithoutBlankStaysWhenBlind()
    {
        TTestHome home;
        TProgramSettings settings;
        settings.CmdLine = "<LocalAppData>/Astrometry/bin/bash -c \"solve-field <NearCoords>\"";
        settings.EnsureSolverCommand();
        TSolver solver(settings);
        const Built b = build(solver, false);
        QVERIFY2(b.Arguments.startsWith("-c \"solve-field <NearCoords>"), qPrintable(b.Arguments));
    }

    void templateEditTakesEffectAtNextBuild()
    {
        TTestHome home;
        TProgramSettings settings;
        TSolver solver(settings);
        QVERIFY(build(solver, false).Arguments.contains("--objs 100"));
        settings.CmdLine.replace("--objs 100", "--objs 50");
        QVERIFY(build(solver, false).Arguments.contains("--objs 50"));
    }

    void previousRunOutputsAreRemoved()
    {
        TTestHome home;
        TProgramSettings settings;
        TSolver solver(settings);
        const QString work = home.DataFolder() + "/Astrometry/temp";
        QVERIFY(QDir().mkpath(work));
        settings.SolverCancelFile = work + "/abort";
        const QStringList names = {"stars.fit", "stars.axy", "stars.solved", "stars.wcs",
                                   "stars.log", "abort"};
        const auto touchAll = [&] {
            for (const QString& n : names) {
                QFile f(work + '/' + n);
                QVERIFY(f.open(QIODevice::WriteOnly));
            }
        };
        touchAll();
        build(solver, false, /*deleteStaged=*/false);
        QVERIFY(QFile::exists(work + "/stars.fit"));
        for (const QString& n : names.mid(1))
            QVERIFY2(!QFile::exists(work + '/' + n), qPrintable(n));
        touchAll();
        build(solver, false, /*deleteStaged=*/true);
        QVERIFY(!QFile::exists(work + "/stars.fit"));
    }

    // The shell must see each path as one word, whatever characters the folder holds.
    void pathsReachTheShellIntact_data()
    {
        QTest::addColumn<QString>("folder");
        QTest::newRow("blanks") << "my sky images";
        QTest::newRow("single quote") << "Ori'on";
        QTest::newRow("double quote and backslash") << "a \"b\" c\\d";
        QTest::newRow("shell characters") << "$(touch pwned) `x` ; & |";
        QTest::newRow("non-ASCII letters") << "Sternwarte Jäger ½ 天文";
    }
    void pathsReachTheShellIntact()
    {
        QFETCH(QString, folder);
        TTestHome home;
        const QString local = home.Path() + '/' + folder;
        QVERIFY(QDir().mkpath(local + "/Astrometry/temp"));
        TProgramSettings settings;
        settings.LocalAppDataFolder = local;
        settings.CmdLine = "<LocalAppData>/Astrometry/bin/bash --login -c "
                           "\"printf '%s\\n' -C cancel <FileName> <LocalAppData>/x\"";
        settings.EnsureSolverCommand();
        settings.ComputeFolders();
        TSolver solver(settings);
        const Built b = build(solver, false);
        QCOMPARE(b.Executable, local + "/Astrometry/bin/bash");

        QProcess shell;
        shell.setWorkingDirectory(home.Path());
        shell.start("/bin/bash", SplitShellWords(b.Arguments));
        QVERIFY(shell.waitForFinished(10000));
        QCOMPARE(shell.exitCode(), 0);
        QFile log(settings.SolverLogFile);
        QVERIFY2(log.open(QIODevice::ReadOnly), qPrintable(settings.SolverLogFile));
        const QStringList words = QString::fromUtf8(log.readAll()).split('\n', Qt::SkipEmptyParts);
        QCOMPARE(words, QStringList({"-C", b.Work + "/abort", b.Staged, local + "/x"}));
        QVERIFY(!QFile::exists(home.Path() + "/pwned"));
    }

    void splitShellWords_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QStringList>("words");
        QTest::newRow("plain") << "a  b\tc" << QStringList{"a", "b", "c"};
        QTest::newRow("double quoted") << "--login -c \"x y > 'z w'\"" << QStringList{"--login", "-c", "x y > 'z w'"};
        QTest::newRow("escapes in double quotes") << "\"a\\\"b\\\\c\\d\"" << QStringList{"a\"b\\c\\d"};
        QTest::newRow("single quoted") << "'a \"b' c" << QStringList{"a \"b", "c"};
        QTest::newRow("joined parts") << "a'b c'\"d\"" << QStringList{"ab cd"};
        QTest::newRow("empty quoted word") << "\"\" x" << QStringList{"", "x"};
    }
    void splitShellWords()
    {
        QFETCH(QString, text);
        QFETCH(QStringList, words);
        QCOMPARE(SplitShellWords(text), words);
    }
};

QTEST_GUILESS_MAIN(TestSolverCommand)
#include "tst_solvercommand.moc"
