// The barriers' figures for the owner's page: the boards' state from the gate's file, a day's and a
// period's openings and passages from the store.

#include "site/barrierfigures.h"

#include <QFileInfo>
#include <algorithm>

#include "site/barrierstate.h"
#include "store/store.h"

namespace lavena {

namespace {

// A long period is read a month at a time, so that years of rows never sit in memory at once.
constexpr int kDaysAtOnce = 31;

QString notRead(const std::exception& e) {
    return QStringLiteral("Шлагбаумы не прочитаны: ") + QString::fromUtf8(e.what());
}

}  // namespace

BarrierDay readBarrierDay(Store& store, const QDate& day) {
    BarrierDay today;
    try {
        today.kept = store.keepsBarriers();
        if (!today.kept)
            return today;
        const QVector<BarrierOpening> openings = store.openingsBetween(day, day);
        const QVector<Passage> passages = store.passagesBetween(day, day);
        today.counts = barrierCountsByDay(openings, passages).value(day);
        for (const BarrierGate gate : {BarrierGate::In, BarrierGate::Out}) {
            const auto at = [gate](const auto& row) { return row.gate == gate; };
            if (std::any_of(openings.cbegin(), openings.cend(), at) ||
                std::any_of(passages.cbegin(), passages.cend(), at))
                today.gates.append(gate);
        }
    } catch (const std::exception& e) {
        today = BarrierDay();
        today.kept = true;
        today.error = notRead(e);
    }
    return today;
}

BarrierPeriod readBarrierPeriod(Store& store, const QDate& first, const QDate& last) {
    BarrierPeriod period;
    try {
        period.kept = store.keepsBarriers();
        if (!period.kept)
            return period;
        for (QDate from = first; from <= last; from = from.addDays(kDaysAtOnce)) {
            const QDate to = std::min(last, from.addDays(kDaysAtOnce - 1));
            const QMap<QDate, BarrierCounts> part =
                barrierCountsByDay(store.openingsBetween(from, to), store.passagesBetween(from, to));
            for (auto day = part.cbegin(); day != part.cend(); ++day) {
                period.days.insert(day.key(), day.value());
                period.total += day.value();
            }
        }
    } catch (const std::exception& e) {
        period = BarrierPeriod();
        period.kept = true;
        period.error = notRead(e);
    }
    return period;
}

BarriersNow readBarriersNow(const QString& folder, const QDateTime& now, Store* store) {
    BarriersNow barriers;
    if (store)
        barriers.today = readBarrierDay(*store, now.date());
    if (QFileInfo::exists(barrierStatePath(folder))) {
        for (const BarrierBoardState& state : readBarrierState(folder)) {
            BarrierGateNow gate{state.gate, std::nullopt, {}};
            if (barrierStateCurrent(state, now)) {
                gate.answering = state.answering;
                gate.trouble = state.trouble;
            }
            barriers.gates.append(gate);
        }
        return barriers;
    }
    // The gate's process has written nothing yet (or its file was lost): a gate that kept rows
    // today has a barrier all the same.
    for (const BarrierGate gate : std::as_const(barriers.today.gates))
        barriers.gates.append({gate, std::nullopt, {}});
    return barriers;
}

QString barrierStateText(const BarrierGateNow& gate) {
    if (!gate.answering)
        return QStringLiteral("нет сведений");
    if (*gate.answering)
        return QStringLiteral("отвечает");
    return gate.trouble.isEmpty() ? QStringLiteral("не отвечает")
                                  : QStringLiteral("не отвечает: ") + gate.trouble;
}

}  // namespace lavena
