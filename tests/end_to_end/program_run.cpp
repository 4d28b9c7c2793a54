#include "program_run.h"

#include "bounded_wait.h"
#include "emulator.h"
#include "read_to_end.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <thread>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <spawn.h>
#include <sys/resource.h>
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

// Reads both to their ends, whichever the child fills first; false if `deadline` comes
// first. A terminal's master ends with EIO once the last slave is closed, after what was
// written to it.
bool Drain(int outFd, int errFd, ProgramRun &run, bounded::Clock::time_point deadline)
{
    pollfd fds[2] = {{outFd, POLLIN, 0}, {errFd, POLLIN, 0}};
    std::string *sinks[2] = {&run.out, &run.err};
    int open = 2;
    while (open > 0) {
        const auto left =
            std::chrono::ceil<std::chrono::milliseconds>(deadline - bounded::Clock::now());
        if (left.count() <= 0) {
            return false;
        }
        const int ready = poll(fds, 2, static_cast<int>(left.count()));
        if (ready <= 0) {
            if (ready == 0 || errno == EINTR) {
                continue;
            }
            return true;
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
    return true;
}

constexpr char kFiller = '#';

// Writes to a non-blocking pipe until it takes no more; returns how much it took.
std::size_t Fill(int descriptor)
{
    const std::string chunk(4096, kFiller);
    std::size_t filled = 0;
    for (;;) {
        const ssize_t took = write(descriptor, chunk.data(), chunk.size());
        if (took <= 0) {
            return filled;
        }
        filled += static_cast<std::size_t>(took);
    }
}

// An unnamed regular file, close-on-exec.
int TemporaryFile()
{
    char path[] = "/tmp/shared-event-output-XXXXXX";
    const int descriptor = mkostemp(path, O_CLOEXEC);
    if (descriptor >= 0) {
        unlink(path);
    }
    return descriptor;
}

double Seconds(const timeval &t)
{
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6;
}

// Standard output's ends: the child's, and the one this process reads (-1 for none).
struct OutputEnds {
    int read = -1;
    int write = -1;
    std::size_t filler = 0;  // bytes in a full pipe before the program starts
};

bool OpenOutput(Output output, OutputEnds &ends)
{
    int both[2] = {-1, -1};
    switch (output) {
    case Output::Terminal:
        if (!OpenTerminal(both[0], both[1])) {
            return false;
        }
        break;
    case Output::File:
        ends.write = TemporaryFile();
        return ends.write >= 0;
    case Output::Closed:
    case Output::DevFull:
        return true;
    case Output::Captured:
    case Output::ReaderGone:
    case Output::FullNonBlockingPipe:
    case Output::FullPipe:
        if (pipe2(both, O_CLOEXEC) != 0) {
            return false;
        }
        break;
    }
    ends.read = both[0];
    ends.write = both[1];
    if (output == Output::ReaderGone) {
        close(ends.read);  // before the child starts, so no reader ever exists
        ends.read = -1;
    }
    if (output == Output::FullNonBlockingPipe || output == Output::FullPipe) {
        // The flag belongs to the pipe's open file, so the program inherits it.
        fcntl(ends.write, F_SETFL, O_NONBLOCK);
        ends.filler = Fill(ends.write);
        if (output == Output::FullPipe) {
            fcntl(ends.write, F_SETFL, 0);
        }
    }
    return true;
}

}  // namespace

ProgramRun RunProgram(const std::string &program, const Launch &launch)
{
    ProgramRun run;
    OutputEnds out;
    int err[2];
    // Close-on-exec: the child gets only the ends given to it below.
    if (!OpenOutput(launch.output, out)) {
        ADD_FAILURE() << "no pipe, terminal or file for standard output";
        return run;
    }
    if (pipe2(err, O_CLOEXEC) != 0) {
        close(out.read);
        close(out.write);
        ADD_FAILURE() << "no pipe for standard error";
        return run;
    }

    std::vector<std::string> words = launch.launcher;
    const std::vector<std::string> start = Emulated({program});
    words.insert(words.end(), start.begin(), start.end());
    words.insert(words.end(), launch.arguments.begin(), launch.arguments.end());
    const std::string path = words.front();
    std::vector<char *> argv;
    argv.reserve(words.size() + 1);
    for (auto &w : words) {
        argv.push_back(w.data());
    }
    if (launch.noArguments) {
        argv.clear();
    }
    argv.push_back(nullptr);
    std::vector<std::string> environment = launch.environment.value_or(std::vector<std::string>{});
    std::vector<char *> envp;
    envp.reserve(environment.size() + 1);
    for (auto &entry : environment) {
        envp.push_back(entry.data());
    }
    envp.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    switch (launch.output) {
    case Output::Closed:
        posix_spawn_file_actions_addclose(&actions, STDOUT_FILENO);
        break;
    case Output::DevFull:
        posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/full", O_WRONLY, 0);
        break;
    default:
        posix_spawn_file_actions_adddup2(&actions, out.write, STDOUT_FILENO);
        break;
    }
    if (launch.closeStderr) {
        posix_spawn_file_actions_addclose(&actions, STDERR_FILENO);
    } else {
        posix_spawn_file_actions_adddup2(&actions, err[1], STDERR_FILENO);
    }
    if (launch.closeStdin) {
        posix_spawn_file_actions_addclose(&actions, STDIN_FILENO);
    }
    pid_t pid = -1;
    const int spawned = posix_spawn(&pid, path.c_str(), &actions, nullptr, argv.data(),
                                    launch.environment ? envp.data() : environ);
    posix_spawn_file_actions_destroy(&actions);
    close(err[1]);
    const int file = launch.output == Output::File ? out.write : -1;
    if (file < 0) {
        close(out.write);
    }
    if (out.read < 0) {
        out.read = open("/dev/null", O_RDONLY | O_CLOEXEC);  // nothing to read: drain stderr alone
    }
    if (spawned == 0) {
        std::this_thread::sleep_for(launch.readAfter);
        int status = 0;
        rusage usage{};
        const pid_t ended = wait4(pid, &status, WNOHANG, &usage);
        run.ranUntilRead = ended == 0;
        const auto deadline = bounded::Clock::now() + bounded::kWaitLimit;
        const std::string what = path == program ? program : program + " (through " + path + ")";
        if (!Drain(out.read, err[0], run, deadline)) {
            const std::size_t written = run.out.size() - std::min(run.out.size(), out.filler);
            ADD_FAILURE() << "waited " << bounded::kWaitLimit.count() << " s for " << what
                          << " to end its output in vain, and killed it; it had written " << written
                          << " bytes to standard output and this to standard "
                          << "error: \"" << run.err << "\"";
            if (ended == 0) {
                kill(pid, SIGKILL);
                wait4(pid, &status, 0, &usage);
            }
        } else if (ended == 0) {
            EXPECT_TRUE(bounded::AwaitChild(what, pid, deadline, status, &usage));
        }
        run.status = status;
        run.cpuSeconds = Seconds(usage.ru_utime) + Seconds(usage.ru_stime);
    } else {
        ADD_FAILURE() << "cannot start " << path;
    }
    // A full pipe's filler comes out first; the program's bytes follow.
    if (run.out.compare(0, out.filler, std::string(out.filler, kFiller)) == 0) {
        run.out.erase(0, out.filler);
    } else {
        ADD_FAILURE() << "the pipe's first " << out.filler << " bytes are not the filler";
    }
    if (file >= 0) {
        lseek(file, 0, SEEK_SET);  // the program's writes moved the offset they share
        run.out = ReadToEnd(file);
        close(file);
    }
    close(out.read);
    close(err[0]);
    return run;
}

void ExpectCleanExit(const ProgramRun &run)
{
    EXPECT_EQ(run.err, "");
    ASSERT_TRUE(WIFEXITED(run.status)) << "ended by signal " << WTERMSIG(run.status);
    EXPECT_EQ(WEXITSTATUS(run.status), 0);
}
