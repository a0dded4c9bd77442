#include "tarnsim/TarnSimRuntimeAPI.h"

#include <gtest/gtest.h>

namespace {

// The first uniform deviate of a program run is divided by 2^31 - 1, every
// later one by 2^31. This program must make no other draw before it.
TEST(RandomFirstCallTest, FirstUniformOfARunUsesTheModulusAsDivisor) {
    zzunifi(1);
    EXPECT_EQ(zzurv(0, 1), 16807 / 2147483647.0);
    zzunifi(1);
    EXPECT_EQ(zzurv(0, 1), 16807 / 2147483648.0);
    EXPECT_EQ(zzurv(0, 1), 282475249 / 2147483648.0);
}

} // namespace
