// platform/kernel32.h - the KERNEL32 functions the program calls out of line, as the
// platform declares them. InitOnceExecuteOnce is left to the includer: <windows.h> defines
// it inline, a test's stand-in may declare it out of line.
#pragma once

#include <platform/win_types.h>

extern "C" {
DWORD WINAPI GetLastError(void);
VOID WINAPI SetLastError(DWORD dwErrCode);
HANDLE WINAPI CreateEventW(LPSECURITY_ATTRIBUTES lpEventAttributes, BOOL bManualReset,
                           BOOL bInitialState, LPCWSTR lpName);
}
