#pragma once

#include <memory>

#include "gate/state.h"
#include "gui/console/console.h"

class QTimer;

namespace lavena {

class EntryTicket;
class Gate;
class GateTerminal;
class PeriodCertificate;
class PeriodTape;
class ExitTicket;
struct Services;

// One running program: its shared state, its six windows (created in this order) and the gate that
// issues the tickets. Building one in a test gives the whole application against a temporary
// directory.
class Program {
public:
    // Creates the console (whose start-up runs at once), then, hidden, the terminal window and the
    // four print layouts. A failure of the console's start-up is shown in the error box; the other
    // windows are created all the same.
    explicit Program(const Services& services);
    ~Program();

    OperatorConsole* console() const { return console_.get(); }
    GateTerminal* terminal() const { return terminal_.get(); }
    EntryTicket* entryTicket() const { return entryTicket_.get(); }
    PeriodCertificate* periodCertificate() const { return periodCertificate_.get(); }
    PeriodTape* periodTape() const { return periodTape_.get(); }
    ExitTicket* exitTicket() const { return exitTicket_.get(); }
    Gate* gate() const { return gate_.get(); }
    // The wash's day: its settings in force and its services.
    Site& site() const { return console_->site(); }

    AppState state;

private:
    std::unique_ptr<OperatorConsole> console_;
    std::unique_ptr<GateTerminal> terminal_;
    std::unique_ptr<EntryTicket> entryTicket_;
    std::unique_ptr<PeriodCertificate> periodCertificate_;
    std::unique_ptr<PeriodTape> periodTape_;
    std::unique_ptr<ExitTicket> exitTicket_;
    std::unique_ptr<Gate> gate_;
    QTimer* pageWatch_ = nullptr;  // Timer_web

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
