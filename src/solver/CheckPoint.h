#pragma once

#include "solver/CheckedBlock.h"
#include "solver/StateStorage.h"

#include <cstdint>
#include <list>
#include <memory>

// A list of memory blocks saved to and restored from storages in list order.
class CheckPoint {
public:
    CheckPoint() = default;
    explicit CheckPoint(uint32_t id);
    CheckPoint(uint32_t id, StateStorage* primary, StateStorage* secondary,
               std::list<CheckedBlock*>* blocks);
    CheckPoint(const CheckPoint& other);
    CheckPoint& operator=(const CheckPoint&) = delete;
    virtual ~CheckPoint();

    // Replaces the blocks with copies of those given (each keeps its storage).
    virtual void Initialize(uint32_t id, StateStorage* primary, StateStorage* secondary,
                            std::list<CheckedBlock*>* blocks);
    virtual void Finalize();
    virtual bool AddCheckedBlock(void* data, uint32_t size, StateStorageType type);
    // Takes ownership of the block.
    virtual bool AddCheckedBlock(CheckedBlock* block);
    virtual bool Save();
    virtual bool Restore();

    uint32_t GetId() const { return m_id; }
    uint32_t GetTotalSize() const { return m_totalSize; }

private:
    StateStorage* StorageFor(StateStorageType type) const;
    bool Adopt(std::unique_ptr<CheckedBlock> block);

    uint32_t m_id = 0;
    std::list<std::unique_ptr<CheckedBlock>> m_blocks;
    uint32_t m_totalSize = 0;
    StateStorage* m_primaryStorage = nullptr;
    StateStorage* m_secondaryStorage = nullptr;
};
