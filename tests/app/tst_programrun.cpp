// Which form of the program each argument list starts, with and without a display.
#include "app/ProgramRun.h"

#include <QtTest>

// Registering the enum as a metatype lets its values go into the data columns and come back out
// through QFETCH.
Q_DECLARE_METATYPE(TProgramRun)

class TestProgramRun : public QObject {
    Q_OBJECT
private slots:
    // Each row gives one argument list and the run expected with a display and without one. The
    // rows with capitals (/SOLVEFILE, /Stop, /SolveFolder, /ServeApi) show that the switch is
    // matched in any letter case.
    void choose_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<TProgramRun>("withDisplay");
        QTest::addColumn<TProgramRun>("withoutDisplay");
        using R = TProgramRun;
        // An empty list and an unknown argument both give the desktop when a display exists, and
        // NeedsDisplay when none does.
        QTest::newRow("nothing") << QStringList{} << R::Desktop << R::NeedsDisplay;
        QTest::newRow("unknown argument") << QStringList{"photo.fits"} << R::Desktop << R::NeedsDisplay;
        QTest::newRow("/solve") << QStringList{"/solve"} << R::Desktop << R::NeedsDisplay;
        // With an image and a result file, /solvefile can run without a window; given the image
        // alone, it still needs a display.
        QTest::newRow("/solvefile") << QStringList{"/solvefile", "a.fit", "r.txt"} << R::Desktop << R::SolveFileHeadless;
        QTest::newRow("/solvefile in capitals") << QStringList{"/SOLVEFILE", "a.fit", "r.txt", "0", "0"} << R::Desktop
                                                << R::SolveFileHeadless;
        QTest::newRow("/solvefile with the image only") << QStringList{"/solvefile", "a.fit"} << R::Desktop
                                                        << R::NeedsDisplay;
        QTest::newRow("/sfsettings") << QStringList{"/sfsettings"} << R::Desktop << R::NeedsDisplay;
        QTest::newRow("/sfindex") << QStringList{"/sfindex"} << R::Desktop << R::IndexHeadless;
        // The four extra arguments after /sfindex make it headless even when a display exists;
        // bare /sfindex opens the desktop when it can.
        QTest::newRow("/sfindex with optics") << QStringList{"/SFINDEX", "200", "3.8", "4000", "3000"}
                                              << R::IndexHeadless << R::IndexHeadless;
        QTest::newRow("/sfset") << QStringList{"/sfset", "FocalLength=135"} << R::SettingsCommand << R::SettingsCommand;
        QTest::newRow("/stop") << QStringList{"/Stop"} << R::Stop << R::Stop;
        QTest::newRow("/solvefolder") << QStringList{"/SolveFolder", "night"} << R::SolveFolder << R::SolveFolder;
        // The detached running instance never opens a window, display or not.
        QTest::newRow("/instance") << QStringList{"/instance"} << R::SolveFileInstance << R::SolveFileInstance;
        // The API service has no window either.
        QTest::newRow("/serveapi") << QStringList{"/ServeApi", "--port", "8091"} << R::ServeApi << R::ServeApi;
    }
    void choose()
    {
        QFETCH(QStringList, args);
        QFETCH(TProgramRun, withDisplay);
        QFETCH(TProgramRun, withoutDisplay);
        // The same argument list is checked against both display states, so each row covers two
        // decisions.
        QCOMPARE(ChooseProgramRun(args, true), withDisplay);
        QCOMPARE(ChooseProgramRun(args, false), withoutDisplay);
    }

    void display_data()
    {
        // Each row sets only the variables it names; the test unsets the rest before calling
        // HasDisplay.
        QTest::addColumn<QStringList>("set");  // NAME=value; the other two are unset
        QTest::addColumn<bool>("display");
        QTest::newRow("none") << QStringList{} << false;
        QTest::newRow("X") << QStringList{"DISPLAY=:0"} << true;
        QTest::newRow("Wayland") << QStringList{"WAYLAND_DISPLAY=wayland-0"} << true;
        // Any value of QT_QPA_PLATFORM counts, even offscreen.
        QTest::newRow("platform chosen") << QStringList{"QT_QPA_PLATFORM=offscreen"} << true;
        // A variable that is set but empty does not count as a display.
        QTest::newRow("empty DISPLAY") << QStringList{"DISPLAY="} << false;
    }
    void display()
    {
        QFETCH(QStringList, set);
        QFETCH(bool, display);
        const QByteArray names[] = {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"};
        // Only the variables that were already set are remembered, so the restore loop can unset
        // the others again.
        QMap<QByteArray, QByteArray> saved;
        for (const QByteArray& n : names) {
            if (qEnvironmentVariableIsSet(n.constData()))
                saved.insert(n, qgetenv(n.constData()));
            qunsetenv(n.constData());
        }
        for (const QString& kv : set)
            qputenv(kv.section('=', 0, 0).toLatin1().constData(), kv.section('=', 1).toUtf8());
        const bool result = HasDisplay();
        for (const QByteArray& n : names) {
            if (saved.contains(n))
                qputenv(n.constData(), saved.value(n));
            else
                qunsetenv(n.constData());
        }
        // The comparison comes after the environment is restored, because a failing QCOMPARE
        // returns from the method and would otherwise leave the variables changed.
        QCOMPARE(result, display);
    }
};

// This runs without a GUI application, so the test itself needs no display.
QTEST_GUILESS_MAIN(TestProgramRun)
#include "tst_programrun.moc"
