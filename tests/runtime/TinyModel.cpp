/*
 * Builds the test model that TinyModel.h declares. Register hands the runtime the system sizes,
 * the three callbacks and one descriptor per row of kVars. Initialize, given an instance, points
 * each variable id at its field of the single shared storage, so every instance reads and writes
 * the same Storage. Section only appends to sectionCalls, so tests can check which sections ran
 * and with which codes.
 */
#include "runtime/TinyModel.h"

#include "tarnsim/TarnSimRuntimeAPI.h"

namespace tinymodel {

Storage storage;
std::vector<SectionCall> sectionCalls;

namespace {

struct VarInfo {
    const char* name;
    uint32_t datatype;
    uint32_t symbolType;
    uint32_t dim1, dim2;
    void* address;
    uint32_t sectionTag;
    uint32_t elementLength;
};

// Row k describes variable id k + 1, so the rows must stay in the order of the Var enum from T to
// R. Array rows give the field's base address and scalar rows give its address.
const VarInfo kVars[] = {
    {"t", 4, 0, 0, 0, &storage.t, 0, 0},
    {"x", 4, 2, 0, 0, &storage.x, 0, 0},
    {"v", 4, 2, 2, 0, storage.v, 0, 0},
    {"z", 4, 2, 0, 0, &storage.z, 0, 0},
    {"w", 4, 2, 0, 0, &storage.w, kDelaySection, 0},
    {"dx", 4, 3, 0, 0, &storage.dx, 0, 0},
    {"dv", 4, 3, 2, 0, storage.dv, 0, 0},
    {"rz", 4, 3, 0, 0, &storage.rz, 0, 0},
    {"wn", 4, 3, 0, 0, &storage.wn, 0, 0},
    {"x0", 4, 4, 0, 0, &storage.x0, 0, 0},
    {"v0", 4, 4, 2, 0, storage.v0, 0, 0},
    {"z0", 4, 4, 0, 0, &storage.z0, 0, 0},
    {"w0", 4, 4, 0, 0, &storage.w0, 0, 0},
    {"m", 4, 5, 4, 5, storage.m, 0, 0},
    {"f", 3, 5, 0, 0, &storage.f, 0, 0},
    {"s", 0, 5, 0, 0, &storage.s, 0, 0},
    {"l", 1, 5, 0, 0, &storage.l, 0, 0},
    {"b", 5, 5, 0, 0, &storage.b, 0, 0},
    {"str", 6, 5, 0, 0, storage.str, 0, kStringLength},
    {"r", 2, 5, 0, 0, &storage.r, 0, 0},
};

uint32_t Initialize(uint32_t instance) {
    // Control - 1 is the row count, 20; the control block ids from Control on are bound separately
    // by BindControlBlock.
    for (uint32_t k = 0; k < Control - 1; ++k)
        TarnSimSetVariablePointer(instance, k + 1, kVars[k].address);
    testsupport::BindControlBlock(instance, Control, &storage.control);
    return instance;
}

void Simulation(uint32_t) {}

void Section(uint32_t instance, uint32_t code) {
    sectionCalls.push_back({instance, code});
}

} // namespace

void Register() {
    TarnSimSetSystemInfo(kNumVariables, 2, 1, 1, kNumOtherVars, 1, 2, Initialize, Simulation,
                         Section, kUserDataSize);
    for (uint32_t k = 0; k < Control - 1; ++k) {
        const VarInfo& v = kVars[k];
        TarnSimSetVariableDescriptor(k + 1, v.name, v.datatype, v.symbolType, v.dim1, v.dim2, 0, 0,
                                     0, 0, -1.0, -1.0);
        TarnSimSetVariableExtendedInfo(k + 1, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, v.sectionTag,
                                       v.elementLength);
    }
    testsupport::RegisterControlBlock(Control);
}

} // namespace tinymodel
