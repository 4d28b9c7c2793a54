// checker.h - runs callers, real threads of which one runs at a time, through every
// interleaving of their steps: the atomic operations that the program's own
// <platform/init_once_atomic.h> does, which the checker's header of that name maps to the
// operations below, and the futex calls (the checker defines FutexWait and FutexWakeAll). A
// step is where the scheduler may let another caller run; what a caller does between two
// steps touches nothing another caller sees but ordinary data, whose accesses (Read, Write)
// are checked against vector clocks, whatever the schedule.
//
// The search is stateless: each schedule runs from the start again, the choices made so far
// replayed. Source-DPOR with sleep sets (Abdulla, Aronis, Jonsson and Sagonas) runs one
// schedule of each class of schedules that differ only in the order of independent steps
// (checker.cpp, Touch, says when two steps are); Bounds::reduce false, or
// INTERLEAVINGS_UNREDUCED=1 in the environment, runs every interleaving instead.
//
// What is modelled, and what is not:
//   - The interleavings are sequentially consistent: every load reads the word's latest
//     value. A load that reads an older value in the word's modification order, which C++
//     allows a non-read-modify-write load, is not explored; nor is seq_cst's single total
//     order beyond what the interleavings give. For this code that loses no outcome, by an
//     argument that docs/verification.md gives and that needs what the scenario checks (every
//     change of the word a read-modify-write, the initialized word written once).
//   - Happens-before, by vector clocks, as C++ has it: each thread keeps a clock, and each
//     atomic word the clock that its releases left (its release sequence's). An acquire
//     reading the word takes that clock; a release store puts the thread's in, a release
//     read-modify-write adds it; a relaxed store puts in what the thread's latest release
//     fence left (nothing without one), a relaxed read-modify-write adds that. A release
//     fence keeps the thread's clock for its later writes; an acquire fence takes what the
//     thread's earlier relaxed reads read. The futex calls give no edge. A read of ordinary
//     data whose last write does not happen before it, or a write after an access that does
//     not, fails the schedule.
//   - The futex, as the kernel gives it: a wait returns at once if the 32 bits at its address
//     differ from the value it expects; otherwise it sleeps, or (a choice, at most
//     Bounds::spuriousWaits times a schedule) returns early instead; a sleeper leaves only when
//     woken; a wake wakes every sleeper on that address. A schedule in which every caller
//     still in a call sleeps is a lost wake-up.
//   - The weak compare-exchange fails spuriously while the word matches, a choice, at most
//     Bounds::spuriousFailures times a schedule.
//   - A caller that takes more than Bounds::steps steps in one schedule goes round for ever.
// Each failure is reported with its schedule.
#pragma once

#include <platform/win_types.h>

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace interleavings {

inline constexpr int kMaxCallers = 3;

struct Bounds {
    int callers = 2;
    int spuriousWaits = 0;     // a schedule: futex waits that return early instead of sleeping
    int spuriousFailures = 0;  // a schedule: compare-exchanges that fail though the word matches
    int steps = 48;            // per caller: more, and it goes round for ever
    bool reduce = true;        // false: every interleaving
    bool behaviours = false;   // keep each schedule's behaviour (Result::histories, outcomes)
    // The callers' names in a behaviour: the same caller, numbered otherwise, keeps its name.
    std::array<int, kMaxCallers> names{0, 1, 2};
};

// Ordinary data the callers share; checked at each access. Set (Reset) by the main thread
// before each schedule, which happens before every caller's first step.
class Plain {
public:
    explicit Plain(const char *name) : name_(name) {}
    void Reset(std::uint64_t value);

private:
    friend std::uint64_t Read(Plain &data);
    friend void Write(Plain &data, std::uint64_t value);

    const char *name_;
    std::uint64_t value_ = 0;
    int writer_ = -1;                                    // the thread of the last write
    std::uint32_t written_ = 0;                          // at which of its clock's ticks
    std::array<std::uint32_t, kMaxCallers + 1> read_{};  // each thread's tick at its last read
};

// The scenario: what each caller does, and the state its checks keep.
class Scenario {
public:
    virtual ~Scenario() = default;
    // The main thread, before each schedule.
    virtual void Reset() = 0;
    // Caller `caller`'s part, on its own thread.
    virtual void Run(int caller) = 0;
    // After `caller`'s write to a word, before its next step.
    virtual void Written(int caller, bool readModifyWrite) = 0;
    // At every point where the scheduler picks a caller: what is wrong, or empty.
    virtual std::string Check() const = 0;
    // The name of a word's value in a printed schedule.
    virtual std::string Describe(ULONG_PTR word) const = 0;
    // The name of a load in a printed schedule, from its index among its caller's loads since
    // BeginCall, and whether its caller's step before it was a futex wait; empty: "load".
    virtual std::string LoadSite(int caller, int loadInCall, bool afterWait) const
    {
        static_cast<void>(caller);
        static_cast<void>(loadInCall);
        static_cast<void>(afterWait);
        return {};
    }
    // At the end of each schedule, with Bounds::behaviours: what it did, in a word; empty for
    // nothing to keep.
    virtual std::string Outcome() const { return {}; }
};

// How often each kind of step happened, summed over the schedules: that the search reached
// what it must.
struct Coverage {
    std::uint64_t sleeps = 0;               // futex waits that slept
    std::uint64_t woken = 0;                // sleepers woken
    std::uint64_t waitsReturnedAtOnce = 0;  // the word differed
    std::uint64_t earlyReturns = 0;         // spurious returns from a wait
    std::uint64_t spuriousFailures = 0;     // of the compare-exchange
    int mostSteps = 0;                      // that a caller took in a schedule
};

struct Result {
    std::uint64_t schedules = 0;  // run to their end
    std::uint64_t cutShort = 0;   // left at a point whose every step the sleep sets had covered
    Coverage coverage;
    std::string failure;  // with its schedule; empty if every schedule passed
    // With Bounds::behaviours, over the schedules run to their end (not those cut short):
    std::vector<std::uint64_t> histories;  // each a hash of every caller's own steps and lines
    std::vector<std::string> outcomes;     // the scenario's Outcome()s
};

// Runs every schedule of the scenario within the bounds, or up to the first failure.
Result Explore(Scenario &scenario, const Bounds &bounds);

// For the scenario's code, on a caller's thread:
std::uint64_t Read(Plain &data);
void Write(Plain &data, std::uint64_t value);
// A line for the printed schedule: `what`, then `value`; a line of its caller's behaviour too.
void Note(const char *what, ULONG_PTR value, bool hex = true);
void Note(const char *what);
// The caller begins a call of the code: its loads are counted from here (Scenario::LoadSite).
void BeginCall();
// Fails the schedule: reports it and stops the caller for good.
[[noreturn]] void Fail(const std::string &what);

}  // namespace interleavings
