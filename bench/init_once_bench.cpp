// One-time initialization: the initialized fast path against the compiler's guarded static,
// std::call_once, pthread_once and a bare acquire load, at 1 to N threads; and the first
// call on a fresh record with N callers released together.

#include <windows.h>

#include <atomic>
#include <mutex>
#include <new>
#include <thread>
#include <vector>

#include <benchmark/benchmark.h>
#include <pthread.h>

namespace {

int Threads()
{
    return static_cast<int>(std::max(1U, std::thread::hardware_concurrency()));
}

int g_value = 42;

BOOL CALLBACK StoreValue(PINIT_ONCE /*InitOnce*/, PVOID /*Parameter*/, PVOID *Context)
{
    *Context = &g_value;
    return TRUE;
}

// --- fast path: the record is initialized before timing starts --------------------------

INIT_ONCE g_initialized = INIT_ONCE_STATIC_INIT;

void BM_InitOnceExecuteOnce(benchmark::State &state)
{
    PVOID context = nullptr;
    InitOnceExecuteOnce(&g_initialized, StoreValue, nullptr, &context);
    for (auto _ : state) {
        InitOnceExecuteOnce(&g_initialized, StoreValue, nullptr, &context);
        benchmark::DoNotOptimize(context);
    }
}

__attribute__((noinline)) int *MakeValue()
{
    return &g_value;
}

void BM_FunctionLocalStatic(benchmark::State &state)
{
    for (auto _ : state) {
        static int *const value = MakeValue();
        int *seen = value;
        benchmark::DoNotOptimize(seen);
    }
}

std::once_flag g_callOnce;

void BM_StdCallOnce(benchmark::State &state)
{
    int *value = nullptr;
    for (auto _ : state) {
        std::call_once(g_callOnce, [&] { value = MakeValue(); });
        benchmark::DoNotOptimize(value);
    }
}

pthread_once_t g_pthreadOnce = PTHREAD_ONCE_INIT;
int *g_pthreadValue = nullptr;

void BM_PthreadOnce(benchmark::State &state)
{
    for (auto _ : state) {
        pthread_once(&g_pthreadOnce, [] { g_pthreadValue = MakeValue(); });
        benchmark::DoNotOptimize(g_pthreadValue);
    }
}

std::atomic<int *> g_published{&g_value};

void BM_AcquireLoadFloor(benchmark::State &state)
{
    for (auto _ : state) {
        int *seen = g_published.load(std::memory_order_acquire);
        benchmark::DoNotOptimize(seen);
    }
}

// The floor with the context handed out through a pointer, as InitOnceExecuteOnce must: the
// same load plus a store to a variable of the caller's.
__attribute__((noinline)) void Escape(PVOID *place)
{
    benchmark::DoNotOptimize(place);
}

void BM_AcquireLoadAndStoreFloor(benchmark::State &state)
{
    PVOID context = nullptr;
    Escape(&context);
    for (auto _ : state) {
        context = g_published.load(std::memory_order_acquire);
        benchmark::ClobberMemory();
    }
}

BENCHMARK(BM_InitOnceExecuteOnce)->ThreadRange(1, Threads())->UseRealTime();
BENCHMARK(BM_FunctionLocalStatic)->ThreadRange(1, Threads())->UseRealTime();
BENCHMARK(BM_StdCallOnce)->ThreadRange(1, Threads())->UseRealTime();
BENCHMARK(BM_PthreadOnce)->ThreadRange(1, Threads())->UseRealTime();
BENCHMARK(BM_AcquireLoadFloor)->ThreadRange(1, Threads())->UseRealTime();
BENCHMARK(BM_AcquireLoadAndStoreFloor)->ThreadRange(1, Threads())->UseRealTime();

// --- first call under contention --------------------------------------------------------

// A little work inside the initialization, so that callers pile up behind it.
__attribute__((noinline)) void Work()
{
    for (int i = 0; i < 2000; ++i) {
        benchmark::DoNotOptimize(i);
    }
}

// N persistent callers, released together on each round; the round's time runs from the
// release until the last caller has returned.
template <typename Primitive>
class Race {
public:
    explicit Race(int callers)
    {
        for (int i = 0; i < callers; ++i) {
            threads_.emplace_back([this] { Serve(); });
        }
    }
    Race(const Race &) = delete;
    Race &operator=(const Race &) = delete;
    ~Race()
    {
        quit_ = true;
        round_.fetch_add(1, std::memory_order_release);
        for (auto &t : threads_) {
            t.join();
        }
    }

    double RunRound()
    {
        primitive_.Reset();
        pending_.store(static_cast<int>(threads_.size()), std::memory_order_relaxed);
        const auto start = std::chrono::steady_clock::now();
        round_.fetch_add(1, std::memory_order_release);
        while (pending_.load(std::memory_order_acquire) != 0) {
        }
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }

private:
    void Serve()
    {
        unsigned seen = 0;
        for (;;) {
            unsigned now = 0;
            while ((now = round_.load(std::memory_order_acquire)) == seen) {
            }
            seen = now;
            if (quit_) {
                return;
            }
            primitive_.Call();
            pending_.fetch_sub(1, std::memory_order_release);
        }
    }

    Primitive primitive_;
    std::vector<std::thread> threads_;
    std::atomic<unsigned> round_{0};
    std::atomic<int> pending_{0};
    std::atomic<bool> quit_{false};
};

BOOL CALLBACK WorkThenStore(PINIT_ONCE /*InitOnce*/, PVOID /*Parameter*/, PVOID *Context)
{
    Work();
    *Context = &g_value;
    return TRUE;
}

struct LayerInitOnce {
    INIT_ONCE once = INIT_ONCE_STATIC_INIT;
    void Reset() { once = INIT_ONCE{}; }
    void Call()
    {
        PVOID context = nullptr;
        InitOnceExecuteOnce(&once, WorkThenStore, nullptr, &context);
        benchmark::DoNotOptimize(context);
    }
};

struct StdCallOnce {
    alignas(std::once_flag) unsigned char storage[sizeof(std::once_flag)];
    std::once_flag *flag = new (storage) std::once_flag;
    void Reset() { flag = new (storage) std::once_flag; }
    void Call() { std::call_once(*flag, Work); }
};

struct PthreadOnce {
    pthread_once_t once = PTHREAD_ONCE_INIT;
    void Reset() { once = PTHREAD_ONCE_INIT; }
    void Call() { pthread_once(&once, Work); }
};

template <typename Primitive>
void BM_FirstCall(benchmark::State &state)
{
    Race<Primitive> race(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        state.SetIterationTime(race.RunRound());
    }
}

// The releasing thread spins too, so at most one caller fewer than there are cores.
void Callers(benchmark::internal::Benchmark *b)
{
    for (int n = 1; n < Threads(); n *= 2) {
        b->Arg(n);
    }
}

BENCHMARK(BM_FirstCall<LayerInitOnce>)->Apply(Callers)->UseManualTime();
BENCHMARK(BM_FirstCall<StdCallOnce>)->Apply(Callers)->UseManualTime();
BENCHMARK(BM_FirstCall<PthreadOnce>)->Apply(Callers)->UseManualTime();

}  // namespace

BENCHMARK_MAIN();
