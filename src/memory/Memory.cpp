/*
 * Wraps the C heap and byte functions behind 32-bit sizes; SetOptions does nothing, and every
 * pointer counts as a valid heap pointer.
 */
#include "memory/Memory.h"

#include <cstdlib>
#include <cstring>

namespace Memory {

void* Malloc(uint32_t size) {
    return std::malloc(size);
}

void* Calloc(uint32_t count, uint32_t size) {
    return std::calloc(count, size);
}

void* Realloc(void* block, uint32_t size) {
    return std::realloc(block, size);
}

void Free(void* block) {
    std::free(block);
}

void MemCopy(void* dst, const void* src, uint32_t size) {
    // A zero size skips the call, so callers may pass null pointers when copying nothing.
    if (size > 0)
        std::memcpy(dst, src, size);
}

void MemSet(void* dst, char value, uint32_t size) {
    if (size > 0)
        std::memset(dst, value, size);
}

void SetOptions(char*) {}

bool IsValidHeapPointer(const void*) {
    return true;
}

} // namespace Memory
