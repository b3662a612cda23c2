// The two ways the core returns a failure: TResult (success or the failure's words) and
// TExpected<T> (the value or the failure's words). A failure must read as one even when
// its words are empty, and a value must survive being moved out of the answer.
#include "platform/Result.h"

#include <QTest>

#include <memory>

namespace {

struct TBase {
    virtual ~TBase() = default;
    virtual int Kind() const { return 1; }
};
struct TDerived : TBase {
    int Kind() const override { return 2; }
};

TExpected<int> half(int n)
{
    if (n % 2 != 0)
        return TExpected<int>::Failure(QStringLiteral("%1 is odd").arg(n));
    return n / 2;
}

}  // namespace

class TstResult : public QObject {
    Q_OBJECT
private slots:
    void failuresReadAsFailures_data()
    {
        QTest::addColumn<bool>("fail");
        QTest::addColumn<QString>("why");
        QTest::newRow("success") << false << QString();
        QTest::newRow("failure with words") << true << QStringLiteral("disk full");
        QTest::newRow("failure without words") << true << QString();
    }
    void failuresReadAsFailures()
    {
        QFETCH(bool, fail);
        QFETCH(QString, why);
        const TResult result = fail ? TResult::Failure(why) : TResult();
        QCOMPARE(result.Ok(), !fail);
        QCOMPARE(result.Failed(), fail);
        QCOMPARE(result.Error(), why);

        const TExpected<QString> expected =
            fail ? TExpected<QString>::Failure(why) : TExpected<QString>(QStringLiteral("value"));
        QCOMPARE(expected.Ok(), !fail);
        QCOMPARE(expected.Failed(), fail);
        QCOMPARE(expected.Error(), why);
        QCOMPARE(expected.ValueOr(QStringLiteral("fallback")),
                 fail ? QStringLiteral("fallback") : QStringLiteral("value"));
        if (!fail)
            QCOMPARE(*expected, QStringLiteral("value"));
    }

    void valuesAndWordsComeBack_data()
    {
        QTest::addColumn<int>("n");
        QTest::addColumn<int>("value");
        QTest::addColumn<QString>("why");
        QTest::newRow("even") << 14 << 7 << QString();
        QTest::newRow("zero") << 0 << 0 << QString();
        QTest::newRow("odd") << 7 << -1 << QStringLiteral("7 is odd");
    }
    void valuesAndWordsComeBack()
    {
        QFETCH(int, n);
        QFETCH(int, value);
        QFETCH(QString, why);
        const TExpected<int> answer = half(n);
        QCOMPARE(answer.Failed(), !why.isEmpty());
        QCOMPARE(answer.Error(), why);
        QCOMPARE(answer.ValueOr(-1), value);
    }

    // Driver factories hand back a derived object as its base, and the caller takes it out.
    void moveOnlyValuesMoveOut()
    {
        TExpected<std::unique_ptr<TBase>> made = std::make_unique<TDerived>();
        QVERIFY(made.Ok());
        QVERIFY(*made);
        QCOMPARE(made->get()->Kind(), 2);
        const std::unique_ptr<TBase> taken = std::move(made).Value();
        QVERIFY(taken);
        QCOMPARE(taken->Kind(), 2);

        const auto refused = TExpected<std::unique_ptr<TBase>>::Failure(QStringLiteral("no driver"));
        QVERIFY(refused.Failed());
        QCOMPARE(refused.Error(), QStringLiteral("no driver"));
    }
};

QTEST_GUILESS_MAIN(TstResult)
#include "tst_result.moc"
