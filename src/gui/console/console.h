#pragma once

#include <QString>
#include <QWidget>
#include <memory>

#include "gate/desk.h"
#include "gui/console/context.h"
#include "gui/console/services.h"
#include "gui/terminal/host.h"
#include "io/inifile.h"
#include "store/store.h"

class QTabWidget;
class QThread;
class QTimer;

namespace lavena {

class Gate;
class GateTerminal;
class PeriodCertificate;
class PeriodTape;
class ReportsTab;
class SettingsTab;
class WorkTab;
struct AppState;

// The operator console, the program's main window: a shell of three tabs (work, settings, reports)
// that owns the database connection and the timers, hosts the customer terminal and tells the gate
// the settings of the moment.
class OperatorConsole : public QWidget, public TerminalHost, public GateDesk {
    Q_OBJECT
public:
    OperatorConsole(AppState& state, const Services& services, QWidget* parent = nullptr);
    ~OperatorConsole() override;

    // Caption, period pickers, then the start-up sequence: settings, database, pictures, tariffs,
    // the clock, the command line and the mail. Called once, after construction.
    void startUp();

    // The program's version as four decimal numbers joined by ".".
    static QString versionText();

    // The terminal window and the gate, created after the console.
    void setTerminal(GateTerminal* terminal) { terminal_ = terminal; }
    GateTerminal* terminal() const { return terminal_; }
    void setGate(Gate* gate);
    // The layouts of the period certificate and tape, created after the console.
    void setSummaries(PeriodCertificate* certificate, PeriodTape* tape);

    // --- opening the terminal window ---
    void openEntryTerminal();
    void openExitTerminal();

    // --- what the timers do ---
    // Makes the day's copy of the database file in the background, unless there is one already.
    void backUpDatabase();
    // Once a day, when phone numbers are kept for a number of months: forgets the numbers of the
    // visits that left longer ago, in short batches between which the window stays responsive.
    void forgetOldPhoneNumbers();
    // Whether the day's forgetting is still under way.
    bool forgettingPhoneNumbers() const { return forgettingPhones_; }
    // Once, 30 minutes after an exit-gate start: the previous day's report, if still before 09:00.
    void sendReportAfterStart();
    // Tries the reports of the outbox again; every 15 minutes and at start-up.
    void retryOutbox();
    // Once a day after 08:30 at an exit gate: the previous day's report, unless it went out already.
    void checkDailyReport();
    // Whether a report mail is queued or on its way.
    bool mailing() const;
    // What the settings tab says of the owner's page (its address and certificate fingerprint).
    void showWebPage(const QString& text);
    // Sets the machine's clock from the time server; shows nothing either way.
    void syncClock();
    // Every 30 seconds: looks at the printer, the database server and the data folder's disk, and
    // tells the owner by mail what has been wrong for too long (and when it is fine again).
    void watchForAlerts();

    Dialogs& dialogs() const override { return *services_.dialogs; }
    Clock& clock() const { return *services_.clock; }
    Store& store() { return store_; }
    AppState& state() override { return state_; }
    const SettingsFile& settings() const { return settings_; }

    // --- what the terminal asks of its host ---
    QString closeCode() const override;
    QString certificateCode() const override;
    QString reportCode() const override;
    void refreshLists() override;
    void printCertificate() override;
    void sendPreviousDayReport() override;

    // --- what the gate asks of its desk ---
    int freeMinutes() const override;
    QString freeMinutesText() const override;
    QString logoText() const override;
    LoyaltyRule loyalty() const override;
    bool printingEnabled() const override;
    bool operatorPostBusy() const override;
    void markOperatorPostBusy() override;
    void visitsChanged() override;
    void ticketNotPrinted(const QString& ticket, const QString& why) override;

signals:
    void closed();

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    // Brings the tables of a database made by an earlier version up to this one's, after a copy
    // of a database file; refuses (DbError) a database newer than the program.
    void upgradeDatabase();
    // Mails the owner an alert the rules let through; nothing for none.
    void tell(const std::optional<AlertMail>& alert);
    // The start-up's part that reads the database: pictures, posts, tariffs, then the clock.
    void loadFromDatabase();
    // The database server was away at start-up: the work tab says so and a timer tries it again.
    void awaitServer();
    // The server stopped answering, or answers again: the work tab's red line, the log, the timer.
    void serverAnswerChanged(bool answers);
    // Whether nothing is left to wait for: the server was not awaited at start-up and answers now.
    // The server timer is stopped then.
    bool serverWaitOver();
    // A tick of the server timer: asks in the background whether the server takes connections,
    // so that a server that is away never holds the window; tries it when it does.
    void probeServer();
    // One try of a server that was away; once it answers (after start-up, the start-up's
    // database part runs first) it returns true: the lists are then the caller's to refresh.
    bool tryServer();
    // Starts the timers the command line asks for: the entry or the exit terminal, the daily copy.
    void obeyCommandLine();
    // Opens the terminal window in one mode; shared by both opening buttons.
    void openTerminal(bool exitMode);
    // One tick of an auto-open timer: the opening, and the timer stopped once it succeeded.
    void autoOpen(QTimer* timer, void (OperatorConsole::*opening)());
    void refreshListsAfterTicket();
    // The terminal's picture for its screen: the installation's own default picture of the screen's
    // size where the one named is of another.
    QString pictureForThisScreen(bool exitMode);
    // One batch of forgetting old phone numbers; the next is queued while batches come back full.
    void forgetPhoneBatch(const QDate& leftBefore, const QDate& today, qint64 forgottenSoFar);

    AppState& state_;
    Services services_;
    SettingsFile settings_;
    Store store_;
    ConsoleContext context_{state_, store_, settings_, services_};
    GateTerminal* terminal_ = nullptr;
    QThread* backupWorker_ = nullptr;  // the copy being made, if any

    QTabWidget* tabs_;
    WorkTab* workTab_;
    SettingsTab* settingsTab_;
    ReportsTab* reportsTab_;
    QTimer* entryOpenTimer_;                    // opens the terminal in entry mode after the start-up delay
    QTimer* exitOpenTimer_;                     // opens the terminal in exit mode after the start-up delay
    QTimer* reportAfterStart_;                  // the daily report, once, 30 minutes after an exit-gate start
    QTimer* backupTimer_;                       // a checked copy of the database file once a day
    QTimer* serverTimer_;                       // tries a database server that is away
    QTimer* alertTimer_;                        // looks for what the owner is to be told by mail
    AlertRules alerts_{services_.alertLimits};  // which of what it sees becomes a mail, and how often
    bool listsRefreshDue_ = false;              // a ticket changed the visits; the lists follow next turn
    QThread* serverProbe_ = nullptr;            // asks whether the server takes connections, if under way
    bool serverAwaited_ = false;                // the server was away at start-up and has not answered since
    QDate phonesForgottenOn_;                   // the day old phone numbers were last forgotten
    bool forgettingPhones_ = false;             // batches of forgetting are under way
};

}  // namespace lavena
