#pragma once

#include "memory/FixedBlockMemoryManager.h"
#include "memory/MemoryManager.h"

#include <array>
#include <cstdint>
#include <memory>

// Serves requests of up to 1 MiB from one pool per power-of-two size class.
// Each block carries its class index in the byte before the address handed
// out, which is how Free finds the pool.
class FastAllocMemoryManager : public MemoryManager {
public:
    static constexpr uint32_t NumSizeClasses = 20;

    void Initialize(uint32_t options) override;
    void Finalize() override;
    void* New(uint32_t size, bool zero) override;
    void Free(void* block) override;
    virtual bool IsAllocated(void* block);

    // The pool of a size class; null before Initialize.
    FixedBlockMemoryManager* GetPool(uint32_t sizeClass) const;

private:
    FixedBlockMemoryManager* PoolOf(const void* block) const;

    std::array<std::unique_ptr<FixedBlockMemoryManager>, NumSizeClasses> m_pools;
};

extern const uint32_t gFixedBlockSizes[FastAllocMemoryManager::NumSizeClasses];
