// The checker's engine checked by itself: minimal scenarios written against its operations
// alone (checker.h), each with the outcomes it must find, or the failure. Each is run with the
// reduction and without it; the two must find the same outcomes and the same behaviours (each
// caller's own steps), since a behaviour is kept by every reordering of independent steps, and
// the reduction explores one order of those.

#include "checker.h"
#include "futex.h"
#include "named_rows.h"

#include <platform/init_once_atomic.h>
#include <platform/init_once_state.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace {

using test_support::PrintTo;  // NOLINT(misc-unused-using-decls)

PVOID Word(ULONG_PTR bits)
{
    return reinterpret_cast<PVOID>(bits);
}

ULONG_PTR Bits(PVOID word)
{
    return reinterpret_cast<ULONG_PTR>(word);
}

// The 32 bits of a word that a futex waits on.
const std::uint32_t *Half(PVOID const *word)
{
    return reinterpret_cast<const std::uint32_t *>(reinterpret_cast<const char *>(word) +
                                                   platform::init_once::kWaitedHalfOffset);
}

class Minimal : public interleavings::Scenario {
public:
    void Reset() override
    {
        x_ = nullptr;
        y_ = nullptr;
        data_.Reset(0);
        outcome_.clear();
    }
    void Written(int caller, bool readModifyWrite) override
    {
        static_cast<void>(caller);
        static_cast<void>(readModifyWrite);
    }
    std::string Check() const override { return {}; }
    std::string Describe(ULONG_PTR word) const override { return std::to_string(word); }
    std::string Outcome() const override { return outcome_; }

protected:
    PVOID x_ = nullptr;
    PVOID y_ = nullptr;
    interleavings::Plain data_{"the data"};
    std::string outcome_;  // written by the callers, one at a time, between their steps
};

// Caller 0 compare-exchanges 0 for 1, sleeps while the word is 1, then reads it; caller 1
// stores 2 and wakes; caller 2 only wakes. Caller 2's wake can reach caller 0 before caller
// 1's store: two wakes of one word do not commute while a caller sleeps there.
class WakeWake final : public Minimal {
public:
    void Run(int caller) override
    {
        if (caller == 0) {
            PVOID expected = nullptr;
            if (!interleavings::AtomicCompareExchange(&x_, &expected, Word(1), false,
                                                      __ATOMIC_SEQ_CST, __ATOMIC_SEQ_CST)) {
                outcome_ = "0 finds 2 stored";
                return;
            }
            platform::FutexWait(Half(&x_), 1);
            outcome_ = "0 reads " +
                       std::to_string(Bits(interleavings::AtomicLoad(&x_, __ATOMIC_SEQ_CST))) +
                       " after its wait";
        } else {
            if (caller == 1) {
                interleavings::AtomicStore(&x_, Word(2), __ATOMIC_SEQ_CST);
            }
            platform::FutexWakeAll(Half(&x_));
        }
    }
};

// Caller 0 sleeps while the word is 0 without announcing it; caller 1 wakes, the word left
// as it was. If the wake comes first, caller 0 sleeps for good.
class LostWakeUp final : public Minimal {
public:
    void Run(int caller) override
    {
        if (caller == 0) {
            platform::FutexWait(Half(&x_), 0);
        } else {
            platform::FutexWakeAll(Half(&x_));
        }
    }
};

// Caller 0 writes the data, then the flag relaxed; caller 1 reads the flag relaxed and, if it
// is set, the data. The fences, where there, order the data.
class MessagePassing final : public Minimal {
public:
    MessagePassing(bool releaseFence, bool acquireFence)
        : releaseFence_(releaseFence), acquireFence_(acquireFence)
    {
    }
    void Run(int caller) override
    {
        if (caller == 0) {
            interleavings::Write(data_, 1);
            if (releaseFence_) {
                interleavings::AtomicThreadFence(__ATOMIC_RELEASE);
            }
            interleavings::AtomicStore(&x_, Word(1), __ATOMIC_RELAXED);
        } else if (interleavings::AtomicLoad(&x_, __ATOMIC_RELAXED) == nullptr) {
            outcome_ = "1 finds the flag clear";
        } else {
            if (acquireFence_) {
                interleavings::AtomicThreadFence(__ATOMIC_ACQUIRE);
            }
            outcome_ =
                "1 finds the flag set, and the data " + std::to_string(interleavings::Read(data_));
        }
    }

private:
    bool releaseFence_;
    bool acquireFence_;
};

// Each caller stores 1 to its own word, then loads the other's, relaxed. C++ allows both
// loads to read 0; the checker, which reads only the latest value, never shows it.
class StoreBuffering final : public Minimal {
public:
    void Run(int caller) override
    {
        PVOID *own = caller == 0 ? &x_ : &y_;
        PVOID *other = caller == 0 ? &y_ : &x_;
        interleavings::AtomicStore(own, Word(1), __ATOMIC_RELAXED);
        seen_[static_cast<std::size_t>(caller)] =
            Bits(interleavings::AtomicLoad(other, __ATOMIC_RELAXED));
        if (++done_ == 2) {
            outcome_ =
                "0 reads " + std::to_string(seen_[0]) + ", 1 reads " + std::to_string(seen_[1]);
        }
    }
    void Reset() override
    {
        Minimal::Reset();
        done_ = 0;
        seen_ = {};
    }

private:
    int done_ = 0;
    std::array<ULONG_PTR, 2> seen_{};
};

struct EngineRow {
    const char *name;
    int callers;
    std::function<std::unique_ptr<interleavings::Scenario>()> make;
    std::vector<std::string> outcomes;  // every one, sorted; or
    const char *failure;                // a part of the failure that both searches report
};

class Engine : public ::testing::TestWithParam<EngineRow> {};

TEST_P(Engine, ReducedAndUnreducedFindTheSame)
{
    const EngineRow &row = GetParam();
    std::array<interleavings::Result, 2> results;
    for (const bool reduce : {true, false}) {
        const auto scenario = row.make();
        interleavings::Bounds bounds;
        bounds.callers = row.callers;
        bounds.reduce = reduce;
        bounds.behaviours = true;
        interleavings::Result &result = results[reduce ? 0U : 1U];
        result = interleavings::Explore(*scenario, bounds);
        const char *search = reduce ? "reduced" : "unreduced";
        if (row.failure != nullptr) {
            EXPECT_NE(result.failure.find(row.failure), std::string::npos)
                << search << ": " << result.failure;
            continue;
        }
        ASSERT_TRUE(result.failure.empty()) << search << ": " << result.failure;
        EXPECT_EQ(result.outcomes, row.outcomes)
            << search << ", " << result.schedules << " schedules";
    }
    if (row.failure == nullptr) {
        EXPECT_TRUE(results[0].histories == results[1].histories)
            << "behaviours: " << results[0].histories.size() << " reduced, "
            << results[1].histories.size() << " unreduced";
    }
}

template <typename S, typename... Args>
std::function<std::unique_ptr<interleavings::Scenario>()> Make(Args... args)
{
    return [=] { return std::make_unique<S>(args...); };
}

INSTANTIATE_TEST_SUITE_P(
    Scenarios, Engine,
    ::testing::Values(
        EngineRow{"WakeWake",
                  3,
                  Make<WakeWake>(),
                  {"0 finds 2 stored", "0 reads 1 after its wait", "0 reads 2 after its wait"},
                  nullptr},
        EngineRow{"LostWakeUp", 2, Make<LostWakeUp>(), {}, "a lost wake-up"},
        EngineRow{"MessagePassingFenced",
                  2,
                  Make<MessagePassing>(true, true),
                  {"1 finds the flag clear", "1 finds the flag set, and the data 1"},
                  nullptr},
        EngineRow{"MessagePassingNoAcquireFence",
                  2,
                  Make<MessagePassing>(true, false),
                  {},
                  "that write does not happen before the read"},
        EngineRow{"MessagePassingNoReleaseFence",
                  2,
                  Make<MessagePassing>(false, true),
                  {},
                  "that write does not happen before the read"},
        EngineRow{"StoreBufferingShowsNoStaleRead",
                  2,
                  Make<StoreBuffering>(),
                  {"0 reads 0, 1 reads 1", "0 reads 1, 1 reads 0", "0 reads 1, 1 reads 1"},
                  nullptr}),
    test_support::RowName());

}  // namespace
