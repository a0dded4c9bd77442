#pragma once

#include "tarnsim/TarnSimAPI.h"

#include <cstdint>

// How many bytes the library's reported datatype and dimensions describe,
// worked out as a host would from the public header alone. Strings count
// their element length, which only the symbol's information carries.
inline uint64_t ElementSize(uint32_t datatype, uint32_t elementLength = 0) {
    switch (datatype) {
    case TarnDatatypeShort:
        return 2;
    case TarnDatatypeLong:
    case TarnDatatypeFloat:
        return 4;
    case TarnDatatypeRaw8:
    case TarnDatatypeDouble:
        return 8;
    case TarnDatatypeBool:
        return 1;
    case TarnDatatypeString:
        return elementLength;
    default:
        return 0;
    }
}

inline uint64_t ElementCount(const uint32_t dimensions[6]) {
    uint64_t count = 1;
    for (int i = 0; i < 6 && dimensions[i] != 0; ++i)
        count *= dimensions[i];
    return count;
}
