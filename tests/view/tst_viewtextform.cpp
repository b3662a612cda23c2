// The text viewer: lines given by the caller shown as they are, or the usage notes, which
// are translated like any design text.
#include "TranslationFixture.h"

#include "ui/view/ViewTextForm.h"

#include <QFontInfo>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QtTest>

class TestViewTextForm : public QObject {
    Q_OBJECT
private slots:
    void showsTheGivenLines();
    void usageNotesAreTranslated();
    void usageNotesTellEveryCommandLineMode_data();
    void usageNotesTellEveryCommandLineMode();
};

void TestViewTextForm::showsTheGivenLines()
{
    TTranslationFixture f;
    // A translation for "Memo" is stored and its language selected. Given lines that were
    // translated would therefore be replaced, and the check shows they are not.
    QVERIFY(f.Store("ViewTextForm", 1040, "Memo", "Note d'uso"));
    f.settings->LanguageId = 1040;
    // The empty last line makes the joined text end with a newline, which must survive.
    const QStringList lines = {"solve-field --config x stars.fit", "  field center: (RA,Dec) = (83.8, -5.4)", ""};
    TViewTextForm form(nullptr, lines, "Solver log", *f.settings);
    form.show();
    QCOMPARE(form.windowTitle(), QStringLiteral("Solver log"));
    QCOMPARE(form.Memo()->toPlainText(), lines.join('\n'));
    QVERIFY(QFontInfo(form.Memo()->font()).fixedPitch());
    QVERIFY(form.Memo()->isReadOnly());
    QCOMPARE(form.Memo()->lineWrapMode(), QPlainTextEdit::NoWrap);
    QCOMPARE(form.Memo()->horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
    QCOMPARE(form.Memo()->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
    // The lines are data: never collected, so no translation replaces them.
    QCOMPARE(form.Translator()->Translation().Find("Memo"), -1);
    // Closing and showing again must keep the given lines rather than reload another text.
    form.close();
    form.show();
    QCOMPARE(form.Memo()->toPlainText(), lines.join('\n'));
}

void TestViewTextForm::usageNotesAreTranslated()
{
    TTranslationFixture f;
    {
        // Without lines (nullopt) and with an empty caption, the form shows its usage notes.
        TViewTextForm english(nullptr, std::nullopt, QString(), *f.settings);
        english.show();
        QCOMPARE(english.Memo()->toPlainText(), TViewTextForm::UsageText());
        TTranslationTable& table = english.Translator()->Translation();
        // The usage notes are collected for translation as a text-kind row named "Memo".
        QVERIFY(table.Find("Memo") >= 0);
        QCOMPARE(table.Row(table.Find("Memo")).Type, int(tkText));
    }
    QVERIFY(f.Store("ViewTextForm", 1040, "Memo", "Come usare Orvane"));
    QVERIFY(f.Store("ViewTextForm", 1040, "Caption", "Uso di Orvane"));
    // After both rows are stored for language 1040 and that language is selected, the translated
    // text and caption replace the usage notes and title.
    f.settings->LanguageId = 1040;
    TViewTextForm italian(nullptr, std::nullopt, QString(), *f.settings);
    italian.show();
    QCOMPARE(italian.Memo()->toPlainText(), QStringLiteral("Come usare Orvane"));
    QCOMPARE(italian.windowTitle(), QStringLiteral("Uso di Orvane"));
}

void TestViewTextForm::usageNotesTellEveryCommandLineMode_data()
{
    QTest::addColumn<QString>("text");
    QTest::newRow("solve a file") << "orvane /solvefile IMAGE RESULT [FOCAL [PIXEL [RA [DEC [RADIUS]]]]]";
    QTest::newRow("camera and mount") << "orvane /solve";
    QTest::newRow("settings only") << "orvane /sfsettings";
    QTest::newRow("index wizard only") << "orvane /sfindex";
    QTest::newRow("stop") << "orvane /stop";
    QTest::newRow("result on success") << "OK, then the right ascension";
    QTest::newRow("result on failure") << "or ERROR, then the reason";
    QTest::newRow("desktop button") << "\"Plate solve\"";
    QTest::newRow("camera button") << "\"Click & Plate solve\"";
}

void TestViewTextForm::usageNotesTellEveryCommandLineMode()
{
    QFETCH(QString, text);
    // The fetched text is also the failure message, so a missing line is named in the output.
    QVERIFY2(TViewTextForm::UsageText().contains(text), qPrintable(text));
}

QTEST_MAIN(TestViewTextForm)
#include "tst_viewtextform.moc"
