// The built program under faults it can meet for real: event creation refused by the
// kernel, and a standard output that cannot be written.

#include "program_run.h"

#include <cerrno>
#include <string>

#include <gtest/gtest.h>

namespace {

struct KernelRefusal {
    const char *name;
    int error;
    const char *code;  // the platform's last-error code for it
};

class EventCreationRefused : public ::testing::TestWithParam<KernelRefusal> {};

TEST_P(EventCreationRefused, ReportsBothFailuresAndExitsZero)
{
    Launch launch;
    launch.launcher = {FAULT_LAUNCHER, "--eventfd-errno=" + std::to_string(GetParam().error), "--"};
    const ProgramRun run = RunProgram(SHARED_EVENT_PROGRAM, launch);
    const std::string code = GetParam().code;
    EXPECT_EQ(run.out, "CreateEvent() failed, error " + code +
                           "\nInitOnceExecuteOnce() failed, error " + code + "\n");
    ExpectCleanExit(run);
}

INSTANTIATE_TEST_SUITE_P(Errnos, EventCreationRefused,
                         ::testing::Values(KernelRefusal{"EMFILE", EMFILE, "4"},
                                           KernelRefusal{"ENFILE", ENFILE, "4"},
                                           KernelRefusal{"ENOMEM", ENOMEM, "8"},
                                           KernelRefusal{"EACCESHasNoCodeOfItsOwn", EACCES, "31"}),
                         [](const auto &row) { return std::string(row.param.name); });

struct UnwritableCase {
    const char *name;
    Output output;
    int writeError;  // refused by the kernel with this errno; 0 for none
};

class UnwritableOutput : public ::testing::TestWithParam<UnwritableCase> {};

TEST_P(UnwritableOutput, ChangesNothingElse)
{
    Launch launch;
    launch.output = GetParam().output;
    if (GetParam().writeError != 0) {
        launch.launcher = {FAULT_LAUNCHER,
                           "--stdout-write-errno=" + std::to_string(GetParam().writeError), "--"};
    }
    const ProgramRun run = RunProgram(SHARED_EVENT_PROGRAM, launch);
    EXPECT_EQ(run.out, "");
    ExpectCleanExit(run);
}

INSTANTIATE_TEST_SUITE_P(Outputs, UnwritableOutput,
                         ::testing::Values(UnwritableCase{"Closed", Output::Closed, 0},
                                           UnwritableCase{"DevFull", Output::DevFull, 0},
                                           UnwritableCase{"ReaderGone", Output::ReaderGone, 0},
                                           UnwritableCase{"WriteRefusedEIO", Output::Captured, EIO},
                                           UnwritableCase{"WriteRefusedEAGAIN", Output::Captured,
                                                          EAGAIN}),
                         [](const auto &row) { return std::string(row.param.name); });

}  // namespace
