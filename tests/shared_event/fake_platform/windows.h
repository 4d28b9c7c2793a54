// A scriptable stand-in for <windows.h>, first on the include path of the shared event's
// tests: the platform's types with the functions declared out of line, so that the fake
// below can decide every result and last-error code.
#pragma once

#include <platform/kernel32.h>
#include <platform/win_types.h>

extern "C" BOOL WINAPI InitOnceExecuteOnce(PINIT_ONCE InitOnce, PINIT_ONCE_FN InitFn,
                                           PVOID Parameter, LPVOID *Context);
