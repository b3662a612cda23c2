// The settings dialog and its camera-kind dialog, offscreen: the camera and mount choices
// with their delayed uncheck, MaxIm DL (not on Linux, and scripted), an Alpaca camera whose
// filter wheel fills the filter list, restricted mode, the number checks, OK and Cancel,
// and .orvs files loaded and saved.
#include "ModalScript.h"
#include "TranslationFixture.h"

#include "../devices/AlpacaTestServer.h"

#include "devices/Camera.h"
#include "devices/Mount.h"
#include "platform/LateBound.h"
#include "settings/ProgramSettings.h"
#include "settings/SettingsStore.h"
#include "ui/settings/SelCameraTypeForm.h"
#include "ui/settings/SettingsForm.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTreeWidget>
#include <QtTest>

namespace {

// A MaxIm DL application with a camera and a filter wheel, answering from a table.
class TScriptedMaxIm : public TLateBoundObject {
public:
    // Property values by name; each object holds its own table. The test links the application
    // object to its camera through the CCDCamera entry.
    QVariantMap Properties;
    QStringList SlotNames;
    // An unknown name throws TAutomationError, so only properties the test has set can be read.
    QVariant GetProperty(const QString& name) override
    {
        if (!Properties.contains(name))
            throw TAutomationError{"Unknown property " + name};
        return Properties.value(name);
    }
    // A set adds or replaces the entry, so a later get reads the value back.
    void SetProperty(const QString& name, const QVariant& value) override { Properties[name] = value; }
    QVariant Invoke(const QString& method, const QVariantList& args) override
    {
        // FilterNames takes the slot number as its first argument and returns that name from
        // SlotNames; a number past the end gives an empty string. Every other method returns an
        // empty QVariant.
        if (method == "FilterNames")
            return SlotNames.value(args.value(0).toInt());
        return {};
    }
};

// A port nobody listens on: an INDI server that is not there.
int closedPort()
{
    // Port 0 lets the system choose a free port. The probe closes when it goes out of scope, so
    // once the function returns, nothing listens on the port it gives.
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    return probe.serverPort();
}

// A modal-script step for the camera-kind dialog. It fails the test if the dialog shown is of
// another type, and otherwise checks the given kind's radio button and clicks OK. QVERIFY inside
// the lambda only returns from the step, after recording the failure.
TModalScript::Step chooseKind(int kind)
{
    return [kind](QWidget* w) {
        auto* form = qobject_cast<TSelCameraTypeForm*>(w);
        QVERIFY(form);
        form->Item(kind)->setChecked(true);
        TModalScript::Click("OkButton")(w);
    };
}

}  // namespace

// Most tests build a Rig, open the form through it, script any modal dialogs with TModalScript,
// and then check what the form shows and what reached r.s.
class TestSettingsForm : public QObject {
    Q_OBJECT

    struct Rig {
        // Members are built in declaration order. The fixture comes first because mount, camera, s
        // and store all use its settings, and s must come before store, which is built from it.
        TTranslationFixture f;
        // Records each message box the form shows; tests check that it is empty or read its texts
        // and flags.
        TScriptedMessageBox boxes;
        TMount mount{*f.settings};
        TCamera camera{*f.settings};
        TProgramSettings& s = *f.settings;
        TSettingsStore store{s};
        Rig()
        {
            // INDI points at a local port with no listener, so an INDI search in the chooser finds
            // nothing instead of reaching a real server.
            s.IndiHost = "127.0.0.1";
            s.IndiPort = closedPort();
            // Device errors are routed to message boxes, which boxes records, so a device error
            // shows up in the tests' message checks.
            ShowErrorsInBoxes(mount);
            ShowErrorsInBoxes(camera);
        }
        // restricted is passed through to the form; the third argument is always false here.
        std::unique_ptr<TSettingsForm> Open(bool restricted = false)
        {
            auto form = std::make_unique<TSettingsForm>(nullptr, restricted, false, mount, camera, store);
            // Alpaca discovery stays off unless a test turns it on, and the INDI wait is capped at
            // 2000 ms, so a chooser opened by a test never searches for long.
            form->ChooserOptions.SearchAlpaca = false;
            form->ChooserOptions.IndiTimeoutMs = 2000;
            // The form is shown before it is returned, so tests check what it read from the
            // settings right after Open.
            form->show();
            return form;
        }
    };

    template <class T>
    static T* child(QWidget& w, const char* name)
    {
        // When no child matches, it logs the missing name and returns null, so a wrong name
        // appears in the test output.
        T* c = w.findChild<T*>(name);
        if (!c)
            qWarning("no %s", name);
        return c;
    }

private slots:
    void kindDialogOffersMaxImAndAscom_data();
    void kindDialogOffersMaxImAndAscom();
    void pixelSizeText_data();
    void pixelSizeText();
    void ascomKindWithoutCameraOpensUnchecked();
    void cancelledChoicesUncheckAfterTheDelay_data();
    void cancelledChoicesUncheckAfterTheDelay();
    void maxImIsNotAvailableHere();
    void maxImWithAScriptedObjectFillsFilters();
    void alpacaCameraFillsFiltersFromItsWheel();
    void storedAscomCameraShowsStoredFilters();
    void showingAgainAsksNothing();
    void mountUncheckClearsAtOnce();
    void mountChooserCancelledLeavesNoMount();
    void restrictedModeLocksTheHardware();
    void numbersAreChecked_data();
    void numbersAreChecked();
    void okCopiesTheControls_data();
    void okCopiesTheControls();
    void okWithAscomKindAndNoCameraAsksForOne();
    void okWritesAtOnceCancelKeepsTheSettings_data();
    void okWritesAtOnceCancelKeepsTheSettings();
    void loadShowsTheFile();
    void saveAsksBeforeReplacing_data();
    void saveAsksBeforeReplacing();
    void showSettingsDialogReturnsTheOutcome();
};

void TestSettingsForm::kindDialogOffersMaxImAndAscom_data()
{
    QTest::addColumn<int>("current");
    QTest::addColumn<QString>("pick");     // "" keeps the preselection
    QTest::addColumn<QString>("button");
    QTest::addColumn<int>("preselected");  // 0: none
    QTest::addColumn<int>("result");
    // Current 0 has no kind yet, so kind 1 is preselected and OK is enabled.
    QTest::newRow("none preselects MaxIm DL") << 0 << "" << "OkButton" << 1 << 1;
    QTest::newRow("ASCOM preselected") << 2 << "" << "OkButton" << 2 << 2;
    QTest::newRow("MaxIm DL chosen") << 2 << "RBMaxIm" << "OkButton" << 2 << 1;
    // Cancel writes nothing back: type keeps 0 even though RBAscom was checked.
    QTest::newRow("cancel keeps the value") << 0 << "RBAscom" << "CancelButton" << 1 << 0;
    // Kind 3 is hidden, so with current 3 no button is preselected, OK is disabled, and Cancel
    // leaves 3.
    QTest::newRow("APT is not offered") << 3 << "" << "CancelButton" << 0 << 3;
}

void TestSettingsForm::kindDialogOffersMaxImAndAscom()
{
    QFETCH(int, current);
    QFETCH(QString, pick);
    QFETCH(QString, button);
    QFETCH(int, preselected);
    QFETCH(int, result);
    TTranslationFixture f;
    // The dialog is given type and writes the chosen kind into it on OK, which the final
    // comparison reads.
    int type = current;
    TSelCameraTypeForm form(nullptr, type, *f.settings);
    form.show();
    // Item 3 is hidden in every row.
    QVERIFY(form.Item(3)->isHidden());
    for (int k = 1; k <= 3; ++k)
        QCOMPARE(form.Item(k)->isChecked(), k == preselected);
    auto* ok = form.findChild<QPushButton*>("OkButton");
    // OK is enabled only when some kind is preselected.
    QCOMPARE(ok->isEnabled(), preselected != 0);
    if (!pick.isEmpty())
        form.findChild<QRadioButton*>(pick)->setChecked(true);
    form.findChild<QPushButton*>(button)->click();
    QVERIFY(!form.isVisible());
    QCOMPARE(type, result);
}

void TestSettingsForm::pixelSizeText_data()
{
    QTest::addColumn<double>("value");
    QTest::addColumn<QString>("locale");
    QTest::addColumn<QString>("shown");
    // At most two decimals, with trailing zeros and a bare decimal point dropped: 7.40 gives 7.4
    // and 10.00 gives 10.
    QTest::newRow("7.40") << 7.4 << "C" << "7.4";
    QTest::newRow("10.00") << 10.0 << "C" << "10";
    QTest::newRow("3.76") << 3.76 << "C" << "3.76";
    QTest::newRow("0.50") << 0.5 << "C" << "0.5";
    // 2.399 rounds to 2.40 and is shown as 2.4.
    QTest::newRow("rounded to two decimals") << 2.399 << "C" << "2.4";
    // The given locale decides the separator, so it_IT writes 7,4.
    QTest::newRow("comma locale") << 7.4 << "it_IT" << "7,4";
}

void TestSettingsForm::pixelSizeText()
{
    QFETCH(double, value);
    QFETCH(QString, locale);
    QFETCH(QString, shown);
    QCOMPARE(TSettingsForm::PixelSizeText(value, QLocale(locale)), shown);
}

void TestSettingsForm::ascomKindWithoutCameraOpensUnchecked()
{
    Rig r;
    // Kind 2 with no stored camera. The form must open with the box unchecked and reset the kind
    // to 0 without asking anything.
    r.s.CameraType = 2;
    r.s.AscomCamera.clear();
    TModalScript script;  // nothing may be asked
    auto form = r.Open();
    QVERIFY(!child<QCheckBox>(*form, "CBGetImage")->isChecked());
    QCOMPARE(r.s.CameraType, 0);
    // With no kind, the box's text names all three camera routes, and the exposure spin box is
    // disabled.
    QCOMPARE(child<QCheckBox>(*form, "CBGetImage")->text(), QString("Get image with INDI, Alpaca or MaxIm/DL camera"));
    QVERIFY(!child<QSpinBox>(*form, "ExposureUpDown")->isEnabled());
    QVERIFY(script.Seen.isEmpty());
}

void TestSettingsForm::cancelledChoicesUncheckAfterTheDelay_data()
{
    QTest::addColumn<bool>("kindCancelled");
    QTest::newRow("kind dialog cancelled") << true;
    QTest::newRow("ASCOM chosen, chooser cancelled") << false;
}

void TestSettingsForm::cancelledChoicesUncheckAfterTheDelay()
{
    QFETCH(bool, kindCancelled);
    Rig r;
    // A mount is set so that the test can show undoing the camera choice leaves it alone.
    r.s.Mount = "indi://127.0.0.1:7624/Telescope Simulator";
    r.s.MountDescription = "Telescope Simulator (INDI)";
    auto form = r.Open();
    auto* box = child<QCheckBox>(*form, "CBGetImage");
    QVERIFY(!box->isChecked());
    TModalScript script;
    // Either the kind dialog is cancelled, or kind 2 is chosen and the device chooser that follows
    // is cancelled.
    if (kindCancelled)
        script.Then(TModalScript::Click("CancelButton"));
    else
        script.Then(chooseKind(2)).Then(TModalScript::Click("CancelButton"));
    // Timed from the click, to show that the uncheck waits at least 100 ms.
    QElapsedTimer clock;
    clock.start();
    box->click();
    // Back from the dialogs: the box is still checked; the timer unchecks it.
    QVERIFY(box->isChecked());
    // Right after the dialogs, the chosen kind is still in the settings: 0 when the kind dialog
    // was cancelled, 2 when only the chooser was.
    QCOMPARE(r.s.CameraType, kindCancelled ? 0 : 2);
    // The uncheck comes later, within 2 s. After it, the kind is 0 and the camera fields are
    // empty, while the mount is kept.
    QTRY_VERIFY_WITH_TIMEOUT(!box->isChecked(), 2000);
    QVERIFY2(clock.elapsed() >= 100, qPrintable(QString::number(clock.elapsed())));
    QCOMPARE(r.s.CameraType, 0);
    QVERIFY(r.s.AscomCamera.isEmpty());
    QVERIFY(r.s.AscomCameraDescription.isEmpty());
    QVERIFY(child<QLineEdit>(*form, "AscomCameraEdit")->isHidden());
    QCOMPARE(r.s.Mount, QString("indi://127.0.0.1:7624/Telescope Simulator"));
    QCOMPARE(r.s.MountDescription, QString("Telescope Simulator (INDI)"));
    // The dialogs shown, by class name: either the kind dialog alone, or the kind dialog followed
    // by the device chooser.
    QCOMPARE(script.Seen, kindCancelled ? QStringList{"SelCameraTypeForm"}
                                        : QStringList({"SelCameraTypeForm", "DeviceChooserForm"}));
    QVERIFY(r.boxes.Messages.isEmpty());
}

void TestSettingsForm::maxImIsNotAvailableHere()
{
    Rig r;
    auto form = r.Open();
    auto* box = child<QCheckBox>(*form, "CBGetImage");
    TModalScript script;
    script.Then(chooseKind(1));
    // Yes answers the first message, which asks whether the camera is switched on.
    r.boxes.Answers = {MsgResult::Yes};
    box->click();
    QTRY_VERIFY_WITH_TIMEOUT(!box->isChecked(), 2000);
    QCOMPARE(r.s.CameraType, 0);
    // Two messages are expected: the question, then a notice that kind 1 is not available on
    // Linux. The box unchecks later, and the choice is no longer running.
    QCOMPARE(r.boxes.Messages.size(), 2);
    QCOMPARE(r.boxes.Messages[0].Text, QString("Is MaxIm/DL Camera switched on?"));
    QCOMPARE(r.boxes.Messages[0].Flags, 36);
    QVERIFY2(r.boxes.Messages[1].Text.contains("MaxIm DL is not available on Linux"),
             qPrintable(r.boxes.Messages[1].Text));
    QVERIFY(!form->IsCameraChoiceRunning());
}

void TestSettingsForm::maxImWithAScriptedObjectFillsFilters()
{
    Rig r;
    // app is the application object the camera's factory returns; camera is the camera object
    // reached through app's CCDCamera property.
    auto app = std::make_shared<TScriptedMaxIm>();
    auto camera = std::make_shared<TScriptedMaxIm>();
    camera->Properties = {{"HasFilterWheel", true}};
    camera->SlotNames = {"Luminance", "Red", "Filter 3", "Blue"};
    app->Properties["CCDCamera"] = QVariant::fromValue(TLateBoundRef(camera));
    // The factory returns app for any name it is given.
    r.camera.MaxIm().Factory = [app](const QString&) -> TLateBoundRef { return app; };
    // A link wait of 10 ms keeps the test short.
    r.camera.MaxIm().LinkWaitMs = 10;
    // FilterIndex 1 is expected to select Red once the filter list is filled, and Seconds 7 to
    // come back in the exposure spin box.
    r.s.FilterIndex = 1;
    r.s.Seconds = 7;
    auto form = r.Open();
    auto* box = child<QCheckBox>(*form, "CBGetImage");
    TModalScript script;
    script.Then(chooseKind(1));
    r.boxes.Answers = {MsgResult::Yes};
    box->click();
    // The choice goes on after click returns, so the test waits up to 5 s for it to finish.
    QTRY_VERIFY_WITH_TIMEOUT(!form->IsCameraChoiceRunning(), 5000);
    QVERIFY(box->isChecked());
    QCOMPARE(r.s.CameraType, 1);
    QCOMPARE(box->text(), QString("Get image with MaxIm/DL main camera"));
    auto* filter = child<QComboBox>(*form, "CBFilter");
    QVERIFY(filter->isEnabled());
    // Of the four slot names only Luminance and Red are expected in the list, and index 1 from the
    // settings selects Red.
    QCOMPARE(filter->count(), 2);
    QCOMPARE(filter->itemText(0), QString("Luminance"));
    QCOMPARE(filter->currentText(), QString("Red"));
    QCOMPARE(child<QSpinBox>(*form, "ExposureUpDown")->value(), 7);
    QVERIFY(child<QLineEdit>(*form, "AscomCameraEdit")->isHidden());
    QTest::qWait(250);  // no uncheck follows a good choice
    QVERIFY(box->isChecked());
}

void TestSettingsForm::alpacaCameraFillsFiltersFromItsWheel()
{
    Rig r;
    TAlpacaTestServer alpaca;  // wheel names Red, Green, FilterSlot3, Blue
    auto form = r.Open();
    // Alpaca search is turned on after Open and pointed only at the test server's discovery port
    // on localhost.
    form->ChooserOptions.SearchAlpaca = true;
    form->ChooserOptions.AlpacaDiscoveryPort = alpaca.DiscoveryPort();
    form->ChooserOptions.AlpacaTargets = {QHostAddress::LocalHost};
    auto* box = child<QCheckBox>(*form, "CBGetImage");
    TModalScript script;
    // Kind 2 first. Then, in the device chooser, once its search has finished, the step selects
    // the row whose second column is the test server's camera id and presses OK.
    script.Then(chooseKind(2)).Then([&alpaca](QWidget* w) {
        auto* chooser = qobject_cast<TDeviceChooserForm*>(w);
        QVERIFY(chooser);
        QObject::connect(chooser, &TDeviceChooserForm::searchFinished, chooser, [chooser, &alpaca] {
            auto* list = chooser->findChild<QTreeWidget*>("DeviceList");
            for (int i = 0; i < list->topLevelItemCount(); ++i)
                if (list->topLevelItem(i)->text(1) == alpaca.CameraId())
                    list->setCurrentItem(list->topLevelItem(i));
            chooser->findChild<QPushButton*>("OkButton")->click();
        });
    });
    // click returns after both dialogs have closed, so the settings already hold the chosen
    // camera.
    box->click();
    QCOMPARE(r.s.CameraType, 2);
    QCOMPARE(r.s.AscomCamera, alpaca.CameraId());
    QVERIFY2(r.s.AscomCameraDescription.startsWith("Test Camera (Alpaca"), qPrintable(r.s.AscomCameraDescription));
    QCOMPARE(child<QLineEdit>(*form, "AscomCameraEdit")->text(), r.s.AscomCameraDescription);
    QVERIFY(child<QLineEdit>(*form, "AscomCameraEdit")->isVisible());
    // With a kind 2 camera chosen, the box text names only INDI and Alpaca.
    QCOMPARE(box->text(), QString("Get image with INDI or Alpaca camera"));
    auto* filter = child<QComboBox>(*form, "CBFilter");
    // The filter list fills after the choice, from the camera's wheel, so the test waits up to 10
    // s. Only Red and Green of the four wheel names are expected, and the same two reach the
    // settings.
    QTRY_COMPARE_WITH_TIMEOUT(filter->count(), 2, 10000);
    QCOMPARE(filter->itemText(1), QString("Green"));
    QVERIFY(filter->isEnabled());
    QCOMPARE(r.s.Filters, QStringList({"Red", "Green"}));
    QVERIFY(box->isChecked());
    QVERIFY(r.boxes.Messages.isEmpty());
}

void TestSettingsForm::storedAscomCameraShowsStoredFilters()
{
    Rig r;
    r.s.CameraType = 2;
    // A camera id with no description, so the edit shows the id itself.
    r.s.AscomCamera = "alpaca://127.0.0.1:11111/camera/0";
    r.s.Filters = {"L", "R", "G"};
    r.s.FilterIndex = 2;
    // Subframe index 0 shows as 25%, and FilterIndex 2 as the third filter, G.
    r.s.SubframeIndex = 0;
    r.s.Binning = 1;
    TModalScript script;
    auto form = r.Open();
    QVERIFY(child<QCheckBox>(*form, "CBGetImage")->isChecked());
    QCOMPARE(child<QLineEdit>(*form, "AscomCameraEdit")->text(), r.s.AscomCamera);  // no description
    QCOMPARE(child<QComboBox>(*form, "CBFilter")->currentText(), QString("G"));
    QCOMPARE(child<QComboBox>(*form, "CBSubframe")->currentText(), QString("25%"));
    QCOMPARE(child<QSpinBox>(*form, "BinningUpDown")->value(), 1);
    QVERIFY(script.Seen.isEmpty());  // a stored camera is shown, not chosen again
    QVERIFY(r.boxes.Messages.isEmpty());
}

// The same window shown again after the camera changed elsewhere shows the new camera.
void TestSettingsForm::showingAgainAsksNothing()
{
    Rig r;
    TModalScript script;
    auto form = r.Open();
    QVERIFY(!child<QCheckBox>(*form, "CBGetImage")->isChecked());
    // The settings change while the form is hidden. Showing the form again must show the stored
    // camera without asking for one.
    form->hide();
    r.s.CameraType = 2;
    r.s.AscomCamera = "alpaca://127.0.0.1:11111/camera/0";
    form->show();
    QVERIFY(child<QCheckBox>(*form, "CBGetImage")->isChecked());
    QCOMPARE(r.s.CameraType, 2);
    QCOMPARE(child<QLineEdit>(*form, "AscomCameraEdit")->text(), r.s.AscomCamera);
    // Gives any delayed dialog time to appear before checking that none was shown.
    QTest::qWait(50);
    QVERIFY(script.Seen.isEmpty());
}

void TestSettingsForm::mountUncheckClearsAtOnce()
{
    Rig r;
    r.s.Mount = "alpaca://127.0.0.1:11111/telescope/0";
    r.s.MountDescription = "Test Telescope";
    auto form = r.Open();
    auto* box = child<QCheckBox>(*form, "CBMount");
    QVERIFY(box->isChecked());
    QCOMPARE(child<QLineEdit>(*form, "MountEdit")->text(), QString("Test Telescope"));
    // Unchecking the mount clears it in the settings at once, without the delay the camera box
    // has.
    box->click();
    QVERIFY(!box->isChecked());
    QVERIFY(r.s.Mount.isEmpty());
    QVERIFY(r.s.MountDescription.isEmpty());
    QVERIFY(child<QLineEdit>(*form, "MountEdit")->isHidden());
    // Cancel does not bring back the cleared mount.
    child<QPushButton>(*form, "CancelButton")->click();
    QVERIFY(r.s.Mount.isEmpty());
}

void TestSettingsForm::mountChooserCancelledLeavesNoMount()
{
    Rig r;
    auto form = r.Open();
    auto* box = child<QCheckBox>(*form, "CBMount");
    QVERIFY(!box->isChecked());
    QVERIFY(child<QLineEdit>(*form, "MountEdit")->isHidden());
    TModalScript script;
    // The click opens the device chooser. Cancelling it leaves the box unchecked and no mount
    // stored.
    script.Then(TModalScript::Click("CancelButton"));
    box->click();
    QCOMPARE(script.Seen, QStringList{"DeviceChooserForm"});
    QVERIFY(!box->isChecked());
    QVERIFY(r.s.Mount.isEmpty());
    QVERIFY(r.s.MountDescription.isEmpty());
    QVERIFY(child<QLineEdit>(*form, "MountEdit")->isHidden());
}

void TestSettingsForm::restrictedModeLocksTheHardware()
{
    Rig r;
    r.s.Mount = "alpaca://127.0.0.1:11111/telescope/0";
    // In restricted mode the hardware group, auto sync and the mount box are disabled, while focal
    // length and pixel size stay editable.
    auto form = r.Open(true);
    QVERIFY(!child<QGroupBox>(*form, "GBHardware")->isEnabled());
    QVERIFY(!child<QCheckBox>(*form, "CBAutoSync")->isEnabled());
    QVERIFY(!child<QCheckBox>(*form, "CBMount")->isEnabled());
    QVERIFY(child<QLineEdit>(*form, "FocalLengthEdit")->isEnabled());
    QVERIFY(child<QLineEdit>(*form, "PixelSizeEdit")->isEnabled());
    // A click on a disabled box does nothing.
    QTest::mouseClick(child<QCheckBox>(*form, "CBMount"), Qt::LeftButton);
    QCOMPARE(r.s.Mount, QString("alpaca://127.0.0.1:11111/telescope/0"));
    child<QLineEdit>(*form, "FocalLengthEdit")->setText("530");
    child<QLineEdit>(*form, "PixelSizeEdit")->setText("3.76");
    child<QPushButton>(*form, "OkButton")->click();
    // OK still accepts in restricted mode and stores the two numbers.
    QCOMPARE(form->result(), int(QDialog::Accepted));
    QCOMPARE(r.s.FocalLength, 530);
    QCOMPARE(r.s.PixelSize, 3.76);
}

void TestSettingsForm::numbersAreChecked_data()
{
    QTest::addColumn<QString>("focal");
    QTest::addColumn<QString>("pixel");
    QTest::addColumn<QString>("message");  // "" accepted
    // The focal length must be a positive whole number and the pixel size a positive number; each
    // refusal names the field that could not be read.
    QTest::newRow("empty focal length") << "" << "7.4" << "Error getting focal length numeric value";
    QTest::newRow("decimal focal length") << "500.5" << "7.4" << "Error getting focal length numeric value";
    QTest::newRow("empty pixel size") << "1000" << "" << "Error getting pixel size numeric value";
    QTest::newRow("pixel size not a number") << "1000" << "7.4.1" << "Error getting pixel size numeric value";
    QTest::newRow("zero focal length") << "0" << "7.4" << "Error getting focal length numeric value";
    QTest::newRow("negative focal length") << "-800" << "7.4" << "Error getting focal length numeric value";
    QTest::newRow("zero pixel size") << "1000" << "0" << "Error getting pixel size numeric value";
    QTest::newRow("negative pixel size") << "1000" << "-5.2" << "Error getting pixel size numeric value";
    QTest::newRow("good") << "800" << "5.2" << "";
}

void TestSettingsForm::numbersAreChecked()
{
    QFETCH(QString, focal);
    QFETCH(QString, pixel);
    QFETCH(QString, message);
    // The C locale makes the dot the decimal separator, so 7.4 and 5.2 parse as numbers.
    QLocale::setDefault(QLocale::c());
    Rig r;
    r.s.FocalLength = 1000;
    r.s.PixelSize = 7.4;
    r.s.IgnoreFitsPixel = false;
    auto form = r.Open();
    child<QLineEdit>(*form, "FocalLengthEdit")->setText(focal);
    child<QLineEdit>(*form, "PixelSizeEdit")->setText(pixel);
    // The ignore box is checked in every row, so the refused rows can show that a refused OK
    // copies none of the controls, not only the numbers.
    child<QCheckBox>(*form, "CBIgnoreFitsPixel")->setChecked(true);
    child<QPushButton>(*form, "OkButton")->click();
    if (message.isEmpty()) {
        QVERIFY(r.boxes.Messages.isEmpty());
        QVERIFY(!form->isVisible());
        // Only the focal length is compared; 800 reads back as an int.
        QCOMPARE(r.s.FocalLength, focal.toInt());
        QVERIFY(r.s.IgnoreFitsPixel);
        return;
    }
    QCOMPARE(r.boxes.Messages.size(), 1);
    QCOMPARE(r.boxes.Messages[0].Text, message);
    QCOMPARE(r.boxes.Messages[0].Caption, QString("Error"));
    // A refusal is one message captioned Error, and the form stays open.
    QCOMPARE(r.boxes.Messages[0].Flags, 16);
    QVERIFY(form->isVisible());
    // A refused OK copies nothing, so a Cancel after it leaves every setting as it was.
    child<QPushButton>(*form, "CancelButton")->click();
    QCOMPARE(r.s.FocalLength, 1000);
    QCOMPARE(r.s.PixelSize, 7.4);
    QVERIFY(!r.s.IgnoreFitsPixel);
    // FirstSettingsDone stays false after a refused OK; okCopiesTheControls shows that an accepted
    // one sets it.
    QVERIFY(!r.s.FirstSettingsDone);
}

void TestSettingsForm::okCopiesTheControls_data()
{
    QTest::addColumn<int>("cameraType");
    QTest::newRow("ASCOM camera") << 2;
    // With no camera, exposure, binning and subframe keep their stored 5, 2 and 2, whatever the
    // controls show.
    QTest::newRow("no camera: its controls are not copied") << 0;
}

void TestSettingsForm::okCopiesTheControls()
{
    QFETCH(int, cameraType);
    Rig r;
    r.s.CameraType = cameraType;
    // A stored camera id lets kind 2 open checked without asking, as in
    // storedAscomCameraShowsStoredFilters.
    r.s.AscomCamera = "alpaca://127.0.0.1:11111/camera/0";
    r.s.Seconds = 5;
    r.s.Binning = 2;
    r.s.Filters.clear();
    r.s.FilterIndex = 0;
    r.s.SubframeIndex = 2;
    auto form = r.Open();
    // Each control is set to a value different from the stored one, so a copy shows in the
    // settings.
    child<QSpinBox>(*form, "ExposureUpDown")->setValue(12);
    child<QSpinBox>(*form, "BinningUpDown")->setValue(1);
    child<QComboBox>(*form, "CBSubframe")->setCurrentIndex(1);
    child<QCheckBox>(*form, "CBAutoSync")->setChecked(true);
    child<QPushButton>(*form, "OkButton")->click();
    QVERIFY(!form->isVisible());
    // Auto sync and FirstSettingsDone are copied in both rows.
    QVERIFY(r.s.AutoSyncMount);
    QVERIFY(r.s.FirstSettingsDone);
    if (cameraType == 0) {
        QCOMPARE(r.s.Seconds, 5);
        QCOMPARE(r.s.Binning, 2);
        QCOMPARE(r.s.SubframeIndex, 2);
        return;
    }
    QCOMPARE(r.s.Seconds, 12);
    QCOMPARE(r.s.Binning, 1);
    QCOMPARE(r.s.SubframeIndex, 1);
    QCOMPARE(r.s.FilterIndex, -1);  // an empty filter list: nothing selected
}

void TestSettingsForm::okWithAscomKindAndNoCameraAsksForOne()
{
    Rig r;
    auto form = r.Open();
    form->UncheckMs = 60000;  // the box stays checked with the ASCOM kind and no camera
    TModalScript script;
    // Kind 2 is chosen and the device chooser cancelled, so the box stays checked with kind 2 and
    // no camera.
    script.Then(chooseKind(2)).Then(TModalScript::Click("CancelButton"));
    child<QCheckBox>(*form, "CBGetImage")->click();
    QCOMPARE(r.s.CameraType, 2);
    // OK then asks for the camera: one message and a second device chooser, which this step
    // cancels.
    script.Then(TModalScript::Click("CancelButton"));
    child<QPushButton>(*form, "OkButton")->click();
    QCOMPARE(r.boxes.Messages.size(), 1);
    QCOMPARE(r.boxes.Messages[0].Text, QString("Select the INDI or Alpaca camera"));
    QCOMPARE(script.Seen, QStringList({"SelCameraTypeForm", "DeviceChooserForm", "DeviceChooserForm"}));
    // The form stays open, and FirstSettingsDone stays false.
    QVERIFY(form->isVisible());
    QVERIFY(!r.s.FirstSettingsDone);
}

// OK hands the typed values to the store, which writes them at once; Cancel leaves the
// values and the file as they were, also after "Save settings" wrote them to an .orvs file.
void TestSettingsForm::okWritesAtOnceCancelKeepsTheSettings_data()
{
    QTest::addColumn<QString>("button");
    QTest::addColumn<bool>("savedToFile");
    QTest::addColumn<int>("focal");
    QTest::addColumn<double>("pixel");
    QTest::newRow("OK") << "OkButton" << false << 530 << 3.76;
    QTest::newRow("Cancel") << "CancelButton" << false << 1000 << 7.4;
    QTest::newRow("Cancel after Save settings") << "CancelButton" << true << 1000 << 7.4;
}

void TestSettingsForm::okWritesAtOnceCancelKeepsTheSettings()
{
    QFETCH(QString, button);
    QFETCH(bool, savedToFile);
    QFETCH(int, focal);
    QFETCH(double, pixel);
    Rig r;
    // Change returns true and writes 1000 and 7.4 through the store, so both the settings and the
    // file start from them.
    QVERIFY(r.store.Change([](TProgramSettings& s) {
        s.FocalLength = 1000;
        s.PixelSize = 7.4;
    }));
    auto form = r.Open();
    child<QLineEdit>(*form, "FocalLengthEdit")->setText("530");
    // PixelSizeText gives 3.76 in the current locale, so the field parses whatever the separator.
    child<QLineEdit>(*form, "PixelSizeEdit")->setText(TSettingsForm::PixelSizeText(3.76));
    QTemporaryDir dir;
    if (savedToFile) {
        // Save writes what the form shows, 530, to the .orvs file, without changing r.s or the
        // settings file.
        form->SaveFileChooser = [&dir] { return dir.filePath("shown.orvs"); };
        child<QPushButton>(*form, "SaveButton")->click();
        TProgramSettings shown;
        QVERIFY(shown.LoadFromXml(dir.filePath("shown.orvs")));
        QCOMPARE(shown.FocalLength, 530);
    }
    // OK writes 530 and 3.76; Cancel, also after Save, keeps 1000 and 7.4.
    child<QPushButton>(*form, button.toLatin1().constData())->click();
    QVERIFY(!form->isVisible());
    QCOMPARE(r.s.FocalLength, focal);
    QCOMPARE(r.s.PixelSize, pixel);
    const TProgramSettings stored;  // the settings file as another process reads it now
    QCOMPARE(stored.FocalLength, focal);
    QCOMPARE(stored.PixelSize, pixel);
}

void TestSettingsForm::loadShowsTheFile()
{
    Rig r;
    QTemporaryDir dir;
    const QString path = dir.filePath("observatory.orvs");
    {
        // other lives in its own block, so it is gone before the form loads the file.
        TProgramSettings other;
        other.FocalLength = 2032;
        other.PixelSize = 3.8;
        other.CameraType = 2;
        other.AscomCamera = "alpaca://10.0.0.5:11111/camera/1";
        other.AscomCameraDescription = "Observatory camera";
        other.Mount = "indi://10.0.0.5:7624/EQMod Mount";
        other.MountDescription = "EQMod";
        other.Seconds = 20;
        QVERIFY(other.SaveToXml(path));
    }
    TModalScript script;
    auto form = r.Open();
    QVERIFY(!child<QCheckBox>(*form, "CBGetImage")->isChecked());
    form->LoadFileChooser = [&path] { return path; };
    // Load puts the file's values into the controls: the numbers, the camera with its description,
    // the mount and the exposure.
    child<QPushButton>(*form, "LoadButton")->click();
    QCOMPARE(child<QLineEdit>(*form, "FocalLengthEdit")->text(), QString("2032"));
    QCOMPARE(child<QLineEdit>(*form, "PixelSizeEdit")->text(), TSettingsForm::PixelSizeText(3.8));
    QVERIFY(child<QCheckBox>(*form, "CBGetImage")->isChecked());
    QCOMPARE(child<QLineEdit>(*form, "AscomCameraEdit")->text(), QString("Observatory camera"));
    QVERIFY(child<QCheckBox>(*form, "CBMount")->isChecked());
    QCOMPARE(child<QLineEdit>(*form, "MountEdit")->text(), QString("EQMod"));
    QCOMPARE(child<QSpinBox>(*form, "ExposureUpDown")->value(), 20);
    QVERIFY(script.Seen.isEmpty());  // the loaded camera is taken, not chosen again
    QVERIFY(r.boxes.Messages.isEmpty());

    // A file that breaks off keeps what was read before and says so.
    QFile broken(dir.filePath("broken.orvs"));
    QVERIFY(broken.open(QIODevice::WriteOnly));
    // The XML breaks off after the focal length, and the load shows one message naming the file.
    broken.write("<Settings><General><FocalLength>650</FocalLength>");
    broken.close();
    form->LoadFileChooser = [&dir] { return dir.filePath("broken.orvs"); };
    child<QPushButton>(*form, "LoadButton")->click();
    QCOMPARE(r.boxes.Messages.size(), 1);
    QVERIFY(r.boxes.Messages[0].Text.contains("broken.orvs"));
}

void TestSettingsForm::saveAsksBeforeReplacing_data()
{
    QTest::addColumn<bool>("exists");
    QTest::addColumn<int>("answer");
    QTest::addColumn<bool>("written");
    // A new file is written without asking; answer 0 leaves no answer scripted.
    QTest::newRow("new file") << false << 0 << true;
    QTest::newRow("existing, replaced") << true << MsgResult::Yes << true;
    QTest::newRow("existing, kept") << true << MsgResult::No << false;
}

void TestSettingsForm::saveAsksBeforeReplacing()
{
    QFETCH(bool, exists);
    QFETCH(int, answer);
    QFETCH(bool, written);
    Rig r;
    QTemporaryDir dir;
    const QString path = dir.filePath("mine.orvs");
    // The existing file holds only this text, so an unchanged file can be compared byte for byte.
    const QByteArray before = "<Settings/>";
    if (exists) {
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(before);
    }
    auto form = r.Open();
    child<QLineEdit>(*form, "FocalLengthEdit")->setText("1234");
    form->SaveFileChooser = [&dir] { return dir.filePath("mine"); };  // the suffix is added
    if (answer)
        r.boxes.Answers = {answer};
    child<QPushButton>(*form, "SaveButton")->click();
    QCOMPARE(r.boxes.Messages.size(), exists ? 1 : 0);
    if (exists) {
        // The question names the path with .orvs already added.
        QCOMPARE(r.boxes.Messages[0].Text, path + " already exists.\rDo you want to replace it?");
        QCOMPARE(r.boxes.Messages[0].Flags, 36);
    }
    QFile f(path);
    QVERIFY(f.open(QIODevice::ReadOnly));
    const QByteArray now = f.readAll();
    // Kept: the file still holds its old bytes.
    if (!written) {
        QCOMPARE(now, before);
        return;
    }
    TProgramSettings read;
    QVERIFY(read.LoadFromXml(path));
    QCOMPARE(read.FocalLength, 1234);  // what the dialog showed
}

void TestSettingsForm::showSettingsDialogReturnsTheOutcome()
{
    TTranslationFixture f;
    TScriptedMessageBox boxes;
    TMount mount(*f.settings);
    TCamera camera(*f.settings);
    TSettingsStore store(*f.settings);
    TModalScript script;
    // ShowSettingsDialog runs the settings dialog modally; this step types 600 into it and presses
    // OK.
    script.Then([](QWidget* w) {
        w->findChild<QLineEdit*>("FocalLengthEdit")->setText("600");
        TModalScript::Click("OkButton")(w);
    });
    // ShowSettingsDialog returns true when OK closed the dialog, and the typed focal length is
    // then stored.
    QVERIFY(ShowSettingsDialog(store, mount, camera, nullptr, true));
    QCOMPARE(f.settings->FocalLength, 600);
    script.Then(TModalScript::Click("CancelButton"));
    // Cancel makes it return false, and each of the two runs shows the dialog once.
    QVERIFY(!ShowSettingsDialog(store, mount, camera, nullptr, false));
    QCOMPARE(script.Seen, QStringList({"SettingsForm", "SettingsForm"}));
}

QTEST_MAIN(TestSettingsForm)
#include "tst_settingsform.moc"
