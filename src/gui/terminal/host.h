#pragma once

#include <QString>

namespace lavena {

class Dialogs;
struct AppState;

// What the customer terminal asks of the window that hosts it, the operator console: the codes that
// staff type into the phone field and what they do. Codes are read at the moment of use, so a change
// made on the console counts from the next customer on. Tickets go through the gate.
class TerminalHost {
public:
    virtual ~TerminalHost() = default;

    virtual AppState& state() = 0;
    virtual Dialogs& dialogs() const = 0;

    // The codes typed into the phone field: close the terminal, print the period certificate, send
    // the previous day's report.
    virtual QString closeCode() const = 0;
    virtual QString certificateCode() const = 0;
    virtual QString reportCode() const = 0;

    // Refreshes the lists, free posts, operator post and cash total, as the console's button does.
    // Throws DbError when the database cannot be reached.
    virtual void refreshLists() = 0;
    // Clicks of the console's buttons, run exactly as a person's click.
    virtual void printCertificate() = 0;
    virtual void sendPreviousDayReport() = 0;
};

}  // namespace lavena
