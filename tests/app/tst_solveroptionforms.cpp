// The near-solve, advanced-settings and debug-command windows offscreen, and the
// arithmetic behind them.
#include "TestSupport.h"

#include "ui/app/AdvancedSettingsForm.h"
#include "ui/app/DebugCmdLineForm.h"
#include "ui/app/NearSolveForm.h"
#include "app/SolverOptions.h"
#include "install/SolverPackage.h"
#include "settings/ProgramSettings.h"
#include "settings/SettingsStore.h"

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QStatusBar>
#include <QtTest>

class TestSolverOptionForms : public QObject {
    Q_OBJECT
private slots:
    // A field of 95 arcmin (1.58 degrees) proposes 2 and a field of exactly 60 arcmin proposes 1,
    // so the field is taken in degrees and never proposes less than 1. With nothing known the
    // proposal is 10. A last radius above 0 wins over the field, and both are held to 180 (20000
    // arcmin is about 333 degrees).
    void proposedRadius_data()
    {
        QTest::addColumn<double>("lastRadius");
        QTest::addColumn<double>("lastFov");
        QTest::addColumn<int>("expected");
        QTest::newRow("field of 95 arcmin") << 0.0 << 95.0 << 2;
        QTest::newRow("field of exactly a degree") << 0.0 << 60.0 << 1;
        QTest::newRow("tiny field") << 0.0 << 0.5 << 1;
        QTest::newRow("nothing known") << 0.0 << 0.0 << 10;
        QTest::newRow("the last radius wins") << 25.0 << 95.0 << 25;
        QTest::newRow("radius beyond the limit") << 500.0 << 0.0 << 180;
        QTest::newRow("field beyond the limit") << 0.0 << 20000.0 << 180;
    }
    void proposedRadius()
    {
        QFETCH(double, lastRadius);
        QFETCH(double, lastFov);
        QFETCH(int, expected);
        QCOMPARE(ProposedNearRadius(lastRadius, lastFov), expected);
    }

    void increment_data()
    {
        QTest::addColumn<int>("position");
        QTest::addColumn<int>("expected");
        // The arrow step is 1 below 10, 5 from 10 to 49 and 10 from 50 up to 180. Each row is
        // named by its position.
        for (auto [p, e] : {std::pair{1, 1}, {9, 1}, {10, 5}, {49, 5}, {50, 10}, {180, 10}})
            QTest::addRow("%d", p) << p << e;
    }
    void increment()
    {
        QFETCH(int, position);
        QFETCH(int, expected);
        QCOMPARE(NearRadiusIncrement(position), expected);
    }

    // The folder replaces the command template's text before the solver marker. A trailing slash
    // is kept as typed, giving "//bin", and an empty folder leaves the template as it was.
    void solverFolder_data()
    {
        QTest::addColumn<QString>("folder");
        QTest::addColumn<QString>("expectedStart");  // "" = template unchanged
        QTest::newRow("another folder") << "/opt/solver" << "/opt/solver/bin/bash --login -c ";
        QTest::newRow("trailing slash kept") << "/opt/solver/" << "/opt/solver//bin/bash --login -c ";
        QTest::newRow("empty leaves the template") << "" << "";
    }
    void solverFolder()
    {
        QFETCH(QString, folder);
        QFETCH(QString, expectedStart);
        // "end" is one past the marker's first character. That is the index SolverFolderOf and
        // CmdLineWithFolder expect, and it matches the way SolverPathEnd is checked in
        // advancedSettings().
        const int end = DefaultCmdLine.indexOf(SolverShellMarker) + 1;
        QCOMPARE(SolverFolderOf(DefaultCmdLine, end), QString("<LocalAppData>/Astrometry"));
        QCOMPARE(DefaultSolverFolder(), QString("<LocalAppData>/Astrometry"));
        const QString changed = CmdLineWithFolder(folder, DefaultCmdLine, end);
        if (expectedStart.isEmpty()) {
            QCOMPARE(changed, DefaultCmdLine);
            return;
        }
        QVERIFY2(changed.startsWith(expectedStart), qPrintable(changed));
        // Everything from the marker on must be kept untouched after the new folder.
        QVERIFY(changed.endsWith(DefaultCmdLine.mid(end - 1)));
    }

    // Near mode proposes the radius of the last field; blind mode empties and locks the
    // radius and stores a hint of radius 0, keeping the position for next time.
    void nearSolveWindow_data()
    {
        QTest::addColumn<QString>("action");
        QTest::addColumn<double>("nearRadius");
        QTest::addColumn<double>("lastRadius");
        QTest::addColumn<double>("nearRA");
        QTest::newRow("near, proposed radius") << "near" << 2.0 << 2.0 << 83.82;
        QTest::newRow("near, arrows") << "arrows" << 15.0 << 15.0 << 83.82;
        QTest::newRow("blind") << "blind" << 0.0 << 2.0 << 83.82;
        QTest::newRow("cancel") << "cancel" << 0.0 << 0.0 << 0.0;
    }
    void nearSolveWindow()
    {
        QFETCH(QString, action);
        QFETCH(double, nearRadius);
        QFETCH(double, lastRadius);
        QFETCH(double, nearRA);
        TTestHome home;
        TProgramSettings settings;
        // No last radius and a 95 arcmin field, so the window should propose 2 as in
        // proposedRadius().
        settings.LastRadius = 0;
        settings.LastFov = 95;
        TSettingsStore store(settings);
        // The last two arguments are the mount's right ascension and declination, which the window
        // hands back on OK.
        TNearSolveForm form(nullptr, store, 83.82, -5.39);
        form.show();
        QCOMPARE(form.RadiusEdit()->value(), 2);
        // A radius of 2 steps by 1, as NearRadiusIncrement gives for positions below 10.
        QCOMPARE(form.RadiusEdit()->singleStep(), 1);
        QVERIFY(form.NearButton()->isChecked());
        QCOMPARE(form.MemoHelp()->toPlainText(),
                 QString("With the mount connected, you can perform the 'near' solve within the specified "
                         "radius around the current coordinates of the mount.\nIn case of failure, a 'blind' "
                         "solve takes place."));
        QCOMPARE(form.findChild<QStatusBar*>()->findChild<QLabel*>("StatusPanel0")->text(),
                 QString("Mount connected"));
        if (action == "arrows") {
            // Moving to 10 switches the step to 5, so a single step up lands on 15.
            form.RadiusEdit()->setValue(10);
            QCOMPARE(form.RadiusEdit()->singleStep(), 5);
            form.RadiusEdit()->stepUp();
            QCOMPARE(form.RadiusEdit()->value(), 15);
        }
        if (action == "blind") {
            form.BlindButton()->click();
            QVERIFY(!form.RadiusEdit()->isEnabled());
            QVERIFY(!form.findChild<QLabel*>("LabRadius1")->isEnabled());
            QVERIFY(form.RadiusEdit()->text().trimmed().isEmpty());
            QCOMPARE(form.MemoHelp()->toPlainText(),
                     QString("This choice performs the 'blind' solve.\nThe current coordinates of the mount will be "
                             "ignored."));
            // The blank, locked field still holds position 2, which is what near mode restores
            // later.
            QCOMPARE(form.Position(), 2);
        }
        if (action == "cancel")
            form.findChild<QPushButton*>("CancelButton")->click();
        else
            form.findChild<QPushButton*>("OKButton")->click();
        QCOMPARE(form.result(), action == "cancel" ? int(QDialog::Rejected) : int(QDialog::Accepted));
        // Blind mode reports a radius of 0, yet the last radius stays 2 so the next near solve
        // starts from it.
        QCOMPARE(form.NearRadius(), nearRadius);
        QCOMPARE(settings.LastRadius, lastRadius);
        // A fresh settings object reads the stored file, so the value must have been saved when OK
        // was clicked, not only kept in memory.
        QCOMPARE(TProgramSettings().LastRadius, lastRadius);  // in the file at once
        QCOMPARE(form.NearRA(), nearRA);
        // Cancelling leaves both coordinates at 0; any accepted choice hands back the mount's
        // position.
        QCOMPARE(form.NearDec(), action == "cancel" ? 0.0 : -5.39);
    }

    // Back to near mode after blind: the position comes back.
    void nearAfterBlind()
    {
        TTestHome home;
        TProgramSettings settings;
        settings.LastRadius = 30;
        TSettingsStore store(settings);
        TNearSolveForm form(nullptr, store, 10, 20);
        form.show();
        form.BlindButton()->click();
        form.NearButton()->click();
        QVERIFY(form.RadiusEdit()->isEnabled());
        QCOMPARE(form.RadiusEdit()->value(), 30);
        QCOMPARE(form.RadiusEdit()->singleStep(), 5);
    }

    void advancedSettings_data()
    {
        // "<package>" in both columns is replaced at run time by a folder under the test home.
        QTest::addColumn<QString>("typed");       // into the folder field; "<reset>" = Reset
        QTest::addColumn<int>("resetAnswer");
        QTest::addColumn<QString>("cmdStart");    // the template's start after OK
        QTest::newRow("folder of a package typed") << "<package>" << 0 << "<package>/bin/bash --login";
        // An empty folder field falls back to the default folder.
        QTest::newRow("folder emptied") << "" << 0 << "<LocalAppData>/Astrometry/bin/bash --login";
        QTest::newRow("reset, Yes") << "<reset>" << int(MsgResult::Yes) << "<LocalAppData>/Astrometry/bin/bash";
        // Answering No keeps the "/elsewhere" folder set up before the window opens.
        QTest::newRow("reset, No") << "<reset>" << int(MsgResult::No) << "/elsewhere/bin/bash --login";
    }
    void advancedSettings()
    {
        QFETCH(QString, typed);
        QFETCH(int, resetAnswer);
        QFETCH(QString, cmdStart);
        TTestHome home;
        TScriptedMessageBox box;
        box.Answers = {resetAnswer};
        TProgramSettings settings;
        // A package is installed into home/solver through a copy of the settings pointed there, so
        // the window under test still starts from the default folder and must accept the typed
        // one.
        if (typed == "<package>") {
            // A solver package installed in a folder of its own.
            const QString folder = home.Path() + "/solver";
            TProgramSettings there = settings;
            there.CmdLine = CmdLineWithFolder(folder, settings.CmdLine, settings.SolverPathEnd);
            there.EnsureSolverCommand();
            there.ComputeFolders();
            const TResult installed = InstallSolverPackage(there);
            QVERIFY2(installed.Ok(), qPrintable(installed.Error()));
            typed = folder;
            cmdStart.replace("<package>", folder);
        }
        // The reset case starts from a non-default folder, so that a Yes answer visibly brings
        // back the default.
        if (typed == "<reset>") {
            settings.CmdLine = CmdLineWithFolder("/elsewhere", settings.CmdLine, settings.SolverPathEnd);
            settings.EnsureSolverCommand();
        }
        // All four options start on their first choice, so that the clicks and ticks below must
        // change every one of them.
        settings.CoordType = 1;
        settings.AngleMode = 1;
        settings.AngleSexagesimal = false;
        settings.IgnoreSolverLog = false;
        TSettingsStore store(settings);
        TAdvancedSettingsForm form(nullptr, store);
        form.show();
        auto* dir = form.findChild<QLineEdit*>("DirEdit");
        QCOMPARE(dir->text(), QString(typed == "<reset>" ? "/elsewhere" : "<LocalAppData>/Astrometry"));
        QVERIFY(form.findChild<QRadioButton*>("RBJ2000")->isChecked());
        QVERIFY(form.findChild<QRadioButton*>("RBAstrometry")->isChecked());
        // The window's focus child (the one that has the focus once the window is active;
        // offscreen windows need not become active).
        QCOMPARE(form.focusWidget(), static_cast<QWidget*>(form.findChild<QPushButton*>("CancelButton")));
        if (typed == "<reset>") {
            // Called directly, so the scripted answer decides the reset.
            form.ResetButtonClick();
            QCOMPARE(box.Messages.size(), 1);
            QCOMPARE(box.Messages.first().Text, QString("Are you sure you want to reset the default directory?"));
            QCOMPARE(box.Messages.first().Caption, QString("Warning"));
            QCOMPARE(box.Messages.first().Flags, 36);
        } else {
            dir->setText(typed);
        }
        // JNow and position angle are the second choices: 2 is expected for both fields after OK.
        form.findChild<QRadioButton*>("RBJNow")->click();
        form.findChild<QRadioButton*>("RBPosAngle")->click();
        QVERIFY(!form.findChild<QRadioButton*>("RBJ2000")->isChecked());
        QVERIFY(!form.findChild<QRadioButton*>("RBAstrometry")->isChecked());
        form.findChild<QCheckBox*>("CBSexagesimal")->setChecked(true);
        form.findChild<QCheckBox*>("CBIgnoreLog")->setChecked(true);
        form.findChild<QPushButton*>("OKButton")->click();
        QVERIFY2(settings.CmdLine.startsWith(cmdStart), qPrintable(settings.CmdLine));
        QVERIFY(settings.CmdLine.contains("solve-field"));
        // After OK the solver path end is recomputed from the new command, one past the start of
        // "/bin/bash".
        QCOMPARE(settings.SolverPathEnd, settings.CmdLine.indexOf("/bin/bash") + 1);
        QCOMPARE(settings.CoordType, 2);
        QCOMPARE(settings.AngleMode, 2);
        QVERIFY(settings.AngleSexagesimal);
        QVERIFY(settings.IgnoreSolverLog);
        // Only the package case can check the derived root, which carries a trailing slash.
        if (typed.endsWith("/solver")) {
            settings.ComputeFolders();
            QCOMPARE(settings.SolverRoot, home.Path() + "/solver/");
        }
    }

    // A folder without the solver package is refused as typed: the user is told, nothing
    // is changed and nothing is created.
    void advancedRefusesAFolderWithoutThePackage_data()
    {
        QTest::addColumn<bool>("exists");
        QTest::newRow("no such folder") << false;
        QTest::newRow("an empty folder") << true;
    }
    void advancedRefusesAFolderWithoutThePackage()
    {
        QFETCH(bool, exists);
        TTestHome home;
        TScriptedMessageBox box;
        TProgramSettings settings;
        const QString cmd = settings.CmdLine;
        const int coordType = settings.CoordType;
        // Either a folder that does not exist, or one created empty, so that both lack the
        // package.
        const QString folder = home.Path() + (exists ? "/empty" : "/nowhere/Astrometry");
        if (exists)
            QVERIFY(QDir().mkpath(folder));
        TSettingsStore store(settings);
        TAdvancedSettingsForm form(nullptr, store);
        form.show();
        form.findChild<QLineEdit*>("DirEdit")->setText(folder);
        // The coordinate choice is flipped whatever it was, to show that a refused OK also drops
        // other changes made in the window.
        form.findChild<QRadioButton*>(coordType == 1 ? "RBJNow" : "RBJ2000")->click();
        form.findChild<QPushButton*>("OKButton")->click();
        QCOMPARE(box.Messages.size(), 1);
        QVERIFY2(box.Messages.first().Text.contains(folder), qPrintable(box.Messages.first().Text));
        QCOMPARE(box.Messages.first().Flags, int(MsgFlags::IconError));
        // The window stays open after the error, so the user can correct the folder.
        QVERIFY(form.isVisible());
        QCOMPARE(settings.CmdLine, cmd);
        QCOMPARE(settings.CoordType, coordType);
        // The refused folder must not have been created, nor anything written into the empty one.
        QCOMPARE(QFileInfo::exists(folder), exists);
        if (exists)
            QVERIFY(QDir(folder).isEmpty());
    }

    void advancedCancelChangesNothing()
    {
        TTestHome home;
        TProgramSettings settings;
        const QString cmd = settings.CmdLine;
        TSettingsStore store(settings);
        TAdvancedSettingsForm form(nullptr, store);
        form.show();
        form.findChild<QLineEdit*>("DirEdit")->setText("/opt/other");
        form.findChild<QRadioButton*>("RBJNow")->click();
        form.findChild<QPushButton*>("CancelButton")->click();
        QCOMPARE(settings.CmdLine, cmd);
        // The default coordinate type is 1; JNow was clicked but Cancel drops it.
        QCOMPARE(settings.CoordType, 1);
    }

    // "Copy text box" copies the command the window was given, not what was typed over it.
    void debugCommandWindow()
    {
        TTestHome home;
        TScriptedMessageBox box;
        TProgramSettings settings;
        const QString command = "/x/bin/bash --login -c \"/usr/bin/solve-field '/x/temp/stars.fit'\"";
        TDebugCmdLineForm form(nullptr, command, settings);
        form.show();
        QCOMPARE(form.MemoCmd()->toPlainText(), command);
        // The text is overwritten so that the copy can be shown to use the command given to the
        // constructor.
        form.MemoCmd()->setPlainText("edited");
        // The clipboard is set first, so a copy that did nothing would leave "before" and fail.
        QApplication::clipboard()->setText("before");
        form.findChild<QPushButton*>("CopyButton")->click();
        QCOMPARE(QApplication::clipboard()->text(), command);
        QCOMPARE(box.Messages.size(), 1);
        QCOMPARE(box.Messages.first().Text,
                 QString("Command line copied to clipboard.\rOpen a terminal, paste and execute."));
        QCOMPARE(box.Messages.first().Caption, QString("Debug"));
        QCOMPARE(box.Messages.first().Flags, 64);
        form.findChild<QPushButton*>("CloseButton")->click();
        // Close only hides the window, which is checked through visibility.
        QVERIFY(!form.isVisible());
    }
};

// The windows and the clipboard need a full widget application, unlike the other two tests.
QTEST_MAIN(TestSolverOptionForms)
#include "tst_solveroptionforms.moc"
