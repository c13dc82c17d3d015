#pragma once

#include <QFuture>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QVector>
#include <optional>

#include "domain/records.h"
#include "gate/desk.h"
#include "site/alertwatch.h"
#include "site/barriers.h"
#include "site/cashdesk.h"
#include "site/clocksync.h"
#include "site/dailycopies.h"
#include "site/environment.h"
#include "site/now.h"
#include "site/phoneretention.h"
#include "site/reportmailing.h"
#include "site/serverwatch.h"
#include "site/sitesettings.h"
#include "store/store.h"

class QTimer;

namespace lavena {

class SiteView;
struct AppState;

// The wash's day without a window: the settings in force, the database and the services that run
// the day (today's figures, the daily copy, phone retention, the report mail and its outbox, alerts,
// the clock, the database server's watch), start-up's steps, and the gate's desk: what the gate asks
// at each ticket (free minutes, logo, bonus, printing, the operator post) and what it tells of its
// tickets. The program makes it before any window; the console and the terminal show it and edit it,
// and follow its signals. Its timers are its children, so a window it is put under finds them by name.
class Site : public QObject, public GateDesk {
    Q_OBJECT
public:
    Site(AppState& state, const SiteEnvironment& environment, QObject* parent = nullptr);
    ~Site() override;

    // Start-up's steps: settings, database and its upgrade, pictures, posts and tariffs, today's
    // lists, the clock, the terminal's opening, the daily report, the daily copy, the outbox and the
    // alerts. A step that fails is logged and named on the red line (startUpProblems), and the steps
    // that do not need it still run; a failure of the settings' block is shown once as "Options is
    // not correct". What needs a window is asked of the view, which stays the site's view from then
    // on. Called once.
    void startUp(SiteView& view);
    // A view that goes is asked nothing more.
    void viewGone(const SiteView& view) {
        if (view_ == &view)
            view_ = nullptr;
    }

    AppState& state() const { return state_; }
    const SiteEnvironment& environment() const { return environment_; }
    const Clock& clock() const { return *environment_.clock; }
    SiteSettings& settings() { return settings_; }
    const SiteSettings& settings() const { return settings_; }
    Store& store() { return store_; }

    NowService& now() const { return *now_; }
    DailyCopies& copies() const { return *copies_; }
    PhoneRetention& phones() const { return *phones_; }
    ServerWatch& server() const { return *server_; }
    ClockSync& clockSync() const { return *clockSync_; }
    ReportMailing& mailing() const { return *mailing_; }
    AlertWatch& alerts() const { return *alerts_; }
    CashDesk& cashDesk() const { return *cashDesk_; }
    Barriers& barriers() const { return *barriers_; }

    // --- start-up's steps of the wash ---
    // The settings from lavena.ini, the offsets into the state; the values that could not be used,
    // in words (the default was taken for each).
    QStringList loadSettings();
    // Opens the database the settings name. A server that does not answer is awaited (true comes
    // back, the reason in *why); a file that cannot be opened throws DbError.
    bool openDatabase(QString* why);
    // Why a database file name from the settings cannot be opened at all (bytes that are no text),
    // in words for the error box; none when it may be tried.
    static std::optional<QString> unusableDatabasePath(const QString& path);
    // Brings the tables up to this program's version; the reason when they had to wait.
    QString upgradeDatabase();
    // The background pictures the newest settings rows name, into the settings in force.
    void loadPicturePaths();
    // The posts count of the newest settings row that holds one (0 without).
    void loadPosts();
    // The tariff list; with resolveCurrent also the two current tariff ids, into the settings in
    // force, from the rows whose description equals the current tariffs' names (a later row wins).
    // A name that matches no tariff never prices a wash at 0: the tariff the newest saved snapshot
    // names stays current, its name is taken into the settings in force, and *problems says so (0
    // only when neither names an existing tariff).
    QVector<Tariff> loadTariffs(bool resolveCurrent, QStringList* problems = nullptr);
    // The day's copy and the old phone numbers: a minute after start-up, then every hour.
    void startHousekeeping();
    // One round of it.
    void keepHouse();
    // After phone numbers were forgotten: the database's earlier versions of its pages are erased
    // from the disk, in the background, and while a reader of another connection holds them, every
    // 30 seconds until it is done; the log says when.
    void eraseFreedSpace();
    // Whether freed space waits to be erased (under way, or to be tried again).
    bool freedSpaceLeft() const;

    // The barriers as the settings in force describe them ([barrier_in], [barrier_out]): at start-up
    // and whenever the settings are saved. Returns what could not be used: that gate runs without a
    // barrier, and the red line and the log say why.
    QStringList configureBarriers();
    // What the console's red line says of the barriers now: settings that cannot be used, a board
    // that does not answer, cars through a barrier without a ticket today, openings that failed.
    QStringList barrierLines() const;
    // What the page's process shows of the barriers: each board answering or not, kept beside
    // lavena.ini now, and every 20 seconds while a barrier works.
    void keepBarrierState();

    // --- today ---
    // Brings today's lists up to date and works their figures out; the free posts and the operator
    // post follow. The views hear listsRefreshed (also when the read failed half way) and then
    // nowRefreshed. Throws DbError when the database cannot be read; a price that cannot be read
    // throws once the figures before the cash total are out: MoneyError naming the price, or, with
    // namingTheVisit, naming the visit as well (in the log too).
    const NowFigures& refreshNow(bool namingTheVisit = false);
    // The view whose grids show today's lists row by row (the work tab); none: no grid.
    void showListsIn(TodayLists::View* view) { listsView_ = view; }
    // Staff set the operator post free or busy on the work tab.
    void setOperatorPostBusy(bool busy);

    // --- what staff change ---
    // "Сохранить настройки": the settings file key after key, then a settings row in the database
    // with the pictures, timers, current tariffs and posts. A failing write of the file ends it
    // there: no row. Throws SettingsError or DbError.
    void saveSettings();
    // A background picture for a gate, stored and in force from the next opening.
    void usePicture(bool exitGate, const QString& path);
    // A new tariff, and the tariffs of a description renamed and repriced; a current tariff renamed
    // stays current. The list follows (tariffsLoaded).
    void addTariff(const QString& name, const QString& price);
    void changeTariffs(const QString& oldName, const QString& newName, const QString& price);
    // The tariff of a post staff picked: its name and its id in force (an id of 0 leaves the id).
    void chooseTariff(PostType post, const QString& name, std::int32_t id);

    // --- the gate's desk ---
    CurrentTariffs currentTariffs() const override;
    int freeMinutes() const override;
    QString freeMinutesText() const override;
    QString logoText() const override;
    LoyaltyRule loyalty() const override;
    bool printingEnabled() const override;
    bool operatorPostBusy() const override { return operatorPostBusy_; }
    void markOperatorPostBusy() override { setOperatorPostBusy(true); }
    // A server that was away at start-up and answers now gives the posts and tariffs first: no
    // customer is served with none. Then refreshNow.
    void refreshLists() override;
    void visitsChanged() override;
    void ticketNotPrinted(const QString& ticket, const QString& why) override;
    BarrierReadiness barrierReadiness(bool exitGate) const override;
    void openBarrier(bool exitGate, OpeningCause cause, qint64 visitId) override;

signals:
    // Today's lists were read (or their reading stopped half way): a grid that does not show its
    // list as it is shows it anew.
    void listsRefreshed();
    // Today's figures, worked out; a cash total of none is thrown right after.
    void nowRefreshed(const NowFigures& figures);
    void operatorPostChanged(bool busy);
    // A ticket did not come out on paper, and why.
    void notPrinted(const QString& ticket, const QString& why);
    // The tariff list as the database holds it now.
    void tariffsLoaded(const QVector<Tariff>& list);
    // A gate's background picture changed.
    void pictureChanged(bool exitGate, const QString& path);
    // The steps of start-up that failed, and what it took in place of a setting; empty: none.
    void startUpProblems(const QStringList& lines);
    // The barriers' state changed: a board answers or not, an opening failed, a car passed.
    void barriersChanged();
    // A barrier's opening for a customer's ticket failed after the ticket was stored.
    void barrierNotOpened(const BarrierOpening& opening);
    // The database file lies on a network drive.
    void onNetworkDrive();
    // Why the day's copy of the database (or the one before an upgrade) was not made; empty: it was.
    void backupChanged(const QString& why);

private:
    // The start-up steps that read the database: the pictures, then the posts and the tariffs. A
    // failure of either shows "Options is not correct" once, at the end of start-up.
    void loadPictures();
    void loadAllTariffs();
    // The database server awaited since start-up answers: its steps run now, and an open terminal
    // shows its picture.
    void serverReached();
    void refreshListsAfterTicket();

    AppState& state_;
    const SiteEnvironment& environment_;
    SiteSettings settings_;
    Store store_;
    NowService* now_;
    DailyCopies* copies_;
    PhoneRetention* phones_;
    ServerWatch* server_;
    ClockSync* clockSync_;
    ReportMailing* mailing_;
    AlertWatch* alerts_;
    CashDesk* cashDesk_;
    Barriers* barriers_;
    QStringList barrierSettingsNotes_;  // what the barriers' settings could not use
    QTimer* barrierState_;
    bool barrierStateKept_ = false;  // the file names barriers of this process
    QString barrierStateSeen_;       // the boards' states the file was last written with
    // Cars through a barrier without a ticket since the day began, and the last of them.
    QDate withoutTicketDay_;
    int withoutTicketToday_ = 0;
    Passage lastWithoutTicket_;
    QTimer* housekeeping_;
    QTimer* erasing_;             // tries the erasing of freed space again
    bool retryingErase_ = false;  // an erasing of freed space is not done yet
    bool eraseAgain_ = false;     // numbers were forgotten while it ran
    QFuture<void> erasingWork_;

    SiteView* view_ = nullptr;
    TodayLists::View* listsView_ = nullptr;
    bool operatorPostBusy_ = false;
    bool optionsNotCorrect_ = false;  // a step of the settings' block failed: one box says so
    QStringList settingsNotes_;       // what start-up took in place of a setting: the red line says it
    bool listsRefreshDue_ = false;    // a ticket changed the visits; the lists follow next turn
};

}  // namespace lavena
