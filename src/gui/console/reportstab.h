#pragma once

#include <QDate>
#include <QHash>
#include <QWidget>
#include <functional>
#include <memory>

#include "domain/charges.h"
#include "domain/periodcharts.h"
#include "domain/takings.h"
#include "domain/visitrows.h"

class QDateEdit;
class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;

namespace lavena {

class ChartsWindow;
class CustomerWindow;
class Dialogs;
class PeriodCertificate;
struct PrintResult;
class PeriodTape;
class PrintedForm;
class TextGrid;
struct ConsoleContext;
struct PeriodView;

// The reports tab: the period view with its total, the printed period summaries, the CSV reports
// and their mail with the outbox of reports that wait for the mail server (the site's report
// mailing does the work), the mail account and the clock. The form is reportstab.ui.
class ReportsTab : public QWidget {
    Q_OBJECT
public:
    // With the layouts of the period certificate and tape it prints.
    ReportsTab(ConsoleContext& context, PeriodCertificate& certificate, PeriodTape& tape,
               QWidget* parent = nullptr);
    ~ReportsTab() override;

    // What came of the last clock setting, for staff ("Часы установлены по …", "Часы ведёт система …").
    void showClockState(const QString& text);

    // Both ends of the period picked.
    void setPeriod(const QDate& first, const QDate& last);

    // --- what the buttons do ---
    // "Выбрать за период": read in the background; the grid, the total and the paid line follow
    // (periodShown()).
    void selectPeriod();
    bool selecting() const { return selecting_ > 0; }
    void printCertificate();  // "Распечатать справку"
    // "Распечатать ленту": the visits of the pickers' dates are read in the background, then the
    // tape is printed (tapePrinted()).
    void printTape();
    void mailCurrentDayReport();   // "По текщей дате"
    void mailPreviousDayReport();  // "За предыдущую дату"
    void mailPeriodReport();       // "За период"
    void openCustomerWindow();     // "Клиент"
    void openChartsWindow();       // "Графики": of the period shown, selected first if none is
    CustomerWindow* customerWindow() const { return customerWindow_; }
    ChartsWindow* chartsWindow() const { return chartsWindow_; }
    // The buttons clicked from elsewhere (the terminal's codes), run exactly as a person's click.
    void clickPrintCertificate();
    void clickPreviousDayReport();

    Dialogs& dialogs() const;

signals:
    // The selections asked for are read and the last is shown.
    void periodShown();
    // A tape asked for was printed, or its failure shown.
    void tapePrinted();

private:
    // Shows a period read: the rows, then the total, then the paid line; throws at the first that
    // cannot be shown, leaving the rest as it was.
    void showPeriod(PeriodView& view);
    void showChartsWindow();
    // A summary that went to a PDF file instead of paper: the log and a box say where.
    void tellWhereItWent(const QString& form, const PrintResult& result);
    // Shows the mail status, cut to two lines; the whole text is its tooltip.
    void showMailStatus(const QString& text, const QString& detail = {});
    // Lists the reports that wait in the outbox, with why.
    void showOutbox();
    // Sets the header of a period summary from the period view as it stands.
    void fillSummaryHeader(PrintedForm& form);
    // The charts of the rows the period view shows, into the charts window.
    void showPeriodCharts();
    // Puts the mail account in force into the fields that do not show it already.
    void showMailAccount();

    ConsoleContext& context_;
    PeriodCertificate& certificate_;
    PeriodTape& tape_;
    PostCounts periodPosts_;  // the posts of the period view's rows, counted as they were read
    PaidTotal periodPaid_;    // what the period view's visits paid by their tickets
    // Rows of a period shown that stay in the grid while the next period is read.
    static constexpr qsizetype kRowsKeptWhileReading = 100000;
    std::shared_ptr<const VisitRows> periodRows_;  // the rows the period view shows, as read
    QDate periodFirst_, periodLast_;               // their period
    PeriodCharts periodCharts_;                    // their charts, counted as they were read
    bool showing_ = false;         // the mail fields are being set from the settings: nothing to follow
    int selecting_ = 0;            // period selections being read
    quint64 selectionsAsked_ = 0;  // the last one asked is the one shown
    bool chartsWanted_ = false;    // the charts window opens once the period is read

    QDateEdit* firstDay_;
    QDateEdit* lastDay_;
    QPushButton* selectButton_;
    QPushButton* certificateButton_;
    QPushButton* tapeButton_;
    QPushButton* syncClockButton_;
    QLabel* clockState_;
    TextGrid* period_;
    QLabel* periodTotal_;
    QLabel* periodPaidLabel_;
    QPushButton* customerButton_;
    CustomerWindow* customerWindow_;
    QPushButton* chartsButton_;
    ChartsWindow* chartsWindow_;
    QListWidget* reportFiles_;  // the files of the mail being sent
    QLineEdit* mailbox_;
    QLineEdit* login_;
    QLineEdit* password_;
    QLineEdit* recipients_;
    QPushButton* currentDayButton_;
    QPushButton* periodReportButton_;
    QPushButton* previousDayButton_;
    QLabel* mailStatus_;
    QListWidget* outbox_;
};

}  // namespace lavena
