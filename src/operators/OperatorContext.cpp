/*
 * Looks up an instance and fills the context for it, or reports false so that the operator does
 * nothing.
 */
#include "operators/OperatorContext.h"

#include "runtime/TarnSimRuntime.h"

bool OperatorContext::Find(uint32_t index, OperatorContext* context) {
    SystemInstance* instance = TarnSimRuntime::GetInstance()->GetSystemInstance(index);
    // Time() dereferences m_indVar, so a null one must be refused as well.
    if (instance == nullptr || instance->solver == nullptr ||
        instance->solver->m_integrator == nullptr ||
        instance->solver->m_integrator->m_indVar == nullptr)
        return false;
    context->instance = instance;
    context->solver = instance->solver.get();
    context->integrator = instance->solver->m_integrator.get();
    return true;
}
