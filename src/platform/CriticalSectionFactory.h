#pragma once

#include "platform/CriticalSection.h"

class CriticalSectionFactory {
public:
    // The caller owns the result.
    static CriticalSection* newCriticalSection();
};
