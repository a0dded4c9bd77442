#include "runtime/SymbolNameIndex.h"

#include <ctype.h>

namespace {

// The byte-wise lower case that strcasecmp compares in.
std::string Fold(const char* text, const int32_t* lowerCase) {
    std::string folded;
    for (const char* c = text; *c != '\0'; ++c)
        folded += static_cast<char>(lowerCase[static_cast<unsigned char>(*c)]);
    return folded;
}

} // namespace

void SymbolNameIndex::Invalidate() {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_folding = nullptr;
}

uint32_t SymbolNameIndex::Find(const char* name,
                               const std::vector<TarnSimVariableDescriptor>& descriptors) {
    // The table tolower and strcasecmp read for the calling thread's locale.
    const int32_t* lowerCase = *__ctype_tolower_loc();
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_folding != lowerCase) {
        m_variables.clear();
        // emplace keeps the first of several names that fold alike.
        for (uint32_t var = 1; var < descriptors.size(); ++var)
            m_variables.emplace(Fold(descriptors[var].name.c_str(), lowerCase), var);
        m_folding = lowerCase;
    }
    const auto found = m_variables.find(Fold(name, lowerCase));
    return found != m_variables.end() ? found->second : 0;
}
