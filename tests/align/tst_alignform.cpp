// The alignment window offscreen: the constellation lists and their filter, the checks
// before Start, the star picker, the error grid's texts, alignment and widths, the Abort
// buttons of the procedure in every phase against indiserver's simulators (devices idle,
// no solve left, a new start works), the screenshot press on the button column, the hint
// and log overlays' geometry, and the image's stretch with the histogram window.
#include "AlignSimulators.h"
#include "../solver/SolverSetup.h"
#include "TestSupport.h"
#include "WhenModal.h"

#include "align/AlignError.h"
#include "devices/Camera.h"
#include "devices/Mount.h"
#include "devices/QueueSolve.h"
#include "solver/SolveQueue.h"
#include "ui/align/AlignForm.h"
#include "ui/align/SelStarConstForm.h"
#include "ui/view/HistogramForm.h"
#include "ui/view/HistogramFrame.h"
#include "ui/view/ImgViewFrame.h"
#include "view/Histogram.h"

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
#include <QtTest>

namespace {
constexpr int kSolveWait = 600000;
const QDateTime kNow = QDateTime(QDate(2026, 12, 13), QTime(21, 30), Qt::UTC);
}

class TestAlignForm : public QObject {
    Q_OBJECT

    TProgramSettings& S() { return setup_->Settings; }

    struct TWindow {
        TCamera camera;
        TMount mount;
        std::unique_ptr<TAlignForm> form;
        TWindow(TProgramSettings& s, TSolveFunction solve = {}) : camera(s), mount(s)
        {
            TAlignForm::TParts parts;
            parts.Camera = &camera;
            parts.Mount = &mount;
            parts.Solve = std::move(solve);
            form = std::make_unique<TAlignForm>(nullptr, s, std::move(parts));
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

        bool Start(TProgramSettings& s, TSolveLog& log)
        {
            if (!rig.Start()) {
                error = rig.Error;
                return false;
            }
            UseAlignSimulators(s, rig);
            queue = std::make_unique<TSolveQueue>(s, &log);
            options.FocalLengthAnswer = MsgResult::Yes;
            w = std::make_unique<TWindow>(s, SolveThroughQueue(*queue, s, options));
            w->form->Flow().SettleMs = 100;
            error = PrepareAlignMount(w->mount, rig);
            if (!error.isEmpty())
                return false;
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
    void abortInPhasesTwoAndThree_data();
    void abortInPhasesTwoAndThree();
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
    TDMGenerale db(S().DatabasePath());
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
    if (QStandardPaths::findExecutable("solve-field").isEmpty())
        QSKIP("solve-field is not installed");
    QVERIFY(setup_->Ready);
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

    // Again, to the series; the star picker opens over the window and Vega is chosen.
    s.Seconds = 1;
    QString prompt;
    PickVega(kSolveWait, &prompt);
    w.form->StartButtonClick();
    QVERIFY(QTest::qWaitFor([&] { return w.form->Flow().Phase() == 4 || !w.form->Flow().IsBusy(); },
                            kSolveWait));
    QVERIFY(QTest::qWaitFor([&] { return w.form->Flow().Phase() == 4 && idle(); }, kSolveWait));
    QVERIFY2(w.form->Flow().LastError.Valid, qPrintable(w.form->Flow().Log().Text()));
    QCOMPARE(prompt, QString("Select a target star of constellation 2  (Lyra)"));
    QVERIFY(w.form->ErrorCell(3).endsWith("\""));  // a few arc seconds on a well-aligned sky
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

// The window's Abort during phases 2 and 3 (a slew, an exposure, a solve): the procedure
// ends with camera, mount and solver idle and the log saying so; Start in the same window,
// and in a new window on the same devices (as the menu opens it again), takes the first
// image again.
void TestAlignForm::abortInPhasesTwoAndThree_data()
{
    QTest::addColumn<int>("phase");
    QTest::addColumn<QString>("when");
    QTest::newRow("2, slewing") << 2 << "slewing";
    QTest::newRow("2, exposing") << 2 << "exposing";
    QTest::newRow("3, exposing") << 3 << "exposing";
    QTest::newRow("3, solving") << 3 << "solving";
}

void TestAlignForm::abortInPhasesTwoAndThree()
{
    QFETCH(int, phase);
    QFETCH(QString, when);
    if (QStandardPaths::findExecutable("solve-field").isEmpty())
        QSKIP("solve-field is not installed");
    QVERIFY(setup_->Ready);
    TSimulatorWindow sim;
    QVERIFY2(sim.Start(S(), setup_->Log), qPrintable(sim.error));
    TProgramSettings& s = S();
    TWindow& w = *sim.w;
    boxes_->DefaultAnswer = MsgResult::Yes;
    // A long exposure from that phase on, so that it can be caught.
    if (when == "exposing")
        connect(&w.form->Flow(), &TAlignFlow::phaseChanged, this, [&s, phase](int now) {
            if (now == phase)
                s.Seconds = 20;
        });
    PickVega(kSolveWait);

    w.form->StartButtonClick();
    const auto reached = [&] {
        if (w.form->Flow().Phase() != phase)
            return false;
        if (when == "slewing")
            return w.mount.IsSlewing();
        if (when == "exposing")
            return w.camera.IsExposing();
        return w.form->Flow().IsSolving();
    };
    QVERIFY2(QTest::qWaitFor([&] { return reached() || !w.form->Flow().IsBusy(); }, kSolveWait),
             qPrintable(w.form->Flow().Log().Text()));
    QVERIFY2(reached(), qPrintable(w.form->Flow().Log().Text()));
    auto* memo = w.form->findChild<QPlainTextEdit*>("MemoLog");
    w.form->findChild<QPushButton*>("StartAbortButton")->click();
    QVERIFY(QTest::qWaitFor([&] { return sim.Idle(); }, 60000));
    QTest::qWait(300);  // nothing of the aborted run comes back
    QVERIFY(sim.Idle());
    QCOMPARE(w.form->Flow().Phase(), phase);
    QVERIFY2(memo->toPlainText().contains("Process stopped by the user"), qPrintable(memo->toPlainText()));
    QVERIFY(memo->isVisible());
    QVERIFY(!w.form->findChild<QPushButton*>("ImageButton")->isVisible());

    // Start again: the first image is taken.
    s.Seconds = 20;
    w.form->StartButtonClick();
    QCOMPARE(w.form->Flow().Phase(), 1);
    QVERIFY(QTest::qWaitFor([&] { return w.camera.IsExposing(); }, 30000));
    w.form->AbortClick();
    QVERIFY(QTest::qWaitFor([&] { return sim.Idle(); }, 30000));
    w.form->close();

    // A new window on the same devices, as the menu opens it after the first was closed.
    TAlignForm::TParts parts;
    parts.Camera = &w.camera;
    parts.Mount = &w.mount;
    parts.Solve = SolveThroughQueue(*sim.queue, s, sim.options);
    TAlignForm again(nullptr, s, std::move(parts));
    again.Now = w.form->Now;
    again.show();
    QVERIFY(QTest::qWaitForWindowExposed(&again));
    again.SelectConstellation(1, "Cyg");
    again.SelectConstellation(2, "Lyr");
    again.StartButtonClick();
    QCOMPARE(again.Flow().Phase(), 1);
    QVERIFY(QTest::qWaitFor([&] { return w.camera.IsExposing(); }, 30000));
    again.AbortClick();
    QVERIFY(QTest::qWaitFor([&] { return !again.Flow().IsBusy() && !w.camera.IsExposing(); }, 30000));
    again.close();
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
