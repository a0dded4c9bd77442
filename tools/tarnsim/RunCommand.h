#pragma once

#include "CommandLine.h"
#include "ModelSession.h"
#include "OutputGrid.h"
#include "OutputTable.h"

#include <string>
#include <vector>

// tarnsim run: applies the settings, refuses those a run cannot use, runs
// the model while streaming its rows, and tells how the run ended.
class RunCommand {
public:
    RunCommand(ModelSession& session, const CommandLine& commandLine)
        : m_session(session), m_cl(commandLine) {}

    // The exit status (ExitStatus.h).
    int Execute();

private:
    struct Outcome {
        ModelSession::RunRecord record;
        bool interrupted = false;
        // Standard output closed with no file to finish the run into.
        bool outputClosed = false;
    };

    bool ApplySettings(std::string& error);
    bool ResolveOutputs(std::string& error);
    std::vector<double> ReadOutputs() const;
    void LabelCsvWithUnits(OutputTable& table) const;
    // Runs the model, writing each row as it comes; Ctrl-C stops the run.
    Outcome RunStreaming(const OutputGrid& grid, OutputTable& table);
    // Says how the run ended; the exit status.
    int Report(const Outcome& outcome, const std::vector<double>& lastValues,
               const std::string& writeError) const;
    // Why a run that was not interrupted did not complete; empty if it did.
    std::string Failure(const ModelSession::RunRecord& record, double endTime,
                        const std::vector<double>& lastValues) const;
    void Warn(const std::string& text) const;

    ModelSession& m_session;
    const CommandLine& m_cl;
    std::vector<ModelSession::VarRef> m_outputs;
    std::vector<std::string> m_labels;
};
