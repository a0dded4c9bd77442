#pragma once

#include <cstdint>

// The run settings of one instance. Every setting is a cell: a pointer that
// starts at storage inside this object and that the runtime later points at
// the model's control variable, so the model, the host, the driver and the
// integrator share one memory. A getter on a null cell returns the unbound
// default; a setter on a null cell does nothing.
class IntegratorSettings {
public:
    IntegratorSettings();
    IntegratorSettings(const IntegratorSettings&) = delete;
    IntegratorSettings& operator=(const IntegratorSettings&) = delete;
    virtual ~IntegratorSettings() = default;

    void SetDefaultValues();
    // Shares the other object's cells (not its values).
    void Copy(const IntegratorSettings* other);

    void SetCommInterval(double v) { Set(m_commInterval, v); }
    double GetCommInterval() const { return Get(m_commInterval, 0.1); }
    void SetAlgoritm(int32_t v) { Set(m_algorithm, v); }
    int32_t GetAlgoritm() const { return Get(m_algorithm, 5); }
    void SetStepsPerCint(int32_t v) { Set(m_stepsPerCint, v); }
    int32_t GetStepsPerCint() const { return Get(m_stepsPerCint, 10); }
    void SetMaxStepSize(double v) { Set(m_maxStepSize, v); }
    double GetMaxStepSize() const { return Get(m_maxStepSize, 1.0e9); }
    void SetMinStepSize(double v) { Set(m_minStepSize, v); }
    double GetMinStepSize() const { return Get(m_minStepSize, 1.0e-9); }
    void SetMinStepSizeViolation(bool v) { Set(m_minStepSizeViolation, v); }
    bool GetMinStepSizeViolation() const { return Get(m_minStepSizeViolation, false); }
    // The stop flag is written by host threads while the model runs.
    void SetStopFlag(bool v);
    bool GetStopFlag() const;
    void SetNumCommIntsPerOuput(int32_t v) { Set(m_numCommIntsPerOutput, v); }
    int32_t GetNumCommIntsPerOuput() const { return Get(m_numCommIntsPerOutput, 1); }
    void SetCurrIntegrationOrder(int32_t v) { Set(m_currIntegrationOrder, v); }
    int32_t GetCurrIntegrationOrder() const { return Get(m_currIntegrationOrder, 0); }
    void SetComputeJacobValidity(bool v) { Set(m_computeJacobValidity, v); }
    bool GetComputeJacobValidity() const { return Get(m_computeJacobValidity, true); }
    void SetCurrActualStepSize(double v) { Set(m_currActualStepSize, v); }
    double GetCurrActualStepSize() const { return Get(m_currActualStepSize, 0.0); }
    void SetDoublePrecStates(bool v) { Set(m_doublePrecStates, v); }
    bool GetDoublePrecStates() const { return Get(m_doublePrecStates, false); }
    void SetErrsBasedOnCurrState(bool v) { Set(m_errsBasedOnCurrState, v); }
    bool GetErrsBasedOnCurrState() const { return Get(m_errsBasedOnCurrState, false); }
    void SetForceExtraDerivEval(bool v) { Set(m_forceExtraDerivEval, v); }
    bool GetForceExtraDerivEval() const { return Get(m_forceExtraDerivEval, false); }
    void SetMaxIntegOrder(int32_t v) { Set(m_maxIntegOrder, v); }
    int32_t GetMaxIntegOrder() const { return Get(m_maxIntegOrder, 6); }
    void SetNoExtraEvals(bool v) { Set(m_noExtraEvals, v); }
    bool GetNoExtraEvals() const { return Get(m_noExtraEvals, false); }
    void SetJacobNonlinThresh(double v) { Set(m_jacobNonlinThresh, v); }
    double GetJacobNonlinThresh() const { return Get(m_jacobNonlinThresh, 0.2); }
    void SetTwoSidedMatrixEval(bool v) { Set(m_twoSidedMatrixEval, v); }
    bool GetTwoSidedMatrixEval() const { return Get(m_twoSidedMatrixEval, false); }
    void SetWriteEventDescription(bool v) { Set(m_writeEventDescription, v); }
    bool GetWriteEventDescription() const { return Get(m_writeEventDescription, true); }
    void SetWriteErrorSummary(bool v) { Set(m_writeErrorSummary, v); }
    bool GetWriteErrorSummary() const { return Get(m_writeErrorSummary, true); }
    void SetWriteNormalData(bool v) { Set(m_writeNormalData, v); }
    bool GetWriteNormalData() const { return Get(m_writeNormalData, false); }
    void SetWriteExtraData(bool v) { Set(m_writeExtraData, v); }
    bool GetWriteExtraData() const { return Get(m_writeExtraData, false); }
    void SetNumDebugDumps(int32_t v) { Set(m_numDebugDumps, v); }
    int32_t GetNumDebugDumps() const { return Get(m_numDebugDumps, 0); }
    void SetIndVarInitVal(double v) { Set(m_indVarInitVal, v); }
    double GetIndVarInitVal() const { return Get(m_indVarInitVal, 0.0); }
    void SetCommIntOnEvent(bool v) { Set(m_commIntOnEvent, v); }
    bool GetCommIntOnEvent() const { return Get(m_commIntOnEvent, true); }
    void SetJacUpperBandwidth(int32_t v) { Set(m_jacUpperBandwidth, v); }
    int32_t GetJacUpperBandwidth() const { return Get(m_jacUpperBandwidth, -1); }
    void SetJacLowerBandwidth(int32_t v) { Set(m_jacLowerBandwidth, v); }
    int32_t GetJacLowerBandwidth() const { return Get(m_jacLowerBandwidth, -1); }
    void SetOdepackMethodFlag(int32_t v) { Set(m_odepackMethodFlag, v); }
    int32_t GetOdepackMethodFlag() const { return Get(m_odepackMethodFlag, 222); }
    // A variant of the Gear method, off by default and bound to no model
    // variable: the factors of the iteration matrix are kept while l0 * h
    // changes little, as CVODE keeps them. Faster; results differ from the
    // default method's within the tolerances.
    void SetReuseIterationMatrix(bool v) { Set(m_reuseIterationMatrix, v); }
    bool GetReuseIterationMatrix() const { return Get(m_reuseIterationMatrix, false); }

    // The cells, public so that the runtime can bind them to model variables.
    double* m_commInterval;
    int32_t* m_algorithm;
    int32_t* m_stepsPerCint;
    double* m_maxStepSize;
    double* m_minStepSize;
    bool* m_minStepSizeViolation;
    bool* m_stopFlag;
    int32_t* m_numCommIntsPerOutput;
    int32_t* m_currIntegrationOrder;
    bool* m_computeJacobValidity;
    double* m_currActualStepSize;
    bool* m_doublePrecStates;
    bool* m_errsBasedOnCurrState;
    bool* m_forceExtraDerivEval;
    int32_t* m_maxIntegOrder;
    bool* m_noExtraEvals;
    double* m_jacobNonlinThresh;
    bool* m_twoSidedMatrixEval;
    bool* m_writeEventDescription;
    bool* m_writeErrorSummary;
    bool* m_writeNormalData;
    bool* m_writeExtraData;
    int32_t* m_numDebugDumps;
    double* m_indVarInitVal;
    bool* m_commIntOnEvent;
    int32_t* m_jacUpperBandwidth;
    int32_t* m_jacLowerBandwidth;
    int32_t* m_odepackMethodFlag;
    bool* m_reuseIterationMatrix;

    // Not a setting: the driver's marker that its last Step ended on a
    // communication point (or, with comm-interval-on-event, on an event).
    bool m_commPointReached = false;

private:
    template <typename T> static void Set(T* cell, T value) {
        if (cell != nullptr)
            *cell = value;
    }
    template <typename T> static T Get(const T* cell, T unbound) {
        return cell != nullptr ? *cell : unbound;
    }

    struct Storage {
        double commInterval, maxStepSize, minStepSize, currActualStepSize, jacobNonlinThresh,
            indVarInitVal;
        int32_t algorithm, stepsPerCint, numCommIntsPerOutput, currIntegrationOrder, maxIntegOrder,
            numDebugDumps, jacUpperBandwidth, jacLowerBandwidth, odepackMethodFlag;
        bool minStepSizeViolation, stopFlag, computeJacobValidity, doublePrecStates,
            errsBasedOnCurrState, forceExtraDerivEval, noExtraEvals, twoSidedMatrixEval,
            writeEventDescription, writeErrorSummary, writeNormalData, writeExtraData,
            commIntOnEvent, reuseIterationMatrix;
    } m_storage{};
};
