#include "site/period.h"

#include <optional>
#include <thread>

namespace lavena {

namespace {

// Visits of a period, or of a part of its keys, with what the view sums of them.
struct Part {
    Part(const QDate& first, const QDate& last) : tally(first, last) {}
    VisitRows rows;
    PeriodTally tally;
    PostCounts posts;
    QString failure;
};

void sum(Part& part) {
    part.tally.add(part.rows);
    part.posts = countPosts(part.rows);
}

}  // namespace

PeriodView readPeriod(const StoreAddress& where, const QDate& first, const QDate& last) {
    PeriodView view;
    view.first = first;
    view.last = last;
    // What was paid is summed by the database on a connection of its own while this one reads the
    // rows: the two take the time of the longer, not of both. Each helper is joined however the
    // scope is left: a read that fails never leaves one running.
    std::jthread paid([&view, &where, first, last] {
        try {
            Store store;
            openAt(store, where);
            store.keepFewPages();
            view.paid = store.paidLeftBetween(first, last);
        } catch (const std::exception& e) {
            view.paidFailure = QString::fromUtf8(e.what());
        }
    });
    // A long period is read in two parts of its keys at once, each summed by its own thread, and
    // joined after: the later part on a third connection.
    Part earlier(first, last), later(first, last);
    {
        std::jthread laterRead;
        try {
            Store store;
            openAt(store, where);
            store.keepFewPages();
            const std::optional<qint64> parting = store.keyPartingPeriod(first, last);
            if (parting) {
                laterRead = std::jthread([&later, &where, first, last, key = *parting] {
                    try {
                        Store other;
                        openAt(other, where);
                        other.keepFewPages();
                        later.rows = other.visitRowsLeftBetween(first, last, std::nullopt, key, false);
                        sum(later);
                    } catch (const std::exception& e) {
                        later.failure = QString::fromUtf8(e.what());
                    }
                });
            }
            earlier.rows = parting ? store.visitRowsLeftBetween(first, last, std::nullopt, *parting, true)
                                   : store.visitRowsLeftBetween(first, last, std::nullopt);
            sum(earlier);
        } catch (const std::exception& e) {
            earlier.failure = QString::fromUtf8(e.what());
        }
    }
    view.failure = !earlier.failure.isEmpty() ? earlier.failure : later.failure;
    if (view.failure.isEmpty()) {
        view.rows = std::move(earlier.rows);
        view.rows.append(std::move(later.rows));
        earlier.tally.add(later.tally);
        view.takings = earlier.tally.takings();
        view.charts = earlier.tally.charts();
        view.posts = earlier.posts;
        view.posts += later.posts;
    }
    paid.join();  // before the view is handed back
    return view;
}

}  // namespace lavena
