// The settings assistant: the focal length of a real photograph from a typed scale and from
// a blind solve here, stored only when the user says so.
#include "../solver/SolverSetup.h"
#include "WhenModal.h"
#include "app/SettingsAssistant.h"
#include "settings/SettingsStore.h"
#include "solver/SolveQueue.h"
#include "ui/controls/FilteredEdit.h"
#include "ui/settings/SettingsAssistantForm.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSettings>
#include <QSignalSpy>
#include <QtTest>

#include <cmath>

namespace {

// apod1.jpg spans about 90' across its 800 pixels (the photographs' README): 6.75 "/px.
// With 9 um pixels the optics are 9 x 206.2648 / 6.75 = 275.02 mm.
constexpr double PhotoScale = 6.75;
constexpr double PhotoPixel = 9.0;
// The photograph tests compare against this within 1%, since a scale found by solving is not
// exact.
constexpr double PhotoFocal = 275.02;

QString number(double value)
{
    // Uses the current default locale, so typed and expected texts carry the same decimal
    // separator the form uses.
    return QLocale().toString(value);
}

}  // namespace

// Each test function builds its own solver setup, store, queue and form. photo_ is the only
// member, and it is set once in initTestCase.
class TestSettingsAssistant : public QObject {
    Q_OBJECT

    QString photo_;

private slots:
    void initTestCase()
    {
        // photo_ stays empty when there is no photo folder, and photographGivesItsFocalLength then
        // skips.
        if (!TestData::PhotoFolder().isEmpty())
            photo_ = TestData::PhotoFolder() + "/apod1.jpg";
    }

    // Qt runs cleanup after every test function, so modal scripts left over by one test do not
    // reach the next.
    void cleanup() { EndModalScripts(); }

    void focalLength_data()
    {
        QTest::addColumn<double>("pixel");
        QTest::addColumn<int>("binning");
        QTest::addColumn<double>("scale");
        QTest::addColumn<int>("focal");
        // 5.4 x 206.2648 / 1.1 = 1012.57, rounded to the int 1013.
        QTest::newRow("5.4 um, 1.1 \"/px") << 5.4 << 1 << 1.1 << 1013;     // 1012.57, rounded
        // Binning 2 doubles the pixel: 10.8 x 206.2648 / 1.1 = 2025.14, which gives 2025.
        QTest::newRow("5.4 um binned 2") << 5.4 << 2 << 1.1 << 2025;       // 2025.14
        QTest::newRow("apod1") << PhotoPixel << 1 << PhotoScale << 275;    // 275.02
        // A zero or negative scale gives 0 instead of a division by zero or a negative length.
        QTest::newRow("no scale") << 5.4 << 1 << 0.0 << 0;
        QTest::newRow("negative scale") << 5.4 << 1 << -2.0 << 0;
    }

    void focalLength()
    {
        QFETCH(double, pixel);
        QFETCH(int, binning);
        QFETCH(double, scale);
        QFETCH(int, focal);
        QCOMPARE(AssistantFocalLength(pixel, binning, scale), focal);
    }

    void numberTexts()
    {
        const QLocale c = QLocale::c();
        // Whole numbers lose the decimal point: 10.0 gives 10. 5.25 keeps both of its decimals.
        QCOMPARE(AssistantNumberText(10.0, c), QString("10"));
        QCOMPARE(AssistantNumberText(7.4, c), QString("7.4"));
        QCOMPARE(AssistantNumberText(5.25, c), QString("5.25"));
        QCOMPARE(AssistantNumberText(7.4, QLocale(QLocale::German)), QString("7,4"));
        double v = 0;
        // Parsing follows the given locale, so with German, 7,4 reads as 7.4. Text that is no
        // number returns false.
        QVERIFY(AssistantNumber("7,4", QLocale(QLocale::German), v));
        QCOMPARE(v, 7.4);
        QVERIFY(!AssistantNumber("seven", c, v));
    }

    // A FITS header with XPIXSZ 10.8 and XBINNING 2 shows 5.4 and computes with 10.8 um.
    void pixelFromFitsHeader()
    {
        TSolverSetup setup;
        TScriptedMessageBox messages;
        const QString fits = setup.Path("binned.fits");
        // Writes a random star field with the two header cards added.
        QVERIFY(TestData::WriteRandomStarField(fits, 200, 100, 10, 1, {"XPIXSZ  = 10.8", "XBINNING= 2"}));
        const TFitsPixel pixel = ReadFitsPixel(fits);
        // XPIXSZ is the binned pixel, so 10.8 / 2 = 5.4 um is shown per camera pixel, with binning
        // 2 kept beside it.
        QCOMPARE(pixel.PixelSize, 5.4);
        QCOMPARE(pixel.Binning, 2);

        TSolveQueue queue(setup.Settings, &setup.Log, 1);
        TSettingsStore store(setup.Settings);
        TSettingsAssistantForm form(nullptr, store, queue);
        // The file dialog is replaced, so Open takes this path without showing anything.
        form.FileChooser = [&fits] { return fits; };
        form.show();
        // Steps unlock in order: only step 1 before a file is chosen, step 2 after Open, step 3
        // after the pixel size is retrieved, step 4 after the link is followed, and step 5 once a
        // scale is typed.
        QVERIFY(form.StepEnabled(1));
        QVERIFY(!form.StepEnabled(2));
        form.OpenButton()->click();
        QVERIFY(form.StepEnabled(2));
        QVERIFY(form.RetrieveButton()->isEnabled());
        form.RetrieveButton()->click();
        QCOMPARE(form.PixelEdit()->text(), number(5.4));
        QVERIFY(form.StepEnabled(3));
        QVERIFY(!form.StepEnabled(4));
        // LinkOpener is replaced, so following the link opens nothing, yet the step still counts
        // as done.
        form.LinkOpener = [](const QUrl&) {};
        form.LinkClick();
        QVERIFY(form.StepEnabled(4));
        form.ScaleEdit()->setText(number(1.1));
        QVERIFY(form.StepEnabled(5));
        // No answers the question after the calculation, so nothing is stored; the first message
        // carries the focal length.
        messages.Answers = {MsgResult::No};
        form.CalcButton()->click();
        QCOMPARE(form.FocalLength(), 2025);  // 10.8 um per image pixel
        QVERIFY(messages.Messages[0].Text.contains("2025 mm"));
    }

    // Without a pixel size in the header the user is asked: No leaves 0 to be typed, Yes
    // takes the settings' pixel size.
    void headerWithoutPixelAsks_data()
    {
        QTest::addColumn<int>("answer");
        QTest::addColumn<bool>("fromSettings");
        QTest::newRow("No: typed") << MsgResult::No << false;
        QTest::newRow("Yes: the settings'") << MsgResult::Yes << true;
    }

    void headerWithoutPixelAsks()
    {
        QFETCH(int, answer);
        QFETCH(bool, fromSettings);
        TSolverSetup setup;
        TScriptedMessageBox messages;
        // 4.63 differs from the 0 shown on No, so the row tells which answer was taken.
        setup.Settings.PixelSize = 4.63;
        const QString bare = setup.Path("bare.fits");
        // This header has no pixel size cards, so Retrieve asks exactly one question.
        QVERIFY(TestData::WriteRandomStarField(bare, 200, 100, 10, 1));
        TSettingsStore store(setup.Settings);
        TSolveQueue queue(setup.Settings, &setup.Log, 1);
        TSettingsAssistantForm form(nullptr, store, queue);
        form.FileChooser = [&bare] { return bare; };
        form.show();
        form.OpenButton()->click();
        messages.Answers = {answer};
        form.RetrieveButton()->click();
        QCOMPARE(messages.Messages.size(), 1);
        QVERIFY(messages.Messages[0].Text.startsWith("The fits header does not carry the pixel size."));
        // No leaves 0 in the pixel field, to be typed over. Yes shows the settings' 4.63 in the
        // current locale.
        QCOMPARE(form.PixelEdit()->text(), fromSettings ? number(4.63) : QString("0"));
    }

    // A FITS header as capture programs write it, its pixel size a float widened to a
    // double, taken as retrieved (or replaced by a typed value): the focal length proposed
    // and the values stored on Yes, which reach the settings file at once. Expected values
    // by hand: focal = header pixel x 206.2648 / scale (the header's pixel is the binned
    // one), rounded; a typed pixel is the image's own (binning 1).
    void focalFromHeaderTable_data()
    {
        QTest::addColumn<QString>("xpixsz");
        QTest::addColumn<int>("binning");
        QTest::addColumn<QString>("typed");  // "" = as retrieved
        QTest::addColumn<double>("scale");
        QTest::addColumn<QString>("shown");  // the pixel size the assistant shows
        QTest::addColumn<int>("focal");
        QTest::addColumn<double>("storedPixel");
        // 7.52 x 206.2648 / 2 = 775.556
        QTest::newRow("7.52 float, binned 2") << "7.519999980926514" << 2 << "" << 2.0 << "3.76" << 776 << 3.76;
        QTest::newRow("7.52 float, unbinned") << "7.519999980926514" << 1 << "" << 2.0 << "7.52" << 776 << 7.52;
        QTest::newRow("7.52 exact, binned 2") << "7.52" << 2 << "" << 2.0 << "3.76" << 776 << 3.76;
        // 3.76 x 206.2648 / 1 = 775.556
        QTest::newRow("3.76 float, unbinned") << "3.759999990463257" << 1 << "" << 1.0 << "3.76" << 776 << 3.76;
        // 4.3 x 206.2648 / 1.5 = 591.292 (shown 4.3 / 3 = 1.43)
        QTest::newRow("4.3 float, binned 3") << "4.300000190734863" << 3 << "" << 1.5 << "1.43" << 591 << 4.3 / 3;
        // 2.4 x 206.2648 / 0.5 = 990.071
        QTest::newRow("2.4 float, unbinned") << "2.4000000953674316" << 1 << "" << 0.5 << "2.4" << 990 << 2.4;
        // typed 3.8 over a retrieved 3.76: 3.8 x 206.2648 / 1 = 783.806
        QTest::newRow("typed over binned 2") << "7.519999980926514" << 2 << "3.8" << 1.0 << "3.76" << 784 << 3.8;
    }

    void focalFromHeaderTable()
    {
        QFETCH(QString, xpixsz);
        QFETCH(int, binning);
        QFETCH(QString, typed);
        QFETCH(double, scale);
        QFETCH(QString, shown);
        QFETCH(int, focal);
        QFETCH(double, storedPixel);
        TSolverSetup setup;
        TScriptedMessageBox messages;
        // 387 and 9 are saved to the file first, so the file checks at the end see the values
        // written on Yes and not values that were there before.
        setup.Settings.FocalLength = 387;
        setup.Settings.PixelSize = 9;
        QVERIFY(setup.Settings.SaveToFile());
        const QString fits = setup.Path("header.fits");
        QVERIFY(TestData::WriteRandomStarField(fits, 200, 100, 10, 1,
                                               {"XPIXSZ  = " + xpixsz, "XBINNING= " + QString::number(binning)}));
        TSolveQueue queue(setup.Settings, &setup.Log, 1);
        TSettingsStore store(setup.Settings);
        TSettingsAssistantForm form(nullptr, store, queue);
        form.FileChooser = [&fits] { return fits; };
        form.LinkOpener = [](const QUrl&) {};
        form.show();
        form.OpenButton()->click();
        form.RetrieveButton()->click();
        QCOMPARE(form.PixelEdit()->text(), QLocale().toString(shown.toDouble()));
        if (!typed.isEmpty()) {
            // selectAll followed by typing replaces the retrieved value with the typed one.
            form.PixelEdit()->selectAll();
            QTest::keyClicks(form.PixelEdit(), QLocale().toString(typed.toDouble()));
        }
        form.LinkClick();
        QTest::keyClicks(form.ScaleEdit(), number(scale));
        // Yes stores the values, and OK answers the second message, which follows the storing.
        messages.Answers = {MsgResult::Yes, MsgResult::OK};
        form.CalcButton()->click();
        QCOMPARE(form.FocalLength(), focal);
        // The focal field and the first message both carry the rounded result.
        QCOMPARE(form.FocalEdit()->text(), QString::number(focal));
        QVERIFY(messages.Messages.value(0).Text.startsWith(QString("The actual focal length is %1 mm.").arg(focal)));
        QCOMPARE(setup.Settings.FocalLength, focal);
        // The stored pixel is the header value divided by binning, or the typed value; 1e-6 allows
        // for the float tail.
        QVERIFY(std::abs(setup.Settings.PixelSize - storedPixel) < 1e-6);
        // In the settings file already, while the program still runs.
        QSettings file(TProgramSettings::SettingsFilePath(), QSettings::IniFormat);
        QCOMPARE(file.value("Settings/FocalLength").toInt(), focal);
        QVERIFY(std::abs(file.value("Settings/PixelSize").toDouble() - storedPixel) < 1e-6);
    }

    // "..." chooses again at any step: what was taken from the first image is dropped.
    void anotherImageStartsAgain()
    {
        TSolverSetup setup;
        TScriptedMessageBox messages;
        const QString first = setup.Path("first.fits");
        const QString second = setup.Path("second.fits");
        QVERIFY(TestData::WriteRandomStarField(first, 200, 100, 10, 1, {"XPIXSZ  = 10.8", "XBINNING= 2"}));
        // The second image has binning 1 and a pixel of 3.8, so any value kept from the first
        // image would change the result.
        QVERIFY(TestData::WriteRandomStarField(second, 200, 100, 10, 2, {"XPIXSZ  = 3.8", "XBINNING= 1"}));
        TSolveQueue queue(setup.Settings, &setup.Log, 1);
        TSettingsStore store(setup.Settings);
        TSettingsAssistantForm form(nullptr, store, queue);
        QString chosen = first;
        form.FileChooser = [&chosen] { return chosen; };
        form.LinkOpener = [](const QUrl&) {};
        form.show();
        form.OpenButton()->click();
        form.RetrieveButton()->click();
        form.LinkClick();
        QVERIFY(form.StepEnabled(4));
        // After the link step the pixel field is read-only while Open is still enabled, so a new
        // image can be chosen at step 4.
        QVERIFY(form.PixelEdit()->isReadOnly());
        QVERIFY(form.OpenButton()->isEnabled());
        // Changing the captured variable makes the next Open return the second file.
        chosen = second;
        form.OpenButton()->click();
        QCOMPARE(form.FileEdit()->text(), second);
        // The retrieved 5.4 is cleared and the field is editable again. Steps 3 and 4 lock, and
        // Retrieve is offered for the new header.
        QVERIFY(form.PixelEdit()->text().isEmpty());
        QVERIFY(!form.PixelEdit()->isReadOnly());
        QVERIFY(!form.StepEnabled(3));
        QVERIFY(!form.StepEnabled(4));
        QVERIFY(form.RetrieveButton()->isEnabled());
        form.RetrieveButton()->click();
        QCOMPARE(form.PixelEdit()->text(), number(3.8));
        form.LinkClick();
        QTest::keyClicks(form.ScaleEdit(), number(1));
        messages.Answers = {MsgResult::No};
        form.CalcButton()->click();
        QCOMPARE(form.FocalLength(), 784);  // 3.8 x 206.2648 = 783.8, not the first image's binning 2
    }

    // The photograph with a wrong focal length in the settings: by the typed scale, and by
    // the blind solve here; stored only on Yes.
    void photographGivesItsFocalLength_data()
    {
        QTest::addColumn<bool>("findHere");
        QTest::addColumn<bool>("store");
        QTest::newRow("typed scale, stored") << false << true;
        QTest::newRow("typed scale, not stored") << false << false;
        QTest::newRow("found here, stored") << true << true;
    }

    void photographGivesItsFocalLength()
    {
        QFETCH(bool, findHere);
        QFETCH(bool, store);
        // Without the photograph from the test data, every row is skipped.
        if (photo_.isEmpty())
            QSKIP("../shared/testdata is absent");
        TSolverSetup setup;
        QVERIFY(setup.Ready);
        TScriptedMessageBox messages;
        setup.Settings.FocalLength = 1000;  // wrong: the photograph was not taken with it
        // 3.8 differs from the 9 typed below, so the No row can show that the settings' pixel size
        // was kept.
        setup.Settings.PixelSize = 3.8;
        TSolveQueue queue(setup.Settings, &setup.Log, 1);
        TSettingsStore settingsStore(setup.Settings);
        TSettingsAssistantForm form(nullptr, settingsStore, queue);
        QString shown;
        QUrl opened;
        // Each outside action is replaced: the file chooser returns the photograph, while ShowFile
        // and LinkOpener record what they are given.
        form.FileChooser = [this] { return photo_; };
        form.ShowFile = [&shown](const QString& path) { shown = path; };
        form.LinkOpener = [&opened](const QUrl& url) { opened = url; };
        form.show();
        form.OpenButton()->click();
        QVERIFY(!form.RetrieveButton()->isEnabled());  // a JPEG carries no pixel size
        // Typing the pixel size by hand unlocks step 3 without a header.
        QTest::keyClicks(form.PixelEdit(), number(PhotoPixel));
        QVERIFY(form.StepEnabled(3));

        if (findHere) {
            // The spy is made before the click, so an early end is still caught.
            QSignalSpy ended(&form, &TSettingsAssistantForm::scaleSearchEnded);
            form.FindScaleButton()->click();
            QVERIFY(form.Solving());
            // A blind solve of the photograph may take long, so the wait allows up to ten minutes.
            // The signal's first argument tells whether a scale was found.
            QVERIFY(ended.wait(600000));
            QCOMPARE(ended.first().first().toBool(), true);
            QVERIFY(!form.Solving());
            QVERIFY(form.StepEnabled(5));
            // Finding the scale here skips the link step: no page was opened, and step 5 is open
            // straight away.
            QVERIFY(opened.isEmpty());
            double scale = 0;
            QVERIFY(AssistantNumber(form.ScaleEdit()->text(), QLocale(), scale));
            // The scale must be within 1% of 6.75 "/px; on failure the edit text is printed.
            QVERIFY2(std::abs(scale / PhotoScale - 1) < 0.01, qPrintable(form.ScaleEdit()->text()));
        } else {
            form.LinkClick();
            // Following the link opens the public solving service's upload page and makes the
            // pixel field read-only.
            QCOMPARE(opened, QUrl("https://nova.astrometry.net/upload"));
            QVERIFY(form.PixelEdit()->isReadOnly());
            QVERIFY(form.StepEnabled(4));
            QTest::keyClicks(form.ScaleEdit(), number(PhotoScale));
        }
        QCOMPARE(setup.Settings.FocalLength, 1000);  // nothing stored yet
        // The first answer decides whether anything is stored. OK answers the message that follows
        // a Yes and goes unused on No.
        messages.Answers = {store ? MsgResult::Yes : MsgResult::No, MsgResult::OK};
        form.CalcButton()->click();
        // Within 1% of 275.02 mm. With a typed 6.75 the result is 9 x 206.2648 / 6.75 = 275.02,
        // rounded to 275.
        QVERIFY2(std::abs(form.FocalLength() / PhotoFocal - 1) < 0.01, qPrintable(QString::number(form.FocalLength())));
        QCOMPARE(form.FocalEdit()->text(), QString::number(form.FocalLength()));
        QVERIFY(messages.Messages[0].Text.startsWith(QString("The actual focal length is %1 mm.").arg(form.FocalLength())));
        // The form closes whichever answer is given.
        QVERIFY(!form.isVisible());
        if (store) {
            // On Yes, the focal length, the typed pixel size 9 and the photograph's path are
            // stored, and ShowFile receives the photograph.
            QCOMPARE(setup.Settings.FocalLength, form.FocalLength());
            QCOMPARE(setup.Settings.PixelSize, PhotoPixel);
            QCOMPARE(setup.Settings.LastFileName, photo_);
            QCOMPARE(shown, photo_);
            QCOMPARE(messages.Messages.size(), 2);
            QVERIFY(messages.Messages[1].Text.startsWith("Now, your Orvane should be able"));
        } else {
            // On No, the wrong 1000 and the settings' 3.8 stay, ShowFile is never called, and only
            // the focal length message is shown.
            QCOMPARE(setup.Settings.FocalLength, 1000);
            QCOMPARE(setup.Settings.PixelSize, 3.8);
            QVERIFY(shown.isEmpty());
            QCOMPARE(messages.Messages.size(), 1);
        }
    }

    // Abort during the blind solve: the solver ends, nothing changes; a bad scale is said.
    void abortAndBadInput()
    {
        TSolverSetup setup;
        QVERIFY(setup.Ready);
        TScriptedMessageBox messages;
        const QString busy = setup.Path("random.fits");
        // The solve of this 1600 x 1200 field must still be running when Abort is clicked below.
        QVERIFY(TestData::WriteRandomStarField(busy, 1600, 1200, 400, 3));
        const int focal = setup.Settings.FocalLength;
        TSolveQueue queue(setup.Settings, &setup.Log, 1);
        TSettingsStore store(setup.Settings);
        TSettingsAssistantForm form(nullptr, store, queue);
        form.FileChooser = [&busy] { return busy; };
        form.show();
        form.OpenButton()->click();
        QTest::keyClicks(form.PixelEdit(), "abc");  // the filter drops letters
        QVERIFY(form.PixelEdit()->text().isEmpty());
        // A lone decimal point gets through the filter but is no number. Find the scale here
        // therefore refuses with one message and starts no solve.
        form.PixelEdit()->setText(QLocale().decimalPoint());
        form.FindScaleButton()->click();
        QCOMPARE(messages.Messages.size(), 1);
        QCOMPARE(messages.Messages[0].Text, QString("Error getting pixel size numeric value"));
        QVERIFY(!form.Solving());

        form.PixelEdit()->setText(number(5));
        // The spy is made before the click, so the end of the search is not missed.
        QSignalSpy ended(&form, &TSettingsAssistantForm::scaleSearchEnded);
        form.FindScaleButton()->click();
        QVERIFY(form.Solving());
        // While solving, the same button reads Abort, and the second click below aborts.
        QCOMPARE(form.FindScaleButton()->text(), QString("Abort"));
        // Waits up to two minutes for a solver process under the setup's home, so the abort meets
        // a running process.
        QTRY_VERIFY_WITH_TIMEOUT(setup.ProcessesInHome() >= 1, 120000);
        form.FindScaleButton()->click();
        QVERIFY(ended.wait(30000));
        // false means the search ended without a scale.
        QCOMPARE(ended.first().first().toBool(), false);
        QCOMPARE(form.StatusText(), QString("Stopped"));
        QCOMPARE(form.FindScaleButton()->text(), QString("Find the scale here"));
        // No solver process is left after the abort, and the message count is still 1, so aborting
        // shows no message.
        QCOMPARE(setup.ProcessesInHome(), 0);  // ended with its solver
        QCOMPARE(messages.Messages.size(), 1);

        // A scale that is no number.
        form.LinkOpener = [](const QUrl&) {};
        form.LinkClick();
        // A scale that is only a decimal point is refused: the form stays open, and the focal
        // length in the settings is unchanged.
        form.ScaleEdit()->setText(QLocale().decimalPoint());
        form.CalcButton()->click();
        QCOMPARE(messages.Messages.last().Text, QString("Error getting scale numeric value"));
        QVERIFY(form.isVisible());
        QCOMPARE(setup.Settings.FocalLength, focal);
        // Rejects the dialog, so the test ends with the form closed.
        form.reject();
    }
};

QTEST_MAIN(TestSettingsAssistant)
#include "tst_settingsassistant.moc"
