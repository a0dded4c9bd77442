#include "ModelSession.h"

#include "tarnsim/TarnSimAPI.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <strings.h>

namespace {

// Callbacks carry a 32-bit user value, not a pointer; one session per process.
ModelSession* g_session = nullptr;

struct AlgorithmName {
    const char* name;
    int32_t code;
};

constexpr AlgorithmName kAlgorithms[] = {
    {"adams", 1}, {"gear", 2},        {"euler", 3}, {"rk2", 4},      {"rk4", 5},    {"rkf2", 8},
    {"rkf5", 9},  {"rosenbrock", 12}, {"ab2", 13},  {"odepack", 14}, {"cvode", 15},
};

bool ParseInteger(const std::string& text, long lo, long hi, long& out) {
    if (text.empty())
        return false;
    char* end = nullptr;
    errno = 0;
    out = std::strtol(text.c_str(), &end, 10);
    return errno == 0 && *end == 0 && out >= lo && out <= hi;
}

bool ParseReal(const std::string& text, double& out) {
    if (text.empty())
        return false;
    char* end = nullptr;
    errno = 0;
    out = std::strtod(text.c_str(), &end);
    return errno == 0 && *end == 0;
}

bool ParseBool(const std::string& text, bool& out) {
    static const char* const yes[] = {"true", "1", "yes", "on", "t"};
    static const char* const no[] = {"false", "0", "no", "off", "f"};
    for (const char* y : yes) {
        if (strcasecmp(text.c_str(), y) == 0) {
            out = true;
            return true;
        }
    }
    for (const char* n : no) {
        if (strcasecmp(text.c_str(), n) == 0) {
            out = false;
            return true;
        }
    }
    return false;
}

std::string FormatNumber(double x) {
    char text[64];
    std::snprintf(text, sizeof text, "%.10g", x);
    return text;
}

} // namespace

ModelSession::ModelSession() {
    g_session = this;
    TarnInitialize();
    m_index = TarnCreate();
    TarnAddStatusCallback(m_index, 0, &OnStatus);
    TarnAddTickCallbackFunction(m_index, 0, &OnTick);
    TarnAddExecutionStateChangeCallbackFunction(m_index, 0, &OnState);
    for (uint32_t var = 1; var <= TarnGetNumberSymbols(); ++var) {
        if (TarnGetSymbolType(var) == 0) {
            m_timeVar = var;
            break;
        }
    }
}

ModelSession::~ModelSession() {
    TarnFinalize();
    g_session = nullptr;
}

std::optional<ModelSession::VarRef> ModelSession::Resolve(const std::string& name,
                                                          const std::vector<uint32_t>& subscripts,
                                                          std::string& error) const {
    const uint32_t var = TarnGetSymbolIndex(name.c_str());
    if (var == 0) {
        error = "unknown variable '" + name + "'";
        return std::nullopt;
    }
    uint32_t dims[6] = {};
    TarnGetSymbolDimensions(var, 0, dims);
    size_t rank = 0;
    while (rank < 6 && dims[rank] != 0)
        ++rank;
    VarRef ref{var, subscripts, TarnGetSymbolName(var)};
    if (subscripts.empty() && rank > 0) {
        error = "'" + name + "' is an array; give subscripts, e.g. " + name + "(1)";
        return std::nullopt;
    }
    if (!subscripts.empty()) {
        if (subscripts.size() != rank) {
            error = "'" + name + "' has " + std::to_string(rank) + " dimension(s), not " +
                    std::to_string(subscripts.size());
            return std::nullopt;
        }
        ref.label += "(";
        for (size_t k = 0; k < rank; ++k) {
            if (subscripts[k] > dims[k]) {
                error = "subscript " + std::to_string(subscripts[k]) + " of '" + name +
                        "' is beyond its extent " + std::to_string(dims[k]);
                return std::nullopt;
            }
            if (k > 0)
                ref.label += ',';
            ref.label += std::to_string(subscripts[k]);
        }
        ref.label += ")";
    }
    return ref;
}

std::optional<ModelSession::VarRef> ModelSession::Resolve(const std::string& text,
                                                          std::string& error) const {
    std::string name;
    std::vector<uint32_t> subscripts;
    if (!CommandLine::ParseTarget(text, name, subscripts, error))
        return std::nullopt;
    return Resolve(name, subscripts, error);
}

bool ModelSession::Assign(const CommandLine::Assignment& a, std::string& error) {
    std::optional<VarRef> ref = Resolve(a.name, a.subscripts, error);
    if (!ref)
        return false;
    uint32_t subscripts[6] = {};
    for (size_t k = 0; k < ref->subscripts.size(); ++k)
        subscripts[k] = ref->subscripts[k];
    const uint32_t datatype = TarnGetSymbolDatatype(ref->var);
    const std::string what = "'" + a.value + "' for " + ref->label;
    long integer = 0;
    double real = 0;
    bool logical = false;
    switch (datatype) {
    case 0:
        if (!ParseInteger(a.value, INT16_MIN, INT16_MAX, integer)) {
            error = "expected a short integer, got " + what;
            return false;
        }
        TarnSetShortIndexed(m_index, ref->var, static_cast<int32_t>(integer), subscripts);
        return true;
    case 1:
        if (!ParseInteger(a.value, INT32_MIN, INT32_MAX, integer)) {
            error = "expected an integer, got " + what;
            return false;
        }
        TarnSetLongIndexed(m_index, ref->var, static_cast<int32_t>(integer), subscripts);
        return true;
    case 3:
    case 4:
        if (!ParseReal(a.value, real)) {
            error = "expected a number, got " + what;
            return false;
        }
        if (datatype == 3)
            TarnSetFloatIndexed(m_index, ref->var, static_cast<float>(real), subscripts);
        else
            TarnSetDoubleIndexed(m_index, ref->var, real, subscripts);
        return true;
    case 5:
        if (!ParseBool(a.value, logical)) {
            error = "expected true or false, got " + what;
            return false;
        }
        TarnSetBoolIndexed(m_index, ref->var, logical ? 1 : 0, subscripts);
        return true;
    case 6:
        TarnSetStringIndexed(m_index, ref->var, a.value.c_str(), subscripts);
        return true;
    default:
        error = ref->label + " cannot be set from the command line";
        return false;
    }
}

bool ModelSession::SetAlgorithm(const std::string& algorithm, std::string& error) {
    long code = 0;
    for (const AlgorithmName& a : kAlgorithms) {
        if (strcasecmp(algorithm.c_str(), a.name) == 0)
            code = a.code;
    }
    if (code == 0 && !ParseInteger(algorithm, 1, 15, code)) {
        error = "unknown algorithm '" + algorithm + "' (see --help)";
        return false;
    }
    return Assign({"ialg", {}, std::to_string(code)}, error);
}

bool ModelSession::SetEndTime(double endTime, std::string& error) {
    if (TarnGetSymbolIndex("tstop") == 0) {
        error = "the model has no end time 'tstop'";
        return false;
    }
    char exact[32];
    std::snprintf(exact, sizeof exact, "%.17g", endTime);
    return Assign({"tstop", {}, exact}, error);
}

double ModelSession::ReadNumber(const VarRef& ref) const {
    uint32_t subscripts[6] = {};
    for (size_t k = 0; k < ref.subscripts.size(); ++k)
        subscripts[k] = ref.subscripts[k];
    switch (TarnGetSymbolDatatype(ref.var)) {
    case 0:
        return TarnGetShortIndexed(m_index, ref.var, subscripts);
    case 1:
        return TarnGetLongIndexed(m_index, ref.var, subscripts);
    case 3:
        return TarnGetFloatIndexed(m_index, ref.var, subscripts);
    case 4:
        return TarnGetDoubleIndexed(m_index, ref.var, subscripts);
    case 5:
        return TarnGetBoolIndexed(m_index, ref.var, subscripts) ? 1.0 : 0.0;
    default:
        return NAN;
    }
}

std::string ModelSession::DescribeValue(uint32_t var) const {
    uint32_t dims[6] = {};
    TarnGetSymbolDimensions(var, 0, dims);
    const uint32_t datatype = TarnGetSymbolDatatype(var);
    if (datatype == 6) {
        const char* text = TarnGetString(m_index, var);
        return text != nullptr ? "\"" + std::string(text) + "\"" : "";
    }
    if (dims[0] == 0)
        return FormatNumber(ReadNumber({var, {}, ""}));
    std::string text = "[";
    const uint32_t shown = dims[1] == 0 ? std::min<uint32_t>(dims[0], 6) : 0;
    for (uint32_t k = 1; k <= shown; ++k)
        text += (k > 1 ? ", " : "") + FormatNumber(ReadNumber({var, {k}, ""}));
    if (shown < dims[0] || dims[1] != 0)
        text += shown > 0 ? ", ..." : "...";
    return text + "]";
}

double ModelSession::Time() const {
    return TarnGetDouble(m_index, m_timeVar);
}

double ModelSession::CommInterval() const {
    return TarnGetDouble(m_index, TarnGetSymbolIndex("cint"));
}

bool ModelSession::Run(const std::function<void(double)>& onOutput) {
    m_onOutput = onOutput;
    m_failed = false;
    TarnStartBlocking(m_index);
    m_onOutput = nullptr;
    return !m_failed;
}

void ModelSession::OnStatus(uint32_t, uint32_t, const char* text) {
    const size_t length = std::strlen(text);
    if (length == 0 || (length == 1 && text[0] == ' '))
        return;
    std::fputs(text, stderr);
    if (text[length - 1] != '\n')
        std::fputc('\n', stderr);
}

void ModelSession::OnTick(uint32_t, uint32_t, TarnTickType type) {
    if (type == TickOutput && g_session != nullptr && g_session->m_onOutput)
        g_session->m_onOutput(g_session->Time());
}

void ModelSession::OnState(uint32_t, uint32_t, TarnExecutionState, TarnExecutionState newState) {
    if (newState == ExecError && g_session != nullptr)
        g_session->m_failed = true;
}
