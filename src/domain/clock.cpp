/*
 * Gives the machine's current local date and time as the live Clock.
 */
#include "domain/clock.h"

namespace lavena {

QDateTime SystemClock::now() const {
    return QDateTime::currentDateTime();
}

}  // namespace lavena
