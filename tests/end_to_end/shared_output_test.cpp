// Many runs of the built program at once, all writing to one pipe or one file opened for
// appending, as under xargs -P or a build system: no run's line may be torn by another's.

#include "program_run.h"

#include <cstdio>
#include <cstdlib>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

constexpr int kRuns = 400;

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
            execl(SHARED_EVENT_PROGRAM, SHARED_EVENT_PROGRAM, static_cast<char *>(nullptr));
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

std::string ReadToEnd(int descriptor)
{
    std::string bytes;
    char buffer[8192];
    ssize_t got = 0;
    while ((got = read(descriptor, buffer, sizeof buffer)) > 0) {
        bytes.append(buffer, static_cast<std::size_t>(got));
    }
    return bytes;
}

class SharedOutput : public ::testing::TestWithParam<SharedCase> {};

TEST_P(SharedOutput, EveryLineOfEveryRunArrivesWhole)
{
    int readEnd = -1;
    int writeEnd = -1;
    char path[] = "/tmp/shared-event-output-XXXXXX";
    if (GetParam().sink == Sink::Pipe) {
        int ends[2];
        ASSERT_EQ(pipe2(ends, O_CLOEXEC), 0);
        readEnd = ends[0];
        writeEnd = ends[1];
    } else {
        const int created = mkstemp(path);
        ASSERT_GE(created, 0);
        close(created);
        writeEnd = open(path, O_WRONLY | O_APPEND | O_CLOEXEC);
        readEnd = open(path, O_RDONLY | O_CLOEXEC);
        std::remove(path);
        ASSERT_GE(writeEnd, 0);
        ASSERT_GE(readEnd, 0);
    }

    const std::vector<pid_t> children = StartTogether(writeEnd);
    close(writeEnd);
    // A pipe is read while the runs write, to its end; a file once they have all ended.
    std::string output = GetParam().sink == Sink::Pipe ? ReadToEnd(readEnd) : std::string();
    int cleanExits = 0;
    for (const pid_t child : children) {
        int status = 0;
        waitpid(child, &status, 0);
        cleanExits += WIFEXITED(status) && WEXITSTATUS(status) == 0 ? 1 : 0;
    }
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
    const std::map<std::string, int> expected = {{"CreateEvent() is OK", kRuns},
                                                 {"InitOnceExecuteOnce() is OK...", kRuns}};
    EXPECT_EQ(lines, expected) << "torn or lost lines";
    EXPECT_EQ(output.size(), std::string(kSuccessLines).size() * kRuns);
}

INSTANTIATE_TEST_SUITE_P(Sinks, SharedOutput,
                         ::testing::Values(SharedCase{"Pipe", Sink::Pipe},
                                           SharedCase{"AppendedFile", Sink::AppendedFile}),
                         [](const auto &row) { return std::string(row.param.name); });

}  // namespace
