#pragma once

#include "memory/MemoryManager.h"
#include "solver/StateStorage.h"

#include <cstdint>
#include <memory>
#include <vector>

struct tMemBlockInfo {
    uint32_t blockSize;
    void* blockData;
};

// Keeps the blocks in memory. A record is reused while its block keeps its
// size, so saving the same blocks again at the same positions allocates nothing.
class StateStorageMemory : public StateStorage {
public:
    StateStorageMemory() = default;
    StateStorageMemory(const StateStorageMemory&) = delete;
    StateStorageMemory& operator=(const StateStorageMemory&) = delete;
    ~StateStorageMemory() override;

    bool Initialize() override;
    void Finalize() override;
    uint32_t GetPosition() override;
    void SetPosition(uint32_t position) override;
    uint32_t Write(const void* data, uint32_t size) override;
    uint32_t Read(void* data, uint32_t size) override;
    bool Trim(uint32_t position) override;

    const std::vector<tMemBlockInfo>& GetRecords() const { return m_blocks; }

private:
    void* NewBlock(uint32_t size);
    void ReleaseFrom(uint32_t position);

    MemoryManagerType m_memoryManagerType = MemDefault;
    uint32_t m_position = 0;
    std::vector<tMemBlockInfo> m_blocks;
    std::unique_ptr<MemoryManager> m_memoryManager;
};
