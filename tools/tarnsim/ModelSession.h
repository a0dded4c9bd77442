#pragma once

#include "CommandLine.h"
#include "tarnsim/TarnSimAPI.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

// The library with one instance of the model, as the command line uses it.
class ModelSession {
public:
    // A variable, or one element of an array variable.
    struct VarRef {
        uint32_t var = 0;
        std::vector<uint32_t> subscripts;
        std::string label;
    };

    ModelSession();
    ~ModelSession();
    ModelSession(const ModelSession&) = delete;
    ModelSession& operator=(const ModelSession&) = delete;

    std::optional<VarRef> Resolve(const std::string& name, const std::vector<uint32_t>& subscripts,
                                  std::string& error) const;
    // Parses "name" or "name(i,j)".
    std::optional<VarRef> Resolve(const std::string& text, std::string& error) const;
    bool Assign(const CommandLine::Assignment& assignment, std::string& error);
    bool SetAlgorithm(const std::string& algorithm, std::string& error);
    bool SetEndTime(double endTime, std::string& error);

    double ReadNumber(const VarRef& ref) const;
    std::string DescribeValue(uint32_t var) const;
    double Time() const;
    double CommInterval() const;

    // Runs the model from its initial section to its end, calling onOutput
    // at every output point. False when the run ended in an error.
    bool Run(const std::function<void(double time)>& onOutput);

private:
    static void OnStatus(uint32_t index, uint32_t userData, const char* text);
    static void OnTick(uint32_t index, uint32_t userData, TarnTickType type);
    static void OnState(uint32_t index, uint32_t userData, TarnExecutionState oldState,
                        TarnExecutionState newState);

    uint32_t m_index = 0;
    uint32_t m_timeVar = 0;
    bool m_failed = false;
    std::function<void(double)> m_onOutput;
};
