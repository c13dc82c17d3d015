/*
 * Forgets customers' phone numbers in two ways: one number at once when staff ask, and every
 * number of visits that left more than the configured months ago, at most once a day after a run
 * that did not fail. forgetCustomer works on the program's own store and the kept ticket files,
 * and logs counts only. forgetOld copies what it needs, opens a store of its own from the shared
 * store's address and works in the background; its completion callback clears forgetting_, records
 * the day, logs and emits the signals. While forgetting_ is set a second call does nothing, and
 * the destructor waits for a run in progress.
 */
#include "site/phoneretention.h"

#include "domain/clock.h"
#include "io/background.h"
#include "io/log.h"
#include "print/keptforms.h"
#include "site/dbserver.h"
#include "site/sitesettings.h"
#include "store/store.h"

namespace lavena {

PhoneRetention::PhoneRetention(Store& store, const SiteSettings& settings, const Clock& clock,
                               QString keptForms, QObject* parent)
    : QObject(parent), store_(store), settings_(settings), clock_(clock), keptForms_(std::move(keptForms)) {}

PhoneRetention::~PhoneRetention() {
    // A run of forgetOld may still be going, and its completion callback uses this object's
    // members.
    work_.waitForFinished();
}

PhoneRetention::CustomerForgotten PhoneRetention::forgetCustomer(const QString& phone) {
    CustomerForgotten out;
    store_.inTransaction([&]() { out.visits = store_.forgetPhone(phone); });
    // The visits are already forgotten when the files are erased, so a file failure does not undo
    // them; it only goes into keptFailure and the log.
    try {
        if (!keptForms_.isEmpty())
            out.keptTickets = eraseKeptFormsOf(keptForms_, phone);
    } catch (const std::exception& e) {
        out.keptFailure = QString::fromUtf8(e.what());
    }
    // The log says that it happened, never whose number it was.
    Log::line(QStringLiteral("customer data deleted at staff's request: a phone number forgotten in %1 visits, "
                             "%2 kept tickets removed%3")
                  .arg(out.visits)
                  .arg(out.keptTickets)
                  .arg(out.keptFailure.isEmpty() ? QString() : QStringLiteral("; ") + out.keptFailure));
    return out;
}

void PhoneRetention::forgetOld() {
    const int months = settings_.phoneKeepMonths();
    const QDate today = clock_.now().date();
    // A months setting of zero or less switches forgetting off; forgottenOn_ equal to today means
    // the day's run already succeeded.
    if (months <= 0 || forgetting_ || forgottenOn_ == today || !store_.isOpen())
        return;
    forgetting_ = true;
    const QDate leftBefore = today.addMonths(-months);
    // The address, the date and the folder are copied so the background work uses no member of
    // this object; it opens its own connection instead of sharing store_.
    const StoreAddress where = addressOf(store_);
    const QString keptForms = keptForms_;
    struct Outcome {
        qint64 forgotten = 0;
        int files = 0;
        bool freedSpaceLeft = false;
        QString failure;
    };
    work_ = QFuture<void>(runInBackground(
        this,
        [where, leftBefore, keptForms]() {
            Outcome out;
            try {
                Store store;
                openAt(store, where);
                // Each batch is a short transaction of its own: the gates write between them.
                for (;;) {
                    const qint64 batch = store.forgetPhonesLeftBefore(leftBefore, kBatch);
                    out.forgotten += batch;
                    // A batch smaller than kBatch means no matching visit is left, so the loop
                    // ends; a full one may leave more.
                    if (batch < kBatch)
                        break;
                }
                // Space is erased only after something was forgotten; a false answer is passed on
                // through freedSpaceLeft.
                if (out.forgotten > 0)
                    out.freedSpaceLeft = !store.eraseFreedSpace();
                // The tickets kept as files show the numbers too.
                if (!keptForms.isEmpty())
                    out.files = eraseKeptTicketsBefore(keptForms, leftBefore);
            } catch (const std::exception& e) {
                out.failure = QString::fromUtf8(e.what());
            }
            return out;
        },
        [this, today, leftBefore](const Outcome& out) {
            forgetting_ = false;
            // Only a run without failure marks the day done, so a failed one is tried again at the
            // next call, even the same day.
            if (out.failure.isEmpty())
                forgottenOn_ = today;
            else  // tried again at the next call; what was forgotten stays forgotten
                Log::line(QStringLiteral("forgetting old phone numbers failed: ") + out.failure);
            if (out.forgotten > 0 || out.files > 0)
                Log::line(QStringLiteral("phone numbers forgotten in %1 visits that left before %2, %3 kept tickets removed")
                              .arg(out.forgotten)
                              .arg(leftBefore.toString(Qt::ISODate))
                              .arg(out.files));
            if (out.freedSpaceLeft)
                emit freedSpaceLeft();
            emit finished(out.forgotten, out.failure);
        }));
}

}  // namespace lavena
