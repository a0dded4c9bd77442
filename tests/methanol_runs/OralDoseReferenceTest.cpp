// An oral bolus checked against values computed here, without the library:
// the stomach's emptying in closed form, and the intestine and blood from the
// model's documented equations integrated by a fine fixed-step Runge-Kutta
// method. Mass balance alone cannot see a rate taken from the wrong
// compartment, since every rate still moves mass from one place to another.
#include "MethanolRunFixture.h"

#include <array>
#include <cmath>
#include <utility>

namespace {

// The defaults of the model's constants, with the background production off.
constexpr double kBw = 0.03;
constexpr double kDosePerKg = 100.0;

struct Physiology {
    double qc, qp, qf, ql, qr;
    double vab, vf, vl, vlu, vr, vvb;
    double vmax, vmax2, k1, kas, vas, kmas;
    static constexpr double km = 45, km2 = 45, kai = 0.1, ksi = 0.5;
    static constexpr double pb = 1350, pf = 0.08, pl = 1.1, plu = 1.0, pr = 0.8;

    Physiology() {
        const double scale = std::pow(kBw, 0.75);
        qc = 15 * scale;
        qp = 15 * scale;
        qf = 0.05 * qc;
        ql = 0.25 * qc;
        qr = 0.7 * qc;
        vab = 0.0123 * kBw;
        vf = 0.07 * kBw;
        vl = 0.055 * kBw;
        vlu = 0.0073 * kBw;
        vvb = 0.0368 * kBw;
        vr = (0.91 - (0.0123 + 0.07 + 0.055 + 0.0073 + 0.0368)) * kBw;
        vmax = 15 * scale;
        vmax2 = 15 * scale;
        k1 = 0.01 / std::pow(kBw, 0.25);
        kas = 0.1;
        vas = 1740 * scale;
        kmas = 550 * kBw;
    }
};

enum Compartment { Stom, Aintest, Aab, Af, Al, Alu, Ar, Avb, kCompartments };
using Amounts = std::array<double, kCompartments>;

// The oral-dose path with nothing else entering: saturable and linear
// absorption from the stomach, passage to the intestine and absorption there
// into the liver, flow-limited distribution, metabolism and urine.
Amounts Rates(const Physiology& p, const Amounts& a) {
    const double ras = p.kas * a[Stom] + p.vas * a[Stom] / (p.kmas + a[Stom]);
    const double rao = p.kai * a[Aintest] + ras;
    const double cvlu = a[Alu] / p.vlu / p.plu;
    const double cab = a[Aab] / p.vab;
    const double cvf = a[Af] / p.vf / p.pf;
    const double cvl = a[Al] / p.vl / p.pl;
    const double cvr = a[Ar] / p.vr / p.pr;
    const double cvb = a[Avb] / p.vvb;
    const double metabolism = p.vmax * cvl / (p.km + cvl) + p.vmax2 * cvl / (p.km2 + cvl);
    Amounts d{};
    d[Stom] = -ras - p.ksi * a[Stom];
    d[Aintest] = p.ksi * a[Stom] - p.kai * a[Aintest];
    d[Aab] = (cvlu - cab) * p.qc;
    d[Af] = (cab - cvf) * p.qf;
    d[Al] = (cab - cvl) * p.ql + rao - metabolism;
    d[Alu] = -cvlu / p.pb * p.qp + (cvb - cvlu) * p.qc;
    d[Ar] = (cab - cvr) * p.qr;
    d[Avb] = p.qf * cvf + p.ql * cvl + p.qr * cvr - p.qc * cvb - p.k1 * cvb * p.vvb;
    return d;
}

// Classical fourth-order Runge-Kutta with steps far inside the stability limit
// of the fastest exchange (near 5000 per hour).
Amounts Integrate(const Physiology& p, Amounts a, double from, double to) {
    const int steps = static_cast<int>(std::ceil((to - from) / 2e-5));
    const double h = (to - from) / steps;
    auto along = [](const Amounts& x, const Amounts& d, double f) {
        Amounts y;
        for (int i = 0; i < kCompartments; ++i)
            y[i] = x[i] + f * d[i];
        return y;
    };
    for (int k = 0; k < steps; ++k) {
        const Amounts k1 = Rates(p, a);
        const Amounts k2 = Rates(p, along(a, k1, h / 2));
        const Amounts k3 = Rates(p, along(a, k2, h / 2));
        const Amounts k4 = Rates(p, along(a, k3, h));
        for (int i = 0; i < kCompartments; ++i)
            a[i] += h / 6 * (k1[i] + 2 * k2[i] + 2 * k3[i] + k4[i]);
    }
    return a;
}

// The stomach alone: s' = -(k s + V s / (K + s)) with k = kas + ksi separates
// into t = (K / c) ln(s0 / s) + V / (c k) ln((c + k s0) / (c + k s)),
// c = k K + V, which is solved for s by bisection.
double StomachInClosedForm(const Physiology& p, double s0, double t) {
    const double k = p.kas + p.ksi, c = k * p.kmas + p.vas;
    auto time = [&](double s) {
        return p.kmas / c * std::log(s0 / s) +
               p.vas / (c * k) * std::log((c + k * s0) / (c + k * s));
    };
    double lo = 0.0, hi = s0; // time(lo) is infinite, time(hi) is 0
    for (int i = 0; i < 200 && hi - lo > 1e-15 * hi; ++i) {
        const double mid = 0.5 * (lo + hi);
        (time(mid) > t ? lo : hi) = mid;
    }
    return 0.5 * (lo + hi);
}

const std::pair<const char*, Compartment> kChecked[] = {
    {"stom", Stom}, {"aintest", Aintest}, {"aab", Aab}, {"avb", Avb}, {"al", Al}};

TEST_F(MethanolRun, OralBolusFollowsTheIndependentlyComputedPath) {
    Set("cvbbg", 0.0);
    GiveOralDose(kDosePerKg);
    SetStateTolerances(1e-10, 1e-14);
    const Physiology p;
    const double given = kDosePerKg * kBw;

    TarnPreStep(index);
    ASSERT_EQ(Get("stom"), given);
    Amounts reference{};
    reference[Stom] = given;
    double t = 0.0;
    for (double next : {0.1, 0.25, 0.5, 1.0, 2.0}) {
        reference = Integrate(p, reference, t, next);
        t = next;
        ASSERT_NEAR(reference[Stom], StomachInClosedForm(p, given, t), 1e-10 * reference[Stom]);
        TarnRunToTime(index, t);
        ASSERT_NEAR(Get("t"), t, 1e-12);

        // The library runs at a relative tolerance of 1e-10 and agrees to
        // about that; a rate from the wrong compartment is off by far more.
        for (const auto& [name, c] : kChecked)
            EXPECT_NEAR(Get(name), reference[c], 1e-7 * reference[c]) << name << " at t " << t;
    }
}

} // namespace
