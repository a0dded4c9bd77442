// tarnsim: runs the model of a model library (by default the methanol model of
// libtarnsim.so) from a shell.
#include "CommandLine.h"
#include "ExitStatus.h"
#include "HostLibrary.h"
#include "ListCommand.h"
#include "ModelSession.h"
#include "RunCommand.h"

#include <csignal>
#include <cstdio>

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
        return ListCommand(session).List(cl->pattern, cl->all);
    if (cl->command == CommandLine::Command::Describe)
        return ListCommand(session).Describe(cl->name);
    return RunCommand(session, *cl).Execute();
}
