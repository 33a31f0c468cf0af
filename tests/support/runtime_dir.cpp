// Test support: a runtime folder of the test run's own for every program it
// starts.
//
// Without XDG_RUNTIME_DIR, PulseAudio's client library (which SDL's sound,
// Chromium and others load) makes a folder /tmp/pulse-XXXXXXXXXXXX for
// every process that tries it, and leaves it behind. The run sets the
// variable to a private folder (mode 0700, as the variable's rules ask) in
// the system's temporary folder before any test starts a program, and
// removes it with everything in it when the run ends. Nothing a test
// starts then talks to the desktop's own sound server either.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <string>

#include "support/files.h"

namespace {

class PrivateRuntimeFolder : public ::testing::Environment {
public:
    void SetUp() override {
        const char *tmp = getenv("TMPDIR");
        std::string pattern = std::string(tmp != nullptr && *tmp != 0 ? tmp : "/tmp") + "/gkmenu-run-XXXXXX";
        if (mkdtemp(&pattern[0]) == nullptr) {
            ADD_FAILURE() << "cannot make a private runtime folder from " << pattern;
            return;
        }
        folder_ = pattern;
        setenv("XDG_RUNTIME_DIR", folder_.c_str(), 1);
    }

    void TearDown() override {
        if (folder_.empty()) return;
        std::string why;
        if (!RemoveTree(folder_, why)) ADD_FAILURE() << "cannot remove " << folder_ << ": " << why;
    }

private:
    std::string folder_;
};

::testing::Environment *const kPrivateRuntimeFolder =
    ::testing::AddGlobalTestEnvironment(new PrivateRuntimeFolder);

}  // namespace
