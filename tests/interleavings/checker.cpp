#include "checker.h"

#include "futex.h"

#include <platform/init_once_atomic.h>

#include <pthread.h>
#include <sched.h>

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdlib>
#include <iomanip>
#include <semaphore>
#include <set>
#include <sstream>
#include <thread>
#include <utility>
#include <vector>

namespace interleavings {
namespace {

constexpr int kMain = kMaxCallers;  // the main thread's place in a vector clock

// The memory orders' clock: per thread (the callers, then the main thread), the last of its
// ticks that happens before. A thread's own tick moves on at each of its releases.
using Clock = std::array<std::uint32_t, kMaxCallers + 1>;
// The reduction's: per caller, the 1-based index in the schedule of its latest step that
// happens before (in program order, or through steps that depend on each other), 0 for none.
using Steps = std::array<int, kMaxCallers>;

template <typename Array>
void Join(Array &into, const Array &from)
{
    for (std::size_t i = 0; i < into.size(); ++i) {
        into[i] = std::max(into[i], from[i]);
    }
}

bool Acquires(int order)
{
    return order == __ATOMIC_CONSUME || order == __ATOMIC_ACQUIRE || order == __ATOMIC_ACQ_REL ||
           order == __ATOMIC_SEQ_CST;
}

bool Releases(int order)
{
    return order == __ATOMIC_RELEASE || order == __ATOMIC_ACQ_REL || order == __ATOMIC_SEQ_CST;
}

const char *OrderName(int order)
{
    switch (order) {
    case __ATOMIC_RELAXED:
        return "relaxed";
    case __ATOMIC_CONSUME:
        return "consume";
    case __ATOMIC_ACQUIRE:
        return "acquire";
    case __ATOMIC_RELEASE:
        return "release";
    case __ATOMIC_ACQ_REL:
        return "acq_rel";
    case __ATOMIC_SEQ_CST:
        return "seq_cst";
    default:
        return "(no order)";
    }
}

enum class Kind : std::uint8_t {
    Load,
    Store,
    CompareExchange,
    Exchange,
    FutexWait,
    FutexWake,
    Resume,  // a woken sleeper's return from its wait
};

enum Outcome : int {
    kStored,
    kFailed,
    kFailedSpuriously,
    kReturnedAtOnce,
    kSlept,
    kReturnedEarly,
};

// What a step touches, for the dependency relation. Two steps of different callers are
// dependent when, both able to run at one point, running them in the other order can change
// what either does (the values it sees, its outcome), whether the other can run, or what
// any caller can do next (which caller a wake reaches, which sleeper is left asleep). The
// reduction explores one order of independent steps only, so the relation must hold every
// such pair; declaring too much dependent costs schedules, too little loses them. It is
// read off what each step touches, as an access to memory:
//   - the bytes of a word it reads or writes (a wait reads its 32 bits);
//   - the sleepers on a futex address, a location of its own that a wait that sleeps writes
//     (it joins them) and a wake writes (it takes them all, none included): so two wakes of
//     one address are dependent, and a wake and a wait that sleeps there;
// and two accesses of one location are dependent when one writes it. A step yet to run is
// taken at its widest (a compare-exchange writes, a wait sleeps); a step that ran, as what
// it did (a compare-exchange that failed, a wait that did not sleep, only read): all that
// swapping it with a neighbour must keep. A woken caller's return from its wait touches
// nothing: it comes after the wake in its own order.
struct Touch {
    std::uintptr_t address = 0;
    std::size_t size = 0;  // the bytes read or written; 0 for none
    bool writes = false;
    bool queues = false;  // joins or takes the sleepers on the futex at `address`
};

Touch TouchOf(Kind kind, const void *address, int outcome)
{
    const auto at = reinterpret_cast<std::uintptr_t>(address);
    switch (kind) {
    case Kind::Load:
        return {at, sizeof(PVOID), false, false};
    case Kind::Store:
    case Kind::Exchange:
        return {at, sizeof(PVOID), true, false};
    case Kind::CompareExchange:
        return {at, sizeof(PVOID), outcome == kStored, false};
    case Kind::FutexWait:
        return {at, sizeof(std::uint32_t), false, outcome == kSlept};
    case Kind::FutexWake:
        return {at, 0, false, true};
    case Kind::Resume:
        break;
    }
    return {};
}

// A step yet to run: what it may do.
Touch PendingTouch(Kind kind, const void *address)
{
    return TouchOf(kind, address, kind == Kind::FutexWait ? kSlept : kStored);
}

bool Dependent(const Touch &a, const Touch &b)
{
    const bool overlap = a.size != 0 && b.size != 0 && a.address < b.address + b.size &&
                         b.address < a.address + a.size;
    return (overlap && (a.writes || b.writes)) || (a.queues && b.queues && a.address == b.address);
}

// One step as it ran: for the reduction, and the printed schedule.
struct Event {
    int caller = 0;
    Kind kind = Kind::Load;
    const void *address = nullptr;
    int order = 0;
    int failureOrder = 0;
    ULONG_PTR seen = 0;      // the word's value before the step
    ULONG_PTR stored = 0;    // what it stores; a wait's expected value
    ULONG_PTR expected = 0;  // a compare-exchange's
    int outcome = kStored;   // or, for a wake, the sleepers woken (a bit each)
    int loadInCall = 0;      // a load's index among its caller's loads in its call
    bool afterWait = false;  // a load's: its caller's step before it was a wait
    Touch touch;
    Steps before{};  // the steps that happen before it, itself included
};

// A point of the search: the state before the step of the same index in the schedule.
struct Node {
    unsigned enabled = 0;    // callers that can take a step
    unsigned sleep = 0;      // whose step here a schedule explored already covers
    unsigned backtrack = 0;  // to be explored here
    unsigned done = 0;       // explored here, with every variant of their step
    int caller = 0;          // taking the step in the schedule being run
    int variant = 0;         // of its step (0: a compare-exchange stores, a wait sleeps; 1: a
    int variants = 1;        // spurious failure, an early return)
};

// A line of the scenario's in the printed schedule.
struct Line {
    std::size_t after;  // steps before it
    int caller;
    const char *what;
    ULONG_PTR value;
    bool hex;
    bool hasValue;
};

struct Location {
    const void *address;
    Clock released;  // what an acquire that reads the word now synchronizes with
};

enum class Status : std::uint8_t { Idle, Running, Waiting, Asleep, Done };

struct CallerThread {
    int id = 0;
    std::binary_semaphore baton{0};
    std::thread thread;
    bool quit = false;
    Status status = Status::Idle;
    Kind pendingKind = Kind::Load;  // its next step, while Waiting
    Touch pending;
    const void *asleepOn = nullptr;
    Clock clock{};
    Clock fenced{};       // its clock at its latest release fence
    Clock readRelaxed{};  // what its relaxed reads read, for an acquire fence to take
    Steps before{};
    int steps = 0;
    int loadsInCall = 0;
    Kind last = Kind::Load;     // its latest step (a load for none: what matters is a wait)
    std::uint64_t history = 0;  // a hash of its own steps and lines, in order
};

thread_local CallerThread *t_self = nullptr;

unsigned Bit(int caller)
{
    return 1U << static_cast<unsigned>(caller);
}

int Lowest(unsigned set)
{
    return std::countr_zero(set);
}

// FNV-1a, a field at a time: for the schedules' behaviours.
constexpr std::uint64_t kHashStart = 0xcbf29ce484222325U;

std::uint64_t Hash(std::uint64_t hash, std::uint64_t field)
{
    for (int byte = 0; byte < 8; ++byte) {
        hash = (hash ^ ((field >> (8 * byte)) & 0xffU)) * 0x100000001b3U;
    }
    return hash;
}

class Checker {
public:
    Checker(Scenario &scenario, const Bounds &bounds) : scenario_(scenario), bounds_(bounds)
    {
        bounds_.callers = std::clamp(bounds_.callers, 1, kMaxCallers);
        for (int i = 0; i < bounds_.callers; ++i) {
            Caller(i).id = i;
        }
    }

    Checker(const Checker &) = delete;
    Checker &operator=(const Checker &) = delete;

    Result Run();

    // On the running caller's thread. Waits until the schedule picks the caller for its
    // next step, of `kind` on `address`; the caller then takes the step and records it.
    void Yield(Kind kind, const void *address);
    // Which of its `variants` the step being taken is, in this schedule.
    int Variant(int variants);
    void Record(Event event);
    void Wait(const std::uint32_t *word, std::uint32_t expected);
    void Wake(const std::uint32_t *word);
    // The memory orders' effects of a step on the word at `address`.
    void Acquire(const void *address) { Join(t_self->clock, LocationOf(address).released); }
    void Release(const void *address, bool readModifyWrite);
    // A relaxed write: what the caller's latest release fence left (C++: a fence followed by
    // a write that an acquire reads synchronizes with it); a store ends the release sequences
    // before it, a read-modify-write continues them.
    void Relaxed(const void *address, bool readModifyWrite);
    // A relaxed read: what it read, kept for a later acquire fence.
    void ReadRelaxed(const void *address)
    {
        Join(t_self->readRelaxed, LocationOf(address).released);
    }
    void Fence(int order);
    // After a write of a word by the caller running.
    void Written(bool readModifyWrite) { scenario_.Written(t_self->id, readModifyWrite); }
    [[noreturn]] void Fail(const std::string &what);
    void Note(const char *what, ULONG_PTR value, bool hex, bool hasValue);
    void BeginCall() { t_self->loadsInCall = 0; }

    // The thread running (a caller, or the main thread), and its clocks.
    int Own() const { return t_self != nullptr ? t_self->id : kMain; }
    const Clock &OwnClock() const { return t_self != nullptr ? t_self->clock : mainClock_; }

    int spuriousWaitsLeft = 0;  // in the schedule being run
    int spuriousFailuresLeft = 0;
    Coverage coverage;

private:
    CallerThread &Caller(int i) { return callers_[static_cast<std::size_t>(i)]; }
    const CallerThread &Caller(int i) const { return callers_[static_cast<std::size_t>(i)]; }
    Location &LocationOf(const void *address);
    void Serve(CallerThread &self);
    void RunSchedule();
    int Next(const CallerThread &self);
    int Schedule();
    void HandTo(int next);
    unsigned SleepSetAt(std::size_t k) const;
    void AddRaces(std::size_t j, const Steps &prior);
    bool Backtrack();
    std::string Format(const Event &e) const;
    std::string Report(const std::string &what) const;

    void Remember();

    Scenario &scenario_;
    Bounds bounds_;
    // INTERLEAVINGS_UNREDUCED=1: every interleaving, no reduction; to compare with by hand.
    const bool unreduced_ = !bounds_.reduce || std::getenv("INTERLEAVINGS_UNREDUCED") != nullptr;
    std::set<std::uint64_t> histories_;
    std::set<std::string> outcomes_;
    std::array<CallerThread, kMaxCallers> callers_;
    std::binary_semaphore main_{0};
    bool starting_ = false;
    bool freeRun_ = false;  // past a point the sleep sets cut short: to the end, unexplored
    bool failed_ = false;
    std::string failure_;
    Clock mainClock_{};
    std::vector<Location> locations_;
    std::vector<Event> events_;
    std::vector<Line> lines_;
    std::vector<Node> nodes_;
    std::size_t fresh_ = 0;  // the schedule's steps from here on are not a replay
    std::vector<std::size_t> races_;
    std::uint64_t schedules_ = 0;
    std::uint64_t cutShort_ = 0;
};

Checker *g_checker = nullptr;

Checker &Active()
{
    return *g_checker;
}

Result Checker::Run()
{
    // One caller runs at a time. On one processor, passing the baton is a switch there
    // rather than a wake-up sent to another processor, several times faster. The callers'
    // threads take the main thread's processors as they start; the main thread gets its own
    // back at the end.
    cpu_set_t processors;
    const int processor = sched_getcpu();
    const bool pinned = processor >= 0 &&
                        pthread_getaffinity_np(pthread_self(), sizeof processors, &processors) == 0;
    if (pinned) {
        cpu_set_t one;
        CPU_ZERO(&one);
        CPU_SET(static_cast<std::size_t>(processor), &one);
        pthread_setaffinity_np(pthread_self(), sizeof one, &one);
    }
    for (int i = 0; i < bounds_.callers; ++i) {
        CallerThread &c = Caller(i);
        c.thread = std::thread([this, &c] { Serve(c); });
    }
    do {
        RunSchedule();
    } while (!failed_ && Backtrack());
    for (int i = 0; i < bounds_.callers; ++i) {
        CallerThread &c = Caller(i);
        if (failed_) {
            c.thread.detach();  // stopped for good, in the middle of its call
        } else {
            c.quit = true;
            c.baton.release();
            c.thread.join();
        }
    }
    if (pinned) {
        pthread_setaffinity_np(pthread_self(), sizeof processors, &processors);
    }
    Result result{schedules_, cutShort_, coverage, failure_, {}, {}};
    result.histories.assign(histories_.begin(), histories_.end());
    result.outcomes.assign(outcomes_.begin(), outcomes_.end());
    return result;
}

void Checker::Serve(CallerThread &self)
{
    t_self = &self;
    for (;;) {
        self.baton.acquire();
        if (self.quit) {
            return;
        }
        self.status = Status::Running;
        try {
            scenario_.Run(self.id);
        } catch (...) {
            Fail("an exception left the caller's part of the scenario");
        }
        self.status = Status::Done;
        coverage.mostSteps = std::max(coverage.mostSteps, self.steps);
        HandTo(Next(self));
    }
}

void Checker::RunSchedule()
{
    fresh_ = nodes_.empty() ? 0 : nodes_.size() - 1;
    events_.clear();
    lines_.clear();
    locations_.clear();
    freeRun_ = false;
    spuriousWaitsLeft = bounds_.spuriousWaits;
    spuriousFailuresLeft = bounds_.spuriousFailures;
    mainClock_ = {};
    mainClock_[kMain] = 1;
    scenario_.Reset();
    for (int i = 0; i < bounds_.callers; ++i) {
        CallerThread &c = Caller(i);
        c.status = Status::Idle;
        c.asleepOn = nullptr;
        c.clock = mainClock_;  // started by the main thread, after what it has done
        c.clock[static_cast<std::size_t>(i)] = 1;
        c.fenced = {};
        c.readRelaxed = {};
        c.before = {};
        c.steps = 0;
        c.loadsInCall = 0;
        c.last = Kind::Load;
        c.history = kHashStart;
    }
    ++mainClock_[kMain];
    starting_ = true;
    Caller(0).baton.release();
    main_.acquire();  // until the schedule ends or fails
    if (!failed_) {
        ++(freeRun_ ? cutShort_ : schedules_);
        if (!freeRun_ && bounds_.behaviours) {
            Remember();
        }
    }
}

// A schedule's behaviour: each caller's own steps and lines, by the callers' names. Swapping
// two independent steps keeps it, so the reduced search must find every one the unreduced
// search finds.
void Checker::Remember()
{
    std::uint64_t all = kHashStart;
    for (int name = 0; name < bounds_.callers; ++name) {
        for (int i = 0; i < bounds_.callers; ++i) {
            if (bounds_.names[static_cast<std::size_t>(i)] == name) {
                all = Hash(all, Caller(i).history);
            }
        }
    }
    histories_.insert(all);
    if (std::string outcome = scenario_.Outcome(); !outcome.empty()) {
        outcomes_.insert(std::move(outcome));
    }
}

// Each caller in turn runs up to its first step; then the schedule begins.
int Checker::Next(const CallerThread &self)
{
    if (starting_ && self.id + 1 < bounds_.callers) {
        return self.id + 1;
    }
    starting_ = false;
    return Schedule();
}

// By whoever holds the baton, with every caller at a step, asleep or done: checks the
// scenario's invariant, then picks the caller to take the next step; -1 once all are done.
int Checker::Schedule()
{
    if (const std::string wrong = scenario_.Check(); !wrong.empty()) {
        Fail(wrong);
    }
    unsigned enabled = 0;
    bool inACall = false;
    for (int i = 0; i < bounds_.callers; ++i) {
        const CallerThread &c = Caller(i);
        if (c.status == Status::Waiting) {
            enabled |= Bit(i);
        }
        inACall = inACall || c.status != Status::Done;
    }
    const std::size_t k = events_.size();
    if (!freeRun_ && k < nodes_.size()) {
        const Node &replayed = nodes_[k];
        if ((enabled & Bit(replayed.caller)) == 0) {
            Fail("the schedule does not replay: caller " + std::to_string(replayed.caller) +
                 " cannot take its step (the scenario does not do the same each time)");
        }
        return replayed.caller;
    }
    if (enabled == 0) {
        if (inACall) {
            Fail("every caller still in its call sleeps: a lost wake-up");
        }
        return -1;
    }
    // The caller that took the last step goes on where it can: fewer switches of the baton.
    const int last = t_self->id;
    const auto pick = [&](unsigned among) {
        return k > 0 && (among & Bit(last)) != 0 ? last : Lowest(among);
    };
    if (freeRun_) {
        return pick(enabled);
    }
    Node node;
    node.enabled = enabled;
    node.sleep = unreduced_ ? 0 : SleepSetAt(k);
    const unsigned candidates = enabled & ~node.sleep;
    if (candidates == 0) {
        freeRun_ = true;
        return pick(enabled);
    }
    node.caller = pick(candidates);
    node.backtrack = unreduced_ ? enabled : Bit(node.caller);
    nodes_.push_back(node);
    return node.caller;
}

void Checker::HandTo(int next)
{
    if (next < 0) {
        main_.release();
    } else {
        Caller(next).baton.release();
    }
}

// The sleep set at point k: the callers asleep or done at the point before, but the one that
// took the step there, whose next step does not depend on that step.
unsigned Checker::SleepSetAt(std::size_t k) const
{
    if (k == 0) {
        return 0;
    }
    const Node &before = nodes_[k - 1];
    const Event &step = events_[k - 1];
    unsigned sleep = 0;
    for (unsigned rest = (before.sleep | before.done) & ~Bit(before.caller); rest != 0;
         rest &= rest - 1) {
        const CallerThread &c = Caller(Lowest(rest));
        if (c.status == Status::Waiting && !Dependent(c.pending, step.touch)) {
            sleep |= Bit(c.id);
        }
    }
    return sleep;
}

// Source-DPOR's races for the step at j: the steps of other callers that it depends on, that
// do not happen before its caller's previous step (`prior`), and that happen before no other
// such step. For each, the point before that step must explore a schedule in which the two
// go the other way round: one that begins with an initial of what follows that step but for
// what happens after it, then the step at j (a caller whose first step there depends on
// nothing before it there), unless it explores one of those already.
void Checker::AddRaces(std::size_t j, const Steps &prior)
{
    const Event &x = events_[j];
    races_.clear();
    for (std::size_t i = 0; i < j; ++i) {
        const Event &e = events_[i];
        if (e.caller != x.caller && Dependent(e.touch, x.touch) &&
            prior[static_cast<std::size_t>(e.caller)] <= static_cast<int>(i)) {
            races_.push_back(i);
        }
    }
    for (const std::size_t i : races_) {
        const auto index = static_cast<int>(i) + 1;
        const auto ec = static_cast<std::size_t>(events_[i].caller);
        if (std::any_of(races_.begin(), races_.end(), [&](std::size_t later) {
                return later > i && events_[later].before[ec] >= index;
            })) {
            continue;  // it happens before another of them
        }
        Steps first{};  // per caller: the index of its first step in what follows, 0 for none
        const auto initial = [&](const Event &y) {
            for (int u = 0; u < bounds_.callers; ++u) {
                const auto uc = static_cast<std::size_t>(u);
                if (u != y.caller && first[uc] != 0 && y.before[uc] >= first[uc]) {
                    return false;
                }
            }
            return true;
        };
        unsigned initials = 0;
        for (std::size_t k = i + 1; k < j; ++k) {
            const Event &y = events_[k];
            const auto yc = static_cast<std::size_t>(y.caller);
            if (y.before[ec] >= index || first[yc] != 0) {
                continue;
            }
            first[yc] = static_cast<int>(k) + 1;
            if (initial(y)) {
                initials |= Bit(y.caller);
            }
        }
        if (first[static_cast<std::size_t>(x.caller)] == 0 && initial(x)) {
            initials |= Bit(x.caller);
        }
        Node &n = nodes_[i];
        initials &= n.enabled;
        if (initials == 0) {
            n.backtrack |= n.enabled;  // none found: every caller there, to be safe
        } else if ((initials & n.backtrack) == 0) {
            const unsigned awake = initials & ~n.sleep;
            n.backtrack |= Bit(Lowest(awake != 0 ? awake : initials));
        }
    }
}

// To the next schedule: the deepest point with a variant or a caller left to explore.
bool Checker::Backtrack()
{
    while (!nodes_.empty()) {
        Node &n = nodes_.back();
        if (n.variant + 1 < n.variants) {
            ++n.variant;
            return true;
        }
        n.done |= Bit(n.caller);
        const unsigned rest = n.backtrack & n.enabled & ~n.done & ~n.sleep;
        if (rest != 0) {
            n.caller = Lowest(rest);
            n.variant = 0;
            n.variants = 1;
            return true;
        }
        nodes_.pop_back();
    }
    return false;
}

void Checker::Yield(Kind kind, const void *address)
{
    CallerThread &self = *t_self;
    if (++self.steps > bounds_.steps) {
        Fail("caller " + std::to_string(self.id) + " has taken " + std::to_string(bounds_.steps) +
             " steps and has not returned: it goes round for ever");
    }
    self.pendingKind = kind;
    self.pending = PendingTouch(kind, address);
    self.status = Status::Waiting;
    if (const int next = Next(self); next != self.id) {
        HandTo(next);
        self.baton.acquire();
    }
    self.status = Status::Running;
}

int Checker::Variant(int variants)
{
    const std::size_t k = events_.size();
    if (freeRun_ || k >= nodes_.size()) {
        return 0;
    }
    Node &n = nodes_[k];
    n.variants = variants;
    return n.variant;
}

void Checker::Record(Event event)
{
    CallerThread &self = *t_self;
    event.caller = self.id;
    event.touch = TouchOf(event.kind, event.address, event.outcome);
    const Steps prior = self.before;
    Steps before = prior;
    for (const Event &e : events_) {
        if (e.caller != self.id && Dependent(e.touch, event.touch)) {
            Join(before, e.before);
        }
    }
    before[static_cast<std::size_t>(self.id)] = static_cast<int>(events_.size()) + 1;
    event.before = before;
    self.before = before;
    if (bounds_.behaviours) {
        unsigned woken = 0;  // by the callers' names
        for (unsigned rest = event.kind == Kind::FutexWake ? static_cast<unsigned>(event.outcome)
                                                           : 0U;
             rest != 0; rest &= rest - 1) {
            woken |= Bit(bounds_.names[static_cast<std::size_t>(Lowest(rest))]);
        }
        for (const std::uint64_t field :
             {static_cast<std::uint64_t>(event.kind), static_cast<std::uint64_t>(event.order),
              static_cast<std::uint64_t>(event.failureOrder), std::uint64_t{event.seen},
              std::uint64_t{event.stored}, std::uint64_t{event.expected},
              static_cast<std::uint64_t>(event.kind == Kind::FutexWake ? static_cast<int>(woken)
                                                                       : event.outcome)}) {
            self.history = Hash(self.history, field);
        }
    }
    self.last = event.kind;
    events_.push_back(event);
    if (!freeRun_ && !unreduced_ && events_.size() > fresh_) {
        AddRaces(events_.size() - 1, prior);
    }
}

Location &Checker::LocationOf(const void *address)
{
    for (Location &l : locations_) {
        if (l.address == address) {
            return l;
        }
    }
    return locations_.emplace_back(Location{address, Clock{}});
}

// A release: a read-modify-write adds the thread's clock to the word's (it continues the
// release sequences before it), a store puts it in place of the word's.
void Checker::Release(const void *address, bool readModifyWrite)
{
    CallerThread &self = *t_self;
    Location &l = LocationOf(address);
    if (readModifyWrite) {
        Join(l.released, self.clock);
    } else {
        l.released = self.clock;
    }
    ++self.clock[static_cast<std::size_t>(self.id)];
}

void Checker::Relaxed(const void *address, bool readModifyWrite)
{
    Location &l = LocationOf(address);
    if (readModifyWrite) {
        Join(l.released, t_self->fenced);
    } else {
        l.released = t_self->fenced;
    }
}

// Fences as C++ has them, but for seq_cst's total order: a release fence makes the
// caller's later writes carry its clock as of the fence; an acquire fence takes what the
// caller's earlier reads read.
void Checker::Fence(int order)
{
    CallerThread &self = *t_self;
    if (Acquires(order)) {
        Join(self.clock, self.readRelaxed);
    }
    if (Releases(order)) {
        self.fenced = self.clock;
        ++self.clock[static_cast<std::size_t>(self.id)];
    }
}

void Checker::Note(const char *what, ULONG_PTR value, bool hex, bool hasValue)
{
    CallerThread &self = *t_self;
    lines_.push_back({events_.size(), self.id, what, value, hex, hasValue});
    if (bounds_.behaviours) {
        for (const char *c = what; *c != '\0'; ++c) {
            self.history = Hash(self.history, static_cast<unsigned char>(*c));
        }
        self.history = Hash(self.history, hasValue ? std::uint64_t{value} : ~std::uint64_t{0});
    }
}

void Checker::Wait(const std::uint32_t *word, std::uint32_t expected)
{
    Yield(Kind::FutexWait, word);
    CallerThread &self = *t_self;
    Event e;
    e.kind = Kind::FutexWait;
    e.address = word;
    e.seen = *word;
    e.stored = expected;
    if (*word != expected) {
        e.outcome = kReturnedAtOnce;
        ++coverage.waitsReturnedAtOnce;
        Record(e);
        return;
    }
    if (Variant(spuriousWaitsLeft > 0 ? 2 : 1) == 1) {
        --spuriousWaitsLeft;
        e.outcome = kReturnedEarly;
        ++coverage.earlyReturns;
        Record(e);
        return;
    }
    e.outcome = kSlept;
    ++coverage.sleeps;
    Record(e);
    self.status = Status::Asleep;
    self.asleepOn = word;
    HandTo(Schedule());
    self.baton.acquire();  // woken, then picked
    self.status = Status::Running;
    Event resumed;
    resumed.kind = Kind::Resume;
    Record(resumed);
}

void Checker::Wake(const std::uint32_t *word)
{
    Yield(Kind::FutexWake, word);
    Event e;
    e.kind = Kind::FutexWake;
    e.address = word;
    unsigned woken = 0;
    for (int i = 0; i < bounds_.callers; ++i) {
        const CallerThread &c = Caller(i);
        if (c.status == Status::Asleep && c.asleepOn == word) {
            woken |= Bit(i);
        }
    }
    e.outcome = static_cast<int>(woken);
    Record(e);
    for (unsigned rest = woken; rest != 0; rest &= rest - 1) {
        CallerThread &c = Caller(Lowest(rest));
        c.status = Status::Waiting;
        c.pendingKind = Kind::Resume;
        c.pending = {};
        c.asleepOn = nullptr;
        Join(c.before, events_.back().before);  // its next step comes after the wake
        ++coverage.woken;
    }
}

void Checker::Fail(const std::string &what)
{
    failure_ = Report(what);
    failed_ = true;
    main_.release();
    for (;;) {
        t_self->baton.acquire();  // never released again
    }
}

std::string Checker::Format(const Event &e) const
{
    std::ostringstream out;
    const auto word = [&](ULONG_PTR value) {
        std::ostringstream w;
        w << "0x" << std::hex << value << " (" << scenario_.Describe(value) << ")";
        return w.str();
    };
    switch (e.kind) {
    case Kind::Load: {
        const std::string site = scenario_.LoadSite(e.caller, e.loadInCall, e.afterWait);
        out << (site.empty() ? "load" : site) << " " << OrderName(e.order) << ": " << word(e.seen);
        break;
    }
    case Kind::Store:
        out << "store " << OrderName(e.order) << " of " << word(e.stored) << " over "
            << word(e.seen);
        break;
    case Kind::CompareExchange:
        out << "compare-exchange " << OrderName(e.order) << "/" << OrderName(e.failureOrder)
            << " of " << word(e.expected) << " for " << word(e.stored) << ": ";
        if (e.outcome == kStored) {
            out << "stores it";
        } else if (e.outcome == kFailedSpuriously) {
            out << "fails spuriously";
        } else {
            out << "fails, the word is " << word(e.seen);
        }
        break;
    case Kind::Exchange:
        out << "exchange " << OrderName(e.order) << " of " << word(e.stored) << " for "
            << word(e.seen);
        break;
    case Kind::FutexWait:
        out << "futex wait while the word's waited half is 0x" << std::hex << e.stored << std::dec
            << ": ";
        if (e.outcome == kReturnedAtOnce) {
            out << "returns at once, it is 0x" << std::hex << e.seen << std::dec;
        } else if (e.outcome == kReturnedEarly) {
            out << "returns early (spuriously)";
        } else {
            out << "sleeps";
        }
        break;
    case Kind::FutexWake:
        out << "futex wake of all: ";
        if (e.outcome == 0) {
            out << "nobody sleeps";
        }
        for (unsigned rest = static_cast<unsigned>(e.outcome); rest != 0; rest &= rest - 1) {
            out << "wakes caller " << Lowest(rest) << ((rest & (rest - 1)) != 0 ? ", " : "");
        }
        break;
    case Kind::Resume:
        out << "woken, returns from its wait";
        break;
    }
    return out.str();
}

std::string Checker::Report(const std::string &what) const
{
    std::ostringstream out;
    out << what << "\nThe schedule (" << events_.size() << " steps):\n";
    std::size_t line = 0;
    for (std::size_t i = 0; i <= events_.size(); ++i) {
        for (; line < lines_.size() && lines_[line].after == i; ++line) {
            const Line &l = lines_[line];
            out << "          caller " << l.caller << ": " << l.what;
            if (l.hasValue) {
                out << " " << (l.hex ? "0x" : "") << (l.hex ? std::hex : std::dec) << l.value
                    << std::dec;
            }
            out << "\n";
        }
        if (i < events_.size()) {
            out << std::setw(8) << i + 1 << ". caller " << events_[i].caller << ": "
                << Format(events_[i]) << "\n";
        }
    }
    return out.str();
}

// Whether what `thread` did at `tick` of its own clock happens before what runs now.
bool HappensBefore(const Checker &c, int thread, std::uint32_t tick)
{
    return thread < 0 || thread == c.Own() ||
           tick <= c.OwnClock()[static_cast<std::size_t>(thread)];
}

std::string Who(int thread)
{
    return thread == kMain ? std::string("the main thread") : "caller " + std::to_string(thread);
}

}  // namespace

Result Explore(Scenario &scenario, const Bounds &bounds)
{
    // On a failure its callers stay stopped in their calls, so it is never freed.
    auto *checker = new Checker(scenario, bounds);
    g_checker = checker;
    Result result = checker->Run();
    g_checker = nullptr;
    if (result.failure.empty()) {
        delete checker;
    }
    return result;
}

void Note(const char *what, ULONG_PTR value, bool hex)
{
    Active().Note(what, value, hex, true);
}

void Note(const char *what)
{
    Active().Note(what, 0, false, false);
}

void BeginCall()
{
    Active().BeginCall();
}

void Fail(const std::string &what)
{
    Active().Fail(what);
}

void Plain::Reset(std::uint64_t value)
{
    const Checker &c = Active();
    value_ = value;
    writer_ = c.Own();
    written_ = c.OwnClock()[static_cast<std::size_t>(writer_)];
    read_ = {};
}

std::uint64_t Read(Plain &data)
{
    Checker &c = Active();
    if (!HappensBefore(c, data.writer_, data.written_)) {
        c.Fail(Who(c.Own()) + " reads " + data.name_ + ", which " + Who(data.writer_) +
               " wrote, and that write does not happen before the read");
    }
    const auto self = static_cast<std::size_t>(c.Own());
    data.read_[self] = c.OwnClock()[self];
    return data.value_;
}

void Write(Plain &data, std::uint64_t value)
{
    Checker &c = Active();
    if (!HappensBefore(c, data.writer_, data.written_)) {
        c.Fail(Who(c.Own()) + " writes " + data.name_ + ", which " + Who(data.writer_) +
               " wrote, and that write does not happen before this one");
    }
    for (int t = 0; t <= kMaxCallers; ++t) {
        const std::uint32_t tick = data.read_[static_cast<std::size_t>(t)];
        if (tick != 0 && !HappensBefore(c, t, tick)) {
            c.Fail(Who(c.Own()) + " writes " + data.name_ + ", which " + Who(t) +
                   " read, and that read does not happen before the write");
        }
    }
    const auto self = static_cast<std::size_t>(c.Own());
    data.value_ = value;
    data.writer_ = c.Own();
    data.written_ = c.OwnClock()[self];
    data.read_ = {};
}

// The operations on the word, as the checker's <platform/init_once_atomic.h> hands them over.

namespace {

// A step on the word begins: its caller yields to the scheduler, which may run others first;
// then the step's record, with the word as the step finds it.
Event BeginStep(Checker &c, Kind kind, PVOID const *word, int order)
{
    c.Yield(kind, word);
    Event e;
    e.kind = kind;
    e.address = word;
    e.order = order;
    e.seen = reinterpret_cast<ULONG_PTR>(*word);
    return e;
}

// A read of the word, in its order.
void Reads(Checker &c, const void *word, int order)
{
    if (Acquires(order)) {
        c.Acquire(word);
    } else {
        c.ReadRelaxed(word);
    }
}

// A write of the word, in its order.
void Writes(Checker &c, const void *word, int order, bool readModifyWrite)
{
    if (Releases(order)) {
        c.Release(word, readModifyWrite);
    } else {
        c.Relaxed(word, readModifyWrite);
    }
}

}  // namespace

PVOID AtomicLoad(PVOID const *word, int order)
{
    Checker &c = Active();
    Event e = BeginStep(c, Kind::Load, word, order);
    e.loadInCall = t_self->loadsInCall++;
    e.afterWait = t_self->last == Kind::FutexWait || t_self->last == Kind::Resume;
    const PVOID value = *word;
    Reads(c, word, order);
    c.Record(e);
    return value;
}

void AtomicStore(PVOID *word, PVOID desired, int order)
{
    Checker &c = Active();
    Event e = BeginStep(c, Kind::Store, word, order);
    e.stored = reinterpret_cast<ULONG_PTR>(desired);
    *word = desired;
    Writes(c, word, order, false);
    c.Record(e);
    c.Written(false);
}

bool AtomicCompareExchange(PVOID *word, PVOID *expected, PVOID desired, bool weak, int success,
                           int failure)
{
    Checker &c = Active();
    Event e = BeginStep(c, Kind::CompareExchange, word, success);
    e.failureOrder = failure;
    e.expected = reinterpret_cast<ULONG_PTR>(*expected);
    e.stored = reinterpret_cast<ULONG_PTR>(desired);
    if (*word != *expected) {
        e.outcome = kFailed;
    } else if (weak && c.Variant(c.spuriousFailuresLeft > 0 ? 2 : 1) == 1) {
        --c.spuriousFailuresLeft;
        e.outcome = kFailedSpuriously;
        ++c.coverage.spuriousFailures;
    }
    const bool stored = e.outcome == kStored;
    if (stored) {
        *word = desired;
        Reads(c, word, success);
        Writes(c, word, success, true);
    } else {
        *expected = *word;
        Reads(c, word, failure);
    }
    c.Record(e);
    if (stored) {
        c.Written(true);
    }
    return stored;
}

PVOID AtomicExchange(PVOID *word, PVOID desired, int order)
{
    Checker &c = Active();
    Event e = BeginStep(c, Kind::Exchange, word, order);
    const PVOID before = *word;
    e.stored = reinterpret_cast<ULONG_PTR>(desired);
    *word = desired;
    Reads(c, word, order);
    Writes(c, word, order, true);
    c.Record(e);
    c.Written(true);
    return before;
}

void AtomicThreadFence(int order)
{
    Active().Fence(order);
}

}  // namespace interleavings

// The futex calls the code makes, served by the checker: futex.cpp is not linked.
namespace platform {

void FutexWait(const std::uint32_t *word, std::uint32_t expected) noexcept
{
    interleavings::Active().Wait(word, expected);
}

void FutexWakeAll(const std::uint32_t *word) noexcept
{
    interleavings::Active().Wake(word);
}

}  // namespace platform
