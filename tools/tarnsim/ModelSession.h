#pragma once

#include "CommandLine.h"
#include "HostLibrary.h"
#include "tarnsim/TarnSimAPI.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

// A model library with one instance of its model, as the command line uses it.
class ModelSession {
public:
    // A variable, or one element of an array variable.
    struct VarRef {
        uint32_t var = 0;
        std::vector<uint32_t> subscripts;
        std::string label;
    };

    // How a run ended, as far as the library tells.
    struct RunRecord {
        bool execError = false;
        // The library's messages about the end: those after the last output
        // point for an error, else those of the last interval.
        std::string finalMessages;
    };

    explicit ModelSession(const HostLibrary& api);
    ~ModelSession();
    ModelSession(const ModelSession&) = delete;
    ModelSession& operator=(const ModelSession&) = delete;

    std::optional<VarRef> Resolve(const std::string& name, const std::vector<uint32_t>& subscripts,
                                  std::string& error) const;
    // Parses "name" or "name(i,j)".
    std::optional<VarRef> Resolve(const std::string& text, std::string& error) const;
    // Stores a value parsed by the variable's datatype and remembers it, so
    // that the run can tell when the model replaces it.
    bool Assign(const CommandLine::Assignment& assignment, bool allowNonFinite, std::string& error);
    bool SetAlgorithm(const std::string& algorithm, std::string& error);
    bool SetEndTime(double endTime, std::string& error);
    bool SetTolerance(bool relative, const CommandLine::Tolerance& tolerance, std::string& error);
    // Schedules a dose; a refusal comes back with the library's reason.
    bool AddDose(const DoseRecord& dose, std::string& error);
    // The model's switch for the integrator's end-of-run statistics.
    void SetStatistics(bool on);
    // Refuses settings a run cannot use (end time, interval, step count).
    bool CheckSettings(std::string& error) const;
    // Whether the user set the variable of that name.
    bool WasAssigned(const std::string& name) const;

    // What a run shows when no outputs are named: the methanol model's
    // concentrations and balances, or any other model's states.
    std::vector<std::string> DefaultOutputs() const;
    const HostLibrary& Api() const { return m_api; }
    uint32_t TimeVar() const { return m_timeVar; }

    double ReadNumber(const VarRef& ref) const;
    std::string DescribeValue(uint32_t var) const;
    double Time() const;
    double CommInterval() const;
    // Sets cint for the run, as the output grid needs it; not a setting of the user's.
    void SetCommInterval(double interval);
    // The model's initial time (zzticg), 0 when it has none.
    double StartTime() const;
    // The model's end time tstop, when it has one.
    std::optional<double> EndTime() const;
    // Asks the run to stop; for another thread while the run goes on.
    void Stop() const { m_api.TarnStop(m_index); }

    // Status messages go to standard error unless muted.
    void MuteMessages(bool muted) { m_muted = muted; }

    // Runs the model from its initial section to its end, calling onOutput
    // at every output point. At the first one, each assigned value that the
    // initial section replaced is reported to onReplaced.
    RunRecord Run(const std::function<void(double time)>& onOutput,
                  const std::function<void(const std::string& warning)>& onReplaced);

private:
    struct Setting {
        VarRef ref;
        std::string exact;   // the stored value, all digits
        std::string display; // as the user reads it
    };

    std::string ExactValue(const VarRef& ref) const;
    std::string DisplayValue(const VarRef& ref) const;
    uint32_t FindKind(uint32_t symbolType) const;
    void ReportReplacedSettings();

    static void OnStatus(uint32_t index, uint32_t userData, const char* text);
    static void OnTick(uint32_t index, uint32_t userData, TarnTickType type);
    static void OnState(uint32_t index, uint32_t userData, TarnExecutionState oldState,
                        TarnExecutionState newState);

    const HostLibrary& m_api;
    uint32_t m_index = 0;
    uint32_t m_timeVar = 0;
    bool m_muted = false;
    std::vector<Setting> m_settings;

    // The run in progress.
    bool m_execError = false;
    bool m_firstOutput = false;
    std::string m_messagesSinceOutput;
    std::string m_lastIntervalMessages;
    std::function<void(double)> m_onOutput;
    std::function<void(const std::string&)> m_onReplaced;
};
