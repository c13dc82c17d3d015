#pragma once

#include "domain/clock.h"

namespace lavena {

// A clock that shows whatever it was last told to.
class FixedClock final : public Clock {
public:
    explicit FixedClock(QDateTime at = {}) : at_(std::move(at)) {}
    QDateTime now() const override { return at_; }
    void set(const QDateTime& at) { at_ = at; }
    void advance(qint64 seconds) { at_ = at_.addSecs(seconds); }

private:
    QDateTime at_;
};

}  // namespace lavena
