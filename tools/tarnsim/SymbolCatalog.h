#pragma once

#include "HostLibrary.h"

#include <cstdint>
#include <string>

// What a model library says about its variables, for listings and headers:
// the symbol table's facts and the model's declared meaning. A library that
// declares no meaning shows empty texts.
class SymbolCatalog {
public:
    explicit SymbolCatalog(const HostLibrary& api) : m_api(api) {}

    std::string Unit(uint32_t var) const;
    std::string Description(uint32_t var) const;
    std::string GroupName(uint32_t var) const;
    bool IsInternal(uint32_t var) const;
    const char* DatatypeName(uint32_t var) const;
    const char* KindName(uint32_t var) const;
    // "-" for a scalar, else the extents, e.g. "4x5".
    std::string Shape(uint32_t var) const;
    // "label [unit]", or the label alone when the unit is empty.
    std::string WithUnit(const std::string& label, uint32_t var) const;

private:
    const HostLibrary& m_api;
};
