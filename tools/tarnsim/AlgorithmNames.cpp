/*
 * Builds the table of algorithms from the shared definition file through an X-macro, keeping each
 * row's code, name and kind. The lookups scan the table linearly. Placeholder rows are never
 * named, matched or listed.
 */
#include "AlgorithmNames.h"

#include <algorithm>
#include <strings.h>

namespace {

enum class Kind { Fixed, Variable, Library, Placeholder };

struct Algorithm {
    int32_t code;
    const char* name;
    Kind kind;
};

constexpr Algorithm kTable[] = {
#define TARNSIM_ALGORITHM(code, enumerator, name, kind, stepRule, type) {code, name, Kind::kind},
#include "IntegrationAlgorithms.def"
#undef TARNSIM_ALGORITHM
};

bool Choosable(const Algorithm& a) {
    return a.kind != Kind::Placeholder;
}

} // namespace

std::optional<int32_t> AlgorithmNames::Code(const std::string& text) {
    for (const Algorithm& a : kTable) {
        // A row matches its name with letter case ignored, or the exact decimal text of its code.
        // So "2" matches but "02" or " 2" do not, and the first matching row wins.
        if (Choosable(a) &&
            (strcasecmp(text.c_str(), a.name) == 0 || text == std::to_string(a.code)))
            return a.code;
    }
    return std::nullopt;
}

std::string AlgorithmNames::Name(long code) {
    for (const Algorithm& a : kTable) {
        if (Choosable(a) && a.code == code)
            return a.name;
    }
    // A code without a choosable row is still named, for example "ialg 99", so callers always get
    // text to print.
    return "ialg " + std::to_string(code);
}

bool AlgorithmNames::IsFixedStep(long code) {
    // Tests the kind directly without Choosable. A placeholder row is never Fixed, so it cannot
    // answer true.
    return std::any_of(std::begin(kTable), std::end(kTable), [code](const Algorithm& a) {
        return a.code == code && a.kind == Kind::Fixed;
    });
}

std::string AlgorithmNames::List() {
    std::string list;
    // Rows come out in table order. The separator is added before every item but the first.
    for (const Algorithm& a : kTable) {
        if (!Choosable(a))
            continue;
        if (!list.empty())
            list += ", ";
        list += std::string(a.name) + " (" + std::to_string(a.code) + ")";
    }
    return list;
}
