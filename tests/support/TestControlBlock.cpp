/*
 * Registers and binds a test model's variables with the runtime the way a compiled model does. The
 * model's own variables take the numbers 1 to n, and the 47 control variables follow in a fixed
 * order. Entry k of kControlVars and entry k of the address array in BindControlBlock both
 * describe variable firstVar + k, so the two lists must stay in the same order. RunSimulation then
 * plays a model's simulation section, reading the run's flags from the bound block.
 */
#include "support/TestControlBlock.h"

#include "tarnsim/TarnSimRuntimeAPI.h"

namespace testsupport {
namespace {

struct ControlEntry {
    const char* name;
    uint32_t datatype;
    uint32_t symbolType;
};

// Datatype codes for the descriptors. They pair with the field types of TestControlBlock: int32_t
// for kLong, double for kDouble and bool for kBool.
constexpr uint32_t kLong = 1, kDouble = 4, kBool = 5;

// The third value of each row is passed to the runtime unchanged as the symbol type.
constexpr ControlEntry kControlVars[47] = {
    {"cint", kDouble, 6},      {"ialg", kLong, 7},       {"nstp", kLong, 8},
    {"maxt", kDouble, 9},      {"mint", kDouble, 10},    {"zzierr", kBool, 11},
    {"zzstopflag", kBool, 12}, {"zzrnfl", kBool, 12},    {"zznist", kLong, 12},
    {"zznblk", kLong, 12},     {"zzfrfl", kBool, 12},    {"zzjefl", kBool, 12},
    {"zzndst", kLong, 12},     {"zzicon", kLong, 12},    {"zzicfl", kBool, 12},
    {"zznavr", kLong, 12},     {"zzinstidx", kLong, 12}, {"zzstepstop", kBool, 12},
    {"nciout", kLong, 13},     {"cioitg", kLong, 13},    {"cjvitg", kBool, 13},
    {"cssitg", kDouble, 13},   {"dpsitg", kBool, 13},    {"ecsitg", kBool, 13},
    {"fdeitg", kBool, 13},     {"mxoitg", kLong, 13},    {"nrwitg", kBool, 13},
    {"nxeitg", kBool, 13},     {"tjnitg", kDouble, 13},  {"tsmitg", kBool, 13},
    {"weditg", kBool, 13},     {"wesitg", kBool, 13},    {"wnditg", kBool, 13},
    {"wxditg", kBool, 13},     {"cieitg", kBool, 13},    {"ubwitg", kLong, 13},
    {"lbwitg", kLong, 13},     {"omfitg", kLong, 13},    {"cmd", kLong, 13},
    {"dis", kLong, 13},        {"ndbug", kLong, 13},     {"plt", kLong, 13},
    {"prn", kLong, 13},        {"malprn", kLong, 13},    {"rrr", kLong, 13},
    {"save", kLong, 13},       {"zzticg", kDouble, 1},
};

} // namespace

void RegisterControlBlock(uint32_t firstVar) {
    for (uint32_t k = 0; k < 47; ++k) {
        const ControlEntry& e = kControlVars[k];
        TarnSimSetVariableDescriptor(firstVar + k, e.name, e.datatype, e.symbolType, 0, 0, 0, 0, 0,
                                     0, -1.0, -1.0);
        TarnSimSetVariableExtendedInfo(firstVar + k, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0);
    }
}

void BindControlBlock(uint32_t instance, uint32_t firstVar, TestControlBlock* b) {
    // Same order as kControlVars, so each name and its storage land on the same variable number.
    void* addresses[47] = {
        &b->cint,       &b->ialg,   &b->nstp,   &b->maxt,   &b->mint,      &b->zzierr,
        &b->zzstopflag, &b->zzrnfl, &b->zznist, &b->zznblk, &b->zzfrfl,    &b->zzjefl,
        &b->zzndst,     &b->zzicon, &b->zzicfl, &b->zznavr, &b->zzinstidx, &b->zzstepstop,
        &b->nciout,     &b->cioitg, &b->cjvitg, &b->cssitg, &b->dpsitg,    &b->ecsitg,
        &b->fdeitg,     &b->mxoitg, &b->nrwitg, &b->nxeitg, &b->tjnitg,    &b->tsmitg,
        &b->weditg,     &b->wesitg, &b->wnditg, &b->wxditg, &b->cieitg,    &b->ubwitg,
        &b->lbwitg,     &b->omfitg, &b->cmd,    &b->dis,    &b->ndbug,     &b->plt,
        &b->prn,        &b->malprn, &b->rrr,    &b->save,   &b->zzticg,
    };
    for (uint32_t k = 0; k < 47; ++k)
        TarnSimSetVariablePointer(instance, firstVar + k, addresses[k]);
}

bool TestControlBlock::IsRunning() const {
    // Atomic acquire loads, because a host thread may raise these flags while the run loop reads
    // them.
    return !__atomic_load_n(&zzstopflag, __ATOMIC_ACQUIRE) &&
           !__atomic_load_n(&zzstepstop, __ATOMIC_ACQUIRE);
}

void RegisterVariables(std::span<const TestVariable> variables) {
    // Numbering starts at 1, and the control block follows the last model variable. With three
    // variables, the control block takes 4 to 50.
    uint32_t var = 1;
    for (const TestVariable& v : variables) {
        TarnSimSetVariableDescriptor(var, v.name, v.datatype, v.symbolType, 0, 0, 0, 0, 0, 0, -1.0,
                                     -1.0);
        TarnSimSetVariableExtendedInfo(var, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, v.elementLength);
        ++var;
    }
    RegisterControlBlock(var);
}

uint32_t BindVariables(uint32_t instance, std::span<const TestVariable> variables,
                       TestControlBlock* block) {
    uint32_t var = 1;
    // The variables must come in the same order as in RegisterVariables, since both number them
    // from 1 in sequence.
    for (const TestVariable& v : variables)
        TarnSimSetVariablePointer(instance, var++, v.address);
    BindControlBlock(instance, var, block);
    return instance;
}

void RunSimulation(uint32_t instance, const TestControlBlock& block, const double& t,
                   const double& tEnd, InitialSection initial) {
    // Only a fresh run initialises: zznits, then the optional initial section, then zzrset, in
    // that order. A continued run goes straight to the loop.
    if (block.IsFreshRun()) {
        zznits(instance, "");
        if (initial != nullptr)
            initial(instance);
        zzrset(instance);
    }
    while (block.IsRunning()) {
        // t and tEnd are references, so each pass sees the time the last integration reached. The
        // end is requested on every pass once t reaches tEnd, until a flag stops the loop.
        if (t >= tEnd)
            zztrmt(instance, " ");
        TarnSimIntegrate(instance);
    }
}

} // namespace testsupport
