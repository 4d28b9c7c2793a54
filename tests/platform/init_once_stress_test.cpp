// Many threads race on fresh records while the callback fails at random. Bounded: a fixed
// number of rounds, cut short after a few seconds (slow sanitizer builds), never longer; and
// if no call returns for a while, as when a sleeper is never woken, the test fails and wakes
// the sleepers itself so that it ends (or, if even that does not end the workers, ends the
// process).

#include "sleeping_callers.h"

#include <bounded_wait.h>
#include <windows.h>

#include <array>
#include <atomic>
#include <barrier>
#include <chrono>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

namespace {

constexpr int kThreads = 8;
constexpr int kRecords = 32;
constexpr int kRounds = 300;
constexpr auto kTimeLimit = std::chrono::seconds(5);
// No call returned in this long: some caller sleeps and nothing will wake it.
constexpr auto kStallLimit = init_once_test::kWakeLimit;

struct Record {
    INIT_ONCE once = INIT_ONCE_STATIC_INIT;
    std::atomic<int> running{0};
    std::atomic<int> successes{0};
    std::atomic<bool> overlapped{false};
};

static_assert(alignof(Record) >= 4, "a Record's address can be a context");

struct Attempt {
    Record *record;
    std::minstd_rand *random;
};

BOOL CALLBACK MaybeFail(PINIT_ONCE /*InitOnce*/, PVOID Parameter, PVOID *Context)
{
    const Attempt &attempt = *static_cast<Attempt *>(Parameter);
    Record &record = *attempt.record;
    if (record.running.fetch_add(1) != 0) {
        record.overlapped = true;
    }
    const auto roll = (*attempt.random)();
    if (roll % 4 == 0) {
        std::this_thread::yield();  // widen the window for the others
    }
    const bool fail = roll % 3 == 0;
    if (!fail) {
        record.successes.fetch_add(1);
        *Context = &record;  // a Record's address leaves the two reserved bits clear
    }
    record.running.fetch_sub(1);
    return fail ? FALSE : TRUE;
}

TEST(InitOnceStress, RacingCallersWithRandomFailuresSeeOneSuccessAndOneContext)
{
    std::vector<std::array<Record, kRecords>> rounds(kRounds);
    std::atomic<int> wrongContexts{0};
    std::atomic<bool> stop{false};
    std::atomic<int> roundsRun{0};
    std::atomic<long> callsReturned{0};
    std::atomic<int> workersDone{0};
    const auto deadline = std::chrono::steady_clock::now() + kTimeLimit;
    std::barrier start(kThreads, [&]() noexcept {
        if (std::chrono::steady_clock::now() > deadline) {
            stop = true;
        }
    });

    auto worker = [&](int index) {
        std::minstd_rand random(static_cast<unsigned>(index) + 1);
        for (auto &records : rounds) {
            start.arrive_and_wait();
            if (stop) {
                break;
            }
            // Half the threads walk the records in one order and half in another, so
            // several meet on every record.
            for (int step = 0; step < kRecords; ++step) {
                Record &record =
                    records[static_cast<std::size_t>((step + (index % 2) * 7) % kRecords)];
                Attempt attempt{&record, &random};
                PVOID context = nullptr;
                while (!InitOnceExecuteOnce(&record.once, MaybeFail, &attempt, &context)) {
                    callsReturned.fetch_add(1, std::memory_order_relaxed);
                }
                callsReturned.fetch_add(1, std::memory_order_relaxed);
                if (context != &record) {
                    wrongContexts.fetch_add(1);
                }
            }
            if (index == 0) {
                roundsRun.fetch_add(1);
            }
        }
        workersDone.fetch_add(1);
    };
    std::vector<std::thread> threads;
    threads.reserve(kThreads);
    for (int i = 0; i < kThreads; ++i) {
        threads.emplace_back(worker, i);
    }
    // The watchdog: once calls have stopped returning, every record is woken, again and
    // again, until the workers have seen `stop` and ended.
    long seen = -1;
    auto lastProgress = std::chrono::steady_clock::now();
    bool stalled = false;
    while (workersDone.load() < kThreads) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        const auto now = std::chrono::steady_clock::now();
        if (const long calls = callsReturned.load(std::memory_order_relaxed); calls != seen) {
            seen = calls;
            lastProgress = now;
        } else if (now - lastProgress > kStallLimit) {
            stalled = true;
            stop = true;
            bounded::RescueOrEnd(
                "the workers to end once no call had returned for " +
                    std::to_string(kStallLimit.count()) + " s",
                [&] { return workersDone.load() == kThreads; },
                [&] {
                    for (auto &records : rounds) {
                        for (Record &record : records) {
                            init_once_test::WakeSleepers(record.once);
                        }
                    }
                });
        }
    }
    for (auto &t : threads) {
        t.join();
    }
    EXPECT_FALSE(stalled) << "no call returned for " << kStallLimit.count()
                          << " s: a caller slept and no wake-up reached it (the test then woke it)";

    EXPECT_EQ(wrongContexts.load(), 0);
    ASSERT_GT(roundsRun.load(), 0);
    for (int r = 0; r < roundsRun.load(); ++r) {
        for (const Record &record : rounds[static_cast<std::size_t>(r)]) {
            EXPECT_FALSE(record.overlapped.load()) << "callback ran twice at once";
            EXPECT_EQ(record.successes.load(), 1) << "round " << r;
        }
    }
}

}  // namespace
