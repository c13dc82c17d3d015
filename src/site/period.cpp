#include "site/period.h"

#include <atomic>
#include <thread>
#include <vector>

namespace lavena {

namespace {

// A long period is read in this many parts of its keys, taken in turn by two readers at once: a
// reader on a busier processor takes fewer of them, so neither waits long for the other at the end.
constexpr int kParts = 16;

// Visits of a period, or of a part of its keys, with what the view sums of them.
struct Part {
    Part(const QDate& first, const QDate& last) : tally(first, last) {}
    KeyRange keys;
    VisitRows rows;
    PeriodTally tally;
    PostCounts posts;
    PaidTotal paid;
    QString failure;
    QString paidFailure;
};

// Reads and sums the parts not yet taken, one after another, on one store, with what their tickets
// charged. A part that fails ends this reader's work: its store may be gone.
void readParts(std::vector<Part>& parts, std::atomic<size_t>& nextPart, Store& store, const QDate& first,
               const QDate& last) {
    for (size_t k = nextPart++; k < parts.size(); k = nextPart++) {
        Part& part = parts[k];
        try {
            part.rows = store.visitRowsLeftBetween(first, last, std::nullopt, part.keys);
        } catch (const std::exception& e) {
            part.failure = QString::fromUtf8(e.what());
            return;
        }
        part.tally.add(part.rows);
        part.posts = countPosts(part.rows);
        try {
            part.paid = store.paidOfRows(part.rows);
        } catch (const std::exception& e) {
            part.paidFailure = QString::fromUtf8(e.what());
        }
    }
}

}  // namespace

PeriodView readPeriod(const StoreAddress& where, const QDate& first, const QDate& last) {
    PeriodView view;
    view.first = first;
    view.last = last;
    // What was paid is summed by each part from its own rows, by the reader that read them. The
    // helper is joined however the scope is left: a read that fails never leaves it running.
    std::vector<Part> parts;
    std::atomic<size_t> nextPart = 0;
    {
        std::jthread helper;
        try {
            Store store;
            openAt(store, where);
            store.keepFewPages();
            const std::vector<qint64> bounds = store.keyPartsOfPeriod(first, last, kParts);
            parts.assign(bounds.size() + 1, Part(first, last));
            for (size_t k = 0; k < bounds.size(); ++k) {
                parts[k].keys.upTo = bounds[k];
                parts[k + 1].keys.above = bounds[k];
            }
            if (parts.size() > 1) {
                // The second reader: should its store not open, this one reads every part.
                helper = std::jthread([&parts, &nextPart, &where, first, last] {
                    Store other;
                    try {
                        openAt(other, where);
                        other.keepFewPages();
                    } catch (const std::exception&) {
                        return;
                    }
                    readParts(parts, nextPart, other, first, last);
                });
            }
            readParts(parts, nextPart, store, first, last);
        } catch (const std::exception& e) {
            view.failure = QString::fromUtf8(e.what());
        }
    }
    for (const Part& part : parts) {
        if (view.failure.isEmpty())
            view.failure = part.failure;
    }
    if (view.failure.isEmpty()) {
        // Every part was read: a part is left only when both readers stopped at a failure.
        PeriodTally tally(first, last);
        PaidTotal paid;
        for (Part& part : parts) {
            view.rows.append(std::move(part.rows));
            tally.add(part.tally);
            view.posts += part.posts;
            paid += part.paid;
        }
        view.takings = tally.takings();
        view.charts = tally.charts();
        view.paid = paid;
        for (const Part& part : parts) {
            if (view.paidFailure.isEmpty())
                view.paidFailure = part.paidFailure;
        }
    }
    return view;
}

}  // namespace lavena
