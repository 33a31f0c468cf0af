// Test support: skips that never hide a failure (skips.h).
#include "support/skips.h"

#include <stdlib.h>
#include <string.h>

#include <string>

bool InCi() {
    const char *ci = getenv("CI");
    return ci != nullptr && strcmp(ci, "true") == 0;
}

namespace {

// Catches a plain GTEST_SKIP as well: at the end of the run, under
// CI=true, a failure that names every skipped test. A failure added in an
// environment's TearDown makes the whole run fail.
class NoSkipsUnderCi : public ::testing::Environment {
public:
    void TearDown() override {
        if (!InCi()) return;
        const ::testing::UnitTest &run = *::testing::UnitTest::GetInstance();
        std::string skipped;
        for (int s = 0; s < run.total_test_suite_count(); ++s) {
            const ::testing::TestSuite &suite = *run.GetTestSuite(s);
            for (int t = 0; t < suite.total_test_count(); ++t) {
                const ::testing::TestInfo &test = *suite.GetTestInfo(t);
                if (test.should_run() && test.result()->Skipped()) {
                    skipped += std::string("\n  ") + suite.name() + "." + test.name();
                }
            }
        }
        if (!skipped.empty()) ADD_FAILURE() << "tests skipped under CI=true:" << skipped;
    }
};

::testing::Environment *const kNoSkipsUnderCi = ::testing::AddGlobalTestEnvironment(new NoSkipsUnderCi);

}  // namespace
