#pragma once

#include <QString>
#include <QStringList>
#include <QWidget>
#include <memory>

#include "gate/desk.h"
#include "gui/console/context.h"
#include "gui/console/services.h"
#include "gui/terminal/host.h"
#include "site/site.h"

class QTabWidget;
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
// that shows the wash's day (the Site, its child) and lets staff edit it, hosts the customer
// terminal and answers the gate with the settings in force.
class OperatorConsole : public QWidget, public TerminalHost, public GateDesk {
    Q_OBJECT
public:
    OperatorConsole(AppState& state, const Services& services, QWidget* parent = nullptr);
    ~OperatorConsole() override;

    // Caption, period pickers, then start-up's steps: settings, database and its upgrade, pictures,
    // posts and tariffs, the lists, the clock, the terminal's opening timer, the daily report, the
    // outbox and the alerts. A step that fails is shown and the others still run. Called once,
    // after construction.
    void startUp();

    // The program's version as four decimal numbers joined by ".".
    static QString versionText();

    // The terminal window and the gate, created after the console.
    void setTerminal(GateTerminal* terminal) { terminal_ = terminal; }
    GateTerminal* terminal() const { return terminal_; }
    void setGate(Gate* gate);
    // The layouts of the period certificate and tape, created after the console.
    void setSummaries(PeriodCertificate* certificate, PeriodTape* tape);
    // What the settings tab says of the owner's page (its address and certificate fingerprint).
    void showWebPage(const QString& text);

    // --- opening the terminal window ---
    void openEntryTerminal();
    void openExitTerminal();

    Site& site() { return site_; }
    Store& store() { return site_.store(); }
    Dialogs& dialogs() const override { return *services_.dialogs; }
    const Clock& clock() const { return site_.clock(); }
    AppState& state() override { return state_; }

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
    // The start-up steps that read the database: the pictures, then the posts and the tariffs. A
    // failure of either shows "Options is not correct" once, at the end of start-up.
    void loadPictures();
    void loadTariffs();
    // The database server awaited since start-up answers: its steps run now, and an open terminal
    // shows its picture.
    void serverReached();
    // Opens the terminal window in one mode; shared by both opening buttons.
    void openTerminal(bool exitMode);
    // One tick of an auto-open timer: the opening, and the timer stopped once it succeeded.
    void autoOpen(QTimer* timer, void (OperatorConsole::*opening)());
    void refreshListsAfterTicket();
    // The terminal's picture for its screen: the installation's own default picture of the screen's
    // size where the one named is of another.
    QString pictureForThisScreen(bool exitMode);

    AppState& state_;
    Services services_;
    Site site_;
    ConsoleContext context_{site_, services_};
    GateTerminal* terminal_ = nullptr;

    QTabWidget* tabs_;
    WorkTab* workTab_;
    SettingsTab* settingsTab_;
    ReportsTab* reportsTab_;
    QTimer* entryOpenTimer_;          // opens the terminal in entry mode after the start-up delay
    QTimer* exitOpenTimer_;           // opens the terminal in exit mode after the start-up delay
    bool optionsNotCorrect_ = false;  // a step of the settings' block failed: one box says so
    QStringList settingsNotes_;       // what start-up took in place of a setting: the red line says it
    bool listsRefreshDue_ = false;    // a ticket changed the visits; the lists follow next turn
};

}  // namespace lavena
