#pragma once

#include <QDate>
#include <QPair>
#include <QString>
#include <QStringList>
#include <QVector>

#include "domain/money.h"
#include "domain/takings.h"
#include "domain/visitrows.h"

namespace lavena {

// One bar chart as the console's reports tab and the owner's page both draw it: the numbers are
// worked out once, here, so the two can never differ.
struct BarChart {
    QString title;
    QStringList bars;                    // each bar's name ("12.12.2026", "14:00–15:00")
    QVector<double> values;              // each bar's height
    QStringList valueTexts;              // each bar's value as shown ("1 234,50", "17")
    QVector<QPair<int, QString>> marks;  // the labels under the axis: bar index and text
    bool counts = false;                 // the values are counts (cars): whole numbers only
};

// The value axis of a chart, from 0 to its top in steps. A count's steps are whole numbers (1, 2 or 5
// times a power of ten, some five of them at most); other values take 0, half the top and the top,
// the top a round number at least the largest bar.
struct ValueAxis {
    double top = 1;
    double step = 0.5;
};
ValueAxis valueAxisOf(const BarChart& chart);

// The two charts of a period of served visits: takings per day (by the day the car left, as the
// period view lists them) and cars per hour of the day they came in.
struct PeriodCharts {
    BarChart takingsPerDay;
    BarChart carsPerHour;
    Money total;            // the takings of the period: the period view's total
    qsizetype cars = 0;     // the visits of the period
    bool badPrice = false;  // a price is not a number: the takings chart stays empty, as the
                            // period view shows no total then
};

// What the charts count, gathered row by row with the period view's total in the same pass, by
// parts of a period read at once and added up after.
class PeriodTally {
public:
    PeriodTally(const QDate& first, const QDate& last);
    void add(const VisitRows& rows);
    // Adds the tally of the visits after this one's (of the same period).
    void add(const PeriodTally& later);
    // The period view's total of the rows added.
    const Takings& takings() const { return takings_; }
    PeriodCharts charts() const;

private:
    QDate first_;
    QVector<Money> perDay_;
    QVector<qint64> perHour_;
    qsizetype cars_ = 0;
    Takings takings_{PricePolicy::periodView()};
};

// From the rows the period view reads (visits that left from first to last), priced as the period
// view prices them.
PeriodCharts periodCharts(const VisitRows& rows, const QDate& first, const QDate& last);

}  // namespace lavena
