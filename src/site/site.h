#pragma once

#include <QFuture>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QVector>
#include <optional>

#include "domain/records.h"
#include "site/alertwatch.h"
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

struct AppState;

// The wash's day without a window: the settings in force, the database and the services that run
// the day (today's figures, the daily copy, phone retention, the report mail and its outbox, alerts,
// the clock, the database server's watch), and the steps of start-up that concern the wash itself.
// The console shows and edits it; the terminal and the gate read it. Its timers are its children,
// so a window that owns it finds them by name.
class Site : public QObject {
    Q_OBJECT
public:
    Site(AppState& state, const SiteEnvironment& environment, QObject* parent = nullptr);
    ~Site() override;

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
    // The background pictures the newest settings rows name, into the state.
    void loadPicturePaths();
    // The posts count of the newest settings row that holds one (0 without).
    void loadPosts();
    // The tariff list; with resolveCurrent also the two current tariff ids, from the rows whose
    // description equals the current tariffs' names (a later row wins). A name that matches no
    // tariff never prices a wash at 0: the tariff the newest saved snapshot names stays current,
    // its name is taken into the settings in force, and *problems says so (0 only when neither
    // names an existing tariff).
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

private:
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
    QTimer* housekeeping_;
    QTimer* erasing_;             // tries the erasing of freed space again
    bool retryingErase_ = false;  // an erasing of freed space is not done yet
    bool eraseAgain_ = false;     // numbers were forgotten while it ran
    QFuture<void> erasingWork_;
};

}  // namespace lavena
