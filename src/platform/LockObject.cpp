/*
 * Each LockObject owns its own critical section, created in the constructor and released with the
 * object.
 */
#include "platform/LockObject.h"

#include "platform/CriticalSectionFactory.h"

LockObject::LockObject() : m_criticalSection(CriticalSectionFactory::newCriticalSection()) {}

LockObject::~LockObject() = default;

void LockObject::Lock() {
    m_criticalSection->Lock();
}

void LockObject::Unlock() {
    m_criticalSection->Unlock();
}
