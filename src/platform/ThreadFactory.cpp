/*
 * Creates platform threads: each request yields an unstarted ThreadPosix that the caller owns.
 */
#include "platform/ThreadFactory.h"

#include "platform/ThreadPosix.h"

Thread* ThreadFactory::newThread(Runnable* runnable, const char*) {
    return new ThreadPosix(runnable);
}
