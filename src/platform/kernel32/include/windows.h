// windows.h - stand-in for the platform's API header where the platform is absent.
//
// Contract: the platform functions the program calls, with the platform's names, types,
// calling conventions and the behaviour the program relies on:
//
//   InitOnceExecuteOnce  Runs InitFn on the calling thread while the record is not
//       initialized; concurrent callers on the same record sleep until it ends. When InitFn
//       returns TRUE, the context it stored becomes the record's for good and every caller,
//       then and later, gets nonzero and (if Context is not null) that context. When InitFn
//       returns FALSE the record goes back to not initialized, the caller gets zero with the
//       last-error code as InitFn left it, and the next caller (a waiting one included) runs
//       InitFn again. A context with either of its two low bits set is refused: zero,
//       ERROR_INVALID_PARAMETER, record not initialized. An exception leaving InitFn resets
//       the record the same way, wakes the waiters and propagates. On failure *Context is
//       left as it was. Once initialized a call is one acquire load, a subtraction and a
//       test.
//   CreateEventW  An unnamed manual-reset event with default security, signalled or not as
//       asked; a handle that is never null, never INVALID_HANDLE_VALUE, with its two low bits
//       clear, and not inherited by child processes. A name, security attributes or an
//       auto-reset event are not supported: null handle, ERROR_NOT_SUPPORTED. Otherwise, on
//       failure: null handle and ERROR_TOO_MANY_OPEN_FILES (no descriptor above the standard
//       streams to be had), ERROR_NOT_ENOUGH_MEMORY or ERROR_GEN_FAILURE.
//   GetLastError, SetLastError  The calling thread's own last-error code, 0 at thread start.
//
// C++20 only (the inline fast path); C code includes <platform/win_types.h> for the types
// alone. On the real platform this directory is not on the include path, so <windows.h> is
// the platform's own and none of this layer is built.
#pragma once

#include <platform/init_once_atomic.h>
#include <platform/init_once_state.h>
#include <platform/kernel32.h>
#include <platform/win_types.h>

namespace platform {
// Everything but the initialized fast path: the race to run InitFn, the wait, the retry.
BOOL InitOnceExecuteOnceSlow(PINIT_ONCE InitOnce, PINIT_ONCE_FN InitFn, PVOID Parameter,
                             LPVOID *Context);
}  // namespace platform

// Inline so that an initialized record costs its callers what a guarded static costs.
extern "C" inline BOOL WINAPI InitOnceExecuteOnce(PINIT_ONCE InitOnce, PINIT_ONCE_FN InitFn,
                                                  PVOID Parameter, LPVOID *Context)
{
    namespace state = platform::init_once;
    const auto word = reinterpret_cast<ULONG_PTR>(
        platform::init_once::atomic::Load<__ATOMIC_ACQUIRE>(&InitOnce->Ptr));
    // Subtracting the initialized state leaves the two low bits clear exactly when the record
    // is initialized, and what is left is then the context: one subtraction and one test.
    const ULONG_PTR context = word - state::kInitialized;
    if ((context & state::kStateMask) == 0) [[likely]] {
        if (Context != nullptr) {
            *Context = reinterpret_cast<PVOID>(context);
        }
        return TRUE;
    }
    return platform::InitOnceExecuteOnceSlow(InitOnce, InitFn, Parameter, Context);
}
