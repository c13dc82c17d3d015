#pragma once

#include <QObject>
#include <QString>
#include <optional>

class QCoreApplication;
class QSocketNotifier;

namespace lavena {

// A mark in the data folder that a program of this gate is running, made at its start and removed
// when it stops as it should. A mark found at the start tells of a run that ended otherwise: a crash,
// a kill, the power gone.
class RunMark {
public:
    // The mark of one gate ("in", "out", or empty for the console alone) in a folder.
    RunMark(const QString& folder, const QString& gate);
    // Sets the mark; returns the process id the mark left behind names, when one was left.
    std::optional<qint64> set();
    // Removes the mark: the program stops cleanly.
    void clear();
    QString path() const { return path_; }

private:
    QString path_;
};

// SIGTERM, SIGINT and SIGHUP (the unit stopped, the session ended, a shutdown) end the program as
// closing the console does, and the log says which signal it was. One per program.
class SignalStop : public QObject {
public:
    explicit SignalStop(QCoreApplication& app);
    ~SignalStop() override;

    // Whether a signal asked the program to stop (also while a box of the start-up was open, before
    // the main loop began).
    bool stopped() const { return stopped_; }

private:
    void stop();

    QSocketNotifier* notifier_ = nullptr;
    bool stopped_ = false;
};

// Why the settings file cannot be read by this account ("Отказано в доступе"); none when it can be
// read, or is not there at all (a first start makes it).
std::optional<QString> unreadableSettings(const QString& path);

}  // namespace lavena
