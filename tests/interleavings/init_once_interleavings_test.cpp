// The one-time initialization's own code (init_once.cpp, the inline fast path of <windows.h>
// and the guard), run by the interleaving checker (checker.h) through every schedule of two
// or three callers on one record. Each row says what each caller's callback does in each of
// its calls; a caller whose own callback failed calls again while its row has attempts left.
//
// Checked in every schedule, besides what the checker itself checks (the memory orders
// through the data below, lost wake-ups, callers that go round for ever):
//   - at most one callback runs at a time, and none after a success (at a callback's start);
//   - the word is running (01 or 11) exactly while an attempt holds the record, from its
//     callback's start to the write that ends it; initialized with the context after the
//     success; fresh otherwise (at every step);
//   - a caller that gets TRUE (any nonzero value) gets the one context, when it asks for it,
//     and sees the payload that the successful callback wrote;
//   - a caller gets FALSE only from its own attempt in that call, with its own last-error code
//     (the one its callback set, or ERROR_INVALID_PARAMETER for a refused context), and an
//     exception only from its own callback; either way with its context left as it was.
//
// Ordinary data, checked at each access: each callback reads what the attempts before it
// left and leaves its own, so a retry after a failed attempt is ordered by the failed
// attempt's release and the claim's acquire; the successful callback writes the payload,
// which every caller reads once it gets TRUE, ordered by the publishing release and the
// acquire of whichever load or compare-exchange saw the word initialized.

#include "checker.h"
#include "named_rows.h"

#include <windows.h>

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <iostream>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace {

// Rows print as their names; GoogleTest's printer finds this by argument-dependent lookup.
using test_support::PrintTo;  // NOLINT(misc-unused-using-decls)

namespace state = platform::init_once;
using interleavings::Fail;
using interleavings::Plain;

// What a callback does.
enum class Does { Succeed, ReturnFalse, Throw };

struct Attempt {
    Does does = Does::Succeed;
    ULONG_PTR context = 0;  // stored, when it returns `result` (Succeed)
    BOOL result = TRUE;
    DWORD error = ERROR_SUCCESS;  // set before it returns FALSE
};

// A success as the contract has it: a nonzero result, the context's reserved bits clear.
bool Succeeds(const Attempt &a)
{
    return a.does == Does::Succeed && a.result != FALSE && (a.context & state::kStateMask) == 0;
}

Attempt Succeed(ULONG_PTR context, BOOL result = TRUE)
{
    return {Does::Succeed, context, result, ERROR_SUCCESS};
}

Attempt ReturnFalse(DWORD error)
{
    return {Does::ReturnFalse, 0, FALSE, error};
}

Attempt Throw()
{
    return {Does::Throw, 0, FALSE, ERROR_SUCCESS};
}

// One caller: its callback in each of its calls.
struct Script {
    std::vector<Attempt> attempts;
    bool wantsContext = true;  // false: it passes a null Context
};

struct Row {
    const char *name;
    std::vector<Script> callers;
    int spuriousWaits;     // per schedule: futex waits that return early
    int spuriousFailures;  // per schedule: compare-exchanges that fail though the word matches
};

// What an exception from a callback carries: whose callback, in which call.
struct Thrown {
    int caller;
    std::size_t attempt;
};

constexpr auto kUntouched = static_cast<ULONG_PTR>(0xFEED0);  // a caller's context, before
constexpr DWORD kStale = 0xDEAD;  // the last-error code a caller's thread starts a schedule with

std::string Hex(std::uint64_t value)
{
    std::ostringstream out;
    out << "0x" << std::hex << value;
    return out.str();
}

std::string Name(int caller)
{
    return "caller " + std::to_string(caller);
}

class Record final : public interleavings::Scenario {
public:
    explicit Record(const Row &row) : row_(row)
    {
        for (std::size_t i = 0; i < callers_.size(); ++i) {
            callers_[i].record = this;
            callers_[i].id = static_cast<int>(i);
        }
    }

    void Reset() override
    {
        once_.Ptr = nullptr;
        holder_ = -1;
        holderSucceeds_ = false;
        succeeded_ = false;
        context_ = 0;
        tag_ = 0;
        payload_.Reset(0);
        leftovers_.Reset(0);
    }

    void Run(int caller) override;

    void Written(int caller, bool readModifyWrite) override
    {
        // Reading only the word's latest value loses no outcome for this code because every
        // change of the word reads it too (docs/verification.md, the interleaving checker).
        if (!readModifyWrite) {
            Fail(Name(caller) + " changes the word by a plain store: every change of the word must "
                                "be a read-modify-write");
        }
        if (succeeded_) {
            Fail(Name(caller) + " writes the word after the success: the initialized word must "
                                "be written once");
        }
        if (caller != holder_) {
            return;  // an announcement, or a claim
        }
        holder_ = -1;
        if (holderSucceeds_) {
            succeeded_ = true;
            context_ = holderContext_;
            tag_ = holderTag_;
        }
    }

    std::string Check() const override
    {
        const ULONG_PTR word = Word();
        if (holder_ >= 0) {
            if (word != state::kRunning && word != state::kRunningWithWaiters) {
                return "the word is " + Hex(word) + " (" + Describe(word) + ") while " +
                       Name(holder_) + "'s attempt holds the record";
            }
        } else if (succeeded_) {
            if (word != (context_ | state::kInitialized)) {
                return "the word is " + Hex(word) + " (" + Describe(word) +
                       ") after the success, not the initialized word with the context " +
                       Hex(context_);
            }
        } else if (word != state::kFresh) {
            return "the word is " + Hex(word) + " (" + Describe(word) +
                   ") while no attempt holds the record and none has succeeded";
        }
        return {};
    }

    std::string LoadSite(int caller, int loadInCall, bool afterWait) const override
    {
        static_cast<void>(caller);
        if (loadInCall == 0) {
            return "the fast path's load";
        }
        return afterWait ? "the slow path's reload after its wait" : "the slow path's load";
    }

    std::string Describe(ULONG_PTR word) const override
    {
        switch (word & state::kStateMask) {
        case state::kFresh:
            return word == state::kFresh ? "fresh" : "fresh, with bits set";
        case state::kRunning:
            return word == state::kRunning ? "running" : "running, with bits set";
        case state::kRunningWithWaiters:
            return word == state::kRunningWithWaiters ? "running, with waiters"
                                                      : "running with waiters, with bits set";
        default:
            return "initialized, context " + Hex(word & ~state::kStateMask);
        }
    }

    std::uint64_t retries = 0;  // callbacks that found a failed attempt's leftovers

private:
    // A caller's state in its current call.
    struct Caller {
        Record *record = nullptr;
        int id = 0;
        std::size_t attempt = 0;  // its call's index in its script
        int callbacks = 0;        // of its own, in this call
    };

    static BOOL CALLBACK Callback(PINIT_ONCE InitOnce, PVOID Parameter, PVOID *Context);

    ULONG_PTR Word() const { return reinterpret_cast<ULONG_PTR>(once_.Ptr); }

    static std::uint64_t Tag(const Caller &c)
    {
        return static_cast<std::uint64_t>(c.id + 1) * 0x100 + c.attempt + 1;
    }

    const Row &row_;
    INIT_ONCE once_ = INIT_ONCE_STATIC_INIT;
    std::array<Caller, interleavings::kMaxCallers> callers_{};
    // Ghost state, for the checks alone.
    int holder_ = -1;              // whose attempt holds the record: from its callback's start
    bool holderSucceeds_ = false;  // the holder's callback succeeded, with:
    ULONG_PTR holderContext_ = 0;
    std::uint64_t holderTag_ = 0;
    bool succeeded_ = false;  // the success has been published, with:
    ULONG_PTR context_ = 0;
    std::uint64_t tag_ = 0;
    Plain payload_{"the payload"};
    Plain leftovers_{"what the attempts before left"};
};

BOOL CALLBACK Record::Callback(PINIT_ONCE InitOnce, PVOID Parameter, PVOID *Context)
{
    Caller &me = *static_cast<Caller *>(Parameter);
    Record &r = *me.record;
    const std::string who = Name(me.id) + "'s callback";
    if (InitOnce != &r.once_) {
        Fail(who + " is handed another record");
    }
    if (++me.callbacks > 1) {
        Fail(who + " runs a second time in one call");
    }
    if (r.succeeded_) {
        Fail(who + " starts after the success");
    }
    if (r.holder_ >= 0) {
        Fail(who + " starts while " + Name(r.holder_) + "'s attempt holds the record");
    }
    r.holder_ = me.id;
    interleavings::Note("runs its callback in its call number", me.attempt + 1, false);
    if (interleavings::Read(r.leftovers_) != 0) {
        ++r.retries;
    }
    interleavings::Write(r.leftovers_, Tag(me));
    const Attempt &a = r.row_.callers[static_cast<std::size_t>(me.id)].attempts[me.attempt];
    r.holderSucceeds_ = Succeeds(a);
    r.holderContext_ = a.context;
    r.holderTag_ = Tag(me);
    switch (a.does) {
    case Does::Succeed:
        if (Succeeds(a)) {
            interleavings::Write(r.payload_, Tag(me));
        }
        *Context = reinterpret_cast<PVOID>(a.context);
        return a.result;
    case Does::ReturnFalse:
        SetLastError(a.error);
        return FALSE;
    case Does::Throw:
        throw Thrown{me.id, me.attempt};
    }
    return FALSE;
}

void Record::Run(int caller)
{
    Caller &me = callers_[static_cast<std::size_t>(caller)];
    const Script &script = row_.callers[static_cast<std::size_t>(caller)];
    const std::string who = Name(caller);
    SetLastError(kStale);
    for (me.attempt = 0; me.attempt < script.attempts.size(); ++me.attempt) {
        const Attempt &mine = script.attempts[me.attempt];
        me.callbacks = 0;
        auto context = reinterpret_cast<PVOID>(kUntouched);
        BOOL result = FALSE;
        bool threw = false;
        interleavings::BeginCall();
        try {
            result = InitOnceExecuteOnce(&once_, Callback, &me,
                                         script.wantsContext ? &context : nullptr);
        } catch (const Thrown &t) {
            threw = true;
            if (t.caller != caller || t.attempt != me.attempt) {
                Fail(who + " gets an exception that its own callback did not throw in this call");
            }
        }
        const DWORD error = GetLastError();
        const auto got = reinterpret_cast<ULONG_PTR>(context);
        if (holder_ == caller) {
            Fail(who + " returns, and its attempt still holds the record");
        }
        if (!threw && result != FALSE) {
            if (script.wantsContext) {
                interleavings::Note("returns TRUE, with the context", got);
            } else {
                interleavings::Note("returns TRUE, with no Context to fill");
            }
            if (!succeeded_) {
                Fail(who + " gets TRUE, and no attempt has succeeded");
            }
            if (me.callbacks != 0 && !Succeeds(mine)) {
                Fail(who + " gets TRUE from its own failed attempt");
            }
            if (script.wantsContext && got != context_) {
                Fail(who + " gets the context " + Hex(got) + ", not the one context " +
                     Hex(context_));
            }
            if (const std::uint64_t seen = interleavings::Read(payload_); seen != tag_) {
                Fail(who + " reads the payload " + Hex(seen) + ", not " + Hex(tag_) +
                     ", which the successful callback wrote");
            }
            return;
        }
        if (me.callbacks == 0) {
            Fail(who + (threw ? " gets an exception" : " gets FALSE") +
                 ", and its callback did not run in this call");
        }
        if (threw) {
            if (script.wantsContext) {
                interleavings::Note("gets its callback's exception, context", got);
            } else {
                interleavings::Note("gets its callback's exception, with no Context");
            }
            if (mine.does != Does::Throw) {
                Fail(who + " gets an exception that its callback did not throw");
            }
        } else {
            interleavings::Note("returns FALSE, with the last-error code", error, false);
            if (mine.does == Does::Throw) {
                Fail(who + " returns FALSE, though its callback threw");
            }
            if (Succeeds(mine)) {
                Fail(who + " returns FALSE, though its callback succeeded");
            }
            const DWORD wanted =
                mine.does == Does::ReturnFalse ? mine.error : DWORD{ERROR_INVALID_PARAMETER};
            if (error != wanted) {
                Fail(who + " returns FALSE with the last-error code " + std::to_string(error) +
                     ", not " + std::to_string(wanted));
            }
        }
        if (got != kUntouched) {
            Fail(who + "'s context is " + Hex(got) + " after its failure, not left as it was");
        }
    }
}

using Order = std::array<int, interleavings::kMaxCallers>;

constexpr Order kRowOrder{0, 1, 2};

// The row with its callers in `order` (caller i runs the row's caller order[i]), each keeping
// its name in the behaviours.
interleavings::Result Explore(const Row &row, const Order &order, bool behaviours,
                              std::uint64_t *retries)
{
    Row renumbered = row;
    for (std::size_t i = 0; i < row.callers.size(); ++i) {
        renumbered.callers[i] = row.callers[static_cast<std::size_t>(order[i])];
    }
    Record record(renumbered);
    interleavings::Bounds bounds;
    bounds.callers = static_cast<int>(row.callers.size());
    bounds.spuriousWaits = row.spuriousWaits;
    bounds.spuriousFailures = row.spuriousFailures;
    bounds.behaviours = behaviours;
    bounds.names = order;
    interleavings::Result result = interleavings::Explore(record, bounds);
    *retries = record.retries;
    return result;
}

std::string Show(const Order &order, std::size_t callers)
{
    std::ostringstream shown;
    shown << "callers in the order";
    for (std::size_t i = 0; i < callers; ++i) {
        shown << " " << order[i];
    }
    return shown.str();
}

// The orders of a row's callers but its own.
std::vector<Order> OtherOrders(const Row &row)
{
    std::vector<Order> orders;
    Order order = kRowOrder;
    const auto end = order.begin() + static_cast<std::ptrdiff_t>(row.callers.size());
    while (std::next_permutation(order.begin(), end)) {
        orders.push_back(order);
    }
    return orders;
}

class InitOnceInterleavings : public ::testing::TestWithParam<Row> {};

TEST_P(InitOnceInterleavings, EverySchedulePasses)
{
    const Row &row = GetParam();
    std::uint64_t retries = 0;
    const interleavings::Result result = Explore(row, kRowOrder, false, &retries);
    ASSERT_TRUE(result.failure.empty()) << result.failure;
    const interleavings::Coverage &seen = result.coverage;
    std::cout << row.name << ": " << result.schedules << " schedules, " << result.cutShort
              << " cut short by the sleep sets; steps: " << seen.sleeps << " sleeps, " << seen.woken
              << " sleepers woken, " << seen.waitsReturnedAtOnce << " waits returned at once, "
              << seen.earlyReturns << " early returns, " << seen.spuriousFailures
              << " spurious compare-exchange failures; " << retries
              << " callbacks after a failed attempt; at most " << seen.mostSteps
              << " steps a caller\n";
    // The search reached what it must.
    EXPECT_GT(seen.sleeps, 0U);
    EXPECT_GT(seen.woken, 0U);
    EXPECT_GT(seen.waitsReturnedAtOnce, 0U);
    EXPECT_EQ(seen.earlyReturns > 0, row.spuriousWaits > 0);
    EXPECT_EQ(seen.spuriousFailures > 0, row.spuriousFailures > 0);
    bool fails = false;
    for (const Script &s : row.callers) {
        for (const Attempt &a : s.attempts) {
            fails = fails || !Succeeds(a);
        }
    }
    EXPECT_EQ(retries > 0, fails);
}

// The slow tier: each row in every other order of its callers. The reduction must not depend
// on how the callers are numbered: with a caller's role moved to another number, a dependency
// missing from the relation drops schedules that the row's own order happens to keep (the
// fast tier's engine table has the smallest such case). So each order must pass and give the
// same behaviours (each caller's own steps and lines, by its name in the row), since a
// behaviour is kept by every reordering of independent steps.
class InitOnceInterleavingsOrders : public ::testing::TestWithParam<Row> {};

TEST_P(InitOnceInterleavingsOrders, EveryOtherOrderGivesTheSameBehaviours)
{
    const Row &row = GetParam();
    std::uint64_t retries = 0;
    const interleavings::Result own = Explore(row, kRowOrder, true, &retries);
    ASSERT_TRUE(own.failure.empty()) << own.failure;
    for (const Order &order : OtherOrders(row)) {
        const interleavings::Result other = Explore(row, order, true, &retries);
        const std::string shown = Show(order, row.callers.size());
        ASSERT_TRUE(other.failure.empty()) << shown << ": " << other.failure;
        EXPECT_TRUE(other.histories == own.histories)
            << shown << ": " << other.histories.size() << " behaviours, against "
            << own.histories.size() << " in the row's own order";
        std::cout << row.name << ", " << shown << ": " << other.schedules << " schedules, "
                  << other.histories.size() << " behaviours\n";
    }
}

constexpr ULONG_PTR kContext0 = 0x1000;
constexpr ULONG_PTR kContext1 = 0x2000;
constexpr ULONG_PTR kContext2 = 0x3000;

Script WithoutContext(Script s)
{
    s.wantsContext = false;
    return s;
}

// Three callers, each with one call: the first one's callback fails in some way, or not;
// whichever caller claims the record first, the others see its end. Two callers, each
// calling again after its own failure, or with more spurious failures and early returns.
const std::vector<Row> kRows{
    Row{"ThreeSucceed",
        {{{Succeed(kContext0)}}, {{Succeed(kContext1)}}, {{Succeed(kContext2)}}},
        1,
        1},
    Row{"ThreeOneReturnsFalse",
        {{{ReturnFalse(1234)}}, {{Succeed(kContext1)}}, {{Succeed(kContext2)}}},
        0,
        0},
    Row{"ThreeOneThrows", {{{Throw()}}, {{Succeed(kContext1)}}, {{Succeed(kContext2)}}}, 0, 0},
    Row{"ThreeOneRefusesContext01",
        {{{Succeed(kContext0 | 0b01)}}, {{Succeed(kContext1)}}, {{Succeed(kContext2)}}},
        0,
        0},
    Row{"ThreeOneRefusesContext10",
        {{{Succeed(kContext0 | 0b10)}}, {{Succeed(kContext1)}}, {{Succeed(kContext2)}}},
        0,
        0},
    Row{"ThreeOneRefusesContext11",
        {{{Succeed(kContext0 | 0b11)}}, {{Succeed(kContext1)}}, {{Succeed(kContext2)}}},
        0,
        0},
    Row{"ThreeNonzeroResultsOtherThanOne",
        {{{Succeed(kContext0, 2)}}, {{Succeed(kContext1, -1)}}, {{Succeed(kContext2, 0x100)}}},
        0,
        0},
    Row{"ThreeNullContexts",
        {WithoutContext({{ReturnFalse(1234)}}),
         WithoutContext({{Succeed(kContext1)}}),
         {{Succeed(kContext2)}}},
        0,
        0},
    Row{"TwoReturnFalseThenRetry",
        {{{ReturnFalse(1234), Succeed(kContext0)}},
         {{ReturnFalse(ERROR_SUCCESS), Succeed(kContext1)}}},
        0,
        0},
    Row{"TwoThrowThenRetry",
        {{{Throw(), Succeed(kContext0)}}, {{Throw(), Succeed(kContext1)}}},
        1,
        0},
    Row{"TwoRefuseContextsThenRetry",
        {{{Succeed(kContext0 | 0b01), Succeed(kContext0)}},
         {{Succeed(kContext1 | 0b10), Succeed(kContext1)}}},
        0,
        0},
    Row{"TwoOneThrowsThenRetriesSpuriously",
        {{{Throw(), Succeed(kContext0)}}, {{Succeed(kContext1)}}},
        2,
        2}};

INSTANTIATE_TEST_SUITE_P(Scenarios, InitOnceInterleavings, ::testing::ValuesIn(kRows),
                         test_support::RowName());
// For the orders, one row of each set whose steps on the word and the futex are the same (the
// same schedules, the same behaviours, in every order): the refused contexts and the null
// Contexts are the failure that returns FALSE, the two refusals the two FALSEs.
std::vector<Row> RowsForTheOrders()
{
    std::vector<Row> rows;
    for (const Row &row : kRows) {
        const std::string name = row.name;
        if (!name.starts_with("ThreeOneRefusesContext") && name != "ThreeNullContexts" &&
            name != "TwoRefuseContextsThenRetry") {
            rows.push_back(row);
        }
    }
    return rows;
}

INSTANTIATE_TEST_SUITE_P(Scenarios, InitOnceInterleavingsOrders,
                         ::testing::ValuesIn(RowsForTheOrders()), test_support::RowName());

}  // namespace
