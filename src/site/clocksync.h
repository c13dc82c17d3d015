#pragma once

#include <QDateTime>
#include <QFuture>
#include <QObject>
#include <QString>

namespace lavena {

class SiteSettings;
struct SiteEnvironment;

// The machine's clock set from the time server ([time] server, the Time Protocol): at start-up and
// when staff press the clock button. The server is asked in the background, so a silent one never
// holds up start-up or a window; the clock is set once it answered. A gate without a time server
// works on its own clock: a failure is told, never an error; where a time service keeps the clock,
// it is left alone.
class ClockSync : public QObject {
    Q_OBJECT
public:
    ClockSync(const SiteSettings& settings, const SiteEnvironment& environment, QObject* parent = nullptr);
    ~ClockSync() override;

    // Asks the time server and sets the clock; what came of it is in state() and stateChanged().
    // While a question is under way, staff are told so at once, and the server in force then is
    // asked once that question ends.
    void sync();
    bool asking() const { return asking_; }
    // What came of the last setting, for staff ("Часы установлены по …", "Часы ведёт система …").
    QString state() const { return state_; }

signals:
    void stateChanged(const QString& text);

private:
    void tell(const QString& text);
    // Sets the clock to what the server said.
    void set(const QString& host, int port, const QDateTime& utc);

    const SiteSettings& settings_;
    const SiteEnvironment& environment_;
    QString state_;
    bool asking_ = false;
    bool askAgain_ = false;  // asked for while a question was under way
    QFuture<void> question_;
};

}  // namespace lavena
