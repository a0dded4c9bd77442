// A small model whose backlash follows an algebraic state, run through the
// host interface: operators with memory initialise at the solved initial
// point, not at the algebraic solver's first guess.
#include "support/TestControlBlock.h"
#include "support/TestModelHost.h"
#include "tarnsim/TarnSimAPI.h"
#include "tarnsim/TarnSimRuntimeAPI.h"

#include <gtest/gtest.h>

#include <iterator>

namespace {

// y' = 0; 0 = z - 0.5 from the guess z = 5; out = backlash of z with half
// width 1 and initial value 0.
enum Var : uint32_t { T = 1, Y, Z, DY, RZ, Y0, Z0, Out, Held, Control };

struct Storage {
    double t, y, z, dy, rz, y0, z0, out, held;
    testsupport::TestControlBlock control;
} storage;

const testsupport::TestVariable kVariables[] = {
    {"t", 0, &storage.t},   {"y", 2, &storage.y},     {"z", 2, &storage.z},
    {"dy", 3, &storage.dy}, {"rz", 3, &storage.rz},   {"y0", 4, &storage.y0},
    {"z0", 4, &storage.z0}, {"out", 5, &storage.out}, {"held", 5, &storage.held},
};
static_assert(std::size(kVariables) == Control - 1);

uint32_t Initialize(uint32_t instance) {
    return testsupport::BindVariables(instance, kVariables, &storage.control);
}

void Simulation(uint32_t instance) {
    testsupport::RunSimulation(instance, storage.control, storage.t, 1.0, [](uint32_t) {
        storage.y0 = 1.0;
        storage.z0 = 5.0;
    });
}

void Section(uint32_t, uint32_t code) {
    if (code != TarnSectionDerivative)
        return;
    storage.dy = 0.0;
    storage.rz = storage.z - 0.5;
    zzbkls(&storage.out, &storage.held, 0.0, 1.0, storage.z);
}

void Register() {
    storage = Storage{};
    TarnSimSetSystemInfo(Control + 46, 1, 1, 0, 2, 1, 0, Initialize, Simulation, Section, 0);
    testsupport::RegisterVariables(kVariables);
}

} // namespace

// At the guess the backlash band is [4, 6], which would clamp its initial
// value 0 to 4; at the solution it is [-0.5, 1.5], which holds 0.
TEST(AlgebraicMemoryModelTest, BacklashInitialisesAtTheSolvedAlgebraicState) {
    testsupport::SelectModel(Register);
    TarnInitialize();
    const uint32_t index = TarnCreate();
    TarnPreStep(index);
    EXPECT_NEAR(storage.z, 0.5, 1e-12);
    EXPECT_EQ(storage.held, 0.0);
    EXPECT_EQ(storage.out, 0.0);
    TarnStartBlocking(index);
    EXPECT_EQ(storage.t, 1.0);
    EXPECT_EQ(storage.out, 0.0);
    TarnFinalize();
}
