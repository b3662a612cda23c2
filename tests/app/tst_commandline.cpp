// The command-line modes: what each argument list selects, and the result file's exact form.
#include "TestSupport.h"
#include "app/CommandLine.h"
#include "app/MainTexts.h"
#include "app/SolveFileCall.h"
#include "settings/ProgramSettings.h"
#include "solver/SolverOutput.h"

#include <QFile>
#include <QLocale>
#include <QtTest>

// Checks the command-line layer: how ParseCommandLine turns an argument list into a mode and
// optional numbers, how locale-dependent decimals are read, and the exact bytes that
// WriteSolveResultFile and ReportSolveFailure leave for the calling program.
class TestCommandLine : public QObject {
    Q_OBJECT
private slots:
    // After "/solvefile", the file and the result path, the optional positions are focal, pixel,
    // R.A., Dec. and radius, in that order, as the "everything" row shows. An empty string or a
    // value that does not convert leaves its field at 0. Mode 2 needs both the file and the result
    // path; with fewer arguments the mode stays 0.
    void solveFileArguments_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<int>("mode");
        QTest::addColumn<int>("focal");
        QTest::addColumn<double>("pixel");
        QTest::addColumn<double>("ra");
        QTest::addColumn<double>("dec");
        QTest::addColumn<double>("radius");
        QTest::newRow("file and result only") << QStringList{"/solvefile", "a.fit", "r.txt"} << 2 << 0 << 0.0 << 0.0 << 0.0 << 0.0;
        QTest::newRow("zeros mean the settings") << QStringList{"/solvefile", "a.fit", "r.txt", "0", "0"} << 2 << 0 << 0.0 << 0.0 << 0.0 << 0.0;
        QTest::newRow("everything") << QStringList{"/solvefile", "a.fit", "r.txt", "800", "3.8", "83.82", "-5.39", "5"}
                                    << 2 << 800 << 3.8 << 83.82 << -5.39 << 5.0;
        QTest::newRow("capitals") << QStringList{"/SolveFile", "a.fit", "r.txt", "135"} << 2 << 135 << 0.0 << 0.0 << 0.0 << 0.0;
        // Pixel and coordinates are kept to four decimals: 3.76549 becomes 3.7655 and 10.123449
        // becomes 10.1234.
        QTest::newRow("four decimals") << QStringList{"/solvefile", "a.fit", "r.txt", "", "3.76549", "10.123449"}
                                       << 2 << 0 << 3.7655 << 10.1234 << 0.0 << 0.0;
        // Focal length is an int, so 999.6 is rounded to the nearest whole number, 1000, not
        // truncated to 999.
        QTest::newRow("focal length with decimals is rounded")
            << QStringList{"/solvefile", "a.fit", "r.txt", "999.6"} << 2 << 1000 << 0.0 << 0.0 << 0.0 << 0.0;
        QTest::newRow("focal length with a zero decimal")
            << QStringList{"/solvefile", "a.fit", "r.txt", "1000.0", "3.8"} << 2 << 1000 << 3.8 << 0.0 << 0.0 << 0.0;
        // "12x" and "abc" fail to convert and the empty R.A. is skipped, but the later positions
        // still count: 45 lands in Dec. and 2 in radius.
        QTest::newRow("what does not convert is ignored")
            << QStringList{"/solvefile", "a.fit", "r.txt", "12x", "abc", "", "45", "2"} << 2 << 0 << 0.0 << 0.0 << 45.0 << 2.0;
        QTest::newRow("one argument only is interactive") << QStringList{"/solvefile", "a.fit"} << 0 << 0 << 0.0 << 0.0 << 0.0 << 0.0;
        QTest::newRow("nothing") << QStringList{} << 0 << 0 << 0.0 << 0.0 << 0.0 << 0.0;
    }
    // FirstSettingsDone is set and the button flag is passed as true, so none of the refusals
    // tested in modesThatNeedSomething can apply; every row must return GoOn.
    void solveFileArguments()
    {
        QFETCH(QStringList, args);
        QFETCH(int, mode);
        QFETCH(int, focal);
        QFETCH(double, pixel);
        QFETCH(double, ra);
        QFETCH(double, dec);
        QFETCH(double, radius);
        TTestHome home;
        TProgramSettings settings;
        settings.FirstSettingsDone = true;
        TCommandLine command;
        QCOMPARE(ParseCommandLine(args, settings, command, true, HeadlessTeller()), int(ParseResult::GoOn));
        QCOMPARE(command.CommandMode, mode);
        QCOMPARE(command.CommandFocal, focal);
        QCOMPARE(command.CommandPixel, pixel);
        QCOMPARE(command.NearRA, ra);
        QCOMPARE(command.NearDec, dec);
        QCOMPARE(command.NearRadius, radius);
        // The file and output are checked only in mode 2, because the shorter rows have no args[2]
        // to index.
        if (mode == 2) {
            QCOMPARE(command.CommandFile, args[1]);
            QCOMPARE(command.CommandOutput, args[2]);
        }
    }

    // Under a German default locale, "3,8" must read as 3.8 and a dot must still be accepted. The
    // previous default is restored so that later tests see their usual locale.
    void localeDecimalSeparator()
    {
        const QLocale before;
        QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
        double v = 0;
        QVERIFY(ParseFixedArgument("3,8", v));
        QCOMPARE(v, 3.8);
        QVERIFY(ParseFixedArgument("-5.39", v));
        QCOMPARE(v, -5.39);
        QLocale::setDefault(before);
    }

    // Result codes as the rows expect them: 1 when a precondition refuses (with a message whose
    // lines are split by a single \r), 0 when "/solve" may go on, 2 for the settings mode and 3
    // for the index wizard. The last two show no message even before the first settings.
    void modesThatNeedSomething_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<int>("camera");
        QTest::addColumn<QString>("mount");
        QTest::addColumn<bool>("button");
        QTest::addColumn<bool>("firstDone");
        QTest::addColumn<int>("result");
        QTest::addColumn<QString>("message");
        QTest::newRow("solve without camera") << QStringList{"/solve"} << 0 << "m" << true << true << 1 << "Camera not configured.\rCheck Orvane's 'Settings' menu.";
        QTest::newRow("solve without mount") << QStringList{"/solve"} << 2 << "" << true << true << 1 << "Mount not configured.\rCheck Orvane's 'Settings' menu.";
        QTest::newRow("solve with the button off") << QStringList{"/solve"} << 2 << "m" << false << true << 1 << "'Click & Plate solve' button disabled.\rCheck Orvane's 'Settings' menu.";
        QTest::newRow("solve before first settings") << QStringList{"/solve"} << 2 << "m" << true << false << 1 << "You need to make the first settings.\rCheck Orvane's 'Settings' menu.";
        QTest::newRow("solve ready") << QStringList{"/solve"} << 2 << "m" << true << true << 0 << "";
        QTest::newRow("solvefile before first settings") << QStringList{"/solvefile", "a", "b"} << 0 << "" << true << false << 1 << "You need to make the first settings.\rCheck Orvane's 'Settings' menu.";
        QTest::newRow("settings only") << QStringList{"/SFSETTINGS"} << 0 << "" << true << false << 2 << "";
        QTest::newRow("index wizard") << QStringList{"/sfindex"} << 0 << "" << true << false << 3 << "";
    }
    void modesThatNeedSomething()
    {
        QFETCH(QStringList, args);
        QFETCH(int, camera);
        QFETCH(QString, mount);
        QFETCH(bool, button);
        QFETCH(bool, firstDone);
        QFETCH(int, result);
        QFETCH(QString, message);
        TTestHome home;
        TScriptedMessageBox box;
        TProgramSettings settings;
        settings.CameraType = camera;
        settings.Mount = mount;
        settings.FirstSettingsDone = firstDone;
        TCommandLine command;
        QCOMPARE(ParseCommandLine(args, settings, command, button, box.Teller()), result);
        // A message is shown exactly when the row expects one: an empty expected text means no
        // message at all.
        QCOMPARE(box.Messages.isEmpty(), message.isEmpty());
        if (!message.isEmpty())
            QCOMPARE(box.Messages.first().Text, message);
    }

    // Expected lines, each ending in CRLF: OK, R.A. and Dec. with ten decimals, two whole numbers,
    // scale at two decimals (1.53), rotation at two decimals with its sign (-0.00) and focal
    // length. The values 40 and 30 agree with width or height times scale, in arcminutes, without
    // the fraction: 1600 × 1.52641 = 2442 arcseconds, or about 40.7 arcminutes.
    void resultFile()
    {
        TTestHome home;
        TSolverOutput r;
        r.RightAscension = 83.8220833333333;
        r.Declination = -5.39111;
        r.Width = 1600;
        r.Height = 1200;
        r.Scale = 1.52641;
        r.Rotation = -0.004;
        r.FocalLength = 1000;
        const QString path = home.Path() + "/r.txt";
        QVERIFY(WriteSolveResultFile(path, r));
        QFile f(path);
        QVERIFY(f.open(QIODevice::ReadOnly));
        QCOMPARE(f.readAll(), QByteArray("OK\r\n83.8220833333\r\n-5.3911100000\r\n40\r\n30\r\n1.53\r\n-0.00\r\n1000\r\n"));
    }

    // A translated window writes the same first words: the calling program parses them, and
    // the overwrite protection of the next call recognises the file as the program's own.
    void resultWordsStayFixed_data()
    {
        QTest::addColumn<bool>("solved");
        QTest::addColumn<QByteArray>("firstLine");
        QTest::newRow("solved") << true << QByteArray("OK");
        QTest::newRow("failed") << false << QByteArray("ERROR");
    }
    // The text source translates only "OK" and "ERROR" and returns false for every other key. The
    // source is cleared before the comparisons run, so a failing QCOMPARE cannot leave the
    // translation installed for later tests.
    void resultWordsStayFixed()
    {
        QFETCH(bool, solved);
        QFETCH(QByteArray, firstLine);
        TTestHome home;
        TScriptedMessageBox box;
        SetMainTextSource([](const QString& key, QString& text) {
            if (key == "OK")
                text = QStringLiteral("VA BENE");
            else if (key == "ERROR")
                text = QStringLiteral("ERRORE");
            else
                return false;
            return true;
        });
        const QString image = home.Path() + "/image.fits";
        QFile imageFile(image);
        QVERIFY(imageFile.open(QIODevice::WriteOnly));
        // Gives ResultPathRefusal an existing image file to set against the result path.
        imageFile.write("SIMPLE");
        imageFile.close();
        const QString path = home.Path() + "/r.txt";
        TSolverOutput r;
        r.RightAscension = 10;
        r.Declination = 20;
        if (solved)
            QVERIFY(WriteSolveResultFile(path, r));
        else
            ReportSolveFailure(SolveStatus::NotSolved, "Cannot solve image file.", path, box.Teller());
        QFile f(path);
        QVERIFY(f.open(QIODevice::ReadOnly));
        const QByteArray written = f.readLine().trimmed();
        f.close();
        // An empty refusal means the file just written is accepted as the program's own and may be
        // overwritten.
        QCOMPARE(ResultPathRefusal(image, path), QString());
        // A file written by an earlier version in the window's language is ours as well.
        QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(solved ? "VA BENE\r\n" : "ERRORE\r\n");
        f.close();
        const QString earlier = ResultPathRefusal(image, path);
        // Someone else's file stays refused.
        QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write("my notes\r\n");
        f.close();
        const QString foreign = ResultPathRefusal(image, path);
        SetMainTextSource({});
        QCOMPARE(written, firstLine);
        QCOMPARE(earlier, QString());
        QVERIFY(foreign.contains("is not a result file of Orvane"));
    }

    // A NotSolved failure with a path writes ERROR and the text to the file, with each \r turned
    // into a space, and shows no message box.
    void failureReport()
    {
        TTestHome home;
        TScriptedMessageBox box;
        const QString path = home.Path() + "/r.txt";
        ReportSolveFailure(SolveStatus::NotSolved, "Cannot solve image file.\rCheck the processing log file.", path,
                           box.Teller());
        QFile f(path);
        QVERIFY(f.open(QIODevice::ReadOnly));
        QCOMPARE(f.readAll(), QByteArray("ERROR\r\nCannot solve image file. Check the processing log file.\r\n"));
        QVERIFY(box.Messages.isEmpty());

        // Cancelled and CommandShown, without a path, produce neither a file nor a message.
        ReportSolveFailure(SolveStatus::Cancelled, "User cancel", "", box.Teller());
        ReportSolveFailure(SolveStatus::CommandShown, "/x/stars.fit", "", box.Teller());
        QVERIFY(box.Messages.isEmpty());
        // A SolverError and an unknown status each show one message. The unknown value 23 is
        // reported by its number, with a request for support.
        ReportSolveFailure(SolveStatus::SolverError, "Error running", "", box.Teller());
        ReportSolveFailure(SolveStatus(23), "", "", box.Teller());
        QCOMPARE(box.Messages.size(), 2);
        QCOMPARE(box.Messages[0].Flags, int(MsgFlags::IconError));
        QCOMPARE(box.Messages[1].Text, QString("Error 23.\r\rRequest technical support."));
    }
};

// Runs without a widget application; messages are captured by the scripted box or the headless
// teller instead of being shown.
QTEST_GUILESS_MAIN(TestCommandLine)
#include "tst_commandline.moc"
