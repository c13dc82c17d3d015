#pragma once

// The barriers as the owner's page shows them, read through the store and the gate's state file:
// each barrier answering or not, a day's openings by cause and its cars without a ticket, and a
// period's counts day by day.

#include <QDate>
#include <QDateTime>
#include <QMap>
#include <QString>
#include <QVector>
#include <optional>

#include "domain/barrier.h"

namespace lavena {

class Store;

// A database's barrier rows of one day.
struct BarrierDay {
    bool kept = false;  // the database keeps barriers' rows; false: it is older than the barriers
    QString error;      // the rows could not be read: why
    BarrierCounts counts;
    QVector<BarrierGate> gates;  // the gates that kept a row on the day
};

// One gate's barrier now, as its process last wrote it.
struct BarrierGateNow {
    BarrierGate gate = BarrierGate::In;
    std::optional<bool> answering;  // none: nothing is known of it now ("нет сведений")
    QString trouble;
};

// "Сейчас": the barriers and today's rows.
struct BarriersNow {
    QVector<BarrierGateNow> gates;  // the gates that have a barrier, as far as that is known
    BarrierDay today;
    // Whether there is anything to show: a barrier, a row of today, or a failure to read them.
    bool shown() const { return !gates.isEmpty() || !today.counts.isEmpty() || !today.error.isEmpty(); }
};

// A period's barriers: its days that have rows, and their sum.
struct BarrierPeriod {
    bool kept = false;
    QString error;
    QMap<QDate, BarrierCounts> days;
    BarrierCounts total;
};

// The day's rows; a database without the barriers' tables is no failure (kept false), one that
// cannot be read is the error, never a throw.
BarrierDay readBarrierDay(Store& store, const QDate& day);
BarrierPeriod readBarrierPeriod(Store& store, const QDate& first, const QDate& last);

// The barriers now: the gates of the state file in `folder`, each answering, not answering or, when
// its state is older than a minute, not known; and today's rows from `store` (none without one). With
// no state file at all, a gate that has rows today is shown as not known.
BarriersNow readBarriersNow(const QString& folder, const QDateTime& now, Store* store);

// "отвечает", "не отвечает: …", "нет сведений".
QString barrierStateText(const BarrierGateNow& gate);

}  // namespace lavena
