// The period's two charts: their sums against the period view's way of pricing, and the page's SVG
// drawn from the same numbers.

#include <QRegularExpression>
#include <QTest>

#include "domain/periodcharts.h"
#include "domain/takings.h"
#include "io/chartsvg.h"

using namespace lavena;

namespace {

// Builds a settled visit that leaves on the day it came. The out time is the in time plus the
// given minutes, computed with `addSecs`, and every visit gets the same phone. A null price stands
// for a visit with no price at all.
Visit visit(qint64 id, const QDate& day, const QTime& in, int minutes, std::optional<QString> price) {
    Visit v;
    v.id = id;
    v.dateIn = day;
    v.timeIn = in;
    v.dateOut = day;
    v.timeOut = in.addSecs(60 * minutes);
    v.phone = QStringLiteral("89161234567");
    v.price = std::move(price);
    return v;
}

}  // namespace

class ChartsTest : public QObject {
    Q_OBJECT
private slots:
    // Every case runs under the Russian locale. That locale decides the day and month labels, such
    // as "30.12" and "ноя 2026", and the decimal comma in money texts.
    void initTestCase() { QLocale::setDefault(QLocale(QLocale::Russian, QLocale::Russia)); }
    void sumsAreThePeriodViews();
    void labelsUnderTheDays_data();
    void labelsUnderTheDays();
    void aPriceThatIsNoNumberLeavesNoTakings();
    void theSvgCarriesTheSameNumbers();
    void aCountsTicksAreWhole_data();
    void aCountsTicksAreWhole();
};

// Checks the chart's total against a `Takings` built with the period view's pricing over the same
// rows. Each visit is priced at minutes times price: 10 × 2,5 = 25, 7 × 3,3333 = 23,3331, and 5 ×
// 10 = 50. The unpriced visit adds nothing.
void ChartsTest::sumsAreThePeriodViews() {
    const QDate first(2026, 12, 1);
    VisitRows rows;
    rows.append(visit(1, first, QTime(9, 15), 10, QStringLiteral("2,5")));            // 25
    // This visit starts at 9:59:59 and is counted in hour 9, so bar 9 holds two cars.
    rows.append(visit(2, first, QTime(9, 59, 59), 7, QStringLiteral("3,3333")));      // 23,3331
    // A visit with no price still counts as a car (`cars` is 4) but adds no takings. Day index 2
    // therefore shows only the 50 of visit 4.
    rows.append(visit(3, first.addDays(2), QTime(17, 0), 30, std::nullopt));          // 0, no price
    rows.append(visit(4, first.addDays(2), QTime(23, 50), 5, QStringLiteral("10")));  // 50
    // The period runs from the first to the first plus three days, both days included. That gives
    // four day bars, indexed 0 to 3, and the days without visits show "0".
    const PeriodCharts charts = periodCharts(rows, first, first.addDays(3));
    Takings view(PricePolicy::periodView());
    view.addAll(rows);
    QCOMPARE(charts.total, view.total());
    QCOMPARE(charts.cars, 4);
    // Day 0 holds 25 + 23,3331 = 48,3331. This is 483331 money units, so one unit is a
    // ten-thousandth. The text comes from `Money` itself rather than a literal, so the locale's
    // formatting is not written out twice.
    QCOMPARE(charts.takingsPerDay.valueTexts,
             (QStringList{Money::fromUnits(483331).toText(), QStringLiteral("0"), QStringLiteral("50"),
                          QStringLiteral("0")}));
    QCOMPARE(charts.takingsPerDay.values.at(0), 48.3331);
    QCOMPARE(charts.takingsPerDay.bars.first(), QStringLiteral("01.12.2026"));
    // The hour chart always has 24 bars, and the last bar's label runs on to "00:00".
    QCOMPARE(charts.carsPerHour.values.size(), 24);
    QCOMPARE(charts.carsPerHour.values.at(9), 2.0);
    QCOMPARE(charts.carsPerHour.values.at(17), 1.0);
    QCOMPARE(charts.carsPerHour.values.at(23), 1.0);
    QCOMPARE(charts.carsPerHour.bars.at(23), QStringLiteral("23:00–00:00"));
}

// Each expected mark is written as "index text", with marks joined by '|'. In the quarter row, 15
// Nov + 16 days is 1 Dec, + 31 is 1 Jan (index 47), and + 31 is 1 Feb (index 78). The year is
// shown on the first mark and again at January.
void ChartsTest::labelsUnderTheDays_data() {
    QTest::addColumn<QDate>("first");
    QTest::addColumn<QDate>("last");
    QTest::addColumn<QString>("marks");
    QTest::newRow("a few days: each")
        << QDate(2026, 12, 30) << QDate(2027, 1, 1) << "0 30.12|1 31.12|2 01.01";
    QTest::newRow("a quarter: the months")
        << QDate(2026, 11, 15) << QDate(2027, 2, 3) << "0 ноя 2026|16 дек|47 янв 2027|78 фев";
    QTest::newRow("one day") << QDate(2026, 12, 12) << QDate(2026, 12, 12) << "0 12.12";
    // When the last day comes before the first, there are neither marks nor day values.
    QTest::newRow("last before first: nothing") << QDate(2026, 12, 12) << QDate(2026, 12, 11) << "";
}

void ChartsTest::labelsUnderTheDays() {
    QFETCH(QDate, first);
    QFETCH(QDate, last);
    QFETCH(QString, marks);
    const PeriodCharts charts = periodCharts(VisitRows(), first, last);
    QStringList got;
    for (const auto& [index, text] : charts.takingsPerDay.marks)
        got << QString::number(index) + QLatin1Char(' ') + text;
    QCOMPARE(got.join(QLatin1Char('|')), marks);
    // The day count is inclusive. For example, 30.12 to 01.01 gives 3 values, and a reversed
    // period gives 0.
    QCOMPARE(charts.takingsPerDay.values.size(), first <= last ? first.daysTo(last) + 1 : 0);
}

// A single price that is not a number sets `badPrice` and leaves the whole takings chart without
// values, including the visits that had valid prices. The hour counts are still made.
void ChartsTest::aPriceThatIsNoNumberLeavesNoTakings() {
    const QDate day(2026, 12, 1);
    VisitRows rows;
    rows.append(visit(1, day, QTime(9, 0), 10, QStringLiteral("2,5")));
    rows.append(visit(2, day, QTime(10, 0), 10, QStringLiteral("abc")));
    const PeriodCharts charts = periodCharts(rows, day, day);
    QVERIFY(charts.badPrice);
    QVERIFY(charts.takingsPerDay.values.isEmpty());
    QCOMPARE(charts.carsPerHour.values.at(10), 1.0);  // the cars still count
}

// The title contains all four XML special characters, and each one must reach the SVG escaped.
// Each bar carries its value text in a `data-value` attribute, in bar order, and a `title` element
// reading "label: text".
void ChartsTest::theSvgCarriesTheSameNumbers() {
    BarChart chart;
    chart.title = QStringLiteral("Выручка <по> дням & \"ночам\"");
    chart.bars = {QStringLiteral("01.12.2026"), QStringLiteral("02.12.2026")};
    chart.values = {1234.5, 0};
    chart.valueTexts = {QStringLiteral("1 234,5"), QStringLiteral("0")};
    chart.marks = {{0, QStringLiteral("01.12")}, {1, QStringLiteral("02.12")}};
    const QString svg = QString::fromUtf8(barChartSvg(chart, 400, 200));
    QVERIFY(svg.startsWith(QStringLiteral("<svg xmlns=\"http://www.w3.org/2000/svg\"")));
    QVERIFY(svg.contains(QStringLiteral("Выручка &lt;по&gt; дням &amp; &quot;ночам&quot;")));
    QVERIFY(!svg.contains(QStringLiteral("<по>")));
    QStringList values;
    // Each match's first capture is one bar's `data-value`, collected in document order.
    static const QRegularExpression value(QStringLiteral("data-value=\"([^\"]*)\""));
    for (const QRegularExpressionMatch& m : value.globalMatch(svg))
        values << m.captured(1);
    QCOMPARE(values, chart.valueTexts);
    QVERIFY(svg.contains(QStringLiteral("<title>01.12.2026: 1 234,5</title>")));
    // The tallest bar reaches the round top of the axis (2000) at 1234.5/2000 of the plot's height.
    QVERIFY(svg.contains(QStringLiteral(">2000</text>")));
}

// Count charts get whole steps only, while takings charts may step by halves. The rows show how
// the axis top is rounded: 7 → 8 by 2, 17 → 20 by 5, 101 → 150 by 50, and 1234,5 → 2000 by 1000.
// No car at all still gives a top of 1, so the axis never has zero height.
void ChartsTest::aCountsTicksAreWhole_data() {
    QTest::addColumn<bool>("counts");
    QTest::addColumn<double>("largest");
    QTest::addColumn<double>("top");
    QTest::addColumn<double>("step");
    QTest::newRow("no car") << true << 0.0 << 1.0 << 1.0;
    QTest::newRow("one car") << true << 1.0 << 1.0 << 1.0;
    QTest::newRow("three cars") << true << 3.0 << 3.0 << 1.0;
    QTest::newRow("seven cars") << true << 7.0 << 8.0 << 2.0;
    QTest::newRow("seventeen cars") << true << 17.0 << 20.0 << 5.0;
    QTest::newRow("a hundred and one cars") << true << 101.0 << 150.0 << 50.0;
    QTest::newRow("takings: half the round top") << false << 1234.5 << 2000.0 << 1000.0;
    QTest::newRow("takings of one rouble") << false << 1.0 << 1.0 << 0.5;
}

void ChartsTest::aCountsTicksAreWhole() {
    QFETCH(bool, counts);
    QFETCH(double, largest);
    BarChart chart;
    chart.counts = counts;
    // Zero and half the largest value sit beside the largest, so the largest is the maximum rather
    // than the only value.
    chart.values = {0, largest, largest / 2};
    chart.valueTexts = {QStringLiteral("0"), QString::number(largest), QString::number(largest / 2)};
    const ValueAxis axis = valueAxisOf(chart);
    QTEST(axis.top, "top");
    QTEST(axis.step, "step");
    // The page's picture labels exactly those ticks: no "0.5" car.
    const QString svg = QString::fromUtf8(barChartSvg(chart, 400, 200));
    // Tick labels are the SVG `text` elements anchored at their end. The pattern relies on
    // `text-anchor` being the last attribute before '>'.
    static const QRegularExpression tick(QStringLiteral("text-anchor=\"end\">([^<]*)</text>"));
    QStringList ticks;
    for (const QRegularExpressionMatch& m : tick.globalMatch(svg))
        ticks << m.captured(1);
    QStringList expected;
    // The expected ticks are built by stepping from 0 to the top inclusive. The 1e-9 slack keeps
    // repeated floating-point additions from losing the top tick. The 'g', 12 format prints 0.5 as
    // "0.5" and 2000 as "2000". For example, a top of 8 with a step of 2 gives 0, 2, 4, 6, 8.
    for (double v = 0; v <= axis.top + 1e-9; v += axis.step)
        expected << QString::number(v, 'g', 12);
    QCOMPARE(ticks, expected);
}

QTEST_MAIN(ChartsTest)
#include "test_charts.moc"
