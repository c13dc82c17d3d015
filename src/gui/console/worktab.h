#pragma once

#include <QDate>
#include <QWidget>
#include <functional>
#include <memory>
#include <optional>

#include "domain/charges.h"
#include "domain/takings.h"
#include "domain/visitrows.h"
#include "site/now.h"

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
// the cash total, the printer's state and the buttons that open the terminal; the lists and figures
// are the site's "now". The form is worktab.ui.
class WorkTab : public QWidget, private TodayLists::View {
    Q_OBJECT
public:
    WorkTab(ConsoleContext& context, QWidget* parent = nullptr);

    // The gate that prints copies of tickets, once it exists.
    void setGate(Gate* gate) { gate_ = gate; }
    // Opens the terminal in entry (false) or exit (true) mode: the console's to do.
    std::function<void(bool exitMode)> openTerminal;

    // Refreshes the lists, free posts, operator post and cash total ("Обновить списки"). A price
    // that cannot be read stops it at the cash total (MoneyError).
    void refresh();
    // The same at start-up, where nobody pressed the button: a price that cannot be read leaves the
    // total as it was and is named, with its visit, in the red line and the log.
    void refreshShowingProblems();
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
    // The red line names the steps of start-up that failed, and why; empty takes that back.
    void warnOfStartUp(const QStringList& failures);
    // The red line says the terminal opened without its picture, and why; empty takes that back.
    void warnOfPicture(const QString& why);

    Dialogs& dialogs() const;

private:
    void showDatabaseWarnings();
    // Shows a line in a label of fixed width, cut with "…" when longer; the whole line is its tooltip.
    static void showLine(QLabel* label, const QString& text);
    // Brings today's lists up to date and shows them; the grids that do not show their list as it
    // is are shown it anew, also when the refresh failed half way.
    const NowFigures& refreshLists();
    // The figures up to the cash total, and after it.
    void showBeforeTotal(const NowFigures& figures);
    void showAfterTotal(const NowFigures& figures);

    // --- the grids as views of today's lists ---
    TextGrid* gridOf(TodayLists::List list) const;
    bool showsAsItIs(TodayLists::List list, const VisitRows& rows) const override;
    void insertRow(TodayLists::List list, int row, const std::function<void()>& change) override;
    void removeRow(TodayLists::List list, int row, const std::function<void()>& change) override;

    ConsoleContext& context_;
    Gate* gate_ = nullptr;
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
    QString startUpText_;
    QString pictureText_;
    QLabel* printerLine_;
    QLabel* notPrintedLine_;
    QPushButton* reprintButton_;
};

}  // namespace lavena
