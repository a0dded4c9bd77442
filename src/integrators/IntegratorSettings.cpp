/*
 * Keeps an integrator's run settings as pointers ("cells") that can point either into the object's
 * own storage or at memory shared with others. The constructor points every cell at m_storage and
 * then writes the defaults through the setters. Copy makes this object use another object's cells,
 * so a write through either object is seen by both. The stop flag is read and written through
 * SharedFlag rather than by plain access.
 */
#include "integrators/IntegratorSettings.h"

#include "platform/SharedFlag.h"

IntegratorSettings::IntegratorSettings()
    : m_commInterval(&m_storage.commInterval), m_algorithm(&m_storage.algorithm),
      m_stepsPerCint(&m_storage.stepsPerCint), m_maxStepSize(&m_storage.maxStepSize),
      m_minStepSize(&m_storage.minStepSize),
      m_minStepSizeViolation(&m_storage.minStepSizeViolation), m_stopFlag(&m_storage.stopFlag),
      m_numCommIntsPerOutput(&m_storage.numCommIntsPerOutput),
      m_currIntegrationOrder(&m_storage.currIntegrationOrder),
      m_computeJacobValidity(&m_storage.computeJacobValidity),
      m_currActualStepSize(&m_storage.currActualStepSize),
      m_doublePrecStates(&m_storage.doublePrecStates),
      m_errsBasedOnCurrState(&m_storage.errsBasedOnCurrState),
      m_forceExtraDerivEval(&m_storage.forceExtraDerivEval),
      m_maxIntegOrder(&m_storage.maxIntegOrder), m_noExtraEvals(&m_storage.noExtraEvals),
      m_jacobNonlinThresh(&m_storage.jacobNonlinThresh),
      m_twoSidedMatrixEval(&m_storage.twoSidedMatrixEval),
      m_writeEventDescription(&m_storage.writeEventDescription),
      m_writeErrorSummary(&m_storage.writeErrorSummary),
      m_writeNormalData(&m_storage.writeNormalData), m_writeExtraData(&m_storage.writeExtraData),
      m_numDebugDumps(&m_storage.numDebugDumps), m_indVarInitVal(&m_storage.indVarInitVal),
      m_commIntOnEvent(&m_storage.commIntOnEvent),
      m_jacUpperBandwidth(&m_storage.jacUpperBandwidth),
      m_jacLowerBandwidth(&m_storage.jacLowerBandwidth),
      m_odepackMethodFlag(&m_storage.odepackMethodFlag),
      m_reuseIterationMatrix(&m_storage.reuseIterationMatrix) {
    // Runs after every cell points into m_storage, so each default lands in this object's own
    // storage.
    SetDefaultValues();
}

// Writes through the current cells, so once they are bound or shared those locations get the
// defaults too. Each value equals the one its getter returns for a null cell.
void IntegratorSettings::SetDefaultValues() {
    SetCommInterval(0.1);
    SetAlgoritm(5);
    SetStepsPerCint(10);
    SetMaxStepSize(1.0e9);
    SetMinStepSize(1.0e-9);
    SetMinStepSizeViolation(false);
    SetStopFlag(false);
    SetNumCommIntsPerOuput(1);
    SetCurrIntegrationOrder(0);
    SetComputeJacobValidity(true);
    SetCurrActualStepSize(0.0);
    SetDoublePrecStates(false);
    SetErrsBasedOnCurrState(false);
    SetForceExtraDerivEval(false);
    SetMaxIntegOrder(6);
    SetNoExtraEvals(false);
    SetJacobNonlinThresh(0.2);
    SetTwoSidedMatrixEval(false);
    SetWriteEventDescription(true);
    SetWriteErrorSummary(true);
    SetWriteNormalData(false);
    SetWriteExtraData(false);
    SetNumDebugDumps(0);
    SetIndVarInitVal(0.0);
    SetCommIntOnEvent(true);
    SetJacUpperBandwidth(-1);
    SetJacLowerBandwidth(-1);
    SetOdepackMethodFlag(222);
    SetReuseIterationMatrix(false);
    // Not a cell, so it is reset directly and is never shared.
    m_commPointReached = false;
}

// Copies pointers only, so while any cell still points into the other object's m_storage, that
// object must outlive this one. m_commPointReached is left as it is.
void IntegratorSettings::Copy(const IntegratorSettings* other) {
    m_commInterval = other->m_commInterval;
    m_algorithm = other->m_algorithm;
    m_stepsPerCint = other->m_stepsPerCint;
    m_maxStepSize = other->m_maxStepSize;
    m_minStepSize = other->m_minStepSize;
    m_minStepSizeViolation = other->m_minStepSizeViolation;
    m_stopFlag = other->m_stopFlag;
    m_numCommIntsPerOutput = other->m_numCommIntsPerOutput;
    m_currIntegrationOrder = other->m_currIntegrationOrder;
    m_computeJacobValidity = other->m_computeJacobValidity;
    m_currActualStepSize = other->m_currActualStepSize;
    m_doublePrecStates = other->m_doublePrecStates;
    m_errsBasedOnCurrState = other->m_errsBasedOnCurrState;
    m_forceExtraDerivEval = other->m_forceExtraDerivEval;
    m_maxIntegOrder = other->m_maxIntegOrder;
    m_noExtraEvals = other->m_noExtraEvals;
    m_jacobNonlinThresh = other->m_jacobNonlinThresh;
    m_twoSidedMatrixEval = other->m_twoSidedMatrixEval;
    m_writeEventDescription = other->m_writeEventDescription;
    m_writeErrorSummary = other->m_writeErrorSummary;
    m_writeNormalData = other->m_writeNormalData;
    m_writeExtraData = other->m_writeExtraData;
    m_numDebugDumps = other->m_numDebugDumps;
    m_indVarInitVal = other->m_indVarInitVal;
    m_commIntOnEvent = other->m_commIntOnEvent;
    m_jacUpperBandwidth = other->m_jacUpperBandwidth;
    m_jacLowerBandwidth = other->m_jacLowerBandwidth;
    m_odepackMethodFlag = other->m_odepackMethodFlag;
    m_reuseIterationMatrix = other->m_reuseIterationMatrix;
}

void IntegratorSettings::SetStopFlag(bool v) {
    // A null stop cell makes this call do nothing.
    if (m_stopFlag != nullptr)
        SharedFlag::Store(m_stopFlag, v);
}

bool IntegratorSettings::GetStopFlag() const {
    // A null cell reads as false, the same as the default stop state.
    return m_stopFlag != nullptr ? SharedFlag::Load(m_stopFlag) : false;
}
