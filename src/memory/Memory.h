#pragma once

#include <cstdint>

// The library's access to the C heap.
namespace Memory {

void* Malloc(uint32_t size);
void* Calloc(uint32_t count, uint32_t size);
void* Realloc(void* block, uint32_t size);
void Free(void* block);
void MemCopy(void* dst, const void* src, uint32_t size);
void MemSet(void* dst, char value, uint32_t size);
void SetOptions(char* options);
bool IsValidHeapPointer(const void* block);

} // namespace Memory
