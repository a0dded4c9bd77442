#pragma once

#include "platform/LockObject.h"

#include <cstdint>
#include <vector>

// A pool of equally sized blocks. Freed blocks stay in the pool and are
// handed out again last-freed first; the pool only shrinks when destroyed.
class FixedBlockMemoryManager : public LockObject {
public:
    FixedBlockMemoryManager(uint32_t blockSize, uint32_t initialCount, uint32_t growBy);
    ~FixedBlockMemoryManager() override;

    void* New(bool zero);
    void Free(void* block);
    bool IsAllocated(void* block);
    void IncreaseCapacity(uint32_t count);

    uint32_t GetBlockSize() const { return m_blockSize; }
    uint32_t GetCapacity() const { return m_capacity; }

private:
    void Grow(uint32_t count);
    bool IsFree(const void* block) const;
    bool IsOwned(const void* block) const;

    uint32_t m_blockSize;
    uint32_t m_capacity = 0;
    uint32_t m_growBy;
    uint32_t m_top = 0;
    // Entries below m_top are null (handed out); from m_top on, the free blocks.
    std::vector<void*> m_freeStack;
    std::vector<void*> m_allBlocks;
};
