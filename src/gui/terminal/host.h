#pragma once

#include <QString>

namespace lavena {

class Clock;
class Dialogs;
class Store;
struct AppState;

// What the customer terminal asks of the window that hosts it, the operator console. Settings are
// read at the moment of use, so a change made on the console counts from the next customer on.
class TerminalHost {
public:
    virtual ~TerminalHost() = default;

    virtual AppState& state() = 0;
    virtual Store& store() = 0;
    virtual Clock& clock() const = 0;
    virtual Dialogs& dialogs() const = 0;

    // The codes typed into the phone field: close the terminal, print the period certificate, send
    // the previous day's report.
    virtual QString closeCode() const = 0;
    virtual QString certificateCode() const = 0;
    virtual QString reportCode() const = 0;
    // Free minutes of a visit, as a number and as the field shows them.
    virtual int freeMinutes() const = 0;
    virtual QString freeMinutesText() const = 0;
    // The logo text of the tickets; empty for the layout's own.
    virtual QString logoText() const = 0;
    virtual bool printingEnabled() const = 0;
    virtual bool operatorPostBusy() const = 0;
    virtual void markOperatorPostBusy() = 0;

    // A ticket the printer did not print ("Талон въезда 8916…"), and why: staff are told at once.
    virtual void ticketNotPrinted(const QString& ticket, const QString& why) = 0;

    // Refreshes the lists, free posts, operator post and cash total, as the console's button does.
    virtual void refreshLists() = 0;
    // Clicks of the console's buttons, run exactly as a person's click.
    virtual void printCertificate() = 0;
    virtual void sendPreviousDayReport() = 0;
};

}  // namespace lavena
