/*
 * Tests what registering the model and creating instances set up in the runtime. This covers
 * variable descriptors and their defaults, case-insensitive name lookup, the per-instance address
 * table and zeroed user data block, and the reuse of instance slots. It also covers the model
 * sections the runtime calls on destroy, on a new initialisation and for derivatives. Two tests
 * call TarnSimInitializeSystemInstance and check how the solver and integrator are bound to the
 * instance's storage. They also check that tolerance changes made afterwards reach the running
 * integrator.
 */
#include "runtime/RuntimeFixture.h"
#include "runtime/TarnSimRuntime.h"
#include "solver/OdeSolver.h"

#include <cmath>

using namespace tinymodel;

namespace {

TarnSimRuntime* Runtime() {
    return TarnSimRuntime::GetInstance();
}

} // namespace

class RegistrationTest : public RuntimeFixture {};

TEST_F(RegistrationTest, ToleranceNotAboveZeroFallsBackToDefault) {
    const struct {
        double registered;
        double stored;
    } cases[] = {{0.0, 1e-4}, {-1.0, 1e-4}, {NAN, 1e-4}, {5e-6, 5e-6}};
    for (const auto& c : cases) {
        TarnSimSetVariableDescriptor(X, "x", 4, 2, 0, 0, 0, 0, 0, 0, c.registered, c.registered);
        EXPECT_EQ(TarnGetRelativeError(0, X), c.stored) << c.registered;
        EXPECT_EQ(TarnGetAbsoluteError(0, X), c.stored) << c.registered;
    }
}

TEST_F(RegistrationTest, OutOfRangeVariableNumbersAreIgnored) {
    // Descriptor, extended info and pointer calls for a number past the last variable are all
    // dropped, so the count, the lookup and the last variable's name stay as they were.
    TarnSimSetVariableDescriptor(kNumVariables + 1, "intruder", 4, 5, 0, 0, 0, 0, 0, 0, 1, 1);
    TarnSimSetVariableExtendedInfo(kNumVariables + 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 7, 7);
    TarnSimSetVariablePointer(index, kNumVariables + 1, &storage.x);
    EXPECT_EQ(TarnGetNumberSymbols(), kNumVariables);
    EXPECT_EQ(TarnGetSymbolIndex("intruder"), 0u);
    EXPECT_STREQ(TarnGetSymbolName(kNumVariables), "zzticg");
}

// Names are found ignoring letter case; of several names that differ only in
// case the lowest-numbered variable's wins, whatever order they were named in,
// and a variable named anew is found by its new name only.
TEST_F(RegistrationTest, NameLookupIgnoresCaseAndTakesTheLowestNumber) {
    auto name = [](uint32_t var, const char* text) {
        TarnSimSetVariableDescriptor(var, text, 4, 5, 0, 0, 0, 0, 0, 0, -1.0, -1.0);
    };
    EXPECT_EQ(TarnGetSymbolIndex("X"), static_cast<uint32_t>(X));
    name(R, "Dose");
    name(M, "DOSE");
    const struct {
        const char* query;
        uint32_t expected;
    } before[] = {{"dose", M}, {"dOsE", M}, {"dose ", 0}, {"dos", 0}, {"", 0}};
    for (const auto& c : before)
        EXPECT_EQ(TarnGetSymbolIndex(c.query), c.expected) << c.query;

    name(M, "m");
    // Once M is named "m", R is the only "dose" left, so R is found even though it is numbered
    // above M.
    EXPECT_EQ(TarnGetSymbolIndex("DOSE"), static_cast<uint32_t>(R));
    EXPECT_EQ(TarnGetSymbolIndex("M"), static_cast<uint32_t>(M));
    // A variable named "" is then found by the empty query, and its old name no longer finds it.
    name(X, "");
    EXPECT_EQ(TarnGetSymbolIndex("x"), 0u);
    EXPECT_EQ(TarnGetSymbolIndex(""), static_cast<uint32_t>(X));
}

TEST_F(RegistrationTest, DerivedNumbersFollowTheStateCount) {
    // Four state variables: x, v, z, w.
    TarnSymbolInfo info;
    ASSERT_TRUE(TarnGetSymbolInfo(X, &info));
    // X's derivative and initial-condition variables are the numbers DX and X0. For W, a delay
    // state, the derived variable is WN.
    EXPECT_EQ(info.derivativeVar, static_cast<uint32_t>(DX));
    EXPECT_EQ(info.initialConditionVar, static_cast<uint32_t>(X0));
    ASSERT_TRUE(TarnGetSymbolInfo(W, &info));
    EXPECT_EQ(info.derivativeVar, static_cast<uint32_t>(WN));
    EXPECT_EQ(info.attributeFlags[3], 1);
    EXPECT_EQ(info.elementLength, 0u);
    ASSERT_TRUE(TarnGetSymbolInfo(STR, &info));
    EXPECT_EQ(info.elementLength, kStringLength);
}

TEST_F(RegistrationTest, AddressTableIsLaidOutByPosition) {
    const SystemInstance* instance = Runtime()->GetSystemInstance(index);
    ASSERT_NE(instance, nullptr);
    // V takes two ODE elements, so the four state variables fill three ODE elements, one algebraic
    // element and one delay element.
    EXPECT_EQ(instance->numOdeElements, 3u);
    EXPECT_EQ(instance->numAlgElements, 1u);
    EXPECT_EQ(instance->numDelayElements, 1u);
    EXPECT_EQ(instance->odeStateSlots[0], &storage.x);
    EXPECT_EQ(instance->odeDerivativeSlots[0], &storage.dx);
    EXPECT_EQ(instance->odeInitialSlots[0], &storage.x0);
    EXPECT_EQ(instance->algStateSlots[0], &storage.z);
    EXPECT_EQ(instance->algResidualSlots[0], &storage.rz);
    EXPECT_EQ(instance->delayStateSlots[0], &storage.w);
    EXPECT_EQ(instance->delayNextSlots[0], &storage.wn);
    EXPECT_EQ(instance->delayInitialSlots[0], &storage.w0);
    EXPECT_EQ(instance->otherSlots[0], storage.m);
    EXPECT_EQ(instance->controlBlock[0], &storage.control.cint);
    EXPECT_EQ(instance->controlBlock[46], &storage.control.zzticg);
}

TEST_F(RegistrationTest, UserDataBlockIsZeroedPerInstance) {
    auto* block = static_cast<uint8_t*>(TarnSimGetUserDataBlock(index));
    ASSERT_NE(block, nullptr);
    for (uint32_t k = 0; k < kUserDataSize; ++k)
        EXPECT_EQ(block[k], 0);
    // There is no instance 42, so it has no user data block.
    EXPECT_EQ(TarnSimGetUserDataBlock(42), nullptr);
}

TEST_F(RegistrationTest, InstanceSlotsAreReusedLowestFirstUpTo99) {
    for (uint32_t expected = 2; expected <= 99; ++expected)
        ASSERT_EQ(TarnCreate(), expected);
    // The fixture holds slot 1 and the loop fills 2 to 99, so the next create returns 0 for "no
    // slot".
    EXPECT_EQ(TarnCreate(), 0u);
    TarnDestroy(40);
    TarnDestroy(7);
    // Freed slots come back lowest first, not in the order they were freed: 7 before 40.
    EXPECT_EQ(TarnCreate(), 7u);
    EXPECT_EQ(TarnCreate(), 40u);
}

TEST_F(RegistrationTest, DestroyTellsTheModelAndReleasesTheInstance) {
    sectionCalls.clear();
    TarnDestroy(index);
    // Destroy runs the model once with section code 1 and the instance's index. A second destroy
    // of the freed index runs nothing.
    ASSERT_EQ(sectionCalls.size(), 1u);
    EXPECT_EQ(sectionCalls[0].index, index);
    EXPECT_EQ(sectionCalls[0].code, 1u);
    EXPECT_EQ(Runtime()->GetSystemInstance(index), nullptr);
    TarnDestroy(index);
    EXPECT_EQ(sectionCalls.size(), 1u);
}

TEST_F(RegistrationTest, InitializeAgainReleasesLiveInstances) {
    TarnCreate();
    sectionCalls.clear();
    TarnInitialize();
    // Both live instances, the fixture's slot 1 and the one just created, get a destroy call, and
    // slot numbering starts again at 1.
    EXPECT_EQ(sectionCalls.size(), 2u);
    EXPECT_EQ(TarnCreate(), 1u);
}

TEST_F(RegistrationTest, CalcDerivClampsToTheDerivativeSections) {
    const struct {
        uint32_t requested;
        uint32_t evaluated;
    } cases[] = {{1000, 500}, {499, 500}, {999, 999}, {500, 500}, {0, 500}};
    for (const auto& c : cases) {
        sectionCalls.clear();
        TarnCalcDeriv(index, c.requested);
        ASSERT_EQ(sectionCalls.size(), 1u);
        EXPECT_EQ(sectionCalls[0].code, c.evaluated) << c.requested;
    }
    sectionCalls.clear();
    // Index 77 has no instance, so no section runs.
    TarnCalcDeriv(77, 500);
    EXPECT_TRUE(sectionCalls.empty());
}

TEST_F(RegistrationTest, InitialisationForARunBindsTheDriver) {
    storage.control.ialg = 0;
    const uint32_t second = 9;
    TarnAddStatusCallback(index, second, &RecordStatus);
    Runtime()->TarnSimInitializeSystemInstance(index);

    // Every callback gets the warning before any gets the notice.
    ASSERT_EQ(messages().size(), 4u);
    // Both the fixture's recorder and the one under user data 9 write to messages(), so each text
    // shows up twice.
    EXPECT_EQ(messages()[0], "WARNING: Invalid integration algorithm was specified.");
    EXPECT_EQ(messages()[1], "WARNING: Invalid integration algorithm was specified.");
    EXPECT_EQ(messages()[2], "The default algorithm (RK4) is being used instead.");
    // The invalid code 0 is replaced in the control block by 5, the algorithm that the notice
    // names.
    EXPECT_EQ(storage.control.ialg, 5);
    EXPECT_EQ(storage.control.zzinstidx, static_cast<int32_t>(index));

    const OdeSolver& solver = *Runtime()->GetSystemInstance(index)->solver;
    EXPECT_EQ(solver.m_numOdeStates, 3u);
    EXPECT_EQ(solver.m_states, &storage.x);
    EXPECT_EQ(solver.m_numAlgStates, 1u);
    EXPECT_EQ(solver.m_algResiduals, &storage.rz);
    EXPECT_EQ(solver.m_numDelayStates, 1u);
    ASSERT_EQ(solver.m_delayStateSections.size(), 1u);
    EXPECT_EQ(solver.m_delayStateSections[0], kDelaySection);
    EXPECT_EQ(solver.m_settings.m_commInterval, &storage.control.cint);
    EXPECT_EQ(solver.m_settings.m_stopFlag, &storage.control.zzstopflag);
    EXPECT_DOUBLE_EQ(solver.m_stepSize, 0.01);
    ASSERT_NE(solver.m_integrator, nullptr);
    EXPECT_EQ(solver.m_integrator->m_settings.m_odepackMethodFlag, &storage.control.omfitg);
    // The integrator's error arrays follow element order: x at 0, V at 1 and 2, Z at 3. Z's
    // descriptor gave no positive tolerance, so it has the 1e-4 default.
    EXPECT_EQ(solver.m_integrator->m_maxAbsErrors[3], 1e-4);
}

TEST_F(RegistrationTest, ToleranceChangesReachTheRunningIntegrator) {
    Runtime()->TarnSimInitializeSystemInstance(index);
    TarnSetAbsoluteError(index, V, 1e-8);
    TarnSetRelativeError(index, Z, 2e-7);
    const Integrator& integrator = *Runtime()->GetSystemInstance(index)->solver->m_integrator;
    EXPECT_EQ(integrator.m_maxAbsErrors[0], 1e-4);
    // Setting V's absolute error updates both of its elements. It also updates the registered
    // descriptor, which the read with index 0 below returns.
    EXPECT_EQ(integrator.m_maxAbsErrors[1], 1e-8);
    EXPECT_EQ(integrator.m_maxAbsErrors[2], 1e-8);
    EXPECT_EQ(integrator.m_maxRelErrors[3], 2e-7);
    EXPECT_EQ(TarnGetAbsoluteError(0, V), 1e-8);

    // Without an instance nothing changes, not even the descriptor.
    TarnSetAbsoluteError(5, V, 3.0);
    EXPECT_EQ(TarnGetAbsoluteError(0, V), 1e-8);
}
