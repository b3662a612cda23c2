// The pointing check: going to a target with one solve-and-sync correction and measuring
// the pointing error. Its steps against a local Alpaca mount and camera with a scripted
// solve (hint, blind retry, stop, failures); the solve queue's solve function with the
// real solver; and GoToTarget converging against indiserver's simulators, whose camera
// photographs the real sky, solved by solve-field through the solve queue.
#include "AlpacaTestServer.h"
#include "IndiTestRig.h"
#include "IndiWatch.h"
#include "../solver/SolverSetup.h"

#include "astro/CoordConverter.h"
#include "devices/Camera.h"
#include "devices/IndiSession.h"
#include "devices/Mount.h"
#include "devices/MountPointer.h"
#include "devices/PointingError.h"
#include "ui/devices/PointingCheckForm.h"
#include "devices/QueueSolve.h"
#include "solver/SolveQueue.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStandardPaths>
#include <QtTest>

namespace {
constexpr int kSolveWait = 600000;

// A solve function that answers from a list and records how it was asked. Hold keeps the
// answer back until the solve is stopped (through the stop function it returned), which
// then answers status 7 as a job does.
struct TScriptedSolve {
    struct Call {
        QString Image;
        bool Near = false;
        double NearRA = 0, NearDec = 0, NearRadius = 0;
    };
    QList<TSolverOutput> Answers;
    QList<Call> Calls;
    bool Hold = false;
    int Stops = 0;

    TSolveFunction Function()
    {
        return [this](const QString& image, const std::optional<TNearHint>& hint,
                      std::function<void(const TSolverOutput&)> done) -> TSolveStop {
            const TNearHint h = hint.value_or(TNearHint{});
            Calls.append({image, hint.has_value(), h.RA, h.Dec, h.Radius});
            auto answered = std::make_shared<bool>(false);
            auto answer = [answered, done](const TSolverOutput& out) {
                if (*answered)
                    return;
                *answered = true;
                QTimer::singleShot(20, [out, done] { done(out); });
            };
            if (!Hold) {
                TSolverOutput out = Answers.isEmpty() ? TSolverOutput() : Answers.takeFirst();
                out.FileName = image;
                answer(out);
            }
            return [this, answer] {
                ++Stops;
                answer(Failed(SolveStatus::Cancelled, "Process stopped by the user"));
            };
        };
    }
    static TSolverOutput Solved(double ra, double dec)
    {
        TSolverOutput o;
        o.Status = SolveStatus::Solved;
        o.RightAscension = ra;
        o.Declination = dec;
        return o;
    }
    static TSolverOutput Failed(SolveStatus status, const QString& message)
    {
        TSolverOutput o;
        o.Status = status;
        o.Message = message;
        return o;
    }
};

double raDistance(double a, double b)
{
    const double d = std::fmod(std::abs(a - b), 360.0);
    return d > 180 ? 360 - d : d;
}
}  // namespace

class TestPointingCheck : public QObject {
    Q_OBJECT

    TProgramSettings& S() { return setup_->Settings; }

    bool Run(const std::function<void(std::function<void(bool)>)>& operation, int wait = 60000)
    {
        bool done = false, ok = false;
        operation([&](bool r) { done = true; ok = r; });
        return QTest::qWaitFor([&] { return done; }, wait) && ok;
    }

    // Camera, mount and pointer on the Alpaca server, with a scripted solve.
    struct AlpacaRig {
        TAlpacaTestServer alpaca;
        TScriptedSolve solve;
        TMount mount;
        TCamera camera;
        TMountPointer pointer;
        AlpacaRig(TProgramSettings& s)
            : mount(s), camera(s), pointer(s, camera, mount, solve.Function())
        {
            ShowErrorsInBoxes(mount);
            ShowErrorsInBoxes(camera);
            s.Mount = alpaca.TelescopeId();
            s.AscomCamera = alpaca.CameraId();
            s.CameraType = 2;
            s.Seconds = 1;
            s.Binning = 1;
            s.SubframeIndex = 2;
            alpaca.SlewMs = 200;
            mount.SettleMs = 0;
        }
    };

private slots:
    void initTestCase()
    {
        setup_ = std::make_unique<TSolverSetup>();
        QVERIFY(setup_->Ready);
    }
    void init()
    {
        boxes_ = std::make_unique<TScriptedMessageBox>();
        S().LastFov = 60;
        S().Latitude = 0;
        S().Longitude = 0;
    }
    void cleanup()
    {
        boxes_.reset();
    }

    void goToTargetSteps_data();
    void goToTargetSteps();
    void measureErrorUsesTheSiteAndTheClock();
    void stopReachesTheRunningSolve_data();
    void stopReachesTheRunningSolve();
    void windowShowsTheErrors();
    void windowNamesTheBadEntry_data();
    void windowNamesTheBadEntry();
    void windowShowsNoEarlierRunAfterAnAbort();
    void windowSaysAFailedSolve();
    void queueSolveFunction();
    void queueSolveStopsThroughItsStopFunction();
    void goToTargetConvergesOnTheSimulatedSky();
    void stopBeforeTheCommandLeaves_data();
    void stopBeforeTheCommandLeaves();
    void stopAtEveryStage_data();
    void stopAtEveryStage();
    void cleanupTestCase();

private:
    // One indiserver for the stop table, whose log shows every command a client sent.
    TIndiTestRig& StopRig();
    std::unique_ptr<TIndiTestRig> stopRig_;
    std::unique_ptr<TSolverSetup> setup_;
    std::unique_ptr<TScriptedMessageBox> boxes_;
};

void TestPointingCheck::goToTargetSteps_data()
{
    QTest::addColumn<QList<TSolverOutput>>("answers");
    QTest::addColumn<QList<bool>>("nearFlags");      // how each solve was asked
    QTest::addColumn<QStringList>("messages");
    QTest::addColumn<bool>("synced");
    QTest::addColumn<bool>("result");
    const auto solved = TScriptedSolve::Solved(150.1, 30.2);
    QTest::newRow("solved with the hint") << QList<TSolverOutput>{solved} << QList<bool>{true}
                                          << QStringList{} << true << true;
    QTest::newRow("hint fails, blind solves")
        << QList<TSolverOutput>{TScriptedSolve::Failed(SolveStatus::NotSolved, "Cannot solve"), solved} << QList<bool>{true, false}
        << QStringList{"Cannot solve"} << true << true;
    QTest::newRow("both fail")
        << QList<TSolverOutput>{TScriptedSolve::Failed(SolveStatus::NotSolved, "Cannot solve"), TScriptedSolve::Failed(SolveStatus::TimedOut, "Time out (60 seconds).")}
        << QList<bool>{true, false} << QStringList{"Cannot solve", "Time out (60 seconds)."} << false << false;
    QTest::newRow("stopped by the user: no blind attempt, no message")
        << QList<TSolverOutput>{TScriptedSolve::Failed(SolveStatus::Cancelled, "Process stopped by the user")} << QList<bool>{true}
        << QStringList{} << false << false;
}

void TestPointingCheck::goToTargetSteps()
{
    QFETCH(QList<TSolverOutput>, answers);
    QFETCH(QList<bool>, nearFlags);
    QFETCH(QStringList, messages);
    QFETCH(bool, synced);
    QFETCH(bool, result);
    AlpacaRig r(S());
    r.solve.Answers = answers;
    r.pointer.ImagePath = setup_->Path("pointing.fits");
    r.mount.ErrRA = r.mount.ErrAz = 9;  // left from an earlier check
    QList<TMountPointer::Stage> stages;
    connect(&r.pointer, &TMountPointer::stageChanged, this,
            [&stages](TMountPointer::Stage s) { stages << s; });
    QStringList reported;
    connect(&r.pointer, &TMountPointer::solveFailed, this,
            [&reported](const QString& message) { reported << message; });
    QCOMPARE(Run([&](auto done) { r.pointer.GoToTarget(150.0, 30.0, done); }), result);

    QList<bool> asked;
    for (const auto& c : r.solve.Calls)
        asked << c.Near;
    QCOMPARE(asked, nearFlags);
    // The hint is where the mount said it was after the slew; the radius the last field.
    QCOMPARE(r.solve.Calls[0].NearRA, 150.0);
    QCOMPARE(r.solve.Calls[0].NearDec, 30.0);
    QCOMPARE(r.solve.Calls[0].NearRadius, 1.0);
    QCOMPARE(r.solve.Calls[0].Image, setup_->Path("pointing.fits"));
    QVERIFY(QFileInfo::exists(setup_->Path("pointing.fits")));
    // Failed solves are reported, not shown: no box opens inside the operation.
    QCOMPARE(reported, messages);
    QVERIFY2(boxes_->Messages.isEmpty(), qPrintable(boxes_->Messages.value(0).Text));
    const auto syncs = r.alpaca.Requests("PUT", "synctocoordinates");
    const auto slews = r.alpaca.Requests("PUT", "slewtocoordinatesasync");
    QCOMPARE(syncs.size(), synced ? 1 : 0);
    QCOMPARE(slews.size(), synced ? 2 : 1);
    for (const auto& slew : slews) {
        QCOMPARE(slew.Params.value("RightAscension").toDouble(), 10.0);
        QCOMPARE(slew.Params.value("Declination").toDouble(), 30.0);
    }
    if (!synced) {
        // Cleared at the start and never measured: no earlier check's numbers, and no 0
        // that would read as "no error".
        for (double v : {r.mount.ErrRA, r.mount.ErrAz})
            QVERIFY2(!Measured(v), qPrintable(QString::number(v)));
        QCOMPARE(stages.last(), TMountPointer::Stage::Idle);
        return;
    }
    QCOMPARE(syncs[0].Params.value("RightAscension").toDouble(), 150.1 / 15);
    QCOMPARE(syncs[0].Params.value("Declination").toDouble(), 30.2);
    // The error the sync corrected: the mount's position before it minus the sky's.
    QVERIFY(std::abs(r.mount.ErrRA - -0.1) < 1e-9);
    QVERIFY(std::abs(r.mount.ErrDec - -0.2) < 1e-9);
    // The angle on the sky between (150.0, 30.0) and (150.1, 30.2), by the cross and dot
    // products of the two unit vectors.
    QVERIFY2(std::abs(r.mount.ErrRADec - 0.21791019725026606) < 1e-9, qPrintable(QString::number(r.mount.ErrRADec, 'g', 17)));
    // Go to target knows no site: the horizontal errors are not measured, not 0.
    for (double v : {r.mount.ErrAz, r.mount.ErrAlt, r.mount.ErrAltAz})
        QVERIFY2(!Measured(v), qPrintable(QString::number(v)));
    using St = TMountPointer::Stage;
    QCOMPARE(stages, QList<St>({St::Slewing, St::Exposing, St::Reading, St::Solving, St::Syncing,
                                St::Correcting, St::Idle}));
}

void TestPointingCheck::measureErrorUsesTheSiteAndTheClock()
{
    AlpacaRig r(S());
    r.alpaca.RaHours = 6.0;  // the mount says 90, +20
    r.alpaca.Dec = 20.0;
    r.solve.Answers = {TScriptedSolve::Solved(90.5, 19.0)};
    r.pointer.ImagePath = setup_->Path("measure.fits");
    S().Latitude = 45.0;
    S().Longitude = 10.0;
    const QDateTime now(QDate(2026, 12, 13), QTime(21, 0), QTimeZone::utc());
    r.pointer.Now = [now] { return now; };
    QVERIFY(Run([&](auto done) { r.pointer.MeasureError(done); }));
    QCOMPARE(r.solve.Calls.size(), 1);
    QVERIFY(r.solve.Calls[0].Near);
    QCOMPARE(r.solve.Calls[0].NearRA, 90.0);
    QVERIFY(std::abs(r.mount.ErrRA - -0.5) < 1e-9);
    QVERIFY(std::abs(r.mount.ErrDec - 1.0) < 1e-9);
    const double lst = TCoordConverter().LocalSiderealTime(10.0, now);
    // Mount minus sky with their signs, by the hour angle and the spherical triangle.
    const auto horizontal = [lst](double ra, double dec) {
        const double r = M_PI / 180, h = (lst * 15 - ra) * r, d = dec * r, p = 45 * r;
        const double alt = std::asin(std::sin(p) * std::sin(d) + std::cos(p) * std::cos(d) * std::cos(h));
        const double az = std::atan2(-std::cos(d) * std::sin(h), std::sin(d) * std::cos(p) - std::cos(d) * std::sin(p) * std::cos(h));
        return QPointF(az / r, alt / r);
    };
    const QPointF mount = horizontal(90, 20), sky = horizontal(90.5, 19);
    const double az = std::remainder(mount.x() - sky.x(), 360.0), alt = mount.y() - sky.y();
    QVERIFY(std::abs(az) > 0.1 && std::abs(alt) > 0.1);  // a real horizontal difference to compare
    QVERIFY2(std::abs(r.mount.ErrAz - az) < 1e-9, qPrintable(QString("%1 %2").arg(r.mount.ErrAz).arg(az)));
    QVERIFY2(std::abs(r.mount.ErrAlt - alt) < 1e-9, qPrintable(QString("%1 %2").arg(r.mount.ErrAlt).arg(alt)));
    // A degree of azimuth is cos(alt) degrees on the sky.
    const double across = az * std::cos((mount.y() + sky.y()) / 2 * M_PI / 180);
    QVERIFY(std::abs(r.mount.ErrAltAz - std::hypot(across, alt)) < 1e-9);
    QVERIFY(r.alpaca.Requests("PUT", "synctocoordinates").isEmpty());  // measuring moves nothing
    QVERIFY(r.alpaca.Requests("PUT", "slewtocoordinatesasync").isEmpty());
}

void TestPointingCheck::stopReachesTheRunningSolve_data()
{
    QTest::addColumn<bool>("measure");
    QTest::newRow("go to target") << false;
    QTest::newRow("measure the error") << true;
}

// Stop while the image is solved: the solve is told through its stop function, the
// operation ends with false at once, without a blind attempt, a sync or a slew back, and
// says nothing (the user stopped it).
void TestPointingCheck::stopReachesTheRunningSolve()
{
    QFETCH(bool, measure);
    AlpacaRig r(S());
    r.solve.Hold = true;
    r.pointer.ImagePath = setup_->Path("stopped.fits");
    QStringList reported;
    connect(&r.pointer, &TMountPointer::solveFailed, this,
            [&reported](const QString& message) { reported << message; });
    connect(&r.pointer, &TMountPointer::stageChanged, this, [&r](TMountPointer::Stage stage) {
        if (stage == TMountPointer::Stage::Solving)
            QTimer::singleShot(50, &r.pointer, [&r] { r.pointer.Stop(); });
    });
    const bool ok = Run([&](auto done) {
        if (measure)
            r.pointer.MeasureError(done);
        else
            r.pointer.GoToTarget(150.0, 30.0, done);
    });
    QVERIFY(!ok);
    QCOMPARE(r.solve.Stops, 1);
    QCOMPARE(r.solve.Calls.size(), 1);
    QVERIFY(r.solve.Calls[0].Near);
    QCOMPARE(r.pointer.LastResult().Status, SolveStatus::Cancelled);
    QVERIFY(reported.isEmpty());
    QVERIFY(boxes_->Messages.isEmpty());
    QVERIFY(r.alpaca.Requests("PUT", "synctocoordinates").isEmpty());
    QCOMPARE(r.alpaca.Requests("PUT", "slewtocoordinatesasync").size(), measure ? 0 : 1);
    QVERIFY(!r.pointer.IsBusy());

    // The next operation is not stopped by the last one's request.
    r.solve.Hold = false;
    r.solve.Answers = {TScriptedSolve::Solved(150.0, 30.0)};
    QVERIFY(Run([&](auto done) { r.pointer.MeasureError(done); }));
}

void TestPointingCheck::windowShowsTheErrors()
{
    AlpacaRig r(S());
    r.alpaca.SlewMs = 1500;
    r.solve.Answers = {TScriptedSolve::Solved(150.25, 29.5)};
    r.pointer.ImagePath = setup_->Path("window.fits");
    TPointingCheckForm form(nullptr, S(), r.pointer, r.mount);
    form.show();
    auto* ra = form.findChild<QLineEdit*>("TargetRaEdit");
    auto* dec = form.findChild<QLineEdit*>("TargetDecEdit");
    ra->setText("10:00:00");
    dec->setText("+30 00 00");
    QSignalSpy finished(&form, &TPointingCheckForm::operationFinished);
    form.findChild<QPushButton*>("GoButton")->click();
    QTRY_COMPARE_WITH_TIMEOUT(form.findChild<QLabel*>("LabStatus")->text(), QString("Slewing to the target..."), 30000);
    QVERIFY(!form.findChild<QPushButton*>("GoButton")->isEnabled());
    form.close();  // refused while the mount may move
    QVERIFY(form.isVisible());
    QVERIFY(finished.wait(30000));
    QVERIFY(finished[0][0].toBool());
    QCOMPARE(form.findChild<QLabel*>("LabStatus")->text(), QString("Done."));
    const QLocale l;
    QCOMPARE(form.findChild<QLineEdit*>("ErrRAEdit")->text(), l.toString(-15.0, 'f', 2));
    QCOMPARE(form.findChild<QLineEdit*>("ErrDecEdit")->text(), "+" + l.toString(30.0, 'f', 2));
    // Go to target knows no site: the horizontal errors say so rather than 0.00.
    for (const char* name : {"ErrAzEdit", "ErrAltEdit", "ErrAltAzEdit"})
        QCOMPARE(form.findChild<QLineEdit*>(name)->text(), QString("not measured"));
    // The angle on the sky between (150.0, 30.0) and (150.25, 29.5): 32.7047' (cross and
    // dot products of the unit vectors), not the 33.54' of the coordinate differences.
    QCOMPARE(form.findChild<QLineEdit*>("ErrRADecEdit")->text(), l.toString(32.70467655385437, 'f', 2));
    QCOMPARE(form.findChild<QLineEdit*>("SolvedEdit")->text(), QString("10h01m00s  +29\u00B030'00\""));
    QVERIFY(boxes_->Messages.isEmpty());
    form.findChild<QPushButton*>("CloseButton")->click();
    QVERIFY(!form.isVisible());
}

// A target that cannot be used is refused before anything moves, with a message that names
// the field, what was typed and why; 0 h and the equator are targets like any other.
void TestPointingCheck::windowNamesTheBadEntry_data()
{
    QTest::addColumn<QString>("ra");
    QTest::addColumn<QString>("dec");
    QTest::addColumn<QString>("message");  // empty: the mount is sent the target
    QTest::addColumn<double>("hours");
    QTest::addColumn<double>("degrees");
    QTest::newRow("letters in R.A.") << "10 00 xx" << "+30 00 00"
        << "Right ascension \"10 00 xx\" cannot be read.\rType it as hh mm ss (minutes and seconds below 60)." << 0.0 << 0.0;
    QTest::newRow("empty Dec.") << "10 00 00" << " "
        << "Declination is empty.\rType the target's Declination as +dd mm ss." << 0.0 << 0.0;
    QTest::newRow("R.A. of 24 h") << "24 00 00" << "+30 00 00"
        << "Right ascension \"24 00 00\" is out of range.\rIt must lie from 0 h up to (not including) 24 h." << 0.0 << 0.0;
    QTest::newRow("Dec. beyond the pole") << "10 00 00" << "-90 00 01"
        << "Declination \"-90 00 01\" is out of range.\rIt must lie from -90\u00B0 to +90\u00B0." << 0.0 << 0.0;
    QTest::newRow("seconds of 60") << "10 00 00" << "+30 00 60"
        << "Declination \"+30 00 60\" cannot be read.\rType it as +dd mm ss (minutes and seconds below 60)." << 0.0 << 0.0;
    QTest::newRow("0 h") << "00 00 00" << "+30 00 00" << "" << 0.0 << 30.0;
    QTest::newRow("on the equator") << "10 00 00" << "+00 00 00" << "" << 10.0 << 0.0;
    QTest::newRow("both 0") << "0" << "0" << "" << 0.0 << 0.0;
}

void TestPointingCheck::windowNamesTheBadEntry()
{
    QFETCH(QString, ra);
    QFETCH(QString, dec);
    QFETCH(QString, message);
    QFETCH(double, hours);
    QFETCH(double, degrees);
    AlpacaRig r(S());
    r.alpaca.SlewMs = 0;
    r.solve.Answers = {TScriptedSolve::Solved(hours * 15, degrees)};
    r.pointer.ImagePath = setup_->Path("entry.fits");
    TPointingCheckForm form(nullptr, S(), r.pointer, r.mount);
    form.show();
    form.findChild<QLineEdit*>("TargetRaEdit")->setText(ra);
    form.findChild<QLineEdit*>("TargetDecEdit")->setText(dec);
    QSignalSpy finished(&form, &TPointingCheckForm::operationFinished);
    form.findChild<QPushButton*>("GoButton")->click();
    if (!message.isEmpty()) {
        QCOMPARE(boxes_->Messages.size(), 1);
        QCOMPARE(boxes_->Messages[0].Text, message);
        QCOMPARE(boxes_->Messages[0].Flags, MsgFlags::IconError);
        QVERIFY(finished.isEmpty());
        QVERIFY(r.alpaca.Requests("PUT", "slewtocoordinatesasync").isEmpty());
        return;
    }
    QVERIFY(finished.wait(30000));
    QVERIFY2(boxes_->Messages.isEmpty(), qPrintable(boxes_->Messages.value(0).Text));
    QVERIFY(finished[0][0].toBool());
    const auto slews = r.alpaca.Requests("PUT", "slewtocoordinatesasync");
    QCOMPARE(slews.size(), 2);
    QCOMPARE(slews[0].Params.value("RightAscension").toDouble(), hours);
    QCOMPARE(slews[0].Params.value("Declination").toDouble(), degrees);
}

// Go to target stopped before its solve: the window shows neither the last run's image
// centre nor its errors.
void TestPointingCheck::windowShowsNoEarlierRunAfterAnAbort()
{
    AlpacaRig r(S());
    r.solve.Answers = {TScriptedSolve::Solved(150.25, 29.5)};
    r.pointer.ImagePath = setup_->Path("abort.fits");
    TPointingCheckForm form(nullptr, S(), r.pointer, r.mount);
    form.show();
    form.findChild<QLineEdit*>("TargetRaEdit")->setText("10:00:00");
    form.findChild<QLineEdit*>("TargetDecEdit")->setText("+30 00 00");
    QSignalSpy finished(&form, &TPointingCheckForm::operationFinished);
    form.findChild<QPushButton*>("GoButton")->click();
    QVERIFY(finished.wait(30000));
    QVERIFY(finished[0][0].toBool());
    QCOMPARE(form.findChild<QLineEdit*>("SolvedEdit")->text(), QString("10h01m00s  +29\u00B030'00\""));

    r.alpaca.SlewMs = 20000;
    form.findChild<QPushButton*>("GoButton")->click();
    QTRY_VERIFY_WITH_TIMEOUT(r.alpaca.Slewing, 10000);
    form.findChild<QPushButton*>("AbortButton")->click();
    QVERIFY(finished.wait(30000));
    QVERIFY(!finished[1][0].toBool());
    QCOMPARE(form.findChild<QLineEdit*>("SolvedEdit")->text(), QString());
    for (const char* name : {"ErrRAEdit", "ErrDecEdit", "ErrRADecEdit", "ErrAzEdit", "ErrAltEdit", "ErrAltAzEdit"})
        QCOMPARE(form.findChild<QLineEdit*>(name)->text(), QString("not measured"));
}

// A solve that fails is said in the window's status line when the operation ends, and no
// box opens while the operation runs.
void TestPointingCheck::windowSaysAFailedSolve()
{
    AlpacaRig r(S());
    r.solve.Answers = {TScriptedSolve::Failed(SolveStatus::NotSolved, "Cannot solve image file.\rCheck the processing log file."),
                       TScriptedSolve::Failed(SolveStatus::TimedOut, "Time out (60 seconds).")};
    r.pointer.ImagePath = setup_->Path("failing.fits");
    TPointingCheckForm form(nullptr, S(), r.pointer, r.mount);
    form.show();
    form.findChild<QLineEdit*>("TargetRaEdit")->setText("10:00:00");
    form.findChild<QLineEdit*>("TargetDecEdit")->setText("+30 00 00");
    QSignalSpy finished(&form, &TPointingCheckForm::operationFinished);
    form.findChild<QPushButton*>("GoButton")->click();
    QVERIFY(finished.wait(30000));
    QCOMPARE(finished[0][0].toBool(), false);
    QCOMPARE(r.solve.Calls.size(), 2);  // with the hint, then blind
    QCOMPARE(form.findChild<QLabel*>("LabStatus")->text(),
             QString("Stopped without a result.\nTime out (60 seconds)."));
    QVERIFY2(boxes_->Messages.isEmpty(), qPrintable(boxes_->Messages.value(0).Text));
    QVERIFY(form.findChild<QPushButton*>("GoButton")->isEnabled());

    // The next operation starts without the last one's failure.
    r.solve.Answers = {TScriptedSolve::Solved(150.0, 30.0)};
    form.findChild<QPushButton*>("MeasureButton")->click();
    QVERIFY(finished.wait(30000));
    QCOMPARE(finished[1][0].toBool(), true);
    QCOMPARE(form.findChild<QLabel*>("LabStatus")->text(), QString("Done."));
}

void TestPointingCheck::queueSolveFunction()
{
    const auto truth = setup_->RenderField("queue.fits", 120.2, 15.5, 12, 0, 1200, 900, "fits16");
    QVERIFY(!truth.isEmpty());
    TSolveQueue queue(S(), &setup_->Log);
    TSolver* seen = nullptr;
    TSolveRequest request;
    connect(&queue, &TSolveQueue::jobFinished, this, [&](TSolver* job, const TSolverOutput&) {
        seen = job;
        request = job->Request;
    });
    S().LastFov = 0;
    TQueueSolveOptions options;
    options.FocalLengthAnswer = MsgResult::Yes;
    const TSolveFunction solve = SolveThroughQueue(queue, S(), options);
    TSolverOutput result;
    bool done = false;
    solve(setup_->Path("queue.fits"), TNearHint{120.0, 15.0, 2.0},
          [&](const TSolverOutput& o) { result = o; done = true; });
    QVERIFY(QTest::qWaitFor([&] { return done; }, kSolveWait));
    QCOMPARE(result.Status, SolveStatus::Solved);
    QVERIFY(seen);
    QVERIFY(request.Near);
    QCOMPARE(request.Near->RA, 120.0);
    QCOMPARE(request.Near->Dec, 15.0);
    QCOMPARE(request.Near->Radius, 2.0);
    QCOMPARE(request.FocalLengthAnswer, int(MsgResult::Yes));
    QVERIFY(TestData::SeparationArcsec(result.RightAscension, result.Declination, truth["ra"], truth["dec"]) < 60);
    QCOMPARE(S().LastFov, double(std::max(result.FOVWidth, result.FOVHeight)));
}

// The stop function ends the running job: its solver is told to stop and the result is
// "stopped by the user" (status 7), which no run that ends by itself gives (a field that
// cannot be solved ends with 9, a time limit with 13). The solver process then goes by
// itself.
void TestPointingCheck::queueSolveStopsThroughItsStopFunction()
{
    QVERIFY(TestData::WriteRandomStarField(setup_->Path("nowhere.fits"), 1000, 800, 300, 11));
    TSolveQueue queue(S(), &setup_->Log);
    TQueueSolveOptions options;
    options.FocalLengthAnswer = MsgResult::Yes;
    const TSolveFunction solve = SolveThroughQueue(queue, S(), options);
    // Stopped once solve-field searches the index files (it says "Solving..." in its log):
    // before that it clears its outputs, the stop marker among them.
    const QString log = S().SolverRoot + "temp/stars.log";
    QFile::remove(log);
    const auto searching = [&log] {
        QFile file(log);
        return file.open(QIODevice::ReadOnly) && file.readAll().contains("Solving...");
    };
    TSolverOutput result;
    int calls = 0;
    const TSolveStop stop = solve(setup_->Path("nowhere.fits"), std::nullopt,
                                  [&](const TSolverOutput& o) { result = o; ++calls; });
    QVERIFY(stop);
    QVERIFY(QTest::qWaitFor([&] { return searching() || calls > 0; }, kSolveWait));
    QCOMPARE(calls, 0);
    stop();
    QVERIFY(QTest::qWaitFor([&] { return calls > 0; }, 60000));
    QCOMPARE(result.Status, SolveStatus::Cancelled);
    QCOMPARE(result.Message, QString("Process stopped by the user"));
    QVERIFY(!result.TimedOut);
    stop();  // after the end: nothing to stop, no second answer
    QTest::qWait(100);
    QCOMPARE(calls, 1);
    QCOMPARE(queue.RunningCount() + queue.WaitingCount(), 0);
    QTRY_COMPARE_WITH_TIMEOUT(setup_->ProcessesInHome(), 0, 60000);
}

// The simulated camera looks half a degree north of where the mount says it points (the
// guide-head offset of the CCD simulator). The simulator draws the sky around the mount's
// reported position, so the mount's sync alone cannot move what the camera sees, as it
// would with a real mount: the test takes the offset away when the sync has reached the
// mount, as the corrected mount model would. GoToTarget measures the offset, and the
// camera then looks at the target.
void TestPointingCheck::goToTargetConvergesOnTheSimulatedSky()
{
    QVERIFY2(!QStandardPaths::findExecutable("solve-field").isEmpty(),
             "solve-field is not installed (Debian package astrometry.net)");
    TIndiTestRig rig;
    QVERIFY2(rig.Start(), qPrintable(rig.Error));
    TProgramSettings& s = S();
    s.Mount = rig.Id("Telescope Simulator");
    s.AscomCamera = rig.Id("CCD Simulator");
    s.CameraType = 2;
    s.Seconds = 1;
    s.Binning = 2;
    s.SubframeIndex = 2;
    s.CoordType = 2;  // the INDI mount speaks of the current epoch
    s.FocalLength = 300;
    s.PixelSize = 5.2;
    s.IgnoreSolverLog = true;
    s.Latitude = 45.0;
    s.Longitude = 10.0;
    s.LastFov = 80;
    TMount mount(s);
    mount.SettleMs = 200;
    TCamera camera(s);
    ShowErrorsInBoxes(mount);
    ShowErrorsInBoxes(camera);
    QVERIFY(Run([&](auto done) { mount.Connect(done); }));
    QVERIFY(rig.SetProp("Telescope Simulator.TELESCOPE_INFO.TELESCOPE_APERTURE;"
                        "TELESCOPE_FOCAL_LENGTH;GUIDER_APERTURE;GUIDER_FOCAL_LENGTH=80;300;80;300"));
    QVERIFY(Run([&](auto done) { mount.SyncTo(80.0, -3.0, done); }));
    QVERIFY(rig.SetProp("CCD Simulator.SIMULATOR_SETTINGS.SIM_OAGOFFSET=30"));

    TSolveQueue queue(s, &setup_->Log);
    TQueueSolveOptions options;
    options.FocalLengthAnswer = MsgResult::Yes;
    TMountPointer pointer(s, camera, mount, SolveThroughQueue(queue, s, options));
    pointer.ImagePath = setup_->Path("indi.fits");
    bool offsetRemoved = false;
    connect(&pointer, &TMountPointer::stageChanged, this, [&](TMountPointer::Stage stage) {
        if (stage == TMountPointer::Stage::Correcting)
            offsetRemoved = rig.SetProp("CCD Simulator.SIMULATOR_SETTINGS.SIM_OAGOFFSET=0");
    });
    const double ra = 84.0, dec = -5.0;
    QElapsedTimer clock;
    clock.start();
    QVERIFY(Run([&](auto done) { pointer.GoToTarget(ra, dec, done); }, kSolveWait));
    QVERIFY(offsetRemoved);
    const TSolverOutput first = pointer.LastResult();
    qInfo("GoToTarget %lld ms; solved %.4f %.4f; error RA %.4f Dec %.4f (deg)", clock.elapsed(),
          first.RightAscension, first.Declination, mount.ErrRA, mount.ErrDec);
    // The camera saw the target half a degree north: mount minus sky is -0.5 in Dec.
    QVERIFY2(raDistance(first.RightAscension, ra) < 0.05, qPrintable(QString::number(first.RightAscension)));
    QVERIFY2(std::abs(first.Declination - (dec + 0.5)) < 0.05, qPrintable(QString::number(first.Declination)));
    QVERIFY(std::abs(mount.ErrDec - -0.5) < 0.05);
    QVERIFY(std::abs(mount.ErrRADec - 0.5) < 0.05);
    QVERIFY(!Measured(mount.ErrAltAz));  // no site in Go to target
    // The mount is on the target again.
    QVERIFY(Run([&](auto done) { mount.ReadPosition(done); }));
    QVERIFY(raDistance(mount.RA, ra) < 0.01);
    QVERIFY(std::abs(mount.Dec - dec) < 0.01);

    // And the camera now shows the target: the measured error is small, in both frames.
    QVERIFY(Run([&](auto done) { pointer.MeasureError(done); }, kSolveWait));
    const TSolverOutput check = pointer.LastResult();
    qInfo("check image %.4f %.4f; error %.4f deg, alt-az %.4f deg", check.RightAscension,
          check.Declination, mount.ErrRADec, mount.ErrAltAz);
    QVERIFY2(TestData::SeparationArcsec(check.RightAscension, check.Declination, ra, dec) < 120,
             qPrintable(QString("%1 %2").arg(check.RightAscension).arg(check.Declination)));
    QVERIFY(mount.ErrRADec < 0.05);
    QVERIFY(mount.ErrAltAz < 0.1);
    QVERIFY2(boxes_->Messages.isEmpty(), qPrintable(boxes_->Messages.value(0).Text));
    mount.Disconnect();
    rig.Stop();
    QVERIFY(!rig.AnyRunning());
}

// A sync or slew asked for and stopped before it could be sent (the mount was still being
// connected) never reaches the mount; the next one does.
void TestPointingCheck::stopBeforeTheCommandLeaves_data()
{
    QTest::addColumn<bool>("slew");
    QTest::newRow("sync") << false;
    QTest::newRow("slew") << true;
}

void TestPointingCheck::stopBeforeTheCommandLeaves()
{
    QFETCH(bool, slew);
    AlpacaRig r(S());
    const QString member = slew ? "slewtocoordinatesasync" : "synctocoordinates";
    auto command = [&](TMount::Done done) {
        if (slew)
            r.mount.SlewTo(150.0, 30.0, done);
        else
            r.mount.SyncTo(150.0, 30.0, done);
    };
    int calls = 0;
    bool ok = true;
    command([&](bool k) { ++calls; ok = k; });
    r.mount.Stop();
    QVERIFY(QTest::qWaitFor([&] { return calls > 0; }, 10000));
    QVERIFY(!ok);
    QVERIFY(r.alpaca.Requests("PUT", "connected").size() >= 1);  // the connection was under way
    QTest::qWait(300);
    QCOMPARE(calls, 1);
    QVERIFY(r.alpaca.Requests("PUT", member).isEmpty());
    QVERIFY(r.alpaca.Requests("PUT", "abortslew").isEmpty());  // nothing moved, nothing to abort
    QVERIFY(!r.mount.IsSlewing());
    QVERIFY(boxes_->Messages.isEmpty());
    QVERIFY(Run([&](auto done) { command(done); }));
    QCOMPARE(r.alpaca.Requests("PUT", member).size(), 1);
}

TIndiTestRig& TestPointingCheck::StopRig()
{
    if (!stopRig_) {
        stopRig_ = std::make_unique<TIndiTestRig>();
        stopRig_->LogClientMessages = true;
        if (!stopRig_->Start())
            qWarning("%s", qPrintable(stopRig_->Error));
    }
    return *stopRig_;
}

void TestPointingCheck::cleanupTestCase()
{
    if (stopRig_) {
        stopRig_->Stop();
        QVERIFY(!stopRig_->AnyRunning());
    }
}

void TestPointingCheck::stopAtEveryStage_data()
{
    // flow: "go to" and "measure" (the pointing check), "capture" (capture, solve and
    // sync). stage: the stage's name as the flow says it. underWay: stopped once the device
    // or the solver shows the stage's call running, else from the stage's announcement,
    // before its call. sent: what the program may still send the devices after the stop.
    QTest::addColumn<QString>("flow");
    QTest::addColumn<QString>("stage");
    QTest::addColumn<bool>("underWay");
    QTest::addColumn<QStringList>("sent");
    const QStringList none;
    const QStringList abortSlew{"Telescope Simulator.TELESCOPE_ABORT_MOTION"};
    const QStringList abortExposure{"CCD Simulator.CCD_ABORT_EXPOSURE"};
    QTest::newRow("go to: slew announced") << "go to" << "Slewing" << false << none;
    QTest::newRow("go to: mount slewing") << "go to" << "Slewing" << true << abortSlew;
    QTest::newRow("go to: exposure announced") << "go to" << "Exposing" << false << none;
    QTest::newRow("go to: camera exposing") << "go to" << "Exposing" << true << abortExposure;
    QTest::newRow("go to: reading announced") << "go to" << "Reading" << false << none;
    QTest::newRow("go to: solve announced") << "go to" << "Solving" << false << none;
    QTest::newRow("go to: solver running") << "go to" << "Solving" << true << none;
    QTest::newRow("go to: sync announced") << "go to" << "Syncing" << false << none;
    QTest::newRow("go to: correction announced") << "go to" << "Correcting" << false << none;
    QTest::newRow("go to: mount correcting") << "go to" << "Correcting" << true << abortSlew;
    QTest::newRow("measure: camera exposing") << "measure" << "Exposing" << true << abortExposure;
    QTest::newRow("measure: solver running") << "measure" << "Solving" << true << none;
    QTest::newRow("capture: exposure announced") << "capture" << "Exposing" << false << none;
    QTest::newRow("capture: camera exposing") << "capture" << "Exposing" << true << abortExposure;
    QTest::newRow("capture: solver running") << "capture" << "Solving" << true << none;
    QTest::newRow("capture: sync announced") << "capture" << "Syncing" << false << none;
}

// Stop at each stage of each flow, against indiserver's simulators and the real solver:
// the flow ends once, as stopped; nothing but the abort of the call under way reaches a
// device afterwards, and the mount stays where it stopped; no question or failure is
// said; no solver is left running; and the same flow then runs through.
void TestPointingCheck::stopAtEveryStage()
{
    QFETCH(QString, flow);
    QFETCH(QString, stage);
    QFETCH(bool, underWay);
    QFETCH(QStringList, sent);
    QVERIFY2(!QStandardPaths::findExecutable("solve-field").isEmpty(),
             "solve-field is not installed (Debian package astrometry.net)");
    TIndiTestRig& rig = StopRig();
    QVERIFY2(rig.AnyRunning(), qPrintable(rig.Error));
    const QString scope = "Telescope Simulator", eod = "EQUATORIAL_EOD_COORD";
    TProgramSettings& s = S();
    s.Mount = rig.Id(scope);
    s.AscomCamera = rig.Id("CCD Simulator");
    s.CameraType = 2;
    s.Seconds = 2;
    s.Binning = 2;
    s.SubframeIndex = 2;
    s.CoordType = 2;
    s.FocalLength = 300;
    s.PixelSize = 5.2;
    s.IgnoreSolverLog = true;
    s.LastFov = 80;
    s.TempFitsFile = setup_->Path("capture.fits");
    TMount mount(s);
    mount.SettleMs = 200;
    TCamera camera(s);
    ShowErrorsInBoxes(mount);
    ShowErrorsInBoxes(camera);
    QVERIFY(Run([&](auto done) { mount.Connect(done); }));
    QVERIFY(rig.SetProp("Telescope Simulator.TELESCOPE_INFO.TELESCOPE_APERTURE;"
                        "TELESCOPE_FOCAL_LENGTH;GUIDER_APERTURE;GUIDER_FOCAL_LENGTH=80;300;80;300"));
    // The camera looks a degree north of the mount: the correcting slew has a degree to go.
    QVERIFY(rig.SetProp("CCD Simulator.SIMULATOR_SETTINGS.SIM_OAGOFFSET=60"));
    QVERIFY(Run([&](auto done) { mount.SyncTo(80.0, -3.0, done); }));
    TIndiWatch watch(rig.Port(), {eod, "CCD_EXPOSURE"});
    QVERIFY(watch.WaitFor(scope, eod));

    TSolveQueue queue(s, &setup_->Log);
    TQueueSolveOptions options;
    options.FocalLengthAnswer = MsgResult::Yes;
    const TSolveFunction solve = SolveThroughQueue(queue, s, options);
    TMountPointer pointer(s, camera, mount, solve);
    pointer.ImagePath = setup_->Path("pointing.fits");
    TCaptureSolveJob job(s, camera, mount, solve);
    QStringList failures;
    connect(&pointer, &TMountPointer::solveFailed, this, [&](const QString& m) { failures << m; });

    // The moment: the stage announced, then (underWay) the device or solver at work. The
    // mark goes over the program's own connection, after everything it sent before.
    const std::shared_ptr<TIndiSession> session = TIndiSession::Shared("127.0.0.1", rig.Port());
    QString mark;
    qsizetype changesAtStage = -1;
    QString stoppedIn;
    std::function<void()> stop = [&] {
        if (flow == "capture")
            job.Stop();
        else
            pointer.Stop();
    };
    auto stopNow = [&] {
        mark = MarkIndiLog(session->Client());
        stoppedIn = flow == "capture" ? QVariant::fromValue(job.CurrentStage()).toString()
                                      : QVariant::fromValue(pointer.CurrentStage()).toString();
        stop();
    };
    // At work: the solver's process runs; the mount has taken the slew (the program has
    // seen it Busy); the camera has started the exposure (the program has seen it Busy).
    auto working = [&] {
        if (stage == "Solving")
            return setup_->ProcessesInHome() > 0;
        if (stage == "Exposing") {
            const TIndiProperty* p = session->Client().Property("CCD Simulator", "CCD_EXPOSURE");
            return camera.IsExposing() && p && p->State == TIndiState::Busy;
        }
        return mount.CurrentSlewState() == TMount::SlewState::Moving;
    };
    QTimer poll;
    connect(&poll, &QTimer::timeout, this, [&] {
        if (mark.isEmpty() && working()) {
            poll.stop();
            stopNow();
        }
    });
    auto onStage = [&](const QString& name) {
        if (name != stage || changesAtStage >= 0)
            return;
        changesAtStage = watch.Changes.size();
        if (!underWay)
            stopNow();
        else if (stage == "Exposing" || stage == "Solving")
            poll.start(5);
        // (a slew: once the mount has taken it, below)
    };
    // A slew is stopped the moment the mount has taken it.
    connect(&mount, &TMount::slewStateChanged, this, [&](TMount::SlewState state) {
        if (underWay && changesAtStage >= 0 && mark.isEmpty() && state == TMount::SlewState::Moving
            && (stage == "Slewing" || stage == "Correcting")) {
            poll.stop();
            stopNow();
        }
    });
    connect(&pointer, &TMountPointer::stageChanged, this,
            [&](TMountPointer::Stage st) { onStage(QVariant::fromValue(st).toString()); });
    connect(&job, &TCaptureSolveJob::stageChanged, this,
            [&](TCaptureSolveJob::Stage st) { onStage(QVariant::fromValue(st).toString()); });

    int ends = 0;
    bool ok = true;
    QSignalSpy jobEnds(&job, &TCaptureSolveJob::finished);
    if (flow == "go to")
        pointer.GoToTarget(100.0, 10.0, [&](bool k) { ++ends; ok = k; });
    else if (flow == "measure")
        pointer.MeasureError([&](bool k) { ++ends; ok = k; });
    else
        job.Start(true, TNearHint{80.0, -3.0, 80 / 60.0});
    QVERIFY(QTest::qWaitFor([&] { return ends > 0 || !jobEnds.isEmpty(); }, kSolveWait));
    poll.stop();
    QVERIFY2(!mark.isEmpty(), "the stage was never reached");
    QCOMPARE(stoppedIn, stage);
    if (flow == "capture") {
        QCOMPARE(jobEnds.size(), 1);
        QCOMPARE(jobEnds[0][0].value<TCaptureSolveJob::Outcome>(), TCaptureSolveJob::Outcome::Stopped);
    } else {
        QCOMPARE(ends, 1);
        QVERIFY(!ok);
        QCOMPARE(pointer.LastOutcome(), TMountPointer::Outcome::Stopped);
        QVERIFY(!pointer.IsBusy());
    }

    // Nothing else reaches the devices, and the mount stays where it stopped.
    QVERIFY(QTest::qWaitFor([&] { return watch.Now(scope, eod)->State != TIndiState::Busy; }, 20000));
    const TIndiProperty stopped = *watch.Now(scope, eod);
    QTest::qWait(5000);
    const TIndiProperty later = *watch.Now(scope, eod);
    const QStringList sentAfter = IndiCommandsAfterMark(rig, mark);
    const qsizetype all = IndiClientCommands(rig).size();
    QVERIFY2(sentAfter == sent, qPrintable(sentAfter.join(", ") + " | the last commands: "
                                           + IndiCommandsSince(rig, std::max<qsizetype>(0, all - 6)).join(", ")));
    const double moved = TestData::SeparationArcsec(stopped.Number("RA") * 15, stopped.Number("DEC"),
                                                    later.Number("RA") * 15, later.Number("DEC"));
    // A slew moves degrees, an untracked mount 75" in five seconds; a tracking simulator
    // wanders by a few.
    QVERIFY2(moved < 10, qPrintable(QString("moved %1\"").arg(moved)));
    QVERIFY2(boxes_->Messages.isEmpty(), qPrintable(boxes_->Messages.value(0).Text));
    QVERIFY2(failures.isEmpty(), qPrintable(failures.join(", ")));
    QTRY_COMPARE_WITH_TIMEOUT(setup_->ProcessesInHome(), 0, 60000);

    // The same flow runs through again.
    if (flow == "capture") {
        job.Start(false, TNearHint{80.0, -3.0, 80 / 60.0});
        QVERIFY(jobEnds.wait(kSolveWait));
        QCOMPARE(jobEnds[1][0].value<TCaptureSolveJob::Outcome>(), TCaptureSolveJob::Outcome::Solved);
    } else {
        QVERIFY(Run([&](auto done) { pointer.MeasureError(done); }, kSolveWait));
        QCOMPARE(pointer.LastOutcome(), TMountPointer::Outcome::Done);
    }
    QVERIFY(rig.SetProp("CCD Simulator.SIMULATOR_SETTINGS.SIM_OAGOFFSET=0"));
    mount.Disconnect();
}

QTEST_MAIN(TestPointingCheck)
#include "tst_pointingcheck.moc"
