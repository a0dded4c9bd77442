#include "runtime/SymbolMetadata.h"

#include "runtime/TarnSimVariableDescriptor.h"
#include "tarnsim/TarnSimMetadata.h"

#include <algorithm>
#include <cctype>

// The model compiler numbers its own variables z99999 downwards; a short
// name such as z0 is the model author's.
bool SymbolMetadata::IsCompilerGenerated(const std::string& name) {
    if (name.size() < 2 || (name[0] != 'z' && name[0] != 'Z'))
        return false;
    if (name[1] == 'z' || name[1] == 'Z')
        return true;
    return name.size() == 6 && std::all_of(name.begin() + 1, name.end(),
                                           [](unsigned char c) { return std::isdigit(c) != 0; });
}

uint32_t SymbolMetadata::GroupOf(const TarnSimVariableDescriptor& descriptor) {
    if (descriptor.group != TarnGroupUnspecified)
        return descriptor.group;
    return IsCompilerGenerated(descriptor.name) ? uint32_t{TarnGroupInternal}
                                                : uint32_t{TarnGroupUnspecified};
}

void SymbolMetadata::Declare(TarnSimVariableDescriptor& descriptor, uint32_t group,
                             const char* unit, const char* description) {
    // A code the host interface cannot name would reach hosts as nonsense.
    descriptor.group = group < TarnGroupInvalid ? group : uint32_t{TarnGroupUnspecified};
    descriptor.unit = unit != nullptr ? unit : "";
    descriptor.description = description != nullptr ? description : "";
}

const char* SymbolMetadata::GroupName(uint32_t group) {
    static const char* const names[] = {"unspecified", "parameter", "input",   "dose",
                                        "state",       "output",    "internal"};
    return group < TarnGroupInvalid ? names[group] : nullptr;
}
