// The application's message box in the windowed program: the buttons and icon of each
// flags value, and the value of the button the user presses.
#include "ui/platform/WidgetMessageBox.h"

#include <QApplication>
#include <QPushButton>
#include <QTimer>
#include <QtTest>

// Each test shows the real modal box. A zero-delay timer is queued before Show blocks, so it fires
// inside the box's own event loop, reads the active modal widget and presses a button or Escape,
// after which Show returns the answer.
class TestWidgetMessageBox : public QObject {
    Q_OBJECT
private slots:
    void answers_data();
    void answers();
    void lineBreaksAndEmptyCaption();
};

void TestWidgetMessageBox::answers_data()
{
    QTest::addColumn<int>("flags");
    QTest::addColumn<int>("icon");
    QTest::addColumn<QStringList>("buttons");
    QTest::addColumn<int>("press");  // QMessageBox::StandardButton, 0: Escape
    // The number Show or AppMessageBox must return for the pressed button: in these rows 1 for OK,
    // 2 for Cancel, 6 for Yes and 7 for No.
    QTest::addColumn<int>("result");

    // Plain ints rather than enum values, because QTest checks that each streamed value has
    // exactly the column's type.
    const int Yes = QMessageBox::Yes, No = QMessageBox::No, Ok = QMessageBox::Ok,
              Cancel = QMessageBox::Cancel;
    QTest::newRow("16 error, OK") << 16 << int(QMessageBox::Critical) << QStringList{"OK"} << Ok << 1;
    // Adding 4 to an icon value (16 to 20, 48 to 52, 64 to 68) turns the single OK into Yes and
    // No, while 1 gives OK and Cancel and 35 gives all three with the question icon.
    QTest::newRow("20 error, Yes") << 20 << int(QMessageBox::Critical) << QStringList{"Yes", "No"} << Yes << 6;
    QTest::newRow("36 question, No") << 36 << int(QMessageBox::Question) << QStringList{"Yes", "No"} << No << 7;
    // Escape with Yes and No answers No (7); with Cancel present, as in the last row, it answers
    // Cancel (2).
    QTest::newRow("36 question, Escape") << 36 << int(QMessageBox::Question) << QStringList{"Yes", "No"} << 0 << 7;
    QTest::newRow("48 exclamation, OK") << 48 << int(QMessageBox::Warning) << QStringList{"OK"} << Ok << 1;
    QTest::newRow("52 exclamation, Yes") << 52 << int(QMessageBox::Warning) << QStringList{"Yes", "No"} << Yes << 6;
    QTest::newRow("64 information, OK") << 64 << int(QMessageBox::Information) << QStringList{"OK"} << Ok << 1;
    QTest::newRow("68 information, No") << 68 << int(QMessageBox::Information) << QStringList{"Yes", "No"} << No << 7;
    QTest::newRow("0 plain, OK") << 0 << int(QMessageBox::NoIcon) << QStringList{"OK"} << Ok << 1;
    QTest::newRow("1 OK/Cancel, Cancel") << 1 << int(QMessageBox::NoIcon) << QStringList{"OK", "Cancel"} << Cancel << 2;
    QTest::newRow("35 Yes/No/Cancel, Escape") << 35 << int(QMessageBox::Question) << QStringList{"Yes", "No", "Cancel"} << 0 << 2;
}

void TestWidgetMessageBox::answers()
{
    QFETCH(int, flags);
    QFETCH(int, icon);
    QFETCH(QStringList, buttons);
    QFETCH(int, press);
    QFETCH(int, result);

    QStringList seenButtons;
    int seenIcon = -1;
    // Captures by reference: the locals outlive the lambda because Show only returns after the
    // lambda has pressed a button.
    QTimer::singleShot(0, [&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        QVERIFY(box);
        seenIcon = int(box->icon());
        for (QAbstractButton* b : box->buttons())
            seenButtons.append(b->text().remove('&'));
        if (press == 0)
            QTest::keyClick(box, Qt::Key_Escape);
        else
            QTest::mouseClick(box->button(QMessageBox::StandardButton(press)), Qt::LeftButton);
    });
    TWidgetMessageBox handler;
    QCOMPARE(handler.Show("Text", "Caption", flags), result);
    QCOMPARE(seenIcon, icon);
    // Both lists are sorted, so only which buttons appear is checked, not the order the box lays
    // them out in.
    std::sort(seenButtons.begin(), seenButtons.end());
    std::sort(buttons.begin(), buttons.end());
    QCOMPARE(seenButtons, buttons);
}

void TestWidgetMessageBox::lineBreaksAndEmptyCaption()
{
    // Row 187 expects the empty caption to be replaced by this application name.
    QApplication::setApplicationName("Orvane");
    QString text, title;
    QTimer::singleShot(0, [&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        QVERIFY(box);
        text = box->text();
        title = box->windowTitle();
        box->button(QMessageBox::Ok)->click();
    });
    TWidgetMessageBox handler;
    // AppMessageBox goes through the installed handler; it is cleared again before the handler
    // object goes out of scope.
    SetMessageBoxHandler(&handler);
    // Each "\r" must come out as "\n", a doubled one as a blank line.
    const int answer = AppMessageBox("Cannot create folder\r/x\r\rTry again.", "", 16);
    SetMessageBoxHandler(nullptr);
    QCOMPARE(answer, MsgResult::OK);
    QCOMPARE(text, QStringLiteral("Cannot create folder\n/x\n\nTry again."));
    QCOMPARE(title, QStringLiteral("Orvane"));
}

QTEST_MAIN(TestWidgetMessageBox)
#include "tst_widgetmessagebox.moc"
