#include "site/now.h"

#include <QSet>

#include "domain/clock.h"
#include "domain/texts.h"
#include "site/sitesettings.h"
#include "store/store.h"

namespace lavena {

namespace {

NowFigures figuresOf(const VisitRows& inService, const VisitRows& served, const Takings& takings,
                     const PaidTotal& paid, int posts, const QDateTime& at) {
    NowFigures f;
    f.at = at;
    f.posts = posts;
    f.inService = countPosts(inService);
    f.carsToday = int(inService.size() + served.size());
    f.selfServiceFree = posts - f.inService.selfService;
    f.postsFree = posts > f.inService.selfService;
    if (takings.hasBadPrice()) {
        f.badPrice = takings.badPrice();
        for (qsizetype i = 0; i < served.size(); ++i) {
            if (served.price(i) == f.badPrice) {
                f.badPriceVisit = served.id(i);
                break;
            }
        }
    } else {
        f.cashTotal = takings.total();
    }
    f.paid = paid;
    return f;
}

}  // namespace

QString badPriceText(const NowFigures& figures) {
    if (figures.cashTotal)
        return QString();
    return QStringLiteral("Итог кассы не считается: цена «%1» визита %2 не число")
        .arg(figures.badPrice)
        .arg(figures.badPriceVisit);
}

std::optional<TodayLists::Stale> TodayLists::applyOwnChanges(Store& store, const QDate& today, View* view) {
    if (!valid_ || day_ != today || !othersVersion_)
        return std::nullopt;
    if (store.othersVersion(today) != othersVersion_)
        return std::nullopt;  // the other gate wrote: read the day anew
    if (takings_.locale() != QLocale())
        return std::nullopt;  // prices are read in the locale of the moment
    const std::optional<QVector<Store::VisitChange>> changes = store.ownChangesSince(ownMark_);
    if (!changes)
        return std::nullopt;
    VisitRows& open = *inService_;
    VisitRows& served = *served_;

    // The whole batch is checked before the lists change, so that one the lists cannot take leaves
    // them as they were for the full read.
    QSet<qint64> entered, left;
    for (const Store::VisitChange& c : *changes) {
        const qint64 id = c.visit.id;
        if (!c.settled) {
            if (c.visit.dateIn == today)
                entered.insert(id);
            continue;
        }
        if (left.contains(id) || (!entered.contains(id) && open.indexOfKey(id) < 0))
            return std::nullopt;  // a visit these lists never held
        left.insert(id);
    }

    // A view that shows a kept list as it is hears of each row that comes or goes; one that does
    // not is shown its list anew afterwards.
    const bool openLive = view && view->showsAsItIs(List::InService, open);
    const bool servedLive = view && view->showsAsItIs(List::Served, served);
    Stale stale;
    for (const Store::VisitChange& c : *changes) {
        if (!c.settled) {
            if (c.visit.dateIn != today)
                continue;
            if (openLive)
                view->insertRow(List::InService, int(open.insertionPoint(c.visit.id)),
                                [&] { open.insertByKey(c.visit); });
            else
                open.insertByKey(c.visit);
            stale.inService = !openLive;
            continue;
        }
        const qsizetype i = open.indexOfKey(c.visit.id);
        Visit v = open.at(i);
        if (openLive)
            view->removeRow(List::InService, int(i), [&] { open.removeAt(i); });
        else
            open.removeAt(i);
        stale.inService = !openLive;
        v.dateOut = c.visit.dateOut;
        v.timeOut = c.visit.timeOut;
        v.price = c.visit.price;
        if (v.dateOut != today)
            continue;
        if (servedLive)
            view->insertRow(List::Served, int(served.insertionPoint(v.id)), [&] { served.insertByKey(v); });
        else
            served.insertByKey(v);
        stale.served = !servedLive;
        takings_.add(v.price, minutesBetween(v.timeIn, v.timeOut));
        paid_.add(c.charge);
    }
    // The first price that is not a number is the first in the list's order, which the order of
    // the tickets need not be: the rare list that holds one is summed again.
    if (takings_.hasBadPrice()) {
        takings_ = Takings(PricePolicy::workTab());
        takings_.addAll(served);
    }
    ownMark_ = store.ownChangeMark();
    return stale;
}

TodayLists::Stale TodayLists::refresh(Store& store, const QDate& today, View* view) {
    if (const std::optional<Stale> stale = applyOwnChanges(store, today, view))
        return *stale;
    // In service: all of today's open visits; then served today. The lists the views show are
    // replaced, not changed.
    valid_ = false;
    const std::optional<qint64> others = store.othersVersion(today);
    const qint64 mark = store.ownChangeMark();
    inService_ = std::make_shared<VisitRows>(store.openVisitRows(today));
    served_ = std::make_shared<VisitRows>(store.servedVisitRows(today));
    // The takings: minutes × the price written into each visit at its exit, so the total neither
    // changes when a tariff is edited later nor costs a query per visit.
    takings_ = Takings(PricePolicy::workTab());
    takings_.addAll(*served_);
    paid_ = store.paidLeftBetween(today, today);
    day_ = today;
    othersVersion_ = others;
    ownMark_ = mark;
    valid_ = true;
    return {true, true};
}

NowService::NowService(Store& store, const SiteSettings& settings, const Clock& clock, QObject* parent)
    : QObject(parent), store_(store), settings_(settings), clock_(clock) {}

const NowFigures& NowService::refresh(TodayLists::View* view) {
    const QDateTime now = clock_.now();
    lists_.refresh(store_, now.date(), view);
    figures_ = figuresOf(*lists_.inService(), *lists_.served(), lists_.takings(), lists_.paid(),
                         settings_.posts(), now);
    return figures_;
}

NowFigures NowService::read(Store& store, int posts, const QDateTime& now, VisitRows* inService) {
    TodayLists lists;
    lists.refresh(store, now.date());
    if (inService)
        *inService = *lists.inService();
    return figuresOf(*lists.inService(), *lists.served(), lists.takings(), lists.paid(), posts, now);
}

}  // namespace lavena
