// Model-facing interface: registration and the run-time calls of a model.
#include "runtime/TarnSimRuntime.h"
#include "tarnsim/TarnSimRuntimeAPI.h"

namespace {
TarnSimRuntime* Runtime() {
    return TarnSimRuntime::GetInstance();
}
} // namespace

extern "C" {

void TarnSimSetSystemInfo(uint32_t numVariables, uint32_t numOdeStateVars, uint32_t numAlgStateVars,
                          uint32_t numDelayStateVars, uint32_t numOtherVars,
                          uint32_t numDerivativeSections, uint32_t numDiscreteSections,
                          TarnSimInitializeFn initializeFn, TarnSimSimulationFn simulationFn,
                          TarnSimSectionFn sectionFn, uint32_t userDataSize) {
    // The arguments are forwarded in the same order to the runtime singleton. The model kit's
    // registration calls this first, before any descriptor is set.
    Runtime()->TarnSimSetSystemInfo(numVariables, numOdeStateVars, numAlgStateVars,
                                    numDelayStateVars, numOtherVars, numDerivativeSections,
                                    numDiscreteSections, initializeFn, simulationFn, sectionFn,
                                    userDataSize);
}

void TarnSimSetVariableDescriptor(uint32_t var, const char* name, uint32_t datatype,
                                  uint32_t symbolType, uint32_t dim1, uint32_t dim2, uint32_t dim3,
                                  uint32_t dim4, uint32_t dim5, uint32_t dim6,
                                  double relativeTolerance, double absoluteTolerance) {
    // The six separate dimension arguments are packed in order dim1 to dim6 for the runtime.
    const uint32_t dimensions[6] = {dim1, dim2, dim3, dim4, dim5, dim6};
    Runtime()->TarnSimSetVariableDescriptor(var, name, datatype, symbolType, dimensions,
                                            relativeTolerance, absoluteTolerance);
}

void TarnSimSetVariableExtendedInfo(uint32_t var, uint32_t flag0, uint32_t flag1, uint32_t flag2,
                                    uint32_t flag3, uint32_t flag4, uint32_t flag5, uint32_t flag6,
                                    uint32_t flag7, uint32_t flag8, uint32_t flag9, uint32_t flag10,
                                    uint32_t sectionTag, uint32_t elementLength) {
    // The eleven flags arrive as 32-bit values so that the C signature stays uniform.
    const uint32_t wide[11] = {flag0, flag1, flag2, flag3, flag4, flag5,
                               flag6, flag7, flag8, flag9, flag10};
    uint8_t flags[11];
    // The cast keeps only the low 8 bits, so a flag passed as 300 is stored as 44.
    for (int i = 0; i < 11; ++i)
        flags[i] = static_cast<uint8_t>(wide[i]);
    Runtime()->TarnSimSetVariableExtendedInfo(var, flags, sectionTag, elementLength);
}

void TarnSimSetVariablePointer(uint32_t instance, uint32_t var, void* address) {
    Runtime()->TarnSimSetVariablePointer(instance, var, address);
}

void* TarnSimGetUserDataBlock(uint32_t instance) {
    return Runtime()->TarnSimGetUserDataBlock(instance);
}

void TarnSimIntegrate(uint32_t instance) {
    // Each call hands one communication interval to the runtime. TarnSimRunModel calls it once per
    // pass of its loop.
    Runtime()->TarnSimCommunicationInterval(instance);
}

bool TarnSimScheduleEvent(uint32_t instance, uint32_t id, uint32_t section, TarnScheduleType type,
                          double value, bool* flag) {
    // The bool is the runtime's answer to the request. The flag pointer is passed through
    // unchanged.
    return Runtime()->TarnSimAddEvent(instance, id, section, type, value, flag);
}

void TarnSimDiscreteEventOccurred(uint32_t instance, uint32_t section) {
    Runtime()->TarnSimInvokeDiscreteEventOccurred(instance, section);
}

void TarnSimSetIntervalEvent(uint32_t instance, uint32_t id, uint32_t section, double* interval) {
    // The interval is passed by address, not by value.
    Runtime()->TarnSimAddIntervalEvent(instance, id, section, interval);
}

} // extern "C"
