#include "integrators/IntegratorSettings.h"

#include "platform/SharedFlag.h"

IntegratorSettings::IntegratorSettings()
    : m_cells{
          .commInterval = &m_storage.commInterval,
          .algorithm = &m_storage.algorithm,
          .stepsPerCint = &m_storage.stepsPerCint,
          .maxStepSize = &m_storage.maxStepSize,
          .minStepSize = &m_storage.minStepSize,
          .minStepSizeViolation = &m_storage.minStepSizeViolation,
          .stopFlag = &m_storage.stopFlag,
          .numCommIntsPerOutput = &m_storage.numCommIntsPerOutput,
          .currIntegrationOrder = &m_storage.currIntegrationOrder,
          .computeJacobValidity = &m_storage.computeJacobValidity,
          .currActualStepSize = &m_storage.currActualStepSize,
          .doublePrecStates = &m_storage.doublePrecStates,
          .errsBasedOnCurrState = &m_storage.errsBasedOnCurrState,
          .forceExtraDerivEval = &m_storage.forceExtraDerivEval,
          .maxIntegOrder = &m_storage.maxIntegOrder,
          .noExtraEvals = &m_storage.noExtraEvals,
          .jacobNonlinThresh = &m_storage.jacobNonlinThresh,
          .twoSidedMatrixEval = &m_storage.twoSidedMatrixEval,
          .writeEventDescription = &m_storage.writeEventDescription,
          .writeErrorSummary = &m_storage.writeErrorSummary,
          .writeNormalData = &m_storage.writeNormalData,
          .writeExtraData = &m_storage.writeExtraData,
          .numDebugDumps = &m_storage.numDebugDumps,
          .indVarInitVal = &m_storage.indVarInitVal,
          .commIntOnEvent = &m_storage.commIntOnEvent,
          .jacUpperBandwidth = &m_storage.jacUpperBandwidth,
          .jacLowerBandwidth = &m_storage.jacLowerBandwidth,
          .odepackMethodFlag = &m_storage.odepackMethodFlag,
          .reuseIterationMatrix = &m_storage.reuseIterationMatrix,
      } {
    SetDefaultValues();
}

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
    m_commPointReached = false;
}

void IntegratorSettings::SetStopFlag(bool v) {
    if (m_cells.stopFlag != nullptr)
        SharedFlag::Store(m_cells.stopFlag, v);
}

bool IntegratorSettings::GetStopFlag() const {
    return m_cells.stopFlag != nullptr ? SharedFlag::Load(m_cells.stopFlag) : false;
}
