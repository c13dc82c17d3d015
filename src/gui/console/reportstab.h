#pragma once

#include <QDate>
#include <QHash>
#include <QWidget>
#include <functional>
#include <memory>

#include "domain/alerts.h"
#include "domain/charges.h"
#include "domain/takings.h"
#include "gui/console/settingstab.h"
#include "io/mailer.h"

class QDateEdit;
class QLabel;
class QLineEdit;
class QListWidget;
class QLockFile;
class QPushButton;
class QTimer;

namespace lavena {

class ChartsWindow;
class CustomerWindow;
class Dialogs;
class MailWorker;
class PeriodCertificate;
struct PrintResult;
class PeriodTape;
class PrintedForm;
class TextGrid;
struct ConsoleContext;

// The reports tab: the period view with its total, the printed period summaries, the CSV reports
// and their mail, with the outbox of reports that wait for the mail server. The form is
// reportstab.ui.
class ReportsTab : public QWidget {
    Q_OBJECT
public:
    // logo gives the logo text of the printed forms as the settings tab holds it now.
    ReportsTab(ConsoleContext& context, std::function<QString()> logo, QWidget* parent = nullptr);
    ~ReportsTab() override;

    // The layouts of the period certificate and tape, created after the console.
    void setSummaries(PeriodCertificate* certificate, PeriodTape* tape) {
        certificate_ = certificate;
        tape_ = tape;
    }
    // Sets the machine's clock from the time server: the console's to do.
    std::function<void()> syncClock;
    // What came of the last clock setting, for staff ("Часы установлены по …", "Часы ведёт система …").
    void showClockState(const QString& text);

    // Both ends of the period picked.
    void setPeriod(const QDate& first, const QDate& last);
    MailAccount mailAccount() const;
    // Puts the mail settings of the settings file into the mail fields.
    void loadMailAccount();

    // --- what the buttons do ---
    void selectPeriod();           // "Выбрать за период"
    void printCertificate();       // "Распечатать справку"
    void printTape();              // "Распечатать ленту"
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

    // Arms the outbox and, at an exit gate, the daily report; the last step of start-up.
    void startMailing(bool exitGate);
    // Tries the reports of the outbox again; every 15 minutes and at start-up.
    void retryOutbox();
    // Once a day after 08:30, in an exit-gate program that keeps running: the previous day's report,
    // unless it went out already or waits in the outbox.
    void checkDailyReport();
    // Whether a report mail is queued or on its way.
    bool mailing() const;
    // Tells the owner: the log says the alert; when alerts are on ([alerts] onoff, on unless "0")
    // and mail is set up, it is kept as a small text file beside the reports
    // (alert-<moment>-<kind>.txt) and mailed to the report recipients through the outbox, retried as
    // reports are.
    void sendAlert(const AlertMail& alert);

    Dialogs& dialogs() const;

private:
    // A summary that went to a PDF file instead of paper: the log and a box say where.
    void tellWhereItWent(const QString& form, const PrintResult& result);
    // Writes one visit report into the current directory and hands it to the mailer; false when it
    // could not be written whole, and then nothing is sent.
    bool writeAndMail(const QString& fileName, const QDate& first, const QDate& last);
    // Mails the listed report files to the recipients, in the background: the status line says
    // "Отправка…" at once and the outcome when the server has answered. A report not sent waits in
    // the outbox beside it.
    void sendListed();
    void mailFinished(const QString& file, const MailResult& result);
    // A mail of one report file with the live mail settings.
    Mail composeMail(const QString& file, const QString& subject) const;
    // Shows the mail status, cut to two lines; the whole text is its tooltip.
    void showMailStatus(const QString& text, const QString& detail = {});
    // Lists the reports that wait in the outbox, with why.
    void showOutbox();
    // Sets the header of a period summary from the period view as it stands.
    void fillSummaryHeader(PrintedForm& form);
    // The charts of the rows the period view shows, into the charts window.
    void showPeriodCharts();

    ConsoleContext& context_;
    std::function<QString()> logo_;
    PeriodCertificate* certificate_ = nullptr;
    PeriodTape* tape_ = nullptr;
    PostCounts periodPosts_;  // the posts of the period view's rows, counted as they were read
    PaidTotal periodPaid_;    // what the period view's visits paid by their tickets
    std::shared_ptr<const VisitRows> periodRows_;  // the rows the period view shows, as read
    QDate periodFirst_, periodLast_;               // their period
    MailWorker* mailer_ = nullptr;
    QDate mailDate_;                         // the date of the report being mailed, for the subject
    QHash<QString, QString> mailSubjects_;   // subjects of the mails on their way, by report file
    QDate startDay_;                         // the day of start-up: its report has its own check
    QDate dailyDone_;                        // the last day the daily check ran
    QDateTime dailyRetryAt_;                 // a daily report not written is tried again from then
    bool previousDayWritten_ = true;         // the last previous-day report was written whole
    std::unique_ptr<QLockFile> outboxLock_;  // held by the program that retries the outbox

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
    QTimer* outboxTimer_;  // tries the outbox again, every 15 minutes
    QTimer* dailyTimer_;   // looks for the day's report once a minute, exit gate only
};

}  // namespace lavena
