// Many runs of the built program at once, all writing to one pipe or one file opened for
// appending, as under xargs -P or a build system: no run's line may be torn by another's.

#include "bounded_wait.h"
#include "emulator.h"
#include "named_rows.h"
#include "program_run.h"
#include "read_to_end.h"

#include <cstdio>
#include <cstdlib>
#include <map>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// Rows print as their names; GoogleTest's printer finds this by argument-dependent lookup.
using test_support::PrintTo;  // NOLINT(misc-unused-using-decls)

constexpr int kRuns = 400;
// How long all of them may take: under 3 s under qemu-user.
constexpr auto kRunsLimit = 3 * bounded::kWaitLimit;

enum class Sink { Pipe, AppendedFile };

struct SharedCase {
    const char *name;
    Sink sink;
};

// Forks `kRuns` children that each wait for the gate to close and then become the program,
// with `output` as standard output, so that they all start at nearly the same moment.
std::vector<pid_t> StartTogether(int output)
{
    int gate[2];
    if (pipe2(gate, O_CLOEXEC) != 0) {
        ADD_FAILURE() << "pipe failed";
        return {};
    }
    // Made before the first fork: a child may not allocate.
    std::vector<std::string> command = Emulated({SHARED_EVENT_PROGRAM});
    std::vector<char *> argv;
    argv.reserve(command.size() + 1);
    for (std::string &word : command) {
        argv.push_back(word.data());
    }
    argv.push_back(nullptr);
    std::vector<pid_t> children;
    for (int i = 0; i < kRuns; ++i) {
        const pid_t pid = fork();
        if (pid == 0) {
            // Only async-signal-safe calls between fork and exec.
            close(gate[1]);
            char byte = 0;
            while (read(gate[0], &byte, 1) < 0) {
            }
            if (dup2(output, STDOUT_FILENO) < 0) {
                _exit(126);
            }
            execv(argv[0], argv.data());
            _exit(127);
        }
        if (pid < 0) {
            ADD_FAILURE() << "fork failed after " << i << " children";
            break;
        }
        children.push_back(pid);
    }
    close(gate[0]);
    close(gate[1]);  // the last write end: every child's read returns
    return children;
}

class SharedOutput : public ::testing::TestWithParam<SharedCase> {};

// The shared output's two ends: the runs write one, the test reads the other.
struct Ends {
    int read = -1;
    int write = -1;
};

Ends OpenSink(Sink sink)
{
    Ends ends;
    if (sink == Sink::Pipe) {
        int pipeEnds[2];
        if (pipe2(pipeEnds, O_CLOEXEC) == 0) {
            ends = {pipeEnds[0], pipeEnds[1]};
        }
        return ends;
    }
    char path[] = "/tmp/shared-event-output-XXXXXX";
    const int created = mkstemp(path);
    if (created >= 0) {
        close(created);
        ends = {open(path, O_RDONLY | O_CLOEXEC), open(path, O_WRONLY | O_APPEND | O_CLOEXEC)};
        std::remove(path);
    }
    return ends;
}

TEST_P(SharedOutput, EveryLineOfEveryRunArrivesWhole)
{
    const Ends ends = OpenSink(GetParam().sink);
    const int readEnd = ends.read;
    const int writeEnd = ends.write;
    ASSERT_TRUE(readEnd >= 0 && writeEnd >= 0) << "no pipe or file";

    const std::vector<pid_t> children = StartTogether(writeEnd);
    close(writeEnd);
    const auto deadline = bounded::Clock::now() + kRunsLimit;
    // A pipe is read while the runs write, to its end; a file once they have all ended.
    std::string output;
    if (GetParam().sink == Sink::Pipe) {
        EXPECT_TRUE(bounded::ReadToEndBy(readEnd, deadline, output))
            << "waited " << kRunsLimit.count() << " s for the runs to end their output in vain";
    }
    int cleanExits = 0;
    int killed = 0;
    for (const pid_t child : children) {
        int status = 0;
        killed += bounded::AwaitChild("a run", child, deadline, status) ? 0 : 1;
        cleanExits += WIFEXITED(status) && WEXITSTATUS(status) == 0 ? 1 : 0;
    }
    EXPECT_EQ(killed, 0) << "runs still running " << kRunsLimit.count()
                         << " s after the start, which the test then killed";
    if (GetParam().sink == Sink::AppendedFile) {
        output = ReadToEnd(readEnd);
    }
    close(readEnd);

    ASSERT_EQ(children.size(), static_cast<std::size_t>(kRuns));
    EXPECT_EQ(cleanExits, kRuns);
    std::map<std::string, int> lines;
    std::istringstream stream(output);
    for (std::string line; std::getline(stream, line);) {
        ++lines[line];
    }
    const std::map<std::string, int> each = {{expected::kCreated, kRuns},
                                             {expected::kInitialized, kRuns}};
    EXPECT_EQ(lines, each) << "torn or lost lines";
    EXPECT_EQ(output.size(), std::string(expected::kSuccessLines).size() * kRuns);
}

INSTANTIATE_TEST_SUITE_P(Sinks, SharedOutput,
                         ::testing::Values(SharedCase{"Pipe", Sink::Pipe},
                                           SharedCase{"AppendedFile", Sink::AppendedFile}),
                         test_support::RowName());

}  // namespace
