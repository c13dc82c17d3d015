#pragma once

#include <QString>
#include <cstdint>

#include "domain/barrier.h"
#include "domain/loyalty.h"

namespace lavena {

// The current tariffs of the two kinds of post, by id; 0: none, and no ticket of that post is priced.
struct CurrentTariffs {
    std::int32_t operatorPost = 0;
    std::int32_t selfService = 0;
};

// Whether a gate's barrier can take a car now.
enum class BarrierReadiness {
    Ready,         // it can, or the gate has no barrier
    NoCar,         // its loop has no car on it: nobody stands at the gate
    NotAnswering,  // its board does not answer: a ticket would leave the car before a closed barrier
};

// What the gate asks of the place where the live settings are kept and the day is watched: the
// wash's site. Settings are read at the moment of use, so a change staff make counts from the next
// customer on.
class GateDesk {
public:
    virtual ~GateDesk() = default;

    virtual CurrentTariffs currentTariffs() const = 0;
    // Free minutes of a visit, as a number and as staff typed them.
    virtual int freeMinutes() const = 0;
    virtual QString freeMinutesText() const = 0;
    // The logo text of the tickets; empty for the layout's own.
    virtual QString logoText() const = 0;
    virtual bool printingEnabled() const = 0;
    // The bonus for regulars as the owner set it; off unless a desk says otherwise.
    virtual LoyaltyRule loyalty() const { return {}; }
    // The operator post as staff last set it; a car sent there marks it busy.
    virtual bool operatorPostBusy() const = 0;
    virtual void markOperatorPostBusy() = 0;

    // Brings the day's lists, the free posts (AppState::postsFree) and the operator post up to date.
    // Throws DbError when the database cannot be reached.
    virtual void refreshLists() = 0;
    // A ticket's visit was stored or settled: the lists follow, at the latest when the event loop
    // next turns. Never throws; a failure is the desk's to report, the ticket goes on.
    virtual void visitsChanged() = 0;
    // The barrier of the entry or the exit gate, as it stands now.
    virtual BarrierReadiness barrierReadiness(bool exitGate) const {
        (void)exitGate;
        return BarrierReadiness::Ready;
    }
    // A stored ticket lets its car through: the gate's barrier opens for it, and its opening is kept
    // with the cause. Never throws; a barrier that fails to open is the desk's to tell.
    virtual void openBarrier(bool exitGate, OpeningCause cause, qint64 visitId) {
        (void)exitGate, (void)cause, (void)visitId;
    }
    // A ticket that did not come out on paper ("Талон въезда 8916…"), and why: staff are told at once.
    virtual void ticketNotPrinted(const QString& ticket, const QString& why) = 0;
};

}  // namespace lavena
