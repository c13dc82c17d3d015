// The fare of a visit: which tariff it pays and what it pays at the exit gate.

#include <QTest>

#include "domain/fare.h"

using namespace lavena;

class FareTest : public QObject {
    Q_OBJECT
private slots:
    void exitFare_data();
    void exitFare();
    void tariffOfAVisit();
    void pricePerMinuteOfATariff();
};

// Prices are counted in ten-thousandths, so 100000 is 10 per minute. In the first row only 10 − 5
// = 5 paid minutes are charged: 5 × 100000 = 500000.
void FareTest::exitFare_data() {
    QTest::addColumn<QTime>("entry");
    QTest::addColumn<QTime>("exit");
    QTest::addColumn<qint64>("priceUnits");
    QTest::addColumn<int>("freeMinutes");
    QTest::addColumn<int>("minutes");
    QTest::addColumn<qint64>("amountUnits");

    // Whole minutes from whole seconds: the seconds of an unfinished minute are free.
    QTest::newRow("ten minutes, five free")
        << QTime(10, 0) << QTime(10, 10) << qint64(100000) << 5 << 10 << qint64(500000);
    // From 10:00:30 to 10:05:10 is 4 minutes 40 seconds; the 40 seconds are dropped, so 4 × 100000
    // = 400000.
    QTest::newRow("unfinished minute")
        << QTime(10, 0, 30) << QTime(10, 5, 10) << qint64(100000) << 0 << 4 << qint64(400000);
    QTest::newRow("within the free minutes pays nothing")
        << QTime(10, 0) << QTime(10, 3) << qint64(100000) << 5 << 3 << qint64(0);
    // A visit that lasts exactly the free minutes still pays nothing.
    QTest::newRow("exactly the free minutes")
        << QTime(10, 0) << QTime(10, 5) << qint64(100000) << 5 << 5 << qint64(0);
    // 7 minutes at 12.5 is 87.5, that is 875000 units, with no rounding.
    QTest::newRow("fractional price is exact")
        << QTime(9, 0) << QTime(9, 7) << qint64(125000) << 0 << 7 << qint64(875000);
    QTest::newRow("no tariff costs nothing")
        << QTime(9, 0) << QTime(10, 0) << qint64(0) << 5 << 60 << qint64(0);
    // An exit clock time before the entry clock time gives the 1420 minutes between them within
    // one day: 1420 × 10000 = 14200000.
    QTest::newRow("past midnight counts the other way round")
        << QTime(23, 50) << QTime(0, 10) << qint64(10000) << 0 << 1420 << qint64(14200000);
}

void FareTest::exitFare() {
    QFETCH(QTime, entry);
    QFETCH(QTime, exit);
    QFETCH(qint64, priceUnits);
    QFETCH(int, freeMinutes);
    QFETCH(int, minutes);
    QFETCH(qint64, amountUnits);

    // The call is qualified with lavena:: because this slot is also named exitFare.
    const ExitFare fare = lavena::exitFare(entry, exit, Money::fromUnits(priceUnits), freeMinutes);
    QCOMPARE(fare.minutes, minutes);
    QCOMPARE(fare.amount.units(), amountUnits);
}

void FareTest::tariffOfAVisit() {
    // An operator post keeps its own tariff, and a self-service post takes the second argument.
    QCOMPARE(entryTariff(OperatorPost, 7, 3), 7);
    QCOMPARE(entryTariff(SelfServicePost, 7, 3), 3);

    Visit v;
    v.tariffId = 7;
    v.postType = OperatorPost;
    QCOMPARE(exitTariff(v, 3), 7);  // the tariff it entered with
    v.postType = SelfServicePost;
    QCOMPARE(exitTariff(v, 3), 3);  // today's self-service tariff
    v.postType = OperatorPost;
    // Only the low 32 bits of the stored id are kept, so 2^32 + 9 gives 9.
    v.tariffId = (qint64(1) << 32) + 9;
    QCOMPARE(exitTariff(v, 3), 9);  // ids are 32-bit
}

void FareTest::pricePerMinuteOfATariff() {
    // Without a tariff the price is zero; a price text that cannot be read throws MoneyError
    // instead of counting as zero.
    QCOMPARE(pricePerMinute(std::nullopt), Money());
    QCOMPARE(pricePerMinute(Tariff{1, QStringLiteral("Мойка"), QStringLiteral("12.5")}),
             Money::fromUnits(125000));
    QVERIFY_THROWS_EXCEPTION(MoneyError,
                             pricePerMinute(Tariff{1, QStringLiteral("Мойка"), QStringLiteral("abc")}));
}

QTEST_GUILESS_MAIN(FareTest)
#include "test_fare.moc"
