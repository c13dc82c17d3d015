#pragma once

#include <QFuture>
#include <QObject>

class QTimer;

namespace lavena {

class Store;

// The database server of two gate PCs, watched: when it stops answering the views are told and a
// timer asks it again every few seconds, in the background, so a server that is away never holds
// the window; once it answers, the store connects again. A server that was away at start-up is
// awaited: the start-up's database steps run when it first answers.
class ServerWatch : public QObject {
    Q_OBJECT
public:
    static constexpr int kRetryMs = 5000;

    ServerWatch(Store& store, QObject* parent = nullptr);
    ~ServerWatch() override;

    // The server did not answer at start-up: wait for it.
    void awaitAtStartUp();
    // Whether the server was away at start-up and has not answered since.
    bool awaited() const { return awaited_; }
    // Whether the database can be used now: a file always; a server that answered its last call and
    // is not still awaited.
    bool answers() const;
    // Tries a server that was away, now, on this thread; true once it answers. A server awaited
    // since start-up is announced by reached() first.
    bool tryNow();
    // A tick of the timer: asks in the background whether the server takes connections, and tries
    // it when it does.
    void probe();

signals:
    // The server stopped answering (false) or answers again (true).
    void answerChanged(bool answers);
    // The server awaited since start-up answers: the start-up's database steps are due.
    void reached();
    // A probe found the server answering again: the lists are due.
    void back();

private:
    void noteAnswer(bool answers);
    // Whether nothing is left to wait for; the timer is stopped then.
    bool waitOver();

    Store& store_;
    QTimer* timer_;
    bool awaited_ = false;
    bool probing_ = false;
    QFuture<void> probe_;
};

}  // namespace lavena
