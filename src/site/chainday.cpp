/*
 * Reads today's state of every chain site from its copy and sums it. readChainToday asks storeOf
 * for each site's store, reads its figures, its desk and its barriers where the site keeps them,
 * and adds each readable site into the chain's totals. momentText and contactText word a site's
 * last contact for the page.
 */
#include "site/chainday.h"

#include "store/store.h"

namespace lavena {

QString momentText(const QDateTime& moment, const QDateTime& now) {
    if (!moment.isValid())
        return QStringLiteral("нет данных");
    // Only the calendar day is compared, so a moment from yesterday evening gets its date even if
    // it was minutes ago.
    if (moment.date() == now.date())
        return moment.toString(QStringLiteral("HH:mm"));
    return moment.toString(QStringLiteral("dd.MM.yyyy HH:mm"));
}

QString contactText(const ChainSite& site, const QDateTime& now) {
    // Streaming is checked first, so a streaming site reads as live whatever its subscription or
    // last contact.
    if (site.streaming)
        return QStringLiteral("данные идут");
    if (!site.subscribed)
        return QStringLiteral("подписки нет");
    if (!site.lastContact.isValid())
        return QStringLiteral("нет связи");
    return QStringLiteral("нет связи с ") + momentText(site.lastContact, now);
}

ChainToday readChainToday(const QList<ChainSite>& sites, const QDateTime& now,
                          const std::function<Store&(const ChainSite&)>& storeOf) {
    ChainToday chain;
    // Starts as zero rather than none, so the total stays known only while every site adds a known
    // total; once reset, the check below keeps it none for the rest of the loop.
    chain.cashTotal = Money();
    for (const ChainSite& site : sites) {
        SiteToday today{site, std::nullopt, {}, {}, {}};
        // If a later read throws, figures that were already read stay set, so such a site is still
        // summed alongside its error.
        try {
            Store& store = storeOf(site);
            // A missing posts count is read as 0.
            today.figures = NowService::read(store, int(store.latestPostsCount().value_or(0)), now);
            if (site.cashDesk)
                today.desk = readDeskNow(store, now.date());
            // A copy that does not receive its site's barriers would show none for a busy gate.
            if (site.barriers)
                today.barriers = readBarrierDay(store, now.date());
        } catch (const std::exception& e) {
            today.error = QString::fromUtf8(e.what());
        }
        if (today.figures) {
            chain.carsToday += today.figures->carsToday;
            chain.inService += today.figures->inService.operatorPost + today.figures->inService.selfService;
            if (chain.cashTotal && today.figures->cashTotal)
                *chain.cashTotal += *today.figures->cashTotal;
            else
                chain.cashTotal.reset();
            chain.paid.paid += today.figures->paid.paid;
            chain.paid.known += today.figures->paid.known;
            chain.paid.visits += today.figures->paid.visits;
            chain.paid.bonuses += today.figures->paid.bonuses;
            chain.barriers += today.barriers.counts;
        } else {
            // One unreadable site makes the chain's cash total unknown.
            chain.cashTotal.reset();
        }
        chain.sites << today;
    }
    return chain;
}

}  // namespace lavena
