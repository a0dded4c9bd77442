/*
 * Declares a manager with no pool or state of its own, where each block is a separate heap
 * allocation.
 */
#pragma once

#include "memory/MemoryManager.h"

// Forwards to the C heap.
class DefaultMemoryManager : public MemoryManager {
public:
    void Initialize(uint32_t options) override;
    void Finalize() override;
    void* New(uint32_t size, bool zero) override;
    void Free(void* block) override;
};
