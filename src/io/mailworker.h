#pragma once

#include <QObject>
#include <QQueue>
#include <QString>
#include <memory>

#include "io/mailer.h"

namespace lavena {

// Sends report mails one after another off the interface thread, so the windows keep repainting and
// taking touches while a server is slow or silent. Results come back on the thread that owns the
// worker, as the signal sent().
class MailWorker : public QObject {
    Q_OBJECT
public:
    explicit MailWorker(QObject* parent = nullptr);
    // A mail still on its way when the worker goes is finished by its thread; its result is dropped.
    ~MailWorker() override;

    // Queues a mail; key names it in the result (the report file).
    void send(const Mail& mail, const QString& key);
    // Whether a mail of this key is queued or being sent.
    bool busyWith(const QString& key) const;
    bool idle() const { return !running_ && queue_.isEmpty(); }

signals:
    void sent(const QString& key, const MailResult& result);

private:
    struct Job {
        Mail mail;
        QString key;
    };
    struct Shared;
    void startNext();
    void finish(const QString& key, const MailResult& result);

    QQueue<Job> queue_;
    bool running_ = false;
    QString runningKey_;
    std::shared_ptr<Shared> shared_;
};

}  // namespace lavena
