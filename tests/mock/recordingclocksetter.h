#pragma once

#include "io/timeprotocol.h"

namespace lavena {

// Remembers what it was asked to set.
class RecordingClockSetter final : public ClockSetter {
public:
    bool setUtc(const QDateTime& utc) override {
        lastSet = utc;
        ++calls;
        return true;
    }
    QDateTime lastSet;
    int calls = 0;
};

}  // namespace lavena
