// Test support: skips that never hide a failure.
//
// A test skips only for what this machine cannot do (no 16-bit compiler, no
// right to mount a file system), never for a tool that tools/setup-debian.sh
// installs: that is a failure with the reason. Under CI=true a skip is a
// failure too, and every skipped test of the run is named at its end; the
// test command (tools/test.sh) also fails when CTest reports one.
#pragma once

#include <gtest/gtest.h>

// Whether the tests run under CI (CI=true), where no skip is allowed.
bool InCi();

// Skips the test saying why, or fails it under CI=true.
#define GKMENU_SKIP(reason)                                              \
    do {                                                                 \
        if (InCi()) {                                                    \
            FAIL() << "a skip under CI=true is a failure: " << (reason); \
        }                                                                \
        GTEST_SKIP() << (reason);                                        \
    } while (0)
