#pragma once

#include <QDate>
#include <QFuture>
#include <QObject>

namespace lavena {

class Clock;
class SiteSettings;
class Store;

// Phone numbers kept only as long as the owner chose ([phones] keep_months): once a day the numbers
// of the visits that left longer ago are forgotten, in the background on a connection of its own,
// in short batches so that a gate's statement never waits longer than for one of them.
class PhoneRetention : public QObject {
    Q_OBJECT
public:
    // keptForms: the folder of tickets kept as files, which go with their numbers; empty: none.
    PhoneRetention(Store& store, const SiteSettings& settings, const Clock& clock, QString keptForms,
                   QObject* parent = nullptr);
    ~PhoneRetention() override;

    // Forgets the old numbers, unless they were forgotten today, it is under way, or numbers are
    // kept always.
    void forgetOld();
    bool forgetting() const { return forgetting_; }

    // "Удалить данные клиента": one number forgotten at once in every visit of it that left, with
    // the tickets kept as files that show it; the freed space is the caller's to erase.
    struct CustomerForgotten {
        qint64 visits = 0;
        int keptTickets = 0;
        QString keptFailure;  // why the kept tickets could not be removed
    };
    CustomerForgotten forgetCustomer(const QString& phone);

    // Small enough that a gate waits for one batch no longer than for an ordinary statement.
    static constexpr int kBatch = 2000;

signals:
    // The day's forgetting ended: how many numbers went, and the failure that stopped it, if any
    // (tried again at the next call).
    void finished(qint64 forgotten, const QString& failure);
    // Numbers were forgotten, but a reader of another connection still holds the pages' earlier
    // versions: the erasing of freed space must be tried again.
    void freedSpaceLeft();

private:
    Store& store_;
    const SiteSettings& settings_;
    const Clock& clock_;
    QString keptForms_;
    QDate forgottenOn_;  // the day the numbers were last forgotten
    bool forgetting_ = false;
    QFuture<void> work_;
};

}  // namespace lavena
