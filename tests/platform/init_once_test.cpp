// One-time initialization: a single run under racing first callers, failure and retry,
// waiters woken after a failure, and the context bits the record keeps for itself.

#include <windows.h>

#include <atomic>
#include <chrono>
#include <latch>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

namespace {

namespace state = platform::init_once;

ULONG_PTR WordOf(INIT_ONCE &once)
{
    return reinterpret_cast<ULONG_PTR>(
        std::atomic_ref<PVOID>(once.Ptr).load(std::memory_order_acquire));
}

PVOID AsContext(ULONG_PTR value)
{
    return reinterpret_cast<PVOID>(value);
}

// What a callback does, handed to it through the Parameter.
struct Behaviour {
    enum class Kind { Succeed, ReturnFalse, Throw } kind = Kind::Succeed;
    PVOID context = nullptr;             // stored when the callback returns TRUE
    DWORD error = ERROR_SUCCESS;         // set before returning FALSE
    INIT_ONCE *awaitWaiterOn = nullptr;  // first hold until a caller sleeps on this record
    bool pause = false;                  // linger, so that other callers pile up
    std::atomic<int> calls{0};
};

BOOL CALLBACK Callback(PINIT_ONCE /*InitOnce*/, PVOID Parameter, PVOID *Context)
{
    auto &b = *static_cast<Behaviour *>(Parameter);
    b.calls.fetch_add(1);
    if (b.awaitWaiterOn != nullptr) {
        while (WordOf(*b.awaitWaiterOn) != state::kRunningWithWaiters) {
            std::this_thread::yield();
        }
    }
    if (b.pause) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    switch (b.kind) {
    case Behaviour::Kind::Succeed:
        *Context = b.context;
        return TRUE;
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
    Behaviour b;
    b.context = AsContext(0xC0DE0);
    b.pause = true;
    std::latch start(kThreads);
    std::vector<BOOL> results(kThreads, FALSE);
    std::vector<PVOID> contexts(kThreads, nullptr);
    std::vector<std::thread> threads;
    threads.reserve(kThreads);
    for (int i = 0; i < kThreads; ++i) {
        threads.emplace_back([&, i] {
            start.arrive_and_wait();
            results[static_cast<std::size_t>(i)] =
                InitOnceExecuteOnce(&once, Callback, &b, &contexts[static_cast<std::size_t>(i)]);
        });
    }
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
    DWORD error;  // what GetLastError gives the failing caller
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

    // Runs the failing attempt on this thread; true if it failed the expected way.
    static void ExpectFailure(INIT_ONCE &once, Behaviour &b)
    {
        const FailureCase &c = GetParam();
        SetLastError(ERROR_SUCCESS);
        PVOID context = AsContext(0xFEED0);
        if (c.kind == Behaviour::Kind::Throw) {
            EXPECT_THROW(InitOnceExecuteOnce(&once, Callback, &b, &context), std::runtime_error);
        } else {
            EXPECT_FALSE(InitOnceExecuteOnce(&once, Callback, &b, &context));
            EXPECT_EQ(GetLastError(), c.error);
        }
        EXPECT_EQ(context, AsContext(0xFEED0)) << "context untouched on failure";
    }
};

TEST_P(FailedAttempt, LeavesTheRecordFreshForARetry)
{
    INIT_ONCE once = INIT_ONCE_STATIC_INIT;
    Behaviour failing;
    Configure(failing);
    ExpectFailure(once, failing);
    EXPECT_EQ(WordOf(once), state::kFresh);

    Behaviour retry;
    retry.context = AsContext(0xAB0);
    PVOID context = nullptr;
    EXPECT_TRUE(InitOnceExecuteOnce(&once, Callback, &retry, &context));
    EXPECT_EQ(context, AsContext(0xAB0));
    EXPECT_EQ(retry.calls.load(), 1);
}

TEST_P(FailedAttempt, WakesAWaitingCallerWhichThenRunsItsOwnCallback)
{
    INIT_ONCE once = INIT_ONCE_STATIC_INIT;
    Behaviour failing;
    Configure(failing);
    failing.awaitWaiterOn = &once;  // fail only once the other caller is asleep

    Behaviour waiter;
    waiter.context = AsContext(0xBEE0);
    BOOL waiterResult = FALSE;
    PVOID waiterContext = nullptr;
    std::thread first([&] { ExpectFailure(once, failing); });
    while (failing.calls.load() == 0) {
        std::this_thread::yield();
    }
    std::thread second(
        [&] { waiterResult = InitOnceExecuteOnce(&once, Callback, &waiter, &waiterContext); });
    first.join();
    second.join();

    EXPECT_TRUE(waiterResult);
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
        FailureCase{"CallbackThrows", Behaviour::Kind::Throw, nullptr, 0}),
    [](const auto &row) { return std::string(row.param.name); });

}  // namespace
