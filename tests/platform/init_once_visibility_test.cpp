// What the callback that succeeds writes, as ordinary data, every caller sees once its call
// returns: the callers woken from their sleep on the record, who reload it in the slow path
// (its acquire load), and the callers that come after the success, who take the inline load
// (an acquire load too); both after a first attempt that succeeds and after a failed one and
// a woken caller's retry. Either way the publishing exchange's release is what they pair
// with.
//
// Between the write and the reads nothing orders the threads but the layer's own atomics:
// every thread exists before the write, the test's coordination in that window is relaxed,
// and the joins come after the reads. So under ThreadSanitizer a weakened order in the layer
// is a data race (and a race fails the test binary); in every build the values are checked.

#include "named_rows.h"
#include "sleeping_callers.h"

#include <bounded_wait.h>
#include <windows.h>

#include <array>
#include <atomic>
#include <chrono>
#include <cstddef>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

namespace {

// Rows print as their names; GoogleTest's printer finds this by argument-dependent lookup.
using test_support::PrintTo;  // NOLINT(misc-unused-using-decls)

using init_once_test::AwaitWoken;
using init_once_test::SleepingCallers;
namespace state = platform::init_once;

constexpr std::size_t kSleepers = 3;  // call while the first callback runs, and sleep
constexpr std::size_t kLate = 2;      // call once the record is initialized
constexpr std::size_t kCallers = kSleepers + kLate + 1;  // the first caller last
constexpr std::size_t kSlotValues = 2;
constexpr DWORD kFailure = 4321;  // the failed attempt's last-error code
// How long a late caller waits for the record to be initialized before it gives up: longer
// than the callbacks can take, with every confirmation and wake-up timed out.
constexpr auto kLateLimit = 4 * init_once_test::kAsleepLimit + 4 * init_once_test::kWakeLimit;

// Ordinary data: the callback writes it, the callers read it through the context, each
// caller the slot kept for it. ThreadSanitizer remembers four accesses to each 8 bytes, so
// in shared memory the reads of callers whose order is right could push the write out
// before a caller without that order reads, and hide the race.
struct alignas(8) Slot {
    std::array<int, kSlotValues> values;
};
static_assert(sizeof(Slot) == 8, "one slot, one 8-byte granule of ThreadSanitizer's shadow");

struct Payload {
    std::array<Slot, kCallers> slots;
};

int Expected(std::size_t caller, std::size_t value)
{
    return 0x5EE0 + static_cast<int>(caller * 16 + value);
}

// What one caller saw, kept for the checks after the joins.
struct Seen {
    bool called = false;
    BOOL result = FALSE;
    PVOID context = nullptr;
    std::array<int, kSlotValues> values{};
};

struct VisibilityCase {
    const char *name;
    bool firstAttemptFails;  // then a woken sleeper retries, and its callback succeeds
};

class InitOnceVisibility : public ::testing::TestWithParam<VisibilityCase> {
protected:
    static BOOL CALLBACK WriteThenSucceed(PINIT_ONCE InitOnce, PVOID Parameter, PVOID *Context);

    // Caller `caller`'s call, and what it read of its slot through the context it got.
    void Call(std::size_t caller, Seen &seen)
    {
        seen.called = true;
        seen.result = InitOnceExecuteOnce(&once_, WriteThenSucceed, this, &seen.context);
        if (seen.result && seen.context != nullptr) {
            seen.values = static_cast<const Payload *>(seen.context)->slots[caller].values;
        }
        returned_.fetch_add(1, std::memory_order_relaxed);
    }

    bool Initialized() const
    {
        const auto word =
            reinterpret_cast<ULONG_PTR>(__atomic_load_n(&once_.Ptr, __ATOMIC_RELAXED));
        return (word & state::kStateMask) == state::kInitialized;
    }

    // Waits for the callbacks to have ended `atLeast` attempts, as long as a callback that
    // confirms its sleepers may take.
    testing::AssertionResult CallbacksEnded(int atLeast)
    {
        return bounded::Await(
            "callback " + std::to_string(atLeast) + " to end", init_once_test::kCallbackLimit,
            [&] { return ended_.load(std::memory_order_relaxed) >= atLeast; },
            [&] { init_once_test::WakeSleepers(once_); });
    }

    INIT_ONCE once_ = INIT_ONCE_STATIC_INIT;
    SleepingCallers sleepers_{once_, kSleepers};
    Payload payload_{};                 // written by the callback that succeeds, and only then
    std::atomic<bool> started_{false};  // the first callback runs: the sleepers may call
    std::atomic<int> attempts_{0};      // callbacks begun
    std::atomic<int> ended_{0};         // callbacks ended
    std::atomic<int> returned_{0};      // calls returned
};

BOOL CALLBACK InitOnceVisibility::WriteThenSucceed(PINIT_ONCE /*InitOnce*/, PVOID Parameter,
                                                   PVOID *Context)
{
    auto &test = *static_cast<InitOnceVisibility *>(Parameter);
    const int attempt = test.attempts_.fetch_add(1, std::memory_order_relaxed);
    test.started_.store(true, std::memory_order_release);  // before the write: any order
    // Every sleeper but this thread (a retrying one) asleep in the kernel, so that it reloads
    // the record in the slow path once woken; on a retry, asleep again since the failure.
    EXPECT_TRUE(test.sleepers_.AwaitAsleep()) << "attempt " << attempt;
    if (attempt == 0 && GetParam().firstAttemptFails) {
        test.ended_.fetch_add(1, std::memory_order_relaxed);
        SetLastError(kFailure);
        return FALSE;
    }
    for (std::size_t caller = 0; caller < kCallers; ++caller) {
        for (std::size_t v = 0; v < kSlotValues; ++v) {
            test.payload_.slots[caller].values[v] = Expected(caller, v);
        }
    }
    *Context = &test.payload_;
    // From here to the callers' reads, relaxed only.
    test.ended_.fetch_add(1, std::memory_order_relaxed);
    return TRUE;
}

TEST_P(InitOnceVisibility, EveryCallerSeesWhatTheSucceedingCallbackWrote)
{
    const bool retried = GetParam().firstAttemptFails;
    std::array<Seen, kCallers> seen{};
    Seen &runner = seen[kCallers - 1];
    DWORD runnerError = ERROR_SUCCESS;
    std::vector<std::thread> threads;
    threads.reserve(kCallers);
    for (std::size_t i = 0; i < kSleepers; ++i) {
        threads.emplace_back([&, i] {
            while (!started_.load(std::memory_order_acquire)) {
                std::this_thread::yield();
            }
            sleepers_.Announce(i);
            Call(i, seen[i]);
        });
    }
    for (std::size_t i = kSleepers; i < kSleepers + kLate; ++i) {
        threads.emplace_back([&, i] {
            // Relaxed loads until the record is initialized, then the call's inline load.
            const auto deadline = std::chrono::steady_clock::now() + kLateLimit;
            while (!Initialized()) {
                if (std::chrono::steady_clock::now() > deadline) {
                    returned_.fetch_add(1, std::memory_order_relaxed);
                    return;
                }
                std::this_thread::yield();
            }
            Call(i, seen[i]);
        });
    }
    threads.emplace_back([&] {
        Call(kCallers - 1, runner);
        runnerError = GetLastError();
    });

    // Each end of an attempt wakes the sleepers: after a failure one of them retries, after
    // the success all return.
    EXPECT_TRUE(CallbacksEnded(1));
    if (retried) {
        EXPECT_TRUE(AwaitWoken(once_, [&] {
            return attempts_.load(std::memory_order_relaxed) >= 2;
        })) << "no sleeper retried after the failed attempt";
        EXPECT_TRUE(CallbacksEnded(2));
    }
    EXPECT_TRUE(AwaitWoken(once_, [&] {
        return returned_.load(std::memory_order_relaxed) == static_cast<int>(kCallers);
    }));
    for (auto &t : threads) {
        t.join();
    }

    EXPECT_EQ(attempts_.load(), retried ? 2 : 1);
    if (retried) {
        EXPECT_FALSE(runner.result);
        EXPECT_EQ(runnerError, kFailure);
        EXPECT_EQ(runner.context, nullptr) << "context untouched on failure";
    } else {
        EXPECT_TRUE(runner.result);
        EXPECT_EQ(runner.context, &payload_);
    }
    for (std::size_t i = 0; i < kSleepers + kLate; ++i) {
        const char *kind = i < kSleepers ? "sleeper " : "late caller ";
        ASSERT_TRUE(seen[i].called) << kind << i << ": the record was never initialized";
        EXPECT_TRUE(seen[i].result) << kind << i;
        ASSERT_EQ(seen[i].context, &payload_) << kind << i;
        for (std::size_t v = 0; v < kSlotValues; ++v) {
            EXPECT_EQ(seen[i].values[v], Expected(i, v)) << kind << i << ", value " << v;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Attempts, InitOnceVisibility,
                         ::testing::Values(VisibilityCase{"FirstAttemptSucceeds", false},
                                           VisibilityCase{"RetryAfterAFailedAttempt", true}),
                         test_support::RowName());

}  // namespace
