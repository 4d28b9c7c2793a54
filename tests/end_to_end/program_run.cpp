#include "program_run.h"

#include <cerrno>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// A pseudo-terminal pair, close-on-exec, in raw mode so that what the child writes is what
// the master reads (no line feed turned into carriage return and line feed).
bool OpenTerminal(int &master, int &slave)
{
    termios raw{};
    cfmakeraw(&raw);
    if (openpty(&master, &slave, nullptr, &raw, nullptr) != 0) {
        return false;
    }
    fcntl(master, F_SETFD, FD_CLOEXEC);
    fcntl(slave, F_SETFD, FD_CLOEXEC);
    return true;
}

// Reads both to their ends, whichever the child fills first. A terminal's master ends with
// EIO once the last slave is closed, after what was written to it.
void Drain(int outFd, int errFd, ProgramRun &run)
{
    pollfd fds[2] = {{outFd, POLLIN, 0}, {errFd, POLLIN, 0}};
    std::string *sinks[2] = {&run.out, &run.err};
    int open = 2;
    while (open > 0) {
        if (poll(fds, 2, -1) < 0) {
            if (errno == EINTR) {
                continue;
            }
            return;
        }
        for (int i = 0; i < 2; ++i) {
            if (fds[i].fd < 0 || fds[i].revents == 0) {
                continue;
            }
            char buffer[4096];
            const ssize_t got = read(fds[i].fd, buffer, sizeof buffer);
            if (got > 0) {
                sinks[i]->append(buffer, static_cast<std::size_t>(got));
            } else {
                fds[i].fd = -1;
                --open;
            }
        }
    }
}

}  // namespace

ProgramRun RunProgram(const std::string &program, const Launch &launch)
{
    ProgramRun run;
    int out[2];
    int err[2];
    // Close-on-exec: the child gets only the ends given to it below. A terminal takes the
    // output pipe's place: its master is read, its slave given.
    const bool outOpen = launch.output == Output::Terminal ? OpenTerminal(out[0], out[1])
                                                           : pipe2(out, O_CLOEXEC) == 0;
    if (!outOpen) {
        ADD_FAILURE() << "no pipe or terminal for standard output";
        return run;
    }
    if (pipe2(err, O_CLOEXEC) != 0) {
        close(out[0]);
        close(out[1]);
        return run;
    }

    std::vector<std::string> words = launch.launcher;
    words.push_back(program);
    words.insert(words.end(), launch.arguments.begin(), launch.arguments.end());
    std::vector<char *> argv;
    argv.reserve(words.size() + 1);
    for (auto &w : words) {
        argv.push_back(w.data());
    }
    argv.push_back(nullptr);
    char *noEnvironment[] = {nullptr};

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    switch (launch.output) {
    case Output::Captured:
    case Output::Terminal:
        posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
        break;
    case Output::Closed:
        posix_spawn_file_actions_addclose(&actions, STDOUT_FILENO);
        break;
    case Output::DevFull:
        posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/full", O_WRONLY, 0);
        break;
    case Output::ReaderGone:
        posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
        close(out[0]);  // before the child starts, so no reader ever exists
        out[0] = -1;
        break;
    }
    posix_spawn_file_actions_adddup2(&actions, err[1], STDERR_FILENO);
    if (launch.closeStdin) {
        posix_spawn_file_actions_addclose(&actions, STDIN_FILENO);
    }
    pid_t pid = -1;
    const int spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(),
                                    launch.emptyEnvironment ? noEnvironment : environ);
    posix_spawn_file_actions_destroy(&actions);
    close(out[1]);
    close(err[1]);
    if (out[0] < 0) {
        out[0] = open("/dev/null", O_RDONLY);  // nothing to read: drain stderr alone
    }
    if (spawned == 0) {
        Drain(out[0], err[0], run);
        waitpid(pid, &run.status, 0);
    }
    close(out[0]);
    close(err[0]);
    return run;
}

void ExpectCleanExit(const ProgramRun &run)
{
    EXPECT_EQ(run.err, "");
    ASSERT_TRUE(WIFEXITED(run.status)) << "ended by signal " << WTERMSIG(run.status);
    EXPECT_EQ(WEXITSTATUS(run.status), 0);
}
