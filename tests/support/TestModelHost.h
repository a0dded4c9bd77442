#pragma once

// Unit-test programs link the runtime directly and may carry several small
// models. The runtime calls TarnSimMain() from TarnInitialize; in test programs
// that call goes to the model selected here.
namespace testsupport {

using ModelMain = void (*)();

void SelectModel(ModelMain registerModel);

} // namespace testsupport
