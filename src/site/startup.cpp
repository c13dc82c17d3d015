/*
 * Runs named start-up steps in the order they were added, each only when all the steps it needs
 * are done. The three lists stay index-aligned: add() appends to each, and run() reads them by the
 * same index. A step whose run throws is marked Failed with the exception's words, logged and
 * handed to the callback, and later steps still run.
 */
#include "site/startup.h"

#include "io/log.h"

namespace lavena {

void StartUp::add(const QString& name, std::function<void()> run, const QStringList& needs) {
    outcomes_.append({name, State::Waiting, {}});
    runs_.append(std::move(run));
    needs_.append(needs);
}

// An unknown name reads as Waiting, like a step not yet run; with duplicate names the first one
// added answers.
StartUp::State StartUp::stateOf(const QString& name) const {
    for (const Outcome& o : outcomes_) {
        if (o.name == name)
            return o.state;
    }
    return State::Waiting;
}

void StartUp::run(const std::function<void(const Outcome&)>& failed) {
    for (qsizetype i = 0; i < outcomes_.size(); ++i) {
        Outcome& step = outcomes_[i];
        QString missing;
        for (const QString& need : needs_.at(i)) {
            if (!done(need)) {
                missing = need;
                break;
            }
        }
        // A skipped step keeps the first missing need as its failure and is logged, but it never
        // reaches the failed callback.
        if (!missing.isEmpty()) {
            step.state = State::Skipped;
            step.failure = missing;
            Log::line(QStringLiteral("start-up: %1 skipped: %2 not done").arg(step.name, missing));
            continue;
        }
        try {
            runs_.at(i)();
            step.state = State::Done;
        } catch (const std::exception& e) {
            step.state = State::Failed;
            step.failure = QString::fromUtf8(e.what());
            Log::line(QStringLiteral("start-up: %1 failed: %2").arg(step.name, step.failure));
            if (failed)
                failed(step);
        }
    }
}

}  // namespace lavena
