// The runtime's output from many threads: GetSharedEvent from 16 at once on the program's own
// libraries and start-up, and, on a wmain of its own with one call held in progress
// (held_output_program.cpp), another thread's call, the flush at exit, and a signal handler
// on the same thread, each while that call is in progress; and first calls made together.

#include "named_rows.h"
#include "program_lines.h"
#include "program_run.h"

#include <algorithm>
#include <ostream>
#include <string>

#include <gtest/gtest.h>

#include <sys/wait.h>

namespace {

// Rows print as their names; GoogleTest's printer finds this by argument-dependent lookup.
using test_support::PrintTo;  // NOLINT(misc-unused-using-decls)

constexpr int kThreads = 16;

std::string Times(int count, const std::string &line)
{
    std::string lines;
    for (int i = 0; i < count; ++i) {
        lines += line;
    }
    return lines;
}
// A dropped lock loses a line in some runs only, so there are several.
constexpr int kRuns = 10;

struct ThreadsCase {
    const char *name;
    Output output;
};

class ManyThreads : public ::testing::TestWithParam<ThreadsCase> {};

TEST_P(ManyThreads, OneHandleAndEveryLineWholeOnce)
{
    const std::string created = expected::Line(expected::kCreated);
    const std::string lines = created + Times(kThreads, expected::Line(expected::kInitialized));
    for (int run = 0; run < kRuns; ++run) {
        const ProgramRun ran = RunProgram(THREADS_PROGRAM, {.arguments = {std::to_string(kThreads)},
                                                            .output = GetParam().output});
        // One string holds it all: every line in its place, whole, once.
        ASSERT_TRUE(ran.out == lines)
            << "run " << run << ": " << ran.out.size() << " bytes, not " << lines.size()
            << "; callback line first: " << (ran.out.rfind(created, 0) == 0)
            << "; lines: " << std::count(ran.out.begin(), ran.out.end(), '\n') << " of "
            << kThreads + 1;
        ASSERT_TRUE(WIFEXITED(ran.status) && WEXITSTATUS(ran.status) == 0)
            << "run " << run << ": not one handle for all (status " << ran.status << ")";
        ASSERT_EQ(ran.err, "");
    }
}

INSTANTIATE_TEST_SUITE_P(Outputs, ManyThreads,
                         ::testing::Values(ThreadsCase{"Pipe", Output::Captured},
                                           ThreadsCase{"Terminal", Output::Terminal}),
                         test_support::RowName());

struct HeldCase {
    const char *name;
    const char *mode;
    std::string out;
};

const std::string kLongLine = std::string(10000, 'a') + "\n";

class CallInProgress : public ::testing::TestWithParam<HeldCase> {};

TEST_P(CallInProgress, NeitherMixedNorWaitedForOnItsOwnThread)
{
    const ProgramRun run = RunProgram(HELD_OUTPUT_PROGRAM, {.arguments = {GetParam().mode}});
    EXPECT_EQ(run.out.size(), GetParam().out.size());
    EXPECT_TRUE(run.out == GetParam().out) << "got \"" << run.out.substr(0, 64) << "\"...";
    ExpectCleanExit(run);
}

INSTANTIATE_TEST_SUITE_P(
    Edges, CallInProgress,
    ::testing::Values(
        // Another thread's call waits for the one in progress.
        HeldCase{"AnotherThreadsCall", "print", "earlier\n" + kLongLine + "later\n"},
        // So does the flush at exit, which then writes what that call left.
        HeldCase{"FlushAtExit", "exit", "earlier\n" + kLongLine},
        // A handler on the thread whose call it interrupted: its wprintf fails at once, and
        // exit() writes what earlier calls left, or, if the call was writing it, nothing more.
        HeldCase{"HandlerWhileFormatting", "fault", "earlier\n"},
        HeldCase{"HandlerWhileWriting", "raise", ""},
        // The first calls, which set the stream up, made together (a race TSan sees).
        HeldCase{"FirstCallsTogether", "first", Times(8, "first\n")}),
    test_support::RowName());

}  // namespace
