// The session and its flows without any window: what follows a solve (the result file, the
// repeat after an installation, a failed installation), the focal-length question and a
// stop that arrives while it is out, an exposure that reports success without an image, and
// the solver folder of the advanced settings. Real solver runs on rendered star fields, a
// real solver package, a local TCP server standing for APT.
#include "TestSupport.h"

#include "app/CaptureFlow.h"
#include "app/CommandLine.h"
#include "app/Session.h"
#include "app/SolveFlow.h"
#include "app/SolverOptions.h"
#include "install/SolverPackage.h"
#include "platform/InstanceChannel.h"
#include "platform/MessageBox.h"
#include "settings/ProgramSettings.h"
#include "solver/SolveQueue.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSignalSpy>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QtTest>

#include <cmath>

namespace {

constexpr int SolveWaitMs = 240000;

QStringList lines(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return QString::fromLocal8Bit(f.readAll()).split(QStringLiteral("\r\n"), Qt::SkipEmptyParts);
}

// Settings made, the solver package assembled and the system's index files linked; the
// package's shell or the index files left out when asked.
struct THome {
    TTestHome Home;
    TScriptedMessageBox Box;
    bool Ready = true;
    THome(bool shell, bool indexes, int focal, double pixel)
    {
        TProgramSettings s;
        s.FirstSettingsDone = true;
        s.FocalLength = focal;
        s.PixelSize = pixel;
        s.SaveToFile();
        Ready = InstallSolverPackage(s).Ok();
        if (indexes)
            Ready = Ready && MigrateOldSolverIndexes(s) > 0;
        if (!shell)
            Ready = Ready && QFile::remove(s.SolverRoot + "bin/bash");
    }
    QString Path(const QString& name) const { return Home.Path() + '/' + name; }
};

int focalFor(double scale, double pixel)
{
    return int(std::lround(pixel * 206.26480624709637 / scale));
}

// Stands for APT: answers every command with "IDL" (its camera is idle) and takes no image.
class TFakeApt : public QTcpServer {
public:
    TFakeApt()
    {
        listen(QHostAddress::LocalHost, 0);
        connect(this, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket* s = nextPendingConnection()) {
                connect(s, &QTcpSocket::readyRead, s, [s] {
                    s->readAll();
                    s->write("IDL");
                    s->flush();
                    s->disconnectFromHost();
                });
            }
        });
    }
};

}  // namespace

Q_DECLARE_METATYPE(TSolverOutput)

class TestSessionFlows : public QObject {
    Q_OBJECT

    QTemporaryDir images_;
    QString field_;   // 10"/px, 1000 x 800, around 66.9 +24.1
    QMap<QString, double> truth_;

private slots:
    void initTestCase()
    {
        qRegisterMetaType<TSolverOutput>();
        qRegisterMetaType<TSolveFlowEnd>();
        qRegisterMetaType<TCaptureFlowEnd>();
        QVERIFY2(QFileInfo(TestData::StarfieldBinary()).isExecutable(), "the star-field renderer is not built");
        field_ = images_.path() + "/taurus.fits";
        truth_ = TestData::RenderStarField({"--ra", "66.9", "--dec", "24.1", "--scale", "10", "--rotation", "20",
                                            "--width", "1000", "--height", "800", "--format", "fits16"},
                                           field_);
        QVERIFY(!truth_.isEmpty());
    }

    // A solve that needed the index files or the solver package is repeated after the
    // installation, and the caller's result file holds the repeat's answer.
    void repeatAfterInstallationWritesTheResultFile_data()
    {
        QTest::addColumn<bool>("package");
        QTest::addColumn<int>("commandMode");
        QTest::newRow("solver package, /solvefile in the window") << false << 2;
        QTest::newRow("solver package, the user") << false << 0;
        QTest::newRow("index files, the user") << true << 0;
    }
    void repeatAfterInstallationWritesTheResultFile()
    {
        QFETCH(bool, package);
        QFETCH(int, commandMode);
        // package: the package is there and the index files are missing; otherwise the
        // index files are there and the package's shell is missing.
        THome home(package, !package, focalFor(10, 5), 5);
        QVERIFY(home.Ready);
        TSession session;
        TSolveFlowRequest request;
        request.Path = field_;
        request.ResultFile = home.Path("result.txt");
        request.CommandMode = commandMode;
        TSolveFlow* flow = session.StartSolve(request);
        QVERIFY(flow);
        QSignalSpy finished(flow, &TSolveFlow::finished);
        int installs = 0, wizards = 0;
        QStringList questions;
        connect(flow, &TSolveFlow::installWanted, this, [&] {
            ++installs;
            TProgramSettings& s = session.Settings();
            const TResult installed = InstallSolverPackage(s);
            flow->InstallDone(installed.Ok(), installed.Error());
        });
        connect(flow, &TSolveFlow::question, this, [&](const QString& key, int) {
            questions << key;
            flow->Answer(MsgResult::Yes);
        });
        connect(flow, &TSolveFlow::indexWizardWanted, this, [&] {
            ++wizards;
            MigrateOldSolverIndexes(session.Settings());  // the system's index files
            flow->WizardDone();
        });
        flow->Start();
        QVERIFY(finished.wait(SolveWaitMs));
        const auto end = finished.first().first().value<TSolveFlowEnd>();
        QCOMPARE(end.Result.Status, SolveStatus::Solved);
        const QStringList result = lines(home.Path("result.txt"));
        QCOMPARE(result.value(0), QString("OK"));
        QVERIFY(TestData::SeparationArcsec(result.value(1).toDouble(), result.value(2).toDouble(),
                                           truth_["ra"], truth_["dec"]) < 30);
        QCOMPARE(installs, package ? 0 : 1);
        QCOMPARE(wizards, package ? 1 : 0);
        QCOMPARE(questions, package ? QStringList{"IdxNF"} : QStringList{});
        QTest::qWait(200);
        QCOMPARE(finished.size(), 1);
    }

    // A solution without a position (a log row that lost it) gives the caller of the
    // window's solve flow the same result file as every other mode: an error saying so.
    void solutionWithoutPosition()
    {
        THome home(true, true, focalFor(10, 5), 5);
        QVERIFY(home.Ready);
        TSession session;
        const auto solve = [&](int commandMode) {
            TSolveFlowRequest request;
            request.Path = field_;
            request.ResultFile = home.Path("result.txt");
            request.CommandMode = commandMode;
            TSolveFlow* flow = session.StartSolve(request);
            QSignalSpy finished(flow, &TSolveFlow::finished);
            flow->Start();
            return finished.wait(SolveWaitMs) ? finished.first().first().value<TSolveFlowEnd>() : TSolveFlowEnd{};
        };
        QCOMPARE(solve(0).Result.Status, SolveStatus::Solved);
        QCOMPARE(lines(home.Path("result.txt")).value(0), QString("OK"));
        {
            QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", "nopos");
            db.setDatabaseName(session.Settings().DatabasePath());
            QVERIFY(db.open());
            QSqlQuery q(db);
            QVERIFY(q.exec("Update SolverLog Set Declination = 0 Where Solved = 1"));
            QVERIFY(q.numRowsAffected() > 0);
        }
        QSqlDatabase::removeDatabase("nopos");
        for (int commandMode : {0, int(CommandMode::SolveFile)}) {
            const TSolveFlowEnd end = solve(commandMode);
            QVERIFY(end.Result.FromLog());
            QVERIFY(end.Failed);
            QCOMPARE(lines(home.Path("result.txt")), (QStringList{"ERROR", "The solution has no position."}));
        }
    }

    // A failed installation of the solver package ends the flow, once, with the reason: in
    // the result file, or in the failure to show.
    void failedInstallationStops_data()
    {
        QTest::addColumn<bool>("withResultFile");
        QTest::newRow("result file") << true;
        QTest::newRow("the user") << false;
    }
    void failedInstallationStops()
    {
        QFETCH(bool, withResultFile);
        THome home(false, true, focalFor(10, 5), 5);
        QVERIFY(home.Ready);
        TSession session;
        TSolveFlowRequest request;
        request.Path = field_;
        request.ResultFile = withResultFile ? home.Path("result.txt") : QString();
        TSolveFlow* flow = session.StartSolve(request);
        QSignalSpy finished(flow, &TSolveFlow::finished);
        QSignalSpy told(flow, &TSolveFlow::failureToShow);
        int installs = 0;
        connect(flow, &TSolveFlow::installWanted, this, [&] {
            ++installs;
            flow->InstallDone(false, "solve-field was not found (Debian package astrometry.net)");
        });
        flow->Start();
        QVERIFY(finished.wait(30000));
        QTest::qWait(500);
        QCOMPARE(installs, 1);
        QCOMPARE(finished.size(), 1);
        const auto end = finished.first().first().value<TSolveFlowEnd>();
        QCOMPARE(end.Result.Status, SolveStatus::SolverMissing);
        QVERIFY(end.Failed);
        const QString expected = "Astrometry.net library not installed\rsolve-field was not found (Debian package astrometry.net)";
        if (withResultFile) {
            // A caller reads the reason on one line.
            QCOMPARE(lines(home.Path("result.txt")),
                     (QStringList{"ERROR", QString(expected).replace(u'\r', u' ')}));
            QVERIFY(told.isEmpty());
        } else {
            QCOMPARE(told.size(), 1);
            QCOMPARE(told.first().first().toString(), expected);
        }
    }

    // The focal-length question is out and "orvane /stop" arrives from another process: the
    // flow ends as stopped, and the answer that comes later starts no solver.
    void stopWhileTheFocalQuestionIsOut()
    {
        QVERIFY2(QFileInfo(TestData::OrvaneBinary()).isExecutable(), "orvane is not built");
        THome home(true, true, 1000, 5);
        const QString image = home.Path("focal.fits");
        QVERIFY(TestData::WriteRandomStarField(image, 800, 600, 200, 7, {"FOCALLEN=                 530."}));
        TSession session;
        const TResult listening = session.Listen();
        QVERIFY2(listening.Ok(), qPrintable(listening.Error()));
        TSolveFlowRequest request;
        request.Path = image;
        TSolveFlow* flow = session.StartSolve(request);
        QSignalSpy finished(flow, &TSolveFlow::finished);
        QSignalSpy asked(flow, &TSolveFlow::focalLengthQuestion);
        QSignalSpy closeRequested(&session, &TSession::closeRequested);
        flow->Start();
        QVERIFY(asked.wait(30000));
        TSolver* job = flow->Job();
        QVERIFY(job && job->IsAsking());

        QProcess stop;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.remove("DISPLAY");
        env.remove("QT_QPA_PLATFORM");
        stop.setProcessEnvironment(env);
        stop.start(TestData::OrvaneBinary(), {"/stop"});
        QVERIFY(finished.wait(30000));
        QVERIFY(stop.state() == QProcess::NotRunning || stop.waitForFinished(30000));
        QCOMPARE(stop.exitCode(), 0);
        const auto end = finished.first().first().value<TSolveFlowEnd>();
        QCOMPARE(end.Result.Status, SolveStatus::Cancelled);
        QVERIFY(closeRequested.isEmpty());  // the stop reached the flow, not the program
        flow->AnswerFocalLength(MsgResult::Yes);  // the box closes late
        QTest::qWait(2000);
        QCOMPARE(finished.size(), 1);
        QVERIFY(!QFileInfo::exists(session.Settings().SolverRoot + "temp/stars.log"));
        QCOMPARE(TestData::ProcessesMentioning(home.Home.Path()), 0);
    }

    // APT answers "idle" without taking a picture: the earlier image in TempFitsFile is not
    // solved (nor synchronised to); the capture fails and says why.
    void exposureWithoutImageFails()
    {
        THome home(true, true, focalFor(10, 5), 5);
        TFakeApt apt;
        QVERIFY(apt.isListening());
        TSession session;
        TProgramSettings& s = session.Settings();
        s.CameraType = 3;
        s.AptHost = "127.0.0.1";
        s.AptPort = apt.serverPort();
        // A solvable image of an earlier exposure is where the camera's image goes.
        QDir().mkpath(QFileInfo(s.TempFitsFile).path());
        QVERIFY(QFile::copy(field_, s.TempFitsFile));
        TCaptureFlowRequest request;
        TCaptureFlow* flow = session.StartCapture(request);
        QVERIFY(flow);
        QSignalSpy finished(flow, &TCaptureFlow::finished);
        QSignalSpy solving(flow, &TCaptureFlow::solveFlowStarted);
        QSignalSpy told(flow, &TCaptureFlow::failureToShow);
        flow->Start();
        QVERIFY(finished.wait(30000));
        const auto end = finished.first().first().value<TCaptureFlowEnd>();
        QVERIFY(end.Outcome == TCaptureSolveJob::Outcome::CameraFailed);
        QVERIFY(solving.isEmpty());
        QCOMPARE(told.size(), 1);
        QCOMPARE(told.first().first().toString(),
                 "The camera took no image: " + s.TempFitsFile + " was not written.");
        QVERIFY(!QFileInfo::exists(s.TempFitsFile));
        QVERIFY(!session.FlowRunning() || QTest::qWaitFor([&] { return !session.FlowRunning(); }, 2000));
    }

    // A command-line run asks nobody: the index question is not asked, the failure goes
    // into the result file.
    void commandRunAsksNothing()
    {
        THome home(true, false, focalFor(10, 5), 5);
        QVERIFY(home.Ready);
        TSession session;
        TSolveFlowRequest request;
        request.Path = field_;
        request.ResultFile = home.Path("result.txt");
        request.CommandMode = 2;
        TSolveFlow* flow = session.StartSolve(request);
        QSignalSpy finished(flow, &TSolveFlow::finished);
        QSignalSpy asked(flow, &TSolveFlow::question);
        QSignalSpy wizard(flow, &TSolveFlow::indexWizardWanted);
        flow->Start();
        QVERIFY(finished.wait(30000));
        QVERIFY(asked.isEmpty());
        QVERIFY(wizard.isEmpty());
        // The same words a "/solvefile" caller of the running instance gets: how to get them.
        const QStringList result = lines(home.Path("result.txt"));
        QCOMPARE(result.size(), 2);
        QCOMPARE(result[0], QString("ERROR"));
        QVERIFY2(result[1].startsWith("Sorry, the program needs the Astrometry.net search indexes. Install index "
                                      "files: sudo apt-get install astrometry-data-tycho2"),
                 qPrintable(result[1]));
    }

    // The solver folder of the advanced settings: only the folder of an installed package
    // is taken; nothing is created at a typed path.
    void solverFolderChoice()
    {
        THome home(true, true, 500, 5);
        TProgramSettings s;
        const QString current = SolverFolderOf(s.CmdLine, s.SolverPathEnd);
        QVERIFY(SolverFolderRefusal(s, current).isEmpty());

        const QString missing = home.Path("nowhere/Astrometry");
        QVERIFY(SolverFolderRefusal(s, missing).contains("does not exist"));
        QVERIFY(!QFileInfo::exists(missing));

        const QString empty = home.Path("empty");
        QVERIFY(QDir().mkpath(empty));
        QVERIFY(SolverFolderRefusal(s, empty).contains("no installed Astrometry.net package"));
        QVERIFY(QDir(empty).entryList(QDir::NoDotAndDotDot | QDir::AllEntries).isEmpty());

        // A second package elsewhere is accepted.
        TProgramSettings other = s;
        other.CmdLine = CmdLineWithFolder(home.Path("second"), s.CmdLine, s.SolverPathEnd);
        other.EnsureSolverCommand();
        other.ComputeFolders();
        QDir().mkpath(other.SolverRoot);
        const TResult installed = InstallSolverPackage(other);
        QVERIFY2(installed.Ok(), qPrintable(installed.Error()));
        QVERIFY(SolverFolderRefusal(s, home.Path("second")).isEmpty());
    }
};

QTEST_MAIN(TestSessionFlows)
#include "tst_sessionflows.moc"
