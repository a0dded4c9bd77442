/*
 * Keeps every block it ever allocated in m_allBlocks and tracks availability with a stack. New
 * hands out the entry at m_top and nulls it; Free puts a block back just below, so the most
 * recently freed block comes out next. Public calls hold the object's lock, and the ownership and
 * double-free checks scan the vectors linearly.
 */
#include "memory/FixedBlockMemoryManager.h"

#include "memory/Memory.h"
#include "platform/AutoLock.h"

#include <algorithm>
#include <new>

FixedBlockMemoryManager::FixedBlockMemoryManager(uint32_t blockSize, uint32_t initialCount,
                                                 uint32_t growBy)
    : m_blockSize(blockSize), m_growBy(growBy) {
    Grow(initialCount);
}

FixedBlockMemoryManager::~FixedBlockMemoryManager() {
    for (void* block : m_allBlocks)
        Memory::Free(block);
}

void* FixedBlockMemoryManager::New(bool zero) {
    AutoLock lock(this);
    // The pool grows only when every block is out; if Grow adds nothing, the pool is exhausted.
    if (m_top == m_capacity)
        Grow(m_growBy);
    if (m_top == m_capacity)
        return nullptr;
    void* block = m_freeStack[m_top];
    m_freeStack[m_top] = nullptr;
    if (zero)
        Memory::MemSet(block, 0, m_blockSize);
    ++m_top;
    return block;
}

void FixedBlockMemoryManager::Free(void* block) {
    AutoLock lock(this);
    // Taking back a block that is not out would hand it to two owners later.
    if (!IsOwned(block) || IsFree(block))
        return;
    // With m_top at 3, freeing X sets slot 2 to X and m_top to 2, so the next New returns X.
    --m_top;
    m_freeStack[m_top] = block;
}

bool FixedBlockMemoryManager::IsAllocated(void* block) {
    AutoLock lock(this);
    return !IsFree(block) && IsOwned(block);
}

void FixedBlockMemoryManager::IncreaseCapacity(uint32_t count) {
    AutoLock lock(this);
    Grow(count);
}

// Adds up to count blocks; stops early when the heap runs dry, so that the
// pool only ever counts blocks it really has.
void FixedBlockMemoryManager::Grow(uint32_t count) {
    if (count == 0)
        return;
    try {
        // Reserving first means the push_back calls below cannot throw after a block was
        // allocated, which would leak that block.
        m_freeStack.reserve(m_freeStack.size() + count);
        m_allBlocks.reserve(m_allBlocks.size() + count);
    } catch (const std::bad_alloc&) {
        return;
    }
    for (uint32_t i = 0; i < count; ++i) {
        void* block = Memory::Malloc(m_blockSize);
        if (!block)
            return;
        m_freeStack.push_back(block);
        m_allBlocks.push_back(block);
        ++m_capacity;
    }
}

bool FixedBlockMemoryManager::IsFree(const void* block) const {
    return std::find(m_freeStack.begin() + m_top, m_freeStack.end(), block) != m_freeStack.end();
}

bool FixedBlockMemoryManager::IsOwned(const void* block) const {
    return block && std::find(m_allBlocks.begin(), m_allBlocks.end(), block) != m_allBlocks.end();
}
