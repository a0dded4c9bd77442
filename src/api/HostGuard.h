#pragma once

// No exception may cross the host interface: a host function that fails
// inside gives its neutral result.
template <typename Result, typename Body> Result HostGuard(Result neutral, Body body) {
    try {
        return body();
    } catch (...) {
        return neutral;
    }
}

template <typename Body> void HostGuard(Body body) {
    try {
        body();
    } catch (...) {
    }
}
