#pragma once

#include "runtime/TarnSimVariableDescriptor.h"

#include <cstdint>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

// Finds a variable by name ignoring letter case, with the answer a comparison
// by strcasecmp from variable 1 upward would give, but without comparing every
// name: the names are kept in the letter case that strcasecmp folds them to.
// That folding is the calling thread's locale's; a lookup under another
// locale rebuilds the index.
class SymbolNameIndex {
public:
    // The names changed; the next lookup rebuilds the index.
    void Invalidate();

    // The lowest variable (descriptors[1] upward) whose name equals `name`
    // ignoring case; 0 if none.
    uint32_t Find(const char* name, const std::vector<TarnSimVariableDescriptor>& descriptors);

private:
    std::mutex m_mutex;
    std::unordered_map<std::string, uint32_t> m_variables;
    // The locale's lower-case table the index was built with; null when the
    // index must be rebuilt.
    const int32_t* m_folding = nullptr;
};
