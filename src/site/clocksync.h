#pragma once

#include <QObject>
#include <QString>

namespace lavena {

class SiteSettings;
struct SiteEnvironment;

// The machine's clock set from the time server ([time] server, the Time Protocol): at start-up and
// when staff press the clock button. A gate without a time server works on its own clock: a
// failure is told, never an error; where a time service keeps the clock, it is left alone.
class ClockSync : public QObject {
    Q_OBJECT
public:
    ClockSync(const SiteSettings& settings, const SiteEnvironment& environment, QObject* parent = nullptr);

    // Asks the time server and sets the clock; what came of it is in state() and stateChanged().
    void sync();
    // What came of the last setting, for staff ("Часы установлены по …", "Часы ведёт система …").
    QString state() const { return state_; }

signals:
    void stateChanged(const QString& text);

private:
    void tell(const QString& text);

    const SiteSettings& settings_;
    const SiteEnvironment& environment_;
    QString state_;
};

}  // namespace lavena
