/*
 * Helpers for tests that run on both multivalue methods: a factory that gives a Gear stiff
 * integrator for Method::Gear and an Adams-Moulton one otherwise, a printable method name, and a
 * line splitter for trace buffers.
 */
#include "multivalue/MultiValueMethods.h"

#include "integrators/AdamsMoultonIntegrator.h"
#include "integrators/GearStiffIntegrator.h"

#include <sstream>

namespace multivalue {

std::unique_ptr<MultiValueMethodIntegrator> MakeIntegrator(Method method) {
    if (method == Method::Gear)
        return std::make_unique<GearStiffIntegrator>();
    return std::make_unique<AdamsMoultonIntegrator>();
}

std::string MethodName(Method method) {
    return method == Method::Gear ? "Gear" : "Adams";
}

std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream stream(text);
    // getline drops each newline, and a trailing newline adds no empty last line.
    for (std::string line; std::getline(stream, line);)
        lines.push_back(line);
    return lines;
}

} // namespace multivalue
