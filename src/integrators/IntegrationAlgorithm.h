#pragma once

#include <cstdint>

// Integration algorithm codes, as held in the model's `ialg`.
enum IntegrationAlgorithm : int32_t {
    AlgAdamsMoulton = 1,
    AlgGearStiff = 2,
    AlgEuler = 3,
    AlgRungeKutta2 = 4,
    AlgRungeKutta4 = 5,
    AlgNone = 6,
    AlgUserDefined = 7,
    AlgRungeKuttaFehlberg2 = 8,
    AlgRungeKuttaFehlberg5 = 9,
    AlgDassl = 10,
    AlgBulirschStoer = 11,
    AlgRosenbrock = 12,
    AlgAdamsBashforth2 = 13,
    AlgOdepack = 14,
    AlgCvode = 15
};
