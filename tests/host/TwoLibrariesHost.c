/* host_two_libraries FIRST SECOND - loads two model libraries into the
   process's global scope, in that order, and checks that the host functions
   of each run its own model and leave the other's alone. A library whose
   runtime called its own exported functions through their global names would
   reach the first library's runtime instead. Exit status 0 when all holds. */
#include <dlfcn.h>
#include <math.h>
#include <stdio.h>
#include <string.h>

#include "tarnsim/TarnSimAPI.h"

/* X-macro naming each host function the test needs. MEMBER turns every name into a field, and BIND
   looks every name up, so a name added here is both declared and bound. */
#define HOST_FUNCTIONS(X)                                                                          \
    X(TarnInitialize)                                                                              \
    X(TarnFinalize)                                                                                \
    X(TarnCreate)                                                                                  \
    X(TarnGetSymbolIndex)                                                                          \
    X(TarnGetDouble)                                                                               \
    X(TarnAddStatusCallback)                                                                       \
    X(TarnDebugStart)                                                                              \
    X(TarnDebugStop)                                                                               \
    X(TarnPreStep)                                                                                 \
    X(TarnStep)                                                                                    \
    X(TarnStepIncr)                                                                                \
    X(TarnStartBlocking)

/* A loaded library: its host functions, taken from it alone, and one instance. */
struct Library {
    /* Kept only for failure messages. */
    const char* path;
    /* Instance handle returned by TarnCreate. Load treats zero as a failed creation. */
    uint32_t index;
    /* Counted by Status. Exercise expects one refusal from a model without line information and
       none from one that has it. */
    int debugRefusals;
/* __typeof__ of the declaration from TarnSimAPI.h gives each field the exact prototype, so every
   call through it is type-checked. */
#define MEMBER(name) __typeof__(name)* name;
    HOST_FUNCTIONS(MEMBER)
#undef MEMBER
};

/* The independent variable is the first a model registers. */
enum { TimeVar = 1 };

/* Status finds its entry by the position given at registration, so slot k must be the one Load
   registered with position k. */
static struct Library libraries[2];
/* Summed over both Exercise calls; any failure makes main return 1. */
static int failures;

/* The callback's index argument is unused; position selects the library. Any text other than the
   refusal is ignored. */
static void Status(uint32_t index, uint32_t position, const char* text) {
    (void)index;
    if (strstr(text, "does not contain debugging information") != NULL)
        ++libraries[position].debugRefusals;
}

/* RTLD_GLOBAL puts each library's exports into the global scope, where the first library's names
   come first. dlsym on the handle still searches this library, so each Library holds its own
   functions. Returns 0 after printing a message on any failure. */
static int Load(struct Library* lib, const char* path, uint32_t position) {
    lib->path = path;
    void* handle = dlopen(path, RTLD_NOW | RTLD_GLOBAL);
    if (handle == NULL) {
        fprintf(stderr, "%s\n", dlerror());
        return 0;
    }
/* POSIX dlsym returns void*, so the result is stored through a void** view of the function-pointer
   field. Any missing function ends the load. */
#define BIND(name)                                                                                 \
    *(void**)&lib->name = dlsym(handle, #name);                                                    \
    if (lib->name == NULL) {                                                                       \
        fprintf(stderr, "%s: no %s\n", path, #name);                                               \
        return 0;                                                                                  \
    }
    HOST_FUNCTIONS(BIND)
#undef BIND
    lib->TarnInitialize();
    /* TarnInitialize has run just above, before the instance is created. */
    lib->index = lib->TarnCreate();
    /* The position lets Status credit refusals to the right library. */
    lib->TarnAddStatusCallback(lib->index, position, Status);
    return lib->index != 0;
}

/* Reads one double of this library's instance by variable index. */
static double Value(const struct Library* lib, uint32_t var) {
    return lib->TarnGetDouble(lib->index, var);
}

static double Time(const struct Library* lib) {
    return Value(lib, TimeVar);
}

static void Expect(int holds, const struct Library* lib, const char* what) {
    if (!holds) {
        fprintf(stderr, "FAILED %s: %s\n", lib->path, what);
        ++failures;
    }
}

/* The tolerance is relative above magnitude 1 and absolute below it. An expected value of 10
   allows 1e-8; an expected value of 0.1 allows 1e-9. */
static void ExpectTime(const struct Library* lib, double expected, const char* after) {
    const double t = Time(lib);
    if (fabs(t - expected) > 1e-9 * fmax(1.0, fabs(expected))) {
        fprintf(stderr, "FAILED %s: after %s the time is %.17g, not %.17g\n", lib->path, after, t,
                expected);
        ++failures;
    }
}

/* The other library's time is taken before any call on lib, so a call that reached the wrong
   runtime shows up as a change. */
static void Exercise(struct Library* lib, const struct Library* other) {
    const double otherTime = Time(other);

    /* The debugger looks up the model's line variables by name. */
    const int hasLineInformation = lib->TarnGetSymbolIndex("zzlinenum") != 0;
    /* A start followed at once by a stop. Exactly one refusal is expected when zzlinenum is
       absent, and zero when it is present. */
    lib->TarnDebugStart(lib->index);
    lib->TarnDebugStop(lib->index);
    Expect(lib->debugRefusals == !hasLineInformation, lib,
           "a debug start is refused exactly when the model has no line information");

    /* One TarnStep is expected to land exactly on cint, so time must start at zero. TarnStepIncr
       then adds 0.25: with cint 0.1 the time becomes 0.35. */
    const double cint = Value(lib, lib->TarnGetSymbolIndex("cint"));
    lib->TarnPreStep(lib->index);
    lib->TarnStep(lib->index);
    ExpectTime(lib, cint, "TarnStep");
    lib->TarnStepIncr(lib->index, 0.25);
    ExpectTime(lib, cint + 0.25, "TarnStepIncr");
    lib->TarnStartBlocking(lib->index);
    ExpectTime(lib, Value(lib, lib->TarnGetSymbolIndex("tstop")), "TarnStartBlocking");

    /* Exact equality: any step taken on the other instance would change its time. */
    Expect(Time(other) == otherTime, other, "its model moved while the other library ran");
}

/* Exit status is 2 for bad usage or a failed load, 1 if any expectation fails, and 0 otherwise. */
int main(int argc, char** argv) {
    if (argc != 3) {
        fprintf(stderr, "usage: %s FIRST SECOND\n", argv[0]);
        return 2;
    }
    /* The load order decides whose exports win in the global scope. */
    for (uint32_t k = 0; k < 2; ++k) {
        if (!Load(&libraries[k], argv[k + 1], k))
            return 2;
    }
    /* Each library runs in turn with the other as bystander. The second call also checks that the
       first library still reaches its own runtime after the second was loaded. */
    Exercise(&libraries[0], &libraries[1]);
    Exercise(&libraries[1], &libraries[0]);
    for (uint32_t k = 0; k < 2; ++k)
        libraries[k].TarnFinalize();
    return failures == 0 ? 0 : 1;
}
