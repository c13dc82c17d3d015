#pragma once

#include <QDateTime>
#include <QString>
#include <functional>
#include <optional>

#include "domain/fare.h"
#include "domain/money.h"
#include "domain/records.h"
#include "gate/desk.h"

namespace lavena {

class Clock;
class EntryTicket;
class ExitTicket;
class GateDesk;
class PrintedForm;
class Store;
struct AppState;

// What became of one ticket's print.
struct TicketPrint {
    enum Outcome {
        SwitchedOff,  // printing is switched off on the console
        Printed,      // on paper
        SavedAsFile,  // no printer: kept as a PDF file
        Failed,       // the printer did not print it
    };
    Outcome outcome = SwitchedOff;
    QString file;  // the PDF written instead of paper
    QString why;   // for staff, when it is not on paper
    bool onPaper() const { return outcome == Printed; }
};

// A customer's request at the terminal, before a phone number is typed.
enum class GateRequest { SelfService, OperatorPost, Exit };

enum class RequestAnswer {
    Accepted,
    PostsFull,     // no self-service post is free
    OperatorBusy,  // the operator post is busy
    DatabaseAway,  // the database cannot be reached: the customer is sent to the administrator
    NoCar,         // the gate's loop has no car on it
    BarrierAway,   // the gate's barrier does not answer: no ticket is given
};

// A car registered at the entry gate.
struct Entry {
    bool stored = false;
    bool priceUnusable = false;  // nothing was stored: the tariff's price cannot be used
    // Nothing was stored: the barrier could not have let the car through.
    BarrierReadiness barrier = BarrierReadiness::Ready;
    QString whyNotStored;  // the database's message, or which price, when nothing was stored
    Visit visit;           // the stored visit
    Money price;           // per minute, of the visit's tariff
    QString freeMinutes;   // as the ticket shows them
    // With the bonus for regulars on: visits still to come until the next bonus, this one
    // included (1: this visit earns it at its exit). None when it is off or could not be counted.
    std::optional<int> visitsToBonus;
    QString bonusHint;  // what the customer is told of it ("До бонуса: 2 визита"); empty without
    TicketPrint print;
};

// A car settled at the exit gate.
struct Departure {
    enum Outcome {
        Settled,
        NotFound,            // no visit of this phone today that has not left
        SettledByOtherGate,  // found, but the other exit gate settled it a moment ago
        NotStored,           // the database failed; nothing was settled
        PriceUnusable,       // the tariff's price cannot be used (no number, or a sum too large)
        BarrierRefused,      // the exit barrier could not let the car through: nothing was settled
    };
    Outcome outcome = NotFound;
    bool found = false;  // the open visit was found (also when the database failed after that)
    BarrierReadiness barrier = BarrierReadiness::Ready;  // with BarrierRefused: why
    QString whyNotStored;
    Visit visit;          // as found, with the exit date and time once settled
    Money price;          // per minute, written into the visit
    ExitFare fare;        // with the bonus, if this visit earned one
    int visitCount = 0;   // with the bonus on: this phone's settled visits in its window, this one included
    QString bonusLine;    // what the customer is told of the bonus given; empty without
    QString freeMinutes;  // as the ticket shows them
    QString entryTime;    // in the system's long time format
    QString exitTime;     // hh:mm:ss
    TicketPrint print;
};

// The gate's work without a window: a post requested, a car entered, a car settled, a ticket
// printed again. Every front end (the touch terminal, the console's reprint button, a test) calls
// these and shows the plain results. A ticket is printed only once its visit is stored.
class Gate {
public:
    Gate(Store& store, const Clock& clock, AppState& state, GateDesk& desk, EntryTicket& entryTicket,
         ExitTicket& exitTicket);

    // Whether a request can be served now. Self-service and operator-post requests refresh the
    // desk's lists first; a request to leave needs nothing yet.
    RequestAnswer request(GateRequest request);
    // Registers the car of this phone for a post, at the post's current tariff, and prints its
    // entry ticket. A visit that cannot be stored is reported as not stored; then nothing is printed.
    Entry enter(const QString& phone, PostType post);
    // Settles this phone's latest open visit of today at the price of the tariff it pays and prints
    // its exit ticket. found hears of the visit as soon as it is found, before its price is looked
    // up: the customer is greeted while the gate works.
    Departure leave(const QString& phone, const std::function<void(const Visit&)>& found = {});
    // Prints a stored visit's ticket again, marked as a copy: the entry ticket of a car in service,
    // the exit ticket of one served, with the logo in force now. An exit ticket whose charge is
    // stored says what was charged; one settled before charges were kept is priced at the free
    // minutes in force now. Throws when it was not printed, with why in the message.
    TicketPrint reprint(const Visit& visit);

private:
    // After an insert whose answer was lost: the visit as stored, when the server stored it.
    std::optional<Visit> storedEntry(const Visit& sent);
    // After a settlement whose answer was lost: whether the visit stands settled as it was sent.
    bool settledAsSent(qint64 visitId, const QDate& day, const QTime& time, const QString& price);
    // The bonus stored with a visit's charge, when it can be read.
    std::optional<Bonus> storedBonus(qint64 visitId);
    // The tariff's price per minute; a price that cannot be used throws MoneyError naming the
    // tariff, in words staff read.
    Money priceOf(qint64 tariffId);
    // A ticket not given for a price that cannot be used: the log and the console's red line say
    // which, and the customer is sent to the administrator.
    void priceUnusable(const QString& ticket, const MoneyError& e);
    // Prints a ticket; when it does not come out on paper, tells the desk which ticket it was. The
    // log names the ticket by logName, which never holds the phone number.
    TicketPrint printTicket(PrintedForm& ticket, const QString& which, const QString& logName);

    Store& store_;
    const Clock& clock_;
    AppState& state_;
    GateDesk& desk_;
    EntryTicket& entryTicket_;
    ExitTicket& exitTicket_;
};

}  // namespace lavena
