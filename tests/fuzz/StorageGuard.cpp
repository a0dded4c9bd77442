/*
 * Checks that one value write leaves every other variable unchanged. Capture records an encoding
 * of each variable except the target through a live instance. After the write, Verify reads them
 * again and aborts with a message at the first difference. Capture must be called before Verify,
 * for the same write and instance.
 */
#include "StorageGuard.h"

#include "StorageSize.h"

#include "tarnsim/TarnSimAPI.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

void StorageGuard::Capture(uint32_t liveIndex, uint32_t target) {
    m_index = liveIndex;
    m_target = target;
    m_values.clear();
    // Index 0 records nothing, so the following Verify has no variables to compare and passes.
    if (liveIndex == 0)
        return;
    const uint32_t n = TarnGetNumberSymbols();
    for (uint32_t var = 1; var <= n; ++var)
        m_values.push_back(var == target ? std::vector<uint8_t>{} : Read(var));
}

void StorageGuard::Verify() const {
    for (uint32_t var = 1; var <= m_values.size(); ++var) {
        if (var != m_target && Read(var) != m_values[var - 1]) {
            std::fprintf(stderr, "tarnsim fuzz: a write to variable %u changed variable %u\n",
                         m_target, var);
            std::abort();
        }
    }
}

// The recorded datatype and shape, then the value: a scalar's buffer, or an
// array's elements as far as its recorded shape reaches (a string's bytes
// are left out: its length is not recorded).
std::vector<uint8_t> StorageGuard::Read(uint32_t var) const {
    uint32_t datatype = 0, dimensions[6] = {};
    TarnSymbolValue value{};
    if (!TarnGetSymbolValue(m_index, var, &datatype, &value, dimensions))
        return {};
    // The value's room is zero-filled up front. For an array it stays zero and the elements are
    // appended after it, so two reads compare equal only when datatype, shape and elements all
    // match.
    std::vector<uint8_t> bytes(sizeof datatype + sizeof dimensions + sizeof value.bytes);
    std::memcpy(bytes.data(), &datatype, sizeof datatype);
    std::memcpy(bytes.data() + sizeof datatype, dimensions, sizeof dimensions);
    if (dimensions[0] == 0 || datatype == TarnDatatypeString) {
        std::memcpy(bytes.data() + sizeof datatype + sizeof dimensions, value.bytes,
                    sizeof value.bytes);
        return bytes;
    }
    const auto* elements = static_cast<const uint8_t*>(value.address);
    bytes.insert(bytes.end(), elements,
                 elements + ElementCount(dimensions) * ElementSize(datatype));
    return bytes;
}
