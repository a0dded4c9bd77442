#pragma once

#include "platform/CriticalSection.h"

#include <memory>

// Base of every object that guards itself with its own lock.
class LockObject {
public:
    LockObject();
    LockObject(const LockObject&) = delete;
    LockObject& operator=(const LockObject&) = delete;
    virtual ~LockObject();

    void Lock();
    void Unlock();

private:
    std::unique_ptr<CriticalSection> m_criticalSection;
};
