// What a user meets in the alignment window before and around the procedure: the
// constellation lists as they open (A to Z, at their top, altitude sorted as a number), the
// filter (remembered, minimum never above maximum, the status line following it, a clear
// word when nothing is left), the star picker's number columns, the zoom box following the
// view, the error grid's way to turn each knob, and Auto-solve on and remembered.
#include "../solver/SolverSetup.h"
#include "TestSupport.h"

#include "align/AlignError.h"
#include "devices/Camera.h"
#include "devices/Mount.h"
#include "settings/SettingsStore.h"
#include "ui/align/AlignForm.h"
#include "ui/align/SelStarConstForm.h"
#include "ui/view/ImgViewFrame.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QGraphicsView>
#include <QHeaderView>
#include <QScrollBar>
#include <QSettings>
#include <QSlider>
#include <QSpinBox>
#include <QTableWidget>
#include <QWheelEvent>
#include <QtTest>

namespace {

const QDateTime kNow = QDateTime(QDate(2026, 12, 13), QTime(21, 30), Qt::UTC);

struct TWindow {
    TSettingsStore store;
    TCamera camera;
    TMount mount;
    std::unique_ptr<TAlignForm> form;
    explicit TWindow(TProgramSettings& s) : store(s), camera(s), mount(s)
    {
        ShowErrorsInBoxes(camera);
        ShowErrorsInBoxes(mount);
        TAlignForm::TParts parts;
        parts.Camera = &camera;
        parts.Mount = &mount;
        form = std::make_unique<TAlignForm>(nullptr, store, std::move(parts));
        form->Now = [] { return kNow; };
        form->show();
    }
    QTableWidget* Grid(const char* name) const { return form->findChild<QTableWidget*>(name); }
    template <class T>
    T* Child(const char* name) const { return form->findChild<T*>(name); }
};

QStringList column(const QTableWidget* grid, int c)
{
    QStringList texts;
    for (int r = 0; r < grid->rowCount(); ++r)
        texts << grid->item(r, c)->text();
    return texts;
}

}  // namespace

class TestAlignWindow : public QObject {
    Q_OBJECT

    std::unique_ptr<TSolverSetup> setup_;
    std::unique_ptr<TScriptedMessageBox> boxes_;
    TProgramSettings& S() { return setup_->Settings; }

private slots:
    void initTestCase() { setup_ = std::make_unique<TSolverSetup>(); }
    void init()
    {
        boxes_ = std::make_unique<TScriptedMessageBox>();
        S().Latitude = 45.46;
        S().Longitude = 9.19;
        S().CameraType = 2;
        S().Mount = "indi://127.0.0.1:1/Telescope Simulator";
        S().AlignMinAltitude = 25;
        S().AlignMaxAltitude = 90;
        S().AlignQuadrants = 15;
    }
    void cleanup() { boxes_.reset(); }

    // Both lists open sorted A to Z at their top-left; a click on "Altitude" sorts the
    // altitudes as numbers.
    void listsOpenAtoZ()
    {
        TWindow w(S());
        QVERIFY(QTest::qWaitForWindowExposed(w.form.get()));
        for (const char* name : {"DBConst1", "DBConst2"}) {
            QTableWidget* grid = w.Grid(name);
            QVERIFY(grid->rowCount() > 5);
            QStringList names = column(grid, 0);
            QStringList sorted = names;
            std::sort(sorted.begin(), sorted.end(),
                      [](const QString& a, const QString& b) { return QString::localeAwareCompare(a, b) < 0; });
            QCOMPARE(names, sorted);
            QCOMPARE(grid->horizontalScrollBar()->value(), 0);
            QCOMPARE(grid->verticalScrollBar()->value(), 0);
            QCOMPARE(grid->currentRow(), 0);
            grid->sortByColumn(2, Qt::AscendingOrder);
            double last = -90;
            for (int r = 0; r < grid->rowCount(); ++r) {
                const double altitude = grid->item(r, 2)->data(Qt::UserRole).toDouble();
                QVERIFY2(altitude >= last, qPrintable(column(grid, 2).join(" ")));
                last = altitude;
            }
        }
    }

    // The filter: the minimum cannot pass the maximum, the status line forgets a
    // constellation the filter took away, Start on empty lists says why, and the next
    // window opens with the same filter.
    void filterBoundedFollowedAndRemembered()
    {
        {
            TWindow w(S());
            QVERIFY(QTest::qWaitForWindowExposed(w.form.get()));
            auto* minAlt = w.Child<QSpinBox>("MinAltEdit");
            auto* maxAlt = w.Child<QSpinBox>("MaxAltEdit");
            maxAlt->setValue(40);
            minAlt->setValue(60);
            QCOMPARE(minAlt->value(), 40);  // not above the maximum
            maxAlt->setValue(30);
            QCOMPARE(maxAlt->value(), 40);  // not below the minimum
            QVERIFY(w.form->Filter().MinAltitude <= w.form->Filter().MaxAltitude);

            // The lowest constellation chosen, then filtered away: the status line lets it go.
            minAlt->setValue(25);
            maxAlt->setValue(90);
            QList<TConstellationRow> shown = w.form->ShownConstellations(1);
            QVERIFY(!shown.isEmpty());
            const auto lowest = *std::min_element(shown.begin(), shown.end(),
                [](const TConstellationRow& a, const TConstellationRow& b) { return a.Altitude < b.Altitude; });
            w.form->SelectConstellation(1, lowest.Id);
            w.Grid("DBConst1")->setFocus();
            QVERIFY2(w.form->Duties().StatusText().contains(lowest.Constellation), qPrintable(w.form->Duties().StatusText()));
            minAlt->setValue((int(lowest.Altitude) / 5 + 1) * 5);
            QVERIFY(!w.form->Duties().StatusText().contains(lowest.Constellation));

            for (const char* name : {"CBNE", "CBSE", "CBSW", "CBNW"})
                w.Child<QCheckBox>(name)->click();
            QVERIFY(w.form->ShownConstellations(1).isEmpty());
            QVERIFY(w.form->Duties().StatusText().isEmpty());
            w.form->StartButtonClick();
            QCOMPARE(boxes_->Messages.size(), 1);
            QVERIFY2(boxes_->Messages[0].Text.startsWith("No constellation is listed"), qPrintable(boxes_->Messages[0].Text));
            w.Child<QCheckBox>("CBSE")->click();
            w.Child<QCheckBox>("CBSW")->click();
            minAlt->setValue(35);
            maxAlt->setValue(70);
            w.form->close();
        }
        // In the settings file at once, and the next window opens with it.
        QSettings file(TProgramSettings::SettingsFilePath(), QSettings::IniFormat);
        QCOMPARE(file.value("Settings/AlignMinAltitude").toInt(), 35);
        QCOMPARE(file.value("Settings/AlignMaxAltitude").toInt(), 70);
        QCOMPARE(file.value("Settings/AlignQuadrants").toInt(), 2 | 4);
        TWindow again(S());
        QVERIFY(QTest::qWaitForWindowExposed(again.form.get()));
        QCOMPARE(again.Child<QSpinBox>("MinAltEdit")->value(), 35);
        QCOMPARE(again.Child<QSpinBox>("MaxAltEdit")->value(), 70);
        QVERIFY(!again.Child<QCheckBox>("CBNE")->isChecked());
        QVERIFY(again.Child<QCheckBox>("CBSE")->isChecked());
        QVERIFY(again.Child<QCheckBox>("CBSW")->isChecked());
        QVERIFY(!again.Child<QCheckBox>("CBNW")->isChecked());
        for (const TConstellationRow& r : again.form->ShownConstellations(1))
            QVERIFY(r.Altitude >= 35 && r.Altitude <= 70 && r.Quadrante.startsWith('S'));
    }

    // The star picker sorts magnitude and altitude as numbers (-1.46 before 0.03, 9 before
    // 45 degrees), not as texts.
    void starPickerSortsNumbers()
    {
        TDatabase db(S().DatabasePath());
        db.UpgradeSchema();
        QList<TStarAlignRow> stars;
        // Winter stars high up, summer ones under the horizon.
        for (const char* constellation : {"Ori", "CMa", "Tau", "Aur", "Gem", "Sco", "Sgr", "Cen"})
            stars += db.ReadStarConst(constellation);
        TAlignFilter everywhere;
        everywhere.MinAltitude = -90;
        TSelStarConstForm picker(nullptr, stars, "Select", everywhere, {S().Latitude, S().Longitude, kNow}, S());
        picker.show();
        auto* grid = picker.findChild<QTableWidget*>("DBStarConst");
        QVERIFY(grid->rowCount() > 5);
        for (int c : {1, 3}) {
            grid->sortByColumn(c, Qt::AscendingOrder);
            double last = -1e9;
            bool negative = false;
            for (int r = 0; r < grid->rowCount(); ++r) {
                const double value = grid->item(r, c)->data(Qt::UserRole).toDouble();
                negative = negative || value < 0;
                QVERIFY2(value >= last, qPrintable(column(grid, c).join(" ")));
                last = value;
            }
            QVERIFY(negative);  // Sirius' magnitude; the summer stars' altitudes
        }
    }

    // The zoom box and slider say the view's zoom, also after the view changed it itself.
    void zoomBoxFollowsTheView()
    {
        QTemporaryDir dir;
        const QString image = dir.filePath("frame.fits");
        QVERIFY(TestData::WriteRandomStarField(image, 800, 600, 50, 5));
        TWindow w(S());
        QVERIFY(QTest::qWaitForWindowExposed(w.form.get()));
        TImgViewFrame& frame = w.form->Frame();
        QVERIFY(frame.LoadImageFile(image));
        auto* combo = w.Child<QComboBox>("CBZoom");
        auto* slider = w.Child<QSlider>("TrbZoom");
        slider->setValue(100);
        QCOMPARE(combo->currentText(), QString("100%"));
        QWidget* viewport = frame.findChild<QGraphicsView*>("Image")->viewport();
        QWheelEvent wheel(QPointF(10, 10), viewport->mapToGlobal(QPointF(10, 10)), QPoint(), QPoint(0, 120),
                          Qt::NoButton, Qt::ControlModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(viewport, &wheel);
        QCOMPARE(frame.Zoom(), 125.0);
        QCOMPARE(combo->currentText(), QString("125%"));
        QCOMPARE(slider->value(), 125);
        QApplication::sendEvent(viewport, &wheel);
        QCOMPARE(combo->currentText(), QString("%1%").arg(std::lround(frame.Zoom())));  // 156%
        combo->setCurrentIndex(combo->findData(200));
        emit combo->activated(combo->currentIndex());
        QCOMPARE(frame.Zoom(), 200.0);
        QCOMPARE(combo->currentText(), QString("200%"));
    }

    // The error grid says which way to turn each knob: the view east of the star (positive
    // azimuth error) is turned west, a view too high is turned down.
    void errorGridSaysWhichWay_data()
    {
        QTest::addColumn<double>("az");
        QTest::addColumn<double>("alt");
        QTest::addColumn<QString>("azText");
        QTest::addColumn<QString>("altText");
        QTest::newRow("east and high") << 245 / 3600.0 << 6.0 << "4' 05\"  W" << "6.00°  down";
        QTest::newRow("west and low") << -245 / 3600.0 << -0.5 << "4' 05\"  E" << "30' 00\"  up";
        QTest::newRow("on target") << 0.0 << 0.0 << "0' 00\"" << "0' 00\"";
    }
    void errorGridSaysWhichWay()
    {
        QFETCH(double, az);
        QFETCH(double, alt);
        QFETCH(QString, azText);
        QFETCH(QString, altText);
        TWindow w(S());
        QVERIFY(QTest::qWaitForWindowExposed(w.form.get()));
        TAlignError e;
        e.Valid = true;
        e.ErrAz = az;
        e.ErrAlt = alt;
        e.ErrAltAz = std::hypot(az, alt);
        emit w.form->Flow().errorShown(1, e);
        QCOMPARE(w.form->ErrorCell(1), azText);
        QCOMPARE(w.form->ErrorCell(2), altText);
        QCOMPARE(w.form->ErrorCell(3), AlignErrorText(e.ErrAltAz));
        auto* grid = w.Grid("GridErr");
        const QFontMetrics metrics(grid->font());
        for (int r = 1; r <= 3; ++r)
            QVERIFY2(metrics.horizontalAdvance(w.form->ErrorCell(r)) + 14 < grid->columnWidth(1),
                     qPrintable(w.form->ErrorCell(r)));
    }

    // Auto-solve is on for a new user, and a change is kept at once.
    void autoSolveOnAndRemembered()
    {
        TTestHome home;
        TProgramSettings fresh;
        QVERIFY(fresh.AlignAutoSolve);
        fresh.Latitude = 45.46;
        fresh.Longitude = 9.19;
        fresh.CameraType = 2;
        fresh.Mount = "indi://127.0.0.1:1/Telescope Simulator";
        TWindow w(fresh);
        QVERIFY(QTest::qWaitForWindowExposed(w.form.get()));
        auto* box = w.Child<QCheckBox>("CBAutoSolve");
        for (int i = 0; i < 2; ++i) {
            box->click();
            QCOMPARE(fresh.AlignAutoSolve, box->isChecked());
            QSettings file(TProgramSettings::SettingsFilePath(), QSettings::IniFormat);
            QCOMPARE(file.value("Settings/AlignAutoSolve").toInt(), int(box->isChecked()));
        }
    }
};

QTEST_MAIN(TestAlignWindow)
#include "tst_alignwindow.moc"
