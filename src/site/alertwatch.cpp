/*
 * AlertWatch holds references to the settings, store, server watch, mailing and clock, plus an
 * optional print queue and an AlertRules value built from the limits. A 30-second timer, started
 * by start(), drives watch(). watch() passes each observation and the current time to the rules.
 * The other methods are called as events happen elsewhere. Every path ends in tell, which mails
 * only when the rules return an alert. All referenced objects must outlive this watch.
 */
#include "site/alertwatch.h"

#include <QStorageInfo>
#include <QTimer>

#include "domain/clock.h"
#include "io/printqueue.h"
#include "print/printertexts.h"
#include "site/reportmailing.h"
#include "site/serverwatch.h"
#include "site/sitesettings.h"
#include "store/store.h"

namespace lavena {

AlertWatch::AlertWatch(const SiteSettings& settings, const Store& store, const ServerWatch& server,
                       PrintQueue* printQueue, ReportMailing& mailing, const Clock& clock, AlertLimits limits,
                       QObject* parent)
    : QObject(parent),
      settings_(settings),
      store_(store),
      server_(server),
      printQueue_(printQueue),
      mailing_(mailing),
      clock_(clock),
      rules_(limits) {
    // The timer is owned through its parent and stays idle until start(). watch() can also be
    // called directly.
    timer_ = new QTimer(this);
    timer_->setObjectName(QStringLiteral("Timer_alerts"));
    timer_->setInterval(30 * 1000);
    connect(timer_, &QTimer::timeout, this, &AlertWatch::watch);
}

void AlertWatch::start() {
    timer_->start();
}

void AlertWatch::tell(const std::optional<AlertMail>& alert) {
    if (alert)
        mailing_.sendAlert(*alert);
}

void AlertWatch::watch() {
    const QDateTime now = clock_.now();
    // Cars counted since the last mail about them go out once its ten minutes are over.
    tell(rules_.carsWithoutTicketDue(now));
    // No printer at all is how a site without one works (tickets as PDF files), not a fault.
    if (printQueue_ && settings_.printingEnabled()) {
        const PrinterState printer = printQueue_->defaultPrinter();
        // A printer in the NotFound condition is reported as fine, the same as a ready one. Only a
        // printer that exists but is not ready counts as a fault.
        tell(rules_.printerSeen(printer.ready() || printer.condition == PrinterCondition::NotFound,
                                printerStatusText(printer), now));
    }
    // The server is checked only when the store has one. Without one, the rules never hear about
    // it.
    if (store_.server())
        tell(rules_.serverSeen(server_.answers(), store_.server()->address(), now));
    const QString folder = mailing_.folder();  // the data folder
    const QStorageInfo disk(folder);
    // A disk that cannot be queried produces no observation, so it never raises or clears an
    // alert.
    if (disk.isValid() && disk.isReady())
        tell(rules_.diskSeen(folder, disk.bytesAvailable(), disk.bytesTotal(), now));
}

void AlertWatch::backupFailed(const QString& why) {
    tell(rules_.backupFailed(why, clock_.now()));
}

void AlertWatch::shiftClosed(qint64 shift, const QString& cashier, Money expected, Money counted) {
    // shiftClosed and emergencyOpened are static on AlertRules and do not consult rules_'s state,
    // so each such event can mail on its own. The other calls go through rules_, which can hold
    // the time limits.
    tell(AlertRules::shiftClosed(shift, cashier, expected, counted, settings_.shiftAlertDifference(),
                                 clock_.now()));
}

void AlertWatch::carWithoutTicket(const QString& gate, const QDateTime& passedAt) {
    tell(rules_.carWithoutTicket(gate, passedAt, clock_.now()));
}

void AlertWatch::emergencyOpened(const QString& gate, const QDateTime& at) {
    tell(AlertRules::emergencyOpened(gate, at));
}

void AlertWatch::restartedAfterUncleanStop(const QString& gate) {
    tell(rules_.restartedAfterUncleanStop(gate, clock_.now()));
}

}  // namespace lavena
