#pragma once

#include "tarnsim/TarnSimAPI.h"
#include "tarnsim/TarnSimDosing.h"
#include "tarnsim/TarnSimMetadata.h"

#include <optional>
#include <string>

// The host functions tarnsim calls.
#define TARNSIM_HOST_FUNCTIONS(X)                                                                  \
    X(TarnGetVersion)                                                                              \
    X(TarnInitialize)                                                                              \
    X(TarnFinalize)                                                                                \
    X(TarnCreate)                                                                                  \
    X(TarnStartBlocking)                                                                           \
    X(TarnStop)                                                                                    \
    X(TarnGetNumberSymbols)                                                                        \
    X(TarnGetSymbolIndex)                                                                          \
    X(TarnGetSymbolName)                                                                           \
    X(TarnGetSymbolDatatype)                                                                       \
    X(TarnGetSymbolType)                                                                           \
    X(TarnGetSymbolDimensions)                                                                     \
    X(TarnSetRelativeError)                                                                        \
    X(TarnSetAbsoluteError)                                                                        \
    X(TarnGetDouble)                                                                               \
    X(TarnGetString)                                                                               \
    X(TarnSetBool)                                                                                 \
    X(TarnGetShortIndexed)                                                                         \
    X(TarnGetLongIndexed)                                                                          \
    X(TarnGetFloatIndexed)                                                                         \
    X(TarnGetDoubleIndexed)                                                                        \
    X(TarnGetBoolIndexed)                                                                          \
    X(TarnGetStringIndexed)                                                                        \
    X(TarnSetShortIndexed)                                                                         \
    X(TarnSetLongIndexed)                                                                          \
    X(TarnSetFloatIndexed)                                                                         \
    X(TarnSetDoubleIndexed)                                                                        \
    X(TarnSetBoolIndexed)                                                                          \
    X(TarnSetStringIndexed)                                                                        \
    X(TarnAddStatusCallback)                                                                       \
    X(TarnAddTickCallbackFunction)                                                                 \
    X(TarnAddExecutionStateChangeCallbackFunction)                                                 \
    X(TarnDoseAdd)

// Host functions a library built before models could declare metadata lacks;
// without them every variable shows empty metadata.
#define TARNSIM_OPTIONAL_HOST_FUNCTIONS(X)                                                         \
    X(TarnGetSymbolUnit)                                                                           \
    X(TarnGetSymbolDescription)                                                                    \
    X(TarnGetSymbolGroup)                                                                          \
    X(TarnGetGroupName)

// A model library (any built with tarnsim_add_model), loaded at run time.
// Each library keeps its symbols to itself, so that two of them never stand
// in for each other's functions. A library stays loaded for the life of the
// process: nothing it started may outlive its code.
struct HostLibrary {
#define TARNSIM_FUNCTION_POINTER(name) decltype(&::name) name = nullptr;
    TARNSIM_HOST_FUNCTIONS(TARNSIM_FUNCTION_POINTER)
    TARNSIM_OPTIONAL_HOST_FUNCTIONS(TARNSIM_FUNCTION_POINTER)
#undef TARNSIM_FUNCTION_POINTER

    // A path, or a file name the dynamic loader looks for (this program's
    // run-path first).
    static std::optional<HostLibrary> Open(const std::string& path, std::string& error);
    // The library named by --library, else $TARNSIM_LIBRARY, else the
    // methanol model's libtarnsim.so.
    static std::string Choose(const std::optional<std::string>& option);
};
