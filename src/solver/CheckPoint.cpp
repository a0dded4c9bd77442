/*
 * Keeps an owned list of copied block descriptors, each tied to one of two storages, and replays
 * them in list order: Save writes every block to its storage and Restore reads every block back.
 * Blocks enter through Adopt, which adds their size to the running total. Initialize and the copy
 * constructor rebuild the list from copies of given blocks, and Finalize drops them all. The
 * storages are only pointed to, never owned, and a block added by type takes whichever storage is
 * set for that type at that moment.
 */
#include "solver/CheckPoint.h"

CheckPoint::CheckPoint(uint32_t id) : m_id(id) {}

CheckPoint::CheckPoint(uint32_t id, StateStorage* primary, StateStorage* secondary,
                       std::list<CheckedBlock*>* blocks) {
    // Qualified call, so this class's Initialize runs even in a derived object.
    CheckPoint::Initialize(id, primary, secondary, blocks);
}

CheckPoint::CheckPoint(const CheckPoint& other) {
    // Raw pointers to the other checkpoint's blocks; Initialize copies each one, so the new
    // checkpoint owns its own blocks, which still name the same data and storages.
    std::list<CheckedBlock*> blocks;
    for (const std::unique_ptr<CheckedBlock>& block : other.m_blocks)
        blocks.push_back(block.get());
    CheckPoint::Initialize(other.m_id, other.m_primaryStorage, other.m_secondaryStorage, &blocks);
}

CheckPoint::~CheckPoint() {
    CheckPoint::Finalize();
}

void CheckPoint::Initialize(uint32_t id, StateStorage* primary, StateStorage* secondary,
                            std::list<CheckedBlock*>* blocks) {
    // Drops any blocks held before, so Initialize replaces the list rather than appending to it.
    Finalize();
    m_id = id;
    m_primaryStorage = primary;
    m_secondaryStorage = secondary;
    m_totalSize = 0;
    // A null list leaves the checkpoint empty, but with its id and storages set.
    if (!blocks)
        return;
    // Each block is copied, so the caller keeps ownership of the ones in the list.
    for (const CheckedBlock* block : *blocks)
        Adopt(std::make_unique<CheckedBlock>(*block));
}

void CheckPoint::Finalize() {
    m_blocks.clear();
    m_totalSize = 0;
}

bool CheckPoint::AddCheckedBlock(void* data, uint32_t size, StateStorageType type) {
    StateStorage* storage = StorageFor(type);
    // Fails and adds nothing when no storage is set for that type.
    if (!storage)
        return false;
    return Adopt(std::make_unique<CheckedBlock>(data, size, storage));
}

bool CheckPoint::AddCheckedBlock(CheckedBlock* block) {
    // A null block is refused; any other block is deleted by the checkpoint when it is finalized.
    return Adopt(std::unique_ptr<CheckedBlock>(block));
}

bool CheckPoint::Adopt(std::unique_ptr<CheckedBlock> block) {
    if (!block)
        return false;
    // The total is the sum of the block sizes; for example, blocks of 16 and 8 bytes give 24.
    m_totalSize += block->GetSize();
    m_blocks.push_back(std::move(block));
    return true;
}

bool CheckPoint::Save() {
    for (const std::unique_ptr<CheckedBlock>& block : m_blocks) {
        // Stops at the first failing block; the blocks before it have already been written.
        if (!block->Save())
            return false;
    }
    return true;
}

bool CheckPoint::Restore() {
    for (const std::unique_ptr<CheckedBlock>& block : m_blocks) {
        // Stops at the first failing block; the blocks before it have already been read back.
        if (!block->Restore())
            return false;
    }
    return true;
}

StateStorage* CheckPoint::StorageFor(StateStorageType type) const {
    switch (type) {
    case StoragePrimary:
        return m_primaryStorage;
    case StorageSecondary:
        return m_secondaryStorage;
    }
    // Any other type value has no storage.
    return nullptr;
}
