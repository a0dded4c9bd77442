#include "stress/StressFixture.h"
#include "support/Deadline.h"

#include <atomic>
#include <thread>

using namespace std::chrono_literals;

class BackgroundStressTest : public StressFixture {
protected:
    // Runs that end only when something ends them.
    void SetUp() override {
        StressFixture::SetUp();
        TarnSetDouble(index, Var("tstop"), 1.0e6);
    }

    static bool Exists(uint32_t instance) {
        uint32_t datatype = 0, dimensions[6] = {};
        TarnSymbolValue value{};
        return TarnGetSymbolValue(instance, 1, &datatype, &value, dimensions);
    }

    // A blocking run to a little past the current time ends, after whatever
    // ran before: the library is still in working order. The initialisation
    // first ends a background run still going, before values are written.
    void ExpectABlockingRunWorks(uint32_t instance) {
        const uint32_t t = Var("t");
        TarnPreStep(instance);
        TarnSetDouble(instance, Var("zzticg"), 0.0);
        TarnSetDouble(instance, Var("tstop"), 0.5);
        TarnStartBlocking(instance);
        EXPECT_NEAR(TarnGetDouble(instance, t), 0.5, 1e-9);
        TarnSetDouble(instance, Var("tstop"), 1.0e6);
    }
};

// One host thread starts and continues runs while another keeps asking them
// to stop; every start ends the run before it.
TEST_F(BackgroundStressTest, StartStopAndContinueFromOtherThreadsInATightLoop) {
    const testsupport::Deadline deadline(50s);
    std::atomic<bool> done{false};
    std::thread stopper([&] {
        while (!done.load())
            TarnStop(index);
    });
    std::thread controller([&] {
        for (int k = 0; k < 300; ++k) {
            TarnStart(index);
            TarnContinue(index);
        }
        done.store(true);
    });
    controller.join();
    stopper.join();
    EXPECT_GE(Started(), 300);
    ExpectABlockingRunWorks(index);
}

TEST_F(BackgroundStressTest, ANewStartWhileARunIsGoingEndsThatRunFirst) {
    const testsupport::Deadline deadline(50s);
    for (int k = 0; k < 100; ++k) {
        const int ticks = Ticks();
        TarnStart(index);
        ASSERT_TRUE(WaitForTicks(ticks + 1)) << "start " << k;
    }
    TarnStop(index);
    ASSERT_TRUE(WaitForFinished(1));
    // Only the last run ended by itself; the others were abandoned.
    EXPECT_EQ(Started(), 100);
    EXPECT_EQ(Finished(), 1);
}

// A run to a time reads the current time and the integrator, which the
// worker of a run still going may be replacing: that run is ended first,
// and, ended through its stop flag like a run the host stopped, it is not
// run on. After a single interval the run to a time proceeds.
TEST_F(BackgroundStressTest, RunToTimeWhileABackgroundRunIsGoingEndsThatRunFirst) {
    const testsupport::Deadline deadline(50s);
    const uint32_t t = Var("t");
    for (int k = 0; k < 50; ++k) {
        const int ticks = Ticks();
        TarnStart(index);
        ASSERT_TRUE(WaitForTicks(ticks + 1));
        if (k % 2 == 0)
            TarnStepIncr(index, 0.25);
        else
            TarnRunToTime(index, 1.0);
    }
    EXPECT_EQ(Finished(), 0);
    TarnStep(index);
    const double now = TarnGetDouble(index, t);
    TarnRunToTime(index, now + 0.25);
    EXPECT_NEAR(TarnGetDouble(index, t), now + 0.25, 1e-9);
}

namespace {
void DestroyOwnInstance(uint32_t instance, uint32_t, TarnTickType) {
    TarnDestroy(instance);
}
} // namespace

// Destroying the instance of a running background run ends the run before
// the instance goes; from inside the run's own callback it is refused.
TEST_F(BackgroundStressTest, DestroyingTheInstanceOfARunningRun) {
    const testsupport::Deadline deadline(50s);
    for (int k = 0; k < 50; ++k) {
        const uint32_t instance = TarnCreate();
        ASSERT_NE(instance, 0u);
        Watch(instance);
        const int ticks = Ticks();
        TarnStart(instance);
        ASSERT_TRUE(WaitForTicks(ticks + 1));
        TarnDestroy(instance);
        EXPECT_FALSE(Exists(instance));
    }
    EXPECT_EQ(Finished(), 0);

    const uint32_t instance = TarnCreate();
    Watch(instance);
    TarnAddTickCallbackFunction(instance, 1, &DestroyOwnInstance);
    const int ticks = Ticks();
    TarnStart(instance);
    ASSERT_TRUE(WaitForTicks(ticks + 3));
    TarnStop(instance);
    ASSERT_TRUE(WaitForFinished(1));
    EXPECT_TRUE(Exists(instance));
}

// Finalize and initialize end the run going on and release every live
// instance; the library then starts over from its first slot.
TEST_F(BackgroundStressTest, FinalizeAndInitializeWithLiveInstancesAndARunningRun) {
    const testsupport::Deadline deadline(50s);
    for (int k = 0; k < 20; ++k) {
        for (int extra = 0; extra < 4; ++extra)
            ASSERT_NE(TarnCreate(), 0u);
        const uint32_t running = TarnCreate();
        Watch(running);
        TarnSetDouble(running, Var("tstop"), 1.0e6);
        const int ticks = Ticks();
        TarnStart(running);
        ASSERT_TRUE(WaitForTicks(ticks + 1));
        if (k % 2 == 0)
            TarnFinalize();
        else
            TarnInitialize();
        for (uint32_t instance = 1; instance <= running; ++instance)
            EXPECT_FALSE(Exists(instance)) << instance;
        EXPECT_EQ(TarnGetNumberSymbols(), 372u);
        ASSERT_EQ(TarnCreate(), 1u);
        Watch(1);
    }
    EXPECT_EQ(Finished(), 0);
    ExpectABlockingRunWorks(1);
}
