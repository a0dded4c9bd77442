#include "platform/Runnable.h"
#include "platform/Thread.h"
#include "platform/ThreadFactory.h"
#include "support/Deadline.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <latch>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace {

class FunctionRunnable : public Runnable {
public:
    explicit FunctionRunnable(std::function<void()> body) : m_body(std::move(body)) {}
    void Run() override { m_body(); }

private:
    std::function<void()> m_body;
};

class ThreadTest : public ::testing::Test {
protected:
    void Create(std::function<void()> body) {
        m_runnable = std::make_unique<FunctionRunnable>(std::move(body));
        m_thread.reset(ThreadFactory::newThread(m_runnable.get(), "Test"));
    }

    void StartWith(std::function<void()> body) {
        Create(std::move(body));
        m_thread->Start();
    }

    // Runs checks until the thread is asked to end.
    void CheckForever() {
        for (;;)
            Thread::CheckCurrentThread();
    }

    testsupport::Deadline m_deadline;
    std::unique_ptr<FunctionRunnable> m_runnable;
    std::unique_ptr<Thread> m_thread;
};

TEST_F(ThreadTest, StartTwiceRunsOnce) {
    std::atomic<int> runs{0};
    StartWith([&] { ++runs; });
    m_thread->Start();
    m_thread->Join();
    EXPECT_EQ(runs.load(), 1);
    EXPECT_TRUE(m_thread->IsFinished());
}

TEST_F(ThreadTest, StartAfterTheRunEndedDoesNotRunAgain) {
    std::atomic<int> runs{0};
    StartWith([&] { ++runs; });
    m_thread->Join();
    m_thread->Start();
    m_thread->Join();
    EXPECT_EQ(runs.load(), 1);
}

TEST_F(ThreadTest, JoinOfANeverStartedThreadReturnsAtOnce) {
    Create([] {});
    m_thread->Join();
    EXPECT_FALSE(m_thread->IsFinished());
}

TEST_F(ThreadTest, JoinOfAFinishedThreadReturnsAtOnce) {
    StartWith([] {});
    m_thread->Join();
    EXPECT_TRUE(m_thread->IsFinished());
    m_thread->Join();
    EXPECT_TRUE(m_thread->IsFinished());
}

// The worker cannot announce that it holds, so the resume is repeated until it
// passes: a resume that comes before the suspension is dropped by design, and
// one that comes while it holds lets it pass.
TEST_F(ThreadTest, SelfSuspensionHoldsUntilResumed) {
    std::latch aboutToSuspend(1);
    std::atomic<bool> passed{false};
    StartWith([&] {
        aboutToSuspend.count_down();
        m_thread->Suspend();
        passed = true;
    });
    aboutToSuspend.wait();
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_FALSE(passed.load());
    while (!passed.load()) {
        m_thread->Resume();
        std::this_thread::yield();
    }
    m_thread->Join();
}

// The worker's pause: it requests its suspension, announces it, and holds at
// its next check; a resume that answers the announcement first is not lost.
TEST_F(ThreadTest, AResumeBeforeARequestedSelfSuspensionHoldsIsNotLost) {
    std::latch announced(1);
    std::latch resumed(1);
    std::atomic<bool> passed{false};
    StartWith([&] {
        m_thread->RequestSuspend();
        announced.count_down();
        resumed.wait();
        Thread::CheckCurrentThread();
        passed = true;
    });
    announced.wait();
    m_thread->Resume();
    resumed.count_down();
    m_thread->Join();
    EXPECT_TRUE(passed.load());
}

TEST_F(ThreadTest, CheckOutsideThreadsOfThisLayerDoesNothing) {
    EXPECT_NO_THROW(Thread::CheckCurrentThread());
}

// Suspensions and resumptions requested by another thread before the worker
// checks, and how many further resumptions it then needs to get past its check.
// The resumptions are issued once the worker is at its check, so a worker that
// passes too early is caught before they are counted.
struct SuspensionCase {
    std::string name;
    std::string requests; // 'S' suspend, 'R' resume, in order
    int resumesStillNeeded;
};

class ThreadSuspensionTest : public ThreadTest,
                             public ::testing::WithParamInterface<SuspensionCase> {};

TEST_P(ThreadSuspensionTest, SuspensionsCount) {
    const SuspensionCase& c = GetParam();
    std::latch go(1);
    std::latch checking(1);
    std::atomic<int> resumesIssued{0};
    std::atomic<int> resumesSeenWhenPassed{-1};
    StartWith([&] {
        go.wait();
        checking.count_down();
        Thread::CheckCurrentThread();
        resumesSeenWhenPassed = resumesIssued.load();
    });
    for (char request : c.requests) {
        if (request == 'S')
            m_thread->Suspend();
        else
            m_thread->Resume();
    }
    go.count_down();
    checking.wait();
    for (int i = 1; i <= c.resumesStillNeeded; ++i) {
        EXPECT_EQ(resumesSeenWhenPassed.load(), -1) << "passed with " << i - 1 << " resumes";
        resumesIssued = i;
        m_thread->Resume();
    }
    m_thread->Join();
    EXPECT_EQ(resumesSeenWhenPassed.load(), c.resumesStillNeeded);
}

INSTANTIATE_TEST_SUITE_P(Requests, ThreadSuspensionTest,
                         ::testing::Values(SuspensionCase{"None", "", 0},
                                           SuspensionCase{"SuspendResume", "SR", 0},
                                           SuspensionCase{"StrayResumeBeforeSuspend", "RS", 1},
                                           SuspensionCase{"StrayResumeBetween", "SRRS", 1},
                                           SuspensionCase{"Suspend", "S", 1},
                                           SuspensionCase{"TwoSuspends", "SS", 2},
                                           SuspensionCase{"TwoSuspendsOneResume", "SSR", 1}),
                         [](const auto& info) { return info.param.name; });

// How the worker is occupied when it is asked to end.
enum class Occupation { Busy, SelfSuspended, SuspendedByOther };

class ThreadTerminateTest : public ThreadTest, public ::testing::WithParamInterface<Occupation> {};

TEST_P(ThreadTerminateTest, TerminateEndsTheThreadAtItsNextCheck) {
    std::latch running(1);
    std::atomic<bool> cancelled{false};
    if (GetParam() == Occupation::SuspendedByOther)
        Create([] {});
    StartWith([&] {
        try {
            running.count_down();
            if (GetParam() == Occupation::SelfSuspended)
                m_thread->Suspend();
            CheckForever();
        } catch (const Thread::Cancelled&) {
            cancelled = true;
        }
    });
    if (GetParam() == Occupation::SuspendedByOther)
        m_thread->Suspend();
    running.wait();
    m_thread->Terminate();
    EXPECT_TRUE(cancelled.load());
    EXPECT_TRUE(m_thread->IsFinished());
}

INSTANTIATE_TEST_SUITE_P(Occupations, ThreadTerminateTest,
                         ::testing::Values(Occupation::Busy, Occupation::SelfSuspended,
                                           Occupation::SuspendedByOther));

TEST_F(ThreadTest, DestroyingARunningThreadEndsItAndWaitsForIt) {
    std::latch running(1);
    std::atomic<bool> cancelled{false};
    StartWith([&] {
        try {
            running.count_down();
            CheckForever();
        } catch (const Thread::Cancelled&) {
            cancelled = true;
        }
    });
    running.wait();
    m_thread.reset();
    EXPECT_TRUE(cancelled.load());
}

TEST_F(ThreadTest, ExceptionsLeavingRunEndTheThreadQuietly) {
    const std::vector<std::function<void()>> throwers = {
        [this] {
            m_thread->Terminate();
            CheckForever();
        },
        [] { throw std::runtime_error("model failure"); },
        [] { throw "floating point error"; },
    };
    for (const auto& thrower : throwers) {
        StartWith(thrower);
        m_thread->Join();
        EXPECT_TRUE(m_thread->IsFinished());
    }
}

} // namespace
