#include "gate/gate.h"

#include "domain/clock.h"
#include "domain/texts.h"
#include "gate/desk.h"
#include "gate/state.h"
#include "io/log.h"
#include "print/printertexts.h"
#include "print/tickets.h"
#include "store/store.h"

namespace lavena {

namespace {

// Now to the whole second: the time stored is the time the minutes are counted from. A date and a
// time, not a date-time: that would look the time zone up again at every ticket.
struct Moment {
    QDate date;
    QTime time;
};

Moment nowToTheSecond(const Clock& clock) {
    const QDateTime now = clock.now();
    const QTime time = now.time();
    return {now.date(), QTime(time.hour(), time.minute(), time.second())};
}

// How the log names a ticket: its visit and gate, never the customer's phone number.
QString logName(const QString& kind, qint64 visitId, bool exitGate) {
    return kind + QStringLiteral(" ticket, visit ") + QString::number(visitId) + QStringLiteral(", gate ") +
           (exitGate ? QStringLiteral("out") : QStringLiteral("in"));
}

void logNotStored(bool exitGate, const DbError& e) {
    Log::line(QStringLiteral("not stored: ticket at gate ") +
              (exitGate ? QStringLiteral("out: ") : QStringLiteral("in: ")) + QString::fromUtf8(e.what()));
}

}  // namespace

Gate::Gate(Store& store, const Clock& clock, AppState& state, GateDesk& desk, EntryTicket& entryTicket,
           ExitTicket& exitTicket)
    : store_(store),
      clock_(clock),
      state_(state),
      desk_(desk),
      entryTicket_(entryTicket),
      exitTicket_(exitTicket) {}

namespace {

RequestAnswer answerOf(BarrierReadiness barrier) {
    return barrier == BarrierReadiness::NoCar ? RequestAnswer::NoCar : RequestAnswer::BarrierAway;
}

}  // namespace

RequestAnswer Gate::request(GateRequest request) {
    // A barrier that cannot let the car through turns the request down before anything is asked.
    if (const BarrierReadiness barrier = desk_.barrierReadiness(request == GateRequest::Exit);
        barrier != BarrierReadiness::Ready)
        return answerOf(barrier);
    if (request == GateRequest::Exit)
        return RequestAnswer::Accepted;
    try {
        desk_.refreshLists();
    } catch (const DbError& e) {
        Log::line(QStringLiteral("request not taken: ") + QString::fromUtf8(e.what()));
        return RequestAnswer::DatabaseAway;
    }
    if (request == GateRequest::OperatorPost)
        return desk_.operatorPostBusy() ? RequestAnswer::OperatorBusy : RequestAnswer::Accepted;
    return state_.postsFree ? RequestAnswer::Accepted : RequestAnswer::PostsFull;
}

Entry Gate::enter(const QString& phone, PostType post) {
    Entry entry;
    // Asked again at the print button: the board may have fallen silent while the phone was typed.
    entry.barrier = desk_.barrierReadiness(false);
    if (entry.barrier != BarrierReadiness::Ready) {
        Log::line(QStringLiteral("entry not stored: the entry barrier cannot let the car through"));
        return entry;
    }
    bool insertSent = false;
    try {
        const CurrentTariffs tariffs = desk_.currentTariffs();
        const qint64 tariffId = entryTariff(post, tariffs.operatorPost, tariffs.selfService);
        entry.price = priceOf(tariffId);
        const Moment now = nowToTheSecond(clock_);
        entry.visit.dateIn = now.date;
        entry.visit.timeIn = now.time;
        entry.visit.phone = phone;
        entry.visit.postType = post;
        entry.visit.tariffId = tariffId;
        insertSent = true;
        entry.visit.id = store_.enterVisit(now.date, now.time, phone, post, tariffId);
    } catch (const DbError& e) {
        // The connection may have broken after the server stored the visit: then it is the
        // customer's, and the ticket is printed after all.
        const std::optional<Visit> stored = insertSent ? storedEntry(entry.visit) : std::nullopt;
        if (!stored) {
            logNotStored(false, e);
            entry.whyNotStored = QString::fromUtf8(e.what());
            desk_.ticketNotPrinted(QStringLiteral("Талон въезда"), entry.whyNotStored);
            return entry;
        }
        Log::line(QStringLiteral("entry stored although its answer was lost (%1): visit %2, gate in")
                      .arg(QString::fromUtf8(e.what()))
                      .arg(stored->id));
        entry.visit.id = stored->id;
    } catch (const MoneyError& e) {
        priceUnusable(QStringLiteral("Талон въезда"), e);
        entry.priceUnusable = true;
        entry.whyNotStored = QString::fromUtf8(e.what());
        return entry;
    }
    entry.stored = true;
    desk_.visitsChanged();
    desk_.openBarrier(false, OpeningCause::Ticket, entry.visit.id);
    if (const LoyaltyRule loyalty = desk_.loyalty(); loyalty.on) {
        try {
            const QDate today = entry.visit.dateIn;
            entry.visitsToBonus =
                loyalty.visitsToBonus(store_.settledVisitsOf(phone, loyalty.firstCountedDay(today), today));
            entry.bonusHint = visitsToBonusText(*entry.visitsToBonus, loyalty.bonus);
        } catch (const DbError& e) {
            Log::line(QStringLiteral("visits to the bonus not counted: ") + QString::fromUtf8(e.what()));
        }
    }

    entry.freeMinutes = desk_.freeMinutesText();
    const QDateTime in(entry.visit.dateIn, entry.visit.timeIn);
    fillEntryTicket(entryTicket_,
                    {in, phone, entry.freeMinutes, entry.price.toText(), desk_.logoText(), entry.bonusHint});
    const QString name = logName(QStringLiteral("entry"), entry.visit.id, false);
    if (desk_.printingEnabled()) {
        entry.print = printTicket(
            entryTicket_,
            QStringLiteral("Талон въезда ") + phone + QStringLiteral(" от ") + sqlTime(entry.visit.timeIn),
            name);
    } else {
        Log::line(QStringLiteral("not printed: ") + name + QStringLiteral(": printing is switched off"));
    }
    return entry;
}

std::optional<Visit> Gate::storedEntry(const Visit& sent) {
    try {
        const std::optional<Visit> latest = store_.openVisitOf(sent.phone, sent.dateIn);
        if (latest && latest->timeIn == sent.timeIn && latest->postType == sent.postType &&
            latest->tariffId == sent.tariffId)
            return latest;
    } catch (const DbError&) {
        // Still away: nothing is known, and nothing is printed.
    }
    return std::nullopt;
}

std::optional<Bonus> Gate::storedBonus(qint64 visitId) {
    try {
        if (const std::optional<Charge> charge = store_.charge(visitId))
            return charge->bonus;
    } catch (const DbError&) {
        // Not to be read now: the ticket shows the fare without a bonus.
    }
    return std::nullopt;
}

bool Gate::settledAsSent(qint64 visitId, const QDate& day, const QTime& time, const QString& price) {
    try {
        const std::optional<Visit> v = store_.visit(visitId);
        return v && !v->isOpen() && v->dateOut == day && v->timeOut == time && v->price == price;
    } catch (const DbError&) {
        return false;
    }
}

Departure Gate::leave(const QString& phone, const std::function<void(const Visit&)>& found) {
    Departure out;
    Moment now;
    bool settlementSent = false;
    bool fareKnown = false;
    LoyaltyRule loyalty;
    out.barrier = desk_.barrierReadiness(true);
    if (out.barrier != BarrierReadiness::Ready) {
        Log::line(QStringLiteral("exit not settled: the exit barrier cannot let the car through"));
        out.outcome = Departure::BarrierRefused;
        return out;
    }
    try {
        // Exactly one visit is settled: this phone's latest visit of today that has not left yet.
        const std::optional<Visit> visit = store_.openVisitOf(phone, clock_.today());
        if (!visit)
            return out;
        out.found = true;
        out.visit = *visit;
        if (found)
            found(*visit);
        if (state_.operatorPostRequest)
            desk_.markOperatorPostBusy();
        out.price = priceOf(exitTariff(*visit, desk_.currentTariffs().selfService));
        // The ticket says the free minutes that the fare counted, typed a moment ago or not.
        out.freeMinutes = desk_.freeMinutesText();
        now = nowToTheSecond(clock_);
        settlementSent = true;
        // The settlement and what it charged are stored together. The bonus counts the phone's
        // visits once this one is settled, while the other exit gate waits for the same phone.
        loyalty = desk_.loyalty();
        const int freeMinutes = out.freeMinutes.toInt();
        const bool keepCharge = store_.keepsCharges();
        const bool keepPayment = store_.keepsPayments();
        bool settled = false;
        store_.inTransaction([&]() {
            if (loyalty.on)
                store_.holdPhone(phone);
            settled = store_.settleVisit(visit->id, now.date, now.time, out.price.toText());
            if (!settled)
                return;
            if (loyalty.on) {
                out.visitCount =
                    store_.settledVisitsOf(visit->phone, loyalty.firstCountedDay(now.date), now.date);
            }
            out.fare =
                exitFare(visit->timeIn, now.time, out.price, freeMinutes, loyalty.bonusFor(out.visitCount));
            if (keepCharge)
                store_.addCharge({visit->id, out.fare.freeMinutes, out.fare.bonus, out.fare.amount});
            // A ticket of zero waits for nobody at the desk: it stands paid with its exit.
            if (keepPayment && out.fare.amount == Money())
                store_.addFreeExitPayment(visit->id, QDateTime(now.date, now.time));
        });
        if (!settled) {
            out.outcome = Departure::SettledByOtherGate;
            return out;
        }
        fareKnown = true;
    } catch (const DbError& e) {
        // The connection may have broken after the server settled the visit: read it back, and
        // when it stands settled at this very second and price, the customer gets the ticket.
        if (!settlementSent || !settledAsSent(out.visit.id, now.date, now.time, out.price.toText())) {
            logNotStored(true, e);
            out.outcome = Departure::NotStored;
            out.whyNotStored = QString::fromUtf8(e.what());
            desk_.ticketNotPrinted(QStringLiteral("Талон выезда"), out.whyNotStored);
            return out;
        }
        Log::line(QStringLiteral("exit settled although its answer was lost (%1): visit %2, gate out")
                      .arg(QString::fromUtf8(e.what()))
                      .arg(out.visit.id));
    } catch (const MoneyError& e) {
        // Before the settlement is committed: the visit stays open for the administrator.
        priceUnusable(QStringLiteral("Талон выезда"), e);
        out.outcome = Departure::PriceUnusable;
        out.whyNotStored = QString::fromUtf8(e.what());
        return out;
    }
    out.outcome = Departure::Settled;
    out.visit.dateOut = now.date;
    out.visit.timeOut = now.time;
    out.visit.price = out.price.toText();
    desk_.visitsChanged();

    if (!fareKnown) {
        // Settled, but its answer was lost: the ticket says what the stored charge says.
        out.fare = exitFare(out.visit.timeIn, now.time, out.price, out.freeMinutes.toInt(),
                            storedBonus(out.visit.id));
    }
    if (out.fare.bonus) {
        // The count is known only when this gate counted it.
        out.bonusLine = bonusGreeting(
            *out.fare.bonus, fareKnown ? std::optional<int>(out.visitCount) : std::nullopt, loyalty.days);
    }
    // A ticket of zero lets the car out at once; any other waits for its payment at the desk.
    if (out.fare.amount == Money())
        desk_.openBarrier(true, OpeningCause::Free, out.visit.id);
    out.entryTime = longTimeText(out.visit.timeIn);
    out.exitTime = sqlTime(now.time);
    fillExitTicket(exitTicket_, {now.date, phone, out.entryTime, out.exitTime,
                                 QString::number(out.fare.minutes), out.freeMinutes, out.price.toText(),
                                 out.fare.amount.toText(), desk_.logoText(), out.bonusLine});
    const QString name = logName(QStringLiteral("exit"), out.visit.id, true);
    if (desk_.printingEnabled()) {
        out.print = printTicket(
            exitTicket_, QStringLiteral("Талон выезда ") + phone + QStringLiteral(" от ") + out.exitTime,
            name);
    } else {
        Log::line(QStringLiteral("not printed: ") + name + QStringLiteral(": printing is switched off"));
    }
    return out;
}

Money Gate::priceOf(qint64 tariffId) {
    const std::optional<Tariff> tariff = store_.tariff(tariffId);
    try {
        return pricePerMinute(tariff);
    } catch (const MoneyError&) {
        throw MoneyError(QStringLiteral("цена тарифа №%1 «%2» не число")
                             .arg(tariffId)
                             .arg(tariff ? tariff->price : QString())
                             .toStdString());
    }
}

void Gate::priceUnusable(const QString& ticket, const MoneyError& e) {
    const QString why = QString::fromUtf8(e.what());
    Log::line(QStringLiteral("ticket not given, the price cannot be used: ") + why);
    desk_.ticketNotPrinted(ticket, why);
}

TicketPrint Gate::printTicket(PrintedForm& ticket, const QString& which, const QString& logName) {
    TicketPrint done;
    try {
        const PrintResult result = ticket.print();
        if (result.onPaper) {
            Log::line(QStringLiteral("printed: ") + logName);
            done.outcome = TicketPrint::Printed;
            return done;
        }
        done.outcome = TicketPrint::SavedAsFile;
        done.file = result.file;
        done.why = QStringLiteral("принтер не найден, талон сохранён в ") + result.file;
    } catch (const std::exception& e) {
        done.outcome = TicketPrint::Failed;
        done.why = printFailureText(e);
    }
    Log::line(QStringLiteral("not printed: ") + logName + QStringLiteral(": ") + done.why);
    desk_.ticketNotPrinted(which, done.why);
    return done;
}

TicketPrint Gate::reprint(const Visit& visit) {
    const QString logo = desk_.logoText();
    PrintResult result;
    try {
        if (visit.isOpen()) {
            EntryTicket copy(entryTicket_.output());
            fillEntryTicket(copy,
                            {QDateTime(visit.dateIn, visit.timeIn), visit.phone, desk_.freeMinutesText(),
                             pricePerMinute(store_.tariff(visit.tariffId)).toText(), logo, QString()});
            markCopy(copy.layout());
            result = copy.print();
        } else {
            // The price written at exit, as the customer's ticket showed it.
            const Money price = Money::fromText(visit.price.value_or(QStringLiteral("0")));
            ExitFare fare = exitFare(visit.timeIn, visit.timeOut, price, desk_.freeMinutes());
            // A copy says what the ticket said: the charge stored at the exit, where it is known.
            QString freeMinutes = desk_.freeMinutesText();
            QString bonusLine;
            if (const std::optional<Charge> charged =
                    store_.keepsCharges() ? store_.charge(visit.id) : std::nullopt) {
                fare.amount = charged->amount;
                int free = charged->freeMinutes;
                if (charged->bonus) {
                    bonusLine = bonusGreeting(*charged->bonus, std::nullopt, 0);
                    if (charged->bonus->kind == BonusKind::Minutes)
                        free -= charged->bonus->value;  // the bonus line tells of those
                }
                freeMinutes = QString::number(free);
            }
            ExitTicket copy(exitTicket_.output());
            fillExitTicket(copy, {visit.dateOut, visit.phone, longTimeText(visit.timeIn),
                                  sqlTime(visit.timeOut), QString::number(fare.minutes), freeMinutes,
                                  price.toText(), fare.amount.toText(), logo, bonusLine});
            markCopy(copy.layout());
            result = copy.print();
        }
    } catch (const std::exception& e) {
        throw std::runtime_error(
            QString(QStringLiteral("Копия талона не напечатана: ") + printFailureText(e)).toStdString());
    }
    TicketPrint done;
    done.outcome = result.onPaper ? TicketPrint::Printed : TicketPrint::SavedAsFile;
    done.file = result.file;
    return done;
}

}  // namespace lavena
