/*
 * Keeps a last-error code for each thread, ERROR_SUCCESS until it is set.
 */
#include <windows.h>

namespace {
thread_local DWORD t_lastError = ERROR_SUCCESS;
}

extern "C" DWORD WINAPI GetLastError(void)
{
    return t_lastError;
}

extern "C" VOID WINAPI SetLastError(DWORD dwErrCode)
{
    t_lastError = dwErrCode;
}
