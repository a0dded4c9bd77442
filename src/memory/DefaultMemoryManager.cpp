/*
 * Passes requests straight to the Memory heap wrappers; options are ignored, and zeroing is
 * skipped when allocation fails.
 */
#include "memory/DefaultMemoryManager.h"

#include "memory/Memory.h"

void DefaultMemoryManager::Initialize(uint32_t) {}

void DefaultMemoryManager::Finalize() {}

void* DefaultMemoryManager::New(uint32_t size, bool zero) {
    void* block = Memory::Malloc(size);
    if (zero && block)
        Memory::MemSet(block, 0, size);
    return block;
}

void DefaultMemoryManager::Free(void* block) {
    Memory::Free(block);
}
