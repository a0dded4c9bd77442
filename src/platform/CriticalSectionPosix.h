/*
 * Backs CriticalSection with std::recursive_mutex, so the holding thread may lock again.
 */
#pragma once

#include "platform/CriticalSection.h"

#include <mutex>

class CriticalSectionPosix : public CriticalSection {
public:
    CriticalSectionPosix() = default;
    /* Deleted, as the mutex member can be neither copied nor moved. */
    CriticalSectionPosix(const CriticalSectionPosix&) = delete;
    CriticalSectionPosix& operator=(const CriticalSectionPosix&) = delete;
    ~CriticalSectionPosix() override = default;

    void Lock() override;
    void Unlock() override;

private:
    std::recursive_mutex m_mutex;
};
