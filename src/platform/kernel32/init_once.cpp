#include "futex.h"
#include "init_once_guard.h"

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

// Ends the calling thread's attempt, publishing `next` as the record's new word.
void EndAttempt(PINIT_ONCE InitOnce, ULONG_PTR next)
{
    const PVOID before =
        std::atomic_ref<PVOID>(InitOnce->Ptr).exchange(Word(next), std::memory_order_release);
    // Only a caller that announced itself sleeps, so only then is a wake-up worth a call.
    if (Bits(before) == kRunningWithWaiters) {
        FutexWakeAll(WaitedHalf(InitOnce));
    }
}

BOOL RunInitFn(PINIT_ONCE InitOnce, PINIT_ONCE_FN InitFn, PVOID Parameter, LPVOID *Context)
{
    PVOID context = nullptr;
    if (!PlatformCallInitFn(InitOnce, InitFn, Parameter, &context)) {
        EndAttempt(InitOnce, kFresh);
        return FALSE;  // the last-error code stays as InitFn left it
    }
    if ((Bits(context) & kStateMask) != 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        EndAttempt(InitOnce, kFresh);
        return FALSE;
    }
    EndAttempt(InitOnce, Bits(context) | kInitialized);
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

extern "C" void PlatformAbandonInitOnce(PINIT_ONCE InitOnce)
{
    platform::EndAttempt(InitOnce, platform::init_once::kFresh);
}
