#pragma once

#include <QDateTime>
#include <QList>
#include <QString>
#include <functional>
#include <optional>

#include "domain/charges.h"
#include "domain/money.h"
#include "site/barrierfigures.h"
#include "site/deskfigures.h"
#include "site/now.h"
#include "store/chain.h"

namespace lavena {

class Store;

// One site of the chain today, as the head office's copy of it has it.
struct SiteToday {
    ChainSite site;
    std::optional<NowFigures> figures;  // none when its copy could not be read
    QString error;                      // why not
    DeskNow desk;                       // not kept when its copy does not hold the site's desk
    BarrierDay barriers;                // today's openings and passages at its barriers
};

// The whole chain today: each site, and their sums.
struct ChainToday {
    QList<SiteToday> sites;
    int carsToday = 0;
    int inService = 0;
    std::optional<Money> cashTotal;  // none when a site's total is not known
    PaidTotal paid;
    BarrierCounts barriers;  // of the sites whose barriers' rows were read
};

// "нет связи с 14:05" (with the date when it was not today) for a site that is not streaming,
// "данные идут" for one that is.
QString contactText(const ChainSite& site, const QDateTime& now);
// "15:42" today, "12.12.2026 15:42" before; "нет данных" without any.
QString momentText(const QDateTime& moment, const QDateTime& now);

// Reads every site's figures of today, its desk where its copy holds it and its barriers' rows of
// today, from the head office's own server; storeOf gives a store open on a site's database (the
// page keeps one per thread, a command opens its own). A site whose copy cannot be read is named with
// its error; the others are counted all the same.
ChainToday readChainToday(const QList<ChainSite>& sites, const QDateTime& now,
                          const std::function<Store&(const ChainSite&)>& storeOf);

}  // namespace lavena
