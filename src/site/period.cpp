#include "site/period.h"

namespace lavena {

PeriodView readPeriod(const StoreAddress& where, const QDate& first, const QDate& last) {
    PeriodView view;
    view.first = first;
    view.last = last;
    Store store;
    try {
        openAt(store, where);
        view.rows = store.visitRowsLeftBetween(first, last, std::nullopt);
    } catch (const std::exception& e) {
        view.failure = QString::fromUtf8(e.what());
        return view;
    }
    view.takings.addAll(view.rows);
    view.posts = countPosts(view.rows);
    try {
        view.paid = store.paidLeftBetween(first, last);
    } catch (const std::exception& e) {
        view.paidFailure = QString::fromUtf8(e.what());
    }
    return view;
}

}  // namespace lavena
