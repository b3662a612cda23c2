// The index wizard and the image browser's windows as translated windows, offscreen, over a
// real database: a language stored there changes what they show, the texts the core shows
// for them (the catalogue's states, the object types) follow the window's language while it
// is open and fall back to English after, and each comes back where the user left it. Also
// the English default texts that were once misspelt or named Windows parts.
#include "TranslationFixture.h"
#include "../view/ViewTestSupport.h"

#include "app/MainTexts.h"
#include "app/StartUp.h"
#include "controls/FieldRoles.h"
#include "devices/DeviceId.h"
#include "devices/Mount.h"
#include "install/FovCalculator.h"
#include "install/IndexTexts.h"
#include "solver/SolverOutput.h"
#include "solver/WcsReader.h"
#include "ui/devices/MountPadForm.h"
#include "ui/install/IndexForm.h"
#include "ui/settings/SettingsForm.h"
#include "ui/view/HistogramForm.h"
#include "ui/view/ImgViewFrame.h"
#include "ui/view/ObjectInfoForm.h"
#include "ui/view/ViewForm.h"
#include "view/Catalog.h"
#include "view/ViewTexts.h"

#include "settings/SettingsStore.h"

#include <QCheckBox>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QSettings>
#include <QTableView>
#include <QtTest>

#include <functional>

using namespace ViewTest;

namespace {

constexpr int Italian = 1040;

// What a window shows for a key: its caption, a control's text, a grid column's title.
QString Shown(QWidget& window, const QString& key)
{
    if (key == u"Caption")
        return window.windowTitle();
    if (auto* grid = window.findChild<QTableView*>("DBIndex"); grid && key.startsWith(u"DBIndex"))
        for (int c = 0; c < grid->model()->columnCount(); ++c)
            if (QStringLiteral("DBIndex") + grid->model()->headerData(c, Qt::Horizontal, FieldRoles::FieldName).toString() == key)
                return grid->model()->headerData(c, Qt::Horizontal).toString();
    QWidget* control = window.findChild<QWidget*>(key);
    if (auto* label = qobject_cast<QLabel*>(control))
        return label->text();
    if (auto* button = qobject_cast<QAbstractButton*>(control))
        return button->text();
    if (auto* group = qobject_cast<QGroupBox*>(control))
        return group->title();
    return QStringLiteral("<no control %1>").arg(key);
}

}  // namespace

class TestTranslatedWindows : public QObject {
    Q_OBJECT

    QTemporaryDir dir_;
    QString image_;
    QStringList records_;

    // A shown window of each kind; the view the histogram and the object window belong to
    // is made too when they need it.
    struct TRig {
        TTranslationFixture f;
        TScriptedMessageBox boxes;
        bool update = false;
        std::unique_ptr<TViewForm> view;
        std::unique_ptr<QWidget> window;
        TCatalogObject object;
        TObjectTypes types;
    };

    void Open(TRig& r, const QString& name)
    {
        TProgramSettings& s = *r.f.settings;
        if (name == u"IndexForm") {
            (void)UpgradeDatabase(s);
            r.window = std::make_unique<TIndexForm>(nullptr, r.update, false, s);
        } else if (name == u"ViewForm") {
            auto* store = new TSettingsStore(s);
            r.window = std::make_unique<TViewForm>(nullptr, image_, SolveResultFromWcs(records_), *store, records_);
            store->setParent(r.window.get());  // goes with the window
        } else if (name == u"ObjectInfoForm") {
            r.object.Name = "NGC 2264";
            r.object.Type = r.types.IdOf("OC");
            r.window = std::make_unique<TObjectInfoForm>(nullptr, r.object, r.types, s);
        } else {
            r.window = std::make_unique<THistogramForm>(nullptr, nullptr, 200, 600, nullptr, s);
        }
        r.window->show();
    }

private slots:
    void initTestCase()
    {
        image_ = dir_.path() + "/stars.fits";
        QVERIFY(TestData::WriteRandomStarField(image_, 600, 400, 60, 7));
        const double s = 4.0 / 3600;
        const double cd[4] = {s, 0, 0, s};
        records_ = WcsRecords(83.8, -5.4, cd, 600, 400);
    }

    void languageChangesTheWindow_data()
    {
        QTest::addColumn<QString>("form");
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("english");
        QTest::addColumn<QString>("italian");
        QTest::newRow("wizard caption") << "IndexForm" << "Caption" << "Index installation wizard" << "Installazione degli indici";
        QTest::newRow("wizard group") << "IndexForm" << "GBCalculator" << "Field of view calculator" << "Calcolo del campo";
        QTest::newRow("wizard label") << "IndexForm" << "LabFocal" << "Focal length (mm)" << "Focale (mm)";
        QTest::newRow("wizard button") << "IndexForm" << "FitsButton" << "Retrieve from FITS file" << "Leggi dal file FITS";
        QTest::newRow("wizard column") << "IndexForm" << "DBIndexIndexName" << "Index name" << "Nome indice";
        QTest::newRow("browser check box") << "ViewForm" << "CBFit" << "Fit to screen" << "Adatta allo schermo";
        QTest::newRow("browser button") << "ViewForm" << "CenterButton" << "Center image" << "Centra";
        QTest::newRow("browser readout") << "ViewForm" << "LabLabDec" << "Dec" << "Dec.";
        QTest::newRow("object caption") << "ObjectInfoForm" << "Caption" << "Object information" << "Informazioni";
        QTest::newRow("object label") << "ObjectInfoForm" << "LabLabType" << "Type" << "Tipo";
        QTest::newRow("histogram caption") << "HistogramForm" << "Caption" << "Histogram" << "Istogramma";
    }
    void languageChangesTheWindow()
    {
        QFETCH(QString, form);
        QFETCH(QString, key);
        QFETCH(QString, english);
        QFETCH(QString, italian);
        {
            TRig r;
            Open(r, form);
            QCOMPARE(Shown(*r.window, key), english);
        }
        TRig r;
        QVERIFY(r.f.Store(form, Italian, key, italian));
        r.f.settings->LanguageId = Italian;
        Open(r, form);
        QCOMPARE(Shown(*r.window, key), italian);
        // The object's values are data: the type shows as the catalogue names it.
        if (form == u"ObjectInfoForm")
            QCOMPARE(Shown(*r.window, "LabType"), QString("Open cluster"));
    }

    // The texts the core shows for the wizard and the browser answer in the window's
    // language while it is open, and in English once it has closed.
    void coreTextsFollowTheOpenWindow()
    {
        TRig r;
        QVERIFY(r.f.Store("IndexForm", Italian, "Missing", "<NumFiles> mancanti"));
        QVERIFY(r.f.Store("IndexForm", Italian, "Done", "Fatto"));
        QVERIFY(r.f.Store("IndexForm", Italian, "InsSelIdx", "Installa gli indici scelti"));
        QVERIFY(r.f.Store("ViewForm", Italian, "TypeGX", "Galassia"));
        QVERIFY(r.f.Store("ViewForm", Italian, "FilNotFndCapt", "Errore"));
        r.f.settings->LanguageId = Italian;

        Open(r, "IndexForm");
        QCOMPARE(IndexText("Missing"), QString("<NumFiles> mancanti"));
        QCOMPARE(IndexText("Done"), QString("Fatto"));
        QCOMPARE(IndexText("Complete"), QString("Index installation complete."));  // not translated
        // The calculator's caption of the install button says it too.
        QCOMPARE(TFovCalculator().InstallCaption(), QString("Installa gli indici scelti"));
        r.window->close();
        QCOMPARE(IndexText("Missing"), QString("<NumFiles> missing"));

        Open(r, "ViewForm");
        QCOMPARE(ViewText("TypeGX"), QString("Galassia"));
        QCOMPARE(ViewCaption("FilNotFnd"), QString("Errore"));
        QCOMPARE(TObjectTypes().Find(1)->Name, QString("Galassia"));
        r.window->close();
        QCOMPARE(ViewText("TypeGX"), QString("Galaxy"));
        QCOMPARE(ViewCaption("FilNotFnd"), QString("Error"));
    }

    void positionIsRemembered_data()
    {
        QTest::addColumn<QString>("form");
        QTest::addColumn<QString>("stored");  // its key in Coords.conf
        QTest::newRow("index wizard") << "IndexForm" << "Index";
        QTest::newRow("image browser") << "ViewForm" << "View";
        QTest::newRow("object information") << "ObjectInfoForm" << "ObjectInfo";
        QTest::newRow("histogram") << "HistogramForm" << "Histogram";
    }
    void positionIsRemembered()
    {
        QFETCH(QString, form);
        QFETCH(QString, stored);
        TRig r;
        Open(r, form);
        r.window->move(123, 145);
        QTRY_COMPARE(r.window->pos(), QPoint(123, 145));
        r.window->close();
        r.window.reset();
        const QSettings coords(TProgramSettings::CoordsFilePath(), QSettings::IniFormat);
        QCOMPARE(coords.value("Coords/" + stored + "_Left").toInt(), 123);
        QCOMPARE(coords.value("Coords/" + stored + "_Top").toInt(), 145);
        Open(r, form);
        QCOMPARE(r.window->pos(), QPoint(123, 145));
    }

    // The histogram first opens at the corner its owner gives, and later where it was left.
    void histogramFirstAtItsCorner()
    {
        TRig r;
        Open(r, "HistogramForm");
        QCOMPARE(r.window->x(), 200);
        QCOMPARE(r.window->y() + r.window->frameGeometry().height(), 600);
    }

    // A few English defaults as they now read.
    void correctedDefaults_data()
    {
        QTest::addColumn<QString>("shown");
        QTest::addColumn<QString>("expected");
        TTranslationFixture f;
        TMount mount(*f.settings);
        TSolverOutput none;
        TNearHint hint;
        TMountPadForm pad(nullptr, none, *f.settings, mount, hint);
        QTest::newRow("keypad sync") << pad.findChild<QPushButton*>("SyncButton")->text() << "Synchronize mount";
        QTest::newRow("browser grid") << ViewControlText("ViewForm", "CBAltAzGrid") << "Alt/Azimuth grid";
        QTest::newRow("distance unit") << ViewText("Mpcs") << "Mpc";
        QTest::newRow("installation done") << IndexText("Complete") << "Index installation complete.";
        QTest::newRow("analysis") << MainText("SettAss")
            << "Do you want the Settings Assistant to calculate settings by the image analysis?";
        QTest::newRow("mount on Linux") << MainText("MountNCfg")
            << "INDI or Alpaca mount not configured.\rDo you want to configure it now?";
        QTest::newRow("INDI camera") << DeviceKindName("indi://localhost/CCD Simulator", "camera") << "INDI camera";
        QTest::newRow("Alpaca mount") << DeviceKindName("alpaca://127.0.0.1:11111/telescope/0", "mount") << "Alpaca mount";
        QTest::newRow("none chosen") << DeviceKindName("", "camera") << "INDI or Alpaca camera";
    }
    void correctedDefaults()
    {
        QFETCH(QString, shown);
        QFETCH(QString, expected);
        QCOMPARE(shown, expected);
    }
};

int main(int argc, char** argv)
{
    // Offscreen, a screen of a desktop's size: the image browser's design size fits on it,
    // so a position it was left at comes back as it was rather than pushed onto a small
    // screen.
    QTemporaryDir screenDir;
    if (qgetenv("QT_QPA_PLATFORM") == "offscreen" && screenDir.isValid()) {
        QFile config(screenDir.filePath("screen.json"));
        if (config.open(QIODevice::WriteOnly)
            && config.write(R"({"screens": [{"name": "desktop", "x": 0, "y": 0, "width": 1920,
                "height": 1200, "logicalDpi": 96, "logicalBaseDpi": 96, "dpr": 1}]})") > 0) {
            config.close();
            qputenv("QT_QPA_PLATFORM", "offscreen:configfile=" + config.fileName().toLocal8Bit());
        }
    }
    QApplication app(argc, argv);
    TestTranslatedWindows test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}
#include "tst_translatedwindows.moc"
