#pragma once

#include <QDate>
#include <QDateTime>
#include <QObject>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <optional>

#include "domain/charges.h"
#include "domain/money.h"
#include "domain/takings.h"
#include "domain/visitrows.h"

namespace lavena {

class Clock;
class PrintQueue;
class SiteSettings;
class Store;

// The figures of the wash at this moment that the work tab and the owner's page both show, worked
// out in one place so that the two never disagree.
struct NowFigures {
    QDateTime at;
    int posts = 0;            // self-service posts
    PostCounts inService;     // cars in service today, by post
    int carsToday = 0;        // cars that came in today: in service and served
    int selfServiceFree = 0;  // posts less the self-service cars in service; may be below 0
    bool postsFree = false;   // a self-service post is free
    // The cash total of today's served visits (minutes × the price written at exit); none when a
    // price cannot be read, which badPrice names with its visit.
    std::optional<Money> cashTotal;
    QString badPrice;
    qint64 badPriceVisit = 0;
    PaidTotal paid;  // what today's exit tickets charged
};

// What a visit's price that cannot be read does to the cash total, in words for staff and the log.
QString badPriceText(const NowFigures& figures);

// Today's visits in service and served, kept in memory. A refresh applies this program's own
// changes to them (a ticket costs its own row, not a read of the day) and reads the day anew only
// when another program changed something, or the day did. The lists are shared with the views that
// show them and changed in place.
class TodayLists {
public:
    enum class List { InService, Served };
    // A view of the lists: told of each row that comes or goes in a list it shows as it is, around
    // the change itself, so that it keeps what staff picked.
    class View {
    public:
        virtual ~View() = default;
        // Whether the view shows this very list, row for row, with nothing typed over it.
        virtual bool showsAsItIs(List list, const VisitRows& rows) const = 0;
        virtual void insertRow(List list, int row, const std::function<void()>& change) = 0;
        virtual void removeRow(List list, int row, const std::function<void()>& change) = 0;
    };
    // Which lists a view must be shown anew.
    struct Stale {
        bool inService = false;
        bool served = false;
    };

    // Brings the lists up to date for the day. Throws DbError; a failure leaves the lists as far as
    // they were read.
    Stale refresh(Store& store, const QDate& today, View* view = nullptr);

    const std::shared_ptr<VisitRows>& inService() const { return inService_; }
    const std::shared_ptr<VisitRows>& served() const { return served_; }
    const Takings& takings() const { return takings_; }
    const PaidTotal& paid() const { return paid_; }

private:
    std::optional<Stale> applyOwnChanges(Store& store, const QDate& today, View* view);

    bool valid_ = false;
    QDate day_;
    std::optional<qint64> othersVersion_;
    qint64 ownMark_ = 0;
    std::shared_ptr<VisitRows> inService_ = std::make_shared<VisitRows>();
    std::shared_ptr<VisitRows> served_ = std::make_shared<VisitRows>();
    Takings takings_{PricePolicy::workTab()};  // of the served list, kept up with it
    PaidTotal paid_;                           // what the served list's tickets charged
};

// "Now" at this wash: today's lists and the figures the work tab and the page show.
class NowService : public QObject {
    Q_OBJECT
public:
    NowService(Store& store, const SiteSettings& settings, const Clock& clock, QObject* parent = nullptr);

    // Brings today's lists up to date and works the figures out, with the posts in force. Throws
    // DbError when the database cannot be read; a price that cannot be read is a figure, not a throw.
    const NowFigures& refresh(TodayLists::View* view = nullptr);
    TodayLists& lists() { return lists_; }

    // The same figures from lists read whole, for a reader of its own (the page's connection).
    static NowFigures read(Store& store, int posts, const QDateTime& now, VisitRows* inService = nullptr);

private:
    Store& store_;
    const SiteSettings& settings_;
    const Clock& clock_;
    TodayLists lists_;
    NowFigures figures_;
};

}  // namespace lavena
