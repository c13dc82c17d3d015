#pragma once

#include <QFuture>
#include <QFutureWatcher>
#include <QObject>
#include <QPointer>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>
#include <exception>
#include <type_traits>
#include <utility>

namespace lavena {

// The one way the program takes work off the interface thread: the work runs on a thread of the
// background pool, and what it returns comes back to the thread of `receiver` as a queued call of
// `done`. A receiver that is gone by then is not called. The work must not touch a window or an
// object of the interface thread: it gets copies, and its own database connection where it reads.
//
// The work's exceptions are its own to turn into a result; one that escapes ends the program, as
// it would on the interface thread.

// The pool of the program's background work. Mail can wait minutes for a silent server, a copy of
// the database can take a while: a few threads, so that one slow job never holds up the others.
// Never destroyed: a mail server that keeps a thread waiting must not hold up the end of the program.
inline QThreadPool& backgroundPool() {
    static QThreadPool* pool = [] {
        auto* p = new QThreadPool;
        p->setMaxThreadCount(8);
        p->setExpiryTimeout(60 * 1000);
        return p;
    }();
    return *pool;
}

// Runs work() in the background and done(result) on receiver's thread. Returns the work's future,
// for an owner that must wait for it before it goes (a copy that reads the database, say).
template <typename Work, typename Done>
auto runInBackground(QObject* receiver, Work work, Done done) -> QFuture<std::invoke_result_t<Work>> {
    using Result = std::invoke_result_t<Work>;
    auto* watcher = new QFutureWatcher<Result>(receiver);
    QObject::connect(watcher, &QFutureWatcherBase::finished, receiver,
                     [watcher, done = std::move(done)]() mutable {
                         watcher->deleteLater();
                         if constexpr (std::is_void_v<Result>)
                             done();
                         else
                             done(watcher->result());
                     });
    QFuture<Result> future = QtConcurrent::run(&backgroundPool(), std::move(work));
    watcher->setFuture(future);
    return future;
}

}  // namespace lavena
