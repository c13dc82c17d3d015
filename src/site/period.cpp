#include "site/period.h"

#include <thread>

namespace lavena {

PeriodView readPeriod(const StoreAddress& where, const QDate& first, const QDate& last) {
    PeriodView view;
    view.first = first;
    view.last = last;
    // What was paid is summed by the database on a connection of its own while this one reads the
    // rows: the two take the time of the longer, not of both.
    std::thread paid([&view, &where, first, last] {
        try {
            Store store;
            openAt(store, where);
            view.paid = store.paidLeftBetween(first, last);
        } catch (const std::exception& e) {
            view.paidFailure = QString::fromUtf8(e.what());
        }
    });
    Store store;
    try {
        openAt(store, where);
        view.rows = store.visitRowsLeftBetween(first, last, std::nullopt);
    } catch (const std::exception& e) {
        view.failure = QString::fromUtf8(e.what());
        paid.join();
        return view;
    }
    view.takings.addAll(view.rows);
    view.posts = countPosts(view.rows);
    paid.join();
    return view;
}

}  // namespace lavena
