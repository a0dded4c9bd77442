/*
 * Makes the platform's critical section, a recursive mutex, owned by the caller.
 */
#include "platform/CriticalSectionFactory.h"

#include "platform/CriticalSectionPosix.h"

CriticalSection* CriticalSectionFactory::newCriticalSection() {
    return new CriticalSectionPosix();
}
