/*
 * Records every readable variable of an instance once and writes those records into later
 * instances; arrays are copied into each entry, scalars kept in the value.
 */
#include "ModelSnapshot.h"

#include "StorageSize.h"

#include <cstring>

void ModelSnapshot::Take(uint32_t index) {
    m_entries.clear();
    const uint32_t n = TarnGetNumberSymbols();
    for (uint32_t var = 1; var <= n; ++var) {
        Entry e{var, 0, {}, {}, {}};
        if (!TarnGetSymbolValue(index, var, &e.datatype, &e.value, e.dimensions))
            continue;
        // An array's value is an address into the model's storage, so its bytes are copied to
        // survive later writes.
        if (e.dimensions[0] != 0) {
            const auto* source = static_cast<const uint8_t*>(e.value.address);
            e.elements.assign(source,
                              source + ElementCount(e.dimensions) * ElementSize(e.datatype));
        }
        m_entries.push_back(std::move(e));
    }
}

void ModelSnapshot::Restore(uint32_t index) const {
    for (const Entry& e : m_entries) {
        TarnSymbolValue value = e.value;
        if (e.dimensions[0] != 0)
            value.address = const_cast<uint8_t*>(e.elements.data());
        TarnSetSymbolValue(index, e.var, e.datatype, value, e.dimensions);
    }
}
