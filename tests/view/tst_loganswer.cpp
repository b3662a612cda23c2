// An image solved once and answered from the solve log the next time: the log keeps the
// solution header, so the image browser draws the answer from the log exactly as the fresh
// solve, on a mirrored image and on one turned half round. A row logged without a header
// (an older log) says that the image's orientation is unknown.
//
// Real parts: star fields rendered from the Tycho-2 stars, the real solve-field, the real
// SQLite log, the real browser window (offscreen).
#include "SetupCheck.h"
#include "../solver/SolverSetup.h"
#include "ViewTestSupport.h"
#include "ui/view/ImgViewFrame.h"
#include "ui/view/ViewForm.h"
#include "view/Catalog.h"
#include "view/SkyProjection.h"
#include "view/ViewTexts.h"

#include "settings/SettingsStore.h"

#include <QCheckBox>
#include <QGraphicsPathItem>
#include <QLabel>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QStandardPaths>
#include <QStatusBar>
#include <QUuid>
#include <QtTest>

using namespace ViewTest;

namespace {

constexpr int Width = 800;
constexpr int Height = 600;
constexpr double Scale = 6.0;  // arc seconds per pixel: 80' x 60'

struct TShown {
    QList<QPolygonF> Grid;       // the equatorial grid's lines, scene coordinates
    QList<QPointF> Corners;      // the readout near each corner (ra, dec)
    QStringList CornerTexts;     // "RA Dec" as the labels show them
    QString Status;              // the browser's status bar
};

}  // namespace

class TestLogAnswer : public QObject {
    Q_OBJECT

    std::unique_ptr<TSolverSetup> setup_;
    QTemporaryDir dir_;

    // What the browser shows for a result and its header records.
    static TShown Show(TProgramSettings& settings, const QString& image, const TSolverOutput& result,
                       const QStringList& records)
    {
        TShown shown;
        TSettingsStore store(settings);
        TViewForm form(nullptr, image, result, store, records);
        form.show();
        if (!QTest::qWaitForWindowExposed(&form) || !form.Loaded())
            return shown;
        form.findChild<QCheckBox*>("CBFit")->setChecked(true);
        TImgViewFrame* frame = form.Frame();
        for (QGraphicsItem* item : frame->GroupItems(TImgViewFrame::EqGrid))
            if (auto* path = dynamic_cast<QGraphicsPathItem*>(item))
                shown.Grid.append(path->path().toFillPolygon());
        QWidget* viewport = frame->View()->viewport();
        for (QPointF corner : {QPointF(10, 10), QPointF(Width - 10, 10), QPointF(Width - 10, Height - 10),
                               QPointF(10, Height - 10)}) {
            MoveMouse(viewport, frame->SceneToViewport(corner));
            shown.Corners.append({frame->PointerRa(), frame->PointerDec()});
            shown.CornerTexts.append(frame->findChild<QLabel*>("LabRA")->text() + ' '
                                     + frame->findChild<QLabel*>("LabDec")->text());
        }
        shown.Status = form.findChild<QStatusBar*>("StatusBar")->currentMessage();
        return shown;
    }

    // Every point of every grid line within a pixel of the other's; every corner readout
    // within a pixel's worth of sky.
    static QString Difference(const TShown& a, const TShown& b)
    {
        if (a.Grid.size() != b.Grid.size() || a.Grid.isEmpty())
            return QString("%1 grid lines against %2").arg(a.Grid.size()).arg(b.Grid.size());
        for (qsizetype i = 0; i < a.Grid.size(); ++i) {
            if (a.Grid[i].size() != b.Grid[i].size())
                return QString("grid line %1 has %2 points against %3").arg(i).arg(a.Grid[i].size()).arg(b.Grid[i].size());
            for (qsizetype k = 0; k < a.Grid[i].size(); ++k)
                if (QLineF(a.Grid[i][k], b.Grid[i][k]).length() > 1.0)
                    return QString("grid line %1, point %2: (%3, %4) against (%5, %6)")
                        .arg(i).arg(k).arg(a.Grid[i][k].x()).arg(a.Grid[i][k].y())
                        .arg(b.Grid[i][k].x()).arg(b.Grid[i][k].y());
        }
        for (qsizetype i = 0; i < a.Corners.size(); ++i) {
            const double off = TestData::SeparationArcsec(a.Corners[i].x(), a.Corners[i].y(),
                                                          b.Corners[i].x(), b.Corners[i].y());
            if (off > Scale)
                return QString("corner %1: %2\" apart").arg(i).arg(off);
        }
        return {};
    }

    QString Render(const QString& name, double rotation, bool turnOver)
    {
        const QString drawn = dir_.filePath(name + "-drawn.fits");
        const QMap<QString, double> truth = TestData::RenderStarField(
            {"--ra", "84.0", "--dec", "-5.0", "--scale", QString::number(Scale), "--rotation",
             QString::number(rotation), "--width", QString::number(Width), "--height",
             QString::number(Height), "--format", "fits16"},
            drawn);
        if (truth.isEmpty())
            return {};
        if (!turnOver)
            return drawn;
        const QString seen = dir_.filePath(name + ".fits");
        return FlipFitsRows(drawn, seen) ? seen : QString();
    }

    TSolverOutput Solve(const QString& image, QStringList& records)
    {
        TSolver job(setup_->Settings, &setup_->Log);
        const TSolverOutput out = setup_->Solve(job, image);
        records = job.WcsLines;
        return out;
    }

private slots:
    void initTestCase()
    {
        REQUIRE_SETUP("solve-field", "starfield");
        setup_ = std::make_unique<TSolverSetup>();
        QVERIFY(setup_->Ready);
        // 7.4 um behind 254 mm is 6 "/px.
        setup_->Settings.FocalLength = 254;
        setup_->Settings.PixelSize = 7.4;
        QDir().mkpath(setup_->Settings.DataFolder);
        QVERIFY(WriteText(CatalogueFilePath(setup_->Settings), CatalogueText("")));
    }
    void cleanupTestCase() { setup_.reset(); }

    void browserFromTheLogAsAfterAFreshSolve_data()
    {
        QTest::addColumn<double>("rotation");
        QTest::addColumn<bool>("turnOver");
        QTest::addColumn<bool>("mirrored");
        // As rendered, FITS row 1 first: the image shows the sky mirrored.
        QTest::newRow("mirrored") << 30.0 << false << true;
        // Turned over to the sky as seen, and north down: half a turn.
        QTest::newRow("turned half round") << 180.0 << true << false;
    }
    void browserFromTheLogAsAfterAFreshSolve()
    {
        QFETCH(double, rotation);
        QFETCH(bool, turnOver);
        QFETCH(bool, mirrored);
        const QString image = Render(QTest::currentDataTag(), rotation, turnOver);
        QVERIFY(!image.isEmpty());

        QStringList freshRecords, logRecords;
        const TSolverOutput fresh = Solve(image, freshRecords);
        QCOMPARE(fresh.Status, SolveStatus::Solved);
        QVERIFY(fresh.Origin == TSolveOrigin::Solver);
        QVERIFY(!freshRecords.isEmpty());
        const TSolverOutput logged = Solve(image, logRecords);
        QCOMPARE(logged.Status, SolveStatus::Solved);
        QCOMPARE(logged.Message, QString("Image yet solved"));
        QVERIFY(logged.Origin == TSolveOrigin::Log);
        // The header as the solver wrote it: View wcs shows it, the browser reads it.
        QCOMPARE(logRecords, freshRecords);

        const TShown afterSolve = Show(setup_->Settings, image, fresh, freshRecords);
        const TShown fromLog = Show(setup_->Settings, image, logged, logRecords);
        const QString difference = Difference(afterSolve, fromLog);
        QVERIFY2(difference.isEmpty(), qPrintable(difference));
        QCOMPARE(fromLog.CornerTexts, afterSolve.CornerTexts);
        QVERIFY(!afterSolve.CornerTexts.first().trimmed().isEmpty());
        QCOMPARE(fromLog.Status, QString());

        // What a log without headers gave: a mirrored image drawn from the result alone is
        // not where the fresh solve puts it, and the browser says the orientation is unknown.
        const TShown withoutHeader = Show(setup_->Settings, image, logged, {});
        QCOMPARE(Difference(afterSolve, withoutHeader).isEmpty(), !mirrored);
        QCOMPARE(withoutHeader.Status, ViewText("OrientUnk"));
    }

    // A row the older version logged has no header: the answer comes without one.
    void olderRowAnswersWithoutAHeader()
    {
        const QString image = Render("older", 30.0, false);
        QVERIFY(!image.isEmpty());
        QStringList records;
        QCOMPARE(Solve(image, records).Status, SolveStatus::Solved);
        {
            const QString name = QUuid::createUuid().toString();
            QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", name);
            db.setDatabaseName(setup_->Settings.DatabasePath());
            QVERIFY(db.open());
            QVERIFY(QSqlQuery(db).exec("Update SolverLog Set WcsHeader = null"));
            db.close();
            db = QSqlDatabase();
            QSqlDatabase::removeDatabase(name);
        }
        QStringList none;
        const TSolverOutput logged = Solve(image, none);
        QCOMPARE(logged.Status, SolveStatus::Solved);
        QVERIFY(logged.Origin == TSolveOrigin::Log);
        QVERIFY(none.isEmpty());
        QVERIFY(OrientationUnknown(logged, none));
    }
};

QTEST_MAIN(TestLogAnswer)
#include "tst_loganswer.moc"
