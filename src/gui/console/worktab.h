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
class SpinField;
class TextGrid;
struct ConsoleContext;

// The work tab: today's visits in service and served, free self-service posts, the operator post,
// the cash total, the printer's state and the buttons that open the terminal; the lists and figures
// are the site's "now", which the tab follows whoever refreshed it (a button, the gate, a ticket).
// The form is worktab.ui.
class WorkTab : public QWidget, private TodayLists::View {
    Q_OBJECT
public:
    WorkTab(ConsoleContext& context, QWidget* parent = nullptr);
    ~WorkTab() override;

    // Opens the terminal in entry (false) or exit (true) mode: the console's to do.
    std::function<void(bool exitMode)> openTerminal;

    // Refreshes the lists, free posts, operator post and cash total ("Обновить списки"). A price
    // that cannot be read stops it at the cash total (MoneyError).
    void refresh();
    // The printer's state in the status line; part of every refresh.
    void showPrinterStatus();
    // A ticket the printer did not print, and why, in the red line.
    void ticketNotPrinted(const QString& ticket, const QString& why);
    // Prints the visit selected in one of the lists again, marked as a copy: the entry ticket of a
    // car in service, the exit ticket of one served.
    void reprintTicket();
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
    // The red line says what is wrong at the barriers (the site's lines); empty takes that back.
    void warnOfBarriers(const QStringList& lines);

    Dialogs& dialogs() const;

private:
    void showDatabaseWarnings();
    // Shows a line in a label of fixed width, cut with "…" when longer; the whole line is its tooltip.
    static void showLine(QLabel* label, const QString& text);
    // The grids that do not show their list as it is (another list, or a text typed into a cell,
    // which gives way to what is stored) are shown it anew.
    void showStaleLists();
    // Today's figures: the free posts, then, when it could be worked out, the cash total and after.
    void showFigures(const NowFigures& figures);

    // --- the grids as views of today's lists ---
    TextGrid* gridOf(TodayLists::List list) const;
    bool showsAsItIs(TodayLists::List list, const VisitRows& rows) const override;
    void insertRow(TodayLists::List list, int row, const std::function<void()>& change) override;
    void removeRow(TodayLists::List list, int row, const std::function<void()>& change) override;

    ConsoleContext& context_;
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
    QString barrierText_;
    QLabel* printerLine_;
    QLabel* notPrintedLine_;
    QPushButton* reprintButton_;
};

}  // namespace lavena
