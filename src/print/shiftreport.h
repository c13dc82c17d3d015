#pragma once

#include <QVector>

#include "domain/barrier.h"
#include "domain/cashdesk.h"
#include "print/layout.h"

namespace lavena {

// What a closed shift's report says: the shift, its figures and the rows behind them.
struct ShiftReport {
    Shift shift;
    ShiftFigures figures;
    qint64 exitTickets = 0;      // exit tickets issued while the shift was open
    QVector<UnpaidExit> unpaid;  // of those, the ones still unpaid at the close
    QVector<Payment> cancelled;  // the shift's cancellations
    QVector<CashMove> moves;
    // The barriers while the shift was open: whether they worked at all (an opening or a car over a
    // loop), the openings staff made that took their pulse, and the cars without a ticket.
    bool barriers = false;
    QVector<BarrierOpening> staffOpenings;
    QVector<Passage> withoutTicket;
};

// The shift report on the 80 mm roll: a title band with the cashier and the shift's times, then one
// line per figure, per unpaid ticket and per cash move, and where barriers worked during the shift,
// one per opening by staff and per car without a ticket.
Layout shiftReportLayout(const ShiftReport& report);

// The report's lines as text (what the roll shows below its title), for the screen and the log.
QStringList shiftReportLines(const ShiftReport& report);

}  // namespace lavena
