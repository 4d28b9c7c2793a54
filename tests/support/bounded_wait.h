// bounded_wait.h - waits with a bound of their own, for the tests that wait for a thread, a
// child process or a descriptor: a fault that leaves what they wait for hanging fails the test
// in seconds, saying what it waited for, and not at CTest's time-out. What it waited for is
// then ended by a means that does not go through the code under test: a child is killed, a
// thread is woken by the test's own rescue (a raw futex wake, say).
#pragma once

#include "read_to_end.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include <poll.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace bounded {

using Clock = std::chrono::steady_clock;

// How long a test waits for a child process, or for a thread it has asked to go on, before it
// fails: many times what any of them takes, under an emulator or a sanitizer too.
inline constexpr std::chrono::seconds kWaitLimit{5};
// How long a rescue may take to end what a failed wait waited for: a wake-up takes no time.
inline constexpr std::chrono::seconds kRescueLimit{2};

inline long long Seconds(Clock::duration duration)
{
    return std::chrono::duration_cast<std::chrono::seconds>(duration).count();
}

// Calls `done` every millisecond until it holds or `limit` has passed; whether it held.
inline bool Within(Clock::duration limit, const std::function<bool()> &done)
{
    const auto deadline = Clock::now() + limit;
    while (!done()) {
        if (Clock::now() > deadline) {
            return done();
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

// For a wait that has failed: calls `rescue` every millisecond until `done` holds. If it still
// does not after kRescueLimit, the threads waited for run on (one spins, say) and can be neither
// joined nor left behind, so the process ends here, failed, saying so.
inline void RescueOrEnd(const std::string &what, const std::function<bool()> &done,
                        const std::function<void()> &rescue)
{
    const bool rescued = Within(kRescueLimit, [&] {
        if (rescue) {
            rescue();
        }
        return done();
    });
    if (!rescued) {
        ADD_FAILURE() << "waited for " << what << " in vain, and " << Seconds(kRescueLimit)
                      << " s of the test's own rescue did not end the wait either: the test "
                         "process ends here";
        std::fflush(stdout);
        std::fflush(stderr);
        std::_Exit(EXIT_FAILURE);
    }
}

// Waits up to `limit` for `done` (which should read only relaxed atomics, so that the wait
// orders nothing) to hold. If it does not, fails, saying `what` it waited for, and rescues.
inline testing::AssertionResult Await(const std::string &what, Clock::duration limit,
                                      const std::function<bool()> &done,
                                      const std::function<void()> &rescue = {})
{
    if (Within(limit, done)) {
        return testing::AssertionSuccess();
    }
    RescueOrEnd(what, done, rescue);
    return testing::AssertionFailure() << "waited " << Seconds(limit) << " s for " << what
                                       << " in vain (the test's own rescue then ended the wait)";
}

// Waits for child `pid` to end, until `deadline`; kills it (SIGKILL) if it has not by then.
// `status` as waitpid gives it; `usage` the child's, if wanted.
inline testing::AssertionResult AwaitChild(const std::string &what, pid_t pid,
                                           Clock::time_point deadline, int &status,
                                           rusage *usage = nullptr)
{
    rusage ignored{};
    rusage &used = usage != nullptr ? *usage : ignored;
    for (;;) {
        const pid_t ended = wait4(pid, &status, WNOHANG, &used);
        if (ended == pid) {
            return testing::AssertionSuccess();
        }
        if (ended < 0 && errno != EINTR) {
            return testing::AssertionFailure() << "cannot wait for " << what;
        }
        if (Clock::now() > deadline) {
            kill(pid, SIGKILL);
            wait4(pid, &status, 0, &used);
            return testing::AssertionFailure() << "waited for " << what << " until its deadline "
                                               << "in vain, and killed it";
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

// Reads `descriptor` to its end of file (or its first failed read), appending to `bytes`;
// false if `deadline` came first.
inline bool ReadToEndBy(int descriptor, Clock::time_point deadline, std::string &bytes)
{
    for (;;) {
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
        if (left.count() <= 0) {
            return false;
        }
        pollfd readable{descriptor, POLLIN, 0};
        if (poll(&readable, 1, static_cast<int>(left.count())) <= 0) {
            continue;  // time left is checked again; EINTR too
        }
        if (ReadInto(descriptor, bytes) <= 0) {
            return true;
        }
    }
}

}  // namespace bounded
