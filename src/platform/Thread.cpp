/*
 * Gives the abstract thread class its one out-of-line virtual destructor.
 */
#include "platform/Thread.h"

Thread::~Thread() = default;
