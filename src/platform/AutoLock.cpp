/*
 * Takes the lock on construction and releases it on destruction.
 */
#include "platform/AutoLock.h"

AutoLock::AutoLock(LockObject* lock) : m_lock(lock) {
    m_lock->Lock();
}

AutoLock::~AutoLock() {
    m_lock->Unlock();
}
