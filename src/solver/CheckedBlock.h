/*
 * Declares a descriptor of a memory region, its size and the storage that checkpoints copy it to
 * and read it back from.
 */
#pragma once

#include "solver/StateStorage.h"

#include <cstdint>

// A block of memory owned elsewhere that a checkpoint copies out and back.
class CheckedBlock {
public:
    CheckedBlock() = default;
    // No storage, so Save and Restore return false until Initialize sets one.
    CheckedBlock(void* data, uint32_t size);
    CheckedBlock(void* data, uint32_t size, StateStorage* storage);
    // A copy shares the data pointer and the storage with the original.
    CheckedBlock(const CheckedBlock& other) = default;
    CheckedBlock& operator=(const CheckedBlock& other) = default;
    virtual ~CheckedBlock() = default;

    void Initialize(void* data, uint32_t size, StateStorage* storage);
    void Finalize();
    bool Save();
    bool Restore();

    uint32_t GetSize() const { return m_size; }

private:
    // Not owned, and it must stay valid while the block is saved or restored.
    void* m_data = nullptr;
    uint32_t m_size = 0;
    StateStorage* m_storage = nullptr;
};
