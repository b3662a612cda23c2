// Typed angles read back: the texts the windows show and the ways people type them.
#include "astro/AngleParse.h"

#include <QtTest>

class TestAngleParse : public QObject {
    Q_OBJECT
private slots:
    void reads_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("ok");
        QTest::addColumn<double>("value");
        // Fields are degrees or hours, minutes and seconds: "2:30:36" is 2 + 30/60 + 36/3600 =
        // 2.51, and "10 00 30.6" is 10 + 30.6/3600 = 10.0085.
        QTest::newRow("blanks") << "02 30 00" << true << 2.5;
        QTest::newRow("colons") << "2:30:36" << true << 2.51;
        QTest::newRow("unit letters") << "2h30m36s" << true << 2.51;
        QTest::newRow("degree marks") << "37\u00B030'00\"" << true << 37.5;
        QTest::newRow("two fields") << "-5 15" << true << -5.25;
        QTest::newRow("decimal") << "-5.25" << true << -5.25;
        QTest::newRow("decimal comma") << "5,5" << true << 5.5;
        QTest::newRow("decimal seconds") << "10 00 30.6" << true << 10.0085;
        // The leading sign applies to the whole value even when the first field is zero, so 0
        // degrees 30 minutes becomes -0.5.
        QTest::newRow("sign on a zero degree") << "-00 30 00" << true << -0.5;
        QTest::newRow("plus sign") << "+45 30 00" << true << 45.5;
        QTest::newRow("surrounding blanks") << "  12  " << true << 12.0;
        QTest::newRow("empty") << "" << false << 0.0;
        QTest::newRow("sign only") << "-" << false << 0.0;
        QTest::newRow("letters") << "10 00 xx" << false << 0.0;
        // Minutes and seconds must stay below 60. Decimals are allowed only in the last field, at
        // most three fields are read, and a sign only at the front.
        QTest::newRow("minutes of 60") << "10 60 00" << false << 0.0;
        QTest::newRow("seconds of 75") << "10 00 75" << false << 0.0;
        QTest::newRow("decimals before the last field") << "10.5 30" << false << 0.0;
        QTest::newRow("four fields") << "1 2 3 4" << false << 0.0;
        QTest::newRow("a sign inside") << "10 -30" << false << 0.0;
    }
    void reads()
    {
        QFETCH(QString, text);
        QFETCH(bool, ok);
        QFETCH(double, value);
        // Starts from 123 so that a failed read can be seen to leave the output untouched.
        double read = 123;
        QCOMPARE(ParseSexagesimal(text, read), ok);
        if (ok)
            QVERIFY2(std::abs(read - value) < 1e-9, qPrintable(QString::number(read, 'f', 10)));
        else
            QCOMPARE(read, 123.0);  // left as it was
    }
};

QTEST_GUILESS_MAIN(TestAngleParse)
#include "tst_angleparse.moc"
