// Money: reading the amounts people type, printing them, and exact sums and products.

#include <QTest>
#include <limits>

#include "domain/money.h"

using namespace lavena;

namespace {

// Locales shared by the rows; by these tests, C reads and prints a decimal point, while Russian
// and German use a comma.
const QLocale kC = QLocale::c();
const QLocale kRussian(QLocale::Russian, QLocale::Russia);
const QLocale kGerman(QLocale::German, QLocale::Germany);

// Builds Money from a raw count of ten-thousandths, so units(1) is 0.0001.
Money units(qint64 n) {
    return Money::fromUnits(n);
}

}  // namespace

class MoneyTest : public QObject {
    Q_OBJECT
private slots:
    void readsDecimalNumbers_data();
    void readsDecimalNumbers();
    void refusesWhatIsNotANumber_data();
    void refusesWhatIsNotANumber();
    void fromTextThrowsQuotingTheText();
    void printsShortestText_data();
    void printsShortestText();
    void sumsAndProductsAreExact();
    void overflowThrows();
};

void MoneyTest::readsDecimalNumbers_data() {
    QTest::addColumn<QLocale>("locale");
    QTest::addColumn<QString>("text");
    QTest::addColumn<qint64>("expected");

    // 44 is 44 × 10000 = 440000 units.
    QTest::newRow("whole") << kC << QStringLiteral("44") << qint64(440000);
    QTest::newRow("point in C") << kC << QStringLiteral("12.5") << qint64(125000);
    QTest::newRow("comma in Russian") << kRussian << QStringLiteral("12,5") << qint64(125000);
    // The Russian locale reads a point as well as a comma.
    QTest::newRow("point in Russian") << kRussian << QStringLiteral("12.5") << qint64(125000);
    QTest::newRow("comma in German") << kGerman << QStringLiteral("1,25") << qint64(12500);
    QTest::newRow("four decimals") << kC << QStringLiteral("0.0001") << qint64(1);
    QTest::newRow("negative") << kRussian << QStringLiteral("-3,25") << qint64(-32500);
    QTest::newRow("plus sign") << kC << QStringLiteral("+7") << qint64(70000);
    QTest::newRow("blanks around") << kC << QStringLiteral("  5.5\t") << qint64(55000);
    QTest::newRow("leading zeros") << kC << QStringLiteral("007.50") << qint64(75000);

    // Half away from zero at the fifth decimal, carrying into the whole part.
    QTest::newRow("half rounds up") << kC << QStringLiteral("1.23455") << qint64(12346);
    QTest::newRow("below half rounds down") << kC << QStringLiteral("1.234549") << qint64(12345);
    QTest::newRow("negative half rounds away") << kC << QStringLiteral("-1.23455") << qint64(-12346);
    // 9.9999 plus one unit carries all the way to 10.0000, that is 100000.
    QTest::newRow("rounding carries") << kRussian << QStringLiteral("9,99995") << qint64(100000);
    // Only the fifth decimal decides, so 2.00004 and the digits after it round down to 2.
    QTest::newRow("digits past the fifth ignored") << kC << QStringLiteral("2.0000499999") << qint64(20000);
}

void MoneyTest::readsDecimalNumbers() {
    QFETCH(QLocale, locale);
    QFETCH(QString, text);
    QFETCH(qint64, expected);

    const std::optional<Money> m = Money::parse(text, locale);
    QVERIFY(m.has_value());
    QCOMPARE(m->units(), expected);
    // fromText must give the same value that parse reads.
    QCOMPARE(Money::fromText(text, locale), units(expected));
}

void MoneyTest::refusesWhatIsNotANumber_data() {
    QTest::addColumn<QLocale>("locale");
    QTest::addColumn<QString>("text");

    QTest::newRow("empty") << kC << QString();
    QTest::newRow("blanks only") << kC << QStringLiteral("   ");
    QTest::newRow("letters") << kC << QStringLiteral("abc");
    QTest::newRow("trailing letters") << kRussian << QStringLiteral("12р");
    QTest::newRow("two commas in Russian") << kRussian << QStringLiteral("1,2,3");
    QTest::newRow("commas in C") << kC << QStringLiteral("1,2,3");
    QTest::newRow("two points") << kC << QStringLiteral("1.2.3");
    QTest::newRow("exponent") << kC << QStringLiteral("1e3");
    QTest::newRow("capital exponent") << kRussian << QStringLiteral("1E3");
    // Group separators are refused in every locale, even in the spot where a locale would place
    // them.
    QTest::newRow("thousands comma in C") << kC << QStringLiteral("1,000");
    QTest::newRow("thousands and decimals in C") << kC << QStringLiteral("1,000.5");
    QTest::newRow("thousands point in German") << kGerman << QStringLiteral("1.000,5");
    // The text is built from the locale's own group separator, so the row uses whatever character
    // Qt gives that locale.
    QTest::newRow("thousands blank in Russian")
        << kRussian << (QStringLiteral("1") + kRussian.groupSeparator() + QStringLiteral("000"));
    QTest::newRow("inner blank") << kC << QStringLiteral("1 000");
    QTest::newRow("sign alone") << kC << QStringLiteral("-");
    QTest::newRow("point alone") << kC << QStringLiteral(".");
    QTest::newRow("two signs") << kC << QStringLiteral("--1");
    // Twenty nines are too many ten-thousandths for a qint64.
    QTest::newRow("too large for the count") << kC << QStringLiteral("99999999999999999999");
}

void MoneyTest::refusesWhatIsNotANumber() {
    QFETCH(QLocale, locale);
    QFETCH(QString, text);

    const std::optional<Money> m = Money::parse(text, locale);
    // If parse reads the text after all, the failure message shows the units it read.
    QVERIFY2(!m.has_value(), qPrintable(QStringLiteral("read as %1 units").arg(m ? m->units() : 0)));
    QVERIFY_THROWS_EXCEPTION(MoneyError, Money::fromText(text, locale));
}

void MoneyTest::fromTextThrowsQuotingTheText() {
    try {
        Money::fromText(QStringLiteral("12 руб"), kRussian);
        QFAIL("no MoneyError");
    } catch (const MoneyError& e) {
        // The MoneyError message must quote the text that could not be read.
        QVERIFY2(QString::fromUtf8(e.what()).contains(QStringLiteral("12 руб")), e.what());
    }
}

// The expected texts are the shortest form: no trailing zeros, the locale's decimal mark, and no
// thousands separator.
void MoneyTest::printsShortestText_data() {
    QTest::addColumn<qint64>("units");
    QTest::addColumn<QLocale>("locale");
    QTest::addColumn<QString>("expected");

    QTest::newRow("whole") << qint64(440000) << kRussian << QStringLiteral("44");
    QTest::newRow("whole ending in zero") << qint64(1000000) << kC << QStringLiteral("100");
    QTest::newRow("zero") << qint64(0) << kC << QStringLiteral("0");
    QTest::newRow("Russian comma") << qint64(125000) << kRussian << QStringLiteral("12,5");
    QTest::newRow("German comma") << qint64(125000) << kGerman << QStringLiteral("12,5");
    QTest::newRow("C point") << qint64(125000) << kC << QStringLiteral("12.5");
    // Trailing zeros are cut, but a zero inside the decimals is kept.
    QTest::newRow("inner zero kept") << qint64(1000500) << kC << QStringLiteral("100.05");
    QTest::newRow("smallest unit") << qint64(1) << kRussian << QStringLiteral("0,0001");
    QTest::newRow("no thousands separator")
        << qint64(12345678900000) << kRussian << QStringLiteral("1234567890");
    QTest::newRow("no thousands separator in C")
        << qint64(12345678905000) << kC << QStringLiteral("1234567890.5");
    QTest::newRow("negative") << qint64(-125000) << kRussian << QStringLiteral("-12,5");
    QTest::newRow("negative below one") << qint64(-1) << kC << QStringLiteral("-0.0001");
    // The lowest qint64 count prints in full with four decimals.
    QTest::newRow("most negative") << std::numeric_limits<qint64>::min() << kC
                                   << QStringLiteral("-922337203685477.5808");
}

void MoneyTest::printsShortestText() {
    QFETCH(qint64, units);
    QFETCH(QLocale, locale);
    QFETCH(QString, expected);

    QCOMPARE(Money::fromUnits(units).toText(locale), expected);
}

void MoneyTest::sumsAndProductsAreExact() {
    const Money perMinute = Money::fromText(QStringLiteral("1,25"), kRussian);
    // 1.25 × 7 = 8.75, and the product is the same whichever side the count is on.
    QCOMPARE((perMinute * 7).toText(kRussian), QStringLiteral("8,75"));
    QCOMPARE(7 * perMinute, perMinute * 7);

    // A ticket with two prices: 3 minutes at 2 and 10 minutes at 1,25.
    Money total = Money::whole(2) * 3;
    total += 10 * perMinute;
    QCOMPARE(total.toText(kRussian), QStringLiteral("18,5"));

    // Amounts that have no exact binary form still add up exactly.
    QCOMPARE(Money::fromText(QStringLiteral("0.1"), kC) + Money::fromText(QStringLiteral("0.2"), kC),
             Money::fromText(QStringLiteral("0.3"), kC));
    Money cents;
    for (int i = 0; i < 1000; ++i)
        cents += Money::fromText(QStringLiteral("0.01"), kC);
    // A thousand times 0.01 is exactly 10.
    QCOMPARE(cents, Money::whole(10));

    QCOMPARE((Money::whole(5) - Money::fromText(QStringLiteral("7.5"), kC)).toText(kC),
             QStringLiteral("-2.5"));
    QVERIFY((Money::whole(5) - Money::whole(6)).isNegative());
    // The smallest unit is greater than zero.
    QVERIFY(Money::fromText(QStringLiteral("0.0001"), kC) > Money());
}

void MoneyTest::overflowThrows() {
    const Money max = units(std::numeric_limits<qint64>::max());
    const Money min = units(std::numeric_limits<qint64>::min());

    QVERIFY_THROWS_EXCEPTION(MoneyError, max + units(1));
    QVERIFY_THROWS_EXCEPTION(MoneyError, min + units(-1));
    QVERIFY_THROWS_EXCEPTION(MoneyError, min - units(1));
    QVERIFY_THROWS_EXCEPTION(MoneyError, max * 2);
    QVERIFY_THROWS_EXCEPTION(MoneyError, min * -1);
    // 10^12 × 10^6 is 10^18 in whole amounts, or 10^22 units, beyond a qint64.
    QVERIFY_THROWS_EXCEPTION(MoneyError, Money::whole(1'000'000'000'000) * 1'000'000);
    Money sum = max;
    // A += that overflows throws, and the next check shows that it leaves sum unchanged.
    QVERIFY_THROWS_EXCEPTION(MoneyError, sum += units(1));
    QCOMPARE(sum, max);

    // The largest values still work right up to the edge.
    QCOMPARE(max + units(0), max);
    // Multiplying the lowest value by 1 works, while multiplying it by −1 throws.
    QCOMPARE(min * 1, min);
}

QTEST_GUILESS_MAIN(MoneyTest)
#include "test_money.moc"
