// Host interface and model-facing declaration of what variables mean.
#include "runtime/SymbolMetadata.h"
#include "runtime/TarnSimRuntime.h"
#include "tarnsim/TarnSimMetadata.h"
#include "tarnsim/TarnSimRuntimeAPI.h"

namespace {
const TarnSimVariableDescriptor* Descriptor(uint32_t var) {
    return TarnSimRuntime::GetInstance()->GetDescriptor(var);
}
} // namespace

extern "C" {

void TarnSimSetVariableMetadata(uint32_t var, uint32_t group, const char* unit,
                                const char* description) {
    // Metadata for a var with no descriptor is dropped silently.
    TarnSimVariableDescriptor* d = TarnSimRuntime::GetInstance()->GetDescriptor(var);
    if (d != nullptr)
        SymbolMetadata::Declare(*d, group, unit, description);
}

TARN_API const char* TarnGetSymbolUnit(uint32_t var) {
    const TarnSimVariableDescriptor* d = Descriptor(var);
    // The pointer comes from the descriptor's std::string. It stays valid only while that string
    // is unchanged. An unknown var gives null.
    return d != nullptr ? d->unit.c_str() : nullptr;
}

TARN_API const char* TarnGetSymbolDescription(uint32_t var) {
    const TarnSimVariableDescriptor* d = Descriptor(var);
    return d != nullptr ? d->description.c_str() : nullptr;
}

TARN_API uint32_t TarnGetSymbolGroup(uint32_t var) {
    const TarnSimVariableDescriptor* d = Descriptor(var);
    // An unknown var gives TarnGroupInvalid rather than any group SymbolMetadata knows.
    return d != nullptr ? SymbolMetadata::GroupOf(*d) : uint32_t{TarnGroupInvalid};
}

TARN_API const char* TarnGetGroupName(uint32_t group) {
    return SymbolMetadata::GroupName(group);
}

} // extern "C"
