// The alignment window offscreen: the constellation lists and their filter, the checks
// before Start, the star picker, the error grid's texts, alignment and widths, the Abort
// buttons of the procedure in every phase against indiserver's simulators (devices idle,
// no solve left, a new start works), the screenshot press on the button column, the hint
// and log overlays' geometry, and the image's stretch with the histogram window.
#include "AlignSimulators.h"
#include "HorizontalModel.h"
#include "../solver/SolverSetup.h"
#include "TestSupport.h"
#include "WhenModal.h"

#include "align/AlignError.h"
#include "devices/Camera.h"
#include "devices/Mount.h"
#include "settings/SettingsStore.h"
#include "devices/QueueSolve.h"
#include "solver/SolveQueue.h"
#include "ui/align/AlignForm.h"
#include "ui/align/SelStarConstForm.h"
#include "ui/view/HistogramForm.h"
#include "ui/view/HistogramFrame.h"
#include "ui/view/ImgViewFrame.h"
#include "view/Histogram.h"
#include "view/SkyProjection.h"

#include <QApplication>
#include <QCheckBox>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QStyle>
#include <QStandardPaths>
#include <QStatusBar>
#include <QTableWidget>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QRegularExpression>
#include <QtTest>

#include <QGraphicsPathItem>

namespace {
constexpr int kSolveWait = 600000;
using State = TAlignFlow::State;
const char* const kSolverMissing =
    "solve-field is not installed (Debian package astrometry.net; scripts/install-deps.sh)";

// The declination shift the CCD simulator draws for a polar error of pae arc minutes after
// drift minutes of tracking (its own model: drift * pae * cos(dec) / 3.81 arc seconds).
double SimulatorShiftDeg(double pae, double drift, double dec)
{
    return drift * pae * std::cos(dec * M_PI / 180.0) / 3.81 / 3600.0;
}

// An angle as the grid shows it below 300' ("12' 07\"", the azimuth and altitude cells
// followed by the way to turn the knob: "12' 07\"  W"), in arc seconds; -1 otherwise.
int GridSeconds(const QString& text, QString* turn = nullptr)
{
    const QRegularExpressionMatch m =
        QRegularExpression("^(\\d+)' (\\d\\d)\"(?:  (E|W|up|down))?$").match(text);
    if (turn)
        *turn = m.captured(3);
    return m.hasMatch() ? m.captured(1).toInt() * 60 + m.captured(2).toInt() : -1;
}
const QDateTime kNow = QDateTime(QDate(2026, 12, 13), QTime(21, 30), Qt::UTC);
}

class TestAlignForm : public QObject {
    Q_OBJECT

    TProgramSettings& S() { return setup_->Settings; }

    struct TWindow {
        TSettingsStore store;
        TCamera camera;
        TMount mount;
        std::unique_ptr<TAlignForm> form;
        TWindow(TProgramSettings& s, TSolveFunction solve = {}, TAlignForm::TParts parts = {})
            : store(s), camera(s), mount(s)
        {
            ShowErrorsInBoxes(camera);
            ShowErrorsInBoxes(mount);
            parts.Camera = &camera;
            parts.Mount = &mount;
            parts.Solve = std::move(solve);
            form = std::make_unique<TAlignForm>(nullptr, store, std::move(parts));
            form->Now = [] { return kNow; };
        }
    };

    static QStringList Ids(const QList<TConstellationRow>& rows)
    {
        QStringList ids;
        for (const auto& r : rows)
            ids.append(r.Id);
        ids.sort();
        return ids;
    }

    // The window on indiserver's telescope and CCD simulators as a user sets it up: the
    // mount connected and synchronised in Hercules, solves through the solve queue, a
    // summer evening's lists with Cygnus and Lyra chosen. Short exposures.
    struct TSimulatorWindow {
        TIndiTestRig rig;
        std::unique_ptr<TSolveQueue> queue;
        std::unique_ptr<TWindow> w;
        TQueueSolveOptions options;
        QString error;

        bool Start(TProgramSettings& s, TSolveLog& log, TAlignForm::TParts parts = {})
        {
            if (!rig.Start()) {
                error = rig.Error;
                return false;
            }
            UseAlignSimulators(s, rig);
            queue = std::make_unique<TSolveQueue>(s, &log);
            options.FocalLengthAnswer = MsgResult::Yes;
            w = std::make_unique<TWindow>(s, SolveThroughQueue(*queue, s, options), std::move(parts));
            w->form->Flow().SettleMs = 100;
            error = PrepareAlignMount(w->mount, rig);
            if (!error.isEmpty())
                return false;
            // Near Cygnus, so that the first slew is short.
            bool done = false, ok = false;
            w->mount.SyncTo(303.0, 37.0, [&](bool r) { done = true; ok = r; });
            if (!QTest::qWaitFor([&] { return done; }, 30000) || !ok) {
                error = "the mount does not synchronise near Cygnus";
                return false;
            }
            // A summer evening: Cygnus and Lyra high in the sky.
            w->form->Now = [] { return QDateTime(QDate(2026, 8, 15), QTime(21, 0), Qt::UTC); };
            w->form->show();
            if (!QTest::qWaitForWindowExposed(w->form.get())) {
                error = "the window does not show";
                return false;
            }
            w->form->SelectConstellation(1, "Cyg");
            w->form->SelectConstellation(2, "Lyr");
            return true;
        }

        // Nothing runs: no procedure step, exposure, slew or solve.
        bool Idle() const
        {
            return !w->form->Flow().IsBusy() && !w->camera.IsExposing() && !w->mount.IsSlewing()
                   && queue->RunningCount() == 0 && queue->WaitingCount() == 0;
        }
    };

    // The star picker, when it opens, chooses Vega.
    static void PickVega(int timeoutMs, QString* prompt = nullptr)
    {
        whenModal<TSelStarConstForm>([prompt](TSelStarConstForm* picker) {
            if (prompt)
                *prompt = picker->findChild<QLabel*>("PanPrompt")->text();
            auto* grid = picker->findChild<QTableWidget*>("DBStarConst");
            for (int r = 0; r < grid->rowCount(); ++r)
                if (grid->item(r, 0)->text() == "Vega")
                    grid->selectRow(r);
            picker->findChild<QPushButton*>("OKButton")->click();
        }, timeoutMs);
    }

private slots:
    void initTestCase()
    {
        setup_ = std::make_unique<TSolverSetup>();
    }
    void init()
    {
        boxes_ = std::make_unique<TScriptedMessageBox>();
        S().Latitude = 45.46;
        S().Longitude = 9.19;
        S().CameraType = 2;
        S().Mount = "indi://127.0.0.1:1/Telescope Simulator";
        S().AlignAutoSolve = true;
        // The window remembers its filter: each test starts from the whole sky.
        S().AlignMinAltitude = 25;
        S().AlignMaxAltitude = 90;
        S().AlignQuadrants = 15;
    }
    void cleanup()
    {
        EndModalScripts();
        boxes_.reset();
    }

    void listsAndFilter();
    void checksBeforeStart();
    void missingCameraClosesTheWindow();
    void starPicker();
    void errorGrid();
    void abortButtonsAgainstTheSimulators();
    void abortAndAnswersInTheWindow_data();
    void abortAndAnswersInTheWindow();
    void pressOnTheButtonColumn();
    void overlayGeometry_data();
    void overlayGeometry();
    void histogramFollowsTheImage();
    void errorValuesFitTheirCells_data();
    void errorValuesFitTheirCells();

private:
    std::unique_ptr<TSolverSetup> setup_;
    std::unique_ptr<TScriptedMessageBox> boxes_;
};

void TestAlignForm::listsAndFilter()
{
    TWindow w(S());
    w.form->show();
    QVERIFY(QTest::qWaitForWindowExposed(w.form.get()));
    const QList<TConstellationRow> shown = w.form->ShownConstellations(1);
    QVERIFY(!shown.isEmpty());
    QCOMPARE(Ids(w.form->ShownConstellations(2)), Ids(shown));
    for (const auto& r : shown)
        QVERIFY2(r.Altitude >= 25 && r.Altitude <= 90, qPrintable(r.Id));
    // The grid shows name, quadrant and rounded altitude of each row.
    auto* grid = w.form->findChild<QTableWidget*>("DBConst1");
    QVERIFY(grid);
    QCOMPARE(grid->rowCount(), shown.size());
    for (int r = 0; r < grid->rowCount(); ++r) {
        const QString id = grid->item(r, 0)->data(Qt::UserRole).toString();
        const auto it = std::find_if(shown.begin(), shown.end(),
                                     [&](const TConstellationRow& c) { return c.Id == id; });
        QVERIFY(it != shown.end());
        QCOMPARE(grid->item(r, 0)->text(), it->Constellation);
        QCOMPARE(grid->item(r, 1)->text(), it->Quadrante);
        QCOMPARE(grid->item(r, 2)->text(), it->DispAltitude);
    }

    // Raising the minimum altitude removes the low ones from both lists at once.
    double lowest = 90;
    for (const auto& r : shown)
        lowest = std::min(lowest, r.Altitude);
    auto* minAlt = w.form->findChild<QSpinBox*>("MinAltEdit");
    const int raised = (int(lowest) / 5 + 1) * 5;
    minAlt->setValue(raised);
    for (int list : {1, 2}) {
        QVERIFY(w.form->ShownConstellations(list).size() < shown.size());
        for (const auto& r : w.form->ShownConstellations(list))
            QVERIFY(r.Altitude >= raised);
    }
    minAlt->setValue(25);
    // Unchecking a quadrant takes its constellations out.
    auto* ne = w.form->findChild<QCheckBox*>("CBNE");
    ne->click();
    for (const auto& r : w.form->ShownConstellations(1))
        QVERIFY2(!(r.Azimut >= 0 && r.Azimut < 90), qPrintable(r.Id));
    ne->click();
    QCOMPARE(Ids(w.form->ShownConstellations(1)), Ids(shown));
}

void TestAlignForm::checksBeforeStart()
{
    TWindow w(S());
    w.form->show();
    QVERIFY(QTest::qWaitForWindowExposed(w.form.get()));
    const QList<TConstellationRow> shown = w.form->ShownConstellations(1);
    QVERIFY(shown.size() >= 2);
    // The same constellation twice.
    w.form->SelectConstellation(1, shown[0].Id);
    w.form->SelectConstellation(2, shown[0].Id);
    w.form->StartButtonClick();
    QCOMPARE(boxes_->Messages.size(), 1);
    QVERIFY(boxes_->Messages[0].Text.startsWith("Cannot make comparison of same constellation."));
    QCOMPARE(w.form->Flow().Phase(), 0);
    // One east and one west of the meridian asks about the flip; No leaves everything.
    const TConstellationRow *east = nullptr, *west = nullptr, *east2 = nullptr;
    for (const auto& r : shown) {
        if (r.Quadrante.endsWith('E')) {
            if (!east)
                east = &r;
            else if (!east2)
                east2 = &r;
        }
        if (r.Quadrante.endsWith('W') && !west)
            west = &r;
    }
    QVERIFY(east && west);
    boxes_->Messages.clear();
    boxes_->Answers = {MsgResult::No};
    w.form->SelectConstellation(1, east->Id);
    w.form->SelectConstellation(2, west->Id);
    w.form->StartButtonClick();
    QCOMPARE(boxes_->Messages.size(), 1);
    QVERIFY(boxes_->Messages[0].Text.startsWith("The selected constellations are on East and West"));
    QCOMPARE(w.form->Flow().Phase(), 0);
    if (east2) {  // two on the same side: no question
        boxes_->Messages.clear();
        w.form->SelectConstellation(1, east->Id);
        w.form->SelectConstellation(2, east2->Id);
        w.form->StartButtonClick();
        QVERIFY(boxes_->Messages.isEmpty() || !boxes_->Messages[0].Text.contains("East and West"));
        QCOMPARE(w.form->Flow().Phase(), 1);
        w.form->AbortClick();
        QVERIFY(QTest::qWaitFor([&] { return !w.form->Flow().IsBusy(); }, 30000));
    }
    // Both lists filtered to nothing.
    TWindow empty(S());
    empty.form->show();
    QVERIFY(QTest::qWaitForWindowExposed(empty.form.get()));
    for (const char* name : {"CBNE", "CBSE", "CBSW", "CBNW"})
        empty.form->findChild<QCheckBox*>(name)->click();
    QVERIFY(empty.form->ShownConstellations(1).isEmpty());
    boxes_->Messages.clear();
    empty.form->StartButtonClick();
    QCOMPARE(boxes_->Messages.size(), 1);
    QVERIFY(boxes_->Messages[0].Text.startsWith("No constellation is listed"));
}

void TestAlignForm::missingCameraClosesTheWindow()
{
    S().CameraType = 0;
    boxes_->Answers = {MsgResult::No};
    TWindow w(S());
    w.form->show();
    QVERIFY(QTest::qWaitFor([&] { return !w.form->isVisible(); }, 5000));
    QCOMPARE(boxes_->Messages.size(), 1);
    QVERIFY(boxes_->Messages[0].Text.startsWith("No camera selected"));
}

void TestAlignForm::starPicker()
{
    TDatabase db(S().DatabasePath());
    db.UpgradeSchema();
    // Orion, well up in the south-east at that time.
    const QList<TStarAlignRow> orion = db.ReadStarConst("Ori");
    QVERIFY(orion.size() > 2);
    const TSkyMoment moment{S().Latitude, S().Longitude, kNow};
    TAlignFilter filter;
    {
        TSelStarConstForm picker(nullptr, orion, "Select 2  (Cygnus)", filter, moment, S());
        picker.show();
        QVERIFY(QTest::qWaitForWindowExposed(&picker));
        TCoordConverter converter;
        int visible = 0;
        for (const TAlignStar& s : PlaceStars(orion, converter, moment))
            visible += filter.Accepts(s.Azimut, s.Altitude);
        QVERIFY(visible > 0);
        QCOMPARE(picker.Shown().size(), visible);
        QVERIFY(picker.HasChoice());
        const TStarAlignRow first = picker.Choice();
        QVERIFY2(picker.Duties().StatusText().startsWith(first.Name + "   RA  ")
                     && picker.Duties().StatusText().contains("   Dec "),
                 qPrintable(picker.Duties().StatusText()));
        picker.accept();
        QCOMPARE(picker.result(), int(QDialog::Accepted));
    }
    // A filter that excludes every star: empty list, the note, OK does nothing, Cancel closes.
    filter.MinAltitude = 90;
    filter.MaxAltitude = 90;
    TSelStarConstForm picker(nullptr, orion, "Select", filter, moment, S());
    picker.show();
    QVERIFY(QTest::qWaitForWindowExposed(&picker));
    QVERIFY(picker.Shown().isEmpty());
    QCOMPARE(picker.Duties().StatusText(), QString("Stars out of filtering parameters excluded"));
    picker.findChild<QPushButton*>("OKButton")->click();
    QVERIFY(picker.isVisible());
    picker.findChild<QPushButton*>("CancelButton")->click();
    QVERIFY(!picker.isVisible());
    QCOMPARE(picker.result(), int(QDialog::Rejected));
}

void TestAlignForm::errorGrid()
{
    TWindow w(S());
    w.form->show();
    QVERIFY(QTest::qWaitForWindowExposed(w.form.get()));
    auto* grid = w.form->findChild<QTableWidget*>("GridErr");
    QCOMPARE(grid->item(0, 0)->text(), QString("Axis"));
    QCOMPARE(grid->item(1, 0)->text(), QString("Az"));
    QCOMPARE(grid->item(2, 0)->text(), QString("Alt"));
    QCOMPARE(grid->item(3, 0)->text(), QString("Polar"));
    QCOMPARE(grid->item(0, 1)->text(), QString("  Error"));
    // At least the classic widths, and every title wide enough for the font in use.
    const QFontMetrics metrics(grid->font());
    QVERIFY(grid->columnWidth(0) >= 35);
    QVERIFY(grid->columnWidth(1) >= 52);
    for (int r = 0; r < 4; ++r)
        QVERIFY2(metrics.horizontalAdvance(grid->item(r, 0)->text()) < grid->columnWidth(0),
                 qPrintable(grid->item(r, 0)->text()));
    TAlignError e;
    e.Valid = true;
    e.ErrAz = -(4 * 60 + 5) / 3600.0;
    e.ErrAlt = 6.0;
    e.ErrAltAz = 6.1;
    emit w.form->Flow().errorShown(1, e);
    QCOMPARE(w.form->ErrorCell(1), QString("4' 05\"  E"));  // the way to turn the knob
    QCOMPARE(w.form->ErrorCell(2), QString("6.00°  down"));
    QCOMPARE(w.form->ErrorCell(3), QString("6.10°"));
    for (int r = 1; r <= 3; ++r)
        QVERIFY2(metrics.horizontalAdvance(w.form->ErrorCell(r)) < grid->columnWidth(1),
                 qPrintable(w.form->ErrorCell(r)));
    for (int r = 1; r <= 3; ++r)
        QCOMPARE(w.form->ErrorCellAlignment(r), Qt::AlignRight | Qt::AlignVCenter);
    emit w.form->Flow().errorShown(0, TAlignError());
    for (int r = 1; r <= 3; ++r) {
        QCOMPARE(w.form->ErrorCell(r), QString("<wait>"));
        QCOMPARE(w.form->ErrorCellAlignment(r), Qt::AlignCenter);
    }
    emit w.form->Flow().errorShown(3, TAlignError());
    QCOMPARE(w.form->ErrorCell(2), QString("<error>"));
    emit w.form->Flow().errorShown(7, TAlignError());
    QCOMPARE(w.form->ErrorCell(3), QString());
}

// The procedure through the window: Abort in phase 1 ends it with the devices idle; a second
// Start runs to the adjustment series, where Abort ends an exposure and "Get image" stays.
void TestAlignForm::abortButtonsAgainstTheSimulators()
{
    QVERIFY2(!QStandardPaths::findExecutable("solve-field").isEmpty(), kSolverMissing);
    QVERIFY2(setup_->Ready, qPrintable(setup_->Problem));
    TSimulatorWindow sim;
    QVERIFY2(sim.Start(S(), setup_->Log), qPrintable(sim.error));
    TProgramSettings& s = S();
    TWindow& w = *sim.w;
    const auto idle = [&] { return sim.Idle(); };
    boxes_->DefaultAnswer = MsgResult::Yes;

    // Phase 1, a long exposure: Abort.
    s.Seconds = 20;
    w.form->StartButtonClick();
    QVERIFY2(QTest::qWaitFor([&] { return w.camera.IsExposing(); }, 30000),
             qPrintable(boxes_->Messages.value(0).Text));
    w.form->findChild<QPushButton*>("StartAbortButton")->click();
    QVERIFY(QTest::qWaitFor(idle, 30000));
    QVERIFY(w.form->findChild<QPlainTextEdit*>("MemoLog")->toPlainText().contains(
        "Process stopped by the user"));
    QVERIFY(w.form->findChild<QPlainTextEdit*>("MemoLog")->isVisible());

    // Again, to the series, with a polar error; the star picker opens over the window and
    // Vega is chosen. The log's button started again after the Abort.
    QVERIFY(sim.rig.SetProp("CCD Simulator.SIMULATOR_SETTINGS.SIM_POLAR;SIM_POLARDRIFT=100;30"));
    auto* startAbort = w.form->findChild<QPushButton*>("StartAbortButton");
    QCOMPARE(startAbort->text(), QString("Start"));
    s.Seconds = 1;
    QString prompt;
    PickVega(kSolveWait, &prompt);
    startAbort->click();
    QCOMPARE(startAbort->text(), QString("Abort "));
    QCOMPARE(w.form->Flow().Log().Lines().count("Process stopped by the user"), 0);
    QVERIFY(QTest::qWaitFor([&] { return w.form->Flow().Phase() == 4 || !w.form->Flow().IsBusy(); },
                            kSolveWait));
    QVERIFY(QTest::qWaitFor([&] { return w.form->Flow().Phase() == 4 && idle(); }, kSolveWait));
    QVERIFY2(w.form->Flow().LastError.Valid, qPrintable(w.form->Flow().Log().Text()));
    QCOMPARE(prompt, QString("Select a target star of constellation 2  (Lyra)"));
    // The polar error shown is the simulator's: its shift north, to within the 40 arc
    // seconds its nutation and aberration leave (see tst_alignflow).
    const TSolverOutput star = w.form->Flow().AlignmentResult();
    const double shift = SimulatorShiftDeg(100, 30, star.Declination);
    const int shown = GridSeconds(w.form->ErrorCell(3));
    QVERIFY2(shown >= 0 && std::abs(shown - shift * 3600) < 40,
             qPrintable(QString("%1 shown, %2\" set").arg(w.form->ErrorCell(3)).arg(shift * 3600)));
    // The azimuth and altitude cells: the parts of that shift in the site's sky now, by the
    // model written apart from the program (the grid shows their size).
    {
        const double lst = HorizontalModel::SiderealDeg(QDateTime::currentDateTimeUtc(), s.Longitude);
        const auto mount = HorizontalModel::Horizontal(w.mount.RA, w.mount.Dec, lst, s.Latitude);
        const auto field = HorizontalModel::Horizontal(w.mount.RA, w.mount.Dec + shift, lst, s.Latitude);
        const double parts[] = {HorizontalModel::Wrapped(field.Az, mount.Az), field.Alt - mount.Alt};
        // The knob turns the view from the solved field toward where the mount points: a
        // field east of (above) the mount's position asks for a turn west (down).
        const QString turns[][2] = {{"E", "W"}, {"up", "down"}};
        for (int row : {1, 2}) {
            QString turn;
            const int cell = GridSeconds(w.form->ErrorCell(row), &turn);
            const QString expectedTurn = turns[row - 1][parts[row - 1] > 0 ? 1 : 0];
            QVERIFY2(cell >= 0 && std::abs(cell - std::fabs(parts[row - 1]) * 3600) < 40,
                     qPrintable(QString("row %1: %2 shown, %3\" by the model").arg(row)
                                    .arg(w.form->ErrorCell(row)).arg(std::fabs(parts[row - 1]) * 3600)));
            // Below a few arc seconds the way to turn is not shown; the shift set is far more.
            if (std::fabs(parts[row - 1]) * 3600 > 60)
                QVERIFY2(turn == expectedTurn, qPrintable(QString("row %1: %2 shown, turn %3 by the model")
                                                              .arg(row).arg(w.form->ErrorCell(row), expectedTurn)));
        }
    }
    // The red line: from the field's centre to where the mount points, which lies south of
    // the field by the simulator's shift, at the image's scale (5.2 um pixels binned 2 x 2
    // behind 300 mm: 7.15" a pixel).
    const QList<QGraphicsItem*> lines = w.form->Frame().GroupItems(TImgViewFrame::SkyLines);
    QCOMPARE(lines.size(), 1);
    auto* line = qgraphicsitem_cast<QGraphicsPathItem*>(lines[0]);
    QVERIFY(line && line->path().elementCount() == 2);
    QCOMPARE(line->pen().color(), QColor(255, 0, 0));
    const QPointF from = line->path().elementAt(0), to = line->path().elementAt(1);
    const TDisplayImage& image = w.form->Frame().Display();
    QVERIFY2(QLineF(from, QPointF(image.Width() / 2.0, image.Height() / 2.0)).length() < 2,
             qPrintable(QString("starts at %1, %2").arg(from.x()).arg(from.y())));
    const double pixels = shift * 3600 / (206.265 * 5.2 * 2 / 300);
    QVERIFY2(std::fabs(QLineF(from, to).length() - pixels) < 0.1 * pixels,
             qPrintable(QString("%1 pixels long, %2 expected").arg(QLineF(from, to).length()).arg(pixels)));
    double fromRa, fromDec, toRa, toDec;
    SceneToSky(w.form->Frame().Sky(), from.x(), from.y(), fromRa, fromDec);
    SceneToSky(w.form->Frame().Sky(), to.x(), to.y(), toRa, toDec);
    QVERIFY2(std::fabs(fromDec - toDec - shift) < 0.015,
             qPrintable(QString("the line's end lies %1 deg south, %2 expected").arg(fromDec - toDec).arg(shift)));
    QVERIFY(w.form->findChild<QLabel*>("PanHint")->text().startsWith("Vega (Lyr) is the star"));
    auto* imageButton = w.form->findChild<QPushButton*>("ImageButton");
    auto* abortButton = w.form->findChild<QPushButton*>("AbortButton");
    QVERIFY(imageButton->isVisible());
    QVERIFY(!abortButton->isVisible());
    s.Seconds = 20;
    imageButton->click();
    QVERIFY(QTest::qWaitFor([&] { return w.camera.IsExposing(); }, 30000));
    QVERIFY(abortButton->isVisible());
    QVERIFY(!imageButton->isVisible());
    QCOMPARE(abortButton->geometry(), imageButton->geometry());
    abortButton->click();
    QVERIFY(QTest::qWaitFor(idle, 30000));
    QVERIFY(QTest::qWaitFor([&] { return imageButton->isVisible(); }, 5000));
    QCOMPARE(w.form->Flow().Phase(), 4);
    QVERIFY(w.form->ErrorCell(3).isEmpty());
    w.form->close();
    w.mount.Disconnect();
}

// The window's Abort at each kind of step of phases 1 to 3, and the user's No to the slew
// question and Cancel in the star picker: the procedure ends once, stopped, with camera,
// mount and solver idle, no question afterwards (no message box, no star picker), the mount
// where the Abort left it; the log's button then says Start and starts again with a fresh
// log, and a new window on the same devices (as the menu opens it again) starts too.
void TestAlignForm::abortAndAnswersInTheWindow_data()
{
    QTest::addColumn<State>("state");
    QTest::addColumn<QString>("how");       // the log's Abort, No, or the picker's Cancel
    QTest::addColumn<bool>("watchMount");   // a slew or a sync would follow: the mount is watched
    QTest::newRow("1, synchronising") << State::SyncHere << "abort" << true;
    QTest::newRow("2, slew question, No") << State::AskSlew << "no" << false;
    QTest::newRow("2, slewing") << State::SlewFirst << "abort" << true;
    QTest::newRow("2, synchronising") << State::SyncFirst << "abort" << true;
    QTest::newRow("3, star picker, Cancel") << State::AskStar << "cancel" << false;
    QTest::newRow("3, solving") << State::SolveStar << "abort" << false;
}

void TestAlignForm::abortAndAnswersInTheWindow()
{
    QFETCH(State, state);
    QFETCH(QString, how);
    QFETCH(bool, watchMount);
    QVERIFY2(!QStandardPaths::findExecutable("solve-field").isEmpty(), kSolverMissing);
    QVERIFY2(setup_->Ready, qPrintable(setup_->Problem));
    // The star picker and the slew question, counted; Vega, Yes, unless the row refuses.
    int picked = 0, asked = 0;
    TAlignForm::TParts parts;
    parts.ConfirmSlew = [&](const QString&) {
        ++asked;
        return how != "no";
    };
    parts.PickStar = [&](QWidget*, const QList<TStarAlignRow>& stars, const QString&,
                         TStarAlignRow& chosen) {
        ++picked;
        for (const TStarAlignRow& star : stars)
            if (star.Name == "Vega")
                chosen = star;
        return how != "cancel";
    };
    TSimulatorWindow sim;
    QVERIFY2(sim.Start(S(), setup_->Log, std::move(parts)), qPrintable(sim.error));
    TProgramSettings& s = S();
    TWindow& w = *sim.w;
    boxes_->DefaultAnswer = MsgResult::Yes;
    auto* startAbort = w.form->findChild<QPushButton*>("StartAbortButton");
    auto* memo = w.form->findChild<QPlainTextEdit*>("MemoLog");
    QSignalSpy ended(&w.form->Flow(), &TAlignFlow::procedureEnded);
    QSignalSpy states(&w.form->Flow(), &TAlignFlow::stateChanged);
    // The log's Abort the moment the step has started.
    qsizetype statesThen = -1, boxesThen = 0;
    int pickedThen = 0, askedThen = 0;
    const auto hook = connect(&w.form->Flow(), &TAlignFlow::stateChanged, this, [&](State now) {
        if (now == state && statesThen < 0) {
            statesThen = states.count();
            boxesThen = boxes_->Messages.size();
            pickedThen = picked;
            askedThen = asked;
            if (how == "abort")
                startAbort->click();
        }
    });
    w.form->StartButtonClick();
    QVERIFY2(QTest::qWaitFor([&] { return ended.count() > 0 || w.form->Flow().Phase() == 4; }, kSolveWait),
             qPrintable(w.form->Flow().Log().Text()));
    disconnect(hook);
    QVERIFY2(statesThen >= 0, qPrintable(w.form->Flow().Log().Text()));
    QVERIFY(QTest::qWaitFor([&] { return sim.Idle(); }, 60000));
    QVERIFY(QTest::qWaitFor([&] { return TestData::ProcessesMentioning(setup_->Home.Path()) == 0; },
                            30000));
    if (how == "abort") {
        // Nothing was asked after the Abort; the answers end the procedure themselves.
        QCOMPARE(boxes_->Messages.size(), boxesThen);
        QCOMPARE(picked, pickedThen);
        QCOMPARE(asked, askedThen);
    }
    for (qsizetype i = statesThen; i < states.count(); ++i)
        QCOMPARE(states.at(i).at(0).value<State>(), State::Idle);
    if (watchMount) {
        const QString ra = "Telescope Simulator.EQUATORIAL_EOD_COORD.RA";
        const QString dec = "Telescope Simulator.EQUATORIAL_EOD_COORD.DEC";
        const double ra0 = sim.rig.GetNumber(ra), dec0 = sim.rig.GetNumber(dec);
        // A slew or sync sent after the Abort would leave the mount within its settling
        // pause (200 ms) and show in the simulator's position, reported every second: two
        // seconds see it twice.
        QTest::qWait(2000);
        const double ra1 = sim.rig.GetNumber(ra), dec1 = sim.rig.GetNumber(dec);
        QVERIFY(!std::isnan(ra0) && !std::isnan(ra1));
        double dra = std::fmod(15 * (ra1 - ra0) + 540, 360) - 180;
        dra *= std::cos(dec0 * M_PI / 180) * 60;
        // Two arc minutes cover the sky's drift if the mount does not track.
        QVERIFY2(std::fabs(dra) < 2 && std::fabs(dec1 - dec0) * 60 < 2,
                 qPrintable(QString("the mount moved %1' in R.A., %2' in Dec. after Abort")
                                .arg(dra).arg((dec1 - dec0) * 60)));
    }
    QCOMPARE(ended.count(), 1);
    QCOMPARE(ended.at(0).at(0).value<TAlignFlow::Outcome>(), TAlignFlow::Outcome::Stopped);
    QCOMPARE(w.form->Flow().Phase(), state < State::AskSlew ? 1 : state < State::AskStar ? 2 : 3);
    QCOMPARE(memo->toPlainText().count("Process stopped by the user"), 1);
    QVERIFY(memo->isVisible());
    QVERIFY(!w.form->findChild<QPushButton*>("ImageButton")->isVisible());

    // The log's button starts again: the first image is taken, the log is new.
    QCOMPARE(startAbort->text(), QString("Start"));
    s.Seconds = 20;
    startAbort->click();
    QCOMPARE(w.form->Flow().Phase(), 1);
    QCOMPARE(startAbort->text(), QString("Abort "));
    QVERIFY(!memo->toPlainText().contains("Process stopped by the user"));
    QVERIFY(QTest::qWaitFor([&] { return w.camera.IsExposing(); }, 30000));
    startAbort->click();
    QVERIFY(QTest::qWaitFor([&] { return sim.Idle(); }, 30000));
    QCOMPARE(ended.count(), 2);
    QCOMPARE(memo->toPlainText().count("Process stopped by the user"), 1);
    w.form->close();

    // A new window on the same devices, as the menu opens it after the first was closed.
    TAlignForm::TParts again;
    again.Camera = &w.camera;
    again.Mount = &w.mount;
    again.Solve = SolveThroughQueue(*sim.queue, s, sim.options);
    TAlignForm second(nullptr, w.store, std::move(again));
    second.Now = w.form->Now;
    second.show();
    QVERIFY(QTest::qWaitForWindowExposed(&second));
    second.SelectConstellation(1, "Cyg");
    second.SelectConstellation(2, "Lyr");
    second.StartButtonClick();
    QCOMPARE(second.Flow().Phase(), 1);
    QVERIFY(QTest::qWaitFor([&] { return w.camera.IsExposing(); }, 30000));
    second.AbortClick();
    QVERIFY(QTest::qWaitFor([&] { return !second.Flow().IsBusy() && !w.camera.IsExposing(); }, 30000));
    second.close();
    w.mount.Disconnect();
}

namespace {
// A left press with the given keys at a point of the window, sent to whatever widget lies
// there (Qt hands it on to the parents that do not take it).
void pressAt(QWidget& window, const QPoint& at, Qt::KeyboardModifiers keys)
{
    QWidget* target = window.childAt(at);
    QVERIFY(target);
    QTest::mousePress(target, Qt::LeftButton, keys, target->mapFrom(&window, at));
    QTest::mouseRelease(target, Qt::LeftButton, keys, target->mapFrom(&window, at));
}
}  // namespace

// The developer screenshot of the top-right corner also works over the button column of the
// adjustment series: a Shift-press there reaches the window's own press handling in window
// coordinates; any other press on the column does nothing.
void TestAlignForm::pressOnTheButtonColumn()
{
    TWindow w(S());
    w.form->show();
    QVERIFY(QTest::qWaitForWindowExposed(w.form.get()));
    emit w.form->Flow().adjustmentStarted();
    w.form->resize(1000, 700);
    QTRY_COMPARE(w.form->width(), 1000);
    auto* column = w.form->findChild<QWidget*>("PanButtons");
    QVERIFY(column->isVisible());
    const QString shot = w.form->Duties().ScreenshotPath();
    QFile::remove(shot);
    const QPoint corner(w.form->width() - 5, 5);
    const QPoint lower(w.form->width() - 5, 40);
    // Both points lie on the column itself, not on one of its controls.
    QCOMPARE(w.form->childAt(corner), column);
    QCOMPARE(w.form->childAt(lower), column);

    pressAt(*w.form, corner, Qt::NoModifier);
    QVERIFY(!QFileInfo::exists(shot));
    pressAt(*w.form, lower, Qt::ShiftModifier);
    QVERIFY(!QFileInfo::exists(shot));
    pressAt(*w.form, corner, Qt::ShiftModifier);
    QVERIFY(QFileInfo(shot).size() > 0);
    QCOMPARE(QImage(shot).size(), w.form->size());
    QFile::remove(shot);
}

// The adjustment series' overlays: the hint at (1, 1) on the image, wrapped to the wider of
// its first line and "the Az/Alt ..." and showing all its lines; the log in the image's
// bottom-right corner, as wide as its widest line plus 35 (at least 160 plus 35), as tall
// as its text but not reaching above the bottom of "Show Log". At two window sizes, and with
// a font so large that the log must be cut.
void TestAlignForm::overlayGeometry_data()
{
    QTest::addColumn<QSize>("size");
    QTest::addColumn<int>("fontPixels");
    QTest::addColumn<bool>("cut");
    QTest::newRow("1100 x 760") << QSize(1100, 760) << 0 << false;
    QTest::newRow("820 x 500") << QSize(820, 500) << 0 << false;
    QTest::newRow("820 x 500, large font") << QSize(820, 500) << 60 << true;
    QTest::newRow("1100 x 760, small font") << QSize(1100, 760) << 4 << false;
}

void TestAlignForm::overlayGeometry()
{
    QFETCH(QSize, size);
    QFETCH(int, fontPixels);
    QFETCH(bool, cut);
    S().AscomCamera = "indi://127.0.0.1:1/CCD Simulator";
    TWindow w(S());
    w.form->show();
    QVERIFY(QTest::qWaitForWindowExposed(w.form.get()));
    // A few lines of log: the camera cannot be reached, so phase 1 stops at once.
    const QList<TConstellationRow> shown = w.form->ShownConstellations(1);
    QVERIFY(shown.size() >= 2);
    w.form->SelectConstellation(1, shown[0].Id);
    w.form->SelectConstellation(2, shown[1].Id);
    boxes_->DefaultAnswer = MsgResult::Yes;
    w.form->StartButtonClick();
    QVERIFY(QTest::qWaitFor([&] { return !w.form->Flow().IsBusy(); }, 30000));
    const QStringList lines = w.form->Flow().Log().Lines();
    QVERIFY2(lines.size() >= 2, qPrintable(lines.join('\n')));

    emit w.form->Flow().adjustmentStarted();
    auto* frame = w.form->findChild<QWidget*>("ImgFrame");
    auto* hint = w.form->findChild<QLabel*>("PanHint");
    auto* log = w.form->findChild<QPlainTextEdit*>("MemoLogImg");
    auto* showLog = w.form->findChild<QCheckBox*>("CBLog");
    if (fontPixels > 0) {
        QFont font = log->font();
        font.setPixelSize(fontPixels);
        log->setFont(font);
    }
    w.form->resize(size);
    QTRY_COMPARE(w.form->size(), size);
    showLog->setChecked(true);
    QApplication::processEvents();
    QVERIFY(hint->isVisible());
    QVERIFY(log->isVisible());

    // The hint.
    QCOMPARE(hint->parentWidget(), frame);
    QCOMPARE(hint->pos(), QPoint(1, 1));
    const QFontMetrics hm(hint->font());
    const QString panel2 = "Get images iteratively, watch the star and adjust the Az/Alt knobs to move "
                           "the star to the center of crosshair.";
    const int wrap = std::max(hm.horizontalAdvance(" is the star to center in the image."),
                              hm.horizontalAdvance(panel2.mid(panel2.indexOf("the Az/Alt"))));
    QVERIFY2(hint->contentsRect().width() >= wrap,
             qPrintable(QString("%1 < %2").arg(hint->contentsRect().width()).arg(wrap)));
    QVERIFY(hint->width() < wrap + 40);
    QVERIFY2(hint->height() >= hint->heightForWidth(hint->width()),
             qPrintable(QString("%1 < %2").arg(hint->height()).arg(hint->heightForWidth(hint->width()))));

    // The log.
    const QFontMetrics lm(log->font());
    int widest = 0;
    for (const QString& line : lines)
        widest = std::max(widest, lm.horizontalAdvance(line));
    if (fontPixels > 0 && fontPixels < 10)
        QVERIFY2(widest < 160, qPrintable(QString::number(widest)));  // the least width applies
    const QRect r = log->geometry();
    QCOMPARE(log->parentWidget(), frame);
    QCOMPARE(r.width(), std::max(widest, 160) + 35);
    QCOMPARE(r.right(), frame->width() - 1);
    QCOMPARE(r.bottom(), frame->height() - 1);
    // The room below "Show Log", in the frame's coordinates.
    const int belowShowLog = showLog->mapTo(w.form.get(), QPoint(0, showLog->height())).y()
                             - frame->mapTo(w.form.get(), QPoint(0, 0)).y();
    if (cut) {
        QCOMPARE(r.top(), belowShowLog);
        return;
    }
    QVERIFY2(r.top() > belowShowLog, qPrintable(QString("%1 <= %2").arg(r.top()).arg(belowShowLog)));
    // Every line of the log shows, the first and the last.
    for (int block : {0, int(lines.size()) - 1}) {
        const QRect at = log->cursorRect(QTextCursor(log->document()->findBlockByNumber(block)));
        QVERIFY2(at.top() >= 0 && at.bottom() <= log->viewport()->height(),
                 qPrintable(QString("line %1 at %2..%3 of %4").arg(block).arg(at.top()).arg(at.bottom())
                                .arg(log->viewport()->height())));
    }
}

// Each image of the series is shown stretched from its own histogram (a faint camera frame
// shows its star), and the histogram window, once open, follows every new image.
void TestAlignForm::histogramFollowsTheImage()
{
    QTemporaryDir dir;
    const QString faint = dir.path() + "/faint.fits";
    const QString field = dir.path() + "/field.fits";
    QVERIFY(TestData::WriteFaintFrame(faint));
    QVERIFY(TestData::WriteRandomStarField(field, 300, 200, 30, 5));
    TWindow w(S());
    w.form->show();
    QVERIFY(QTest::qWaitForWindowExposed(w.form.get()));
    emit w.form->Flow().adjustmentStarted();
    emit w.form->Flow().imageTaken(faint);
    const TDisplayImage& shown = w.form->Frame().Display();
    QCOMPARE(shown.Width(), 16);
    // The star at (8, 4) white, the sky at most 63 (see tst_histogram).
    QCOMPARE(qGray(shown.ShownImage().pixel(8, 4)), 255);
    QCOMPARE(qGray(shown.ShownImage().pixel(1, 0)), 63);

    w.form->findChild<QCheckBox*>("CBHistogram")->setChecked(true);
    auto* window = w.form->findChild<THistogramForm*>();
    QVERIFY(window);
    QVERIFY(QTest::qWaitForWindowExposed(window));
    QVERIFY(window->Frame()->Counts() == shown.Counts());
    emit w.form->Flow().imageTaken(field);
    QCOMPARE(shown.Width(), 300);
    QVERIFY(window->Frame()->Counts() == shown.Counts());
    const TStretch automatic = AutoStretch(shown.Counts());
    QCOMPARE(window->Frame()->Black(), automatic.Black);
    QCOMPARE(window->Frame()->White(), automatic.White);
    QCOMPARE(shown.Stretch().Black, automatic.Black);
    QCOMPARE(shown.Stretch().White, automatic.White);
}

// Every error the grid can show stays on one line: drawn 14 pixels in from the cell's right
// edge, inside the view's text margins (the focus-frame margin plus one on each side) and the
// grid line, the text still has room. ("27' 00\"" used to wrap after the apostrophe.)
void TestAlignForm::errorValuesFitTheirCells_data()
{
    QTest::addColumn<double>("degrees");
    QTest::addColumn<QString>("text");
    QTest::newRow("seconds") << 5 / 3600.0 << "0' 05\"";
    QTest::newRow("minutes") << 27 / 60.0 << "27' 00\"";
    QTest::newRow("widest minutes") << (299 * 60 + 59) / 3600.0 << "299' 59\"";
    QTest::newRow("degrees") << 6.0 << "6.00°";
    QTest::newRow("widest degrees") << 180.0 << "180.00°";
}

void TestAlignForm::errorValuesFitTheirCells()
{
    QFETCH(double, degrees);
    QFETCH(QString, text);
    TWindow w(S());
    w.form->show();
    QVERIFY(QTest::qWaitForWindowExposed(w.form.get()));
    auto* grid = w.form->findChild<QTableWidget*>("GridErr");
    TAlignError e;
    e.Valid = true;
    e.ErrAz = e.ErrAlt = e.ErrAltAz = degrees;
    emit w.form->Flow().errorShown(1, e);
    const int margin = grid->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, grid) + 1;
    const int room = grid->columnWidth(1) - 1 - 14 - 2 * margin;
    const QFontMetrics metrics(grid->font());
    // Azimuth and altitude with the way to turn their knob.
    const QStringList shown = {text + "  W", text + "  down", text};
    for (int r = 1; r <= 3; ++r) {
        const QString cell = shown[r - 1];
        QCOMPARE(w.form->ErrorCell(r), cell);
        QVERIFY2(metrics.horizontalAdvance(cell) <= room,
                 qPrintable(QString("%1 needs %2, room %3").arg(cell).arg(metrics.horizontalAdvance(cell)).arg(room)));
    }
}

QTEST_MAIN(TestAlignForm)
#include "tst_alignform.moc"
