#pragma once

#include <QDateTime>
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>

#include "domain/alerts.h"

namespace lavena {

class Clock;
class ClockSetter;
class PrintOutput;
class PrintQueue;

// What the outside world gives a running wash: where its settings file lives, its command-line
// parameters, the clock that says "now", the printer and the machine's clock.
struct SiteEnvironment {
    QString appDir;         // directory of lavena.ini, normally the executable's directory
    QStringList arguments;  // command-line parameters, without the program's name
    Clock* clock = nullptr;
    PrintOutput* printer = nullptr;      // where tickets and summaries are printed
    PrintQueue* printQueue = nullptr;    // the printer's state; none: not shown
    ClockSetter* clockSetter = nullptr;  // sets the machine's clock; none: the clock is left alone
    // The folder of the default pictures shipped with the program (share/ beside it); empty: none.
    // A terminal whose picture is one of them, drawn for another screen, shows one of its own size.
    QString shippedPictures;
    // The service that keeps the machine's clock by itself, when one runs (chronyd, …); then the
    // program leaves the clock alone. None: nothing keeps it.
    std::function<std::optional<QString>()> timeKeeper;
    // Asks a time server for the time (UTC); throws on failure. Tests give one that needs no network.
    std::function<QDateTime(const QString& host, int port)> fetchTime;
    // How long the printer and the server may be away before the owner is told; tests shorten them.
    AlertLimits alertLimits;
    // The previous run of this gate did not stop cleanly (a crash, a kill, the power gone).
    bool startedAfterUncleanStop = false;

    // The gate the command line names: "in", "out", or empty for the console alone.
    QString gate() const;
};

}  // namespace lavena
