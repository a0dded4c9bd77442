#include "solver/RootFinding.h"

#include <gtest/gtest.h>

namespace {

// Last steps that never refuse an interpolation in these brackets.
RootFinding::Steps LongSteps() {
    return {10.0, 10.0};
}

struct Bracket {
    double a, fa, b, fb, c, fc;
};

struct ZeroCase {
    const char* name;
    Bracket in;
    double expectedB;
};

TEST(RootFindingBrent, AnExactZeroConvergesAtOnce) {
    const ZeroCase cases[] = {
        {"zero at b", {0.0, -1.0, 0.4, 0.0, 1.0, 1.0}, 0.4},
        {"zero at a", {0.2, 0.0, 0.4, -1.0, 1.0, 1.0}, 0.2},
        {"zero at c", {0.3, -1.0, 0.3, -1.0, 0.4, 0.0}, 0.4},
    };
    for (const ZeroCase& test : cases) {
        SCOPED_TRACE(test.name);
        Bracket p = test.in;
        bool converged = false;
        RootFinding::Steps steps = LongSteps();
        EXPECT_TRUE(RootFinding::Brent(p.a, p.fa, p.b, p.fb, p.c, p.fc, steps, 1e-9, converged));
        EXPECT_TRUE(converged);
        EXPECT_EQ(p.b, test.expectedB);
        EXPECT_EQ(p.fb, 0.0);
    }
}

TEST(RootFindingBrent, NoSignChangeInTheBracketFails) {
    Bracket p{0.0, 1.0, 0.5, 2.0, 1.0, 3.0};
    bool converged = true;
    RootFinding::Steps steps = LongSteps();
    EXPECT_FALSE(RootFinding::Brent(p.a, p.fa, p.b, p.fb, p.c, p.fc, steps, 1e-9, converged));
    EXPECT_FALSE(converged);
}

TEST(RootFindingBrent, ANarrowBracketConvergesOnItsLaterEnd) {
    Bracket p{0.2, -1.0, 0.3, -1e-10, 0.3000000001, 1e-10};
    bool converged = false;
    RootFinding::Steps steps = LongSteps();
    EXPECT_TRUE(RootFinding::Brent(p.a, p.fa, p.b, p.fb, p.c, p.fc, steps, 1e-9, converged));
    EXPECT_TRUE(converged);
    EXPECT_EQ(p.b, 0.3000000001);

    // The same bracket the other way round still reports the later end.
    Bracket q{0.2, 1.0, 0.3000000001, 1e-10, 0.3, -1e-10};
    EXPECT_TRUE(RootFinding::Brent(q.a, q.fa, q.b, q.fb, q.c, q.fc, steps, 1e-9, converged));
    EXPECT_TRUE(converged);
    EXPECT_EQ(q.b, 0.3000000001);
}

struct StepCase {
    const char* name;
    Bracket in;
    double stepBeforeLast;
    double expectedB;
    bool interpolated;
};

// f(x) = x - 0.3 gives an exact secant step; the other brackets exercise the
// inverse quadratic step and its two acceptance bounds. An accepted step
// becomes the last step; a bisection becomes both last steps.
TEST(RootFindingBrent, InterpolatesOnlyWithinBothBoundsElseBisects) {
    const StepCase cases[] = {
        {"secant within half the step before last",
         {0.0, -0.3, 0.5, 0.2, 0.0, -0.3},
         1.0,
         0.3,
         true},
        {"secant beyond half the step before last",
         {0.0, -0.3, 0.5, 0.2, 0.0, -0.3},
         0.3,
         0.25,
         false},
        {"inverse quadratic accepted",
         {0.0, -1.0, 0.5, 0.1, 1.0, -0.5},
         10.0,
         0.5 + 0.21212121212121213,
         true},
        {"inverse quadratic beyond half the step before last",
         {0.0, -1.0, 0.5, 0.1, 1.0, -0.5},
         0.4,
         0.75,
         false},
        {"inverse quadratic leaving the bracket",
         {0.0, -0.5, 0.6, 0.4, 0.5, -0.45},
         10.0,
         0.55,
         false},
    };
    for (const StepCase& test : cases) {
        SCOPED_TRACE(test.name);
        Bracket p = test.in;
        const double previousB = test.in.b;
        RootFinding::Steps steps{0.125, test.stepBeforeLast};
        bool converged = true;
        EXPECT_TRUE(RootFinding::Brent(p.a, p.fa, p.b, p.fb, p.c, p.fc, steps, 1e-9, converged));
        EXPECT_FALSE(converged);
        EXPECT_NEAR(p.b, test.expectedB, 1e-15);
        EXPECT_EQ(p.a, previousB);
        EXPECT_NEAR(steps.last, test.expectedB - previousB, 1e-15);
        EXPECT_EQ(steps.beforeLast, test.interpolated ? 0.125 : steps.last);
    }
}

// When the newest point lands on the far end's side, the bracket closes on
// the previous point and the last steps start again from its width.
TEST(RootFindingBrent, ANewBracketStartsTheStepsAgain) {
    Bracket p{0.3, -1.0, 0.36, 0.5, 0.4, 1.0};
    RootFinding::Steps steps{1e-6, 1e-6};
    bool converged = true;
    EXPECT_TRUE(RootFinding::Brent(p.a, p.fa, p.b, p.fb, p.c, p.fc, steps, 1e-9, converged));
    EXPECT_FALSE(converged);
    EXPECT_EQ(p.c, 0.3);
    // The secant step from 0.36 towards 0.3 is within half the bracket.
    EXPECT_NEAR(p.b, 0.36 - 0.06 / 1.5 * 0.5, 1e-15);
    EXPECT_NEAR(steps.last, p.b - 0.36, 1e-15);
    EXPECT_DOUBLE_EQ(steps.beforeLast, 0.36 - 0.3);
}

TEST(RootFindingBrent, MovesAtLeastHalfTheToleranceTowardsTheOtherEnd) {
    // The secant step from b = 0.3000001 is -1e-7, less than half the tolerance.
    Bracket p{0.0, -0.3, 0.3000001, 1e-7, 0.0, -0.3};
    bool converged = true;
    RootFinding::Steps steps = LongSteps();
    EXPECT_TRUE(RootFinding::Brent(p.a, p.fa, p.b, p.fb, p.c, p.fc, steps, 1e-3, converged));
    EXPECT_FALSE(converged);
    EXPECT_DOUBLE_EQ(p.b, 0.3000001 - 0.5e-3);
}

TEST(RootFindingBrent, RotatesSoThatBIsTheBetterPoint) {
    // |f(c)| < |f(b)|: c becomes the base point and the bisection (the last
    // steps were tiny) heads back to b.
    Bracket p{0.0, 1.0, 0.0, 1.0, 1.0, -0.1};
    bool converged = true;
    RootFinding::Steps steps{1e-9, 1e-9};
    EXPECT_TRUE(RootFinding::Brent(p.a, p.fa, p.b, p.fb, p.c, p.fc, steps, 1e-9, converged));
    EXPECT_EQ(p.a, 1.0);
    EXPECT_EQ(p.fa, -0.1);
    EXPECT_EQ(p.c, 0.0);
    EXPECT_EQ(p.b, 0.5);
}

} // namespace
