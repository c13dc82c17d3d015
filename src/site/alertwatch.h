#pragma once

#include <QObject>
#include <functional>
#include <optional>

#include "domain/alerts.h"

class QTimer;

namespace lavena {

class Clock;
class PrintQueue;
class ReportMailing;
class ServerWatch;
class SiteSettings;
class Store;

// Every 30 seconds: looks at the printer, the database server and the data folder's disk, and
// tells the owner by mail what has been wrong for too long (and when it is fine again); failed
// copies and unclean restarts are told as they happen.
class AlertWatch : public QObject {
    Q_OBJECT
public:
    AlertWatch(const SiteSettings& settings, const Store& store, const ServerWatch& server,
               PrintQueue* printQueue, ReportMailing& mailing, const Clock& clock, AlertLimits limits,
               QObject* parent = nullptr);

    void start();
    // One look.
    void watch();
    void backupFailed(const QString& why);
    void restartedAfterUncleanStop(const QString& gate);
    // A shift closed with its expected and counted cash; a difference beyond the settings' limit is
    // mailed.
    void shiftClosed(qint64 shift, const QString& cashier, Money expected, Money counted);
    // A car through a barrier without a ticket ("in", "out"); at most one mail in ten minutes.
    void carWithoutTicket(const QString& gate, const QDateTime& passedAt);
    void emergencyOpened(const QString& gate, const QDateTime& at);

private:
    void tell(const std::optional<AlertMail>& alert);

    const SiteSettings& settings_;
    const Store& store_;
    const ServerWatch& server_;
    PrintQueue* printQueue_;
    ReportMailing& mailing_;
    const Clock& clock_;
    AlertRules rules_;
    QTimer* timer_;
};

}  // namespace lavena
