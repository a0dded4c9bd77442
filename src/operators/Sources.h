#pragma once

// Time-signal sources. Each starts at time tz; before it, the output is 0.
class Sources {
public:
    static double Harmonic(double t, double tz, double w, double phase);
    static double Pulse(double t, double tz, double p, double w);
    static double Ramp(double t, double tz);
    static double Step(double t, double tz);

    // The first time after t at which the source switches: tz while t is
    // before it; for a pulse, its next edge. The largest double for never.
    static double NextSwitch(double t, double tz);
    static double NextPulseEdge(double t, double tz, double p, double w);
};
