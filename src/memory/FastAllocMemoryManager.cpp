/*
 * Picks the smallest power-of-two class that fits a request and takes a block one byte larger from
 * that class's pool, storing the class index in the extra leading byte. Finalize destroys the
 * pools, which frees every block they made. Pointers handed out must therefore not be used across
 * Finalize or a re-Initialize.
 */
#include "memory/FastAllocMemoryManager.h"

#include <cstdint>

const uint32_t gFixedBlockSizes[FastAllocMemoryManager::NumSizeClasses] = {
    2,    4,    8,    16,    32,    64,    128,    256,    512,    1024,
    2048, 4096, 8192, 16384, 32768, 65536, 131072, 262144, 524288, 1048576};

namespace {
constexpr uint32_t PoolGrowth = 10;
}

void FastAllocMemoryManager::Initialize(uint32_t) {
    Finalize();
    for (uint32_t i = 0; i < NumSizeClasses; ++i)
        m_pools[i] =
            std::make_unique<FixedBlockMemoryManager>(gFixedBlockSizes[i] + 1, 0, PoolGrowth);
}

void FastAllocMemoryManager::Finalize() {
    for (auto& pool : m_pools)
        pool.reset();
}

void* FastAllocMemoryManager::New(uint32_t size, bool zero) {
    if (size == 0)
        return nullptr;
    for (uint32_t i = 0; i < NumSizeClasses; ++i) {
        // A 100-byte request passes over the classes up to 64 and lands in class 6, whose pool
        // blocks are 129 bytes.
        if (gFixedBlockSizes[i] < size)
            continue;
        if (!m_pools[i])
            return nullptr;
        auto* block = static_cast<uint8_t*>(m_pools[i]->New(zero));
        if (!block)
            return nullptr;
        block[0] = static_cast<uint8_t>(i);
        return block + 1;
    }
    return nullptr;
}

void FastAllocMemoryManager::Free(void* block) {
    if (FixedBlockMemoryManager* pool = PoolOf(block))
        pool->Free(static_cast<uint8_t*>(block) - 1);
}

bool FastAllocMemoryManager::IsAllocated(void* block) {
    FixedBlockMemoryManager* pool = PoolOf(block);
    return pool && pool->IsAllocated(static_cast<uint8_t*>(block) - 1);
}

FixedBlockMemoryManager* FastAllocMemoryManager::GetPool(uint32_t sizeClass) const {
    return sizeClass < NumSizeClasses ? m_pools[sizeClass].get() : nullptr;
}

FixedBlockMemoryManager* FastAllocMemoryManager::PoolOf(const void* block) const {
    if (!block)
        return nullptr;
    return GetPool(static_cast<const uint8_t*>(block)[-1]);
}
