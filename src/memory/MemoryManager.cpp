#include "memory/MemoryManager.h"

#include "memory/DefaultMemoryManager.h"
#include "memory/FastAllocMemoryManager.h"

#include <new>

MemoryManager* MemoryManager::CreateMemoryManager(MemoryManagerType type) {
    switch (type) {
    case MemDefault:
        return new (std::nothrow) DefaultMemoryManager();
    case MemFastAlloc: {
        // Its pools exist only after Initialize; a manager handed out without
        // them could not serve a single request.
        auto* manager = new (std::nothrow) FastAllocMemoryManager();
        if (manager)
            manager->Initialize(0);
        return manager;
    }
    }
    return nullptr;
}
