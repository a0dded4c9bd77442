#include "stress/HeapUsage.h"
#include "stress/StressFixture.h"
#include "support/Deadline.h"

#include <cmath>

using namespace std::chrono_literals;

class SoakTest : public StressFixture {};

// Every cycle makes an instance, initialises it, runs one short interval on
// it and destroys it; whatever a cycle allocates, it releases. The cycles
// before the measurement let the allocator reach its steady state.
TEST_F(SoakTest, TenThousandCreateRunDestroyCyclesKeepTheHeapFlat) {
    // A guard against a hang, not a timing: under ThreadSanitizer on two
    // shared cores the cycles alone take over half a minute.
    const testsupport::Deadline deadline(180s);
    const uint32_t t = Var("t");
    TarnSetDouble(index, Var("cint"), 0.01);
    int wrongTimes = 0;
    const auto cycle = [&] {
        const uint32_t instance = TarnCreate();
        TarnPreStep(instance);
        TarnStep(instance);
        wrongTimes += std::fabs(TarnGetDouble(instance, t) - 0.01) > 1e-12 ? 1 : 0;
        TarnDestroy(instance);
    };
    for (int k = 0; k < 200; ++k)
        cycle();
    const size_t before = HeapUsage::AllocatedBytes();
    for (int k = 0; k < 10000; ++k)
        cycle();
    const size_t after = HeapUsage::AllocatedBytes();
    EXPECT_EQ(wrongTimes, 0);
    // A leak of a single byte per cycle would show as 10 000 bytes.
    EXPECT_LE(after, before + 4096) << "grew by " << after - before << " bytes";
}
