#pragma once

#include <cstdint>
#include <span>

namespace testsupport {

// Storage for the 47 control variables every model registers last, with the
// datatypes the runtime expects and the methanol model's initial values
// (except ialg, which starts at 5 here).
struct TestControlBlock {
    double cint = 0.1;
    int32_t ialg = 5;
    int32_t nstp = 10;
    double maxt = 1e9;
    double mint = 1e-9;
    bool zzierr = false;
    bool zzstopflag = false;
    bool zzrnfl = false;
    int32_t zznist = 2;
    int32_t zznblk = 1;
    bool zzfrfl = false;
    bool zzjefl = false;
    int32_t zzndst = 0;
    int32_t zzicon = 0;
    bool zzicfl = false;
    int32_t zznavr = 0;
    int32_t zzinstidx = 0;
    bool zzstepstop = false;
    int32_t nciout = 1;
    int32_t cioitg = 55555555;
    bool cjvitg = true;
    double cssitg = 5.5555e33;
    bool dpsitg = true;
    bool ecsitg = false;
    bool fdeitg = false;
    int32_t mxoitg = 6;
    bool nrwitg = false;
    bool nxeitg = false;
    double tjnitg = 0.2;
    bool tsmitg = false;
    bool weditg = true;
    bool wesitg = true;
    bool wnditg = false;
    bool wxditg = false;
    bool cieitg = true;
    int32_t ubwitg = -1;
    int32_t lbwitg = -1;
    int32_t omfitg = 222;
    int32_t cmd = 4;
    int32_t dis = 6;
    int32_t ndbug = 0;
    int32_t plt = 6;
    int32_t prn = 9;
    int32_t malprn = 10;
    int32_t rrr = 8;
    int32_t save = 3;
    double zzticg = 0.0;

    // A run started afresh, not continued: the model initialises.
    bool IsFreshRun() const { return (zzicon & 0xff) == 0; }
    // Neither the stop flag nor the step flag is raised. A host thread may
    // raise them while the model runs.
    bool IsRunning() const;
};

// One of a test model's own variables, those registered before its control
// block: a scalar with the runtime's default tolerances.
struct TestVariable {
    const char* name;
    uint32_t symbolType;
    void* address;
    uint32_t datatype = 4; // double
    uint32_t elementLength = 0;
};

// Registers descriptors (names, datatypes, symbol types) of the control block
// as variables firstVar to firstVar + 46.
void RegisterControlBlock(uint32_t firstVar);

// Binds the instance's control-block variables to the given storage.
void BindControlBlock(uint32_t instance, uint32_t firstVar, TestControlBlock* block);

// Registers the variables as 1 to n and the control block after them.
void RegisterVariables(std::span<const TestVariable> variables);

// Binds the instance's variables 1 to n and its control block; returns the
// instance, as a model's initialise entry point does.
uint32_t BindVariables(uint32_t instance, std::span<const TestVariable> variables,
                       TestControlBlock* block);

// Work of a model's initial section, run before the equations are first
// evaluated.
using InitialSection = void (*)(uint32_t instance);

// The simulation section of a compiled model: a fresh run initialises the
// instance, runs `initial` and evaluates the equations; then one
// communication interval follows another until the stop or step flag is
// raised, the end asked for once t reaches tEnd (both read at every
// interval).
void RunSimulation(uint32_t instance, const TestControlBlock& block, const double& t,
                   const double& tEnd, InitialSection initial = nullptr);

} // namespace testsupport
