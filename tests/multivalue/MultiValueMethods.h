#pragma once

#include "integrators/MultiValueMethodIntegrator.h"
#include "support/ModelRig.h"

#include <memory>
#include <string>
#include <vector>

namespace multivalue {

using testsupport::Decay;
using testsupport::ModelRig;
using testsupport::Oscillator;

// The two methods, for tests that run on both.
enum class Method { Adams, Gear };

std::unique_ptr<MultiValueMethodIntegrator> MakeIntegrator(Method method);
std::string MethodName(Method method);

// The trace buffer split at its line ends.
std::vector<std::string> Lines(const std::string& text);

} // namespace multivalue
