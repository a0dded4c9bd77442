#pragma once

#include "platform/LockObject.h"

// Holds a LockObject's lock for the lifetime of the scope.
class AutoLock {
public:
    explicit AutoLock(LockObject* lock);
    AutoLock(const AutoLock&) = delete;
    AutoLock& operator=(const AutoLock&) = delete;
    ~AutoLock();

private:
    LockObject* m_lock;
};
