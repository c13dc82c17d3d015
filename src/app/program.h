#pragma once

#include <memory>

#include "gate/state.h"
#include "gui/console/console.h"
#include "site/site.h"

class QTimer;

namespace lavena {

class EntryTicket;
class Gate;
class GateTerminal;
class PeriodCertificate;
class PeriodTape;
class ExitTicket;
struct Services;

// One running program: its shared state, the wash's day (the Site), the four print layouts, the gate
// that issues the tickets, and the windows that show them: the console and, hidden, the terminal.
// Building one in a test gives the whole application against a temporary directory.
class Program {
public:
    // Creates the site, the layouts, the gate and the windows, then runs the site's start-up with
    // the console as its view. A failure of start-up is shown in the error box; the windows are
    // there all the same.
    explicit Program(const Services& services);
    ~Program();

    OperatorConsole* console() const { return console_.get(); }
    GateTerminal* terminal() const { return console_->terminal(); }
    EntryTicket* entryTicket() const { return entryTicket_.get(); }
    PeriodCertificate* periodCertificate() const { return periodCertificate_.get(); }
    PeriodTape* periodTape() const { return periodTape_.get(); }
    ExitTicket* exitTicket() const { return exitTicket_.get(); }
    Gate* gate() const { return gate_.get(); }
    // The wash's day: its settings in force and its services.
    Site& site() const { return *site_; }

    AppState state;

private:
    Services services_;  // what the site and the windows were given, for as long as they run
    std::unique_ptr<Site> site_;
    std::unique_ptr<EntryTicket> entryTicket_;
    std::unique_ptr<PeriodCertificate> periodCertificate_;
    std::unique_ptr<PeriodTape> periodTape_;
    std::unique_ptr<ExitTicket> exitTicket_;
    std::unique_ptr<Gate> gate_;
    std::unique_ptr<OperatorConsole> console_;  // with the terminal window
    QTimer* pageWatch_ = nullptr;               // Timer_web

    // The settings tab's line on the owner's page, which a process of its own serves
    // (`lavena --serve`): its address and fingerprint when it runs, or why not.
    void showPageState(const QString& appDir);
};

// The main routine: `lavena [in|out]` runs the gate program; `lavena --init DIR` prepares a new
// installation and ends; `--help` and `--version` print and end. Any other first parameter that
// begins with "--" prints the usage on standard error and ends with 2. None of these needs a display.
int runMain(int argc, char** argv);

// What `lavena --help` prints.
QString usageText();

}  // namespace lavena
