#include "io/mailworker.h"

#include <condition_variable>
#include <mutex>
#include <thread>

namespace lavena {

// What the sending thread and the worker share. The thread holds it beyond the worker's end, so a
// result that arrives after the worker is gone finds no one to tell instead of a freed object.
struct MailWorker::Shared {
    std::mutex mutex;
    std::condition_variable done;
    MailWorker* owner = nullptr;  // null once the worker is gone
    bool sending = false;
};

MailWorker::MailWorker(QObject* parent) : QObject(parent), shared_(std::make_shared<Shared>()) {
    shared_->owner = this;
}

MailWorker::~MailWorker() {
    std::unique_lock<std::mutex> lock(shared_->mutex);
    shared_->owner = nullptr;
    // A mail being sent gets a moment to finish, so that the program does not end in the middle of
    // the mail client's work; a slow server is left to its time limits.
    shared_->done.wait_for(lock, std::chrono::seconds(3), [this]() { return !shared_->sending; });
}

void MailWorker::send(const Mail& mail, const QString& key) {
    queue_.enqueue({mail, key});
    if (!running_)
        startNext();
}

bool MailWorker::busyWith(const QString& key) const {
    if (running_ && runningKey_ == key)
        return true;
    for (const Job& j : queue_) {
        if (j.key == key)
            return true;
    }
    return false;
}

void MailWorker::startNext() {
    if (queue_.isEmpty())
        return;
    Job job = queue_.dequeue();
    running_ = true;
    runningKey_ = job.key;
    {
        std::lock_guard<std::mutex> lock(shared_->mutex);
        shared_->sending = true;
    }
    std::thread([shared = shared_, job = std::move(job)]() {
        const MailResult result = sendMail(job.mail);
        std::lock_guard<std::mutex> lock(shared->mutex);
        shared->sending = false;
        if (MailWorker* owner = shared->owner) {
            // Posted while the owner cannot go away (its destructor waits for this lock); run on its
            // thread, or dropped with it if it goes before then.
            QMetaObject::invokeMethod(
                owner, [owner, key = job.key, result]() { owner->finish(key, result); },
                Qt::QueuedConnection);
        }
        shared->done.notify_all();
    }).detach();
}

void MailWorker::finish(const QString& key, const MailResult& result) {
    running_ = false;
    runningKey_.clear();
    emit sent(key, result);
    startNext();
}

}  // namespace lavena
