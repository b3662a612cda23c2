// The edit and the combo box as a user types into them: keys dropped by the filter, the
// capital that appears as the first key is released, and a refused value when the focus
// leaves.
#include "TestSupport.h"

#include "ui/controls/FilteredComboBox.h"
#include "ui/controls/FilteredEdit.h"

#include <QLineEdit>
#include <QSignalSpy>
#include <QVBoxLayout>
#include <QtTest>

class TestInputControls : public QObject {
    Q_OBJECT
private slots:
    void editTyping_data();
    void editTyping();
    void oneCapAsTheFirstKeyIsReleased();
    void caseFilterKeepsCaretAndSelection();
    void editFocusOut_data();
    void editFocusOut();
    void changingTheFilterClearsTextAndBounds();
    void comboTyping_data();
    void comboTyping();
    void comboRefusal_data();
    void comboRefusal();
};

namespace {

// A window with the control under test and a second control to move the focus to.
struct TFocusWindow {
    QWidget window;
    // other is declared after window, so it is destroyed first; otherwise window would delete it
    // as a child it does not own.
    QLineEdit other;
    explicit TFocusWindow(QWidget* control)
    {
        auto* layout = new QVBoxLayout(&window);
        // The window takes ownership of the control, so tests create it with new and never delete
        // it.
        control->setParent(&window);
        layout->addWidget(control);
        layout->addWidget(&other);
        window.show();
        // Makes the window active so setFocus gives the control real focus and a later focus
        // change produces a focus-out.
        QApplication::setActiveWindow(&window);
        control->setFocus(Qt::OtherFocusReason);
    }
    bool MoveFocusAway()
    {
        other.setFocus(Qt::TabFocusReason);
        // qWaitFor processes events until focus arrives or its timeout ends, returning false then,
        // which the callers verify.
        return QTest::qWaitFor([this] { return other.hasFocus(); });
    }
};

}  // namespace

void TestInputControls::editTyping_data()
{
    QTest::addColumn<int>("filter");
    QTest::addColumn<QString>("locale");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("shown");

    // Each typed key goes through the filter: refused keys are dropped and the rest are added,
    // e.g. "12a3" shows "123".
    QTest::newRow("number drops a letter") << int(chNumber) << "en_US" << "12a3" << "123";
    QTest::newRow("number drops a space") << int(chNumber) << "en_US" << "4 5" << "45";
    QTest::newRow("number drops the separator") << int(chNumber) << "it_IT" << "3,8" << "38";
    QTest::newRow("decimal keeps the locale's separator") << int(chDecimal) << "it_IT" << "3,8" << "3,8";
    QTest::newRow("decimal drops the other separator") << int(chDecimal) << "it_IT" << "3.8" << "38";
    QTest::newRow("decimal drops a letter") << int(chDecimal) << "en_US" << "7.4x" << "7.4";
    QTest::newRow("e-mail keeps everything") << int(chEMail) << "en_US" << "ann@ex.org" << "ann@ex.org";
    QTest::newRow("all caps") << int(chAllCaps) << "en_US" << "ngc 7000" << "NGC 7000";
}

void TestInputControls::editTyping()
{
    QFETCH(int, filter);
    QFETCH(QString, locale);
    QFETCH(QString, typed);
    QFETCH(QString, shown);
    auto* edit = new TFilteredEdit;
    edit->setLocale(QLocale(locale));
    edit->SetCharFilter(CharFilterType(filter));
    TFocusWindow window(edit);
    QTest::keyClicks(edit, typed);
    QCOMPARE(edit->text(), shown);
    // Backspace always passes.
    QTest::keyClick(edit, Qt::Key_Backspace);
    // Backspace removes the last character, e.g. "123" becomes "12".
    QCOMPARE(edit->text(), shown.left(shown.size() - 1));
}

void TestInputControls::oneCapAsTheFirstKeyIsReleased()
{
    auto* edit = new TFilteredEdit;
    edit->SetCharFilter(chOneCap);
    TFocusWindow window(edit);
    // The one-cap change comes on key release, not on press.
    QTest::keyPress(edit, Qt::Key_M, Qt::NoModifier);
    QCOMPARE(edit->text(), QStringLiteral("m"));  // not yet: the key is still down
    QTest::keyRelease(edit, Qt::Key_M, Qt::NoModifier);
    QCOMPARE(edit->text(), QStringLiteral("M"));
    // Later keys keep their case, so "ROSSI" stays upper case.
    QTest::keyClicks(edit, "ario ROSSI");
    QCOMPARE(edit->text(), QStringLiteral("Mario ROSSI"));
}

void TestInputControls::caseFilterKeepsCaretAndSelection()
{
    auto* edit = new TFilteredEdit;
    TFocusWindow window(edit);
    edit->setText(QStringLiteral("vega"));
    edit->SetCharFilter(chAllCaps);  // clears the text
    QTest::keyClicks(edit, "vega");
    QCOMPARE(edit->text(), QStringLiteral("VEGA"));
    // Typing in the middle: with the caret at 2, "x" is inserted and raised, giving "VEXGA" with
    // the caret just after the new letter.
    edit->setCursorPosition(2);
    QTest::keyClicks(edit, "x");
    QCOMPARE(edit->text(), QStringLiteral("VEXGA"));
    QCOMPARE(edit->cursorPosition(), 3);

    edit->SetCharFilter(chOneCap);
    QTest::keyClicks(edit, "deneb");
    edit->setSelection(1, 3);  // "ene"
    QTest::keyClick(edit, Qt::Key_Shift);  // a key released with the selection in place
    // After the release the first letter is raised while the selection of "ene" stays in place.
    QCOMPARE(edit->text(), QStringLiteral("Deneb"));
    QCOMPARE(edit->selectedText(), QStringLiteral("ene"));
}

void TestInputControls::editFocusOut_data()
{
    QTest::addColumn<int>("filter");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QVariant>("max");
    QTest::addColumn<bool>("refused");

    // On focus out a refused value emits valueRefused once; empty text is not refused.
    QTest::newRow("number within bounds") << int(chNumber) << "800" << QVariant(5000) << false;
    QTest::newRow("number above the bound") << int(chNumber) << "8000" << QVariant(5000) << true;
    QTest::newRow("empty number") << int(chNumber) << "" << QVariant(5000) << false;
    QTest::newRow("good e-mail") << int(chEMail) << "a@b.c" << QVariant() << false;
    QTest::newRow("e-mail ending with the at sign") << int(chEMail) << "ab@" << QVariant() << true;
}

void TestInputControls::editFocusOut()
{
    QFETCH(int, filter);
    QFETCH(QString, text);
    QFETCH(QVariant, max);
    QFETCH(bool, refused);
    auto* edit = new TFilteredEdit;
    edit->SetCharFilter(CharFilterType(filter));
    edit->MaxValue = max;
    TFocusWindow window(edit);
    // The spy counts only signals emitted after it is made.
    QSignalSpy spy(edit, &TFilteredEdit::valueRefused);
    edit->setText(text);
    QVERIFY(window.MoveFocusAway());
    QCOMPARE(spy.count(), refused ? 1 : 0);
    QCOMPARE(edit->text(), text);  // stays as typed either way
}

void TestInputControls::changingTheFilterClearsTextAndBounds()
{
    TFilteredEdit edit;
    edit.SetCharFilter(chNumber);
    edit.MinValue = 1;
    edit.MaxValue = 9;
    edit.setText(QStringLiteral("5"));
    edit.SetCharFilter(chNumber);  // the same filter changes nothing
    QCOMPARE(edit.text(), QStringLiteral("5"));
    QVERIFY(edit.MaxValue.isValid());
    // Switching to a different filter clears the text and both bounds; the combo follows the same
    // rule.
    edit.SetCharFilter(chDecimal);
    QCOMPARE(edit.text(), QString());
    QVERIFY(!edit.MinValue.isValid());
    QVERIFY(!edit.MaxValue.isValid());

    TFilteredComboBox combo;
    combo.SetCharFilter(chNumber);
    combo.MaxValue = 9;
    combo.setEditText(QStringLiteral("5"));
    combo.SetCharFilter(chDefault);
    QCOMPARE(combo.currentText(), QString());
    QVERIFY(!combo.MaxValue.isValid());
}

void TestInputControls::comboTyping_data()
{
    QTest::addColumn<int>("filter");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("shown");

    QTest::newRow("number drops letters") << int(chNumber) << "1x2y" << "12";
    QTest::newRow("decimal") << int(chDecimal) << "3.5a" << "3.5";
    // The combo's edit filters and raises letters as the edit does: "luminance" shows "Luminance".
    QTest::newRow("one cap") << int(chOneCap) << "luminance" << "Luminance";
    QTest::newRow("all caps") << int(chAllCaps) << "ha" << "HA";
}

void TestInputControls::comboTyping()
{
    QFETCH(int, filter);
    QFETCH(QString, typed);
    QFETCH(QString, shown);
    auto* combo = new TFilteredComboBox;
    combo->setLocale(QLocale(QStringLiteral("en_US")));
    combo->SetCharFilter(CharFilterType(filter));
    TFocusWindow window(combo);
    QTest::keyClicks(combo, typed);
    QCOMPARE(combo->currentText(), shown);
}

void TestInputControls::comboRefusal_data()
{
    QTest::addColumn<int>("filter");
    QTest::addColumn<QString>("errorText");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<bool>("refused");
    QTest::addColumn<bool>("boxShown");

    // With ExactListValue, chNumber accepts any number, while chDefault refuses text that is not
    // an item; a box with OK and the caption "Errore" appears only when ErrorText is not empty.
    QTest::newRow("number not in the list is accepted") << int(chNumber) << "Not a filter" << "1234" << false << false;
    QTest::newRow("an item") << int(chDefault) << "Not a filter" << "Ha" << false << false;
    QTest::newRow("not an item, with error text") << int(chDefault) << "Not a filter" << "Oiii" << true << true;
    QTest::newRow("not an item, no error text") << int(chDefault) << "" << "Oiii" << true << false;
    QTest::newRow("no item begins so") << int(chDefault) << "Not a filter" << "Hb" << true << true;
}

void TestInputControls::comboRefusal()
{
    QFETCH(int, filter);
    QFETCH(QString, errorText);
    QFETCH(QString, typed);
    QFETCH(bool, refused);
    QFETCH(bool, boxShown);
    TScriptedMessageBox box;
    auto* combo = new TFilteredComboBox;
    combo->addItems({"Luminance", "Ha", "100"});
    combo->SetCharFilter(CharFilterType(filter));
    combo->ExactListValue = true;
    combo->ErrorText = errorText;
    TFocusWindow window(combo);
    QSignalSpy spy(combo, &TFilteredComboBox::valueRefused);
    // After addItems the current item is "Luminance", so the edit text is cleared before typing.
    combo->setEditText(QString());
    QTest::keyClicks(combo, typed);
    QVERIFY(window.MoveFocusAway());
    QCOMPARE(spy.count(), refused ? 1 : 0);
    if (boxShown) {
        // The box appears after the focus change returns, so the check polls for it.
        QTRY_COMPARE(box.Messages.size(), 1);
        QCOMPARE(box.Messages.first().Text, errorText);
        QCOMPARE(box.Messages.first().Caption, QStringLiteral("Errore"));
        QCOMPARE(box.Messages.first().Flags, MsgFlags::OK);
    } else {
        QTest::qWait(20);  // a box would have been posted by now
        QCOMPARE(box.Messages.size(), 0);
    }
    // The typed text stays in the combo whether it is refused or not.
    QCOMPARE(combo->currentText(), typed);
}

QTEST_MAIN(TestInputControls)
#include "tst_inputcontrols.moc"
