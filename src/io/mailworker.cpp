#include "io/mailworker.h"

#include <condition_variable>
#include <mutex>

#include "io/background.h"

namespace lavena {

// What the sending thread and the worker share: the worker's destructor waits a moment for a mail
// under way. The sending thread holds it beyond the worker's end.
struct MailWorker::Shared {
    std::mutex mutex;
    std::condition_variable done;
    bool sending = false;
};

MailWorker::MailWorker(QObject* parent) : QObject(parent), shared_(std::make_shared<Shared>()) {}

MailWorker::~MailWorker() {
    std::unique_lock<std::mutex> lock(shared_->mutex);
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
    // The result comes back to this thread; a worker that is gone by then hears nothing, and its
    // destructor waited a moment for the mail under way (see above).
    runInBackground(
        this,
        [shared = shared_, mail = std::move(job.mail)]() {
            const MailResult result = sendMail(mail);
            std::lock_guard<std::mutex> lock(shared->mutex);
            shared->sending = false;
            shared->done.notify_all();
            return result;
        },
        [this, key = job.key](const MailResult& result) { finish(key, result); });
}

void MailWorker::finish(const QString& key, const MailResult& result) {
    running_ = false;
    runningKey_.clear();
    emit sent(key, result);
    startNext();
}

}  // namespace lavena
