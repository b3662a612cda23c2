// The solver command built from the template: scale bounds, placeholders, the position
// hint, and paths that reach the solver unchanged wherever the template puts them.
#include "TestSupport.h"
#include "settings/ProgramSettings.h"
#include "solver/Solver.h"
#include "solver/SolverCommand.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QtTest>

namespace {

// Every case shares the scale bounds 1.2 and 1.3 and a work folder under the given data root;
// tests set image size, near hint or other scales on the returned copy. Per the expected commands,
// the bounds are written with four decimals, as -L 1.2000 -H 1.3000.
TSolverCommandInput input(const QString& tmpl, const QString& local)
{
    TSolverCommandInput in;
    in.Template = tmpl;
    in.LocalAppData = local;
    in.WorkFolder = local + "/Astrometry/temp";
    in.ScaleLow = 1.2;
    in.ScaleHigh = 1.3;
    return in;
}

}  // namespace

class TestSolverCommand : public QObject {
    Q_OBJECT

private slots:
    // Each row is focal length in mm, pixel size in um, and the expected one-decimal low and high
    // bounds. For example, 135 mm with 3.8 um is about 5.81 "/px, searched from 5.5 to 6.1. The
    // last two rows sit almost exactly on 1.0 and 0.4 "/px.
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
    // ComputeScaleBounds reports success and stores the bounds on the solver itself, where the
    // command builder later reads ScaleLow and ScaleHigh.
    void scaleBounds()
    {
        QFETCH(int, focal);
        QFETCH(double, pixel);
        QFETCH(double, low);
        QFETCH(double, high);
        TTestHome home;
        TProgramSettings settings;
        TSolver solver(settings, nullptr);
        QVERIFY(solver.ComputeScaleBounds(focal, pixel));
        QCOMPARE(solver.ScaleLow, low);
        QCOMPARE(solver.ScaleHigh, high);
    }

    // A zero focal length is refused, and the preset 1.25 shows that the earlier ScaleLow is left
    // as it was rather than overwritten.
    void scaleBoundsRefuseZeroFocal()
    {
        TTestHome home;
        TProgramSettings settings;
        TSolver solver(settings, nullptr);
        solver.ScaleLow = 1.25;
        QVERIFY(!solver.ComputeScaleBounds(0, 7.4));
        QCOMPARE(solver.ScaleLow, 1.25);
    }

    // The default template takes no path into the command text. The text refers to the positional
    // words ${1} staged image, ${2} cancel file, ${3} log and ${4} data root, which follow the $0
    // name as separate arguments. The 1600 x 1200 size keeps downsampling at -z 2.
    void defaultTemplate()
    {
        const QString local = "/home/u/.local/share";
        TSolverCommandInput in = input(DefaultCmdLine, local);
        in.ImageWidth = 1600;
        in.ImageHeight = 1200;
        const TSolverCommand c = BuildSolverCommand(in);
        const QString work = local + "/Astrometry/temp";
        QCOMPARE(c.Executable, local + "/Astrometry/bin/bash");
        QCOMPARE(c.StagedImage, work + "/stars.fit");
        QCOMPARE(c.LogFile, work + "/stars.log");
        QCOMPARE(c.CancelFile, work + "/abort");
        QCOMPARE(c.Arguments,
                 QStringList({"--login", "-c",
                              "/usr/bin/solve-field --config \"${4}\"/Astrometry/etc/astrometry.cfg"
                              " -p -O -U none -B none -R none -M none -N none -C \"${2}\""
                              " --crpix-center -z 2 --objs 100 -u arcsecperpix -L 1.2000 -H 1.3000"
                              " \"${1}\" > \"${3}\" 2>&1",
                              "orvane-solve", c.StagedImage, c.CancelFile, c.LogFile, local}));
    }

    // A hint is dropped, with c.Near false, when RA or Dec is exactly 0 or the radius is negative;
    // a zero radius still counts. Coordinates get ten decimals and the radius three. When the hint
    // is dropped, the fragment shows the placeholder gone with a single blank left before the
    // closing quote.
    void nearHint_data()
    {
        QTest::addColumn<double>("ra");
        QTest::addColumn<double>("dec");
        QTest::addColumn<double>("radius");
        QTest::addColumn<bool>("nearOut");
        QTest::addColumn<QString>("fragment");
        QTest::newRow("usable") << 83.82 << -5.39 << 5.0 << true
                                << "-H 1.3000  --ra 83.8200000000 --dec -5.3900000000 --radius 5.000 \"";
        QTest::newRow("radius 0 still near") << 10.5 << 20.25 << 0.0 << true << "--radius 0.000 ";
        QTest::newRow("dec 0 is blind") << 10.5 << 0.0 << 5.0 << false << "-H 1.3000 \"";
        QTest::newRow("ra 0 is blind") << 0.0 << 20.0 << 5.0 << false << "-H 1.3000 \"";
        QTest::newRow("negative radius is blind") << 10.5 << 20.0 << -1.0 << false << "-H 1.3000 \"";
    }
    // Arguments[2] is the text after -c, because the default template starts with --login. The
    // placeholder must never survive in any letter case.
    void nearHint()
    {
        QFETCH(double, ra);
        QFETCH(double, dec);
        QFETCH(double, radius);
        QFETCH(bool, nearOut);
        QFETCH(QString, fragment);
        TSolverCommandInput in = input(DefaultCmdLine, "/l");
        in.Near = true;
        in.NearRA = ra;
        in.NearDec = dec;
        in.NearRadius = radius;
        const TSolverCommand c = BuildSolverCommand(in);
        QCOMPARE(c.Near, nearOut);
        QVERIFY2(c.Arguments[2].contains(fragment), qPrintable(c.Arguments[2]));
        QVERIFY(!c.Arguments[2].contains("<NearCoords>", Qt::CaseInsensitive));
    }

    // Only a side above 2000 px switches to -z 4. An unknown size (0 x 0) keeps -z 2, and
    // lower-case placeholders are replaced like their mixed-case forms.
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
        TSolverCommandInput in = input("<localappdata>/Astrometry/bin/bash -c \"solve-field <downsample> "
                                       "-L <l> -H <h> <nearcoords> <filename>\"", "/l");
        in.ImageWidth = width;
        in.ImageHeight = height;
        in.ScaleLow = 2;
        in.ScaleHigh = 3;
        const TSolverCommand c = BuildSolverCommand(in);
        QCOMPARE(c.Executable, QString("/l/Astrometry/bin/bash"));
        // Without --login the command text is Arguments[1], and the builder appends the redirect
        // into ${3} after the file word.
        QCOMPARE(c.Arguments[1], "solve-field " + downsample + " -L 2.0000 -H 3.0000 \"${1}\" > \"${3}\" 2>&1");
    }

    // A <NearCoords> not followed by a blank is left as written in a blind command, unlike the
    // default template's placeholder.
    void hintPlaceholderWithoutBlankStaysWhenBlind()
    {
        const TSolverCommand c = BuildSolverCommand(
            input("<LocalAppData>/Astrometry/bin/bash -c \"solve-field <NearCoords>\"", "/l"));
        QVERIFY2(c.Arguments[1].startsWith("solve-field <NearCoords>"), qPrintable(c.Arguments[1]));
    }

    // Whatever the template does with a path placeholder and whatever characters the path
    // holds, the real shell sees each path as one unchanged word and runs nothing of it.
    void pathsReachTheShellIntact_data()
    {
        QTest::addColumn<QString>("folder");
        QTest::addColumn<QString>("tmpl");
        // The folders carry blanks, both quote kinds, a backslash, command substitution, shell
        // operators and non-ASCII letters. Crossed with four templates, this gives twenty rows.
        const QStringList folders = {"my sky images", "Ori'on", "a \"b\" c\\d",
                                     "$(touch pwned) `touch pwned2` ; & |", "Sternwarte Jäger ½ 天文"};
        const QStringList templates = {
            // inside the double-quoted command text, as the default template has it
            "<LocalAppData>/Astrometry/bin/bash --login -c \"printf '%s\\n' -C cancel <FileName> <LocalAppData>/x\"",
            // outside any quotes of the command text
            "<LocalAppData>/Astrometry/bin/bash -c 'printf \"%s\\n\" -C cancel <FileName> <LocalAppData>/x'",
            // inside single quotes of the command text
            "<LocalAppData>/Astrometry/bin/bash -c \"printf '%s\\n' -C cancel '<FileName>' '<LocalAppData>/x'\"",
            // inside double quotes of the command text
            "<LocalAppData>/Astrometry/bin/bash -c 'printf \"%s\\n\" -C cancel \"<FileName>\" \"<LocalAppData>\"/x'"};
        for (int f = 0; f < folders.size(); ++f)
            for (int t = 0; t < templates.size(); ++t)
                QTest::addRow("folder %d, template %d", f, t) << folders[f] << templates[t];
    }
    // The built arguments run in the real /bin/bash, with the home as working directory. printf
    // writes each word it receives on its own line into the log that the builder's redirect names.
    // The word after -C comes out as the cancel file, and the two marker files would exist only if
    // a backtick or $() had been run.
    void pathsReachTheShellIntact()
    {
        QFETCH(QString, folder);
        QFETCH(QString, tmpl);
        TTestHome home;
        const QString local = home.Path() + '/' + folder;
        QVERIFY(QDir().mkpath(local + "/Astrometry/temp"));
        const TSolverCommand c = BuildSolverCommand(input(tmpl, local));
        QCOMPARE(c.Executable, local + "/Astrometry/bin/bash");

        QProcess shell;
        shell.setWorkingDirectory(home.Path());
        shell.start("/bin/bash", c.Arguments);
        QVERIFY(shell.waitForFinished(10000));
        QCOMPARE(shell.exitCode(), 0);
        QFile log(c.LogFile);
        QVERIFY2(log.open(QIODevice::ReadOnly), qPrintable(c.LogFile));
        const QStringList words = QString::fromUtf8(log.readAll()).split('\n', Qt::SkipEmptyParts);
        // Exactly four words means no path was split at its blanks or joined with a neighbour.
        QCOMPARE(words, QStringList({"-C", c.CancelFile, c.StagedImage, local + "/x"}));
        QVERIFY(!QFile::exists(home.Path() + "/pwned"));
        QVERIFY(!QFile::exists(home.Path() + "/pwned2"));
    }

    // The rows fix the splitting rules. Blanks and tabs separate words, and single quotes keep
    // everything literal. Inside double quotes a backslash escapes only a quote or backslash, so
    // \d stays two characters. Touching quoted and unquoted parts form one word, and an empty
    // quoted pair still yields an empty word.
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
