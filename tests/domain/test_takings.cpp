// Takings of served visits, and what each place does with a price that is not a number.

#include <QTest>

#include "domain/takings.h"

using namespace lavena;

namespace {

struct Row {
    const char* price;  // nullptr: the visit has no price
    int minutes;
};

}  // namespace

Q_DECLARE_METATYPE(QList<Row>)
Q_DECLARE_METATYPE(PricePolicy)

class TakingsTest : public QObject {
    Q_OBJECT
private slots:
    void sums_data();
    void sums();
    void postCountsFromTheShownTexts();
};

void TakingsTest::sums_data() {
    QTest::addColumn<PricePolicy>("policy");
    QTest::addColumn<QList<Row>>("rows");
    QTest::addColumn<QString>("total");   // "!" + the price quoted in the error when the total fails
    QTest::addColumn<int>("failsAtRow");  // -1: every row is added

    // Under a comma locale, as at a Russian car wash.
    const QList<Row> plain = {{"10", 3}, {"12,5", 2}, {"0,25", 4}};
    QTest::newRow("work tab: minutes times price")
        << PricePolicy::workTab() << plain << QStringLiteral("56") << -1;
    QTest::newRow("period view: minutes times price")
        << PricePolicy::periodView() << plain << QStringLiteral("56") << -1;
    QTest::newRow("csv: minutes times price")
        << PricePolicy::csvReport() << plain << QStringLiteral("56") << -1;

    // Prices repeated and alternating, each row's text made afresh (and freed) as the report's are.
    const QList<Row> alternating = {{"10", 1}, {"10", 2}, {"2", 1}, {"10", 1}, {"2", 3}, {"2,5", 2}};
    QTest::newRow("work tab: prices repeated and alternating")
        << PricePolicy::workTab() << alternating << QStringLiteral("53") << -1;

    const QList<Row> empty = {{"10", 3}, {"", 5}, {nullptr, 5}, {"2", 1}};
    QTest::newRow("work tab: an empty price counts 0")
        << PricePolicy::workTab() << empty << QStringLiteral("32") << -1;
    QTest::newRow("period view: an empty price counts 0")
        << PricePolicy::periodView() << empty << QStringLiteral("32") << -1;
    QTest::newRow("csv: an empty price is an error") << PricePolicy::csvReport() << empty << QString() << 1;

    const QList<Row> bad = {{"10", 3}, {"abc", 5}, {"2", 1}, {"xyz", 1}};
    QTest::newRow("work tab: the first bad price is reported after the list")
        << PricePolicy::workTab() << bad << QStringLiteral("!abc") << -1;
    QTest::newRow("period view: the first bad price is reported after the list")
        << PricePolicy::periodView() << bad << QStringLiteral("!abc") << -1;
    QTest::newRow("csv: a bad price stops at once") << PricePolicy::csvReport() << bad << QString() << 1;

    // The period view reads a price with the system's decimal separator only.
    const QList<Row> point = {{"2,5", 2}, {"2.5", 2}};
    QTest::newRow("work tab: a point reads too")
        << PricePolicy::workTab() << point << QStringLiteral("10") << -1;
    QTest::newRow("period view: a point is not the separator")
        << PricePolicy::periodView() << point << QStringLiteral("!2.5") << -1;

    // The CSV report multiplies in double precision and rounds once; the others round the price first.
    const QList<Row> fine = {{"0,12346", 10}, {"0,12346", 10}};
    QTest::newRow("csv: double precision")
        << PricePolicy::csvReport() << fine << QStringLiteral("2,4692") << -1;
    QTest::newRow("work tab: the price is rounded first")
        << PricePolicy::workTab() << fine << QStringLiteral("2,47") << -1;
}

void TakingsTest::sums() {
    QFETCH(PricePolicy, policy);
    QFETCH(QList<Row>, rows);
    QFETCH(QString, total);
    QFETCH(int, failsAtRow);

    QLocale::setDefault(QLocale(QLocale::Russian, QLocale::Russia));
    Takings takings(policy);
    for (int i = 0; i < rows.size(); ++i) {
        const std::optional<QString> price =
            rows[i].price ? std::optional<QString>(QString::fromUtf8(rows[i].price)) : std::nullopt;
        if (i == failsAtRow) {
            QVERIFY_THROWS_EXCEPTION(MoneyError, takings.add(price, rows[i].minutes));
            return;
        }
        takings.add(price, rows[i].minutes);
    }
    QCOMPARE(failsAtRow, -1);
    if (total.startsWith(QLatin1Char('!'))) {
        try {
            takings.total();
            QFAIL("the total of a list with a bad price must fail");
        } catch (const MoneyError& e) {
            QVERIFY2(
                QString::fromUtf8(e.what()).contains(QLatin1Char('\'') + total.mid(1) + QLatin1Char('\'')),
                e.what());
        }
    } else {
        QCOMPARE(takings.total().toText(), total);
    }
}

void TakingsTest::postCountsFromTheShownTexts() {
    const QStringList posts = {QStringLiteral("0"), QStringLiteral("1"), QStringLiteral("0"),
                               QStringLiteral("2"), QString(),           QStringLiteral(" 1")};
    const PostCounts counts = countPosts(int(posts.size()), [&](int row) { return posts.at(row); });
    QCOMPARE(counts.operatorPost, 1);
    QCOMPARE(counts.selfService, 2);
}

QTEST_GUILESS_MAIN(TakingsTest)
#include "test_takings.moc"
