// SPDX-License-Identifier: MIT
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "app/Settings.h"

// The tests of the client modes (echo, query, retrieve): each runs a client against a scripted
// peer with its console captured, and the settings a test changes are restored after it.
class ClientRunTest : public ::testing::Test {
protected:
    // The console of the last Run.
    std::string Out;
    std::string Err;

    void TearDown() override { ResetSettings(); }

    // Runs the client with standard output and error captured into Out and Err; its result.
    int Run(const std::function<int()>& client) {
        testing::internal::CaptureStdout();
        testing::internal::CaptureStderr();
        const int result = client();
        Out = testing::internal::GetCapturedStdout();
        Err = testing::internal::GetCapturedStderr();
        return result;
    }
};
