// Host interface: symbol table queries, tolerances and sync points.
#include "api/HostGuard.h"
#include "runtime/SymbolAccess.h"
#include "runtime/TarnSimRuntime.h"
#include "solver/OdeSolver.h"
#include "tarnsim/TarnSimAPI.h"

#include <algorithm>

namespace {
TarnSimRuntime* Runtime() {
    return TarnSimRuntime::GetInstance();
}
} // namespace

extern "C" {

TARN_API uint32_t TarnGetNumberSymbols(void) {
    // The count comes straight from the runtime.
    return Runtime()->GetNumVariables();
}

TARN_API uint32_t TarnGetSymbolIndex(const char* name) {
    // The runtime's lookup result is passed back unchanged.
    return Runtime()->FindVariable(name);
}

TARN_API bool TarnGetSymbolInfo(uint32_t var, TarnSymbolInfo* info) {
    const TarnSimVariableDescriptor* d = Runtime()->GetDescriptor(var);
    // Returns false for an unknown var or a null info, without touching info.
    if (d == nullptr || info == nullptr)
        return false;
    info->symbolType = d->symbolType;
    info->datatype = d->datatype;
    // Name and dimensions point into the descriptor rather than being copied. They stay valid only
    // while the descriptor does.
    info->name = d->name.c_str();
    info->numDimensions = SymbolAccess::GetNumberDimensions(d->dimensions);
    info->dimensions = d->dimensions;
    // All eleven attribute flags are copied into the caller's array.
    std::copy(d->attributeFlags, d->attributeFlags + 11, info->attributeFlags);
    info->derivativeVar = d->derivativeVar;
    info->initialConditionVar = d->initialConditionVar;
    info->elementLength = d->elementLength;
    return true;
}

TARN_API const char* TarnGetSymbolName(uint32_t var) {
    const TarnSimVariableDescriptor* d = Runtime()->GetDescriptor(var);
    return d != nullptr ? d->name.c_str() : nullptr;
}

TARN_API uint32_t TarnGetSymbolDatatype(uint32_t var) {
    const TarnSimVariableDescriptor* d = Runtime()->GetDescriptor(var);
    // An unknown var gives TarnDatatypeInvalid.
    return d != nullptr ? d->datatype : uint32_t{TarnDatatypeInvalid};
}

TARN_API uint32_t TarnGetSymbolType(uint32_t var) {
    const TarnSimVariableDescriptor* d = Runtime()->GetDescriptor(var);
    return d != nullptr ? d->symbolType : 14;
}

// The second argument is ignored. All six entries are copied, so the caller's array must hold six.
TARN_API void TarnGetSymbolDimensions(uint32_t var, uint32_t, uint32_t dimensions[6]) {
    const TarnSimVariableDescriptor* d = Runtime()->GetDescriptor(var);
    if (d != nullptr && dimensions != nullptr)
        std::copy(d->dimensions, d->dimensions + 6, dimensions);
}

TARN_API int32_t TarnGetSymbolInitialValue(uint32_t, uint32_t, void*) {
    // Always returns 1 and writes nothing.
    return 1;
}

TARN_API uint32_t TarnGetNumberDerivativeSections(void) {
    return Runtime()->GetNumDerivativeSections();
}

TARN_API uint32_t TarnGetNumberDiscreteSections(void) {
    return Runtime()->GetNumDiscreteSections();
}

TARN_API const char* TarnGetDerivativeSectionName(uint32_t) {
    // Section names are always null, and every section lookup below gives 0.
    return nullptr;
}
TARN_API const char* TarnGetDiscreteSectionName(uint32_t) {
    return nullptr;
}
TARN_API uint32_t TarnGetDerivativeSectionIndex(const char*) {
    return 0;
}
TARN_API uint32_t TarnGetDiscreteSectionIndex(const char*) {
    return 0;
}

TARN_API void TarnSetRelativeError(uint32_t index, uint32_t var, double value) {
    // The setters act through the instance index. The getters below ignore it and read the shared
    // descriptor.
    HostGuard([&] { Runtime()->TarnSimSetRelativeErrorTol(index, var, value); });
}

TARN_API void TarnSetAbsoluteError(uint32_t index, uint32_t var, double value) {
    HostGuard([&] { Runtime()->TarnSimSetAbsoluteErrorTol(index, var, value); });
}

TARN_API double TarnGetRelativeError(uint32_t, uint32_t var) {
    const TarnSimVariableDescriptor* d = Runtime()->GetDescriptor(var);
    // An unknown var gives -1.0.
    return d != nullptr ? d->relativeTolerance : -1.0;
}

TARN_API double TarnGetAbsoluteError(uint32_t, uint32_t var) {
    const TarnSimVariableDescriptor* d = Runtime()->GetDescriptor(var);
    return d != nullptr ? d->absoluteTolerance : -1.0;
}

TARN_API void TarnSetDataBlock(uint32_t index, int32_t add, uint32_t, uint32_t, int32_t count,
                               double** times) {
    // An add of 0 clears every sync point. Otherwise count times are read from *times; for
    // example, count 3 reads (*times)[0] to (*times)[2]. A count of zero or less, or a null
    // pointer, adds nothing. The two unnamed arguments are ignored.
    HostGuard([&] {
        SystemInstance* instance = Runtime()->GetSystemInstance(index);
        if (instance == nullptr || instance->solver == nullptr)
            return;
        if (add == 0)
            instance->solver->ClearSyncPoints();
        else if (times != nullptr && *times != nullptr && count > 0)
            instance->solver->AddSyncPoints(count, *times);
    });
}

} // extern "C"
