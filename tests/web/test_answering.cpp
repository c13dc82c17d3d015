// The page's answering threads: a long answer (a period) never takes a short one's thread, and a
// stop runs what was queued, takes nothing more, and lets the queued jobs know.

#include <QTest>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "web/answering.h"

using namespace lavena;
using Lane = AnsweringThreads::Lane;

namespace {

// Where jobs wait until the test lets them go on.
class Barrier {
public:
    void wait() {
        std::unique_lock lock(mutex_);
        ++waiting_;
        changed_.notify_all();
        changed_.wait(lock, [this] { return open_; });
        --waiting_;
    }
    bool waitForWaiting(int n) {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, std::chrono::seconds(10), [&] { return waiting_ >= n; });
    }
    int waiting() {
        std::lock_guard lock(mutex_);
        return waiting_;
    }
    void open() {
        {
            std::lock_guard lock(mutex_);
            open_ = true;
        }
        changed_.notify_all();
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    int waiting_ = 0;
    bool open_ = false;
};

}  // namespace

class AnsweringTest : public QObject {
    Q_OBJECT
private slots:
    void shortAnswersPassLongOnes();
    void stopRunsWhatWasQueuedAndTakesNoMore();
};

void AnsweringTest::shortAnswersPassLongOnes() {
    AnsweringThreads threads(2, 2);
    Barrier periods;
    std::atomic<int> longDone{0};
    // Six owners ask for a year's period: two are read, four wait their turn.
    for (int i = 0; i < 6; ++i) {
        QVERIFY(threads.post(Lane::Long, [&] {
            periods.wait();
            ++longDone;
        }));
    }
    QVERIFY(periods.waitForWaiting(2));
    // "Сейчас" meanwhile is answered on its own lane, twice over.
    std::atomic<int> shortDone{0};
    for (int i = 0; i < 2; ++i)
        QVERIFY(threads.post(Lane::Short, [&] { ++shortDone; }));
    QTRY_COMPARE_WITH_TIMEOUT(shortDone.load(), 2, 10000);
    QCOMPARE(periods.waiting(), 2);
    QCOMPARE(longDone.load(), 0);
    periods.open();
    QTRY_COMPARE_WITH_TIMEOUT(longDone.load(), 6, 10000);
}

void AnsweringTest::stopRunsWhatWasQueuedAndTakesNoMore() {
    AnsweringThreads threads(1, 1);
    Barrier period;
    std::atomic<int> ran{0};
    std::atomic<int> toldToStop{0};
    QVERIFY(threads.post(Lane::Long, [&] {
        period.wait();
        ++ran;
    }));
    QVERIFY(period.waitForWaiting(1));
    QVERIFY(threads.post(Lane::Long, [&] {  // queued behind the one being read
        ++ran;
        if (threads.stopping())
            ++toldToStop;
    }));
    std::thread stopper([&] { threads.stop(); });
    QTRY_VERIFY_WITH_TIMEOUT(threads.stopping(), 10000);
    QVERIFY(!threads.post(Lane::Short, [&] { ++ran; }));
    period.open();
    stopper.join();
    QCOMPARE(ran.load(), 2);
    QCOMPARE(toldToStop.load(), 1);
}

QTEST_GUILESS_MAIN(AnsweringTest)
#include "test_answering.moc"
