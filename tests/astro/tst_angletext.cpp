// Texts of angles: sexagesimal degrees and hours, the rotation display, the half-turn
// shift and the compass quadrant.
#include "astro/AngleText.h"
#include "TestSupport.h"

#include <QLocale>
#include <QtTest>

#include <limits>

// A QtTest case: each private slot ending in _data fills a table, and the slot of the same name
// runs once per row, fetching the columns by the names given to addColumn.
class TstAngleText : public QObject {
    Q_OBJECT

private slots:
    void degToDms_data();
    void degToDms();
    void hoursToHms_data();
    void hoursToHms();
    void degToHms_data();
    void degToHms();
    void formatAngle_data();
    void formatAngle();
    void formatAngleUsesLocaleSeparator();
    void shiftHalfTurn_data();
    void shiftHalfTurn();
    void azimuthQuadrant_data();
    void azimuthQuadrant();
};

// Columns in the order DegToDMS takes them: the value in degrees, the sign letters, the
// separators, whether a non-negative value gets a leading '+', and whether degrees are padded to
// three digits.
void TstAngleText::degToDms_data()
{
    QTest::addColumn<double>("value");
    QTest::addColumn<QString>("signLetters");
    QTest::addColumn<QString>("separators");
    QTest::addColumn<bool>("plus");
    QTest::addColumn<bool>("threeDigits");
    QTest::addColumn<QString>("expected");

    // The compact form the mount pad takes apart: sign, then two digits per field.
    QTest::newRow("12.5 plus") << 12.5 << "" << "" << true << false << "+123000";
    // The sign comes first and the magnitude is split: -5.5 deg is 5 deg 30' 00", so the degrees
    // are zero-padded to "05" after the '-'.
    QTest::newRow("-5.5 plus") << -5.5 << "" << "" << true << false << "-053000";
    // The '-' still shows when the whole degrees are 0, so the sign cannot come from the degree
    // field alone.
    QTest::newRow("-0.5 plus") << -0.5 << "" << "" << true << false << "-003000";
    QTest::newRow("0.5 plus") << 0.5 << "" << "" << true << false << "+003000";
    QTest::newRow("0 plus") << 0.0 << "" << "" << true << false << "+000000";
    // Without the plus flag a negative value still gets '-'; a positive one gets no sign, as in
    // the 5.39 row.
    QTest::newRow("-12.5") << -12.5 << "" << "" << false << false << "-123000";
    // 0.99 deg = 3564" = 59' 24"; the binary 0.99 lies a hair below and must not show 23".
    QTest::newRow("-89.99 plus") << -89.99 << "" << "" << true << false << "-895924";
    // Rounded to the whole second shown, with carry into minutes and degrees.
    // 5.39 deg = 19404" = 5 deg 23' 24".
    QTest::newRow("5.39 rounds") << 5.39 << "" << "" << false << false << "052324";
    // 10.2 deg = 36720" = 10 deg 12' 00".
    QTest::newRow("10.2 rounds") << 10.2 << "" << "" << false << false << "101200";
    // 0.9999999 deg = 3599.9996" -> 3600" = 1 deg.
    QTest::newRow("0.9999999 carries into the degree") << 0.9999999 << "" << "" << false << false << "010000";
    // 12 deg 34' 59.9999" carries into the minute.
    QTest::newRow("59.9999 seconds carry") << (12 + 34 / 60.0 + 59.9999 / 3600) << "" << "::"
                                           << false << false << "12:35:00";
    // Rounding of a negative value mirrors the positive one: the same 5 deg 23' 24" as 5.39, with
    // the sign in front.
    QTest::newRow("-5.39 rounds") << -5.39 << "" << "" << true << false << "-052324";
    // -0.9999999 deg rounds to -1 deg 00' 00".
    QTest::newRow("-0.9999999 carries") << -0.9999999 << "" << "::" << false << false << "-01:00:00";
    // 0.25" rounds down.
    QTest::newRow("0.25 seconds") << (30 + 0.25 / 3600) << "" << "::" << false << false << "30:00:00";
    // 0.5" and more rounds up: 44' 59.6" -> 45' 00".
    QTest::newRow("59.6 seconds") << (7 + 44 / 60.0 + 59.6 / 3600) << "" << "::" << false << false
                                  << "07:45:00";
    // -0.0001 deg is -0.36", which rounds to 00" but keeps the '-', because the sign follows the
    // input and not the rounded fields.
    QTest::newRow("-0.0001") << -0.0001 << "" << "" << false << false << "-000000";
    // Three-digit degrees.
    QTest::newRow("3 digits 5.5") << 5.5 << "" << "" << false << true << "0053000";
    QTest::newRow("3 digits -5.5") << -5.5 << "" << "" << false << true << "-0053000";
    QTest::newRow("3 digits -12.5") << -12.5 << "" << "" << false << true << "-0123000";
    // All three degree digits are used once the value reaches them: 123.5 gives "123" "30" "00".
    QTest::newRow("3 digits -123.5") << -123.5 << "" << "" << false << true << "-1233000";
    QTest::newRow("3 digits 270.25 plus") << 270.25 << "" << "" << true << true << "+2701500";
    // The '-' stays in front of all three padded zeros.
    QTest::newRow("3 digits -0.5") << -0.5 << "" << "" << false << true << "-0003000";
    // Separators: split into three equal parts; two characters get a blank appended.
    QTest::newRow("colons") << 12.5 << "" << "::" << false << false << "12:30:00";
    QTest::newRow("colons -5.5") << -5.5 << "" << "::" << false << false << "-05:30:00";
    QTest::newRow("colons -0.25") << -0.25 << "" << "::" << false << false << "-00:15:00";
    QTest::newRow("dms") << 7.75 << "" << "dms" << false << false << "07d45m00s";
    // Only the first three separator characters are used; the fourth, '!', never appears.
    QTest::newRow("three of four characters") << 7.75 << "" << "dms!" << false << false << "07d45m00s";
    // 45.5125 deg is 163845", which is 45 deg 30' 45"; each blank follows its field.
    QTest::newRow("blanks") << 45.5125 << "" << "   " << false << false << "45 30 45";
    // Six characters split into three two-character parts, each a sign and a blank; the expected
    // text has no blank after the last part.
    QTest::newRow("degree signs") << 12.5 << "" << QStringLiteral("\u00B0 ' \" ") << false << false
                                  << QStringLiteral("12\u00B0 30' 00\"");
    // Sign letters: the first for >= 0, the second for < 0, after a blank.
    QTest::newRow("north") << 12.5 << "NS" << "" << false << false << "123000 N";
    // The letter goes with the sign: -12.5 keeps its '-' and also gets the second letter, 'S'.
    QTest::newRow("south") << -12.5 << "NS" << "" << false << false << "-123000 S";
    QTest::newRow("south near 0") << -0.5 << "NS" << "" << false << false << "-003000 S";
    // The plus flag and a sign letter combine: '+' in front, 'E' after the blank.
    QTest::newRow("east plus") << 12.5 << "EW" << "" << true << false << "+123000 E";
}

void TstAngleText::degToDms()
{
    QFETCH(double, value);
    QFETCH(QString, signLetters);
    QFETCH(QString, separators);
    QFETCH(bool, plus);
    QFETCH(bool, threeDigits);
    QFETCH(QString, expected);
    // The row's fields are passed to DegToDMS in the order the columns were added.
    QCOMPARE(DegToDMS(value, signLetters, separators, plus, threeDigits), expected);
}

// HoursToHMS has no plus or three-digit argument, so these rows have only value, letters and
// separators.
void TstAngleText::hoursToHms_data()
{
    QTest::addColumn<double>("hours");
    QTest::addColumn<QString>("signLetters");
    QTest::addColumn<QString>("separators");
    QTest::addColumn<QString>("expected");
    QTest::newRow("5.5") << 5.5 << "" << "" << "053000";
    QTest::newRow("0") << 0.0 << "" << "" << "000000";
    // 23.999 h = 86396.4 s = 23h 59m 56s.
    QTest::newRow("23.999") << 23.999 << "" << "" << "235956";
    // 5h 23m 23.9s rounds to 24s.
    QTest::newRow("23.9 s rounds") << (5 + 23 / 60.0 + 23.9 / 3600) << "" << "::" << "05:23:24";
    // 1h 59m 59.7s carries into the hour.
    QTest::newRow("carry into the hour") << (1 + 59 / 60.0 + 59.7 / 3600) << "" << "::" << "02:00:00";
    // 23h 59m 59.99s is 0h, never 24h.
    QTest::newRow("23:59:59.99 wraps") << (23 + 59 / 60.0 + 59.99 / 3600) << "" << "::" << "00:00:00";
    // 13.1795463 h: 0.1795463 h is 646.37 s, that is 10 min 46.37 s, shown as 46 s.
    QTest::newRow("hms") << 13.1795463 << "" << "hms" << "13h10m46s";
    QTest::newRow("colons") << 5.5 << "" << "::" << "05:30:00";
    // Non-negative hours take the first letter, 'E'.
    QTest::newRow("letter") << 5.5 << "EW" << "" << "053000 E";
}

void TstAngleText::hoursToHms()
{
    QFETCH(double, hours);
    QFETCH(QString, signLetters);
    QFETCH(QString, separators);
    QFETCH(QString, expected);
    QCOMPARE(HoursToHMS(hours, signLetters, separators), expected);
}

void TstAngleText::degToHms_data()
{
    QTest::addColumn<double>("degrees");
    QTest::addColumn<QString>("expected");
    // Degrees become hours at 15 deg per hour: 82.5 / 15 = 5.5 h, shown as 05:30:00.
    QTest::newRow("82.5") << 82.5 << "05:30:00";
    // 279.23473 / 15 = 18.61565 h; 0.61565 h is 36.939 min, and 0.939 min is 56.3 s, which rounds
    // to 56 s.
    QTest::newRow("279.23473 (Vega)") << 279.23473 << "18:36:56";
    // 359.99 deg = 23.999333 h = 23h 59m 57.6s.
    QTest::newRow("359.99") << 359.99 << "23:59:58";
    // 359.9999 deg = 86399.976 s rounds to 24h: shown as 0h.
    QTest::newRow("359.9999 wraps") << 359.9999 << "00:00:00";
}

void TstAngleText::degToHms()
{
    QFETCH(double, degrees);
    QFETCH(QString, expected);
    // An empty letter string and colon separators, so only the colon form is checked here.
    QCOMPARE(DegToHMS(degrees, QString(), QStringLiteral("::")), expected);
}

void TstAngleText::formatAngle_data()
{
    // Kind 1 shows the value itself, kind 2 shifts it by a half turn, and any other kind gives an
    // empty string.
    QTest::addColumn<int>("kind");
    QTest::addColumn<bool>("sexagesimal");
    QTest::addColumn<double>("value");
    QTest::addColumn<QString>("expected");
    // A value of exactly 0 gives "n/a" for both kinds, in decimal and sexagesimal form.
    QTest::newRow("0 kind 1") << 1 << false << 0.0 << "n/a";
    QTest::newRow("0 kind 2") << 2 << false << 0.0 << "n/a";
    QTest::newRow("0 kind 1 sexagesimal") << 1 << true << 0.0 << "n/a";
    QTest::newRow("0 kind 2 sexagesimal") << 2 << true << 0.0 << "n/a";
    QTest::newRow("kind 1 sexagesimal") << 1 << true << 12.5 << QStringLiteral("12\u00B0 30' 00\"");
    // Kind 2 adds the half turn before formatting: 12.5 + 180 = 192.5 deg, which is 192 deg 30'.
    QTest::newRow("kind 2 sexagesimal") << 2 << true << 12.5 << QStringLiteral("192\u00B0 30' 00\"");
    // -200 shifts to 160, the same value the shiftHalfTurn rows expect.
    QTest::newRow("kind 2 of -200") << 2 << true << -200.0 << QStringLiteral("160\u00B0 00' 00\"");
    QTest::newRow("kind 1 decimal") << 1 << false << 12.5 << QStringLiteral("12.50\u00B0");
    QTest::newRow("kind 1 decimal small") << 1 << false << 5.0 << QStringLiteral("5.00\u00B0");
    // The decimal form has two places: -87.256 rounds to -87.26.
    QTest::newRow("kind 1 decimal negative") << 1 << false << -87.256 << QStringLiteral("-87.26\u00B0");
    // -90.5 + 180 = 89.5 deg.
    QTest::newRow("kind 2 decimal") << 2 << false << -90.5 << QStringLiteral("89.50\u00B0");
    QTest::newRow("kind 2 of -180 is 0") << 2 << false << -180.0 << QStringLiteral("0.00\u00B0");
    QTest::newRow("other kind") << 3 << false << 12.5 << "";
    QTest::newRow("kind 0 sexagesimal") << 0 << true << 12.5 << "";
}

void TstAngleText::formatAngle()
{
    QFETCH(int, kind);
    QFETCH(bool, sexagesimal);
    QFETCH(double, value);
    QFETCH(QString, expected);
    // A default-constructed QLocale holds the current default, so it can be restored after the C
    // locale forces '.' as the decimal point.
    const QLocale previous;
    QLocale::setDefault(QLocale::c());
    const QString text = FormatAngle(kind, sexagesimal, value);
    QLocale::setDefault(previous);
    // The comparison comes after the restore because a failing QCOMPARE returns from the slot,
    // which would leave the C locale in force.
    QCOMPARE(text, expected);
}

void TstAngleText::formatAngleUsesLocaleSeparator()
{
    const QLocale previous;
    // A German locale uses a decimal comma; the sexagesimal form checked below does not change
    // with it.
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    const QString decimal = FormatAngle(1, false, 12.5);
    // 1.25 + 180 = 181.25, written with a comma.
    const QString shifted = FormatAngle(2, false, 1.25);
    const QString sexagesimal = FormatAngle(1, true, 12.5);
    QLocale::setDefault(previous);
    QCOMPARE(decimal, QStringLiteral("12,50\u00B0"));
    QCOMPARE(shifted, QStringLiteral("181,25\u00B0"));
    QCOMPARE(sexagesimal, QStringLiteral("12\u00B0 30' 00\""));
}

void TstAngleText::shiftHalfTurn_data()
{
    QTest::addColumn<double>("angle");
    QTest::addColumn<double>("expected");
    // Non-negative angles gain 180 with no wrap, so 200 becomes 380; the negative rows (-90 to 90,
    // -180 to 0, -200 to 160, -359 to 1) all land in 0..180.
    QTest::newRow("0") << 0.0 << 180.0;
    QTest::newRow("170") << 170.0 << 350.0;
    QTest::newRow("200 not wrapped") << 200.0 << 380.0;
    QTest::newRow("-90") << -90.0 << 90.0;
    QTest::newRow("-180") << -180.0 << 0.0;
    QTest::newRow("-200") << -200.0 << 160.0;
    QTest::newRow("-359") << -359.0 << 1.0;
}

void TstAngleText::shiftHalfTurn()
{
    QFETCH(double, angle);
    QFETCH(double, expected);
    QCOMPARE(ShiftHalfTurn(angle), expected);
}

void TstAngleText::azimuthQuadrant_data()
{
    QTest::addColumn<double>("azimuth");
    QTest::addColumn<QString>("expected");
    // The quadrants are half-open: [0, 90) NE, [90, 180) SE, [180, 270) SW, [270, 360) NW.
    QTest::newRow("0") << 0.0 << "NE";
    QTest::newRow("89.999") << 89.999 << "NE";
    QTest::newRow("90") << 90.0 << "SE";
    QTest::newRow("179.9") << 179.9 << "SE";
    QTest::newRow("180") << 180.0 << "SW";
    QTest::newRow("270") << 270.0 << "NW";
    QTest::newRow("359.99") << 359.99 << "NW";
    // 360, negative azimuths and NaN fall outside every quadrant and give an empty string.
    QTest::newRow("360") << 360.0 << "";
    QTest::newRow("-0.1") << -0.1 << "";
    QTest::newRow("not a number") << std::numeric_limits<double>::quiet_NaN() << "";
}

void TstAngleText::azimuthQuadrant()
{
    QFETCH(double, azimuth);
    QFETCH(QString, expected);
    QCOMPARE(AzimuthQuadrant(azimuth), expected);
}

// Generates a main that runs the slots without a GUI application; the .moc include that follows is
// needed because the Q_OBJECT class is declared in this .cpp file.
QTEST_GUILESS_MAIN(TstAngleText)
#include "tst_angletext.moc"
