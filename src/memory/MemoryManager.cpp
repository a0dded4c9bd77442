#include "memory/MemoryManager.h"

#include "memory/DefaultMemoryManager.h"
#include "memory/FastAllocMemoryManager.h"

#include <memory>
#include <new>

namespace {

// The fast manager's pools exist only after Initialize; a manager handed out
// without them could not serve a single request.
MemoryManager* NewFastAllocMemoryManager() {
    auto manager = std::make_unique<FastAllocMemoryManager>();
    manager->Initialize(0);
    return manager.release();
}

} // namespace

MemoryManager* MemoryManager::CreateMemoryManager(MemoryManagerType type) {
    try {
        switch (type) {
        case MemDefault:
            return new DefaultMemoryManager();
        case MemFastAlloc:
            return NewFastAllocMemoryManager();
        }
    } catch (const std::bad_alloc&) {
    }
    return nullptr;
}
