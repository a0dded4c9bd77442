#pragma once

#include "ModelSession.h"

#include <string>

// tarnsim list and tarnsim describe: the model's variables, with what they
// mean.
class ListCommand {
public:
    explicit ListCommand(const ModelSession& session) : m_session(session) {}

    // Every variable whose name matches the shell wildcard pattern (all for
    // an empty one); internal ones only when all is set. The exit status.
    int List(const std::string& pattern, bool all) const;
    // Everything known about one variable; the exit status.
    int Describe(const std::string& name) const;

private:
    const ModelSession& m_session;
};
