#pragma once

#include <QDate>
#include <QString>

#include "domain/charges.h"
#include "domain/periodcharts.h"
#include "domain/takings.h"
#include "domain/visitrows.h"
#include "site/dbserver.h"

namespace lavena {

// The visits of a period as the period view shows them: the rows, read whole and compactly, their
// total (every minute at the price shown in the row), their posts, what their tickets charged, and
// the period's charts, counted in the same pass.
struct PeriodView {
    QDate first;
    QDate last;
    VisitRows rows;
    Takings takings{PricePolicy::periodView()};
    PostCounts posts;
    PeriodCharts charts;
    PaidTotal paid;
    QString failure;      // the rows could not be read: nothing else holds
    QString paidFailure;  // the charges could not be read
};

// Reads a period on a connection of its own, so that it can run away from the interface thread.
PeriodView readPeriod(const StoreAddress& where, const QDate& first, const QDate& last);

}  // namespace lavena
