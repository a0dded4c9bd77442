#include "solver/StateStorageMemory.h"

#include "memory/Memory.h"

#include <algorithm>

StateStorageMemory::~StateStorageMemory() {
    StateStorageMemory::Finalize();
}

bool StateStorageMemory::Initialize() {
    m_memoryManager.reset(MemoryManager::CreateMemoryManager(m_memoryManagerType));
    return m_memoryManager != nullptr;
}

void StateStorageMemory::Finalize() {
    ReleaseFrom(0);
    m_position = 0;
    m_memoryManager.reset();
}

uint32_t StateStorageMemory::GetPosition() {
    return m_position;
}

void StateStorageMemory::SetPosition(uint32_t position) {
    m_position = position;
}

uint32_t StateStorageMemory::Write(const void* data, uint32_t size) {
    // A record can only be replaced or appended; writing past the end would
    // leave the position out of step with the records.
    if (!m_memoryManager || m_position > m_blocks.size())
        return 0;
    if (m_position == m_blocks.size()) {
        void* block = NewBlock(size);
        if (size > 0 && !block)
            return 0;
        m_blocks.push_back({size, block});
    } else if (m_blocks[m_position].blockSize != size) {
        // The new block is obtained before the old one goes, so a failed
        // allocation leaves the record as it was.
        void* block = NewBlock(size);
        if (size > 0 && !block)
            return 0;
        tMemBlockInfo& record = m_blocks[m_position];
        m_memoryManager->Free(record.blockData);
        record = {size, block};
    }
    Memory::MemCopy(m_blocks[m_position].blockData, data, size);
    ++m_position;
    return size;
}

uint32_t StateStorageMemory::Read(void* data, uint32_t size) {
    if (m_position >= m_blocks.size())
        return 0;
    const tMemBlockInfo& record = m_blocks[m_position];
    uint32_t count = std::min(size, record.blockSize);
    Memory::MemCopy(data, record.blockData, count);
    ++m_position;
    return count;
}

bool StateStorageMemory::Trim(uint32_t position) {
    if (position >= m_blocks.size())
        return false;
    ReleaseFrom(position);
    return true;
}

// Zero-byte blocks need no memory, whatever the manager would make of them.
void* StateStorageMemory::NewBlock(uint32_t size) {
    if (size == 0)
        return nullptr;
    return m_memoryManager->New(size, false);
}

void StateStorageMemory::ReleaseFrom(uint32_t position) {
    for (size_t i = position; i < m_blocks.size(); ++i)
        m_memoryManager->Free(m_blocks[i].blockData);
    m_blocks.resize(std::min<size_t>(position, m_blocks.size()));
}
