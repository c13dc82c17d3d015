/*
 * PeriodTally adds up batches of visit rows over a fixed range of days: takings per exit day, cars
 * per entry hour, a car count and a Takings total. Tallies of parts of the same range merge with
 * add(const PeriodTally&). charts turns the tallies into a takings-per-day chart, left without
 * bars or total when the takings report a bad price, and a cars-per-hour chart with labels.
 * valueAxisOf picks a rounded axis top and tick step for either chart. periodCharts runs the whole
 * path for a single batch.
 */
#include "domain/periodcharts.h"

#include <algorithm>
#include <cmath>

#include "domain/takings.h"
#include "domain/texts.h"

namespace lavena {

namespace {

// Indexed by month − 1.
const char* const kMonths[] = {"янв", "фев", "мар", "апр", "май", "июн",
                               "июл", "авг", "сен", "окт", "ноя", "дек"};

// Labels under the days: each day of a month or less, the first of each month for a longer period
// (with the first day whatever it is).
QVector<QPair<int, QString>> dayMarks(const QDate& first, int days) {
    QVector<QPair<int, QString>> marks;
    for (int i = 0; i < days; ++i) {
        const QDate day = first.addDays(i);
        // A month or less labels every day "dd.MM". Longer periods label the first day and each
        // 1st of a month, and only the first mark and January marks carry the year.
        if (days <= 31)
            marks.append({i, day.toString(QStringLiteral("dd.MM"))});
        else if (day.day() == 1 || i == 0)
            marks.append(
                {i, QString::fromUtf8(kMonths[day.month() - 1]) +
                        (day.month() == 1 || i == 0 ? QStringLiteral(" ") + QString::number(day.year())
                                                    : QString())});
    }
    return marks;
}

}  // namespace

PeriodTally::PeriodTally(const QDate& first, const QDate& last)
    : first_(first),
      perDay_(first.isValid() && last.isValid() && last >= first ? int(first.daysTo(last)) + 1 : 0),
      perHour_(24, 0) {}

void PeriodTally::add(const VisitRows& rows) {
    const qsizetype days = perDay_.size();
    for (qsizetype i = 0; i < rows.size(); ++i) {
        // The row's takings come back from the total's own add, so the day sums and the total
        // agree.
        const Money sum = takings_.add(rows.price(i), rows.minutesSpent(i));
        const qint64 day = first_.daysTo(rows.dateOut(i));
        // Visits leaving outside the range count in the total and the car count, but on no day.
        if (day >= 0 && day < days)
            perDay_[day] += sum;
        const QTime in = rows.timeIn(i);
        // A visit with an invalid entry time is counted among the cars but in no hour.
        if (in.isValid())
            ++perHour_[in.hour()];
    }
    cars_ += rows.size();
}

void PeriodTally::add(const PeriodTally& later) {
    // Days are matched by position, so both tallies must start on the same day; days beyond the
    // shorter one are dropped.
    for (qsizetype d = 0; d < perDay_.size() && d < later.perDay_.size(); ++d)
        perDay_[d] += later.perDay_[d];
    for (int hour = 0; hour < 24; ++hour)
        perHour_[hour] += later.perHour_[hour];
    cars_ += later.cars_;
    takings_.add(later.takings_);
}

PeriodCharts PeriodTally::charts() const {
    PeriodCharts charts;
    const QDate& first = first_;
    const int days = int(perDay_.size());
    const QVector<Money>& perDay = perDay_;
    const QVector<qint64>& perHour = perHour_;
    charts.cars = cars_;
    charts.badPrice = takings_.hasBadPrice();
    // With a bad price the total stays zero and the takings chart is left empty.
    if (!charts.badPrice)
        charts.total = takings_.total();

    BarChart& money = charts.takingsPerDay;
    money.title = QStringLiteral("Выручка по дням");
    for (int i = 0; i < days && !charts.badPrice; ++i) {
        money.bars << first.addDays(i).toString(QStringLiteral("dd.MM.yyyy"));
        // The double serves only the bar height; the shown text comes exactly from Money.
        money.values << double(perDay[i].units()) / double(Money::kScale);
        money.valueTexts << perDay[i].toText();
    }
    if (!charts.badPrice)
        money.marks = dayMarks(first, days);

    BarChart& cars = charts.carsPerHour;
    cars.title = QStringLiteral("Машины по часам въезда");
    cars.counts = true;
    for (int hour = 0; hour < 24; ++hour) {
        // The last bar reads "23:00–00:00" because of the % 24.
        cars.bars << QStringLiteral("%1:00–%2:00")
                         .arg(hour, 2, 10, QLatin1Char('0'))
                         .arg((hour + 1) % 24, 2, 10, QLatin1Char('0'));
        cars.values << double(perHour[hour]);
        cars.valueTexts << QString::number(perHour[hour]);
        // Marks fall at hours 0, 3, …, 21.
        if (hour % 3 == 0)
            cars.marks.append({hour, QString::number(hour)});
    }
    return charts;
}

ValueAxis valueAxisOf(const BarChart& chart) {
    const double largest =
        chart.values.isEmpty() ? 0 : *std::max_element(chart.values.cbegin(), chart.values.cend());
    // 1, 2 or 5 times a power of ten: the first such number at least `at least`.
    const auto round = [](double atLeast) {
        // For 340: the power is 100, and 100 and 200 fall short, so 500 is returned.
        const double power = std::pow(10.0, std::floor(std::log10(atLeast)));
        for (const double step : {1.0, 2.0, 5.0}) {
            if (step * power >= atLeast)
                return step * power;
        }
        return 10 * power;
    };
    if (!chart.counts) {
        // An empty chart or one of all zeros gets a top of 1, so log10 is never taken of zero.
        const double top = largest > 0 ? round(largest) : 1;
        return {top, top / 2};
    }
    // Half a car is no tick: the steps are whole, and the top a whole number of them.
    const double step = largest > 5 ? round(largest / 5) : 1;
    return {std::max(1.0, std::ceil(largest / step)) * step, step};
}

PeriodCharts periodCharts(const VisitRows& rows, const QDate& first, const QDate& last) {
    PeriodTally tally(first, last);
    tally.add(rows);
    return tally.charts();
}

}  // namespace lavena
