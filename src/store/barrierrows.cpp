// The barriers' statements: openings (tbarrier) and the loops' passages (tpassage), on every engine
// alike.

#include <QSqlQuery>
#include <QVariant>

#include "domain/texts.h"
#include "store/engine.h"

namespace lavena {

namespace {

const QString kOpeningColumns =
    QStringLiteral("select _id, gate, opened_at, cause, visit_id, who, reason, ok, error from tbarrier ");
const QString kPassageColumns = QStringLiteral("select _id, gate, passed_at, barrier_id from tpassage ");

// An opening from the columns of kOpeningColumns. A gate or cause another program wrote that this
// one does not know reads as the entry and a ticket: the row is still counted, never dropped.
BarrierOpening openingAt(const QSqlQuery& q) {
    BarrierOpening o;
    o.id = q.value(0).toLongLong();
    o.gate = barrierGateNamed(q.value(1).toString()).value_or(BarrierGate::In);
    o.openedAt = momentFromIso(q.value(2).toString());
    o.cause = openingCauseNamed(q.value(3).toString()).value_or(OpeningCause::Ticket);
    if (!q.value(4).isNull())
        o.visitId = q.value(4).toLongLong();
    o.who = q.value(5).toString();
    o.reason = q.value(6).toString();
    o.ok = q.value(7).toLongLong() != 0;
    o.error = q.value(8).toString();
    return o;
}

Passage passageAt(const QSqlQuery& q) {
    Passage p;
    p.id = q.value(0).toLongLong();
    p.gate = barrierGateNamed(q.value(1).toString()).value_or(BarrierGate::In);
    p.passedAt = momentFromIso(q.value(2).toString());
    if (!q.value(3).isNull())
        p.barrierId = q.value(3).toLongLong();
    return p;
}

}  // namespace

qint64 SqlEngine::insertOpening(const BarrierOpening& o) {
    QSqlQuery& q =
        ready(QStringLiteral("insert into tbarrier (gate, opened_at, cause, visit_id, who, reason, "
                             "ok, error) values (?,?,?,?,?,?,?,?)") +
                  returningKey(),
              {barrierGateName(o.gate), isoMoment(o.openedAt), openingCauseName(o.cause), nullable(o.visitId),
               boundText(o.who), boundText(o.reason), o.ok ? 1 : 0, boundText(o.error)});
    const qint64 id = insertedKey(q);
    q.finish();
    return id;
}

Passage SqlEngine::addPassage(BarrierGate gate, const QDateTime& passedAt, const QDateTime& since) {
    Passage p;
    p.gate = gate;
    p.passedAt = passedAt;
    inTransaction([&]() {
        // Both PCs may read the same loop (or a loop's input bounce twice at once): the look for an
        // unused opening and the passage that uses it must not run beside another's. A file's
        // transaction holds the write lock from its start already; a server takes the same named
        // hold the cash desk takes, one per gate, so the other gate's loop never waits for this
        // one. It is the transaction's own, gone at its end, and a reader after it sees this
        // passage. (Locking tpassage itself would also stop the other gate and every copy's reader.)
        hold(QStringLiteral("loop ") + barrierGateName(gate));
        QSqlQuery& pick = ready(
            QStringLiteral("select b._id from tbarrier b where b.gate=? and b.ok=1 and b.opened_at >= ? "
                           "and b.opened_at <= ? and not exists (select 1 from tpassage p where "
                           "p.barrier_id=b._id) order by b.opened_at desc, b._id desc limit 1"),
            {barrierGateName(gate), isoMoment(since), isoMoment(passedAt)});
        if (pick.next())
            p.barrierId = pick.value(0).toLongLong();
        pick.finish();
        QSqlQuery& insert =
            ready(QStringLiteral("insert into tpassage (gate, passed_at, barrier_id) values (?,?,?)") +
                      returningKey(),
                  {barrierGateName(gate), isoMoment(passedAt), nullable(p.barrierId)});
        p.id = insertedKey(insert);
        insert.finish();
    });
    return p;
}

QVector<BarrierOpening> SqlEngine::openingsBetween(const QDate& first, const QDate& last) {
    return allRows<BarrierOpening>(
        ready(kOpeningColumns + QStringLiteral("where opened_at between ? and ? order by _id"),
              {dayStart(first), dayEnd(last)}),
        openingAt);
}

QVector<Passage> SqlEngine::passagesBetween(const QDate& first, const QDate& last) {
    return allRows<Passage>(
        ready(kPassageColumns + QStringLiteral("where passed_at between ? and ? order by _id"),
              {dayStart(first), dayEnd(last)}),
        passageAt);
}

QVector<BarrierOpening> SqlEngine::failedOpeningsBetween(const QDate& first, const QDate& last) {
    // Made good: a later opening (a larger key: the same second may hold the failure and its
    // retry) of the same gate that took its pulse, for the same visit; for staff and emergency,
    // whose openings name no visit, for the same cause. A failure of a ticket without a visit is
    // never made good.
    const QString staff = openingCauseName(OpeningCause::Staff);
    const QString emergency = openingCauseName(OpeningCause::Emergency);
    return allRows<BarrierOpening>(
        ready(
            kOpeningColumns +
                QStringLiteral("b where b.ok=0 and b.opened_at between ? and ? and not exists (select 1 from "
                               "tbarrier g where g.gate=b.gate and g.ok=1 and g._id > b._id and "
                               "((b.cause in (?,?) and g.cause=b.cause) or (b.cause not in (?,?) and "
                               "g.visit_id=b.visit_id))) order by b._id"),
            {dayStart(first), dayEnd(last), staff, emergency, staff, emergency}),
        openingAt);
}

}  // namespace lavena
