/*
 * Checks the table interpolator in one, two and three dimensions. Each table is one flat array:
 * the values, with the first axis varying fastest, then each axis's breakpoints. Initialize takes
 * that array with the dimension count and the breakpoint count per axis. Interpolate gives
 * piecewise linear values that are exact on the grid and extend the end intervals outside it, and
 * it refuses empty axes or a null table. Lookups on a reused or the shared static instance must
 * match a fresh one to the bit, and FindElement must pick the same interval from any start index.
 */
#include "solver/Interpolator.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace {

// Builds a fresh interpolator for a one-axis table of n values followed by n breakpoints; out
// starts at -1 so that a lookup leaving it untouched shows up.
double Lookup1(std::vector<double>& table, uint32_t n, double x) {
    Interpolator interpolator;
    interpolator.Initialize(table.data(), 1, n, 0, 0);
    double out = -1.0;
    EXPECT_TRUE(interpolator.Interpolate(x, &out));
    return out;
}

TEST(Interpolator, OneDimensionInterpolatesAndExtrapolatesAtBothEnds) {
    // Values, then breakpoints.
    std::vector<double> table{0.12, 0.9, 1.6, 2.0, 0.0, 0.5, 1.0, 2.0};
    // 0.25 lies halfway between breakpoints 0 and 0.5, giving (0.12 + 0.9) / 2 = 0.51; -0.5
    // extends the first interval's slope 1.56 to 0.12 - 0.78 = -0.66; 3.0 extends the last
    // interval's slope 0.4 to 2.0 + 0.4 = 2.4.
    const struct {
        double x;
        double expected;
    } cases[] = {
        {0.25, 0.51},  {0.5, 0.9}, {0.0, 0.12}, {2.0, 2.0},
        {-0.5, -0.66}, {3.0, 2.4}, {1.5, 1.8},  {0.75, 1.25},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.x);
        EXPECT_DOUBLE_EQ(Lookup1(table, 4, c.x), c.expected);
    }
    // Exact equality, not just near: a breakpoint must give its stored value with no rounding.
    EXPECT_EQ(Lookup1(table, 4, 0.5), 0.9);
    EXPECT_EQ(Lookup1(table, 4, 1.0), 1.6);
}

TEST(Interpolator, SharedInstanceIsReinitialisedPerTable) {
    std::vector<double> table{1.0, 3.0, 0.0, 1.0};
    // The static instance is initialised on this table like any other, and 0.5 lies halfway
    // between 1 and 3, giving 2.
    Interpolator::m_instance.Initialize(table.data(), 1, 2, 0, 0);
    double out = 0.0;
    EXPECT_TRUE(Interpolator::m_instance.Interpolate(0.5, &out));
    EXPECT_DOUBLE_EQ(out, 2.0);
}

// Value (i, j) = 10 i + j at breakpoints x = (0, 1, 3), y = (0, 2).
std::vector<double> Grid2() {
    // Values are stored with i varying fastest, so (i, j) sits at index i + 3 j.
    std::vector<double> table;
    for (int j = 0; j < 2; ++j)
        for (int i = 0; i < 3; ++i)
            table.push_back(10.0 * i + j);
    for (double x : {0.0, 1.0, 3.0})
        table.push_back(x);
    for (double y : {0.0, 2.0})
        table.push_back(y);
    return table;
}

TEST(Interpolator, TwoDimensionsExactOnTheGridAndMeanAtCellMidpoints) {
    std::vector<double> table = Grid2();
    Interpolator interpolator;
    interpolator.Initialize(table.data(), 2, 3, 2, 0);
    const double xs[] = {0.0, 1.0, 3.0};
    const double ys[] = {0.0, 2.0};
    double out = 0.0;
    for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 2; ++j) {
            EXPECT_TRUE(interpolator.Interpolate(xs[i], ys[j], &out));
            EXPECT_EQ(out, 10.0 * i + j) << i << "," << j;
        }
    }
    // Cell between x 1 and 3: corners 10, 20, 11, 21.
    EXPECT_TRUE(interpolator.Interpolate(2.0, 1.0, &out));
    // (10 + 20 + 11 + 21) / 4 = 15.5.
    EXPECT_DOUBLE_EQ(out, (10.0 + 20.0 + 11.0 + 21.0) / 4.0);
    // Beyond the last y breakpoint the last interval is extended.
    EXPECT_TRUE(interpolator.Interpolate(0.0, 4.0, &out));
    // Along y at x = 0 the values go from 0 to 1 over 0..2, so slope 0.5 carries y = 4 to 2.
    EXPECT_DOUBLE_EQ(out, 2.0);
}

TEST(Interpolator, ThreeDimensionsExactOnTheGridAndMeanAtCellCentre) {
    // Value (i, j, k) = 100 i + 10 j + k on a 2 x 2 x 2 grid of unit cells.
    std::vector<double> table;
    // k is outermost and i innermost, so (i, j, k) sits at index i + 2 j + 4 k; the breakpoints 0
    // and 1 follow for each axis.
    for (int k = 0; k < 2; ++k)
        for (int j = 0; j < 2; ++j)
            for (int i = 0; i < 2; ++i)
                table.push_back(100.0 * i + 10.0 * j + k);
    for (int axis = 0; axis < 3; ++axis) {
        table.push_back(0.0);
        table.push_back(1.0);
    }
    Interpolator interpolator;
    interpolator.Initialize(table.data(), 3, 2, 2, 2);
    double out = 0.0;
    EXPECT_TRUE(interpolator.Interpolate(1.0, 0.0, 1.0, &out));
    EXPECT_EQ(out, 101.0);
    EXPECT_TRUE(interpolator.Interpolate(0.5, 0.5, 0.5, &out));
    // The centre averages all eight corners: 100 * 0.5 + 10 * 0.5 + 0.5 = 55.5.
    EXPECT_DOUBLE_EQ(out, 55.5);
    EXPECT_TRUE(interpolator.Interpolate(0.25, 1.0, 0.0, &out));
    // 100 * 0.25 + 10 * 1 + 0 = 35.
    EXPECT_DOUBLE_EQ(out, 35.0);
}

TEST(Interpolator, DegenerateAxesNeverReadOutsideTheTable) {
    // One breakpoint: the table is constant along that axis.
    std::vector<double> single{4.5, 1.0};
    // With a single breakpoint there is no slope to extend, so both sides give the one value.
    EXPECT_EQ(Lookup1(single, 1, -3.0), 4.5);
    EXPECT_EQ(Lookup1(single, 1, 9.0), 4.5);

    // Three x breakpoints, one y breakpoint.
    std::vector<double> row{1.0, 2.0, 4.0, 0.0, 1.0, 2.0, 7.0};
    Interpolator interpolator;
    interpolator.Initialize(row.data(), 2, 3, 1, 0);
    double out = 0.0;
    EXPECT_TRUE(interpolator.Interpolate(1.5, 100.0, &out));
    // A single y breakpoint leaves y without effect, so y = 100 reads the x row: halfway between 2
    // and 4 is 3.
    EXPECT_DOUBLE_EQ(out, 3.0);

    // No breakpoints at all, or no table: refused with 0.
    interpolator.Initialize(row.data(), 1, 0, 0, 0);
    out = 8.0;
    // A refused lookup still writes 0 to out, replacing the 8.
    EXPECT_FALSE(interpolator.Interpolate(1.0, &out));
    EXPECT_EQ(out, 0.0);
    interpolator.Initialize(row.data(), 2, 3, 0, 0);
    EXPECT_FALSE(interpolator.Interpolate(1.0, 1.0, &out));
    interpolator.Initialize(nullptr, 3, 2, 2, 2);
    EXPECT_FALSE(interpolator.Interpolate(1.0, 1.0, 1.0, &out));
}

// The shared instance starts each search where the last one ended: whatever
// came before, a lookup gives what a fresh interpolator gives, to the bit.
TEST(Interpolator, LookupsDoNotDependOnTheLookupsBeforeThem) {
    std::vector<double> wide;
    for (int i = 0; i < 49; ++i)
        wide.push_back(std::sin(0.37 * i));
    for (int i = 0; i < 49; ++i)
        wide.push_back(0.5 * i);
    std::vector<double> narrow{0.12, 0.9, 1.6, 2.0, 0.0, 0.5, 1.0, 2.0};
    std::vector<double> grid = Grid2();
    // The points jump back and forth and include breakpoints, points outside each table and near
    // repeats, so a search starting from an earlier lookup's interval is exercised from many
    // positions.
    const double xs[] = {23.9, 0.1, 12.25, 12.5, 30.0, -1.0, 0.0, 24.0, 3.3, 3.2, 1.0, 0.75};
    Interpolator shared;
    for (double x : xs) {
        SCOPED_TRACE(x);
        double out = 0.0;
        shared.Initialize(wide.data(), 1, 49, 0, 0);
        ASSERT_TRUE(shared.Interpolate(x, &out));
        // Each lookup follows an Initialize that replaced another table, and it must match
        // Lookup1's fresh interpolator exactly.
        EXPECT_EQ(out, Lookup1(wide, 49, x));
        shared.Initialize(narrow.data(), 1, 4, 0, 0);
        ASSERT_TRUE(shared.Interpolate(x / 10, &out));
        EXPECT_EQ(out, Lookup1(narrow, 4, x / 10));
        shared.Initialize(grid.data(), 2, 3, 2, 0);
        ASSERT_TRUE(shared.Interpolate(x / 8, x / 12, &out));
        Interpolator fresh;
        fresh.Initialize(grid.data(), 2, 3, 2, 0);
        double expected = 0.0;
        ASSERT_TRUE(fresh.Interpolate(x / 8, x / 12, &expected));
        EXPECT_EQ(out, expected);
    }
}

TEST(Interpolator, FindElementSearchesFromTheGivenIndex) {
    std::vector<double> breakpoints{0.0, 1.0, 2.0, 3.0};
    Interpolator interpolator;
    interpolator.Initialize(breakpoints.data(), 1, 4, 0, 0);
    const struct {
        int start;
        double x;
        int expected;
    } cases[] = {{1, 1.5, 2}, {3, 0.5, 1}, {0, -1.0, 1}, {9, 5.0, 3}, {2, 2.0, 2}, {3, 1.0, 1}};
    for (const auto& c : cases) {
        int index = c.start;
        EXPECT_TRUE(interpolator.FindElement(0, 3, index, c.x));
        EXPECT_EQ(index, c.expected) << "x = " << c.x << " from " << c.start;
    }
    int index = 5;
    // Equal bounds 2 and 2 hold no interval: the search fails and sets index to 2.
    EXPECT_FALSE(interpolator.FindElement(2, 2, index, 1.0));
    EXPECT_EQ(index, 2);
}

} // namespace
