#pragma once

#include <QString>
#include <QStringList>
#include <QVector>
#include <functional>

namespace lavena {

// Start-up as a list of named steps, run in order. A step that fails (throws) is logged and
// recorded; every other step still runs, except one that needs a step that did not get done. No
// single fault keeps the gate closed: a step that is not needed to take customers never stops one
// that is.
class StartUp {
public:
    enum class State { Waiting, Done, Failed, Skipped };
    struct Outcome {
        QString name;
        State state = State::Waiting;
        QString failure;  // why it failed, or which step it needed
    };

    // A step; `needs` names earlier steps that must be done for it to run.
    void add(const QString& name, std::function<void()> run, const QStringList& needs = {});
    // Runs every step; `failed` hears of each failure as it happens.
    void run(const std::function<void(const Outcome&)>& failed = {});

    State stateOf(const QString& name) const;
    bool done(const QString& name) const { return stateOf(name) == State::Done; }

private:
    QVector<Outcome> outcomes_;
    QVector<std::function<void()>> runs_;
    QVector<QStringList> needs_;
};

}  // namespace lavena
