// The main window offscreen, over a real solver package, real index files, a real database
// and real solver runs: choosing and solving an image, the results panel, Abort, failures
// and their messages, the history, the start-up sequence, the command-line modes and the
// requests of other Orvane processes.
#include "SetupCheck.h"
#include "LockedFolder.h"
#include "TestSupport.h"
#include "WhenModal.h"

#include "ui/app/MainWindow.h"
#include "app/Session.h"
#include "db/Database.h"
#include "ui/install/IndexForm.h"
#include "ui/settings/SettingsAssistantForm.h"
#include "ui/settings/SettingsForm.h"
#include "ui/view/ViewTextForm.h"
#include <QPlainTextEdit>
#include "install/SolverPackage.h"
#include "platform/InstanceChannel.h"
#include "settings/ProgramSettings.h"
#include "settings/SettingsStore.h"
#include "solver/SolveQueue.h"
#include "solver/Solver.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QElapsedTimer>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QLockFile>
#include <QProcess>
#include <QPushButton>
#include <QScopeGuard>
#include <QSettings>
#include <QSignalSpy>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QPointer>
#include <QTimer>
#include <QToolButton>
#include <QtTest>

#include <cmath>
#include <functional>
#include <memory>

namespace {

constexpr int SolveWaitMs = 180000;

int focalFor(double scale, double pixel)
{
    return int(std::lround(pixel * 206.26480624709637 / scale));
}

struct TRun {
    int ExitCode = -1;
    QString Err;
};

// The real program in this test's home; this process's event loop keeps running meanwhile,
// so a window of this process can answer it.
TRun orvane(const QStringList& args, bool withDisplay = false, int timeoutMs = 180000)
{
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove("DISPLAY");
    env.remove("WAYLAND_DISPLAY");
    if (withDisplay)
        env.insert("QT_QPA_PLATFORM", "offscreen");
    else
        env.remove("QT_QPA_PLATFORM");
    p.setProcessEnvironment(env);
    QSignalSpy done(&p, &QProcess::finished);
    p.start(TestData::OrvaneBinary(), args);
    if (!done.wait(timeoutMs)) {
        p.kill();
        p.waitForFinished();
        return {};
    }
    return {p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1,
            QString::fromUtf8(p.readAllStandardError())};
}

QByteArray readAll(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// A private home with the settings a capture program's user has made; the solver package
// and the system's index files are there unless asked otherwise.
struct THome {
    TTestHome Home;
    TScriptedMessageBox Box;

    explicit THome(bool withPackage = true, int focal = focalFor(10, 5), double pixel = 5)
    {
        TProgramSettings s;
        s.FirstSettingsDone = true;
        s.FocalLength = focal;
        s.PixelSize = pixel;
        s.SaveToFile();
        if (withPackage) {
            Ready = InstallSolverPackage(s).Ok() && MigrateOldSolverIndexes(s) > 0;
        }
    }
    QString Path(const QString& name) const { return Home.Path() + '/' + name; }
    TProgramSettings Settings() const { return TProgramSettings(); }
    int SolverLogRows() const
    {
        int rows = -1;
        {
            QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", "rows");
            db.setDatabaseName(Settings().DatabasePath());
            if (db.open()) {
                QSqlQuery q("Select Count(*) From SolverLog", db);
                rows = q.next() ? q.value(0).toInt() : -1;
            }
        }
        QSqlDatabase::removeDatabase("rows");
        return rows;
    }
    QStringList MessageTexts() const
    {
        QStringList texts;
        for (const auto& m : Box.Messages)
            texts << m.Text;
        return texts;
    }
    bool Ready = true;
};

// Opens the window and waits until its start-up sequence has ended.
std::unique_ptr<TMainWindow> openWindow(const QStringList& args = {},
                                          std::function<void(TMainWindow&)> before = {})
{
    auto w = std::make_unique<TMainWindow>(args);
    QSignalSpy started(w.get(), &TMainWindow::startUpFinished);
    if (before)
        before(*w);
    w->show();
    if (!started.wait(SolveWaitMs))
        qWarning() << "the start-up sequence did not end";
    return w;
}

// The signal came, or comes within the time given.
bool signalled(QSignalSpy& spy, int timeoutMs)
{
    return !spy.isEmpty() || spy.wait(timeoutMs);
}

QString field(const TMainWindow& w, const char* name)
{
    if (auto* e = w.findChild<QLineEdit*>(QString::fromLatin1(name)))
        return e->text();
    if (auto* l = w.findChild<QLabel*>(QString::fromLatin1(name)))
        return l->text();
    return QStringLiteral("<no control %1>").arg(QString::fromLatin1(name));
}

QPushButton* button(const TMainWindow& w, const char* name)
{
    return w.findChild<QPushButton*>(QString::fromLatin1(name));
}

// Presses "Plate solve" and waits for the flow to end; the result, or status -1.
TSolverOutput plateSolve(TMainWindow& w)
{
    QSignalSpy ended(&w, &TMainWindow::solveFlowEnded);
    button(w, "PlateSolveButton")->click();
    if (ended.isEmpty() && !ended.wait(SolveWaitMs)) {
        TSolverOutput none;
        none.Status = SolveStatus(-1);
        return none;
    }
    return ended.first().first().value<TSolverOutput>();
}

// Waits until the window's own solver process has started.
bool solverRunning(const TMainWindow& w)
{
    QElapsedTimer clock;
    clock.start();
    const QString log = w.Settings().SolverRoot + "temp/stars.log";
    while (clock.elapsed() < 60000) {
        if (w.CurrentJob() && w.CurrentJob()->IsRunning() && QFile::exists(log))
            return true;
        QTest::qWait(20);
    }
    return false;
}

}  // namespace

Q_DECLARE_METATYPE(TSolverOutput)

class TestMainWindow : public QObject {
    Q_OBJECT

    QTemporaryDir images_;
    QString field_;    // a field of the Taurus region, 10"/px, 1400 x 1000
    QMap<QString, double> truth_;

private slots:
    void cleanup() { EndModalScripts(); }

    void initTestCase()
    {
        qRegisterMetaType<TSolverOutput>();
        REQUIRE_SETUP("starfield", "solve-field");
        field_ = images_.path() + "/taurus.fits";
        truth_ = TestData::RenderStarField({"--ra", "66.9", "--dec", "24.1", "--scale", "10", "--rotation", "-35",
                                            "--width", "1400", "--height", "1000", "--format", "fits16"},
                                           field_);
        QVERIFY(!truth_.isEmpty());
    }

    // The file dialog chooses the image; "Plate solve" runs the solver and the results
    // panel shows every value in its format.
    void chooseFileAndSolve()
    {
        THome home;
        QVERIFY(home.Ready);
        auto w = openWindow();
        QVERIFY(w->Started());
        QVERIFY(!button(*w, "PlateSolveButton")->isEnabled());  // no file yet

        bool dialogSeen = false;
        whenModal<QFileDialog>([&](QFileDialog* d) {
            dialogSeen = true;
            // Typed as a user would: the dialog's own list fills in later.
            auto* name = d->findChild<QLineEdit*>("fileNameEdit");
            QVERIFY(name);
            name->setText(field_);
            static_cast<QDialog*>(d)->accept();
        });
        w->findChild<QToolButton*>("OpenFileButton")->click();
        QVERIFY(dialogSeen);
        QCOMPARE(field(*w, "FileEdit"), field_);
        QCOMPARE(w->Settings().LastFileName, field_);
        QVERIFY(button(*w, "PlateSolveButton")->isEnabled());

        const TSolverOutput r = plateSolve(*w);
        QCOMPARE(r.Status, SolveStatus::Solved);
        QVERIFY2(r.Message.startsWith("Solved in"), qPrintable(r.Message));
        QCOMPARE(home.MessageTexts().join(" | "), QString());

        // R.A. and Dec. split into their fields, as the truth within a few seconds.
        const double raSeconds = field(*w, "RaHourEdit").toInt() * 3600 + field(*w, "RaMinEdit").toInt() * 60
                                 + field(*w, "RaSecEdit").toInt();
        QVERIFY(std::abs(raSeconds - truth_["ra"] / 15 * 3600) < 2);
        QCOMPARE(field(*w, "RaHourEdit").size(), 2);
        QCOMPARE(field(*w, "DecDegEdit"), QString("+24"));
        const double decSeconds = 24 * 3600 + field(*w, "DecMinEdit").toInt() * 60 + field(*w, "DecSecEdit").toInt();
        QVERIFY(std::abs(decSeconds - truth_["dec"] * 3600) < 2);
        QCOMPARE(field(*w, "ImageWEdit"), QString("1400"));
        QCOMPARE(field(*w, "ImageHEdit"), QString("1000"));
        // Rounded to the whole minute: 1000 px at 9.99x "/px is 166.5' to 166.8', shown 167'.
        QCOMPARE(field(*w, "FovWEdit"), QString("%1 '").arg(std::lround(1400 * r.Scale / 60)));
        QCOMPARE(field(*w, "FovHEdit"), QString("%1 '").arg(std::lround(1000 * r.Scale / 60)));
        QCOMPARE(field(*w, "FocalEdit"), QString("%1 mm").arg(focalFor(10, 5)));
        QVERIFY2(QRegularExpression("^(9\\.99\\d|10\\.00\\d) arcsec/px$").match(field(*w, "ScaleEdit")).hasMatch(),
                 qPrintable(field(*w, "ScaleEdit")));
        QCOMPARE(field(*w, "PixelEdit"), QString("5 \u00B5m"));
        QCOMPARE(field(*w, "RotazEdit"), QString("-35.00\u00B0"));
        QCOMPARE(field(*w, "PanEpoch"), QString("J2000"));
        QCOMPARE(field(*w, "LabCameraAngle"), QString("Camera angle"));
        QVERIFY2(QRegularExpression("^Solved in \\d+\\.\\d seconds$").match(field(*w, "PanSBar2")).hasMatch(),
                 qPrintable(field(*w, "PanSBar2")));

        // What a solved image offers now.
        QVERIFY(button(*w, "BrowseButton")->isVisible());
        QVERIFY(!button(*w, "ViewButton")->isVisible());
        QVERIFY(w->MenuItem("ViewLogMenu")->isEnabled());
        QVERIFY(w->MenuItem("ViewWcsMenu")->isEnabled());
        QVERIFY(!w->findChild<QWidget*>("PanSolving")->isVisible());
        QCOMPARE(w->Settings().LastFov, 233.0);
    }

    // After a solve: the solver's log with its duration, the WCS header, the image browser.
    void viewsAfterASolve()
    {
        THome home;
        auto w = openWindow();
        w->ChooseFile(field_);
        QCOMPARE(plateSolve(*w).Status, SolveStatus::Solved);
        QString title, last, wcs;
        whenModal<TViewTextForm>([&](TViewTextForm* v) {
            title = v->windowTitle();
            last = v->Memo()->toPlainText().split('\n').last();
            v->reject();
        });
        w->MenuItem("ViewLogMenu")->trigger();
        QCOMPARE(title, QString("Solver log"));
        QVERIFY2(QRegularExpression("^Processing duration: \\d+\\.\\d seconds\\.$").match(last).hasMatch(),
                 qPrintable(last));
        whenModal<TViewTextForm>([&](TViewTextForm* v) {
            title = v->windowTitle();
            wcs = v->Memo()->toPlainText();
            v->reject();
        });
        w->MenuItem("ViewWcsMenu")->trigger();
        QCOMPARE(title, QString("World Coordinate System"));
        QVERIFY2(wcs.contains("CRVAL1"), qPrintable(wcs.left(200)));
        QString browsed;
        whenModal<QDialog>([&](QDialog* d) {
            browsed = d->objectName();
            d->reject();
        });
        button(*w, "BrowseButton")->click();
        QCOMPARE(browsed, QString("ViewForm"));
        QVERIFY(!w->Busy());
        QCOMPARE(home.MessageTexts().join(" | "), QString());
    }

    // "Save settings as..." asks before it replaces a file.
    void saveSettingsAs_data()
    {
        QTest::addColumn<bool>("exists");
        QTest::addColumn<int>("answer");
        QTest::addColumn<bool>("written");
        QTest::newRow("new file") << false << 0 << true;
        QTest::newRow("replace, Yes") << true << int(MsgResult::Yes) << true;
        QTest::newRow("replace, No") << true << int(MsgResult::No) << false;
    }
    void saveSettingsAs()
    {
        QFETCH(bool, exists);
        QFETCH(int, answer);
        QFETCH(bool, written);
        THome home;
        const QString path = home.Path("my settings.orvs");
        if (exists) {
            QFile f(path);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write("mine");
        }
        home.Box.Answers = {answer};
        auto w = openWindow();
        whenModal<QFileDialog>([&](QFileDialog* d) {
            d->findChild<QLineEdit*>("fileNameEdit")->setText(path);
            static_cast<QDialog*>(d)->accept();
        });
        w->MenuItem("SaveSettingsMenu")->trigger();
        QCOMPARE(home.Box.Messages.size(), exists ? 1 : 0);
        if (exists) {
            QCOMPARE(home.Box.Messages.first().Text, path + " already exists.\rDo you want to replace it?");
            QCOMPARE(home.Box.Messages.first().Flags, 36);
        }
        const QByteArray content = readAll(path);
        QCOMPARE(content != "mine" && content.contains("FocalLength"), written);
    }

    // Shift held on "Plate solve": the solver's command is shown instead of a run, and only
    // for that one solve.
    void debugCommandLine()
    {
        THome home;
        auto w = openWindow();
        w->ChooseFile(field_);
        QSignalSpy ended(w.get(), &TMainWindow::solveFlowEnded);
        QTest::mouseClick(button(*w, "PlateSolveButton"), Qt::LeftButton, Qt::ShiftModifier);
        QVERIFY(signalled(ended, SolveWaitMs));
        QCOMPARE(ended.first().first().value<TSolverOutput>().Status, SolveStatus::CommandShown);
        QCOMPARE(home.Box.Commands.size(), 1);
        QVERIFY2(home.Box.Commands.first().contains("solve-field"), qPrintable(home.Box.Commands.first()));
        QCOMPARE(home.MessageTexts().join(" | "), QString());
        QVERIFY(!w->DebugCommandLineNext());
        QCOMPARE(plateSolve(*w).Status, SolveStatus::Solved);
        QCOMPARE(home.Box.Commands.size(), 1);
    }

    // Abort stops the window's own solve: the window stayed responsive meanwhile (a timer
    // kept firing while the solver ran), a quick stop shows nothing, and no solver process
    // stays behind.
    void abortDuringSolve()
    {
        THome home(true, 200, 5);
        const QString image = home.Path("random.fits");
        QVERIFY(TestData::WriteRandomStarField(image, 1600, 1200, 400, 11));
        auto w = openWindow();
        w->ChooseFile(image);

        int ticks = 0;
        QTimer timer;
        connect(&timer, &QTimer::timeout, [&] { ++ticks; });
        timer.start(50);
        QSignalSpy ended(w.get(), &TMainWindow::solveFlowEnded);
        button(*w, "PlateSolveButton")->click();
        // The click returned while the solve goes on.
        QVERIFY(ended.isEmpty());
        QVERIFY(w->Busy());
        QVERIFY(solverRunning(*w));
        QVERIFY(w->findChild<QWidget*>("PanSolving")->isVisible());
        QCOMPARE(button(*w, "StopButton")->text(), QString("Abort plate solving"));
        QVERIFY(!w->MenuItem("SettingsMenu")->isEnabled());
        const int ticksAtStart = ticks;
        QTest::qWait(1500);
        QVERIFY(w->CurrentJob() && w->CurrentJob()->IsRunning());
        QVERIFY2(ticks - ticksAtStart >= 15, qPrintable(QString::number(ticks - ticksAtStart)));
        QVERIFY2(field(*w, "PanProgress").startsWith("Work in progress..."), qPrintable(field(*w, "PanProgress")));

        button(*w, "StopButton")->click();
        QVERIFY(signalled(ended, 30000));
        QCOMPARE(ended.first().first().value<TSolverOutput>().Status, SolveStatus::Cancelled);
        QCOMPARE(home.MessageTexts().join(" | "), QString());  // quick stop, no assistant either
        QVERIFY(!w->Busy());
        QVERIFY(button(*w, "PlateSolveButton")->isEnabled());
        QVERIFY(!w->findChild<QWidget*>("PanSolving")->isVisible());
        QTRY_COMPARE_WITH_TIMEOUT(TestData::ProcessesMentioning(home.Home.Path()), 0, 30000);
    }

    // What a failure says, and the "TooLong" line after runs over 60 s (the job's clock is
    // moved on while it runs).
    void failureMessages_data()
    {
        QTest::addColumn<bool>("stop");       // stopped by the user, or failing by itself
        QTest::addColumn<bool>("longRun");
        QTest::addColumn<QString>("expected");  // the one message, or "" for none
        const QString tooLong = "If the processing was too long, check the focal\rlength and pixel size in the "
                                "Settings form.\rThey are essential for optimal results!";
        const QString notSolved = "Cannot solve image file.\rCheck the processing log file.";
        QTest::newRow("failed quickly") << false << false << notSolved;
        QTest::newRow("failed after a long run") << false << true << notSolved + "\r" + tooLong;
        QTest::newRow("stopped quickly") << true << false << QString();
        QTest::newRow("stopped after a long run") << true << true << tooLong;
    }
    void failureMessages()
    {
        QFETCH(bool, stop);
        QFETCH(bool, longRun);
        QFETCH(QString, expected);
        THome home(true, 200, 5);
        // An image solved before: the settings assistant is not offered.
        {
            TDatabase db(home.Settings().DatabasePath());
            db.UpgradeSchema();
            TSolveLogRow row;
            row.FileName = field_;
            row.Solved = true;
            row.RightAscension = 1;
            row.Declination = 1;
            QVERIFY(db.LogSolveAttempt(row));
        }
        const QString image = home.Path("random.fits");
        QVERIFY(stop ? TestData::WriteRandomStarField(image, 1600, 1200, 400, 11)
                     : TestData::WriteRandomStarField(image, 800, 600, 40, 7));
        auto w = openWindow();
        w->ChooseFile(image);
        QSignalSpy ended(w.get(), &TMainWindow::solveFlowEnded);
        button(*w, "PlateSolveButton")->click();
        QVERIFY(w->CurrentJob());
        if (longRun) {
            QPointer<TSolver> job = w->CurrentJob();
            connect(job, &TSolver::progress, job, [job] {
                if (job->Output.SolvedTime < 60000)
                    job->Output.SolvedTime += 61000;
            });
        }
        if (stop) {
            QVERIFY(solverRunning(*w));
            QTest::qWait(600);  // a tick or two of the job's clock
            button(*w, "StopButton")->click();
        }
        QVERIFY(signalled(ended, SolveWaitMs));
        const TSolverOutput r = ended.first().first().value<TSolverOutput>();
        QCOMPARE(r.Status, stop ? SolveStatus::Cancelled : SolveStatus::NotSolved);
        QCOMPARE(r.SolvedTime > 60000, longRun);
        if (expected.isEmpty()) {
            QCOMPARE(home.MessageTexts().join(" | "), QString());
        } else {
            QCOMPARE(home.Box.Messages.size(), 1);
            QCOMPARE(home.Box.Messages.first().Text, expected);
            QCOMPARE(home.Box.Messages.first().Caption, QString());
            QCOMPARE(home.Box.Messages.first().Flags, 16);
        }
        QVERIFY(w->MenuItem("ViewLogMenu")->isEnabled());
        QVERIFY(!w->MenuItem("ViewWcsMenu")->isEnabled());
        QCOMPARE(field(*w, "RaHourEdit"), QString());
    }

    // After a failure, a log without any solved image offers the settings assistant.
    void settingsAssistantQuestion_data()
    {
        QTest::addColumn<bool>("solvedBefore");
        QTest::addColumn<int>("answer");
        QTest::newRow("nothing ever solved, No") << false << int(MsgResult::No);
        QTest::newRow("nothing ever solved, Yes") << false << int(MsgResult::Yes);
        QTest::newRow("an image solved before") << true << int(MsgResult::Yes);
    }
    void settingsAssistantQuestion()
    {
        QFETCH(bool, solvedBefore);
        QFETCH(int, answer);
        THome home;
        auto w = openWindow();
        if (solvedBefore) {
            w->ChooseFile(field_);
            QCOMPARE(plateSolve(*w).Status, SolveStatus::Solved);
        }
        const QString blank = home.Path("blank.fits");
        QVERIFY(TestData::WriteRandomStarField(blank, 400, 300, 0, 3));
        w->ChooseFile(blank);
        home.Box.Answers = {MsgResult::OK, answer};
        // A message box runs an event loop while it is open: the failure stays open a
        // while, and nothing may open over it.
        int open = 0, deepest = 0;
        home.Box.OnShow = [&](const TScriptedMessageBox::Shown& shown) {
            deepest = std::max(deepest, ++open);
            if (shown.Text.startsWith("Cannot solve image file."))
                QTest::qWait(500);
            --open;
        };
        bool assistantShown = false;
        whenModal<TSettingsAssistantForm>([&](TSettingsAssistantForm* a) {
            assistantShown = true;
            a->reject();
        });
        QCOMPARE(plateSolve(*w).Status, SolveStatus::NotSolved);
        const QStringList texts = home.MessageTexts();
        QVERIFY2(texts.value(0).startsWith("Cannot solve image file."), qPrintable(texts.join(" | ")));
        if (solvedBefore) {
            QCOMPARE(texts.size(), 1);
            return;
        }
        QCOMPARE(texts.value(1),
                 QString("Do you want the Settings Assistant to calculate settings by the image analysis?"));
        QCOMPARE(home.Box.Messages.value(1).Caption, QString("Suggestion"));
        QCOMPARE(home.Box.Messages.value(1).Flags, 68);
        QCOMPARE(texts.size(), 2);
        QCOMPARE(deepest, 1);
        QCOMPARE(assistantShown, answer == MsgResult::Yes);
    }

    // A solved file is answered from the log; "Clear astrometry results" forgets it, and
    // the next solve runs the solver again.
    void clearResultsSolvesAgain()
    {
        THome home;
        auto w = openWindow();
        w->ChooseFile(field_);
        QVERIFY(plateSolve(*w).Message.startsWith("Solved in"));
        const int rows = home.SolverLogRows();
        QCOMPARE(plateSolve(*w).Message, QString("Image yet solved"));

        w->MenuItem("ClearResultsMenu")->trigger();
        QCOMPARE(field(*w, "RaHourEdit"), QString());
        QCOMPARE(field(*w, "ScaleEdit"), QString());
        QCOMPARE(w->LastResult().Status, SolveStatus::Started);
        QVERIFY(!TDatabase(home.Settings().DatabasePath()).FindPreviousSolution(field_, nullptr));

        const TSolverOutput again = plateSolve(*w);
        QCOMPARE(again.Status, SolveStatus::Solved);
        QVERIFY2(again.Message.startsWith("Solved in"), qPrintable(again.Message));
        QCOMPARE(home.SolverLogRows(), rows + 1);
        QVERIFY(!field(*w, "RaHourEdit").isEmpty());
    }

    // An accepted settings dialog that changes the epoch keeps every stored solution: the
    // log answers in the epoch asked for.
    void coordTypeChange_data()
    {
        QTest::addColumn<int>("newCoordType");
        QTest::addColumn<bool>("forgotten");
        QTest::newRow("J2000 to JNow") << 2 << false;
        QTest::newRow("epoch kept") << 1 << false;
    }
    void coordTypeChange()
    {
        QFETCH(int, newCoordType);
        QFETCH(bool, forgotten);
        THome home;
        auto w = openWindow();
        w->ChooseFile(field_);
        QCOMPARE(plateSolve(*w).Status, SolveStatus::Solved);
        bool asked = false;
        w->SettingsDialog = [&](QWidget*, TSettingsStore& store, TCamera&, TMount&, bool settingsOnly) {
            asked = !settingsOnly;
            store.Change([&](TProgramSettings& s) { s.CoordType = newCoordType; });
            return true;
        };
        QSignalSpy restarted(w.get(), &TMainWindow::startUpFinished);
        w->MenuItem("SettingsMenu")->trigger();
        QVERIFY(asked);
        QCOMPARE(TProgramSettings().CoordType, newCoordType);  // stored
        QCOMPARE(TDatabase(home.Settings().DatabasePath()).FindPreviousSolution(field_, nullptr), !forgotten);
        // The start-up runs again and shows what the log still holds.
        QVERIFY(signalled(restarted, SolveWaitMs));
        QCOMPARE(field(*w, "RaHourEdit").isEmpty(), forgotten);
        QCOMPARE(field(*w, "PanEpoch"), QString(newCoordType == 1 ? "J2000" : "JNow"));
    }

    // File > Open image... chooses the image as "..." does; a user who is no translator is
    // not offered the translate button's entry, a translator is.
    void menusOfAUser_data()
    {
        QTest::addColumn<int>("trLangId");
        QTest::newRow("a user") << 0;
        QTest::newRow("a translator") << 1040;
    }
    void menusOfAUser()
    {
        QFETCH(int, trLangId);
        THome home;
        {
            TProgramSettings s;
            s.TrLangId = trLangId;
            s.SaveToFile();
        }
        auto w = openWindow();
        QCOMPARE(w->MenuItem("TranslateButtonMenu")->isVisible(), trLangId != 0);
        QCOMPARE(w->MenuItem("UploadTranslationMenu")->isVisible(), trLangId != 0);
        whenModal<QFileDialog>([&](QFileDialog* d) {
            d->findChild<QLineEdit*>("fileNameEdit")->setText(field_);
            static_cast<QDialog*>(d)->accept();
        });
        QAction* open = w->MenuItem("OpenImageMenu");
        QVERIFY(open);
        QCOMPARE(open->text(), QString("Open image..."));
        open->trigger();
        QCOMPARE(field(*w, "FileEdit"), field_);
        QVERIFY(button(*w, "PlateSolveButton")->isEnabled());
    }

    // A path typed into the file field and confirmed with Return is the file: Plate solve
    // is offered, the settings dialog keeps it, and the answer shown is that file's own from
    // the log (two solved photographs typed back in turn), or none for a file never solved.
    void typedPathIsTheFile()
    {
        THome home;
        auto w = openWindow();
        // A second photograph, of Orion, of another size: its answer cannot pass for the
        // Taurus field's.
        const QString orion = home.Path("orion.fits");
        const QMap<QString, double> orionTruth = TestData::RenderStarField(
            {"--ra", "83.8", "--dec", "-5.4", "--scale", "10", "--rotation", "20", "--width", "1200",
             "--height", "900", "--format", "fits16"}, orion);
        QVERIFY(!orionTruth.isEmpty());
        w->ChooseFile(orion);
        QCOMPARE(plateSolve(*w).Status, SolveStatus::Solved);
        w->ChooseFile(field_);
        QCOMPARE(plateSolve(*w).Status, SolveStatus::Solved);
        auto* edit = w->findChild<QLineEdit*>("FileEdit");
        const auto type = [&](const QString& path) {
            edit->setFocus();
            edit->selectAll();
            QTest::keyClicks(edit, path);
            QTest::keyClick(edit, Qt::Key_Return);
        };
        const QString blank = home.Path("typed.fits");
        QVERIFY(TestData::WriteRandomStarField(blank, 400, 300, 0, 3));
        type(blank);
        QTRY_VERIFY(!w->Busy());
        QCOMPARE(field(*w, "FileEdit"), blank);
        QVERIFY(button(*w, "PlateSolveButton")->isEnabled());
        QCOMPARE(field(*w, "RaHourEdit"), QString());
        QCOMPARE(TProgramSettings().LastFileName, blank);  // kept at once

        w->SettingsDialog = [](QWidget*, TSettingsStore&, TCamera&, TMount&, bool) { return true; };
        QSignalSpy restarted(w.get(), &TMainWindow::startUpFinished);
        w->MenuItem("SettingsMenu")->trigger();
        QVERIFY(signalled(restarted, SolveWaitMs));
        QCOMPARE(field(*w, "FileEdit"), blank);
        QVERIFY(button(*w, "PlateSolveButton")->isEnabled());
        QCOMPARE(field(*w, "RaHourEdit"), QString());  // not the Taurus field's answer
        QCOMPARE(w->LastResult().Status, SolveStatus::Started);

        // Typed back, each solved photograph shows its own answer from the log.
        const struct {
            QString Path;
            QString Width;
            double Ra;
        } solved[] = {{field_, "1400", truth_["ra"]}, {orion, "1200", orionTruth["ra"]}, {field_, "1400", truth_["ra"]}};
        for (const auto& file : solved) {
            type(file.Path);
            QTRY_VERIFY_WITH_TIMEOUT(w->LastResult().Status == SolveStatus::Solved && !w->Busy(), SolveWaitMs);
            QCOMPARE(w->LastResult().FileName, file.Path);
            QVERIFY(w->LastResult().FromLog());
            QCOMPARE(field(*w, "FileEdit"), file.Path);
            QCOMPARE(field(*w, "ImageWEdit"), file.Width);
            const double raSeconds = field(*w, "RaHourEdit").toInt() * 3600 + field(*w, "RaMinEdit").toInt() * 60
                                     + field(*w, "RaSecEdit").toInt();
            QVERIFY2(std::abs(raSeconds - file.Ra / 15 * 3600) < 2,
                     qPrintable(file.Path + ": " + field(*w, "RaHourEdit") + " " + field(*w, "RaMinEdit")));
        }
        // And the file never solved again: no answer.
        type(blank);
        QTRY_VERIFY(!w->Busy());
        QCOMPARE(field(*w, "RaHourEdit"), QString());
        QVERIFY(w->LastResult().Status != SolveStatus::Solved);
    }

    // "orvane /sfset" while the window is open: the window's settings follow the file, and
    // what the window had changed but not yet written is kept.
    void settingsFileChangedOutside()
    {
        THome home;
        auto w = openWindow();
        QCOMPARE(w->Settings().FocalLength, focalFor(10, 5));
        w->Settings().LastFov = 77;  // the window's own, not written yet
        const TRun run = orvane({"/sfset", "FocalLength=1418", "AngleMode=2"});
        QCOMPARE(run.ExitCode, 0);
        QTRY_COMPARE_WITH_TIMEOUT(w->Settings().FocalLength, 1418, 10000);
        QCOMPARE(w->Settings().AngleMode, 2);
        QCOMPARE(field(*w, "LabCameraAngle"), QString("Position angle"));
        QCOMPARE(w->Settings().LastFov, 77.0);
        QCOMPARE(TProgramSettings().LastFov, 77.0);
        QCOMPARE(TProgramSettings().FocalLength, 1418);
    }

    // ---- start-up ------------------------------------------------------------------------

    void missingDataFolder()
    {
        THome home(false);
        const QString dataFolder = home.Settings().DataFolder;
        QDir().mkpath(QFileInfo(dataFolder).absolutePath());
        QFile blocker(dataFolder);  // a file where the folder should be
        QVERIFY(blocker.open(QIODevice::WriteOnly));
        blocker.close();
        auto w = std::make_unique<TMainWindow>();
        w->show();
        QTRY_VERIFY_WITH_TIMEOUT(!w->isVisible(), 30000);
        QVERIFY(!w->Started());
        const QString expected = "Cannot create folder\r" + dataFolder +
                                 "\r\rCheck that its parent folder exists and that you may write there.";
        bool shown = false;
        for (const auto& m : home.Box.Messages)
            if (m.Text == expected && m.Caption == "Error" && m.Flags == 16)
                shown = true;
        QVERIFY2(shown, qPrintable(home.MessageTexts().join(" | ")));
    }

    // The first start assembles the solver package after thanking the user, and links the
    // system's index files.
    void firstStartAssemblesPackage_data()
    {
        QTest::addColumn<bool>("settingsMade");
        QTest::addColumn<QString>("after");
        QTest::newRow("settings made") << true << "The Astrometry.net local library is installed.";
        QTest::newRow("a new user") << false
                                    << "The Astrometry.net local library is installed.\r\rNext: Settings > Plate "
                                       "solver settings..., where you give the focal length of your telescope and "
                                       "the pixel size of your camera.";
    }
    void firstStartAssemblesPackage()
    {
        QFETCH(bool, settingsMade);
        QFETCH(QString, after);
        THome home(false);
        if (!settingsMade) {
            TProgramSettings s;
            s.FirstSettingsDone = false;
            s.SaveToFile();
        }
        QVERIFY(!IsSolverInstalled(home.Settings()));
        auto w = openWindow();
        QVERIFY(w->Started());
        QVERIFY(IsSolverInstalled(home.Settings()));
        QVERIFY(IndexFilesInFolder(home.Settings().IndexFolder));
        // Before: what happens and that it takes a while; after: that it is done, and for a
        // new user what comes next.
        QCOMPARE(home.Box.Messages.size(), 2);
        QVERIFY(home.Box.Messages.first().Text.startsWith("Thank you for using Orvane!"));
        QCOMPARE(home.Box.Messages.first().Caption, QString("Notice"));
        QCOMPARE(home.Box.Messages[1].Text, after);
        QCOMPARE(home.Box.Messages[1].Caption, QString("Notice"));
        QVERIFY(QFileInfo::exists(home.Settings().DataFolder + "/NGCRevised.txt"));
        QVERIFY(w->isVisible());
    }

    // No index files anywhere: the user is asked, and Yes opens the index wizard.
    void indexQuestion_data()
    {
        QTest::addColumn<int>("answer");
        QTest::newRow("No") << int(MsgResult::No);
        QTest::newRow("Yes") << int(MsgResult::Yes);
    }
    void indexQuestion()
    {
        QFETCH(int, answer);
        THome home(false);
        QTemporaryDir noIndexes;
        const bool hadPrevious = qEnvironmentVariableIsSet("ORVANE_SYSTEM_INDEX_DIRS");
        const QByteArray previous = qgetenv("ORVANE_SYSTEM_INDEX_DIRS");
        qputenv("ORVANE_SYSTEM_INDEX_DIRS", noIndexes.path().toUtf8());
        const auto restore = qScopeGuard([&] {
            if (hadPrevious)
                qputenv("ORVANE_SYSTEM_INDEX_DIRS", previous);
            else
                qunsetenv("ORVANE_SYSTEM_INDEX_DIRS");
        });
        {
            TProgramSettings s;
            QVERIFY(InstallSolverPackage(s).Ok());
        }
        home.Box.Answers = {answer};
        bool wizard = false;
        whenModal<TIndexForm>([&](TIndexForm* form) {
            wizard = true;
            form->reject();
        });
        auto w = openWindow();
        QVERIFY(w->Started());
        QCOMPARE(home.Box.Messages.value(0).Text,
                 QString("Astrometry.net search indexes not found.\rDo you want to download indexes now?"));
        QCOMPARE(home.Box.Messages.value(0).Flags, 36);
        QCOMPARE(wizard, answer == MsgResult::Yes);
        QVERIFY(w->isVisible());
    }

    // The last file comes back with its stored solution, without a solver run.
    void lastFileWithStoredSolution()
    {
        THome home;
        {
            auto first = openWindow();
            first->ChooseFile(field_);
            QCOMPARE(plateSolve(*first).Status, SolveStatus::Solved);
            first->close();
        }
        QCOMPARE(TProgramSettings().LastFileName, field_);
        const int rows = home.SolverLogRows();
        QFile::remove(home.Settings().SolverRoot + "temp/stars.log");
        auto w = openWindow();
        QCOMPARE(field(*w, "FileEdit"), field_);
        QCOMPARE(w->LastResult().Status, SolveStatus::Solved);
        QCOMPARE(w->LastResult().Message, QString("Image yet solved"));
        QCOMPARE(field(*w, "ImageWEdit"), QString("1400"));
        QCOMPARE(field(*w, "FovWEdit"), QString("233 '"));
        QCOMPARE(field(*w, "RotazEdit"), QString("-35.00\u00B0"));
        QVERIFY(!QFile::exists(home.Settings().SolverRoot + "temp/stars.log"));  // no solver run
        QCOMPARE(home.SolverLogRows(), rows);
        QVERIFY(button(*w, "BrowseButton")->isVisible());
        // A stored solution is not a fresh one: no status colour; its words are shown whole.
        auto* solvedPanel = w->findChild<QLabel*>("PanSBar2");
        QVERIFY(solvedPanel->styleSheet().isEmpty());
        QCOMPARE(solvedPanel->text(), QString("Solved before: answer from the solve log"));
        QVERIFY2(solvedPanel->contentsRect().width() >= solvedPanel->fontMetrics().horizontalAdvance(solvedPanel->text()),
                 qPrintable(QString("%1 px for %2 px of text").arg(solvedPanel->contentsRect().width())
                                .arg(solvedPanel->fontMetrics().horizontalAdvance(solvedPanel->text()))));
    }

    // The window's texts come from the user's language in the database, run-time texts
    // and messages included.
    void languageFromTheDatabase()
    {
        THome home;
        {
            TProgramSettings s;
            s.LanguageId = 1040;
            s.FirstSettingsDone = false;
            s.SaveToFile();
            TDatabase(s.DatabasePath()).UpgradeSchema();
            QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", "texts");
            db.setDatabaseName(s.DatabasePath());
            QVERIFY(db.open());
            QSqlQuery q(db);
            QVERIFY(q.exec("insert into TabForm (Name) values ('MainORVSForm')"));
            for (const auto& [key, text] : {std::pair{"PlateSolveButton", "Risolvi"},
                                            std::pair{"NeedSets", "Occorre fare le prime impostazioni."},
                                            std::pair{"LabFile", "File immagine"},
                                            std::pair{"GBResults", "Risultati astrometrici"},
                                            std::pair{"CBConnectMount", "Collega montatura"},
                                            std::pair{"StopButton", "Interrompi"}}) {
                QVERIFY(q.prepare("insert into TabText (IdForm, IdLang, Control, ControlText) values "
                                  "((select Id from TabForm where Name = 'MainORVSForm'), 1040, ?, ?)"));
                q.addBindValue(QString::fromLatin1(key));
                q.addBindValue(QString::fromUtf8(text));
                QVERIFY(q.exec());
            }
            q.finish();
            db.close();
        }
        QSqlDatabase::removeDatabase("texts");
        auto w = openWindow();
        QCOMPARE(button(*w, "PlateSolveButton")->text(), QString("Risolvi"));
        // Every panel of the window is reached, whatever class holds its controls.
        QCOMPARE(w->findChild<QLabel*>("LabFile")->text(), QString("File immagine"));
        QCOMPARE(w->findChild<QGroupBox*>("GBResults")->title(), QString("Risultati astrometrici"));
        QCOMPARE(w->findChild<QCheckBox*>("CBConnectMount")->text(), QString("Collega montatura"));
        QCOMPARE(button(*w, "StopButton")->text(), QString("Interrompi"));
        w->ChooseFile(field_);
        bool settingsShown = false;
        whenModal<TSettingsForm>([&](TSettingsForm* form) {
            settingsShown = true;
            form->reject();
        });
        button(*w, "PlateSolveButton")->click();
        QCOMPARE(home.Box.Messages.value(0).Text, QString("Occorre fare le prime impostazioni."));
        QCOMPARE(home.Box.Messages.value(0).Caption, QString("Warning"));  // no translation: design text
        QVERIFY(settingsShown);
        QCOMPARE(home.Box.Messages.size(), 1);
    }

    // ---- command-line modes --------------------------------------------------------------

    void solveFileMode_data()
    {
        QTest::addColumn<QStringList>("extra");
        QTest::addColumn<bool>("capitals");
        QTest::addColumn<bool>("nearField");
        QTest::newRow("focal and pixel 0 and 0") << QStringList{"0", "0"} << false << false;
        QTest::newRow("mode in capitals") << QStringList{} << true << false;
        QTest::newRow("full near hint") << QStringList{"800", "3.8", "83.82", "-5.39", "5"} << false << true;
    }
    void solveFileMode()
    {
        QFETCH(QStringList, extra);
        QFETCH(bool, capitals);
        QFETCH(bool, nearField);
        // For the near field the settings are wrong on purpose: only the arguments solve it.
        THome home(true, nearField ? 2000 : focalFor(10, 5), nearField ? 9 : 5);
        QString image = field_;
        if (nearField) {
            image = home.Path("orion.fits");
            QVERIFY(!TestData::RenderStarField({"--ra", "83.82", "--dec", "-5.39", "--scale", "0.9798", "--rotation",
                                                "20", "--width", "2400", "--height", "1900", "--format", "fits16"},
                                               image)
                         .isEmpty());
        }
        const QString result = home.Path("result.txt");
        const QStringList args = QStringList{capitals ? "/SOLVEFILE" : "/solvefile", image, result} + extra;
        auto w = std::make_unique<TMainWindow>(args);
        QSignalSpy ended(w.get(), &TMainWindow::solveFlowEnded);
        w->show();
        // While its flow runs the window is in the command-line run; the state ends with it.
        QVERIFY(QTest::qWaitFor([&] { return w->CurrentSolveFlow() || !ended.isEmpty(); }, SolveWaitMs));
        const bool externalWhileSolving = w->ExternalRun();
        QVERIFY(signalled(ended, SolveWaitMs));
        QCOMPARE(w->CommandMode(), 2);
        QVERIFY(externalWhileSolving);
        QVERIFY(!w->ExternalRun());
        QCOMPARE(field(*w, "FileEdit"), QString("<external file>"));
        QTRY_VERIFY_WITH_TIMEOUT(!w->isVisible(), 10000);  // closes by itself

        const QList<QByteArray> lines = readAll(result).split('\n');
        QVERIFY2(lines.value(0) == "OK\r", readAll(result).constData());
        QCOMPARE(lines.size(), 9);
        QCOMPARE(field(*w, "ImageWEdit"), QString(nearField ? "2400" : "1400"));
        QCOMPARE(home.MessageTexts().join(" | "), QString());
        QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", "mode");
        db.setDatabaseName(home.Settings().DatabasePath());
        QVERIFY(db.open());
        QSqlQuery q("Select Near, FocalLength, PixelSize From SolverLog Order By Id Desc", db);
        QVERIFY(q.next());
        QCOMPARE(q.value(0).toInt(), nearField ? 1 : 0);
        QCOMPARE(q.value(1).toInt(), nearField ? 800 : focalFor(10, 5));
        QVERIFY(std::abs(q.value(2).toDouble() - (nearField ? 3.8 : 5.0)) < 1e-5);
        db.close();
        db = QSqlDatabase();
        QSqlDatabase::removeDatabase("mode");
    }

    // "/solvefile" with the image only is an ordinary interactive start.
    void solveFileWithOneArgument()
    {
        THome home;
        auto w = openWindow({"/solvefile", field_});
        QCOMPARE(w->CommandMode(), 0);
        QVERIFY(!w->ExternalRun());
        QTest::qWait(300);
        QVERIFY(w->isVisible());
        QCOMPARE(w->LastResult().Status, SolveStatus::Started);
        QCOMPARE(field(*w, "FileEdit"), QString());
    }

    // An image given alone, as the desktop opens a file with the program, is chosen.
    void imageOnTheCommandLine()
    {
        THome home;
        auto w = openWindow({field_});
        QCOMPARE(w->CommandMode(), 0);
        QCOMPARE(field(*w, "FileEdit"), field_);
        QCOMPARE(w->Settings().LastFileName, field_);
        QVERIFY(button(*w, "PlateSolveButton")->isEnabled());
        QCOMPARE(plateSolve(*w).Status, SolveStatus::Solved);
    }

    // "/sfsettings" and "/sfindex" show their dialog and close, whatever its result.
    void dialogModes_data()
    {
        QTest::addColumn<QString>("mode");
        QTest::addColumn<bool>("accepted");
        QTest::newRow("settings, accepted") << "/sfsettings" << true;
        QTest::newRow("settings, cancelled") << "/sfsettings" << false;
        QTest::newRow("settings, the real dialog") << "/SFSETTINGS" << false;
        QTest::newRow("index wizard") << "/sfindex" << false;
    }
    void dialogModes()
    {
        QFETCH(QString, mode);
        QFETCH(bool, accepted);
        THome home;
        int dialogs = 0;
        bool wizard = false;
        if (mode == "/sfindex")
            whenModal<TIndexForm>([&](TIndexForm* f) {
                wizard = true;
                f->reject();
            });
        bool realDialog = false;
        if (mode == "/SFSETTINGS")
            whenModal<TSettingsForm>([&](TSettingsForm* f) {
                realDialog = true;
                f->reject();
            });
        auto w = std::make_unique<TMainWindow>(QStringList{mode});
        if (!mode.startsWith("/SF"))
            w->SettingsDialog = [&](QWidget*, TSettingsStore& store, TCamera&, TMount&, bool settingsOnly) {
                ++dialogs;
                if (settingsOnly && accepted)
                    store.Change([](TProgramSettings& s) { s.FocalLength = 1234; });
                return settingsOnly && accepted;
            };
        w->show();
        QTRY_VERIFY_WITH_TIMEOUT(!w->isVisible(), 60000);
        if (mode == "/sfindex") {
            QVERIFY(wizard);
            QCOMPARE(w->CommandMode(), 4);
        } else if (mode == "/SFSETTINGS") {
            QVERIFY(realDialog);
            QCOMPARE(home.MessageTexts().join(" | "), QString());
        } else {
            QCOMPARE(dialogs, 1);
            QCOMPARE(TProgramSettings().FocalLength, accepted ? 1234 : focalFor(10, 5));
        }
    }

    // "orvane /stop" from another process: while idle the window closes; while it solves,
    // the solve stops and the window stays.
    void stopRequest_data()
    {
        QTest::addColumn<bool>("solving");
        QTest::newRow("idle") << false;
        QTest::newRow("solving") << true;
    }
    void stopRequest()
    {
        QFETCH(bool, solving);
        REQUIRE_SETUP("orvane");
        THome home(true, 200, 5);
        QLockFile lock(Instance::LockFilePath());
        QVERIFY(Instance::ClaimLock(lock));
        auto w = openWindow();
        QSignalSpy ended(w.get(), &TMainWindow::solveFlowEnded);
        if (solving) {
            const QString image = home.Path("random.fits");
            QVERIFY(TestData::WriteRandomStarField(image, 1600, 1200, 400, 11));
            w->ChooseFile(image);
            button(*w, "PlateSolveButton")->click();
            QVERIFY(solverRunning(*w));
        }
        QCOMPARE(orvane({"/stop"}).ExitCode, 0);
        if (solving) {
            QVERIFY(signalled(ended, 30000));
            QCOMPARE(ended.first().first().value<TSolverOutput>().Status, SolveStatus::Cancelled);
            QTest::qWait(300);
            QVERIFY(w->isVisible());
            QTRY_COMPARE_WITH_TIMEOUT(TestData::ProcessesMentioning(home.Home.Path()), 0, 30000);
        } else {
            QTRY_VERIFY_WITH_TIMEOUT(!w->isVisible(), 10000);
        }
    }

    // Another program's "/solvefile" while the window is open is solved here, beside the
    // user's own solve, which it leaves alone; it reaches the history. A second
    // interactive start does nothing.
    void requestsOfOtherPrograms()
    {
        REQUIRE_SETUP("orvane");
        THome home(true, 200, 5);
        QLockFile lock(Instance::LockFilePath());
        QVERIFY(Instance::ClaimLock(lock));
        const QString random = home.Path("random.fits");
        QVERIFY(TestData::WriteRandomStarField(random, 1600, 1200, 400, 11));
        auto w = openWindow();
        w->ChooseFile(random);
        QSignalSpy ended(w.get(), &TMainWindow::solveFlowEnded);
        button(*w, "PlateSolveButton")->click();
        QVERIFY(solverRunning(*w));

        const QString result = home.Path("other result.txt");
        const TRun run = orvane({"/solvefile", field_, result, QString::number(focalFor(10, 5)), "5"});
        QCOMPARE(run.ExitCode, 0);
        QVERIFY2(readAll(result).startsWith("OK\r\n"), qPrintable(run.Err + readAll(result)));
        // The user's solve goes on, untouched.
        QVERIFY(ended.isEmpty());
        QVERIFY(w->CurrentJob() && w->CurrentJob()->IsRunning());
        QCOMPARE(field(*w, "FileEdit"), random);
        QCOMPARE(field(*w, "RaHourEdit"), QString());
        QVERIFY(w->findChild<QWidget*>("PanSolving")->isVisible());
        QCOMPARE(home.MessageTexts().join(" | "), QString());
        QVERIFY(TDatabase(home.Settings().DatabasePath()).FindPreviousSolution(field_, nullptr));

        // A second interactive start raises this window instead of opening another.
        QSignalSpy raised(&w->Session(), &TSession::raiseRequested);
        const TRun second = orvane({}, true, 30000);
        QCOMPARE(second.ExitCode, 0);
        QVERIFY(signalled(raised, 5000));
        QVERIFY2(!second.Err.contains("Orvane is already running."), qPrintable(second.Err));
        QVERIFY(w->isVisible());

        button(*w, "StopButton")->click();
        QVERIFY(signalled(ended, 30000));
    }

    // A window closed while it serves another program's request goes on serving it,
    // hidden, and the program ends only after that; "orvane /stop" then stops it.
    void closedWindowAnswersItsCallers()
    {
        REQUIRE_SETUP("orvane");
        THome home(true, 200, 5);
        QLockFile lock(Instance::LockFilePath());
        QVERIFY(Instance::ClaimLock(lock));
        const QString random = home.Path("random.fits");
        QVERIFY(TestData::WriteRandomStarField(random, 1600, 1200, 400, 11));
        auto w = openWindow();
        QSignalSpy finished(w.get(), &TMainWindow::finished);

        QProcess caller;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.remove("QT_QPA_PLATFORM");
        env.remove("DISPLAY");
        caller.setProcessEnvironment(env);
        QSignalSpy callerDone(&caller, &QProcess::finished);
        caller.start(TestData::OrvaneBinary(), {"/solvefile", random, home.Path("slow.txt")});
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(w->Settings().SolverRoot + "temp/1/solver.pid"), 60000);
        QTest::qWait(1000);
        w->close();
        QVERIFY(!w->isVisible());
        QTest::qWait(1500);
        QVERIFY(finished.isEmpty());
        QVERIFY(callerDone.isEmpty());
        QCOMPARE(w->Queue().RunningCount(), 1);

        QCOMPARE(orvane({"/stop"}).ExitCode, 0);
        QVERIFY(signalled(callerDone, 60000));
        QVERIFY(QString::fromUtf8(caller.readAllStandardError()).contains("was stopped"));
        QVERIFY(signalled(finished, 30000));
        QTRY_COMPARE_WITH_TIMEOUT(TestData::ProcessesMentioning(home.Home.Path()), 0, 30000);
    }

    // SIGTERM to the windowed program (a session that ends) stops its solve, closes the
    // window and ends the program normally, leaving no solver behind.
    void terminatedWindowedProgram()
    {
        REQUIRE_SETUP("orvane");
        THome home(true, 200, 5);
        const QString random = home.Path("random.fits");
        QVERIFY(TestData::WriteRandomStarField(random, 1600, 1200, 400, 11));
        QProcess p;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("QT_QPA_PLATFORM", "offscreen");
        p.setProcessEnvironment(env);
        QSignalSpy done(&p, &QProcess::finished);
        p.start(TestData::OrvaneBinary(), {"/solvefile", random, home.Path("result.txt")});
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(home.Settings().SolverRoot + "temp/solver.pid"), 60000);
        QTest::qWait(1500);
        p.terminate();
        QVERIFY(signalled(done, 60000));
        QCOMPARE(p.exitStatus(), QProcess::NormalExit);
        QCOMPARE(p.exitCode(), 0);
        QVERIFY(!QFile::exists(home.Path("result.txt")));
        QVERIFY(QFile::exists(home.Settings().SolverRoot + "temp/abort"));
        QCOMPARE(TestData::ProcessesMentioning(home.Home.Path()), 0);
    }

    // The real program with a display solves "/solvefile" in its window, writes the result
    // file and ends by itself.
    void windowedSolveFileProcess()
    {
        REQUIRE_SETUP("orvane");
        THome home;
        const QString result = home.Path("result.txt");
        const TRun run = orvane({"/solvefile", field_, result}, true);
        QCOMPARE(run.ExitCode, 0);
        QVERIFY2(readAll(result).startsWith("OK\r\n"), qPrintable(run.Err));
        // It was the window: it left its placement behind.
        QSettings coords(TProgramSettings::CoordsFilePath(), QSettings::IniFormat);
        QVERIFY2(coords.allKeys().join(' ').contains("MainORVS_Top"), qPrintable(coords.allKeys().join(' ')));
        QCOMPARE(TestData::ProcessesMentioning(home.Home.Path()), 0);
    }

    // An earlier result file that cannot be removed (its folder may not be changed) fails
    // the window's run as it fails the headless one: said, nothing solved, the file as it was.
    void windowedSolveFileKeepsNoEarlierAnswer()
    {
        REQUIRE_SETUP("orvane");
        THome home;
        const QString folder = home.Path("locked");
        QVERIFY(QDir().mkpath(folder));
        const QString result = folder + "/result.txt";
        const QByteArray earlier("OK\r\n10.0\r\n20.0\r\n");
        {
            QFile f(result);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(earlier);
        }
        const TLockedFolder locked(folder);
        QVERIFY(locked.Locked());
        const TRun run = orvane({"/solvefile", field_, result}, true);
        QVERIFY2(run.Err.contains("cannot be removed"), qPrintable(run.Err));
        QCOMPARE(readAll(result), earlier);
        QCOMPARE(TestData::ProcessesMentioning(home.Home.Path()), 0);
    }

    // Closing the window while it solves stops the solver: it ends on its cancel marker and
    // no process stays behind.
    void closeDuringSolve()
    {
        THome home(true, 200, 5);
        const QString image = home.Path("random.fits");
        QVERIFY(TestData::WriteRandomStarField(image, 1600, 1200, 400, 11));
        auto w = openWindow();
        w->ChooseFile(image);
        button(*w, "PlateSolveButton")->click();
        QVERIFY(solverRunning(*w));
        QTest::qWait(1500);  // the search has begun
        QVERIFY(TestData::ProcessesMentioning(home.Home.Path()) > 0);
        w->close();
        QVERIFY(!w->isVisible());
        QVERIFY(QFile::exists(home.Settings().SolverRoot + "temp/abort"));
        QTRY_COMPARE_WITH_TIMEOUT(TestData::ProcessesMentioning(home.Home.Path()), 0, 30000);
        QCOMPARE(home.MessageTexts().join(" | "), QString());
    }

    // ---- what a flow leaves behind ----------------------------------------------------------

    // Shift on the camera button is not kept for a later solve, and after Click & Plate the
    // file field names a file again: the next "Plate solve" solves it.
    void cameraButtonLeavesNothingBehind()
    {
        THome home(true, focalFor(10, 5), 5);
        QVERIFY(home.Ready);
        auto w = openWindow();
        w->ChooseFile(field_);
        QCOMPARE(field(*w, "FileEdit"), field_);
        home.Box.Answers = {MsgResult::No};  // "no camera: open the settings?"
        QSignalSpy captured(w.get(), &TMainWindow::captureFlowEnded);
        QPushButton* camera = button(*w, "ClickAndPlateButton");
        QTest::mouseClick(camera, Qt::LeftButton, Qt::ShiftModifier);
        QVERIFY(signalled(captured, 30000));
        QVERIFY(!w->DebugCommandLineNext());
        QCOMPARE(field(*w, "FileEdit"), field_);
        QVERIFY(button(*w, "PlateSolveButton")->isEnabled());
        const TSolverOutput r = plateSolve(*w);
        QCOMPARE(r.Status, SolveStatus::Solved);
        QVERIFY(home.Box.Commands.isEmpty());
    }

    // "View image file" opens the file in the field, and says so when nothing can show it.
    void viewImageFileOpensTheField()
    {
        THome home(true, focalFor(10, 5), 5);
        QVERIFY(home.Ready);
        auto w = openWindow();
        w->ChooseFile(field_);
        QCOMPARE(plateSolve(*w).Status, SolveStatus::Solved);
        const QString other = home.Path("other.fits");
        QVERIFY(QFile::copy(field_, other));
        w->findChild<QLineEdit*>("FileEdit")->setText(other);
        QVERIFY(button(*w, "ViewButton")->isVisible());
        QList<QUrl> opened;
        bool viewerThere = true;
        w->OpenWithDesktop = [&](const QUrl& url) {
            opened << url;
            return viewerThere;
        };
        button(*w, "ViewButton")->click();
        QCOMPARE(opened, QList<QUrl>{QUrl::fromLocalFile(other)});
        QVERIFY(home.Box.Messages.isEmpty());
        viewerThere = false;
        button(*w, "ViewButton")->click();
        QCOMPARE(home.MessageTexts(), QStringList{"No program was found to show\r" + other});
    }

    // A "/solve" that ends without a synchronisation leaves no command-line state behind:
    // the next "Plate solve" asks before it synchronises the mount, and the window stays.
    void solveCommandStateEndsWithItsFlow()
    {
        THome home(true, focalFor(10, 5), 5);
        QVERIFY(home.Ready);
        {
            TProgramSettings s;
            s.CameraType = 3;                 // APT, which does not answer here
            s.AptHost = "127.0.0.1";
            s.AptPort = 9;
            s.Mount = "alpaca://127.0.0.1:9/telescope/0";  // nobody there either
            s.LastFileName = field_;
            s.SaveToFile();
        }
        auto w = openWindow({"/solve"}, [](TMainWindow& w) {
            w.SettingsDialog = [](QWidget*, TSettingsStore&, TCamera&, TMount&, bool) { return false; };
        });
        QCOMPARE(w->CommandMode(), 1);
        QSignalSpy captured(w.get(), &TMainWindow::captureFlowEnded);
        QVERIFY(signalled(captured, 60000));
        QVERIFY(!w->ExternalRun());
        QTest::qWait(300);
        QVERIFY(w->isVisible());

        home.Box.Messages.clear();
        home.Box.Answers = {MsgResult::No};  // no sync
        w->ChooseFile(field_);
        QCOMPARE(plateSolve(*w).Status, SolveStatus::Solved);
        QTRY_COMPARE(home.MessageTexts(), QStringList{"Confirm sync mount?"});
        QTest::qWait(300);
        QVERIFY(w->isVisible());
    }

    // A "/solvefile" on a first start installs the solver package without waiting for a
    // click: the notice goes to the status bar, the result file is written, the window closes.
    void firstStartCommandRunWaitsForNobody()
    {
        THome home(false, focalFor(10, 5), 5);
        const QString result = home.Path("result.txt");
        auto w = std::make_unique<TMainWindow>(QStringList{"/solvefile", field_, result});
        w->show();
        QTRY_VERIFY_WITH_TIMEOUT(!w->isVisible(), SolveWaitMs);
        QVERIFY2(home.Box.Messages.isEmpty(), qPrintable(home.MessageTexts().join(" | ")));
        QVERIFY2(readAll(result).startsWith("OK\r\n"), readAll(result).constData());
    }

    // The same run when the package cannot be installed: the caller gets the reason.
    void failedInstallationTellsTheCaller()
    {
        THome home(false, focalFor(10, 5), 5);
        const QString result = home.Path("result.txt");
        const QByteArray path = qgetenv("PATH");
        qputenv("PATH", home.Path("no-tools").toLocal8Bit());  // no solve-field anywhere
        const auto restore = qScopeGuard([&] { qputenv("PATH", path); });
        auto w = std::make_unique<TMainWindow>(QStringList{"/solvefile", field_, result});
        w->show();
        QTRY_VERIFY_WITH_TIMEOUT(!w->isVisible(), 60000);
        QVERIFY2(home.Box.Messages.isEmpty(), qPrintable(home.MessageTexts().join(" | ")));
        const QByteArray text = readAll(result);
        QVERIFY2(text.startsWith("ERROR\r\n") && text.contains("astrometry.net"), text.constData());
    }
};

QTEST_MAIN(TestMainWindow)
#include "tst_mainwindow.moc"
