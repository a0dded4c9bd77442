#pragma once

#include <cstddef>

// Bytes the process has allocated and not yet freed, from whichever
// allocator is in use: the sanitizers' own under a sanitizer, the C
// library's otherwise.
class HeapUsage {
public:
    static size_t AllocatedBytes();
};
