#pragma once

#include "tarnsim/TarnSimAPI.h"

#include <cstdint>
#include <vector>

// The values of every model variable as the model starts, so that each
// input of the fuzzer starts from the same model: the model's storage is
// static and outlives the library's finalize and initialize.
class ModelSnapshot {
public:
    bool Taken() const { return !m_entries.empty(); }
    void Take(uint32_t index);
    void Restore(uint32_t index) const;

private:
    struct Entry {
        uint32_t var;
        uint32_t datatype;
        uint32_t dimensions[6];
        TarnSymbolValue value;
        std::vector<uint8_t> elements;
    };

    std::vector<Entry> m_entries;
};
