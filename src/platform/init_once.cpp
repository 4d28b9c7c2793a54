#include "futex.h"

#include <windows.h>

#include <bit>
#include <cstdint>

namespace platform {
namespace {

using namespace init_once;

static_assert(std::endian::native == std::endian::little,
              "the waited-on low 32 bits of the word are at its own address");

ULONG_PTR Bits(PVOID word)
{
    return reinterpret_cast<ULONG_PTR>(word);
}

PVOID Word(ULONG_PTR bits)
{
    return reinterpret_cast<PVOID>(bits);
}

const std::uint32_t *WaitedHalf(PINIT_ONCE InitOnce)
{
    return reinterpret_cast<const std::uint32_t *>(&InitOnce->Ptr);
}

// The running attempt of the calling thread. Unless committed it ends as failed, however
// InitFn was left (a FALSE result or an exception), so the record is never stuck running.
class Attempt {
public:
    explicit Attempt(PINIT_ONCE InitOnce) : initOnce_(InitOnce) {}
    Attempt(const Attempt &) = delete;
    Attempt &operator=(const Attempt &) = delete;
    ~Attempt() { End(kFresh); }

    void Commit(PVOID context)
    {
        End(Bits(context) | kInitialized);
    }

private:
    void End(ULONG_PTR next)
    {
        if (ended_) {
            return;
        }
        ended_ = true;
        const PVOID before =
            std::atomic_ref<PVOID>(initOnce_->Ptr).exchange(Word(next), std::memory_order_release);
        // Only a caller that announced itself sleeps, so only then is a wake-up worth a call.
        if (Bits(before) == kRunningWithWaiters) {
            FutexWakeAll(WaitedHalf(initOnce_));
        }
    }

    PINIT_ONCE initOnce_;
    bool ended_ = false;
};

BOOL RunInitFn(PINIT_ONCE InitOnce, PINIT_ONCE_FN InitFn, PVOID Parameter, LPVOID *Context)
{
    Attempt attempt(InitOnce);
    PVOID context = nullptr;
    if (!InitFn(InitOnce, Parameter, &context)) {
        return FALSE;  // the last-error code stays as InitFn left it
    }
    if ((Bits(context) & kStateMask) != 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    attempt.Commit(context);
    if (Context != nullptr) {
        *Context = context;
    }
    return TRUE;
}

}  // namespace

BOOL InitOnceExecuteOnceSlow(PINIT_ONCE InitOnce, PINIT_ONCE_FN InitFn, PVOID Parameter,
                             LPVOID *Context)
{
    std::atomic_ref<PVOID> word(InitOnce->Ptr);
    PVOID seen = word.load(std::memory_order_acquire);
    for (;;) {
        switch (Bits(seen) & kStateMask) {
        case kInitialized:
            if (Context != nullptr) {
                *Context = Word(Bits(seen) & ~kStateMask);
            }
            return TRUE;
        case kFresh:
            if (word.compare_exchange_weak(seen, Word(kRunning), std::memory_order_acquire)) {
                return RunInitFn(InitOnce, InitFn, Parameter, Context);
            }
            break;
        case kRunning:
            if (!word.compare_exchange_weak(seen, Word(kRunningWithWaiters),
                                            std::memory_order_acquire)) {
                break;
            }
            [[fallthrough]];
        default:  // kRunningWithWaiters
            FutexWait(WaitedHalf(InitOnce), static_cast<std::uint32_t>(kRunningWithWaiters));
            seen = word.load(std::memory_order_acquire);
            break;
        }
    }
}

}  // namespace platform
