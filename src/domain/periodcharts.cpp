#include "domain/periodcharts.h"

#include "domain/takings.h"
#include "domain/texts.h"

namespace lavena {

namespace {

const char* const kMonths[] = {"янв", "фев", "мар", "апр", "май", "июн",
                               "июл", "авг", "сен", "окт", "ноя", "дек"};

// Labels under the days: each day of a month or less, the first of each month for a longer period
// (with the first day whatever it is).
QVector<QPair<int, QString>> dayMarks(const QDate& first, int days) {
    QVector<QPair<int, QString>> marks;
    for (int i = 0; i < days; ++i) {
        const QDate day = first.addDays(i);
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

PeriodCharts periodCharts(const VisitRows& rows, const QDate& first, const QDate& last) {
    PeriodCharts charts;
    const int days = first.isValid() && last.isValid() && last >= first ? int(first.daysTo(last)) + 1 : 0;
    QVector<Money> perDay(days);
    QVector<qint64> perHour(24, 0);
    Takings takings(PricePolicy::periodView());
    for (qsizetype i = 0; i < rows.size(); ++i) {
        const Money sum = takings.add(rows.price(i), rows.minutesSpent(i));
        const qint64 day = first.daysTo(rows.dateOut(i));
        if (day >= 0 && day < days)
            perDay[day] += sum;
        const QTime in = rows.timeIn(i);
        if (in.isValid())
            ++perHour[in.hour()];
    }
    charts.cars = rows.size();
    charts.badPrice = takings.hasBadPrice();
    if (!charts.badPrice)
        charts.total = takings.total();

    BarChart& money = charts.takingsPerDay;
    money.title = QStringLiteral("Выручка по дням");
    for (int i = 0; i < days && !charts.badPrice; ++i) {
        money.bars << first.addDays(i).toString(QStringLiteral("dd.MM.yyyy"));
        money.values << double(perDay[i].units()) / double(Money::kScale);
        money.valueTexts << perDay[i].toText();
    }
    if (!charts.badPrice)
        money.marks = dayMarks(first, days);

    BarChart& cars = charts.carsPerHour;
    cars.title = QStringLiteral("Машины по часам въезда");
    for (int hour = 0; hour < 24; ++hour) {
        cars.bars << QStringLiteral("%1:00–%2:00")
                         .arg(hour, 2, 10, QLatin1Char('0'))
                         .arg((hour + 1) % 24, 2, 10, QLatin1Char('0'));
        cars.values << double(perHour[hour]);
        cars.valueTexts << QString::number(perHour[hour]);
        if (hour % 3 == 0)
            cars.marks.append({hour, QString::number(hour)});
    }
    return charts;
}

}  // namespace lavena
