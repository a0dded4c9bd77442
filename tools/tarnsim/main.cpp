// tarnsim: runs the model carried by libtarnsim.so from a shell.
#include "CommandLine.h"
#include "ModelSession.h"
#include "OutputTable.h"

#include "tarnsim/TarnSimAPI.h"

#include <cmath>
#include <cstdio>
#include <fnmatch.h>

namespace {

constexpr int kRunFailed = 1;
constexpr int kUsageError = 2;

int UsageError(const std::string& error) {
    std::fprintf(stderr, "tarnsim: %s\nTry 'tarnsim --help'.\n", error.c_str());
    return kUsageError;
}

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
    std::printf("%5s  %-14s %-7s %-13s %-6s %s\n", "#", "name", "type", "kind", "dims", "value");
    for (uint32_t var = 1; var <= TarnGetNumberSymbols(); ++var) {
        const char* name = TarnGetSymbolName(var);
        if (!pattern.empty() && fnmatch(pattern.c_str(), name, FNM_CASEFOLD) != 0)
            continue;
        uint32_t dims[6] = {};
        TarnGetSymbolDimensions(var, 0, dims);
        std::string shape = "-";
        for (int k = 0; k < 6 && dims[k] != 0; ++k)
            shape = (k == 0 ? "" : shape + "x") + std::to_string(dims[k]);
        std::printf("%5u  %-14s %-7s %-13s %-6s %s\n", var, name,
                    DatatypeName(TarnGetSymbolDatatype(var)),
                    SymbolTypeName(TarnGetSymbolType(var)), shape.c_str(),
                    session.DescribeValue(var).c_str());
    }
    return 0;
}

bool IsMultiple(double t, double every) {
    const double ratio = t / every;
    return std::fabs(ratio - std::round(ratio)) <= 1e-9 * std::max(1.0, std::fabs(ratio));
}

int Run(ModelSession& session, const CommandLine& cl) {
    std::string error;
    if (cl.algorithm && !session.SetAlgorithm(*cl.algorithm, error))
        return UsageError(error);
    if (cl.endTime && !session.SetEndTime(*cl.endTime, error))
        return UsageError(error);
    for (const CommandLine::Assignment& a : cl.assignments) {
        if (!session.Assign(a, error))
            return UsageError(error);
    }

    const std::vector<std::string> names =
        cl.outputs.empty() ? std::vector<std::string>{"cvb", "cl", "amet", "massbal"} : cl.outputs;
    std::vector<ModelSession::VarRef> outputs;
    std::vector<std::string> labels;
    for (const std::string& name : names) {
        std::optional<ModelSession::VarRef> ref = session.Resolve(name, error);
        if (!ref)
            return UsageError(error);
        outputs.push_back(*ref);
        labels.push_back(ref->label);
    }

    const double every = cl.every.value_or(1.0);
    const double cint = session.CommInterval();
    if (!(cint > 0) || every < cint * (1 - 1e-9) || !IsMultiple(every, cint)) {
        return UsageError("--every (" + std::to_string(every) +
                          ") must be a multiple of the communication interval cint (" +
                          std::to_string(cint) + ")");
    }

    OutputTable table(labels);
    const bool ok = session.Run([&](double t) {
        if (!IsMultiple(t, every) || (!table.Empty() && t <= table.LastTime()))
            return;
        std::vector<double> values;
        for (const ModelSession::VarRef& ref : outputs)
            values.push_back(session.ReadNumber(ref));
        table.AddRow(t, std::move(values));
    });

    if (!cl.quiet)
        table.Print(stdout);
    if (cl.csvFile && !table.WriteCsv(*cl.csvFile, error)) {
        std::fprintf(stderr, "tarnsim: %s\n", error.c_str());
        return kRunFailed;
    }
    if (!ok) {
        std::fprintf(stderr, "tarnsim: the run ended with an error (see the messages above)\n");
        return kRunFailed;
    }
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    std::string error;
    std::optional<CommandLine> cl = CommandLine::Parse(argc, argv, error);
    if (!cl)
        return UsageError(error);
    if (cl->command == CommandLine::Command::Help) {
        std::fputs(CommandLine::Usage(), stdout);
        return 0;
    }
    if (cl->command == CommandLine::Command::Version) {
        std::printf("tarnsim %s\n", TARNSIM_VERSION);
        return 0;
    }
    ModelSession session;
    if (cl->command == CommandLine::Command::List)
        return List(session, cl->pattern);
    return Run(session, *cl);
}
