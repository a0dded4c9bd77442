#pragma once

// Holds a flag true for a scope; model code that throws must not leave it set.
class FlagScope {
public:
    explicit FlagScope(bool* flag) : m_flag(flag) {
        if (m_flag != nullptr)
            *m_flag = true;
    }
    ~FlagScope() {
        if (m_flag != nullptr)
            *m_flag = false;
    }
    FlagScope(const FlagScope&) = delete;
    FlagScope& operator=(const FlagScope&) = delete;

private:
    bool* m_flag;
};
