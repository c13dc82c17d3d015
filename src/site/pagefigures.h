#pragma once

// The owner's page's figures, read through the store without a window: the wash now ("Сейчас"), the
// chain today ("Сеть") and a period ("Период"), each with the cash desk's, and the lines the console
// shows too (the printer, a mail that waits), each worked out here once so that the page and the
// console never disagree.

#include <QDate>
#include <QDateTime>
#include <QString>
#include <QStringList>
#include <QTime>
#include <QVector>
#include <functional>
#include <optional>
#include <vector>

#include "domain/periodcharts.h"
#include "domain/takings.h"
#include "io/outbox.h"
#include "io/printqueue.h"
#include "site/barrierfigures.h"
#include "site/chainday.h"
#include "site/deskfigures.h"

namespace lavena {

class SiteSettings;
class Store;

// A phone number as the page shows it: its first digit and its last four ("8***…4567"), never whole.
QString maskedPhone(const QString& phone);

// One car that came in today and has not left.
struct CarInside {
    QString phone;  // masked
    QTime entered;
    int minutes = 0;  // so far
    bool operatorPost = false;
};

// "Сейчас": the wash at this moment, as the work tab would show it.
struct NowStatus {
    QDateTime at;
    bool databaseOk = true;
    QString database;  // the file or the server, and what became of asking it
    QString lastCopy;  // the newest daily copy of the database, or why there is none
    int posts = 0;
    int selfServiceFree = 0;
    bool operatorPostBusy = false;
    QVector<CarInside> inside;
    QString takings;  // the work tab's cash total
    QString paid;     // "Оплачено по талонам: …"
    DeskNow desk;
    BarriersNow barriers;
    QString printer;
    bool printerOk = true;
    QStringList outbox;  // the mails that wait, with why
};

// "Период": a date range, its totals (the period view's) and its two charts. At a head office: of
// one site, or of each site of the chain.
struct PeriodStatus {
    QDate first;
    QDate last;
    QString error;  // the visits could not be read: why
    PeriodCharts charts;
    PostCounts posts;
    QString paid;
    DeskPeriod desk;
    BarrierPeriod barriers;
    QStringList sites;                  // the chain's sites, for the choice; empty at a site
    QString site;                       // the site shown; empty: every site, each in perSite
    std::vector<PeriodStatus> perSite;  // every site's own figures, named by their site
};

// "Сеть", at a head office: each site and the whole chain today, or why the head office's own server
// could not be read (and then no site).
struct ChainStatus {
    ChainToday chain;
    QString error;
};

// The printer's line: its state in words, and whether it is ready (shown in red when not).
struct PrinterLine {
    QString text;
    bool ready = true;
};
// The printer's line for its state; none: printing is switched off, which is no fault.
PrinterLine printerLine(const std::optional<PrinterState>& state);

// A mail that waits in the outbox, in one line: its report's file name and why it waits.
QString outboxLine(const OutboxEntry& entry);

// The database as the settings saved name it: "сервер <address>", or the file's full path, a
// relative one taken from the data folder.
QString databaseName(const SiteSettings& settings, const QString& dataFolder);
// When the newest daily copy of the database file was made, or why there is none.
QString lastCopyText(const SiteSettings& settings, const QString& dataFolder);

// The wash now, with the settings as saved: the work tab's figures (NowService::read, the posts as
// saved), the desk's and today's barrier rows from the database `store` gives, and beside them the
// barriers' boards as the gate's process last wrote them beside lavena.ini, the printer (asked only
// while printing is on), the newest copy and the mails waiting in the data folder's outbox. A
// database that cannot be opened or read is a line of the figures (databaseOk false), never a throw.
NowStatus readNowStatus(const SiteSettings& settings, const QString& dataFolder, const QDateTime& at,
                        const std::function<Store&()>& store, const std::function<PrinterState()>& printer);

// The chain today from the head office's own server, each site from its copy there (copyOf opens
// or gives a store on that copy).
ChainStatus readChainStatus(const DbServer& headOffice, const QDateTime& now,
                            const std::function<Store&(const ChainSite&)>& copyOf);

// A period's figures at this wash: the period view's own read (a long period in two parts at once,
// what was paid beside them, the charts counted in the same pass) on connections of its own, to the
// database `store` gives, and the desk's shifts and payments and the barriers' days read on that
// store itself. What could not be read is the status's error, never a throw.
PeriodStatus readPeriodStatus(const QDate& first, const QDate& last, const std::function<Store&()>& store);
// A period at a head office: `site` of the chain's `sites`, or every one of them when it is empty,
// each from its copy on the head office's own server (copyOf), so a site that is away is shown as
// far as its data came. A copy whose deskCopied says it does not hold its site's desk shows none.
PeriodStatus readChainPeriodStatus(const QDate& first, const QDate& last, const QStringList& sites,
                                   const QString& site, const std::function<Store&(const QString&)>& copyOf,
                                   const std::function<bool(const QString&)>& deskCopied = {});

}  // namespace lavena
