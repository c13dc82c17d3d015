#pragma once

#include "io/timeprotocol.h"

namespace lavena {

// Remembers what it was asked to set.
class RecordingClockSetter final : public ClockSetter {
public:
    ClockSetting setUtc(const QDateTime& utc) override {
        lastSet = utc;
        ++calls;
        lastRefusal_ = answer == ClockSetting::Set ? QString() : QStringLiteral("refused by the test");
        return answer;
    }
    ClockSetting answer = ClockSetting::Set;
    QDateTime lastSet;
    int calls = 0;
};

}  // namespace lavena
