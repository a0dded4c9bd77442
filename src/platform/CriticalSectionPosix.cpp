/*
 * Forwards to the recursive mutex; each Lock needs a matching Unlock.
 */
#include "platform/CriticalSectionPosix.h"

void CriticalSectionPosix::Lock() {
    m_mutex.lock();
}

void CriticalSectionPosix::Unlock() {
    m_mutex.unlock();
}
