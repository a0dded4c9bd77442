// tarnsim: runs the model of a model library (by default the methanol model of
// libtarnsim.so) from a shell.
#include "CommandLine.h"
#include "ExitStatus.h"
#include "HostLibrary.h"
#include "ModelSession.h"
#include "RunCommand.h"

#include <csignal>
#include <cstdio>
#include <fnmatch.h>

namespace {

const char* DatatypeName(uint32_t datatype) {
    static const char* const names[] = {"short",  "long", "raw8",  "float",
                                        "double", "bool", "string"};
    return datatype < 7 ? names[datatype] : "?";
}

const char* SymbolTypeName(uint32_t symbolType) {
    static const char* const names[] = {
        "independent", "initial time", "state", "derivative", "initial cond", "variable", "cint",
        "ialg",        "nstp",         "maxt",  "mint",       "zzierr",       "system",   "option"};
    return symbolType < 14 ? names[symbolType] : "?";
}

int List(const ModelSession& session, const std::string& pattern) {
    const HostLibrary& api = session.Api();
    std::printf("%5s  %-14s %-7s %-13s %-6s %s\n", "#", "name", "type", "kind", "dims", "value");
    for (uint32_t var = 1; var <= api.TarnGetNumberSymbols(); ++var) {
        const char* name = api.TarnGetSymbolName(var);
        if (!pattern.empty() && fnmatch(pattern.c_str(), name, FNM_CASEFOLD) != 0)
            continue;
        uint32_t dims[6] = {};
        api.TarnGetSymbolDimensions(var, 0, dims);
        std::string shape = "-";
        for (int k = 0; k < 6 && dims[k] != 0; ++k)
            shape = (k == 0 ? "" : shape + "x") + std::to_string(dims[k]);
        std::printf("%5u  %-14s %-7s %-13s %-6s %s\n", var, name,
                    DatatypeName(api.TarnGetSymbolDatatype(var)),
                    SymbolTypeName(api.TarnGetSymbolType(var)), shape.c_str(),
                    session.DescribeValue(var).c_str());
    }
    return ExitCompleted;
}

} // namespace

int main(int argc, char** argv) {
    // A closed standard output must not end the process before the CSV file
    // has its rows: writes to it fail instead, and the table stops there.
    std::signal(SIGPIPE, SIG_IGN);
    if (argc < 2) {
        std::fputs(CommandLine::Usage(), stderr);
        return ExitUsage;
    }
    std::string error;
    std::optional<CommandLine> cl = CommandLine::Parse(argc, argv, error);
    if (!cl)
        return CommandLine::UsageError(error);
    if (cl->command == CommandLine::Command::Help) {
        std::fputs(CommandLine::Usage(), stdout);
        return ExitCompleted;
    }
    if (cl->command == CommandLine::Command::Version) {
        std::printf("tarnsim %s\n", TARNSIM_VERSION);
        return ExitCompleted;
    }
    const std::string path = HostLibrary::Choose(cl->library);
    std::optional<HostLibrary> library = HostLibrary::Open(path, error);
    if (!library) {
        std::fprintf(stderr, "tarnsim: %s\n", error.c_str());
        return ExitUsage;
    }
    ModelSession session(*library);
    if (cl->command == CommandLine::Command::List)
        return List(session, cl->pattern);
    return RunCommand(session, *cl).Execute();
}
