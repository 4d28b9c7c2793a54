#include "futex.h"
#include "init_once_guard.h"

#include <platform/init_once_atomic.h>
#include <windows.h>

#include <cstdint>

namespace platform {
namespace {

using namespace init_once;

ULONG_PTR Bits(PVOID word)
{
    return reinterpret_cast<ULONG_PTR>(word);
}

PVOID Word(ULONG_PTR bits)
{
    return reinterpret_cast<PVOID>(bits);
}

// The half of the word that holds the state; only its address reaches the kernel.
const std::uint32_t *WaitedHalf(PINIT_ONCE InitOnce)
{
    return reinterpret_cast<const std::uint32_t *>(reinterpret_cast<const char *>(&InitOnce->Ptr) +
                                                   kWaitedHalfOffset);
}

// The waited half's value while callers sleep: the whole word in that state, whose upper
// bits are zero. Its low bits are the state's own, so no other state gives it.
constexpr auto kSleepingValue = static_cast<std::uint32_t>(kRunningWithWaiters);
static_assert(kSleepingValue == kRunningWithWaiters);

// The record's word, atomically (platform/init_once_atomic.h).
PVOID LoadAcquire(PINIT_ONCE InitOnce)
{
    return atomic::Load<__ATOMIC_ACQUIRE>(&InitOnce->Ptr);
}

// On failure `seen` takes the word's value.
bool CompareExchangeAcquire(PINIT_ONCE InitOnce, PVOID &seen, ULONG_PTR next)
{
    return atomic::CompareExchangeWeak<__ATOMIC_ACQUIRE, __ATOMIC_ACQUIRE>(&InitOnce->Ptr, seen,
                                                                           Word(next));
}

// Ends the calling thread's attempt, publishing `next` as the record's new word.
void EndAttempt(PINIT_ONCE InitOnce, ULONG_PTR next)
{
    const PVOID before = atomic::Exchange<__ATOMIC_RELEASE>(&InitOnce->Ptr, Word(next));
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
    PVOID seen = LoadAcquire(InitOnce);
    for (;;) {
        switch (Bits(seen) & kStateMask) {
        case kInitialized:
            if (Context != nullptr) {
                *Context = Word(Bits(seen) & ~kStateMask);
            }
            return TRUE;
        case kFresh:
            if (CompareExchangeAcquire(InitOnce, seen, kRunning)) {
                return RunInitFn(InitOnce, InitFn, Parameter, Context);
            }
            break;
        case kRunning:
            if (!CompareExchangeAcquire(InitOnce, seen, kRunningWithWaiters)) {
                break;
            }
            [[fallthrough]];
        default:  // kRunningWithWaiters
            FutexWait(WaitedHalf(InitOnce), kSleepingValue);
            seen = LoadAcquire(InitOnce);
            break;
        }
    }
}

}  // namespace platform

extern "C" void PlatformAbandonInitOnce(PINIT_ONCE InitOnce)
{
    platform::EndAttempt(InitOnce, platform::init_once::kFresh);
}
