/* Loading a model library, its symbol table, and the defaults a new model starts from. */
#include "registry.h"
#include "tarnsim.h"

#include <dlfcn.h>
#include <limits.h>
#include <math.h>
#include <stdlib.h>
#include <string.h>

/* A library must report exactly this value; any other is refused at load. */
#define TARN_INTERFACE_VERSION 65536

/* Every library loaded by this process; they stay loaded, as R may hold their models. */
static TarnLibrary* g_libraries = NULL;

/* Resolves one host function. The unevaluated assignment checks the member's
   type against the header's prototype without referring to the symbol. */
#define TARN_BIND(name)                                                                            \
    do {                                                                                           \
        (void)sizeof(api->name = name);                                                            \
        void* address = dlsym(handle, #name);                                                      \
        if (address == NULL)                                                                       \
            return #name;                                                                          \
        memcpy(&api->name, &address, sizeof address);                                              \
    } while (0)

/* Resolves a host function the library may lack; NULL then. */
#define TARN_BIND_OPTIONAL(name)                                                                   \
    do {                                                                                           \
        (void)sizeof(api->name = name);                                                            \
        void* address = dlsym(handle, #name);                                                      \
        memcpy(&api->name, &address, sizeof address);                                              \
    } while (0)

/* Returns NULL when every required function is found, otherwise the name of the first missing one
   in this order, which tarnsim_load puts in its error. Optional entries are left NULL when absent. */
static const char* bind_api(void* handle, TarnApi* api) {
    TARN_BIND(TarnGetVersion);
    TARN_BIND(TarnInitialize);
    TARN_BIND(TarnCreate);
    TARN_BIND(TarnDestroy);
    TARN_BIND(TarnStartBlocking);
    TARN_BIND(TarnContinueBlocking);
    TARN_BIND(TarnStop);
    TARN_BIND(TarnGetNumberSymbols);
    TARN_BIND(TarnGetSymbolInfo);
    TARN_BIND(TarnGetSymbolValueIndexed);
    TARN_BIND(TarnSetSymbolValueIndexed);
    TARN_BIND(TarnSetRelativeError);
    TARN_BIND(TarnSetAbsoluteError);
    TARN_BIND(TarnGetRelativeError);
    TARN_BIND(TarnGetAbsoluteError);
    TARN_BIND(TarnAddStatusCallback);
    TARN_BIND(TarnAddTickCallbackFunction);
    TARN_BIND(TarnAddExecutionStateChangeCallbackFunction);
    TARN_BIND_OPTIONAL(TarnGetSymbolUnit);
    TARN_BIND_OPTIONAL(TarnGetSymbolDescription);
    TARN_BIND_OPTIONAL(TarnGetSymbolGroup);
    TARN_BIND_OPTIONAL(TarnGetGroupName);
    TARN_BIND_OPTIONAL(TarnDoseAdd);
    TARN_BIND_OPTIONAL(TarnDoseClear);
    TARN_BIND_OPTIONAL(TarnDoseGetNumberScheduled);
    TARN_BIND_OPTIONAL(TarnDoseGetNumberGiven);
    TARN_BIND_OPTIONAL(TarnDoseGetGiven);
    return NULL;
}

TarnLibrary* tarn_library(SEXP pointer) {
    if (TYPEOF(pointer) != EXTPTRSXP || R_ExternalPtrTag(pointer) != install("tarnsim_library"))
        error("not a tarnsim model library");
    TarnLibrary* library = R_ExternalPtrAddr(pointer);
    /* An external pointer restored in a new R session has a NULL address, which is what this
       reports. */
    if (library == NULL)
        error("the model library is not loaded in this R session");
    return library;
}

SEXP tarnsim_default_library(void) {
#ifdef TARNSIM_DEFAULT_LIBRARY
    return mkString(TARNSIM_DEFAULT_LIBRARY);
#else
    return R_NilValue;
#endif
}

SEXP tarnsim_load(SEXP path) {
    if (!isString(path) || LENGTH(path) != 1 || STRING_ELT(path, 0) == NA_STRING)
        error("the library path must be one string");
    const char* file = translateChar(STRING_ELT(path, 0));
    /* RTLD_NOW resolves every symbol here, so unresolved references fail at load; RTLD_LOCAL keeps
       each library's Tarn* names out of the global namespace, so two model libraries do not clash. */
    void* handle = dlopen(file, RTLD_NOW | RTLD_LOCAL);
    if (handle == NULL)
        error("cannot load the model library: %s", dlerror());
    /* dlopen returns the same handle for a library already loaded, so the handle identifies it,
       and the existing record with its defaults is reused. */
    for (TarnLibrary* known = g_libraries; known != NULL; known = known->next) {
        if (known->handle == handle) {
            dlclose(handle); /* the extra reference this dlopen took */
            return R_MakeExternalPtr(known, install("tarnsim_library"), R_NilValue);
        }
    }
    TarnApi api;
    const char* missing = bind_api(handle, &api);
    /* Every failure closes the handle before error(), which does not return, so the handle is not
       left open. */
    if (missing != NULL) {
        dlclose(handle);
        error("%s is not a tarnsim model library: it has no function %s", file, missing);
    }
    /* The version is checked before anything is allocated, and the table is copied into the record
       only afterwards. */
    const int32_t version = api.TarnGetVersion();
    if (version != TARN_INTERFACE_VERSION) {
        dlclose(handle);
        error("%s has host interface version %d, not %d", file, (int)version,
              TARN_INTERFACE_VERSION);
    }
    TarnLibrary* library = calloc(1, sizeof *library);
    if (library == NULL) {
        dlclose(handle);
        error("out of memory loading %s", file);
    }
    library->handle = handle;
    library->api = api;
    /* TarnInitialize is called once per library, before the symbol count is read. */
    api.TarnInitialize();
    library->numSymbols = api.TarnGetNumberSymbols();
    /* New libraries are prepended, and none are ever removed from the list. */
    library->next = g_libraries;
    g_libraries = library;
    return R_MakeExternalPtr(library, install("tarnsim_library"), R_NilValue);
}

static int symbol_info(const TarnLibrary* library, uint32_t var, TarnSymbolInfo* info) {
    return library->api.TarnGetSymbolInfo(var, info);
}

static SEXP text_or_empty(const char* text) {
    /* A NULL text becomes the empty string; all text is marked UTF-8. */
    return mkCharCE(text != NULL ? text : "", CE_UTF8);
}

/* A variable's unit, description and group name into row k of the three columns. */
static void symbol_meaning(const TarnApi* api, uint32_t var, R_xlen_t k, SEXP units,
                           SEXP descriptions, SEXP groups) {
    /* The four descriptive functions are used all or none: when any is missing, unit and
       description are empty and the group is "unspecified", as it also is when a group has no
       name. */
    const int described = api->TarnGetSymbolUnit != NULL && api->TarnGetSymbolDescription != NULL &&
                          api->TarnGetSymbolGroup != NULL && api->TarnGetGroupName != NULL;
    SET_STRING_ELT(units, k, text_or_empty(described ? api->TarnGetSymbolUnit(var) : NULL));
    SET_STRING_ELT(descriptions, k,
                   text_or_empty(described ? api->TarnGetSymbolDescription(var) : NULL));
    const char* group = described ? api->TarnGetGroupName(api->TarnGetSymbolGroup(var)) : NULL;
    SET_STRING_ELT(groups, k, text_or_empty(group != NULL ? group : "unspecified"));
}

SEXP tarnsim_symbols(SEXP pointer) {
    TarnLibrary* library = tarn_library(pointer);
    /* Symbols are numbered from 1, so row k describes variable k + 1. */
    const R_xlen_t n = library->numSymbols;
    const char* fields[] = {"name", "datatype",    "kind",  "dims", "elementLength",
                            "unit", "description", "group", ""};
    SEXP result = PROTECT(mkNamed(VECSXP, fields));
    SEXP names = allocVector(STRSXP, n);
    SET_VECTOR_ELT(result, 0, names);
    SEXP datatypes = allocVector(INTSXP, n);
    SET_VECTOR_ELT(result, 1, datatypes);
    SEXP kinds = allocVector(INTSXP, n);
    SET_VECTOR_ELT(result, 2, kinds);
    SEXP dims = allocVector(VECSXP, n);
    SET_VECTOR_ELT(result, 3, dims);
    SEXP lengths = allocVector(INTSXP, n);
    SET_VECTOR_ELT(result, 4, lengths);
    SEXP units = allocVector(STRSXP, n);
    SET_VECTOR_ELT(result, 5, units);
    SEXP descriptions = allocVector(STRSXP, n);
    SET_VECTOR_ELT(result, 6, descriptions);
    SEXP groups = allocVector(STRSXP, n);
    SET_VECTOR_ELT(result, 7, groups);
    for (R_xlen_t k = 0; k < n; ++k) {
        symbol_meaning(&library->api, (uint32_t)(k + 1), k, units, descriptions, groups);
        TarnSymbolInfo info;
        /* An unreadable or unnamed symbol, or one with more than six dimensions, keeps its row
           with an NA name, an invalid datatype and no extents, so row numbers stay aligned with
           symbol numbers. */
        if (!symbol_info(library, (uint32_t)(k + 1), &info) || info.name == NULL ||
            info.numDimensions > 6) {
            SET_STRING_ELT(names, k, NA_STRING);
            INTEGER(datatypes)[k] = TarnDatatypeInvalid;
            INTEGER(kinds)[k] = NA_INTEGER;
            INTEGER(lengths)[k] = 0;
            SET_VECTOR_ELT(dims, k, allocVector(INTSXP, 0));
            continue;
        }
        SET_STRING_ELT(names, k, mkCharCE(info.name, CE_UTF8));
        INTEGER(datatypes)[k] = (int)info.datatype;
        INTEGER(kinds)[k] = (int)info.symbolType;
        /* Element lengths above INT_MAX are clamped to INT_MAX. */
        INTEGER(lengths)[k] = info.elementLength > INT_MAX ? INT_MAX : (int)info.elementLength;
        SEXP extents = allocVector(INTSXP, info.numDimensions);
        SET_VECTOR_ELT(dims, k, extents);
        for (uint32_t d = 0; d < info.numDimensions; ++d) {
            /* A single extent beyond INT_MAX aborts the whole listing. */
            if (info.dimensions[d] > INT_MAX)
                error("variable %s has an extent too large for R", info.name);
            INTEGER(extents)[d] = (int)info.dimensions[d];
        }
    }
    UNPROTECT(1);
    return result;
}

size_t tarn_element_count(const uint32_t dimensions[6]) {
    /* The extent list ends at its first 0, and a scalar with all zeros counts as one element; {3,
       4, 0, ...} gives 12. */
    size_t count = 1;
    for (int d = 0; d < 6 && dimensions[d] != 0; ++d)
        count *= dimensions[d];
    return count;
}

int tarn_next_subscripts(uint32_t subscripts[6], const uint32_t dimensions[6]) {
    /* An odometer with the first dimension fastest. For extents {2, 3} it steps from {1, 1} to {2,
       1}, {1, 2}, {2, 2}, {1, 3}, {2, 3}, then resets to {1, 1} and returns 0. */
    for (int d = 0; d < 6 && dimensions[d] != 0; ++d) {
        if (subscripts[d] < dimensions[d]) {
            ++subscripts[d];
            return 1;
        }
        subscripts[d] = 1;
    }
    return 0;
}

static void first_subscripts(uint32_t subscripts[6], const uint32_t dimensions[6]) {
    /* Subscripts are 1-based and unused dimensions stay 0, so a scalar's all-zero subscripts are
       visited once by the do-while. */
    for (int d = 0; d < 6; ++d)
        subscripts[d] = dimensions[d] != 0 ? 1 : 0;
}

/* The run flags and the instance number belong to the runtime. */
static int restorable(const TarnSymbolInfo* info) {
    /* Symbol type 12, datatypes ordered after TarnDatatypeString, and strings of element length 0
       are not saved. */
    return info->symbolType != 12 && info->datatype <= TarnDatatypeString &&
           !(info->datatype == TarnDatatypeString && info->elementLength == 0);
}

static void free_defaults(TarnSavedElement* saved, size_t count) {
    for (size_t k = 0; k < count; ++k)
        free(saved[k].text);
    free(saved);
}

static char* copy_text(const char* text, uint32_t room) {
    /* strnlen is bounded by the element length, so at most room bytes are copied even without a
       terminator; NULL copies as empty. */
    const size_t length = text != NULL ? strnlen(text, room) : 0;
    char* copy = malloc(length + 1);
    if (copy != NULL) {
        if (length > 0)
            memcpy(copy, text, length);
        copy[length] = 0;
    }
    return copy;
}

void tarn_capture_defaults(TarnLibrary* library, uint32_t index) {
    const TarnApi* api = &library->api;
    /* The first pass counts elements so that the second fills an array of exactly that size. */
    size_t total = 0;
    for (uint32_t var = 1; var <= library->numSymbols; ++var) {
        TarnSymbolInfo info;
        if (symbol_info(library, var, &info) && restorable(&info))
            total += tarn_element_count(info.dimensions);
    }
    /* At least one record is allocated, so a library with nothing to save is not mistaken for an
       allocation failure. */
    TarnSavedElement* saved = calloc(total > 0 ? total : 1, sizeof *saved);
    /* Tolerances are indexed by variable number, with slot 0 unused; NaN marks variables whose
       information could not be read, which restore skips. */
    double* relative = calloc(library->numSymbols + 1, sizeof *relative);
    double* absolute = calloc(library->numSymbols + 1, sizeof *absolute);
    if (saved == NULL || relative == NULL || absolute == NULL) {
        free(saved);
        free(relative);
        free(absolute);
        error("out of memory saving the model's defaults");
    }
    size_t count = 0;
    for (uint32_t var = 0; var <= library->numSymbols; ++var)
        relative[var] = NAN;
    for (uint32_t var = 1; var <= library->numSymbols; ++var) {
        TarnSymbolInfo info;
        if (!symbol_info(library, var, &info))
            continue;
        /* Tolerances are recorded for every readable symbol, including ones whose values are not
           saved. */
        relative[var] = api->TarnGetRelativeError(0, var);
        absolute[var] = api->TarnGetAbsoluteError(0, var);
        if (!restorable(&info))
            continue;
        uint32_t subscripts[6];
        first_subscripts(subscripts, info.dimensions);
        do {
            TarnSavedElement* element = &saved[count++];
            element->var = var;
            element->datatype = info.datatype;
            memcpy(element->subscripts, subscripts, sizeof subscripts);
            uint32_t datatype = 0;
            /* A string value carries only a pointer, so its text is copied at once into memory
               owned by the saved record. */
            api->TarnGetSymbolValueIndexed(index, var, &datatype, &element->value, subscripts);
            if (info.datatype == TarnDatatypeString) {
                element->text = copy_text(element->value.stringValue, info.elementLength);
                if (element->text == NULL) {
                    /* On failure every record saved so far is freed along with both tolerance
                       arrays. */
                    free_defaults(saved, count);
                    free(relative);
                    free(absolute);
                    error("out of memory saving the model's defaults");
                }
            }
        } while (tarn_next_subscripts(subscripts, info.dimensions));
    }
    /* Nothing is published until the capture is complete, and defaultsCaptured is set last, so a
       failed capture is retried by the next model created. */
    library->defaults = saved;
    library->numDefaults = count;
    library->relativeErrors = relative;
    library->absoluteErrors = absolute;
    library->defaultsCaptured = 1;
}

void tarn_restore_defaults(TarnLibrary* library, uint32_t index) {
    const TarnApi* api = &library->api;
    for (size_t k = 0; k < library->numDefaults; ++k) {
        const TarnSavedElement* element = &library->defaults[k];
        TarnSymbolValue value = element->value;
        /* Strings are set from the saved copy rather than the pointer captured with the value. */
        if (element->text != NULL)
            value.stringValue = element->text;
        api->TarnSetSymbolValueIndexed(index, element->var, element->datatype, &value,
                                       element->subscripts);
    }
    for (uint32_t var = 1; var <= library->numSymbols; ++var) {
        if (isnan(library->relativeErrors[var]))
            continue; /* not a variable the library described */
        api->TarnSetRelativeError(index, var, library->relativeErrors[var]);
        api->TarnSetAbsoluteError(index, var, library->absoluteErrors[var]);
    }
}
