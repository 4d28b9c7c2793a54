// Callers that find a callback running sleep until it ends: they use next to no processor
// time while they wait, the kernel shows each asleep before the callback ends, and each is
// then woken and sees the context it left (or, wanting none, just success). A waiter that
// spins (a futex wait on the wrong half of the word, which returns at once) uses all of the
// wait and is never seen asleep.

#include "sleeping_callers.h"

#include <bounded_wait.h>
#include <windows.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include <time.h>

namespace {

using bounded::Await;
using init_once_test::AwaitWoken;
using init_once_test::SleepingCallers;
using init_once_test::WakeSleepers;

constexpr int kWaiters = 4;             // want the context
constexpr int kWaitersWantingNone = 2;  // pass a null Context
constexpr auto kHold = std::chrono::milliseconds(400);
// Generous: it tells sleeping from spinning, and measures no speed.
constexpr auto kMostCpu = kHold / 4;

// A context whose upper half holds the waited state's value: a wait on that half, rather
// than the one with the state, would find the value it waits for and sleep on after the end.
PVOID TheContext()
{
    constexpr ULONG_PTR kHalf = sizeof(ULONG_PTR) * 8 / 2;
    return reinterpret_cast<PVOID>((platform::init_once::kRunningWithWaiters << kHalf) | 0x1000);
}

struct Hold {
    explicit Hold(SleepingCallers &sleeping) : waiters(sleeping) {}
    SleepingCallers &waiters;
    std::atomic<bool> started{false};
    std::atomic<bool> ended{false};
    std::atomic<int> calls{0};
};

BOOL CALLBACK HoldThenSucceed(PINIT_ONCE /*InitOnce*/, PVOID Parameter, PVOID *Context)
{
    auto &hold = *static_cast<Hold *>(Parameter);
    hold.calls.fetch_add(1);
    hold.started = true;
    std::this_thread::sleep_for(kHold);
    EXPECT_TRUE(hold.waiters.AwaitAsleep());
    hold.ended = true;
    *Context = TheContext();
    return TRUE;
}

std::chrono::nanoseconds ThreadCpuTime()
{
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return std::chrono::seconds(t.tv_sec) + std::chrono::nanoseconds(t.tv_nsec);
}

struct Waited {
    bool wantsContext = true;
    bool cameWhileRunning = false;
    BOOL result = FALSE;
    PVOID context = nullptr;
    std::chrono::nanoseconds cpu{0};
};

TEST(InitOnceWaiters, SleepWhileTheCallbackRunsAndAllSeeItsContext)
{
    INIT_ONCE once = INIT_ONCE_STATIC_INIT;
    constexpr int kAll = kWaiters + kWaitersWantingNone;
    SleepingCallers sleeping(once, kAll);
    Hold hold(sleeping);
    BOOL runnerResult = FALSE;
    PVOID runnerContext = nullptr;
    std::atomic<bool> runnerReturned{false};
    std::thread runner([&] {
        runnerResult = InitOnceExecuteOnce(&once, HoldThenSucceed, &hold, &runnerContext);
        runnerReturned = true;
    });
    EXPECT_TRUE(Await(
        "the callback to start", bounded::kWaitLimit, [&] { return hold.started.load(); },
        [&] { WakeSleepers(once); }));

    std::vector<Waited> waited(kAll);
    std::atomic<int> returned{0};
    std::vector<std::thread> waiters;
    waiters.reserve(kAll);
    for (std::size_t i = 0; i < waited.size(); ++i) {
        Waited &w = waited[i];
        w.wantsContext = i < kWaiters;
        waiters.emplace_back([&, i] {
            sleeping.Announce(i);
            w.cameWhileRunning = !hold.ended;
            const auto before = ThreadCpuTime();
            w.result = InitOnceExecuteOnce(&once, HoldThenSucceed, &hold,
                                           w.wantsContext ? &w.context : nullptr);
            w.cpu = ThreadCpuTime() - before;
            returned.fetch_add(1);
        });
    }
    EXPECT_TRUE(Await(
        "the callback's caller to return", kHold + init_once_test::kCallbackLimit,
        [&] { return runnerReturned.load(); }, [&] { WakeSleepers(once); }));
    runner.join();
    EXPECT_TRUE(AwaitWoken(once, [&] { return returned.load() == kAll; }));
    for (auto &t : waiters) {
        t.join();
    }

    EXPECT_EQ(hold.calls.load(), 1);
    EXPECT_TRUE(runnerResult);
    EXPECT_EQ(runnerContext, TheContext());
    for (std::size_t i = 0; i < waited.size(); ++i) {
        const Waited &w = waited[i];
        ASSERT_TRUE(w.cameWhileRunning) << "waiter " << i << " came after the callback";
        EXPECT_TRUE(w.result) << "waiter " << i;
        EXPECT_EQ(w.context, w.wantsContext ? TheContext() : nullptr) << "waiter " << i;
        EXPECT_LT(w.cpu, kMostCpu) << "waiter " << i << " used "
                                   << std::chrono::duration<double, std::milli>(w.cpu).count()
                                   << " ms of processor time in a " << kHold.count() << " ms wait";
    }
}

}  // namespace
