// sleeping_callers.h - what the kernel says about callers that should be asleep on a
// one-time initialization record, for the tests that claim such a caller is woken.
//
// A caller that merely came late takes no wake-up: it finds the record as the callback left
// it. So a test that claims a wake first confirms, before its callback returns, that each
// such caller sleeps in the kernel: its /proc/self/task/TID/stat state is S and its
// /proc/self/task/TID/syscall shows the layer's futex wait on the record's waited half:
// SYS_futex, FUTEX_WAIT_PRIVATE (a shared wait would miss the private wake), the waited
// half's address and the sleeping value. Under an emulator (qemu-user: the guest's threads
// are the host's, with the same ids) the kernel shows the host's system call, so it is the
// host's futex number (SHARED_EVENT_EMULATOR_SYS_FUTEX, from the host's <sys/syscall.h> at
// configure time), the same operation (qemu passes it on), the sleeping value in either byte
// order, and the host's address, which is the guest's plus a multiple of the host's page: so
// the address's offset in its page is compared.
//
// Then the test gives the wake a bounded time (AwaitWoken): a caller that is never woken
// fails the test in kWakeLimit, and the test wakes it itself, by a futex wake of its own of
// both kinds, private and shared, on both halves of the word, so that the binary ends.
#pragma once

#include <windows.h>

#include <atomic>
#include <chrono>
#include <cstddef>
#include <functional>
#include <vector>

#include <gtest/gtest.h>

#include <sys/types.h>

namespace init_once_test {

// How long a caller may take to fall asleep once it has been started (a generous bound: it
// measures no speed, and a loaded machine or an emulator is slow to start a thread).
inline constexpr auto kAsleepLimit = std::chrono::seconds(5);
// How long sleepers may take to wake up and go on once the callback has ended.
inline constexpr auto kWakeLimit = std::chrono::seconds(2);
// How long a callback that confirms its sleepers asleep may take to end.
inline constexpr auto kCallbackLimit = kAsleepLimit + kWakeLimit;

// The calling thread's kernel id.
pid_t ThisThreadId() noexcept;

// Callers that should sleep on one record, each known by the id it announces on its own
// thread before it calls. Safe to use from several threads at once.
class SleepingCallers {
public:
    SleepingCallers(INIT_ONCE &once, std::size_t count);

    // On caller `index`'s own thread, before its call.
    void Announce(std::size_t index) noexcept;

    // From a callback running on the record: waits until every caller but the calling thread
    // has announced itself and sleeps in the futex wait on the record, in a sleep begun since
    // this was last confirmed (so that a caller woken by a failed attempt is seen asleep
    // again, not still in the sleep it was woken from). Fails, saying what the kernel showed,
    // if that takes more than kAsleepLimit in all. Uses no ordering but relaxed loads.
    testing::AssertionResult AwaitAsleep();

private:
    INIT_ONCE &once_;
    std::vector<std::atomic<pid_t>> ids_;
    // Each caller's count of voluntary context switches when it was last confirmed asleep.
    std::vector<std::atomic<unsigned long>> sleeps_;
};

// Wakes every caller asleep on the record, on either half of its word and in either kind of
// wait (a fault may have put it on the wrong one), as the layer itself should have: the
// test's own futex calls.
void WakeSleepers(INIT_ONCE &once) noexcept;

// Waits up to kWakeLimit for `woken` (which should read only relaxed atomics) to hold, as it
// does once the record's sleepers are woken and have gone on. If it does not, fails and then
// wakes every sleeper on the record itself, again every millisecond, until `woken` holds
// (bounded::Await: if even that does not make it hold, the process ends).
testing::AssertionResult AwaitWoken(INIT_ONCE &once, const std::function<bool()> &woken);

}  // namespace init_once_test
