#pragma once

#include <QDateTime>
#include <QHash>
#include <QString>
#include <optional>

#include "domain/money.h"

namespace lavena {

// What the owner is told by mail, away from the gates.
enum class AlertKind {
    Printer,    // the printer not ready for a while
    Server,     // the database server not answering for a while
    Backup,     // the daily copy of the database failed
    Disk,       // little room left on the data folder's disk
    Restart,    // the program started again after a run that did not stop cleanly
    Site,       // at a head office: a site of the chain whose data has not come for a while
    Shift,      // a shift closed with more or less cash than its records say
    Passage,    // cars through a barrier without a ticket
    Emergency,  // a barrier opened by its emergency input
};

// How long a condition lasts before it is told, and how often a kind may be told at most.
struct AlertLimits {
    qint64 printerSeconds = 2 * 60;
    qint64 serverSeconds = 60;
    qint64 repeatSeconds = 60 * 60;
    qint64 siteSeconds = 60 * 60;
};

// One mail: an alert ("Тревога: …") or the all-clear after one ("Снова в порядке: …").
struct AlertMail {
    AlertKind kind = AlertKind::Printer;
    bool allClear = false;
    QString subject;
    QString body;
};

// Too little room: under 5 % of the disk, or under 1 GB, whichever leaves more.
bool diskSpaceLow(qint64 freeBytes, qint64 totalBytes);

// Decides which observations become mails. A lasting condition (the printer, the server, the disk)
// is told once when it has lasted its limit, and the printer and the server once more when they are
// fine again; an event (a failed copy, an unclean restart) is told as it happens. Of each kind at
// most one alert an hour: a condition that comes back within the hour is not told again, nor is its
// end. Pure rules: the caller looks, and sends what comes back.
class AlertRules {
public:
    explicit AlertRules(AlertLimits limits = {}) : limits_(limits) {}

    // The printer's state as the console sees it; stateText says what is wrong, in Russian.
    std::optional<AlertMail> printerSeen(bool ready, const QString& stateText, const QDateTime& now);
    // Whether the database server answers; where names it.
    std::optional<AlertMail> serverSeen(bool answers, const QString& where, const QDateTime& now);
    // Free room on the disk of the data folder.
    std::optional<AlertMail> diskSeen(const QString& folder, qint64 freeBytes, qint64 totalBytes,
                                      const QDateTime& now);
    std::optional<AlertMail> backupFailed(const QString& why, const QDateTime& now);
    std::optional<AlertMail> restartedAfterUncleanStop(const QString& gate, const QDateTime& now);
    // A shift closed: told when the cash counted differs from the expected by more than the limit
    // (a limit of 0 tells none). Every such shift is told: each is a drawer of its own.
    static std::optional<AlertMail> shiftClosed(qint64 shift, const QString& cashier, Money expected,
                                                Money counted, Money limit, const QDateTime& now);
    // A car went through a barrier without a ticket. At most one mail in ten minutes: the cars of
    // the meantime are counted and told with the next one (or by carsWithoutTicketDue).
    std::optional<AlertMail> carWithoutTicket(const QString& gate, const QDateTime& passedAt,
                                              const QDateTime& now);
    // The cars counted since the last mail, once ten minutes have passed since it.
    std::optional<AlertMail> carsWithoutTicketDue(const QDateTime& now);
    // A barrier opened by its emergency input: told every time.
    static std::optional<AlertMail> emergencyOpened(const QString& gate, const QDateTime& at);
    static constexpr qint64 kPassageMailSeconds = 10 * 60;

    // At a head office: whether a site's data comes, and when the site was last heard of. Each site
    // is a condition of its own, told at most once an hour, and once more when its data comes again.
    std::optional<AlertMail> siteSeen(const QString& site, bool streaming, const QDateTime& lastContact,
                                      const QDateTime& now);

private:
    struct Lasting {
        QDateTime since;  // when it went wrong; invalid while fine
        bool told = false;
    };
    // Starts or goes on with a condition; true when it is to be told now.
    bool stillWrong(Lasting& condition, AlertKind kind, qint64 limitSeconds, const QDateTime& now);
    // Ends a condition; true when its alert went out, so its end is to be told.
    static bool fineAgain(Lasting& condition);
    // Whether an alert of this kind may go out now; if so, it counts as sent.
    bool mayTell(AlertKind kind, const QDateTime& now);

    AlertLimits limits_;
    Lasting printer_, server_, disk_;
    QHash<int, QDateTime> lastTold_;
    QHash<QString, Lasting> sites_;
    QHash<QString, QDateTime> siteTold_;
    // Cars without a ticket not told yet, the last of them, and when they were last told.
    int carsUntold_ = 0;
    QString lastCarUntold_;
    QDateTime carsTold_;
};

// The name of a kind in the files and the log: printer, server, backup, disk, restart, site.
QString alertKindName(AlertKind kind);

}  // namespace lavena
