// The console start-up's contract with any wmain: what wmain returns is the exit status.

#include "program_run.h"

#include <string>

#include <gtest/gtest.h>

#include <sys/wait.h>

namespace {

class StartUp : public ::testing::TestWithParam<int> {};

TEST_P(StartUp, ExitsWithTheStatusWmainReturns)
{
    const ProgramRun run =
        RunProgram(EXIT_STATUS_PROGRAM, {.arguments = {std::to_string(GetParam())}});
    ASSERT_TRUE(WIFEXITED(run.status)) << "ended by signal " << WTERMSIG(run.status);
    EXPECT_EQ(WEXITSTATUS(run.status), GetParam());
    EXPECT_EQ(run.out + run.err, "");
}

INSTANTIATE_TEST_SUITE_P(Statuses, StartUp, ::testing::Values(0, 3, 255));

}  // namespace
