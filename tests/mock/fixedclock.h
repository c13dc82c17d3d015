#pragma once

#include <mutex>

#include "domain/clock.h"

namespace lavena {

// A clock that shows whatever it was last told to. The owner's page reads it from its own threads
// while a test moves it on: it is read and set under a lock.
class FixedClock final : public Clock {
public:
    explicit FixedClock(QDateTime at = {}) : at_(std::move(at)) {}
    QDateTime now() const override {
        std::lock_guard lock(mutex_);
        return at_;
    }
    void set(const QDateTime& at) {
        std::lock_guard lock(mutex_);
        at_ = at;
    }
    void advance(qint64 seconds) {
        std::lock_guard lock(mutex_);
        at_ = at_.addSecs(seconds);
    }

private:
    mutable std::mutex mutex_;
    QDateTime at_;
};

}  // namespace lavena
