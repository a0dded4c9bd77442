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

    // One cell per setting: the model's control variable named beside it
    // once the runtime has bound the settings, else this object's own slot.
    struct Cells {
        double* commInterval;          // cint
        int32_t* algorithm;            // ialg
        int32_t* stepsPerCint;         // nstp
        double* maxStepSize;           // maxt
        double* minStepSize;           // mint
        bool* minStepSizeViolation;    // zzierr
        bool* stopFlag;                // zzstopflag
        int32_t* numCommIntsPerOutput; // nciout
        int32_t* currIntegrationOrder; // cioitg
        bool* computeJacobValidity;    // cjvitg
        double* currActualStepSize;    // cssitg
        bool* doublePrecStates;        // dpsitg
        bool* errsBasedOnCurrState;    // ecsitg
        bool* forceExtraDerivEval;     // fdeitg
        int32_t* maxIntegOrder;        // mxoitg
        bool* noExtraEvals;            // nxeitg
        double* jacobNonlinThresh;     // tjnitg
        bool* twoSidedMatrixEval;      // tsmitg
        bool* writeEventDescription;   // weditg
        bool* writeErrorSummary;       // wesitg
        bool* writeNormalData;         // wnditg
        bool* writeExtraData;          // wxditg
        int32_t* numDebugDumps;        // ndbug
        double* indVarInitVal;         // zzticg
        bool* commIntOnEvent;          // cieitg
        int32_t* jacUpperBandwidth;    // ubwitg
        int32_t* jacLowerBandwidth;    // lbwitg
        int32_t* odepackMethodFlag;    // omfitg
        bool* reuseIterationMatrix;    // no model variable: this object's slot
    };

    void SetDefaultValues();
    // Shares the other object's cells (not its values).
    void Copy(const IntegratorSettings* other) { m_cells = other->m_cells; }

    void SetCommInterval(double v) { Set(m_cells.commInterval, v); }
    double GetCommInterval() const { return Get(m_cells.commInterval, 0.1); }
    void SetAlgoritm(int32_t v) { Set(m_cells.algorithm, v); }
    int32_t GetAlgoritm() const { return Get(m_cells.algorithm, 5); }
    void SetStepsPerCint(int32_t v) { Set(m_cells.stepsPerCint, v); }
    int32_t GetStepsPerCint() const { return Get(m_cells.stepsPerCint, 10); }
    void SetMaxStepSize(double v) { Set(m_cells.maxStepSize, v); }
    double GetMaxStepSize() const { return Get(m_cells.maxStepSize, 1.0e9); }
    void SetMinStepSize(double v) { Set(m_cells.minStepSize, v); }
    double GetMinStepSize() const { return Get(m_cells.minStepSize, 1.0e-9); }
    void SetMinStepSizeViolation(bool v) { Set(m_cells.minStepSizeViolation, v); }
    bool GetMinStepSizeViolation() const { return Get(m_cells.minStepSizeViolation, false); }
    // The stop flag is written by host threads while the model runs.
    void SetStopFlag(bool v);
    bool GetStopFlag() const;
    void SetNumCommIntsPerOuput(int32_t v) { Set(m_cells.numCommIntsPerOutput, v); }
    int32_t GetNumCommIntsPerOuput() const { return Get(m_cells.numCommIntsPerOutput, 1); }
    void SetCurrIntegrationOrder(int32_t v) { Set(m_cells.currIntegrationOrder, v); }
    int32_t GetCurrIntegrationOrder() const { return Get(m_cells.currIntegrationOrder, 0); }
    void SetComputeJacobValidity(bool v) { Set(m_cells.computeJacobValidity, v); }
    bool GetComputeJacobValidity() const { return Get(m_cells.computeJacobValidity, true); }
    void SetCurrActualStepSize(double v) { Set(m_cells.currActualStepSize, v); }
    double GetCurrActualStepSize() const { return Get(m_cells.currActualStepSize, 0.0); }
    void SetDoublePrecStates(bool v) { Set(m_cells.doublePrecStates, v); }
    bool GetDoublePrecStates() const { return Get(m_cells.doublePrecStates, false); }
    void SetErrsBasedOnCurrState(bool v) { Set(m_cells.errsBasedOnCurrState, v); }
    bool GetErrsBasedOnCurrState() const { return Get(m_cells.errsBasedOnCurrState, false); }
    void SetForceExtraDerivEval(bool v) { Set(m_cells.forceExtraDerivEval, v); }
    bool GetForceExtraDerivEval() const { return Get(m_cells.forceExtraDerivEval, false); }
    void SetMaxIntegOrder(int32_t v) { Set(m_cells.maxIntegOrder, v); }
    int32_t GetMaxIntegOrder() const { return Get(m_cells.maxIntegOrder, 6); }
    void SetNoExtraEvals(bool v) { Set(m_cells.noExtraEvals, v); }
    bool GetNoExtraEvals() const { return Get(m_cells.noExtraEvals, false); }
    void SetJacobNonlinThresh(double v) { Set(m_cells.jacobNonlinThresh, v); }
    double GetJacobNonlinThresh() const { return Get(m_cells.jacobNonlinThresh, 0.2); }
    void SetTwoSidedMatrixEval(bool v) { Set(m_cells.twoSidedMatrixEval, v); }
    bool GetTwoSidedMatrixEval() const { return Get(m_cells.twoSidedMatrixEval, false); }
    void SetWriteEventDescription(bool v) { Set(m_cells.writeEventDescription, v); }
    bool GetWriteEventDescription() const { return Get(m_cells.writeEventDescription, true); }
    void SetWriteErrorSummary(bool v) { Set(m_cells.writeErrorSummary, v); }
    bool GetWriteErrorSummary() const { return Get(m_cells.writeErrorSummary, true); }
    void SetWriteNormalData(bool v) { Set(m_cells.writeNormalData, v); }
    bool GetWriteNormalData() const { return Get(m_cells.writeNormalData, false); }
    void SetWriteExtraData(bool v) { Set(m_cells.writeExtraData, v); }
    bool GetWriteExtraData() const { return Get(m_cells.writeExtraData, false); }
    void SetNumDebugDumps(int32_t v) { Set(m_cells.numDebugDumps, v); }
    int32_t GetNumDebugDumps() const { return Get(m_cells.numDebugDumps, 0); }
    void SetIndVarInitVal(double v) { Set(m_cells.indVarInitVal, v); }
    double GetIndVarInitVal() const { return Get(m_cells.indVarInitVal, 0.0); }
    void SetCommIntOnEvent(bool v) { Set(m_cells.commIntOnEvent, v); }
    bool GetCommIntOnEvent() const { return Get(m_cells.commIntOnEvent, true); }
    void SetJacUpperBandwidth(int32_t v) { Set(m_cells.jacUpperBandwidth, v); }
    int32_t GetJacUpperBandwidth() const { return Get(m_cells.jacUpperBandwidth, -1); }
    void SetJacLowerBandwidth(int32_t v) { Set(m_cells.jacLowerBandwidth, v); }
    int32_t GetJacLowerBandwidth() const { return Get(m_cells.jacLowerBandwidth, -1); }
    void SetOdepackMethodFlag(int32_t v) { Set(m_cells.odepackMethodFlag, v); }
    int32_t GetOdepackMethodFlag() const { return Get(m_cells.odepackMethodFlag, 222); }
    // A variant of the Gear method, off by default and bound to no model
    // variable: the factors of the iteration matrix are kept while l0 * h
    // changes little, as CVODE keeps them. Faster; results differ from the
    // default method's within the tolerances.
    void SetReuseIterationMatrix(bool v) { Set(m_cells.reuseIterationMatrix, v); }
    bool GetReuseIterationMatrix() const { return Get(m_cells.reuseIterationMatrix, false); }

    // Which setting each cell serves, and the model variable it is bound to.
    Cells m_cells;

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
