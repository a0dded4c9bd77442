/*
 * Reads and writes the instance's run flags in the model's control block through SharedFlag,
 * because host threads write them while the model runs. Without a bound control block every getter
 * returns false and every setter does nothing.
 */
#include "runtime/SystemInstance.h"

#include "platform/SharedFlag.h"
#include "solver/OdeSolver.h"

SystemInstance::SystemInstance() = default;
// Here, where the driver's type is complete.
SystemInstance::~SystemInstance() = default;

bool SystemInstance::GetStopFlag() const {
    const bool* flag = Control<bool>(CtlZzstopflag);
    return flag != nullptr && SharedFlag::Load(flag);
}

void SystemInstance::SetStopFlag(bool value) const {
    if (bool* flag = Control<bool>(CtlZzstopflag))
        SharedFlag::Store(flag, value);
}

bool SystemInstance::GetStepStop() const {
    const bool* flag = Control<bool>(CtlZzstepstop);
    return flag != nullptr && SharedFlag::Load(flag);
}

void SystemInstance::SetStepStop(bool value) const {
    if (bool* flag = Control<bool>(CtlZzstepstop))
        SharedFlag::Store(flag, value);
}

// Only one byte of the long is read and written, and any nonzero byte counts as set.
bool SystemInstance::GetContinuation() const {
    const void* flag = Control<void>(CtlZzicon);
    return flag != nullptr && SharedFlag::LoadByte(flag) != 0;
}

void SystemInstance::SetContinuation(bool value) const {
    if (void* flag = Control<void>(CtlZzicon))
        SharedFlag::StoreByte(flag, value ? 1 : 0);
}
