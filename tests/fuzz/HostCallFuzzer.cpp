// libFuzzer entry: each input is one sequence of host calls (HostSession).
#include "HostSession.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    HostSession::Get().Play(data, size);
    return 0;
}
