#pragma once

#include <cstdint>

// Which storage of a checkpoint a block goes to.
enum StateStorageType : int32_t { StoragePrimary = 0, StorageSecondary = 1 };

// A sequential store of byte blocks. The position counts blocks, not bytes:
// position k is the k-th block written since position 0.
class StateStorage {
public:
    virtual ~StateStorage() = default;

    virtual bool Initialize() = 0;
    virtual void Finalize() = 0;
    virtual uint32_t GetPosition() = 0;
    virtual void SetPosition(uint32_t position) = 0;
    // Stores a block at the current position and advances; returns the bytes stored.
    virtual uint32_t Write(const void* data, uint32_t size) = 0;
    // Reads the block at the current position and advances; returns the bytes delivered.
    virtual uint32_t Read(void* data, uint32_t size) = 0;
    // Drops the blocks from position on.
    virtual bool Trim(uint32_t position) = 0;
};
