// Array transfers and fills, the string copy, and the entry points a model
// compiler may emit that need no run-time work.
#include "tarnsim/TarnSimRuntimeAPI.h"

#include <algorithm>
#include <cstring>

extern "C" {

// A negative count is a model error; it copies and fills nothing.
void xferbi(int32_t* dst, const int32_t* src, int32_t count) {
    if (count > 0)
        std::memcpy(dst, src, sizeof(int32_t) * count);
}

void xferbr(double* dst, const double* src, int32_t count) {
    if (count > 0)
        std::memcpy(dst, src, sizeof(double) * count);
}

void seti(int32_t value, int32_t* array, int32_t count) {
    if (count > 0)
        std::fill_n(array, count, value);
}

void setr(double value, double* array, int32_t count) {
    if (count > 0)
        std::fill_n(array, count, value);
}

char* zzstrcpy(char* dst, const char* src) {
    return std::strcpy(dst, src);
}

void agetr(...) {}
void ageti(...) {}
void agetl(...) {}
void agetd(...) {}
void agetc(...) {}
void aputr(...) {}
void aputi(...) {}
void aputl(...) {}
void aputd(...) {}
void aputc(...) {}
void debug(...) {}
void initd(...) {}
void listd(...) {}
void logd(...) {}
void usedbv(...) {}
void zzlnr1(...) {}
void zzscal(...) {}
void zzsmo1(...) {}
void zzhold(...) {}
void zzsmpl(...) {}
void zznita(...) {}
void zzntlg(...) {}
void zznitd(...) {}

} // extern "C"
