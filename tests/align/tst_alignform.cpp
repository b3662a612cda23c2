// The alignment window offscreen: the constellation lists and their filter, the checks
// before Start, the star picker, the error grid's texts and alignment, and the Abort
// buttons of the procedure against indiserver's simulators (devices idle, no solve left).
#include "../devices/IndiTestRig.h"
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

#include <QApplication>
#include <QCheckBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QStandardPaths>
#include <QStatusBar>
#include <QTableWidget>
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
    QVERIFY(boxes_->Messages[0].Text.startsWith("Cannot make comparison"));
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
    QCOMPARE(w.form->ErrorCell(1), QString("4' 05\""));
    QCOMPARE(w.form->ErrorCell(2), QString("6.00°"));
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
    TIndiTestRig rig;
    QVERIFY2(rig.Start(), qPrintable(rig.Error));
    TProgramSettings& s = S();
    s.Mount = rig.Id("Telescope Simulator");
    s.AscomCamera = rig.Id("CCD Simulator");
    s.Seconds = 1;
    s.Binning = 2;
    s.SubframeIndex = 2;
    s.CoordType = 2;
    s.FocalLength = 300;
    s.PixelSize = 5.2;
    s.IgnoreSolverLog = true;
    s.LastFov = 80;
    TSolveQueue queue(s, &setup_->Log);
    TQueueSolveOptions options;
    options.FocalLengthAnswer = MsgResult::Yes;
    TWindow w(s, SolveThroughQueue(queue, s, options));
    w.mount.SettleMs = 200;
    w.form->Flow().SettleMs = 100;
    bool connected = false;
    w.mount.Connect([&](bool ok) { connected = ok; });
    QVERIFY(QTest::qWaitFor([&] { return connected; }, 30000));
    QVERIFY(rig.SetProp("Telescope Simulator.TELESCOPE_INFO.TELESCOPE_APERTURE;"
                        "TELESCOPE_FOCAL_LENGTH;GUIDER_APERTURE;GUIDER_FOCAL_LENGTH=80;300;80;300"));
    bool synced = false;
    w.mount.SyncTo(255.0, 30.0, [&](bool ok) { synced = ok; });
    QVERIFY(QTest::qWaitFor([&] { return synced; }, 30000));
    const auto idle = [&] {
        return !w.form->Flow().IsBusy() && !w.camera.IsExposing() && !w.mount.IsSlewing()
               && queue.RunningCount() == 0 && queue.WaitingCount() == 0;
    };
    // A summer evening: Cygnus and Lyra high in the sky.
    w.form->Now = [] { return QDateTime(QDate(2026, 8, 15), QTime(21, 0), Qt::UTC); };
    w.form->show();
    QVERIFY(QTest::qWaitForWindowExposed(w.form.get()));
    w.form->SelectConstellation(1, "Cyg");
    w.form->SelectConstellation(2, "Lyr");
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
    whenModal<TSelStarConstForm>([&](TSelStarConstForm* picker) {
        prompt = picker->findChild<QLabel*>("PanPrompt")->text();
        auto* grid = picker->findChild<QTableWidget*>("DBStarConst");
        for (int r = 0; r < grid->rowCount(); ++r)
            if (grid->item(r, 0)->text() == "Vega")
                grid->selectRow(r);
        picker->findChild<QPushButton*>("OKButton")->click();
    }, kSolveWait);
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

QTEST_MAIN(TestAlignForm)
#include "tst_alignform.moc"
