#pragma once

// A lock that the thread holding it may enter again.
class CriticalSection {
public:
    virtual ~CriticalSection() = default;
    virtual void Lock() = 0;
    virtual void Unlock() = 0;
};
