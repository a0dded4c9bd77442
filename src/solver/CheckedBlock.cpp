/*
 * Implements a block descriptor that copies a memory region it does not own to and from one
 * storage.
 */
#include "solver/CheckedBlock.h"

CheckedBlock::CheckedBlock(void* data, uint32_t size) : m_data(data), m_size(size) {}

CheckedBlock::CheckedBlock(void* data, uint32_t size, StateStorage* storage)
    : m_data(data), m_size(size), m_storage(storage) {}

void CheckedBlock::Initialize(void* data, uint32_t size, StateStorage* storage) {
    m_data = data;
    m_size = size;
    m_storage = storage;
}

// Nothing to release, since the data belongs to its owner.
void CheckedBlock::Finalize() {}

bool CheckedBlock::Save() {
    // Succeeds only with a storage set and when Write reports at least the block's size, so a
    // block made without a storage never saves.
    return m_storage && m_storage->Write(m_data, m_size) >= m_size;
}

bool CheckedBlock::Restore() {
    // Same rule for reading back: no storage or a short read gives false.
    return m_storage && m_storage->Read(m_data, m_size) >= m_size;
}
