// A small model whose backlash follows an algebraic state, run through the
// host interface: operators with memory initialise at the solved initial
// point, not at the algebraic solver's first guess.
#include "support/TestControlBlock.h"
#include "support/TestModelHost.h"
#include "tarnsim/TarnSimAPI.h"
#include "tarnsim/TarnSimRuntimeAPI.h"

#include <gtest/gtest.h>

namespace {

// y' = 0; 0 = z - 0.5 from the guess z = 5; out = backlash of z with half
// width 1 and initial value 0.
enum Var : uint32_t { T = 1, Y, Z, DY, RZ, Y0, Z0, Out, Held, Control };

struct Storage {
    double t, y, z, dy, rz, y0, z0, out, held;
    testsupport::TestControlBlock control;
} storage;

uint32_t Initialize(uint32_t instance) {
    double* addresses[] = {&storage.t,  &storage.y,  &storage.z,   &storage.dy,  &storage.rz,
                           &storage.y0, &storage.z0, &storage.out, &storage.held};
    for (uint32_t k = 0; k < Control - 1; ++k)
        TarnSimSetVariablePointer(instance, k + 1, addresses[k]);
    testsupport::BindControlBlock(instance, Control, &storage.control);
    return instance;
}

void Simulation(uint32_t instance) {
    if ((storage.control.zzicon & 0xff) == 0) {
        zznits(instance, "");
        storage.y0 = 1.0;
        storage.z0 = 5.0;
        zzrset(instance);
    }
    while (!__atomic_load_n(&storage.control.zzstopflag, __ATOMIC_ACQUIRE) &&
           !__atomic_load_n(&storage.control.zzstepstop, __ATOMIC_ACQUIRE)) {
        if (storage.t >= 1.0)
            zztrmt(instance, " ");
        TarnSimIntegrate(instance);
    }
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
    const char* names[] = {"t", "y", "z", "dy", "rz", "y0", "z0", "out", "held"};
    const uint32_t types[] = {0, 2, 2, 3, 3, 4, 4, 5, 5};
    for (uint32_t k = 0; k < Control - 1; ++k) {
        TarnSimSetVariableDescriptor(k + 1, names[k], 4, types[k], 0, 0, 0, 0, 0, 0, -1, -1);
        TarnSimSetVariableExtendedInfo(k + 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0);
    }
    testsupport::RegisterControlBlock(Control);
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
