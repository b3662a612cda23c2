// The service table form and the JSON reader under it: repeated pair names kept, the exact
// URL encoding, and every malformed input refused with a reason instead of a crash.
#include "service/JsonPullReader.h"
#include "service/ServiceTable.h"

#include <QtTest>

class TServiceTableTest : public QObject {
    Q_OBJECT
private slots:
    void encodingKeepsTheListedCharacters()
    {
        // Worked by hand from the escape set: letters, digits and !$'()*-.@_ stay, a blank is
        // "+", everything else is %XX per UTF-8 byte (e = C3 A8, euro sign = E2 82 AC).
        QCOMPARE(ServiceUrlEncode(QStringLiteral("Az09!$'()*-.@_")), QByteArray("Az09!$'()*-.@_"));
        // Each listed character becomes its own %XX (slash, plus, percent, quote), and only the
        // blank turns into "+", so a literal "+" has to be escaped to stay apart from an encoded
        // blank.
        QCOMPARE(ServiceUrlEncode(QStringLiteral("a b/c+d%\"")), QByteArray("a+b%2Fc%2Bd%25%22"));
        // CR and LF are not in the kept set, so they come out as %0D%0A, and a non-ASCII letter
        // gives one %XX per UTF-8 byte: two for the accented e, three for the euro sign.
        QCOMPARE(ServiceUrlEncode(QString::fromUtf8("Perch\u00e8 \u20ac\r\n")),
                 QByteArray("Perch%C3%A8+%E2%82%AC%0D%0A"));
        QString text;
        // Decoding accepts lowercase hex (%e2%82%ac) as well as uppercase, turns "+" back into a
        // blank, writes the result through the reference argument and returns whether it worked.
        QVERIFY(ServiceUrlDecode("Perch%C3%A8+%e2%82%ac", text));
        QCOMPARE(text, QString::fromUtf8("Perch\u00e8 \u20ac"));
    }

    // Every row must fail to decode: an escape cut short, a non-hex digit, or bytes that are well
    // formed as escapes but do not form valid UTF-8 once unescaped.
    void decodingRefusesMalformedText_data()
    {
        QTest::addColumn<QByteArray>("encoded");
        QTest::newRow("percent at the end") << QByteArray("abc%");
        QTest::newRow("one hex digit") << QByteArray("abc%4");
        QTest::newRow("not hex") << QByteArray("%G1");
        // C3 opens a two-byte sequence, but 28 is not a continuation byte, so the UTF-8 check has
        // to refuse it after the percent escapes themselves parsed.
        QTest::newRow("not UTF-8") << QByteArray("%C3%28");
        QTest::newRow("lone continuation") << QByteArray("%80");
    }
    void decodingRefusesMalformedText()
    {
        QFETCH(QByteArray, encoded);
        // The output is preset so the check below shows that a refused decode leaves the caller's
        // string untouched rather than half-written.
        QString text = QStringLiteral("unchanged");
        QVERIFY(!ServiceUrlDecode(encoded, text));
        QCOMPARE(text, QStringLiteral("unchanged"));
    }

    // Each "Values" pair is one row, so the reader has to keep repeated names in document order; a
    // JSON object map keyed by name would leave only one row.
    void repeatedValuesPairsAreRowsInOrder()
    {
        const QByteArray json = "{\"Fields\":[\"Form\",\"Control\",\"Text\"],\n            \"Values\":[\"MainORVSForm\",\"Caption\",\"Risolvi+%C3%A8\"],\n            \"Values\":[\"MainORVSForm\",\"OkButton\",\"OK\"],\n            \"Values\":[\"SettingsForm\",\"Caption\",\"Impostazioni\"]}";
        const TExpected<TServiceTable> table = ParseServiceTable(json);
        QVERIFY2(table.Ok(), qPrintable(table.Error()));
        QCOMPARE(table->Fields, (QStringList{"Form", "Control", "Text"}));
        QCOMPARE(table->Rows.size(), 3);
        // Cells are URL-decoded after JSON decoding: "Risolvi+%C3%A8" becomes "Risolvi è", with
        // "+" read as a blank.
        QCOMPARE(table->Rows[0][2], QString::fromUtf8("Risolvi \u00e8"));
        QCOMPARE(table->Rows[2][0], QStringLiteral("SettingsForm"));
        // The header is the first pair whatever its name.
        const TExpected<TServiceTable> other = ParseServiceTable("{\"Cols\":[\"A\"],\"Values\":[\"1\"]}");
        QVERIFY(other.Ok());
        QCOMPARE(other->Fields, QStringList{"A"});
    }

    void writtenTablesReadBackUnchanged()
    {
        TServiceTable table;
        table.Fields = {QStringLiteral("Form"), QStringLiteral("Control"), QStringLiteral("Text")};
        // The third cell mixes quotes, a backslash, non-Latin letters, CR LF TAB, "+" and "%", so
        // it needs both JSON escaping and URL encoding; the second row ends in an empty QString to
        // show that an empty cell survives.
        table.Rows = {{QStringLiteral("A"), QStringLiteral("B"), QString::fromUtf8("\"q\" \\ \u65e5\u672c \r\n\t+%")},
                      {QStringLiteral("A"), QStringLiteral("C"), QString()}};
        const QByteArray json = WriteServiceTable(table);
        // The count is taken on the raw text: the writer must emit one "Values" pair per row, here
        // two.
        QCOMPARE(json.count("\"Values\":"), 2);
        const TExpected<TServiceTable> back = ParseServiceTable(json);
        QVERIFY2(back.Ok(), qPrintable(back.Error()));
        // The whole table is compared after the round trip, so any cell changed by escaping or
        // encoding fails here.
        QCOMPARE(*back, table);
    }

    void numbersAndBooleansAreCellTexts()
    {
        const TExpected<TServiceTable> table =
            ParseServiceTable("{\"Fields\":[\"a\",\"b\",\"c\"],\"Values\":[12,true,false]}");
        QVERIFY(table.Ok());
        // A number keeps its digits as text, and booleans become capitalised "True"/"False" rather
        // than JSON's lowercase spelling.
        QCOMPARE(table->Rows[0], (QStringList{"12", "True", "False"}));
    }

    // Each row pairs a malformed input with a fragment that the error text must contain, ignoring
    // case, so the test pins the reason and not only the failure.
    void malformedTablesAreRefused_data()
    {
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<QString>("reason");
        QTest::newRow("empty") << QByteArray("") << "Empty text";
        QTest::newRow("truncated") << QByteArray("{\"Fields\":[\"a\",\"b\"],\"Values\":[\"1\",") << "Unexpected end";
        QTest::newRow("truncated string") << QByteArray("{\"Fields\":[\"a\",\"b\"],\"Values\":[\"1\",\"2") << "Unterminated";
        // The row has fewer cells than the header has names; the message gives both counts.
        QTest::newRow("missing cell") << QByteArray("{\"Fields\":[\"a\",\"b\"],\"Values\":[\"1\"]}") << "1 cells for 2";
        QTest::newRow("extra cell") << QByteArray("{\"Fields\":[\"a\"],\"Values\":[\"1\",\"2\"]}") << "2 cells for 1";
        QTest::newRow("no columns") << QByteArray("{\"Fields\":[]}") << "no column";
        QTest::newRow("no header") << QByteArray("{}") << "no column names";
        QTest::newRow("row not a list") << QByteArray("{\"Fields\":[\"a\"],\"Values\":\"1\"}") << "not a list";
        QTest::newRow("null cell") << QByteArray("{\"Fields\":[\"a\"],\"Values\":[null]}") << "not a text";
        QTest::newRow("nested cell") << QByteArray("{\"Fields\":[\"a\"],\"Values\":[[\"x\"]]}") << "not a text";
        QTest::newRow("bad escape") << QByteArray("{\"Fields\":[\"a\\q\"]}") << "Unknown escape";
        // A high surrogate with no low surrogate after it cannot form a character.
        QTest::newRow("lone surrogate") << QByteArray("{\"Fields\":[\"\\ud800\"]}") << "surrogate";
        QTest::newRow("invalid UTF-8") << QByteArray("{\"Fields\":[\"\xC3\x28\"]}") << "UTF-8";
        // C0 AF is an overlong form, refused by the UTF-8 check even though each byte has a
        // plausible lead or continuation pattern.
        QTest::newRow("overlong UTF-8") << QByteArray("{\"Fields\":[\"\xC0\xAF\"]}") << "UTF-8";
        // A raw newline inside a JSON string is a control character and has to be written as an
        // escape.
        QTest::newRow("control character") << QByteArray("{\"Fields\":[\"a\nb\"]}") << "Control character";
        // The JSON is valid here; only the cell fails, because "%ZZ" is not a valid percent
        // escape.
        QTest::newRow("cell not encoded") << QByteArray("{\"Fields\":[\"a\"],\"Values\":[\"%ZZ\"]}") << "URL-encoded";
        QTest::newRow("text after") << QByteArray("{\"Fields\":[\"a\"]} x") << "after";
        QTest::newRow("not an object") << QByteArray("[\"Fields\"]") << "not a table";
        QTest::newRow("missing colon") << QByteArray("{\"Fields\" [\"a\"]}") << "':'";
        QTest::newRow("trailing comma") << QByteArray("{\"Fields\":[\"a\",]}") << "value was expected";
    }
    void malformedTablesAreRefused()
    {
        QFETCH(QByteArray, json);
        QFETCH(QString, reason);
        const TExpected<TServiceTable> table = ParseServiceTable(json);
        QVERIFY(table.Failed());
        // The error text is printed when the check fails, so a wrong reason shows what was said
        // instead.
        QVERIFY2(table.Error().contains(reason, Qt::CaseInsensitive), qPrintable(table.Error()));
    }

    void readerBoundsNesting()
    {
        // 100000 opening brackets. The reader is built with a depth limit of 32, so it has to stop
        // at the 33rd bracket instead of going as deep as the input.
        const QByteArray deep = QByteArray(100000, '[') + QByteArray(100000, ']');
        TJsonPullReader reader(deep, 32);
        TJsonPullReader::TToken t;
        int begins = 0;
        // Counts the BeginArray tokens until the first other token, which must be Error and must
        // come after exactly 32 of them.
        while ((t = reader.Next()) == TJsonPullReader::TToken::BeginArray)
            ++begins;
        QCOMPARE(t, TJsonPullReader::TToken::Error);
        QCOMPARE(begins, 32);
        QVERIFY(reader.ErrorText().contains(QStringLiteral("deeper than 32")));
        // After an error the reader stays stopped.
        QCOMPARE(reader.Next(), TJsonPullReader::TToken::Error);
    }

    void readerGivesEveryTokenOfAGeneralDocument()
    {
        TJsonPullReader reader(" {\"a\":[1,-2.5e3,\"x\\u00e9\\ud83d\\ude00\"],\"b\":{},\"a\":null,\"c\":[true,false]} ");
        using T = TJsonPullReader::TToken;
        const QList<T> expected = {T::BeginObject, T::Name, T::BeginArray, T::Number, T::Number, T::String,
                                   T::EndArray, T::Name, T::BeginObject, T::EndObject, T::Name, T::Null,
                                   T::Name, T::BeginArray, T::True, T::False, T::EndArray, T::EndObject, T::End};
        QStringList texts;
        for (T want : expected) {
            const T got = reader.Next();
            QCOMPARE(got, want);
            // Text() is read only for tokens that carry text; numbers keep their source spelling,
            // so "-2.5e3" is not reformatted.
            if (got == T::Name || got == T::String || got == T::Number)
                texts.append(reader.Text());
        }
        QCOMPARE(texts, (QStringList{"a", "1", "-2.5e3", QString::fromUtf8("x\u00e9\U0001F600"), "b", "a", "c"}));
    }

    // Each row breaks the JSON number grammar in one place: a leading zero followed by more
    // digits, a sign with no digits, a dot or exponent with nothing after it, or a leading plus.
    void malformedNumbersAreRefused_data()
    {
        QTest::addColumn<QByteArray>("json");
        QTest::newRow("leading zero digits") << QByteArray("[01]");
        QTest::newRow("bare minus") << QByteArray("[-]");
        QTest::newRow("dot without digits") << QByteArray("[1.]");
        QTest::newRow("exponent without digits") << QByteArray("[1e]");
        QTest::newRow("plus sign") << QByteArray("[+1]");
    }
    void malformedNumbersAreRefused()
    {
        QFETCH(QByteArray, json);
        TJsonPullReader reader(json);
        TJsonPullReader::TToken t;
        // Reads until Error or End; a reader that accepted the number would reach End, and the
        // comparison below would fail.
        do
            t = reader.Next();
        while (t != TJsonPullReader::TToken::Error && t != TJsonPullReader::TToken::End);
        QCOMPARE(t, TJsonPullReader::TToken::Error);
    }
};

QTEST_GUILESS_MAIN(TServiceTableTest)
#include "tst_servicetable.moc"
