/*
 * Watches the store's database server. The store reports each answer or silence through the
 * watcher callback, and silence starts the retry timer. Each tick probes in the background and,
 * when the server takes connections, tryNow reconnects on this thread with an ordinary read. A
 * server awaited since start-up keeps the timer running until tryNow succeeds and emits reached.
 */
#include "site/serverwatch.h"

#include <QTimer>

#include "io/background.h"
#include "io/log.h"
#include "store/store.h"

namespace lavena {

ServerWatch::ServerWatch(Store& store, QObject* parent) : QObject(parent), store_(store) {
    timer_ = new QTimer(this);
    timer_->setObjectName(QStringLiteral("Timer_server"));
    timer_->setInterval(kRetryMs);
    connect(timer_, &QTimer::timeout, this, &ServerWatch::probe);
    store_.setServerWatcher([this](bool answers) { noteAnswer(answers); });
}

ServerWatch::~ServerWatch() {
    // The callback is cleared before the wait, so the store holds no call into this object while
    // it is destroyed.
    store_.setServerWatcher({});
    probe_.waitForFinished();
}

bool ServerWatch::answers() const {
    return store_.serverAnswers() && !awaited_;
}

void ServerWatch::awaitAtStartUp() {
    awaited_ = true;
    noteAnswer(false);
}

void ServerWatch::noteAnswer(bool answers) {
    const QString address = store_.server() ? store_.server()->address() : QString();
    if (answers) {
        Log::line(QStringLiteral("database server answers again: ") + address);
        // While the server is awaited, an answer does not stop the timer: only tryNow ends the
        // wait and emits reached.
        if (!awaited_)
            timer_->stop();
    } else {
        Log::line(QStringLiteral("database server does not answer: ") + address);
        if (!timer_->isActive())
            timer_->start();
    }
    emit answerChanged(answers);
}

bool ServerWatch::waitOver() {
    if (awaited_ || !store_.serverAnswers())
        return false;
    timer_->stop();
    return true;
}

void ServerWatch::probe() {
    if (probing_ || !store_.server() || waitOver())
        return;
    probing_ = true;
    // The background work gets its own copy of the server, not the store's.
    const DbServer server = *store_.server();
    probe_ = QFuture<void>(runInBackground(
        this, [server]() { return Store::serverTakesConnections(server); },
        [this](bool takes) {
            probing_ = false;
            if (takes && tryNow())
                emit back();
        }));
}

bool ServerWatch::tryNow() {
    if (waitOver())
        return false;
    try {
        store_.tariffs();  // connects when the server answers
    } catch (const DbError&) {
        return false;  // still away: the next tick tries again
    }
    timer_->stop();
    if (awaited_) {
        awaited_ = false;
        emit reached();
    }
    return true;
}

}  // namespace lavena
