/*
 * Carries out the run command. It applies the command line's settings to the model session,
 * resolves the output variables and fits the session's communication interval to the output grid.
 * It then runs the model, streaming each output point into an OutputTable, and turns the run's
 * record into a message on standard error and an exit status. Execute calls these steps in order:
 * settings come before outputs and before the grid reads the session's start, end and interval.
 * RunStreaming fills the table whose last values Report checks, and Failure explains the end
 * through Reason and VerdictLine.
 */
#include "RunCommand.h"

#include "ExitStatus.h"
#include "InterruptWatcher.h"
#include "NumberText.h"
#include "SymbolCatalog.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <optional>
#include <strings.h>

namespace {

// Output interval used when the command line gives none.
constexpr double kDefaultEvery = 1.0;

// The verdict among the final messages: the first "Error:" line, else the last
// line (traces the method writes as it ends may follow the error).
std::string VerdictLine(const std::string& messages) {
    // Example: "Warning: x\nError: step too small\ntrace" gives "Error: step too small"; with no
    // error line it gives the last line that is not blank.
    std::string last;
    size_t start = 0;
    while (start < messages.size()) {
        size_t end = messages.find('\n', start);
        if (end == std::string::npos)
            end = messages.size();
        const std::string line = messages.substr(start, end - start);
        // Case-insensitive and needs the space, so "ERROR: x" matches but "Error:x" does not.
        if (strncasecmp(line.c_str(), "error: ", 7) == 0)
            return line;
        // Empty lines and lines of spaces never become the last line.
        if (line.find_first_not_of(' ') != std::string::npos)
            last = line;
        start = end + 1;
    }
    return last;
}

bool DropPrefix(std::string& text, const char* prefix) {
    // Compared case-insensitively; on a mismatch the text is left as it was.
    const size_t length = std::strlen(prefix);
    if (strncasecmp(text.c_str(), prefix, length) != 0)
        return false;
    text.erase(0, length);
    return true;
}

// Why the run ended: the verdict of the part that gave up (the messages were
// shown as they came). Its
// "Error:" and the runtime's "the run ended at t = ...:" are dropped, as the
// sentence around the reason says both.
std::string Reason(const std::string& messages) {
    // Example: "Error: the run ended at t = 3.5: step too small" becomes ": step too small.",
    // ready to follow a sentence.
    std::string reason = VerdictLine(messages);
    DropPrefix(reason, "error: ");
    if (DropPrefix(reason, "the run ended")) {
        const size_t colon = reason.find(": ");
        // With no ": " after "the run ended", the whole rest goes and the result is empty.
        reason.erase(0, colon == std::string::npos ? reason.size() : colon + 2);
    }
    if (!reason.empty() && reason.back() != '.')
        reason += '.';
    return reason.empty() ? "" : ": " + reason;
}

} // namespace

int RunCommand::Execute() {
    std::string error;
    // Refused settings or outputs end here, before any file is created.
    if (!ApplySettings(error) || !ResolveOutputs(error))
        return CommandLine::UsageError(error);
    const OutputGrid grid(m_cl.every.value_or(kDefaultEvery));
    const double start = m_session.StartTime();
    const std::optional<double> end = m_session.EndTime();
    double interval = 0;
    if (!grid.RunInterval(m_session.CommInterval(), start, end, interval, error))
        return CommandLine::UsageError(error);
    // A shorter interval from the grid replaces the session's, so every grid point is an output
    // point.
    if (interval != m_session.CommInterval())
        m_session.SetCommInterval(interval);
    OutputTable table(m_labels, grid.TimeDecimals({start, end.value_or(NAN)}), !m_cl.quiet);
    // The CSV file is created before the run, so an unwritable path is a usage error.
    if (m_cl.csvFile && !table.OpenCsv(*m_cl.csvFile, error))
        return CommandLine::UsageError(error);
    if (m_cl.units)
        LabelCsvWithUnits(table);
    m_session.MuteMessages(m_cl.quiet);
    table.WriteHeader();
    const Outcome outcome = RunStreaming(grid, table);
    // Close sets the error only on failure, so empty means the file is complete.
    std::string writeError; // set only when the file could not be written
    table.Close(writeError);
    return Report(outcome, table.LastValues(), writeError);
}

void RunCommand::LabelCsvWithUnits(OutputTable& table) const {
    const SymbolCatalog catalog(m_session.Api());
    std::vector<std::string> labels;
    // m_labels and m_outputs are filled together by ResolveOutputs, so index k names the same
    // variable in both.
    for (size_t k = 0; k < m_outputs.size(); ++k)
        labels.push_back(catalog.WithUnit(m_labels[k], m_outputs[k].var));
    table.SetCsvLabels(catalog.WithUnit("time", m_session.TimeVar()), std::move(labels));
}

RunCommand::Outcome RunCommand::RunStreaming(const OutputGrid& grid, OutputTable& table) {
    // The first and the last point of the run are always rows, on the grid or not.
    struct Row {
        double time;
        std::vector<double> values;
    };
    // The newest point off the grid, not yet written; it becomes a row only if no later row
    // follows.
    std::optional<Row> last;
    std::optional<double> ticked;
    auto onOutput = [&](double t) {
        // The end of a run repeats its last output point.
        if (ticked && t <= *ticked)
            return;
        ticked = t;
        Row row{t, ReadOutputs()};
        if (grid.Contains(t)) {
            // Writing a grid row drops the pending off-grid point, since a later row now follows
            // it.
            table.AddRow(grid.Snap(t), row.values);
            last.reset();
        } else if (table.Empty()) {
            // The first point is written at once, on the grid or not.
            table.AddRow(t, row.values);
        } else {
            last = std::move(row);
        }
        // With nowhere left to write, the run ends as if interrupted.
        if (table.OutputClosed() && !table.HasCsv())
            m_session.Stop();
    };
    Outcome outcome;
    {
        // The watcher exists only during the run, so Ctrl-C stops the session only while it runs.
        InterruptWatcher watcher([this] { m_session.Stop(); });
        outcome.record = m_session.Run(onOutput, [&](const std::string& text) { Warn(text); });
        outcome.outputClosed = table.OutputClosed() && !table.HasCsv();
        // A closed output with no CSV counts as an interrupt as well.
        outcome.interrupted = watcher.Interrupted() || outcome.outputClosed;
    }
    // Example: every 1, end 2.5: rows at 0, 1, 2, then 2.5 from here after the run; a run stopped
    // between grid points gets its stopping point here.
    if (last && (table.Empty() || last->time > table.LastTime()))
        table.AddRow(last->time, last->values);
    return outcome;
}

int RunCommand::Report(const Outcome& outcome, const std::vector<double>& lastValues,
                       const std::string& writeError) const {
    const double t = m_session.Time();
    // Only an interruption without an execution error skips the failure check.
    if (outcome.record.execError || !outcome.interrupted) {
        const std::string failure = Failure(outcome.record, t, lastValues);
        if (!failure.empty()) {
            std::fprintf(stderr, "tarnsim: %s\n", failure.c_str());
            return ExitRunFailed;
        }
    }
    // Checks go in order: failure, file error, closed output, interrupt, then completion.
    if (!writeError.empty()) {
        std::fprintf(stderr, "tarnsim: %s\n", writeError.c_str());
        return ExitRunFailed;
    }
    if (outcome.outputClosed) {
        std::fprintf(stderr, "tarnsim: standard output closed at t = %s\n", NumberText(t).c_str());
        return ExitInterrupted;
    }
    if (outcome.interrupted) {
        std::fprintf(stderr, "tarnsim: interrupted at t = %s\n", NumberText(t).c_str());
        return ExitInterrupted;
    }
    return ExitCompleted;
}

bool RunCommand::ApplySettings(std::string& error) {
    // Each setting is applied in turn; the first refusal returns with its error.
    if (m_cl.algorithm && !m_session.SetAlgorithm(*m_cl.algorithm, error))
        return false;
    if (m_cl.endTime && !m_session.SetEndTime(*m_cl.endTime, error))
        return false;
    for (const CommandLine::Assignment& a : m_cl.assignments) {
        if (!m_session.Assign(a, m_cl.allowNonFinite, error))
            return false;
    }
    for (const CommandLine::Tolerance& tolerance : m_cl.relativeErrors) {
        if (!m_session.SetTolerance(true, tolerance, error))
            return false;
    }
    for (const CommandLine::Tolerance& tolerance : m_cl.absoluteErrors) {
        if (!m_session.SetTolerance(false, tolerance, error))
            return false;
    }
    for (const DoseRecord& dose : m_cl.doses) {
        if (!m_session.AddDose(dose, error))
            return false;
    }
    // Statistics only on request; a value the user gave the switch stands.
    if (m_cl.stats || !m_session.WasAssigned("wesitg"))
        m_session.SetStatistics(m_cl.stats);
    // The combined settings are checked only after all were applied.
    return m_session.CheckSettings(error);
}

bool RunCommand::ResolveOutputs(std::string& error) {
    for (const std::string& name :
         m_cl.outputs.empty() ? m_session.DefaultOutputs() : m_cl.outputs) {
        std::optional<ModelSession::VarRef> ref = m_session.Resolve(name, error);
        // The outputs resolved before a failing name stay in m_outputs.
        if (!ref)
            return false;
        m_outputs.push_back(*ref);
        m_labels.push_back(ref->label);
    }
    return true;
}

std::vector<double> RunCommand::ReadOutputs() const {
    std::vector<double> values;
    values.reserve(m_outputs.size());
    // Values follow m_outputs' order, matching the table's labels.
    for (const ModelSession::VarRef& ref : m_outputs)
        values.push_back(m_session.ReadNumber(ref));
    return values;
}

std::string RunCommand::Failure(const ModelSession::RunRecord& record, double t,
                                const std::vector<double>& lastValues) const {
    const std::string reason = Reason(record.finalMessages);
    // A verdict that tells the time and the run's fate is the whole sentence.
    if (reason.rfind(": the run ", 0) == 0)
        return reason.substr(2);
    if (record.execError)
        return "the run failed at t = " + NumberText(t) + reason;
    const std::optional<double> end = m_session.EndTime();
    // Short of the end only beyond 1e-12 times the larger of |end| and the interval; end 10,
    // interval 0.1 gives a margin of 1e-11.
    if (end && t < *end - 1e-12 * std::max(std::fabs(*end), m_session.CommInterval()))
        return "the run stopped at t = " + NumberText(t) + ", before its end time " +
               NumberText(*end) + reason;
    // A run that reached its end still fails when an output ends NaN or infinite; the first such
    // output is named.
    for (size_t k = 0; k < lastValues.size(); ++k) {
        if (!std::isfinite(lastValues[k]))
            return "the run ended with " + m_labels[k] + " = " + NumberText(lastValues[k]) +
                   " at t = " + NumberText(t);
    }
    return "";
}

void RunCommand::Warn(const std::string& text) const {
    // Quiet silences warnings as well as the table.
    if (!m_cl.quiet)
        std::fprintf(stderr, "tarnsim: warning: %s\n", text.c_str());
}
