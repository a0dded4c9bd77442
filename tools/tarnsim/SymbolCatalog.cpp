/*
 * Reads facts about a model variable from the host library's functions and turns their C strings,
 * codes and extents into text. Unit, description and group lookups are skipped when the library
 * lacks their functions, giving empty texts and not internal. The datatype, type and dimension
 * functions are called without that check.
 */
#include "SymbolCatalog.h"

namespace {

std::string Text(const char* text) {
    // A null string from the library becomes empty text.
    return text != nullptr ? text : "";
}

} // namespace

std::string SymbolCatalog::Unit(uint32_t var) const {
    return m_api.TarnGetSymbolUnit != nullptr ? Text(m_api.TarnGetSymbolUnit(var)) : "";
}

std::string SymbolCatalog::Description(uint32_t var) const {
    return m_api.TarnGetSymbolDescription != nullptr ? Text(m_api.TarnGetSymbolDescription(var))
                                                     : "";
}

std::string SymbolCatalog::GroupName(uint32_t var) const {
    // The group name needs both the group lookup and the name lookup.
    if (m_api.TarnGetSymbolGroup == nullptr || m_api.TarnGetGroupName == nullptr)
        return "";
    return Text(m_api.TarnGetGroupName(m_api.TarnGetSymbolGroup(var)));
}

bool SymbolCatalog::IsInternal(uint32_t var) const {
    return m_api.TarnGetSymbolGroup != nullptr &&
           m_api.TarnGetSymbolGroup(var) == TarnGroupInternal;
}

const char* SymbolCatalog::DatatypeName(uint32_t var) const {
    static const char* const names[] = {"short",  "long", "raw8",  "float",
                                        "double", "bool", "string"};
    const uint32_t datatype = m_api.TarnGetSymbolDatatype(var);
    // Codes past the names table show as "?".
    return datatype < 7 ? names[datatype] : "?";
}

const char* SymbolCatalog::KindName(uint32_t var) const {
    static const char* const names[] = {
        "independent", "initial time", "state", "derivative", "initial cond", "variable", "cint",
        "ialg",        "nstp",         "maxt",  "mint",       "zzierr",       "system",   "option"};
    const uint32_t symbolType = m_api.TarnGetSymbolType(var);
    return symbolType < 14 ? names[symbolType] : "?";
}

std::string SymbolCatalog::Shape(uint32_t var) const {
    // Zeroed so the extents end at the first zero: {4,5,0,...} gives "4x5", all zeros give "-".
    uint32_t dims[6] = {};
    m_api.TarnGetSymbolDimensions(var, 0, dims);
    std::string shape = "-";
    for (int k = 0; k < 6 && dims[k] != 0; ++k)
        shape = (k == 0 ? "" : shape + "x") + std::to_string(dims[k]);
    return shape;
}

std::string SymbolCatalog::WithUnit(const std::string& label, uint32_t var) const {
    const std::string unit = Unit(var);
    return unit.empty() ? label : label + " [" + unit + "]";
}
