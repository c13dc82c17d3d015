#pragma once

#include <QDate>
#include <QDateTime>
#include <QHash>
#include <QStringList>
#include <QWidget>
#include <memory>

#include "domain/takings.h"
#include "gui/console/services.h"
#include "gui/state.h"
#include "gui/terminal/host.h"
#include "io/inifile.h"
#include "io/mailer.h"
#include "store/store.h"

class QCheckBox;
class QComboBox;
class QDateEdit;
class QGroupBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QLockFile;
class QPushButton;
class QTabWidget;
class QThread;
class QTimer;

namespace lavena {

class Clock;
class ClockSetter;
class Dialogs;
class MailWorker;
class PrintOutput;
class PrintedForm;
class SpinField;
class TextGrid;
class TForm2;
class TForm4;
class TForm5;

// The operator console, the program's main window. It owns the database connection, the timers and
// the controls that hold the live settings: other windows read a setting from its control when they
// need it.
class TaForm1 : public QWidget, public TerminalHost {
    Q_OBJECT
public:
    TaForm1(AppState& state, const Services& services, QWidget* parent = nullptr);
    ~TaForm1() override;

    // Creation handler: caption, hint, period pickers, then the start-up sequence.
    void FormCreate();
    // The start-up sequence; called once, from FormCreate.
    void my_init();

    // The program's version as four decimal numbers joined by ".".
    static QString file_version_text();

    // Fills the tariff grid from the database. With resolveCurrent, also sets both current tariff ids
    // from the rows whose description equals e_tarif1 / e_tarif0 (0 when none does; a later row wins).
    void loadTariffList(bool resolveCurrent);

    // --- work tab ---
    void SCButton5Click();  // refresh the lists, free posts, operator post and cash total
    // The printer's state in the work tab's status line; part of every refresh.
    void showPrinterStatus();
    // Prints the visit selected in one of the work tab's lists again, marked as a copy: the entry
    // ticket of a car in service, the exit ticket of one served.
    void btn_reprintClick();

    // --- opening the terminal window ---
    void SCButton6Click();  // entry mode
    void SCButton7Click();  // exit mode
    void sdvig();           // the vertical shift of the terminal's controls
    void Timer1Timer();
    void Timer2Timer();
    // The terminal window, created after the console.
    void setTerminal(TForm2* terminal) { terminal_ = terminal; }
    TForm2* terminal() const { return terminal_; }

    // --- settings tab ---
    void btn_optionsClick();
    void SCButton1Click();
    void SCButton2Click();
    void SCButton8Click();

    // --- tariffs ---
    void SCButton3Click();
    void SCButton4Click();
    void ncgrd3Click();
    void SCButton9Click();
    void setOperatorTariffClick();  // the second "Задать" (SCButton10)

    // --- reports tab ---
    void SCButton11Click();    // period selection
    void btn_spravkaClick();   // print the period certificate
    void SCButton13Click();    // print the period tape
    void SCButton10Click();    // current-day report (button btn_otchet0)
    void btn_otchet1Click();   // previous-day report
    void btn_otchet_pClick();  // period report
    // Mails the files named in ListBox1 to the recipients of e_res, in the background: Label13 says
    // "Отправка…" at once and the outcome when the server has answered. A report not sent waits in
    // the outbox beside it.
    void send();
    // Tries the reports of the outbox again; every 15 minutes and at start-up.
    void Timer_outboxTimer();
    // Once a day after 08:30, in an exit-gate program that keeps running: the previous day's report,
    // unless it went out already or waits in the outbox.
    void Timer_dailyTimer();
    // Lists the reports that wait in the outbox, with why.
    void showOutbox();
    // Whether a report mail is queued or on its way.
    bool mailing() const;
    // Once, 30 minutes after an exit-gate start: the previous day's report, if still before 09:00.
    void Timer_otchetTimer();

    // Sets the machine's clock from the time server; shows nothing either way.
    void btn_synctimeClick();

    // The layouts of the period certificate and tape, created after the console.
    void setSummaries(TForm4* certificate, TForm5* tape) {
        certificate_ = certificate;
        tape_ = tape;
    }

    // Filters of the two open-file dialogs.
    static QString pictureFilter();
    static QString databaseFilter();

    Dialogs& dialogs() const override { return *services_.dialogs; }
    Clock& clock() const override { return *services_.clock; }
    PrintOutput& printer() const { return *services_.printer; }
    Store& store() override { return store_; }
    AppState& state() override { return state_; }
    const SettingsFile& settings() const { return settings_; }

    // --- what the terminal asks of its host ---
    QString closeCode() const override;
    QString certificateCode() const override;
    QString reportCode() const override;
    int freeMinutes() const override;
    QString freeMinutesText() const override;
    QString logoText() const override;
    bool printingEnabled() const override;
    bool operatorPostBusy() const override;
    void markOperatorPostBusy() override;
    void refreshLists() override { SCButton5Click(); }
    void printCertificate() override;
    void sendPreviousDayReport() override;
    void ticketNotPrinted(const QString& ticket, const QString& why) override;

    // --- page control and tabs ---
    QTabWidget* pgc1;
    QWidget* ts1;
    QWidget* ts2;
    QWidget* ts3;

    // --- work tab ---
    QGroupBox* GroupBox1;
    QLabel* SCLabel1;
    SpinField* se_freepostov;
    QLabel* SCLabel2;
    QComboBox* cbb_post1;
    QPushButton* SCButton6;
    QPushButton* SCButton7;
    QPushButton* SCButton5;
    QLabel* SCLabel6;
    QLabel* SCLabel7;
    TextGrid* ncgrd_in;
    TextGrid* ncgrd_out;
    QLabel* Label3;
    QLabel* Label4;
    QLabel* Label_netdrive;    // shown when the database file lies on a network drive
    QLabel* Label_printer;     // the printer's state
    QLabel* Label_notprinted;  // the last ticket the printer did not print
    QPushButton* btn_reprint;  // "Повторить талон"

    // --- settings tab ---
    QPushButton* SCButton1;
    QLabel* img1;
    QPushButton* SCButton2;
    QLabel* img2;
    QLabel* SCLabel5;
    SpinField* se_posts;
    QPushButton* SCButton8;
    QLineEdit* SCFrameEdit3;
    QLineEdit* e_password;
    QLineEdit* e_password2;
    QLineEdit* e_password3;
    SpinField* se_vert;
    QGroupBox* GroupBox_timers;
    SpinField* se_time1;
    SpinField* se_time2;
    QCheckBox* cb_print;
    QLineEdit* e_logo;
    SpinField* se_intime;
    QPushButton* btn_options;

    // --- tariffs, on the settings tab ---
    QGroupBox* SCGroupBox1;
    QLabel* SCLabel3;
    QLineEdit* e_tarifname;
    QLabel* SCLabel4;
    QLineEdit* e_cena;
    QPushButton* SCButton3;
    QPushButton* SCButton4;
    TextGrid* ncgrd3;
    QGroupBox* GroupBox3;
    QLabel* Label1;
    QLineEdit* e_tarif0;
    QPushButton* SCButton9;
    QLabel* Label2;
    QLineEdit* e_tarif1;
    QPushButton* SCButton10;

    // --- reports tab ---
    QGroupBox* GroupBox4;
    QDateEdit* dtp1;
    QDateEdit* dtp2;
    QPushButton* SCButton11;
    QPushButton* btn_spravka;
    QPushButton* SCButton13;
    QPushButton* btn_synctime;
    TextGrid* ncgrd1;
    QLabel* Label8;
    QLabel* L_itogo2;
    QListWidget* ListBox1;
    QGroupBox* GroupBox5;
    QLineEdit* e_mail;
    QLineEdit* e_mail_login;
    QLineEdit* e_mail_password;
    QLineEdit* e_res;
    QPushButton* btn_otchet0;
    QPushButton* btn_otchet_p;
    QPushButton* btn_otchet1;
    QLabel* Label13;
    QLabel* Label_outbox;
    QListWidget* lb_outbox;  // reports waiting for the mail server

    // --- timers ---
    QTimer* Timer1;        // opens the terminal in entry mode after the start-up delay
    QTimer* Timer2;        // opens the terminal in exit mode after the start-up delay
    QTimer* Timer_otchet;  // the daily report, once, 30 minutes after an exit-gate start
    QTimer* Timer_backup;  // a checked copy of the database file once a day

    // Makes the day's copy of the database file in the background, unless there is one already.
    void Timer_backupTimer();
    QTimer* Timer_outbox;  // tries the outbox again, every 15 minutes
    QTimer* Timer_daily;   // looks for the day's report once a minute, exit gate only

signals:
    void closed();

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void connectHandlers();
    void buildWorkTab();
    void buildPrinterControls();
    void buildMailControls();
    // Arms the outbox and the daily report; the last step of start-up.
    void startMailing();
    void mailFinished(const QString& file, const MailResult& result);
    // A mail of one report file with the live mail settings.
    Mail composeMail(const QString& file, const QString& subject) const;
    // Shows the mail status in Label13, cut to the group box; the whole text is its tooltip.
    void showMailStatus(const QString& text, const QString& detail = {});
    // Shows a line in a label of fixed width, cut with "…" when longer; the whole line is its tooltip.
    static void showLine(QLabel* label, const QString& text);
    void buildSettingsTab();
    void buildReportsTab();
    void loadSettings();
    void obeyCommandLine();
    // Opens the terminal window in one mode; shared by both opening buttons.
    void openTerminal(bool exitMode);
    // One tick of an auto-open timer: the opening, and the timer stopped once it succeeded.
    void autoOpen(QTimer* timer, void (TaForm1::*opening)());
    // Writes one visit report into the current directory and hands it to the mailer.
    void writeAndMail(const QString& fileName, const QDate& first, const QDate& last);
    // Sets the header of a period summary from the period view as it stands.
    void fillSummaryHeader(PrintedForm& form);
    // Asks for a background picture, shows it in the preview and returns its path; empty when cancelled.
    QString choosePicture(QLabel* preview);
    // The selected row of the tariff list; throws with a clear message when the list is empty.
    int selectedTariffRow() const;
    // The price field's text when it is a price per minute; throws with a clear message otherwise.
    QString checkedPrice() const;

    AppState& state_;
    Services services_;
    SettingsFile settings_;
    Store store_;
    TForm2* terminal_ = nullptr;
    TextGrid* pickedList_ = nullptr;  // the work tab's list in which staff last picked a visit
    TForm4* certificate_ = nullptr;
    TForm5* tape_ = nullptr;
    QDate mailDate_;          // the date of the report being mailed, for the subject
    PostCounts periodPosts_;  // the posts of the period view's rows, counted as they were read

    // Today's visits as the work tab last showed them. A refresh applies this instance's own changes
    // to them, and reads them anew only when another instance changed something (or the day did).
    // The lists are shared with the grids that show them and changed in place, so a ticket costs
    // its own row, not a copy of the day.
    struct TodayLists {
        bool valid = false;
        QDate day;
        std::optional<qint64> othersVersion;
        qint64 ownMark = 0;
        std::shared_ptr<VisitRows> open = std::make_shared<VisitRows>();
        std::shared_ptr<VisitRows> served = std::make_shared<VisitRows>();
        Takings takings{PricePolicy::workTab()};  // of the served list, kept up with it
    };
    // Brings the lists up to date with this instance's own changes and says which grids must be
    // shown their list anew; nothing when the own changes are not enough and the day must be read.
    struct StaleGrids {
        bool open = false;
        bool served = false;
    };
    std::optional<StaleGrids> applyOwnChanges(const QDate& today);
    TodayLists today_;
    QThread* backupWorker_ = nullptr;  // the copy being made, if any
    MailWorker* mailer_ = nullptr;
    QHash<QString, QString> mailSubjects_;   // subjects of the mails on their way, by report file
    QDate startDay_;                         // the day of start-up: its report has its own check
    QDate dailyDone_;                        // the last day the daily check ran
    std::unique_ptr<QLockFile> outboxLock_;  // held by the program that retries the outbox
};

}  // namespace lavena
