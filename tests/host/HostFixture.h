/*
 * Gives each host test a freshly initialised library with one instance in slot 1 and its status
 * messages collected in a shared list; the library is finalised after the test.
 */
#pragma once

#include "tarnsim/TarnSimAPI.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

// The methanol library initialised, with one instance whose status messages
// are recorded.
class HostFixture : public ::testing::Test {
protected:
    void SetUp() override {
        TarnInitialize();
        index = TarnCreate();
        ASSERT_EQ(index, 1u);
        messages().clear();
        TarnAddStatusCallback(index, 0, &Record);
    }

    void TearDown() override { TarnFinalize(); }

    static uint32_t Var(const char* name) {
        const uint32_t var = TarnGetSymbolIndex(name);
        EXPECT_NE(var, 0u) << name;
        return var;
    }

    // A function-local static, because Record is passed as a plain function pointer and has no
    // object to reach.
    static std::vector<std::string>& messages() {
        static std::vector<std::string> texts;
        return texts;
    }

    static void Record(uint32_t, uint32_t, const char* text) { messages().push_back(text); }

    uint32_t index = 0;
};
