#pragma once

#include "platform/LockObject.h"

#include <cstdint>

enum MemoryManagerType : int32_t { MemDefault = 0, MemFastAlloc = 1 };

// A pluggable block allocator, chosen by type code.
class MemoryManager : public LockObject {
public:
    // A new manager of the given type, ready for use, or null for an unknown
    // type. The caller owns it.
    static MemoryManager* CreateMemoryManager(MemoryManagerType type);

    ~MemoryManager() override = default;

    virtual void Initialize(uint32_t options) = 0;
    virtual void Finalize() = 0;
    virtual void* New(uint32_t size, bool zero) = 0;
    virtual void Free(void* block) = 0;
};
