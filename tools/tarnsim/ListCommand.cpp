/*
 * Prints the model's variables as a table of fixed-width columns, or one variable as labelled
 * lines. Names come from the host library, descriptions and types from a SymbolCatalog, and
 * current values from the session. Both commands return ExitCompleted after printing, and Describe
 * returns a usage error for an unknown name.
 */
#include "ListCommand.h"

#include "CommandLine.h"
#include "ExitStatus.h"
#include "SymbolCatalog.h"

#include <cstdio>
#include <fnmatch.h>

namespace {

// A line without the spaces that padding leaves when the last columns are empty.
void PrintLine(std::string line) {
    // When the line is all spaces, find_last_not_of gives npos and npos + 1 wraps to 0, so the
    // whole line is erased.
    line.erase(line.find_last_not_of(' ') + 1);
    std::printf("%s\n", line.c_str());
}

std::string Format(const char* format, auto... arguments) {
    // The first call, with no buffer, only measures the text; the second writes size characters
    // plus the terminator, which lands in the string's own terminating slot.
    const int size = std::snprintf(nullptr, 0, format, arguments...);
    std::string text(static_cast<size_t>(size), '\0');
    std::snprintf(text.data(), text.size() + 1, format, arguments...);
    return text;
}

constexpr const char* kRow = "%5s  %-14s %-7s %-13s %-6s %-14s %-10s %s";

} // namespace

int ListCommand::List(const std::string& pattern, bool all) const {
    const HostLibrary& api = m_session.Api();
    const SymbolCatalog catalog(api);
    PrintLine(Format(kRow, "#", "name", "type", "kind", "dims", "value", "unit", "description"));
    // Variables are numbered from 1 up to and including the count.
    for (uint32_t var = 1; var <= api.TarnGetNumberSymbols(); ++var) {
        const char* name = api.TarnGetSymbolName(var);
        // Matching ignores case, so "CL*" also lists "cl"; the pattern is checked before the
        // internal filter.
        if (!pattern.empty() && fnmatch(pattern.c_str(), name, FNM_CASEFOLD) != 0)
            continue;
        if (!all && catalog.IsInternal(var))
            continue;
        PrintLine(Format(kRow, std::to_string(var).c_str(), name, catalog.DatatypeName(var),
                         catalog.KindName(var), catalog.Shape(var).c_str(),
                         m_session.DescribeValue(var).c_str(), catalog.Unit(var).c_str(),
                         catalog.Description(var).c_str()));
    }
    return ExitCompleted;
}

int ListCommand::Describe(const std::string& name) const {
    const HostLibrary& api = m_session.Api();
    const uint32_t var = api.TarnGetSymbolIndex(name.c_str());
    // 0 is what the library returns for a name it does not know.
    if (var == 0)
        return CommandLine::UsageError("the model has no variable '" + name + "'");
    const SymbolCatalog catalog(api);
    auto field = [](const char* label, const std::string& text) {
        // An empty text shows as "-", so every label keeps a value column.
        std::printf("%-12s %s\n", label, text.empty() ? "-" : text.c_str());
    };
    field("name:", api.TarnGetSymbolName(var));
    field("number:", std::to_string(var));
    field("description:", catalog.Description(var));
    field("unit:", catalog.Unit(var));
    field("group:", catalog.GroupName(var));
    field("datatype:", catalog.DatatypeName(var));
    field("kind:", catalog.KindName(var));
    field("dimensions:", catalog.Shape(var));
    field("value:", m_session.DescribeValue(var));
    return ExitCompleted;
}
