#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace lavena {

// The threads that work out the page's answers, in two lanes: the long answers (a period read, its
// CSV report) never take the threads of the short ones (the state of the wash now, a login), so an
// owner's "Сейчас" is answered however many periods are being read. Each lane takes its jobs in the
// order they came.
class AnsweringThreads {
public:
    enum class Lane { Short, Long };

    AnsweringThreads(int shortThreads, int longThreads);
    ~AnsweringThreads();
    AnsweringThreads(const AnsweringThreads&) = delete;
    AnsweringThreads& operator=(const AnsweringThreads&) = delete;

    // Queues a job on its lane; false once stopping, and then the job is not run.
    bool post(Lane lane, std::function<void()> job);
    // Ends the threads once every job queued has run: a job begun after this was called sees
    // stopping() and should answer at once.
    void stop();
    bool stopping() const;

private:
    void work(Lane lane);

    mutable std::mutex mutex_;
    std::condition_variable wake_[2];
    std::deque<std::function<void()>> jobs_[2];
    bool stopping_ = false;
    std::vector<std::thread> threads_;
};

}  // namespace lavena
