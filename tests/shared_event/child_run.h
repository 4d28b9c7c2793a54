// Runs a piece of the program in a forked child with standard output captured.
//
// A stream takes the orientation of its first output and refuses the other kind after
// that, so the program's wide output never shares a process with the runner's narrow one.
#pragma once

#include "bounded_wait.h"
#include "fake_platform.h"

#include <cstdio>
#include <cstring>
#include <string>

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

// What the piece of the program returned, in the field for its kind. Fields left unset keep
// values no check expects (-1 is neither TRUE, FALSE nor exit status 0).
struct Outcome {
    HANDLE event = nullptr;       // GetSharedEvent's result
    PINIT_ONCE record = nullptr;  // the record a request used
    BOOL initFnResult = -1;       // InitSharedEventFn's result
    int exitStatus = -1;          // wmain's result
    PVOID context = nullptr;      // the context place after the call
    fake::Observed seen{};
};

struct ChildRun {
    std::string out;
    Outcome outcome{};
    int status = -1;
};

// `body` runs in the child and returns its Outcome.
template <typename Body>
ChildRun RunInChild(const fake::Script &script, Body body)
{
    int out[2];
    int result[2];
    if (pipe(out) != 0 || pipe(result) != 0) {
        ADD_FAILURE() << "pipe failed";
        return {};
    }
    std::fflush(stdout);
    const pid_t pid = fork();
    if (pid == 0) {
        dup2(out[1], STDOUT_FILENO);
        close(out[0]);
        close(out[1]);
        close(result[0]);
        // The runner has written narrow text to stdout; reopening leaves it unoriented.
        if (std::freopen(nullptr, "w", stdout) == nullptr) {
            _exit(2);
        }
        fake::Reset(script);
        const Outcome outcome = body();
        std::fflush(stdout);
        close(STDOUT_FILENO);
        const ssize_t sent = write(result[1], &outcome, sizeof outcome);
        _exit(sent == static_cast<ssize_t>(sizeof outcome) ? 0 : 1);
    }
    close(out[1]);
    close(result[1]);
    ChildRun run;
    std::string bytes;
    // The child ends by itself at once; a bound all the same, so that a fault that leaves it
    // hanging fails here rather than at CTest's time-out.
    const auto deadline = bounded::Clock::now() + bounded::kWaitLimit;
    EXPECT_TRUE(bounded::ReadToEndBy(out[0], deadline, run.out) &&
                bounded::ReadToEndBy(result[0], deadline, bytes))
        << "waited " << bounded::kWaitLimit.count() << " s for the child's output in vain";
    close(out[0]);
    close(result[0]);
    EXPECT_TRUE(bounded::AwaitChild("the child", pid, deadline, run.status));
    EXPECT_TRUE(WIFEXITED(run.status) && WEXITSTATUS(run.status) == 0)
        << "child ended with status " << run.status;
    if (bytes.size() == sizeof run.outcome) {
        std::memcpy(&run.outcome, bytes.data(), sizeof run.outcome);
    } else {
        ADD_FAILURE() << "child sent " << bytes.size() << " bytes of outcome";
    }
    return run;
}
