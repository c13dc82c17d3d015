#pragma once

#include <QByteArray>
#include <QDate>
#include <QDateTime>
#include <QString>
#include <QStringList>
#include <QTime>
#include <QVector>
#include <vector>

#include "domain/periodcharts.h"
#include "domain/takings.h"
#include "site/chainday.h"

namespace lavena {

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
    QStringList sites;                  // the chain's sites, for the choice; empty at a site
    QString site;                       // the site shown; empty: every site, each in perSite
    std::vector<PeriodStatus> perSite;  // every site's own figures, named by their site
};

// The pages, in Russian, readable on a 360 px wide phone. No script anywhere; the style sheet is the
// page's own (/style.css).
QByteArray loginPage(const QString& message = {});
QByteArray nowPage(const NowStatus& status);
QByteArray periodPage(const PeriodStatus& period);
// "Сеть", at a head office: each site and the whole chain today; error when the head office's own
// server could not be read.
QByteArray chainPage(const ChainToday& chain, const QDateTime& at, const QString& error = {});
QByteArray pageStyle();

}  // namespace lavena
