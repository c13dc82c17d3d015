#pragma once

#include <QDateTime>

namespace lavena {

// The one source of "now" (local date and time). Tests put a visit at 23:59 or start the program at
// 08:20 by handing in a clock of their own; nothing here ever sets the machine's clock.
class Clock {
public:
    virtual ~Clock() = default;
    virtual QDateTime now() const = 0;

    QDate today() const { return now().date(); }
};

class SystemClock final : public Clock {
public:
    QDateTime now() const override;
};

}  // namespace lavena
