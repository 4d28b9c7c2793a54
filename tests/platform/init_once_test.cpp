// One-time initialization: a single run under racing first callers, failure and retry,
// waiters woken after a failure, the context bits the record keeps for itself, a callback's
// result read as any BOOL is, and callers that want no context back (a null Context) on every
// path.

#include "named_rows.h"
#include "sleeping_callers.h"

#include <bounded_wait.h>
#include <init_once_word.h>
#include <windows.h>

#include <atomic>
#include <chrono>
#include <latch>
#include <ostream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

namespace {

// Rows print as their names; GoogleTest's printer finds this by argument-dependent lookup.
using test_support::PrintTo;  // NOLINT(misc-unused-using-decls)

using bounded::Await;
using init_once_test::AwaitWoken;
using init_once_test::kCallbackLimit;
using init_once_test::SleepingCallers;
using init_once_test::WakeSleepers;
namespace state = platform::init_once;

using test_support::WordOf;

PVOID AsContext(ULONG_PTR value)
{
    return reinterpret_cast<PVOID>(value);
}

// What a callback does, handed to it through the Parameter.
struct Behaviour {
    enum class Kind { Succeed, ReturnFalse, Throw } kind = Kind::Succeed;
    PVOID context = nullptr;                 // stored when the callback succeeds
    BOOL result = TRUE;                      // what it then returns
    DWORD error = ERROR_SUCCESS;             // set before returning FALSE
    SleepingCallers *awaitAsleep = nullptr;  // first hold until these callers sleep on it
    bool pause = false;                      // linger, so that other callers pile up
    std::atomic<int> calls{0};
    std::atomic<bool> ended{false};  // the callback has returned or thrown
};

BOOL CALLBACK Callback(PINIT_ONCE /*InitOnce*/, PVOID Parameter, PVOID *Context)
{
    auto &b = *static_cast<Behaviour *>(Parameter);
    b.calls.fetch_add(1);
    if (b.awaitAsleep != nullptr) {
        EXPECT_TRUE(b.awaitAsleep->AwaitAsleep());
    }
    if (b.pause) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    b.ended = true;
    switch (b.kind) {
    case Behaviour::Kind::Succeed:
        *Context = b.context;
        return b.result;
    case Behaviour::Kind::ReturnFalse:
        SetLastError(b.error);
        return FALSE;
    case Behaviour::Kind::Throw:
        throw std::runtime_error("callback failed");
    }
    return FALSE;
}

TEST(InitOnceExecuteOnce, FreshRecordRunsTheCallbackOnceThenKeepsItsContext)
{
    INIT_ONCE once = INIT_ONCE_STATIC_INIT;
    Behaviour first;
    first.context = AsContext(0x5000);
    PVOID context = nullptr;
    ASSERT_TRUE(InitOnceExecuteOnce(&once, Callback, &first, &context));
    EXPECT_EQ(context, AsContext(0x5000));

    Behaviour later;
    later.context = AsContext(0x6000);
    context = nullptr;
    EXPECT_TRUE(InitOnceExecuteOnce(&once, Callback, &later, &context));
    EXPECT_EQ(context, AsContext(0x5000));
    EXPECT_TRUE(InitOnceExecuteOnce(&once, Callback, &later, nullptr)) << "no context wanted";
    EXPECT_EQ(first.calls.load(), 1);
    EXPECT_EQ(later.calls.load(), 0);
}

TEST(InitOnceExecuteOnce, AFirstCallerMayWantNoContextBack)
{
    INIT_ONCE once = INIT_ONCE_STATIC_INIT;
    Behaviour first;
    first.context = AsContext(0x5000);
    EXPECT_TRUE(InitOnceExecuteOnce(&once, Callback, &first, nullptr)) << "the first caller";
    EXPECT_EQ(first.calls.load(), 1);
    EXPECT_EQ(WordOf(once), 0x5000 | state::kInitialized) << "the context kept all the same";
    EXPECT_TRUE(InitOnceExecuteOnce(&once, Callback, &first, nullptr)) << "initialized record";
    PVOID context = nullptr;
    EXPECT_TRUE(InitOnceExecuteOnce(&once, Callback, &first, &context));
    EXPECT_EQ(context, AsContext(0x5000));
    EXPECT_EQ(first.calls.load(), 1);
}

TEST(InitOnceExecuteOnce, NullContextIsAValidResult)
{
    INIT_ONCE once = INIT_ONCE_STATIC_INIT;
    Behaviour b;
    PVOID context = AsContext(0x7000);
    EXPECT_TRUE(InitOnceExecuteOnce(&once, Callback, &b, &context));
    EXPECT_EQ(context, nullptr);
    EXPECT_TRUE(InitOnceExecuteOnce(&once, Callback, &b, &context));
    EXPECT_EQ(b.calls.load(), 1);
}

TEST(InitOnceExecuteOnce, ConcurrentFirstCallersShareOneRunAndOneContext)
{
    constexpr int kThreads = 16;
    INIT_ONCE once = INIT_ONCE_STATIC_INIT;
    // Whichever caller runs the callback, it ends only once every other one sleeps on the
    // record, so that all of those are woken.
    SleepingCallers others(once, kThreads);
    Behaviour b;
    b.context = AsContext(0xC0DE0);
    b.pause = true;
    b.awaitAsleep = &others;
    std::latch start(kThreads);
    std::atomic<int> returned{0};
    std::vector<BOOL> results(kThreads, FALSE);
    std::vector<PVOID> contexts(kThreads, nullptr);
    std::vector<std::thread> threads;
    threads.reserve(kThreads);
    for (int i = 0; i < kThreads; ++i) {
        threads.emplace_back([&, i] {
            others.Announce(static_cast<std::size_t>(i));
            start.arrive_and_wait();
            results[static_cast<std::size_t>(i)] =
                InitOnceExecuteOnce(&once, Callback, &b, &contexts[static_cast<std::size_t>(i)]);
            returned.fetch_add(1);
        });
    }
    EXPECT_TRUE(Await(
        "the callback to end", kCallbackLimit, [&] { return b.ended.load(); },
        [&] { WakeSleepers(once); }));
    EXPECT_TRUE(AwaitWoken(once, [&] { return returned.load() == kThreads; }));
    for (auto &t : threads) {
        t.join();
    }
    EXPECT_EQ(b.calls.load(), 1);
    for (int i = 0; i < kThreads; ++i) {
        EXPECT_TRUE(results[static_cast<std::size_t>(i)]) << "caller " << i;
        EXPECT_EQ(contexts[static_cast<std::size_t>(i)], AsContext(0xC0DE0)) << "caller " << i;
    }
}

// Every way an attempt can fail; each must leave the record fresh for the next caller.
struct FailureCase {
    const char *name;
    Behaviour::Kind kind;
    PVOID context;
    DWORD error;               // what GetLastError gives the failing caller
    bool wantsContext = true;  // false: every caller in the row passes a null Context
};

class FailedAttempt : public ::testing::TestWithParam<FailureCase> {
protected:
    static void Configure(Behaviour &b)
    {
        const FailureCase &c = GetParam();
        b.kind = c.kind;
        b.context = c.context;
        b.error = c.kind == Behaviour::Kind::ReturnFalse ? c.error : 0;
    }

    // What a caller in this row passes for the Context: `context`'s address, or null.
    static PVOID *Wanted(PVOID &context) { return GetParam().wantsContext ? &context : nullptr; }

    // Runs the failing attempt on this thread and checks that it failed the expected way.
    static void ExpectFailure(INIT_ONCE &once, Behaviour &b)
    {
        const FailureCase &c = GetParam();
        SetLastError(ERROR_SUCCESS);
        PVOID context = AsContext(0xFEED0);
        if (c.kind == Behaviour::Kind::Throw) {
            EXPECT_THROW(InitOnceExecuteOnce(&once, Callback, &b, Wanted(context)),
                         std::runtime_error);
        } else {
            EXPECT_FALSE(InitOnceExecuteOnce(&once, Callback, &b, Wanted(context)));
            EXPECT_EQ(GetLastError(), c.error);
        }
        EXPECT_EQ(context, AsContext(0xFEED0)) << "context untouched on failure";
    }

    // After a success with no context wanted: a call that wants it gets it all the same.
    static void FetchContextIfNoneWanted(INIT_ONCE &once, Behaviour &b, PVOID &context)
    {
        if (!GetParam().wantsContext) {
            EXPECT_EQ(context, nullptr);
            EXPECT_TRUE(InitOnceExecuteOnce(&once, Callback, &b, &context));
        }
    }
};

TEST_P(FailedAttempt, LeavesTheRecordFreshForARetry)
{
    INIT_ONCE once = INIT_ONCE_STATIC_INIT;
    Behaviour failing;
    Configure(failing);
    ExpectFailure(once, failing);
    // Not fresh, the retry would sleep on an attempt that never ends.
    ASSERT_EQ(WordOf(once), state::kFresh);

    Behaviour retry;
    retry.context = AsContext(0xAB0);
    PVOID context = nullptr;
    EXPECT_TRUE(InitOnceExecuteOnce(&once, Callback, &retry, Wanted(context)));
    FetchContextIfNoneWanted(once, retry, context);
    EXPECT_EQ(context, AsContext(0xAB0));
    EXPECT_EQ(retry.calls.load(), 1);
}

TEST_P(FailedAttempt, WakesAWaitingCallerWhichThenRunsItsOwnCallback)
{
    INIT_ONCE once = INIT_ONCE_STATIC_INIT;
    SleepingCallers other(once, 1);
    Behaviour failing;
    Configure(failing);
    failing.awaitAsleep = &other;  // fail only once the other caller sleeps in the kernel

    Behaviour waiter;
    waiter.context = AsContext(0xBEE0);
    BOOL waiterResult = FALSE;
    PVOID waiterContext = nullptr;
    std::atomic<bool> waiterReturned{false};
    std::atomic<bool> firstReturned{false};
    std::thread first([&] {
        ExpectFailure(once, failing);
        firstReturned = true;
    });
    EXPECT_TRUE(Await(
        "the first caller's callback to start", bounded::kWaitLimit,
        [&] { return failing.calls.load() != 0; }, [&] { WakeSleepers(once); }));
    std::thread second([&] {
        other.Announce(0);
        waiterResult = InitOnceExecuteOnce(&once, Callback, &waiter, Wanted(waiterContext));
        waiterReturned = true;
    });
    EXPECT_TRUE(Await(
        "the failing caller to return", kCallbackLimit, [&] { return firstReturned.load(); },
        [&] { WakeSleepers(once); }));
    first.join();
    EXPECT_TRUE(AwaitWoken(once, [&] { return waiterReturned.load(); }));
    second.join();

    EXPECT_TRUE(waiterResult);
    FetchContextIfNoneWanted(once, waiter, waiterContext);
    EXPECT_EQ(waiterContext, AsContext(0xBEE0));
    EXPECT_EQ(waiter.calls.load(), 1);
    EXPECT_EQ(failing.calls.load(), 1);
    EXPECT_EQ(WordOf(once), 0xBEE0 | state::kInitialized);
}

INSTANTIATE_TEST_SUITE_P(
    Ways, FailedAttempt,
    ::testing::Values(
        FailureCase{"CallbackReturnsFalse", Behaviour::Kind::ReturnFalse, nullptr, 1234},
        FailureCase{"CallbackLeavesNoError", Behaviour::Kind::ReturnFalse, nullptr, 0},
        FailureCase{"ContextLowBitSet", Behaviour::Kind::Succeed, AsContext(0x1001),
                    ERROR_INVALID_PARAMETER},
        FailureCase{"ContextSecondBitSet", Behaviour::Kind::Succeed, AsContext(0x1002),
                    ERROR_INVALID_PARAMETER},
        FailureCase{"ContextBothBitsSet", Behaviour::Kind::Succeed, AsContext(0x1003),
                    ERROR_INVALID_PARAMETER},
        FailureCase{"CallbackThrows", Behaviour::Kind::Throw, nullptr, 0},
        FailureCase{"CallbackReturnsFalseNoContextWanted", Behaviour::Kind::ReturnFalse, nullptr,
                    1234, false},
        FailureCase{"ContextLowBitSetNoContextWanted", Behaviour::Kind::Succeed, AsContext(0x1001),
                    ERROR_INVALID_PARAMETER, false},
        FailureCase{"CallbackThrowsNoContextWanted", Behaviour::Kind::Throw, nullptr, 0, false}),
    test_support::RowName());

// The platform reads the callback's BOOL as C reads any: every nonzero value is success.
struct NonzeroResultCase {
    const char *name;
    BOOL result;
};

class NonzeroResult : public ::testing::TestWithParam<NonzeroResultCase> {};

TEST_P(NonzeroResult, IsASuccessThatKeepsTheContext)
{
    INIT_ONCE once = INIT_ONCE_STATIC_INIT;
    Behaviour b;
    b.context = AsContext(0x5000);
    b.result = GetParam().result;
    PVOID context = nullptr;
    EXPECT_TRUE(InitOnceExecuteOnce(&once, Callback, &b, &context));
    EXPECT_EQ(context, AsContext(0x5000));
    EXPECT_EQ(WordOf(once), 0x5000 | state::kInitialized);
    EXPECT_TRUE(InitOnceExecuteOnce(&once, Callback, &b, nullptr)) << "initialized record";
    EXPECT_EQ(b.calls.load(), 1);
}

INSTANTIATE_TEST_SUITE_P(Values, NonzeroResult,
                         ::testing::Values(NonzeroResultCase{"Two", 2},
                                           NonzeroResultCase{"AllBitsSet", -1}),
                         test_support::RowName());

}  // namespace
