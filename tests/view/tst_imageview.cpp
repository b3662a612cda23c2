// The image browser over a rendered star field whose plate solution is known: the pointer
// readout, the click modes, the equatorial grid, deep-sky objects with their information
// window, fields across right ascension 0 and at a pole, a missing catalogue.
//
// The truth of a position comes from Astrometry.net's wcs-xy2rd / wcs-rd2xy on the WCS the
// field was drawn with, never from the program's own projection.
#include "ViewTestSupport.h"
#include "db/Database.h"
#include "astro/CoordConverter.h"
#include "settings/ProgramSettings.h"
#include "settings/SettingsStore.h"
#include "view/Catalog.h"
#include "ui/view/ImgViewFrame.h"
#include "ui/view/ObjectInfoForm.h"
#include "view/SkyProjection.h"
#include "view/SkyTexts.h"
#include "ui/view/ViewForm.h"

#include <QCheckBox>
#include <QClipboard>
#include <QGraphicsPathItem>
#include <QGraphicsPolygonItem>
#include <QGraphicsSimpleTextItem>
#include <QLabel>
#include <QPlainTextEdit>
#include <QRadioButton>
#include <QStatusBar>
#include <QtTest>

using namespace ViewTest;

namespace {

constexpr int Width = 1600;
constexpr int Height = 1200;
constexpr double Scale = 3.0;

// "HH:MM:SS" / "+DD:MM:SS" as seconds (of time, of arc).
double sexagesimalSeconds(const QString& text)
{
    const QRegularExpressionMatch m = QRegularExpression("^([+-]?)(\\d+):(\\d+):(\\d+)$").match(text);
    if (!m.hasMatch())
        return std::nan("");
    const double v = m.captured(2).toInt() * 3600.0 + m.captured(3).toInt() * 60.0 + m.captured(4).toInt();
    return m.captured(1) == "-" ? -v : v;
}

}  // namespace

class TestImageView : public QObject {
    Q_OBJECT

    QTemporaryDir dir_;
    QString fits_;      // as rendered: FITS row 1 first, which shows the sky mirrored
    QString seen_;      // rows turned over: the sky as seen
    QString truthWcs_;  // the WCS the field was drawn with (of fits_)
    QStringList records_;      // of fits_
    QStringList seenRecords_;  // of seen_
    TScriptedMessageBox* messages_ = nullptr;

    // The WCS of the turned-over image: FITS row y becomes row H + 1 - y.
    static QStringList turnedOver(const QStringList& records)
    {
        const TWcsValues w = ParseWcsRecords(records, 1);
        const double cd[4] = {w.Cd11, -w.Cd12, w.Cd21, -w.Cd22};
        return WcsRecords(w.RightAscension, w.Declination, cd, w.Width, w.Height);
    }

    // Sky truth of a scene position of the shown image.
    bool truthAt(bool asSeen, QPointF scene, double& ra, double& dec) const
    {
        const double fitsY = asSeen ? Height + 0.5 - scene.y() : scene.y() + 0.5;
        return TWcsTruth(truthWcs_).Sky(scene.x() + 0.5, fitsY, ra, dec);
    }

    std::unique_ptr<TViewForm> openBrowser(TProgramSettings& settings, bool asSeen, bool withRecords = true)
    {
        TSolverOutput result = SolveResultFromWcs(asSeen ? seenRecords_ : records_);
        const QString image = asSeen ? seen_ : fits_;
        result.FileName = image;
        auto* store = new TSettingsStore(settings);
        auto form = std::make_unique<TViewForm>(nullptr, image, result, *store,
                                                withRecords ? (asSeen ? seenRecords_ : records_) : QStringList());
        store->setParent(form.get());  // goes with the window
        form->show();
        if (!QTest::qWaitForWindowExposed(form.get()))
            return nullptr;
        return form;
    }

    void installCatalogue(const TProgramSettings& settings, const QByteArray& lines)
    {
        QDir().mkpath(settings.DataFolder);
        QVERIFY(WriteText(CatalogueFilePath(settings), CatalogueText(lines)));
    }

private slots:
    void initTestCase()
    {
        // The truth comes from Astrometry.net's own tools: without them this test has none.
        QVERIFY2(!QStandardPaths::findExecutable("wcs-xy2rd").isEmpty(),
                 "Astrometry.net's wcs-xy2rd is not installed (Debian package astrometry.net)");
        QVERIFY2(QFileInfo(TestData::StarfieldBinary()).isExecutable(),
                 qPrintable("the star-field renderer is not built: " + TestData::StarfieldBinary()));
        fits_ = dir_.path() + "/field.fits";
        truthWcs_ = dir_.path() + "/truth.wcs";
        const QMap<QString, double> truth = TestData::RenderStarField(
            {"--ra", "100.2", "--dec", "9.8", "--scale", QString::number(Scale), "--rotation", "30", "--width",
             QString::number(Width), "--height", QString::number(Height), "--format", "fits16", "--truth-wcs",
             truthWcs_},
            fits_);
        QVERIFY(!truth.isEmpty());
        records_ = TWcsTruth(truthWcs_).Records();
        QVERIFY(!records_.isEmpty());
        seen_ = dir_.path() + "/seen.fits";
        QVERIFY(FlipFitsRows(fits_, seen_));
        seenRecords_ = turnedOver(records_);
        messages_ = new TScriptedMessageBox;
        qRegisterMetaType<TObjectInfoForm*>();
    }
    void cleanupTestCase() { delete messages_; }
    void init() { messages_->Messages.clear(); }

    // The readout at the centre and near each corner names the sky there within one
    // pixel's worth, whether the image shows the sky mirrored (known from the solver's
    // records) or as seen (from the solve result alone).
    void readoutAgreesWithTheTruth_data()
    {
        QTest::addColumn<bool>("asSeen");
        QTest::addColumn<bool>("withRecords");
        QTest::newRow("mirrored, with the solver's records") << false << true;
        QTest::newRow("as seen, with the solver's records") << true << true;
        QTest::newRow("as seen, from the result alone") << true << false;
    }
    void readoutAgreesWithTheTruth()
    {
        QFETCH(bool, asSeen);
        QFETCH(bool, withRecords);
        TTestHome home;
        TProgramSettings settings;
        installCatalogue(settings, "");
        auto form = openBrowser(settings, asSeen, withRecords);
        QVERIFY(form && form->Loaded());
        form->findChild<QCheckBox*>("CBFit")->setChecked(true);
        TImgViewFrame* frame = form->Frame();
        QWidget* viewport = frame->View()->viewport();
        for (QPointF target : {QPointF(Width / 2.0, Height / 2.0), QPointF(12, 12), QPointF(Width - 12, 12),
                               QPointF(Width - 12, Height - 12), QPointF(12, Height - 12)}) {
            const QPoint at = frame->SceneToViewport(target);
            MoveMouse(viewport, at);
            const QPointF under = frame->ViewportToScene(at);
            double ra = 0, dec = 0;
            QVERIFY(truthAt(asSeen, under, ra, dec));
            const double off = TestData::SeparationArcsec(frame->PointerRa(), frame->PointerDec(), ra, dec);
            QVERIFY2(off <= Scale, qPrintable(QString("at scene (%1, %2): %3\" from the truth")
                                                  .arg(under.x()).arg(under.y()).arg(off)));
            // The labels show the same position, rounded to whole seconds.
            const double raText = sexagesimalSeconds(frame->findChild<QLabel*>("LabRA")->text());
            const double decText = sexagesimalSeconds(frame->findChild<QLabel*>("LabDec")->text());
            QVERIFY(frame->findChild<QLabel*>("LabDec")->text().startsWith('+'));
            const double raLag = ra / 15 * 3600 - raText, decLag = dec * 3600 - decText;
            QVERIFY2(raLag > -0.8 && raLag < 0.8, qPrintable(QString("R.A. text off by %1 s").arg(raLag)));
            QVERIFY2(decLag > -0.5 - Scale && decLag < 0.5 + Scale, qPrintable(QString("Dec text off by %1\"").arg(decLag)));
        }
    }

    // Before the pointer is over the image the readout shows no position, only its epoch;
    // off the image (and after the pointer left the view) it is empty again; without a
    // solution moving the pointer leaves the readout as it was.
    void readoutBeforeThePointerMoves()
    {
        TTestHome home;
        TProgramSettings settings;
        installCatalogue(settings, "");
        auto form = openBrowser(settings, false);
        QVERIFY(form);
        TImgViewFrame* frame = form->Frame();
        QCOMPARE(frame->findChild<QLabel*>("LabRA")->text(), QString());
        QCOMPARE(frame->findChild<QLabel*>("LabDec")->text(), QString());
        QCOMPARE(frame->findChild<QLabel*>("LabEpoch")->text(), QString("J2000"));
        QCOMPARE(frame->findChild<QLabel*>("LabLabRA")->text(), QString("R.A."));
        QCOMPARE(frame->findChild<QLabel*>("LabLabDec")->text(), QString("Dec"));
        QWidget* viewport = frame->View()->viewport();
        form->findChild<QCheckBox*>("CBFit")->setChecked(true);
        // Left of the fitted image, in the view's margin: still nothing.
        const QPoint offImage = frame->SceneToViewport(QPointF(-20, Height / 2.0));
        if (offImage.x() >= 0) {
            MoveMouse(viewport, offImage);
            QCOMPARE(frame->findChild<QLabel*>("LabRA")->text(), QString());
        }
        MoveMouse(viewport, frame->SceneToViewport(QPointF(Width / 3.0, Height / 3.0)));
        const QString ra = frame->findChild<QLabel*>("LabRA")->text();
        QVERIFY(!ra.isEmpty());
        QEvent leave(QEvent::Leave);
        QApplication::sendEvent(viewport, &leave);
        QCOMPARE(frame->findChild<QLabel*>("LabRA")->text(), QString());
        MoveMouse(viewport, frame->SceneToViewport(QPointF(Width / 3.0, Height / 3.0)));
        QCOMPARE(frame->findChild<QLabel*>("LabRA")->text(), ra);
        frame->ClearSolution();
        MoveMouse(frame->View()->viewport(), QPoint(300, 200));
        QCOMPARE(frame->findChild<QLabel*>("LabRA")->text(), ra);
    }

    // A click copies the position under the pointer: decimal degrees with a point, or
    // sexagesimal; the memo lists it with the user's decimal separator.
    void clickModes_data()
    {
        QTest::addColumn<QString>("button");
        QTest::addColumn<QString>("pattern");
        QTest::newRow("do nothing") << "RBClickNone" << "";
        QTest::newRow("decimals") << "RBClickDecimal" << "^(\\d+\\.\\d{6})   (-?\\d+\\.\\d{6})$";
        QTest::newRow("sexagesimal") << "RBClickSexagesimal" << "^(\\d\\d:\\d\\d:\\d\\d)   (\\d\\d:\\d\\d:\\d\\d)$";
    }
    void clickModes()
    {
        QFETCH(QString, button);
        QFETCH(QString, pattern);
        const QLocale previous;
        QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
        TTestHome home;
        TProgramSettings settings;
        installCatalogue(settings, "");
        auto form = openBrowser(settings, false);
        QVERIFY(form);
        auto* memo = form->findChild<QPlainTextEdit*>("MemoCoords");
        memo->setPlainText("old line");
        form->findChild<QRadioButton*>(button)->setChecked(true);
        QVERIFY(memo->toPlainText().isEmpty() || button == "RBClickNone");
        memo->clear();
        QGuiApplication::clipboard()->setText("untouched");

        TImgViewFrame* frame = form->Frame();
        const QPoint at = frame->SceneToViewport(QPointF(400, 900));
        Click(frame->View()->viewport(), at);
        double ra = 0, dec = 0;
        QVERIFY(truthAt(false, frame->ViewportToScene(at), ra, dec));
        const QString copied = QGuiApplication::clipboard()->text();
        QLocale::setDefault(previous);
        if (pattern.isEmpty()) {
            QCOMPARE(copied, QString("untouched"));
            QVERIFY(memo->toPlainText().isEmpty());
            return;
        }
        const QRegularExpressionMatch m = QRegularExpression(pattern).match(copied);
        QVERIFY2(m.hasMatch(), qPrintable(copied));
        if (button == "RBClickDecimal") {
            QVERIFY(TestData::SeparationArcsec(m.captured(1).toDouble(), m.captured(2).toDouble(), ra, dec) <= Scale);
        } else {
            const double raLag = ra / 15 * 3600 - sexagesimalSeconds(m.captured(1));
            const double decLag = dec * 3600 - sexagesimalSeconds(m.captured(2));
            QVERIFY(raLag > -0.3 && raLag < 1.3);
            QVERIFY(decLag > -Scale && decLag < 1 + Scale);
        }
        QCOMPARE(memo->toPlainText(), QString(copied).replace('.', ','));
    }

    // The equatorial grid's lines pass through the pixels the truth gives for their right
    // ascension and declination.
    void equatorialGridThroughTheTruePixels()
    {
        TTestHome home;
        TProgramSettings settings;
        settings.EqGrid = true;
        installCatalogue(settings, "");
        auto form = openBrowser(settings, false);
        QVERIFY(form);
        TImgViewFrame* frame = form->Frame();
        QVERIFY(frame->IsGroupShown(TImgViewFrame::EqGrid));
        const QList<QGraphicsItem*> items = frame->GroupItems(TImgViewFrame::EqGrid);
        const QList<TOverlayLine> lines = EquatorialGrid(frame->Sky());
        QCOMPARE(items.size(), 14);
        const TWcsTruth truth(truthWcs_);
        for (int n = 0; n < 14; ++n) {
            auto* path = qgraphicsitem_cast<QGraphicsPathItem*>(items[n]);
            QVERIFY(path);
            QCOMPARE(path->data(0).toString(), n < 7 ? QString("RA") : QString("Dec"));
            QCOMPARE(path->path().elementCount(), 15);
            for (int j = 0; j < 15; j += 2) {
                double x = 0, y = 0;
                QVERIFY(truth.Pixel(lines[n].Sky[j].x(), lines[n].Sky[j].y(), x, y));
                const QPointF drawn = path->path().elementAt(j);
                const double off = QLineF(drawn, QPointF(x - 0.5, y - 0.5)).length();
                QVERIFY2(off < 1.0, qPrintable(QString("line %1 point %2 is %3 px from the truth").arg(n).arg(j).arg(off)));
            }
        }
    }

    // Objects of the catalogue are outlined where the truth puts them, at their size and
    // position angle, and named; pointing at one names it, clicking it opens its window.
    void deepSkyObjectsWhereTheTruthPutsThem()
    {
        TTestHome home;
        TProgramSettings settings;
        settings.DeepSky = true;
        settings.DeepSkyLabels = true;
        const TWcsTruth truth(truthWcs_);
        double ra1 = 0, dec1 = 0, ra2 = 0, dec2 = 0, ra3 = 0, dec3 = 0;
        QVERIFY(truth.Sky(400.5, 300.5, ra1, dec1));
        QVERIFY(truth.Sky(1200.5, 900.5, ra2, dec2));
        QVERIFY(truth.Sky(1300.5, 250.5, ra3, dec3));
        auto line = [](double ra, double dec, const char* rest) {
            return QByteArray::number(ra, 'f', 6) + ";" + QByteArray::number(dec, 'f', 6) + ";" + rest + "\n";
        };
        installCatalogue(settings, line(ra1, dec1, "N;1;Mon;10.00;5.0;3.2;60;GX;100;1234;M 99;Galaxy X;UGC 1;;;;")
                                       + line(ra2, dec2, "I;7;Mon;8.50;4;;;;;;;;;;;;")
                                       + line(ra3, dec3, "N;8;Mon;;;;;PN;;;;;;;;;")
                                       + line(ra1 + 5, dec1, "N;9;Mon;;;;;OC;;;;;;;;;"));
        auto form = openBrowser(settings, false);
        QVERIFY(form);
        TImgViewFrame* frame = form->Frame();
        const auto& drawn = frame->DrawnObjects();
        QCOMPARE(drawn.size(), size_t(3));
        QCOMPARE(drawn[0].Object->Name, QString("M 99"));
        QCOMPARE(drawn[1].Object->Name, QString("NGC 8"));
        QCOMPARE(drawn[2].Object->Name, QString("IC 7"));
        const QPointF expected[3] = {{400, 300}, {1300, 250}, {1200, 900}};
        for (int i = 0; i < 3; ++i) {
            const QPointF centre = QPolygonF(drawn[i].Shape.Points).boundingRect().center();
            QVERIFY2(QLineF(centre, expected[i]).length() < 1.0,
                     qPrintable(QString("%1 outlined around (%2, %3)").arg(drawn[i].Object->Name).arg(centre.x()).arg(centre.y())));
            QCOMPARE(drawn[i].Outline->data(0).toString(), drawn[i].Object->Name);
            QCOMPARE(drawn[i].Label->text(), drawn[i].Object->Name);
            QVERIFY(drawn[i].Label->isVisible());
        }
        // M 99: 5' x 3.2' at 3"/px: semi-axes of 50 and 32 px, major axis along 60 degrees.
        QVERIFY(std::fabs(drawn[0].Shape.SemiMajor - 50) < 1e-6);
        QVERIFY(std::fabs(drawn[0].Shape.SemiMinor - 32) < 1e-6);
        double ax = 0, ay = 0;
        const double pa = 60 * M_PI / 180;
        QVERIFY(truth.Pixel(ra1 + std::sin(pa) / 60 / std::cos(dec1 * M_PI / 180), dec1 + std::cos(pa) / 60, ax, ay));
        const QLineF towards(QPointF(400, 300), QPointF(ax - 0.5, ay - 0.5));
        const QLineF axis(drawn[0].Shape.Centre, drawn[0].Shape.Points[0]);
        const double turn = std::fmod(std::fabs(towards.angleTo(axis)), 180.0);
        QVERIFY2(std::min(turn, 180 - turn) < 1.0, qPrintable(QString("major axis %1 degrees off").arg(turn)));

        // Pointing at an outline names it beside the pointer.
        QWidget* viewport = frame->View()->viewport();
        const QPoint at = frame->SceneToViewport(QPointF(400, 300));
        MoveMouse(viewport, at);
        auto* labObject = frame->findChild<QLabel*>("LabObject");
        QVERIFY(labObject->isVisible());
        QCOMPARE(labObject->text(), QString("M 99"));
        QCOMPARE(labObject->pos(), at + QPoint(10, 10));
        MoveMouse(viewport, frame->SceneToViewport(QPointF(800, 600)));
        QVERIFY(!labObject->isVisible());
        // The name goes when the pointer leaves the view, and after a zoom (it stood beside
        // the pointer at the old zoom).
        MoveMouse(viewport, at);
        QVERIFY(labObject->isVisible());
        QEvent leave(QEvent::Leave);
        QApplication::sendEvent(viewport, &leave);
        QVERIFY(!labObject->isVisible());
        MoveMouse(viewport, at);
        QVERIFY(labObject->isVisible());
        const double zoom = frame->Zoom();
        frame->SetZoom(zoom * 1.25);
        QVERIFY(!labObject->isVisible());
        frame->SetZoom(zoom);
        QVERIFY(!labObject->isVisible());
        QCOMPARE(frame->SceneToViewport(QPointF(400, 300)), at);

        // Clicking it opens its information window.
        QSignalSpy opened(frame, &TImgViewFrame::objectInfoOpened);
        Click(viewport, at);
        QCOMPARE(opened.size(), 1);
        auto* info = opened.first().first().value<TObjectInfoForm*>();
        QVERIFY(info);
        QCOMPARE(info->windowTitle(), QString("Object information"));
        QVERIFY(info->windowFlags() & Qt::WindowStaysOnTopHint);
        QVERIFY(!info->isModal());
        auto value = [info](const char* row) { return info->ValueLabel(row)->text(); };
        auto shown = [info](const char* row) { return !info->ValueLabel(row)->isHidden(); };
        QCOMPARE(info->CaptionLabel("LabLabObject")->text(), QString("Object"));
        QCOMPARE(info->CaptionLabel("LabLabRA")->text(), QString("R.A. 2000"));
        QCOMPARE(info->CaptionLabel("LabLabDec")->text(), QString("Dec. 2000"));
        QCOMPARE(value("LabLabObject"), QString("M 99"));
        QCOMPARE(value("LabLabRA"), ReadoutRaText(float(ra1)));
        QCOMPARE(value("LabLabType"), QString("Galaxy"));
        QCOMPARE(value("LabLabSize"), QString("5' x 3.2'"));
        QCOMPARE(value("LabLabMagnitude"), QString("10"));
        QCOMPARE(value("LabLabDistance"), QString("100 Mpc"));
        QCOMPARE(value("LabLabPGC"), QString("1234"));
        QCOMPARE(value("LabLabOtherNames"), QString("NGC 1, Galaxy X, UGC 1"));
        QVERIFY(shown("LabLabType") && shown("LabLabSize") && shown("LabLabPGC") && shown("LabLabOtherNames"));

        // IC 7: no type, one size, no PGC, no other names: those rows are left out.
        opened.clear();
        Click(viewport, frame->SceneToViewport(QPointF(1200, 900)));
        QCOMPARE(opened.size(), 1);
        auto* ic = opened.first().first().value<TObjectInfoForm*>();
        QCOMPARE(ic->ValueLabel("LabLabMagnitude")->text(), QString("8.5"));
        for (const char* row : {"LabLabType", "LabLabSize", "LabLabDistance", "LabLabPGC", "LabLabOtherNames"})
            QVERIFY2(ic->ValueLabel(row)->isHidden() && ic->CaptionLabel(row)->isHidden(), row);
        QVERIFY(ic->height() < info->height());

        // With the outlines hidden the names sit centred under the objects.
        form->findChild<QCheckBox*>("CBDeepSky")->setChecked(false);
        QVERIFY(!frame->IsGroupShown(TImgViewFrame::DeepSky));
        QCOMPARE(drawn[0].Label->pos(), drawn[0].Shape.Centre);
        QCOMPARE(drawn[0].Label->transform().dx(), -double(int(drawn[0].Label->boundingRect().width()) / 2));
        form->findChild<QCheckBox*>("CBDeepSkyLabels")->setChecked(false);
        QVERIFY(!drawn[0].Label->isVisible());
    }

    // A second solution on the same view chooses the objects of the new field.
    void aNewSolutionChoosesItsOwnObjects()
    {
        TTestHome home;
        TProgramSettings settings;
        installCatalogue(settings, "100.2;9.8;N;1;;;;;;GX;;;;;;;;;\n"
                                   "120.0;-30.0;N;2;;;;;;GX;;;;;;;;;\n");
        auto form = openBrowser(settings, false);
        QVERIFY(form);
        TImgViewFrame* frame = form->Frame();
        QCOMPARE(frame->DrawnObjects().size(), size_t(1));
        QCOMPARE(frame->DrawnObjects()[0].Object->Name, QString("NGC 1"));
        TSolverOutput elsewhere = SolveResultFromWcs(records_);
        elsewhere.RightAscension = 120.0;
        elsewhere.Declination = -30.0;
        frame->SetSolution(settings, elsewhere);
        QCOMPARE(frame->DrawnObjects().size(), size_t(1));
        QCOMPARE(frame->DrawnObjects()[0].Object->Name, QString("NGC 2"));
        QVERIFY(frame->FindCatalogObject("NGC 2"));
        QVERIFY(!frame->FindCatalogObject("NGC 1"));
    }

    // A solution in the current epoch (JNow) draws the J2000 catalogue where the objects
    // are: at the same pixels as the J2000 solution of the same image.
    void jnowSolutionDrawsObjectsWhereTheyAre()
    {
        TTestHome home;
        TProgramSettings settings;
        double ra = 0, dec = 0;
        QVERIFY(TWcsTruth(truthWcs_).Sky(500.5, 700.5, ra, dec));
        installCatalogue(settings, QByteArray::number(ra, 'f', 6) + ";" + QByteArray::number(dec, 'f', 6)
                                       + ";N;1;;;;;;GX;;;;;;;;;\n");
        auto form = openBrowser(settings, false);
        QVERIFY(form);
        TImgViewFrame* frame = form->Frame();
        QCOMPARE(frame->DrawnObjects().size(), size_t(1));
        const QPointF j2000 = frame->DrawnObjects()[0].Shape.Centre;
        QVERIFY(QLineF(j2000, QPointF(500, 700)).length() < 1.0);

        TSolverOutput now = SolveResultFromWcs(records_);
        QVERIFY(TCoordConverter().J2000ToJNow(now.RightAscension, now.Declination, now.RightAscension,
                                              now.Declination));
        now.CoordType = 2;
        frame->SetSolution(settings, now, records_);
        QCOMPARE(frame->DrawnObjects().size(), size_t(1));
        const QPointF jnow = frame->DrawnObjects()[0].Shape.Centre;
        QVERIFY2(QLineF(jnow, j2000).length() < 1.0,
                 qPrintable(QString("drawn at (%1, %2) instead of (%3, %4)").arg(jnow.x()).arg(jnow.y()).arg(j2000.x()).arg(j2000.y())));
        // The readout is in the solution's epoch.
        const QPoint at = frame->SceneToViewport(QPointF(500, 700));
        MoveMouse(frame->View()->viewport(), at);
        double raNow = 0, decNow = 0;
        QVERIFY(TCoordConverter().J2000ToJNow(ra, dec, raNow, decNow));
        QVERIFY(TestData::SeparationArcsec(frame->PointerRa(), frame->PointerDec(), raNow, decNow) < 2 * Scale);
    }

    // Without a catalogue file the image is shown without objects, and the user is told
    // why once, not at every new solution.
    void missingCatalogue()
    {
        TTestHome home;
        TProgramSettings settings;
        TDatabase(settings.DatabasePath()).UpgradeSchema();  // the browser's texts are read from it
        QFile::remove(CatalogueFilePath(settings));
        auto form = openBrowser(settings, false);
        QVERIFY(form && form->Loaded());
        TImgViewFrame* frame = form->Frame();
        QVERIFY(frame->DrawnObjects().empty());
        QCOMPARE(frame->GroupItems(TImgViewFrame::EqGrid).size(), 14);
        QCOMPARE(messages_->Messages.size(), 1);
        QVERIFY(messages_->Messages[0].Text.contains("deep-sky catalogue"));
        QVERIFY(messages_->Messages[0].Text.contains("NGCRevised.txt"));
        QCOMPARE(messages_->Messages[0].Flags, MsgFlags::IconInformation);
        QVERIFY(!form->findChild<QStatusBar*>()->currentMessage().isEmpty());
        frame->SetSolution(settings, SolveResultFromWcs(records_));
        QCOMPARE(messages_->Messages.size(), 1);
    }

    // Fields across right ascension 0 and around a pole: every grid line whole and smooth,
    // through the true pixels, and the objects on both sides of 0 and near the pole drawn.
    void fieldsAcrossZeroAndAtThePole_data()
    {
        QTest::addColumn<double>("ra");
        QTest::addColumn<double>("dec");
        QTest::addColumn<double>("rotation");
        QTest::addColumn<QStringList>("objects");  // "ra dec" of objects that must be drawn
        QTest::newRow("across RA 0") << 0.02 << 15.0 << 20.0 << QStringList{"359.8 15.1", "0.3 14.9"};
        QTest::newRow("north pole") << 123.0 << 89.8 << -40.0 << QStringList{"10 89.9", "200 89.7", "300 89.95"};
        QTest::newRow("south pole") << 10.0 << -89.9 << 100.0 << QStringList{"0 -89.8", "180 -89.95"};
    }
    void fieldsAcrossZeroAndAtThePole()
    {
        QFETCH(double, ra);
        QFETCH(double, dec);
        QFETCH(double, rotation);
        QFETCH(QStringList, objects);
        TTestHome home;
        TProgramSettings settings;
        settings.EqGrid = true;
        QByteArray lines;
        int n = 1;
        for (const QString& o : objects)
            lines += o.section(' ', 0, 0).toLatin1() + ";" + o.section(' ', 1, 1).toLatin1() + ";N;"
                     + QByteArray::number(n++) + ";;;;;;GX;;;;;;;;;\n";
        installCatalogue(settings, lines);
        const int w = 1200, h = 900;
        const double s = 10.0 / 3600, r = rotation * M_PI / 180;
        const double cd[4] = {s * std::cos(r), s * std::sin(r), -s * std::sin(r), s * std::cos(r)};
        const QStringList records = WcsRecords(ra, dec, cd, w, h);
        const QString wcs = dir_.path() + "/special.wcs";
        QVERIFY(WriteWcsFile(wcs, records));
        const QString image = dir_.path() + "/special.fits";
        QVERIFY(TestData::WriteRandomStarField(image, w, h, 30, 5));
        TSolverOutput result = SolveResultFromWcs(records);
        TSettingsStore store(settings);
        TViewForm form(nullptr, image, result, store, records);
        form.show();
        QVERIFY(QTest::qWaitForWindowExposed(&form));
        TImgViewFrame* frame = form.Frame();
        QCOMPARE(int(frame->DrawnObjects().size()), objects.size());

        const QList<QGraphicsItem*> items = frame->GroupItems(TImgViewFrame::EqGrid);
        const QList<TOverlayLine> grid = EquatorialGrid(frame->Sky());
        QCOMPARE(items.size(), 14);
        const double step = GridSpacing(frame->Sky()).Step * 360.0;  // pixels at 10"/px
        const TWcsTruth truth(wcs);
        for (int i = 0; i < 14; ++i) {
            const QPainterPath path = qgraphicsitem_cast<QGraphicsPathItem*>(items[i])->path();
            QCOMPARE(path.elementCount(), 15);
            for (int j = 0; j < 15; ++j) {
                if (j > 0) {
                    const double apart = QLineF(path.elementAt(j - 1), path.elementAt(j)).length();
                    QVERIFY2(apart <= step * 1.02,
                             qPrintable(QString("line %1 jumps %2 px between points %3 and %4").arg(i).arg(apart).arg(j - 1).arg(j)));
                }
                if (j % 7 == 0) {
                    double x = 0, y = 0;
                    QVERIFY(truth.Pixel(grid[i].Sky[j].x(), grid[i].Sky[j].y(), x, y));
                    QVERIFY(QLineF(path.elementAt(j), QPointF(x - 0.5, y - 0.5)).length() < 1.0);
                }
            }
        }
        // The readout near the corners lies within 0..360 and agrees with the truth.
        QWidget* viewport = frame->View()->viewport();
        form.findChild<QCheckBox*>("CBFit")->setChecked(true);
        for (QPointF corner : {QPointF(10, 10), QPointF(w - 10, h - 10)}) {
            const QPoint at = frame->SceneToViewport(corner);
            MoveMouse(viewport, at);
            const QPointF under = frame->ViewportToScene(at);
            double tra = 0, tdec = 0;
            QVERIFY(truth.Sky(under.x() + 0.5, under.y() + 0.5, tra, tdec));
            QVERIFY(frame->PointerRa() >= 0 && frame->PointerRa() < 360);
            QVERIFY(TestData::SeparationArcsec(frame->PointerRa(), frame->PointerDec(), tra, tdec) <= 10.0);
        }
    }
};

QTEST_MAIN(TestImageView)
#include "tst_imageview.moc"
