// The rules of the input controls without a screen: which keys a filter lets through,
// the letter-case filter, the e-mail rule and the value check made on leaving a field.
#include "controls/CharFilter.h"
#include "controls/StringCaps.h"

#include <QDate>
#include <QtTest>

// Each check slot is paired with a _data slot that fills a table with one named row per case;
// QtTest runs the check once per row, and the check reads the columns by name with QFETCH.
class TestCharFilter : public QObject {
    Q_OBJECT
private slots:
    void keyFilter_data();
    void keyFilter();
    void caseFilter_data();
    void caseFilter();
    void eMail_data();
    void eMail();
    void value_data();
    void value();
    void comboValue_data();
    void comboValue();
};

void TestCharFilter::keyFilter_data()
{
    // The filter goes into the table as an int and is cast back to CharFilterType by the check, so
    // every filter kind can share one column.
    QTest::addColumn<int>("filter");
    QTest::addColumn<QString>("locale");
    QTest::addColumn<QChar>("key");
    QTest::addColumn<bool>("passes");

    // chNumber lets digits through but refuses the decimal point and the minus sign, so fractions
    // and signs cannot be typed key by key, whatever the locale.
    QTest::newRow("number digit") << int(chNumber) << "en_US" << QChar(u'7') << true;
    QTest::newRow("number letter a") << int(chNumber) << "en_US" << QChar(u'a') << false;
    QTest::newRow("number space") << int(chNumber) << "en_US" << QChar(u' ') << false;
    QTest::newRow("number decimal point") << int(chNumber) << "en_US" << QChar(u'.') << false;
    QTest::newRow("number minus") << int(chNumber) << "en_US" << QChar(u'-') << false;
    // The control keys backspace (8), tab (9), return (13) and escape (27) pass under chNumber;
    // backspace also passes under chDecimal.
    QTest::newRow("number backspace") << int(chNumber) << "en_US" << QChar(8) << true;
    QTest::newRow("number tab") << int(chNumber) << "en_US" << QChar(9) << true;
    QTest::newRow("number return") << int(chNumber) << "en_US" << QChar(13) << true;
    QTest::newRow("number escape") << int(chNumber) << "en_US" << QChar(27) << true;
    QTest::newRow("decimal digit") << int(chDecimal) << "en_US" << QChar(u'0') << true;
    QTest::newRow("decimal letter a") << int(chDecimal) << "en_US" << QChar(u'a') << false;
    QTest::newRow("decimal space") << int(chDecimal) << "en_US" << QChar(u' ') << false;
    // The separator accepted depends on the locale passed in: en_US takes the point and refuses
    // the comma, it_IT does the reverse, so the same key gives opposite answers.
    QTest::newRow("decimal point, en") << int(chDecimal) << "en_US" << QChar(u'.') << true;
    QTest::newRow("decimal comma, en") << int(chDecimal) << "en_US" << QChar(u',') << false;
    QTest::newRow("decimal comma, it") << int(chDecimal) << "it_IT" << QChar(u',') << true;
    QTest::newRow("decimal point, it") << int(chDecimal) << "it_IT" << QChar(u'.') << false;
    QTest::newRow("decimal backspace") << int(chDecimal) << "it_IT" << QChar(8) << true;
    // These rows show that chOneCap, chEMail and chDefault do not block ordinary characters at the
    // key level.
    QTest::newRow("one cap letter") << int(chOneCap) << "en_US" << QChar(u'x') << true;
    QTest::newRow("e-mail at") << int(chEMail) << "en_US" << QChar(u'@') << true;
    QTest::newRow("default anything") << int(chDefault) << "en_US" << QChar(u'%') << true;
}

void TestCharFilter::keyFilter()
{
    QFETCH(int, filter);
    QFETCH(QString, locale);
    QFETCH(QChar, key);
    QFETCH(bool, passes);
    // The locale is built from its name in each row, so the result does not depend on the locale
    // of the machine running the test.
    QCOMPARE(CharFilter::KeyPasses(CharFilterType(filter), key, QLocale(locale)), passes);
}

void TestCharFilter::caseFilter_data()
{
    QTest::addColumn<int>("filter");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("shown");

    // chOneCap raises only the first character of the whole text and leaves the rest as typed:
    // "mARIO" keeps its capitals, and in "mario RoSSI" the second word gets no new capital.
    QTest::newRow("one cap, first key") << int(chOneCap) << "m" << "M";
    QTest::newRow("one cap, later capitals stay") << int(chOneCap) << "mario RoSSI" << "Mario RoSSI";
    QTest::newRow("one cap, rest not lowered") << int(chOneCap) << "mARIO" << "MARIO";
    QTest::newRow("one cap, empty") << int(chOneCap) << "" << "";
    // Accented first letters are raised too: "élodie" becomes "Élodie".
    QTest::newRow("one cap, accented") << int(chOneCap) << "élodie" << "Élodie";
    QTest::newRow("all caps") << int(chAllCaps) << "ngc 2264b" << "NGC 2264B";
    // chFirstCap raises the first letter of every word; chFirstCapCong does the same except for
    // linking words such as "della", which stay lower unless they start the text, as "Di Vittorio"
    // shows.
    QTest::newRow("first cap, every word") << int(chFirstCap) << "monte della luna" << "Monte Della Luna";
    QTest::newRow("first cap cong, linking words") << int(chFirstCapCong) << "monte della luna" << "Monte della Luna";
    QTest::newRow("first cap cong, leading word") << int(chFirstCapCong) << "di vittorio" << "Di Vittorio";
    // Filters that do not change case return the text untouched.
    QTest::newRow("default unchanged") << int(chDefault) << "mixed Case" << "mixed Case";
    QTest::newRow("number unchanged") << int(chNumber) << "abc" << "abc";
    QTest::newRow("e-mail unchanged") << int(chEMail) << "ann@example.org" << "ann@example.org";
}

void TestCharFilter::caseFilter()
{
    QFETCH(int, filter);
    QFETCH(QString, typed);
    QFETCH(QString, shown);
    QCOMPARE(TStringCaps::Filter(typed, CharFilterType(filter)), shown);
}

void TestCharFilter::eMail_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("valid");

    // Taken together, the rows require one at sign that is neither first nor last, at least one
    // full stop after it that is not the only one right after it, no final full stop and no comma;
    // "a@.b.c" passes because a later full stop is enough.
    QTest::newRow("letter at letter dot letter") << "a@b.c" << true;
    QTest::newRow("ordinary address") << "ann.smith@example.org" << true;
    QTest::newRow("starts with the at sign") << "@b.c" << false;
    QTest::newRow("ends with the at sign") << "ab.c@" << false;
    QTest::newRow("second at sign") << "a@b@c.d" << false;
    QTest::newRow("only full stop right after the at sign") << "a@.bc" << false;
    QTest::newRow("full stop right after, another later") << "a@.b.c" << true;
    QTest::newRow("ends with a full stop") << "a@b.c." << false;
    QTest::newRow("contains a comma") << "a,b@c.d" << false;
    QTest::newRow("no at sign") << "ab.cd" << false;
    QTest::newRow("no full stop after the at sign") << "a.b@cd" << false;
}

void TestCharFilter::eMail()
{
    QFETCH(QString, text);
    QFETCH(bool, valid);
    QCOMPARE(CharFilter::EMailIsValid(text), valid);
    // The same rows go through ValueIsValid with chEMail and no bounds, so the check made on
    // leaving a field must agree with EMailIsValid.
    QCOMPARE(CharFilter::ValueIsValid(text, chEMail, QVariant(), QVariant()), valid);
}

void TestCharFilter::value_data()
{
    QTest::addColumn<int>("filter");
    QTest::addColumn<QString>("locale");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QVariant>("min");
    QTest::addColumn<QVariant>("max");
    QTest::addColumn<bool>("valid");

    // An invalid QVariant as min or max means no bound on that side, as "-40" with only a maximum
    // of 5 shows.
    const QVariant none;
    // Empty text passes even with bounds 1 to 5, so a blank field is not refused.
    QTest::newRow("empty always valid") << int(chNumber) << "en_US" << "" << QVariant(1) << QVariant(5) << true;
    QTest::newRow("number") << int(chNumber) << "en_US" << "800" << none << none << true;
    QTest::newRow("number, not a number") << int(chNumber) << "en_US" << "8o0" << none << none << false;
    QTest::newRow("number, decimal") << int(chNumber) << "en_US" << "3.8" << none << none << false;
    // Bounds are inclusive: with 1 and 5, "1" and "5" pass while "0" and "6" fail.
    QTest::newRow("number at the lower bound") << int(chNumber) << "en_US" << "1" << QVariant(1) << QVariant(5) << true;
    QTest::newRow("number at the upper bound") << int(chNumber) << "en_US" << "5" << QVariant(1) << QVariant(5) << true;
    QTest::newRow("number below") << int(chNumber) << "en_US" << "0" << QVariant(1) << QVariant(5) << false;
    QTest::newRow("number above") << int(chNumber) << "en_US" << "6" << QVariant(1) << QVariant(5) << false;
    QTest::newRow("number, only a maximum") << int(chNumber) << "en_US" << "-40" << none << QVariant(5) << true;
    QTest::newRow("decimal, en") << int(chDecimal) << "en_US" << "3.8" << none << none << true;
    // The text is parsed with the given locale: "3,8" fails under en_US but passes under it_IT,
    // and "10,5" read as 10.5 is above the maximum of 10.
    QTest::newRow("decimal, comma in en") << int(chDecimal) << "en_US" << "3,8" << QVariant(0) << QVariant(10) << false;
    QTest::newRow("decimal, it") << int(chDecimal) << "it_IT" << "3,8" << none << none << true;
    QTest::newRow("decimal above, it") << int(chDecimal) << "it_IT" << "10,5" << QVariant(0) << QVariant(10) << false;
    QTest::newRow("decimal, letters") << int(chDecimal) << "en_US" << "abc" << none << none << false;
    // Dates are read as yyyy-MM-dd: a nine-character text fails, so does a day that does not
    // exist, and a QDate bound is compared with the parsed date (1 March 2024 is before the 1
    // April minimum).
    QTest::newRow("date, ISO") << int(chDate) << "en_US" << "2024-03-01" << none << none << true;
    QTest::newRow("date, nine characters") << int(chDate) << "en_US" << "2024-03-1" << none << none << false;
    QTest::newRow("date, impossible day") << int(chDate) << "en_US" << "2024-02-30" << none << none << false;
    QTest::newRow("date before the bound") << int(chDate) << "en_US" << "2024-03-01"
                                           << QVariant(QDate(2024, 4, 1)) << none << false;
    QTest::newRow("default anything") << int(chDefault) << "en_US" << "whatever" << none << none << true;
}

void TestCharFilter::value()
{
    QFETCH(int, filter);
    QFETCH(QString, locale);
    QFETCH(QString, text);
    QFETCH(QVariant, min);
    QFETCH(QVariant, max);
    QFETCH(bool, valid);
    QCOMPARE(CharFilter::ValueIsValid(text, CharFilterType(filter), min, max, QLocale(locale)), valid);
}

void TestCharFilter::comboValue_data()
{
    QTest::addColumn<int>("filter");
    QTest::addColumn<bool>("exactList");
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("valid");

    // With exactList, chNumber checks the text as a number and does not need it among the items
    // ("1234" passes, "12a" fails); other filters need an item matched exactly, letter case
    // included; with exactList false free text passes.
    QTest::newRow("number not among the items") << int(chNumber) << true << "1234" << true;
    QTest::newRow("number, letters") << int(chNumber) << true << "12a" << false;
    QTest::newRow("default, an item") << int(chDefault) << true << "Luminance" << true;
    QTest::newRow("default, letter case differs") << int(chDefault) << true << "luminance" << false;
    QTest::newRow("default, not an item") << int(chDefault) << true << "Red" << false;
    QTest::newRow("default, free text allowed") << int(chDefault) << false << "Red" << true;
    QTest::newRow("all caps, not an item") << int(chAllCaps) << true << "RED" << false;
    // Empty text passes even when the list must be matched exactly.
    QTest::newRow("empty") << int(chDefault) << true << "" << true;
}

void TestCharFilter::comboValue()
{
    QFETCH(int, filter);
    QFETCH(bool, exactList);
    QFETCH(QString, text);
    QFETCH(bool, valid);
    // The items mix words and numbers; "1234" is not among them, which is what the chNumber rows
    // rely on.
    const QStringList items = {"Luminance", "Ha", "100", "200"};
    QCOMPARE(CharFilter::ComboValueIsValid(text, CharFilterType(filter), QVariant(), QVariant(),
                                           exactList, items, QLocale(QStringLiteral("en_US"))),
             valid);
}

// QTEST_GUILESS_MAIN runs the tests under a QCoreApplication, since no widget is created here.
QTEST_GUILESS_MAIN(TestCharFilter)
#include "tst_charfilter.moc"
