#pragma once

#include <QString>
#include <QWidget>
#include <memory>

#include "gui/console/context.h"
#include "gui/console/services.h"
#include "gui/terminal/host.h"
#include "site/siteview.h"

class QTabWidget;
class QTimer;

namespace lavena {

class CashTab;
class Gate;
class GateTerminal;
class PeriodCertificate;
class PeriodTape;
class ReportsTab;
class Site;
class SettingsTab;
class WorkTab;
struct AppState;

// The operator console, the program's main window: a shell of four tabs (work, settings, reports,
// cash desk) that shows the wash's day (the Site) and lets staff edit it, and hosts the customer
// terminal, which it makes with it. It is the site's view: the boxes, the previews and the terminal's
// opening are its to show.
class OperatorConsole : public QWidget, public TerminalHost, public SiteView {
    Q_OBJECT
public:
    // The caption, the period pickers, the tabs and the terminal window, hidden.
    OperatorConsole(Site& site, Gate& gate, PeriodCertificate& certificate, PeriodTape& tape,
                    const Services& services, QWidget* parent = nullptr);
    ~OperatorConsole() override;

    // The program's version as four decimal numbers joined by ".".
    static QString versionText();

    GateTerminal* terminal() const { return terminal_.get(); }
    // What the settings tab says of the owner's page (its address and certificate fingerprint).
    void showWebPage(const QString& text);

    // --- opening the terminal window ---
    void openEntryTerminal();
    void openExitTerminal();

    Site& site() const { return site_; }
    Dialogs& dialogs() const override { return *services_.dialogs; }
    AppState& state() override;

    // --- what the terminal asks of its host ---
    QString closeCode() const override;
    QString certificateCode() const override;
    QString reportCode() const override;
    void refreshLists() override;
    void printCertificate() override;
    void sendPreviousDayReport() override;

    // --- what the site asks of its view ---
    void showError(const QString& text) override;
    void showMessage(const QString& text) override;
    QString showPictures() override;
    void openTerminalInTime(bool exitGate) override;
    void picturesNamed() override;

signals:
    void closed();

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    // Opens the terminal window in one mode; shared by both opening buttons.
    void openTerminal(bool exitMode);
    // One tick of an auto-open timer: the opening, and the timer stopped once it succeeded.
    void autoOpen(QTimer* timer, void (OperatorConsole::*opening)());
    // The terminal's picture for its screen: the installation's own default picture of the screen's
    // size where the one named is of another.
    QString pictureForThisScreen(bool exitMode);

    Site& site_;
    Services services_;
    ConsoleContext context_;

    QTabWidget* tabs_;
    WorkTab* workTab_;
    SettingsTab* settingsTab_;
    ReportsTab* reportsTab_;
    CashTab* cashTab_;
    QTimer* entryOpenTimer_;  // opens the terminal in entry mode after the start-up delay
    QTimer* exitOpenTimer_;   // opens the terminal in exit mode after the start-up delay
    std::unique_ptr<GateTerminal> terminal_;
};

}  // namespace lavena
