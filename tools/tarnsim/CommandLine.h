#pragma once

#include "DoseRecord.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// What the user asked for on the command line.
struct CommandLine {
    enum class Command { Run, List, Describe, Help, Version };

    struct Assignment {
        std::string name;                 // as written, e.g. "drp"
        std::vector<uint32_t> subscripts; // empty for a whole scalar
        std::string value;
    };

    // A tolerance for every state (empty state) or for one.
    struct Tolerance {
        std::string state;
        double value = 0;
    };

    Command command = Command::Help;
    std::vector<Assignment> assignments;
    std::optional<std::string> algorithm;
    std::optional<double> endTime;
    std::optional<double> every;
    std::vector<std::string> outputs;
    std::optional<std::string> csvFile;
    std::vector<Tolerance> relativeErrors;
    std::vector<Tolerance> absoluteErrors;
    std::vector<DoseRecord> doses;
    bool allowNonFinite = false;
    bool stats = false;
    bool quiet = false;
    std::string pattern; // for list
    bool all = false;    // list: internal variables too
    std::string name;    // for describe
    bool units = false;  // run: units in the CSV header
    std::optional<std::string> library;

    // Parses argv; on a usage error returns nothing and sets error.
    static std::optional<CommandLine> Parse(int argc, char** argv, std::string& error);
    static const char* Usage();
    // A whole text as a decimal number, inf and nan included (whether a
    // non-finite value is allowed is the caller's decision).
    static bool ParseNumber(const std::string& text, double& out);
    // true, false (letter case ignored), 1 or 0.
    static bool ParseBool(const std::string& text, bool& out);
    // Says what was wrong and where to look, and gives the usage exit status.
    static int UsageError(const std::string& error);
    // "name", "name(i,j)" or "name[i]": the name and the subscripts.
    static bool ParseTarget(const std::string& text, std::string& name,
                            std::vector<uint32_t>& subscripts, std::string& error);
};
