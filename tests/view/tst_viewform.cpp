// The image browser's controls: the zoom bar and box, fit to screen, the overlay switches
// and their opacity, what closing keeps; an image that cannot be shown; the histogram with
// its cursors.
#include "ViewTestSupport.h"
#include "settings/ProgramSettings.h"
#include "settings/SettingsStore.h"
#include "view/Catalog.h"
#include "ui/view/HistogramForm.h"
#include "ui/view/HistogramFrame.h"
#include "ui/view/ImgViewFrame.h"
#include "view/SkyProjection.h"
#include "ui/view/ViewForm.h"

#include <QCheckBox>
#include <QGraphicsPathItem>
#include <QPen>
#include <QComboBox>
#include <QFileInfo>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QSlider>
#include <QPainter>
#include <QStyleOptionGraphicsItem>
#include <QtTest>

using namespace ViewTest;

class TestViewForm : public QObject {
    Q_OBJECT

    QTemporaryDir dir_;
    QString image_;
    QStringList records_;
    TScriptedMessageBox* messages_ = nullptr;

    std::unique_ptr<TViewForm> open(TProgramSettings& settings, const QString& image = {})
    {
        TSolverOutput result = SolveResultFromWcs(records_);
        // The store is heap-allocated because the form keeps a reference to it for its whole life.
        // Parenting it to the form before the exposure check means it is deleted with the form on
        // either path, including the early nullptr return when the window never appears.
        auto* store = new TSettingsStore(settings);
        // An empty image argument falls back to the shared star field. The WCS records go to the
        // form as well as into the solve result.
        auto form = std::make_unique<TViewForm>(nullptr, image.isEmpty() ? image_ : image, result, *store, records_);
        store->setParent(form.get());  // goes with the window
        form->show();
        // Every test first checks the returned pointer, so a window that is not exposed fails with
        // QVERIFY instead of a null dereference.
        if (!QTest::qWaitForWindowExposed(form.get()))
            return nullptr;
        return form;
    }

private slots:
    void initTestCase()
    {
        // The field is 2000 by 1500 pixels; the fit-to-screen and zoom-to-show checks below divide
        // by these sizes.
        image_ = dir_.path() + "/stars.fits";
        QVERIFY(TestData::WriteRandomStarField(image_, 2000, 1500, 400, 11));
        // The scale s is 4 arcseconds per pixel in degrees, about 0.001111.
        const double s = 4.0 / 3600;
        // (0.8, 0.6) is a unit rotation because 0.64 + 0.36 = 1. So the CD matrix is a pure
        // rotation scaled by s, with determinant s squared.
        const double cd[4] = {s * 0.8, s * 0.6, -s * 0.6, s * 0.8};
        records_ = WcsRecords(83.8, -5.4, cd, 2000, 1500);
        // One scripted message box serves the whole run and is deleted in cleanupTestCase. It
        // records each message instead of showing it.
        messages_ = new TScriptedMessageBox;
    }
    void cleanupTestCase() { delete messages_; }
    // Clearing before each test lets imageThatCannotBeShown expect exactly one message, whatever
    // earlier tests reported.
    void init() { messages_->Messages.clear(); }

    // Typing in the zoom box zooms; a text shorter than two characters does nothing;
    // leaving the box writes the bar's zoom back into it.
    void zoomBox_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<double>("zoom");
        QTest::addColumn<QString>("afterLeaving");
        QTest::newRow("150") << "150" << 150.0 << "150%";
        QTest::newRow("150%") << "150%" << 150.0 << "150%";
        // A single character is below the two-character minimum, so the zoom stays at 100 and
        // leaving the box rewrites the text.
        QTest::newRow("1") << "1" << 100.0 << "100%";
        QTest::newRow("not a number") << "x5" << 100.0 << "100%";
        // The bar stops at 400, so a typed 900 is clamped. Both the zoom and the rewritten text
        // follow the bar, not the text.
        QTest::newRow("beyond the bar") << "900" << 400.0 << "400%";
    }
    void zoomBox()
    {
        QFETCH(QString, typed);
        QFETCH(double, zoom);
        QFETCH(QString, afterLeaving);
        TTestHome home;
        TProgramSettings settings;
        auto form = open(settings);
        QVERIFY(form);
        auto* box = form->findChild<QComboBox*>("CBZoom");
        auto* bar = form->findChild<QSlider*>("TrbZoom");
        QCOMPARE(box->currentText(), QString("100%"));
        QCOMPARE(form->Frame()->Zoom(), 100.0);
        box->lineEdit()->setFocus();
        box->lineEdit()->selectAll();
        QTest::keyClicks(box->lineEdit(), typed);
        // While typing, the box keeps exactly what was typed; only leaving it or pressing Enter
        // rewrites it from the bar.
        QCOMPARE(box->currentText(), typed);
        QCOMPARE(form->Frame()->Zoom(), zoom);
        QCOMPARE(double(bar->value()), zoom);
        // A synthetic FocusOut is sent straight to the line edit, so the result does not depend on
        // the window manager moving focus.
        QFocusEvent out(QEvent::FocusOut);
        QApplication::sendEvent(box->lineEdit(), &out);
        QCOMPARE(box->currentText(), afterLeaving);

        // Enter writes the zoom back with its "%" as well.
        box->lineEdit()->selectAll();
        QTest::keyClicks(box->lineEdit(), typed);
        QTest::keyClick(box->lineEdit(), Qt::Key_Return);
        QCOMPARE(box->currentText(), afterLeaving);
        QCOMPARE(form->Frame()->Zoom(), zoom);
    }

    // Moving the bar zooms and writes the box; fitting to the screen sets the bar to the
    // fitted zoom and locks both; the view's own zoom (wheel) moves the bar.
    void zoomBarFitAndWheel()
    {
        TTestHome home;
        TProgramSettings settings;
        auto form = open(settings);
        QVERIFY(form);
        auto* box = form->findChild<QComboBox*>("CBZoom");
        auto* bar = form->findChild<QSlider*>("TrbZoom");
        auto* fit = form->findChild<QCheckBox*>("CBFit");
        TImgViewFrame* frame = form->Frame();
        bar->setValue(250);
        QCOMPARE(frame->Zoom(), 250.0);
        QCOMPARE(box->currentText(), QString("250%"));

        fit->setChecked(true);
        const QSize area = frame->View()->maximumViewportSize();
        // The fitted zoom is the smaller of the two axis ratios as a percentage. For example, an
        // 800 by 600 viewport gives min(0.4, 0.4) * 100 = 40.
        const double fitted = std::min(area.width() / 2000.0, area.height() / 1500.0) * 100;
        QVERIFY(std::fabs(frame->Zoom() - fitted) < 1e-9);
        // The bar's lowest value is 10. A tiny viewport, such as one 150 pixels wide giving 7.5,
        // leaves the bar at 10, not at the fitted zoom.
        QCOMPARE(bar->value(), std::max(10, int(fitted)));
        QVERIFY(!bar->isEnabled() && !box->isEnabled());
        // The whole image is in view.
        const QRectF shown = frame->View()->mapToScene(frame->View()->viewport()->rect()).boundingRect();
        // One pixel is kept in from each image edge, so rounding at the viewport border cannot
        // fail the check.
        QVERIFY(shown.contains(QRectF(1, 1, 1998, 1498)));
        fit->setChecked(false);
        QVERIFY(bar->isEnabled() && box->isEnabled());
        // After fit is switched off, the zoom returns to the bar's whole-number value rather than
        // keeping the fractional fitted zoom.
        QCOMPARE(frame->Zoom(), double(bar->value()));

        bar->setValue(100);
        // This is one Ctrl+wheel notch of 120 at viewport point (50, 50). From 100 it must give
        // 125, and the bar and box must follow the view.
        QWheelEvent wheel(QPointF(50, 50), frame->View()->viewport()->mapToGlobal(QPointF(50, 50)), QPoint(),
                          QPoint(0, 120), Qt::NoButton, Qt::ControlModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(frame->View()->viewport(), &wheel);
        QCOMPARE(frame->Zoom(), 125.0);
        QCOMPARE(bar->value(), 125);
        QCOMPARE(box->currentText(), QString("125%"));
    }

    // A bar above 0 switches its group on, back at 0 off; the box shows and hides it.
    void overlaySwitchesAndOpacity_data()
    {
        QTest::addColumn<QString>("boxName");
        QTest::addColumn<QString>("barName");
        QTest::addColumn<int>("group");
        QTest::newRow("equatorial grid") << "CBEqGrid" << "TrbEqGrid" << int(TImgViewFrame::EqGrid);
        QTest::newRow("alt-azimuth grid") << "CBAltAzGrid" << "TrbAltAzGrid" << int(TImgViewFrame::AltAzGrid);
        QTest::newRow("crosshair") << "CBCrosshair" << "TrbCrosshair" << int(TImgViewFrame::Crosshair);
        QTest::newRow("deep sky") << "CBDeepSky" << "TrbDeepSky" << int(TImgViewFrame::DeepSky);
    }
    void overlaySwitchesAndOpacity()
    {
        QFETCH(QString, boxName);
        QFETCH(QString, barName);
        QFETCH(int, group);
        TTestHome home;
        TProgramSettings settings;
        // All four groups start hidden at opacity 0, so only the row's own group may change in the
        // settings checked after closing.
        settings.EqGrid = settings.AltAzGrid = settings.Crosshair = settings.DeepSky = false;
        settings.EqGridTransp = settings.AltAzGridTransp = settings.CrosshairTransp = settings.DeepSkyTransp = 0;
        auto form = open(settings);
        QVERIFY(form);
        const auto g = TImgViewFrame::Group(group);
        auto* box = form->findChild<QCheckBox*>(boxName);
        auto* bar = form->findChild<QSlider*>(barName);
        TImgViewFrame* frame = form->Frame();
        QVERIFY(!box->isChecked());
        QVERIFY(!frame->IsGroupShown(g));
        bar->setValue(1);
        QVERIFY(box->isChecked());
        QVERIFY(frame->IsGroupShown(g));
        // The opacity is the bar's value itself, unscaled: 1 gives 1 and 200 gives 200.
        QCOMPARE(frame->GroupOpacity(g), 1);
        bar->setValue(200);
        QCOMPARE(frame->GroupOpacity(g), 200);
        box->setChecked(false);
        QVERIFY(!frame->IsGroupShown(g));
        // Hiding through the box leaves the bar where it was, so showing again restores the same
        // opacity.
        QCOMPARE(bar->value(), 200);
        box->setChecked(true);
        bar->setValue(0);
        QVERIFY(!box->isChecked());
        QVERIFY(!frame->IsGroupShown(g));
        // 77 is above 0, so the group is shown again. Closing must store it as shown with opacity
        // 77.
        bar->setValue(77);
        form->close();
        // Closing keeps the controls in the settings.
        const bool shown[] = {settings.Crosshair, settings.EqGrid, settings.AltAzGrid, settings.DeepSky};
        const int transp[] = {settings.CrosshairTransp, settings.EqGridTransp, settings.AltAzGridTransp,
                              settings.DeepSkyTransp};
        for (int i = 0; i < 4; ++i) {
            QCOMPARE(shown[i], i == group);
            QCOMPARE(transp[i], i == group ? 77 : 0);
        }
    }

    // The controls start from the settings as last left.
    void controlsStartFromTheSettings()
    {
        TTestHome home;
        TProgramSettings settings;
        settings.EqGrid = false;
        // The equatorial grid is hidden, but its bar must still start at 90.
        settings.EqGridTransp = 90;
        settings.AltAzGrid = true;
        settings.AltAzGridTransp = 40;
        settings.Crosshair = true;
        settings.CrosshairTransp = 255;
        settings.DeepSkyLabels = true;
        auto form = open(settings);
        QVERIFY(form);
        TImgViewFrame* frame = form->Frame();
        QVERIFY(!form->findChild<QCheckBox*>("CBEqGrid")->isChecked());
        QVERIFY(!frame->IsGroupShown(TImgViewFrame::EqGrid));
        QCOMPARE(form->findChild<QSlider*>("TrbEqGrid")->value(), 90);
        QVERIFY(frame->IsGroupShown(TImgViewFrame::AltAzGrid));
        QCOMPARE(frame->GroupOpacity(TImgViewFrame::AltAzGrid), 40);
        QVERIFY(frame->IsGroupShown(TImgViewFrame::Crosshair));
        // The crosshair is drawn as two items.
        QCOMPARE(frame->GroupItems(TImgViewFrame::Crosshair).size(), 2);
        QVERIFY(form->findChild<QCheckBox*>("CBDeepSkyLabels")->isChecked());
        // The title is the image's file name without its directory.
        QCOMPARE(form->windowTitle(), QString("stars.fits"));
        QCOMPARE(form->findChild<QCheckBox*>("CBFit")->text(), QString("Fit to screen"));
        QCOMPARE(form->findChild<QCheckBox*>("CBAltAzGrid")->text(), QString("Alt/Azimuth grid"));
    }

    // An image that cannot be shown: "File not found", and the window closes.
    void imageThatCannotBeShown_data()
    {
        QTest::addColumn<QString>("name");
        QTest::newRow("missing") << "missing.fits";
        QTest::newRow("unreadable") << "broken.jpg";
        QTest::newRow("another kind of file") << "stars.png";
    }
    void imageThatCannotBeShown()
    {
        QFETCH(QString, name);
        TTestHome home;
        TProgramSettings settings;
        const QString path = dir_.path() + "/" + name;
        // Except for the missing file, each name is written with plain text. A file that exists
        // but is not an image gives the same message as an absent one.
        if (name != "missing.fits")
            QVERIFY(WriteText(path, "not an image"));
        TSolverOutput result = SolveResultFromWcs(records_);
        TSettingsStore store(settings);
        // This form is built without WCS records and with a stack store that outlives it.
        TViewForm form(nullptr, path, result, store);
        // The spy is attached before show() because the form closes itself some time after
        // showing.
        QSignalSpy finished(&form, &QDialog::finished);
        form.show();
        QVERIFY(!form.Loaded());
        QCOMPARE(messages_->Messages.size(), 1);
        QCOMPARE(messages_->Messages[0].Text, QString("File not found"));
        QCOMPARE(messages_->Messages[0].Caption, QString("Error"));
        QCOMPARE(messages_->Messages[0].Flags, 16);
        // The window closes after show() returns, so the test waits up to two seconds for finished
        // before checking visibility.
        QVERIFY(finished.wait(2000));
        QVERIFY(!form.isVisible());
        QVERIFY(form.Frame()->DrawnObjects().empty());
        // Even though a solve result was passed in, a failed load leaves no drawn objects and no
        // solved projection.
        QVERIFY(!form.Frame()->Sky().IsSolved());
    }

    // The histogram picks the stretch of the shown image; its cursors stop at 0 and 255.
    void histogramCursors()
    {
        TTestHome home;
        TProgramSettings settings;
        auto form = open(settings);
        QVERIFY(form);
        THistogramFrame* histogram = form->Histogram();
        // The expected stretch comes from AutoStretch on the displayed counts. The histogram and
        // the display must both start from it.
        const TStretch chosen = AutoStretch(form->Frame()->Display().Counts());
        QCOMPARE(histogram->Black(), chosen.Black);
        QCOMPARE(histogram->White(), chosen.White);
        QCOMPARE(form->Frame()->Display().Stretch().Black, chosen.Black);
        QCOMPARE(form->Frame()->Display().Stretch().White, chosen.White);

        // The drag takes an x in the histogram frame's coordinates and maps it to the cursor's own
        // coordinates. It sends a move with the left button held; a move event carries NoButton as
        // its button and the held buttons separately.
        auto drag = [&](QLabel* cursor, int frameX) {
            const QPoint global = histogram->mapToGlobal(QPoint(frameX, 0));
            const QPoint local = cursor->mapFromGlobal(global);
            QMouseEvent e(QEvent::MouseMove, QPointF(local), QPointF(global), Qt::NoButton, Qt::LeftButton,
                          Qt::NoModifier);
            QApplication::sendEvent(cursor, &e);
        };
        // -300 lies far left of the frame, so black clamps at 0. Likewise 5000 and 50000 clamp
        // white at 255.
        drag(histogram->MinCursor(), -300);
        QCOMPARE(histogram->Black(), 0);
        drag(histogram->MaxCursor(), 5000);
        QCOMPARE(histogram->White(), 255);
        QCOMPARE(form->Frame()->Display().Stretch().White, 255);
        drag(histogram->MinCursor(), 100);
        const THistogramGeometry g = histogram->Geometry();
        // An x of 100 must give the black level that BlackFromDrag derives from the same geometry,
        // and the display's stretch must follow it.
        QCOMPARE(histogram->Black(), BlackFromDrag(g, 100));
        QCOMPARE(form->Frame()->Display().Stretch().Black, histogram->Black());
        // After the drag, the cursor is repositioned from the resulting black level, not left at
        // the raw mouse x.
        QCOMPARE(histogram->MinCursor()->x(), MinCursorLeft(g, histogram->Black()));
        drag(histogram->MaxCursor(), 50000);
        QCOMPARE(histogram->White(), 255);
        // A move without the button pressed does nothing.
        const QPoint global = histogram->mapToGlobal(QPoint(10, 0));
        // The held-buttons argument is NoButton here, so the cursor must ignore the move.
        QMouseEvent free(QEvent::MouseMove, QPointF(histogram->MinCursor()->mapFromGlobal(global)), QPointF(global),
                         Qt::NoButton, Qt::NoButton, Qt::NoModifier);
        const int before = histogram->Black();
        QApplication::sendEvent(histogram->MinCursor(), &free);
        QCOMPARE(histogram->Black(), before);
    }

    // The histogram window attaches to a view and unticks its switch when closed.
    void histogramWindow()
    {
        TTestHome home;
        TProgramSettings settings;
        auto form = open(settings);
        QVERIFY(form);
        QCheckBox switchBox;
        switchBox.setChecked(true);
        // Closing this window must clear the check box passed in.
        THistogramForm window(form.get(), &switchBox, 100, 400, form->Frame(), settings);
        window.show();
        QCOMPARE(window.windowTitle(), QString("Histogram"));
        QCOMPARE(window.Frame()->Black(), AutoStretch(form->Frame()->Display().Counts()).Black);
        window.close();
        QVERIFY(!switchBox.isChecked());
    }

    // Sky lines go from the second position to the first, named and coloured as asked.
    void skyLines()
    {
        TTestHome home;
        TProgramSettings settings;
        auto form = open(settings);
        QVERIFY(form);
        TImgViewFrame* frame = form->Frame();
        double ra1 = 0, dec1 = 0, ra2 = 0, dec2 = 0;
        // Two scene points are turned into sky positions so the line's drawn ends can be compared
        // with known pixels.
        SceneToSky(frame->Sky(), 300, 200, ra1, dec1);
        SceneToSky(frame->Sky(), 1700, 1000, ra2, dec2);
        // AddSkyLine takes declination before right ascension for each end. The path starts at the
        // second position (1700, 1000) and ends at the first (300, 200).
        frame->AddSkyLine("Offset", QColor(255, 0, 0), dec1, ra1, dec2, ra2);
        const QList<QGraphicsItem*> items = frame->GroupItems(TImgViewFrame::SkyLines);
        QCOMPARE(items.size(), 1);
        auto* line = qgraphicsitem_cast<QGraphicsPathItem*>(items[0]);
        // Data slot 0 of the path item holds the line's name.
        QCOMPARE(line->data(0).toString(), QString("Offset"));
        QCOMPARE(line->pen().color(), QColor(255, 0, 0));
        QCOMPARE(line->path().elementCount(), 2);
        QVERIFY(QLineF(line->path().elementAt(0), QPointF(1700, 1000)).length() < 1e-6);
        QVERIFY(QLineF(line->path().elementAt(1), QPointF(300, 200)).length() < 1e-6);
        // Two pixels wide, and drawn over the crosshair: a line along the crosshair's bar
        // stays in sight.
        QCOMPARE(line->pen().widthF(), 2.0);
        frame->ShowCrosshair(true);
        const QList<QGraphicsItem*> crosshair = frame->GroupItems(TImgViewFrame::Crosshair);
        QVERIFY(!crosshair.isEmpty());
        // Lines and the crosshair each sit in a layer item under a common grandparent. The layers'
        // order among that grandparent's children decides which is drawn on top.
        QGraphicsItem* common = line->parentItem()->parentItem();
        QCOMPARE(crosshair[0]->parentItem()->parentItem(), common);
        const QList<QGraphicsItem*> order = common->childItems();  // in drawing order
        // A later child is painted over an earlier one, so the sky-line layer must come after the
        // crosshair layer.
        QVERIFY(order.indexOf(line->parentItem()) > order.indexOf(crosshair[0]->parentItem()));
        // Smoothed: the line's own pixels in a rendering carry shades between red and the
        // image beneath (a stepped line has only full red).
        QImage shot(400, 300, QImage::Format_ARGB32);
        shot.fill(Qt::black);
        {
            QPainter painter(&shot);
            QStyleOptionGraphicsItem option;
            // The translation shows scene x 250..650 and y 150..450. The line runs from (300, 200)
            // to (1700, 1000) with slope 800 / 1400, about 0.57, so it leaves at x 650, y 400.
            // That puts image pixels (50, 50) to (400, 250) in the shot.
            painter.translate(-250, -150);
            line->paint(&painter, &option, nullptr);
        }
        int partial = 0;
        for (int y = 0; y < shot.height(); ++y)
            for (int x = 0; x < shot.width(); ++x) {
                const QColor c = shot.pixelColor(x, y);
                // On black, a smoothed red edge has red between the limits and green near 0. Only
                // such blended pixels are counted; full red and background are not.
                partial += c.red() > 20 && c.red() < 235 && c.green() < 20;
            }
        QVERIFY2(partial > 50, qPrintable(QString::number(partial)));
        // Clearing must empty the sky-line group.
        frame->ClearSkyLines();
        QVERIFY(frame->GroupItems(TImgViewFrame::SkyLines).isEmpty());
    }

    // The browser shows a faint camera frame (values in 0..2000, black by the high byte) as
    // the grey levels of its own range with the histogram's stretch: the star white, the sky
    // at 0 and 63 (see tst_histogram for the arithmetic).
    void faintFrameShows()
    {
        TTestHome home;
        TProgramSettings settings;
        const QString faint = dir_.path() + "/faint.fits";
        std::vector<int> values;
        QVERIFY(TestData::WriteFaintFrame(faint, &values));
        auto form = open(settings, faint);
        QVERIFY(form);
        // The shown image keeps the frame's 16 by 8 pixels; pixel (8, 4) is the star.
        const QImage shown = form->Frame()->Display().ShownImage();
        QCOMPARE(shown.size(), QSize(16, 8));
        QCOMPARE(qGray(shown.pixel(8, 4)), 255);
        QCOMPARE(TestData::FaintFrameSkyTop(shown, values), 63);
    }

    // The developer screenshot of the top-right corner works over the histogram, which lies
    // there: a Shift-press on it reaches the window's own press handling in window
    // coordinates; a press elsewhere on it, or without Shift, does nothing.
    void pressOnTheHistogram()
    {
        TTestHome home;
        TProgramSettings settings;
        auto form = open(settings);
        QVERIFY(form);
        THistogramFrame* histogram = form->Histogram();
        // The screenshot goes to a fixed path. Removing it first makes the existence checks
        // reflect only the presses below.
        const QString shot = form->Duties().ScreenshotPath();
        QFile::remove(shot);
        const auto press = [&](QPoint at, Qt::KeyboardModifiers keys) {
            // childAt finds the widget that really lies under the window point. The assertion
            // confirms each press lands on the histogram or one of its children, not on the
            // window.
            QWidget* target = form->childAt(at);
            QVERIFY(target == histogram || histogram->isAncestorOf(target));
            QTest::mousePress(target, Qt::LeftButton, keys, target->mapFrom(form.get(), at));
            QTest::mouseRelease(target, Qt::LeftButton, keys, target->mapFrom(form.get(), at));
        };
        // The corner point is 10 pixels in from the top-right. The other point is 20 pixels into
        // the histogram, and the check ensures it lies left of the corner area.
        const QPoint corner(form->width() - 10, 10);
        const QPoint left = histogram->mapTo(form.get(), QPoint(20, 10));
        QVERIFY(left.x() < form->width() - 20);
        press(corner, Qt::NoModifier);
        QVERIFY(!QFileInfo::exists(shot));
        press(left, Qt::ShiftModifier);
        QVERIFY(!QFileInfo::exists(shot));
        press(corner, Qt::ShiftModifier);
        // Only a Shift-press on the corner writes a screenshot, and it has the window's full size.
        QVERIFY(QFileInfo(shot).size() > 0);
        QCOMPARE(QImage(shot).size(), form->size());
    }

    // ZoomToShow brings a position into the margins of the view.
    void zoomToShow()
    {
        TTestHome home;
        TProgramSettings settings;
        auto form = open(settings);
        QVERIFY(form);
        TImgViewFrame* frame = form->Frame();
        frame->SetZoom(300);
        double ra = 0, dec = 0;
        // Scene (1900, 1400) is near the bottom-right corner of the 2000 by 1500 image and is off
        // screen at zoom 300.
        SceneToSky(frame->Sky(), 1900, 1400, ra, dec);
        QSignalSpy zoomed(frame, &TImgViewFrame::zoomChanged);
        frame->ZoomToShow(400, 10, 5, ra, dec);
        // Exactly one zoomChanged is emitted, and the bar is set to the new zoom truncated to an
        // integer.
        QCOMPARE(zoomed.size(), 1);
        QVERIFY(frame->Zoom() < 300);
        QCOMPARE(form->findChild<QSlider*>("TrbZoom")->value(), int(frame->Zoom()));
        const QPoint at = frame->SceneToViewport(QPointF(1900, 1400));
        const QSize v = frame->View()->viewport()->size();
        // The point must lie at least a tenth of the viewport from each side, with 1 pixel of
        // rounding. For example, an 800-pixel-wide viewport allows x from 79 to 721.
        QVERIFY(at.x() >= v.width() / 10 - 1 && at.x() <= v.width() - v.width() / 10 + 1);
        QVERIFY(at.y() >= v.height() / 10 - 1 && at.y() <= v.height() - v.height() / 10 + 1);
    }
};

QTEST_MAIN(TestViewForm)
#include "tst_viewform.moc"
