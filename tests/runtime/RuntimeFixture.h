#pragma once

#include "runtime/TinyModel.h"
#include "support/TestModelHost.h"
#include "tarnsim/TarnSimAPI.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

// A library initialised with the tiny model and one instance of it, with a
// status callback that records every text.
class RuntimeFixture : public ::testing::Test {
protected:
    void SetUp() override {
        testsupport::SelectModel(tinymodel::Register);
        TarnInitialize();
        index = TarnCreate();
        ASSERT_EQ(index, 1u);
        TarnAddStatusCallback(index, 0, &RecordStatus);
        messages().clear();
    }

    void TearDown() override { TarnFinalize(); }

    static std::vector<std::string>& messages() {
        static std::vector<std::string> texts;
        return texts;
    }

    static void RecordStatus(uint32_t, uint32_t, const char* text) { messages().push_back(text); }

    uint32_t index = 0;
};
