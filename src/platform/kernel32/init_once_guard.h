// init_once_guard.h - calling a one-time initialization's callback so that an exception
// leaving it still ends the attempt.
#pragma once

#include <platform/win_types.h>

#ifdef __cplusplus
extern "C" {
#endif

// Returns what InitFn returns. If an exception leaves InitFn, PlatformAbandonInitOnce runs
// for the record before the exception goes on, in any program that links the unwinder
// dynamically (every C++ program does by default); a static link must include
// __gcc_personality_v0 (init_once_guard.c says why).
BOOL PlatformCallInitFn(PINIT_ONCE InitOnce, PINIT_ONCE_FN InitFn, PVOID Parameter, PVOID *Context);

// Ends the running attempt on the record as failed: fresh again, sleepers woken. Defined in
// init_once.cpp: the guard, in C, calls back into the C++ side that owns the record's states.
void PlatformAbandonInitOnce(PINIT_ONCE InitOnce);

#ifdef __cplusplus
}
#endif
