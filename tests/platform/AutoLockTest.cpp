/*
 * Checks that AutoLock on a LockObject is reentrant within one thread and fully released once
 * nested guards leave scope, and that it serialises increments from two threads so none are lost.
 * Each test runs inside a Deadline scope.
 */
#include "platform/AutoLock.h"
#include "platform/LockObject.h"
#include "support/Deadline.h"

#include <gtest/gtest.h>

#include <thread>

namespace {

TEST(AutoLockTest, NestedLocksInOneThreadDoNotDeadlockAndReleaseFully) {
    testsupport::Deadline deadline;
    LockObject object;
    {
        AutoLock outer(&object);
        AutoLock inner(&object);
    }
    bool enteredFromOtherThread = false;
    // Another thread can enter only if both nested acquisitions were released; a leftover hold
    // would block this join.
    std::thread other([&] {
        AutoLock lock(&object);
        enteredFromOtherThread = true;
    });
    other.join();
    EXPECT_TRUE(enteredFromOtherThread);
}

TEST(AutoLockTest, ExcludesOtherThreads) {
    testsupport::Deadline deadline;
    LockObject object;
    constexpr int Increments = 20000;
    int counter = 0;
    auto work = [&] {
        for (int i = 0; i < Increments; ++i) {
            AutoLock lock(&object);
            ++counter;
        }
    };
    std::thread a(work);
    std::thread b(work);
    a.join();
    b.join();
    EXPECT_EQ(counter, 2 * Increments);
}

} // namespace
