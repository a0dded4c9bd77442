/*
 * Sets each execution test up with the exec model registered, the library initialised, one
 * instance created, and a recorder attached to it; TearDown finalizes the library before dropping
 * the recorder.
 */
#pragma once

#include "execution/ExecModel.h"
#include "support/RunRecorder.h"
#include "support/TestModelHost.h"
#include "tarnsim/TarnSimAPI.h"

#include <gtest/gtest.h>

#include <memory>

class ExecFixture : public ::testing::Test {
protected:
    void SetUp() override {
        testsupport::SelectModel(execmodel::Register);
        TarnInitialize();
        index = TarnCreate();
        ASSERT_EQ(index, 1u);
        recorder = std::make_unique<RunRecorder>(index);
    }

    void TearDown() override {
        TarnFinalize();
        recorder.reset();
    }

    /* Turns a state into the text form that the recorder's state list holds. */
    static std::string State(TarnExecutionState s) { return std::to_string(s); }

    uint32_t index = 0;
    std::unique_ptr<RunRecorder> recorder;
};
