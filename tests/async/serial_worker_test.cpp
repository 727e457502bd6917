#include "async/detach.h"
#include "async/serial_worker.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QThread>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <gtest/gtest.h>
#include <mutex>
#include <optional>
#include <qcoro/qcorotask.h>
#include <stdexcept>
#include <thread>
#include <vector>

using namespace std::chrono_literals;

namespace {

QCoro::Task<int> slowJob(
    SerialWorker &worker, int n, std::shared_ptr<QList<int>> order, std::shared_ptr<std::atomic<int>> running)
{
    // Named first: g++ 12 destroys a closure made inside the co_await twice,
    // and with it the shared_ptrs it holds.
    const auto job = [=] {
        // Two jobs at once would see each other here.
        const int before = running->fetch_add(1);
        std::this_thread::sleep_for(std::chrono::milliseconds(n % 2 ? 15 : 1));
        running->fetch_sub(1);
        return before == 0 ? n : -n;
    };
    const int got = co_await worker.run(job);
    order->append(got);
    co_return got;
}

} // namespace

TEST(SerialWorker, JobsRunOneAtATimeInTheOrderGivenOffTheMainThread)
{
    SerialWorker worker;
    auto order = std::make_shared<QList<int>>();
    auto running = std::make_shared<std::atomic<int>>(0);
    std::vector<QCoro::Task<int>> tasks;
    for (int n = 1; n <= 6; ++n)
        tasks.push_back(slowJob(worker, n, order, running));
    for (auto &task : tasks)
        QCoro::waitFor(task);
    EXPECT_EQ(*order, (QList<int> { 1, 2, 3, 4, 5, 6 }));

    const QThread *main = QThread::currentThread();
    const QThread *ran = QCoro::waitFor(worker.run([] { return QThread::currentThread(); }));
    EXPECT_NE(ran, main);
}

TEST(SerialWorker, AJobsExceptionReachesItsCallerAndTheNextJobStillRuns)
{
    SerialWorker worker;
    // QCoro::waitFor does not carry an exception out: catch it inside.
    const auto caught = [](SerialWorker &worker) -> QCoro::Task<QString> {
        const auto job = []() -> int { throw std::runtime_error("keychain gone"); };
        try {
            co_await worker.run(job);
        } catch (const std::runtime_error &error) {
            co_return QString::fromUtf8(error.what());
        }
        co_return QString();
    };
    EXPECT_EQ(QCoro::waitFor(caught(worker)), QStringLiteral("keychain gone"));
    EXPECT_EQ(QCoro::waitFor(worker.run([] { return 7; })), 7);
}

TEST(SerialWorker, GoingAwayWaitsForTheQueuedJobs)
{
    std::atomic<int> done = 0;
    int heard = 0;
    {
        SerialWorker worker;
        const auto job = [&done] {
            std::this_thread::sleep_for(5ms);
            return ++done;
        };
        const auto caller = [](SerialWorker &worker, auto job, int &heard) -> QCoro::Task<> {
            co_await worker.run(job);
            ++heard;
        };
        for (int i = 0; i < 3; ++i)
            detach(caller(worker, job, heard));
    }
    EXPECT_EQ(done, 3);
    // The callers nobody awaits still resume, on the main loop, and end.
    EXPECT_EQ(heard, 0);
    QCoreApplication::sendPostedEvents();
    EXPECT_EQ(heard, 3);
}

TEST(SerialWorker, GoingAwayLetsGoOfAJobThatNeverReturns)
{
    std::mutex lock;
    std::condition_variable woken;
    bool answered = false;
    const auto answer = [&] {
        {
            std::lock_guard guard(lock);
            answered = true;
        }
        woken.notify_all();
    };
    std::atomic<bool> started = false;
    std::atomic<bool> queuedRan = false;
    int interrupts = 0;
    std::optional<int> heard;
    bool queuedGone = false;
    std::thread watchdog;
    {
        SerialWorker worker([&interrupts] { ++interrupts; });
        // An unlock prompt nobody answers, and a job queued behind it.
        const auto stuck = [&] {
            started = true;
            std::unique_lock guard(lock);
            woken.wait(guard, [&] { return answered; });
            return 1;
        };
        const auto queued = [&queuedRan] {
            queuedRan = true;
            return 2;
        };
        const auto first = [](SerialWorker &worker, auto job, std::optional<int> &heard) -> QCoro::Task<> {
            heard = co_await worker.run(job);
        };
        const auto second = [](SerialWorker &worker, auto job, bool &gone) -> QCoro::Task<> {
            try {
                co_await worker.run(job);
            } catch (const SerialWorker::Gone &) {
                gone = true;
            }
        };
        detach(first(worker, stuck, heard));
        detach(second(worker, queued, queuedGone));
        while (!started)
            std::this_thread::yield();

        // After a minute the watchdog answers, so a worker that waits for the
        // job fails here instead of hanging the test.
        watchdog = std::thread([&] {
            std::unique_lock guard(lock);
            if (!woken.wait_for(guard, 1min, [&] { return answered; })) {
                guard.unlock();
                answer();
            }
        });
    }
    {
        std::lock_guard guard(lock);
        EXPECT_FALSE(answered) << "going away waited for the job";
    }
    EXPECT_EQ(interrupts, 1);

    // Answered at last, the job's caller hears it; the queued job was never made.
    answer();
    watchdog.join();
    QDeadlineTimer deadline(30000);
    while (!(heard && queuedGone) && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    EXPECT_EQ(heard, 1);
    EXPECT_TRUE(queuedGone);
    EXPECT_FALSE(queuedRan);
}
