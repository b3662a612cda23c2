// The image browser over a real photograph (NGC 2264, ../shared/testdata/apod1.jpg) after a
// real solve by "orvane /solvefile": the cluster is found in the shipped catalogue, outlined
// where the solver's WCS puts it (asked of wcs-rd2xy), named, and described.
#include "SetupCheck.h"
#include "ViewTestSupport.h"
#include "settings/ProgramSettings.h"
#include "settings/SettingsStore.h"
#include "view/Catalog.h"
#include "ui/view/ImgViewFrame.h"
#include "ui/view/ObjectInfoForm.h"
#include "ui/view/ViewForm.h"

#include <QCheckBox>
#include <QGraphicsPolygonItem>
#include <QGraphicsSimpleTextItem>
#include <QLabel>
#include <QtTest>

using namespace ViewTest;

namespace {

// Runs the orvane binary with the given arguments and returns its exit code, or -1 if it has not
// finished within 300 seconds or did not exit normally, so a crash or a hang fails the caller's
// comparison with 0.
int orvane(const QStringList& args)
{
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // The display variables are dropped so the child does not inherit the test runner's platform
    // setting.
    env.remove("QT_QPA_PLATFORM");
    env.remove("DISPLAY");
    p.setProcessEnvironment(env);
    p.start(TestData::OrvaneBinary(), args);
    if (!p.waitForFinished(300000))
        return -1;
    return p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
}

// The result file of /solvefile as a solve result.
bool readResult(const QString& path, TSolverOutput& out)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return false;
    // Carriage returns are stripped so CRLF files split the same way; the lines are read in order
    // as status, RA, Dec, FOV width, FOV height, scale, rotation and focal length.
    const QStringList v = QString::fromLatin1(f.readAll()).remove('\r').split('\n');
    if (v.size() < 8 || v[0] != "OK")
        return false;
    out.Status = SolveStatus::Solved;
    out.CoordType = 1;
    out.RightAscension = v[1].toDouble();
    out.Declination = v[2].toDouble();
    out.FOVWidth = v[3].toInt();
    out.FOVHeight = v[4].toInt();
    out.Scale = v[5].toDouble();
    out.Rotation = v[6].toDouble();
    out.FocalLength = v[7].toInt();
    return true;
}

}  // namespace

class TestPhotoBrowser : public QObject {
    Q_OBJECT

private slots:
    void ngc2264OnAPhotograph()
    {
        const QString folder = TestData::PhotoFolder();
        if (folder.isEmpty())
            QSKIP("../shared/testdata is absent");
        REQUIRE_SETUP("orvane");
        qRegisterMetaType<TObjectInfoForm*>();
        TTestHome home;
        // Stores the same pixel size and focal length that /solvefile receives below as "304" and
        // "10".
        QCOMPARE(orvane({"/sfset", "FirstSettingsDone=True", "PixelSize=10", "FocalLength=304"}), 0);
        const QString photo = folder + "/apod1.jpg";
        const QString resultFile = home.Path() + "/result.txt";
        QCOMPARE(orvane({"/solvefile", photo, resultFile, "304", "10"}), 0);
        TSolverOutput result;
        QVERIFY2(readResult(resultFile, result), "the photograph was not solved");

        TProgramSettings settings;
        // The running instance solves other programs' requests in temp/1/ and on.
        const QString wcsPath = settings.SolverRoot + "temp/1/stars.wcs";
        const TWcsTruth solved(wcsPath);
        const QStringList records = solved.Records();
        QVERIFY(!records.isEmpty());
        // The catalogue is installed and the deep-sky flags are set before the settings go into
        // the store and the form, which are built from them.
        const TResult catalogue = InstallDeepSkyCatalogue(settings);
        QVERIFY2(catalogue.Ok(), qPrintable(catalogue.Error()));
        settings.DeepSky = true;
        settings.DeepSkyLabels = true;

        // As the main window opens it: the file, its result, the records of its solve.
        result.FileName = photo;
        TSettingsStore store(settings);
        // The form gets the photo, its solve result and the solver's WCS records together.
        TViewForm form(nullptr, photo, result, store, records);
        form.show();
        QVERIFY(QTest::qWaitForWindowExposed(&form));
        QVERIFY(form.Loaded());
        QCOMPARE(form.windowTitle(), QString("apod1.jpg"));
        TImgViewFrame* frame = form.Frame();

        const TImgViewFrame::TDrawnObject* tree = nullptr;
        QStringList names;
        // Every drawn name is collected so that, if NGC 2264 is missing, the failure message lists
        // what was found instead.
        for (const auto& d : frame->DrawnObjects()) {
            names << d.Object->Name;
            if (d.Object->Name == "NGC 2264")
                tree = &d;
        }
        QVERIFY2(tree, qPrintable("objects found: " + names.join(", ")));
        double x = 0, y = 0;
        // Asks the solver's own WCS where the catalogue position falls; this pixel is the
        // reference the outline must match.
        QVERIFY(solved.Pixel(tree->Object->Ra, tree->Object->Dec, x, y));
        const QPointF centre = QPolygonF(tree->Shape.Points).boundingRect().center();
        // Subtracting 0.5 turns the WCS pixel into scene coordinates, since a FITS pixel is scene
        // + 0.5. For example, a WCS pixel of (101.0, 51.0) is compared with an outline centre at
        // (100.5, 50.5).
        const double off = QLineF(centre, QPointF(x - 0.5, y - 0.5)).length();
        qInfo("NGC 2264 outlined at (%.2f, %.2f), the solver's WCS says (%.2f, %.2f): %.2f px", centre.x(),
              centre.y(), x - 0.5, y - 0.5, off);
        // The outline's bounding-box centre must lie within 3 pixels of that point.
        QVERIFY(off < 3.0);
        QVERIFY(tree->Outline->isVisible());
        QCOMPARE(tree->Label->text(), QString("NGC 2264"));
        QVERIFY(tree->Label->isVisible());

        // Its information window.
        QSignalSpy opened(frame, &TImgViewFrame::objectInfoOpened);
        // The click goes to the outline's centre, mapped from scene to viewport coordinates, and
        // must open exactly one information window.
        Click(frame->View()->viewport(), frame->SceneToViewport(tree->Shape.Centre));
        QCOMPARE(opened.size(), 1);
        auto* info = opened.first().first().value<TObjectInfoForm*>();
        QCOMPARE(info->windowTitle(), QString("Object information"));
        auto value = [info](const char* row) { return info->ValueLabel(row)->text(); };
        QCOMPARE(value("LabLabObject"), QString("NGC 2264"));
        QCOMPARE(value("LabLabRA"), QString("06:40:58"));
        // 9.895472 deg = 9 deg 53' 43.7": rounded to the second shown.
        QCOMPARE(value("LabLabDec"), QString("+09:53:44"));
        QCOMPARE(value("LabLabType"), QString("Cluster with nebula"));
        QCOMPARE(value("LabLabMagnitude"), QString("3.9"));
        QCOMPARE(value("LabLabOtherNames"), QString("Christmas Tree Cluster, LBN 911, MWSC 0954"));
        // Rows with no data for this object must be hidden rather than shown empty, while the rows
        // that do have data stay visible.
        for (const char* row : {"LabLabSize", "LabLabDistance", "LabLabPGC"})
            QVERIFY2(info->ValueLabel(row)->isHidden(), row);
        for (const char* row : {"LabLabObject", "LabLabRA", "LabLabDec", "LabLabType", "LabLabMagnitude",
                                "LabLabOtherNames"})
            QVERIFY2(!info->ValueLabel(row)->isHidden(), row);
    }
};

QTEST_MAIN(TestPhotoBrowser)
#include "tst_photobrowser.moc"
