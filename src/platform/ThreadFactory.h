#pragma once

#include "platform/Runnable.h"
#include "platform/Thread.h"

class ThreadFactory {
public:
    // A thread bound to runnable, not yet started; the caller owns it. The
    // name only documents the caller's intent.
    static Thread* newThread(Runnable* runnable, const char* name);
};
