#pragma once

#include <atomic>
#include <cstdint>

// One-byte flags of the model (zzstopflag and friends) that a host thread
// writes while the worker thread reads them. The model's storage stays plain;
// every access that can meet another thread goes through here.
namespace SharedFlag {

inline bool Load(const bool* flag) {
    return std::atomic_ref<bool>(*const_cast<bool*>(flag)).load(std::memory_order_acquire);
}

inline void Store(bool* flag, bool value) {
    std::atomic_ref<bool>(*flag).store(value, std::memory_order_release);
}

// Flags stored in wider integers but tested as their low byte (zzicon).
inline uint8_t LoadByte(const void* flag) {
    return std::atomic_ref<uint8_t>(*static_cast<uint8_t*>(const_cast<void*>(flag)))
        .load(std::memory_order_acquire);
}

inline void StoreByte(void* flag, uint8_t value) {
    std::atomic_ref<uint8_t>(*static_cast<uint8_t*>(flag)).store(value, std::memory_order_release);
}

} // namespace SharedFlag
