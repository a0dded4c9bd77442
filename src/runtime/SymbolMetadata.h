#pragma once

#include <cstdint>
#include <string>

struct TarnSimVariableDescriptor;

// The meaning of a variable as hosts are told it: the model's declaration,
// and for names the model compiler generates, the internal group.
class SymbolMetadata {
public:
    // z followed by five digits (z99978), or anything beginning with zz.
    static bool IsCompilerGenerated(const std::string& name);
    static uint32_t GroupOf(const TarnSimVariableDescriptor& descriptor);
    static void Declare(TarnSimVariableDescriptor& descriptor, uint32_t group, const char* unit,
                        const char* description);
    static const char* GroupName(uint32_t group);
};
