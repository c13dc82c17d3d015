/*
 * Runs a fixed set of worker threads in two lanes. Each lane has its own FIFO queue and condition
 * variable, and both lanes share one mutex and the stopping flag. post appends a job under the
 * mutex and wakes one worker of that lane. A worker returns only when its queue is empty after
 * being woken, so stop lets queued jobs drain before its joins finish.
 */
#include "web/answering.h"

namespace lavena {

AnsweringThreads::AnsweringThreads(int shortThreads, int longThreads) {
    // Threads 0 to shortThreads-1 serve the Short lane and the rest serve Long; for example (2, 1)
    // gives two Short workers and one Long worker.
    for (int i = 0; i < shortThreads + longThreads; ++i)
        threads_.emplace_back([this, lane = i < shortThreads ? Lane::Short : Lane::Long] { work(lane); });
}

AnsweringThreads::~AnsweringThreads() {
    stop();
}

bool AnsweringThreads::post(Lane lane, std::function<void()> job) {
    {
        std::lock_guard lock(mutex_);
        if (stopping_)
            return false;
        jobs_[int(lane)].push_back(std::move(job));
    }
    wake_[int(lane)].notify_one();
    return true;
}

void AnsweringThreads::stop() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    for (std::condition_variable& wake : wake_)
        wake.notify_all();
    for (std::thread& thread : threads_) {
        if (thread.joinable())
            thread.join();
    }
}

bool AnsweringThreads::stopping() const {
    std::lock_guard lock(mutex_);
    return stopping_;
}

void AnsweringThreads::work(Lane lane) {
    std::deque<std::function<void()>>& jobs = jobs_[int(lane)];
    for (;;) {
        std::function<void()> job;
        {
            std::unique_lock lock(mutex_);
            wake_[int(lane)].wait(lock, [this, &jobs] { return stopping_ || !jobs.empty(); });
            if (jobs.empty())
                return;
            job = std::move(jobs.front());
            jobs.pop_front();
        }
        // The job runs outside the lock, so post and the other workers are not held up while it
        // runs.
        job();
    }
}

}  // namespace lavena
