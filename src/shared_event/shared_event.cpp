/*
 * A static one-time-initialization object guards the event: the first GetSharedEvent call runs
 * InitSharedEventFn, concurrent callers wait for it, and later ones get the stored handle without
 * running it again.
 */
#include "shared_event.h"

#include <stdio.h>
#include <wchar.h>

static INIT_ONCE SharedEventInitOnce = INIT_ONCE_STATIC_INIT;

BOOL CALLBACK InitSharedEventFn([[maybe_unused]] PINIT_ONCE InitOnce,
                                [[maybe_unused]] PVOID Parameter, PVOID *Context)
{
    HANDLE hEvent = CreateEventW(NULL, TRUE, TRUE, NULL);
    if (hEvent == NULL) {
        // Read before wprintf, which may overwrite the last error.
        const DWORD dwError = GetLastError();
        wprintf(L"CreateEvent() failed, error %d\n", static_cast<int>(dwError));
        // FALSE leaves the initialization undone, so a later GetSharedEvent tries again.
        return FALSE;
    }
    wprintf(L"CreateEvent() is OK\n");
    *Context = hEvent;
    return TRUE;
}

HANDLE GetSharedEvent(void)
{
    PVOID lpContext;
    if (InitOnceExecuteOnce(&SharedEventInitOnce, InitSharedEventFn, NULL, &lpContext)) {
        wprintf(L"InitOnceExecuteOnce() is OK...\n");
        return lpContext;
    }
    const DWORD dwError = GetLastError();
    wprintf(L"InitOnceExecuteOnce() failed, error %d\n", static_cast<int>(dwError));
    return INVALID_HANDLE_VALUE;
}
