#pragma once

#include <QDate>
#include <QWidget>
#include <functional>
#include <memory>
#include <optional>

#include "domain/charges.h"
#include "domain/takings.h"
#include "domain/visitrows.h"

class QComboBox;
class QLabel;
class QPushButton;

namespace lavena {

class Dialogs;
class Gate;
class SpinField;
class TextGrid;
struct ConsoleContext;

// The work tab: today's visits in service and served, free self-service posts, the operator post,
// the cash total, the printer's state and the buttons that open the terminal. The form is
// worktab.ui.
class WorkTab : public QWidget {
    Q_OBJECT
public:
    // posts gives the number of self-service posts as the settings tab holds it now.
    WorkTab(ConsoleContext& context, std::function<int()> posts, QWidget* parent = nullptr);

    // The gate that prints copies of tickets, once it exists.
    void setGate(Gate* gate) { gate_ = gate; }
    // Opens the terminal in entry (false) or exit (true) mode: the console's to do.
    std::function<void(bool exitMode)> openTerminal;

    // Refreshes the lists, free posts, operator post and cash total ("Обновить списки").
    void refresh();
    // The printer's state in the status line; part of every refresh.
    void showPrinterStatus();
    // A ticket the printer did not print, and why, in the red line.
    void ticketNotPrinted(const QString& ticket, const QString& why);
    // Prints the visit selected in one of the lists again, marked as a copy: the entry ticket of a
    // car in service, the exit ticket of one served.
    void reprintTicket();
    bool operatorPostBusy() const;
    void markOperatorPostBusy();
    // The warning shown when the database file lies on a network drive.
    void warnOfNetworkDrive();
    // The red line under the lists says that the day's copy of the database was not made, and why;
    // an empty text takes that back.
    void warnOfBackup(const QString& why);
    // The red line says that the database server has not been reached yet.
    void warnOfServer(bool away);

    Dialogs& dialogs() const;

private:
    void showDatabaseWarnings();
    // Shows a line in a label of fixed width, cut with "…" when longer; the whole line is its tooltip.
    static void showLine(QLabel* label, const QString& text);

    // Today's visits as the tab last showed them. A refresh applies this instance's own changes to
    // them, and reads them anew only when another instance changed something (or the day did). The
    // lists are shared with the grids that show them and changed in place, so a ticket costs its
    // own row, not a copy of the day.
    struct TodayLists {
        bool valid = false;
        QDate day;
        std::optional<qint64> othersVersion;
        qint64 ownMark = 0;
        std::shared_ptr<VisitRows> open = std::make_shared<VisitRows>();
        std::shared_ptr<VisitRows> served = std::make_shared<VisitRows>();
        Takings takings{PricePolicy::workTab()};  // of the served list, kept up with it
        PaidTotal paid;                           // what the served list's tickets charged
    };
    // Brings the lists up to date with this instance's own changes and says which grids must be
    // shown their list anew; nothing when the own changes are not enough and the day must be read.
    struct StaleGrids {
        bool open = false;
        bool served = false;
    };
    std::optional<StaleGrids> applyOwnChanges(const QDate& today);

    ConsoleContext& context_;
    std::function<int()> posts_;
    Gate* gate_ = nullptr;
    TodayLists today_;
    TextGrid* pickedList_ = nullptr;  // the list in which staff last picked a visit

    SpinField* freePosts_;
    QComboBox* operatorPost_;
    QPushButton* openEntryButton_;
    QPushButton* openExitButton_;
    QPushButton* refreshButton_;
    QLabel* paidTotal_;
    TextGrid* inService_;
    TextGrid* served_;
    QLabel* cashTotal_;
    QLabel* networkDriveWarning_;  // also the backup's warning
    QString networkDriveText_;
    QString backupText_;
    QString serverText_;
    QLabel* printerLine_;
    QLabel* notPrintedLine_;
    QPushButton* reprintButton_;
};

}  // namespace lavena
