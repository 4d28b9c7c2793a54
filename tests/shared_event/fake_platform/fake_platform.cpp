#include "fake_platform.h"

#include <cstdarg>
#include <cwchar>

namespace {
fake::Script g_script{};
fake::Observed g_seen{};
DWORD g_lastError = ERROR_SUCCESS;
}  // namespace

namespace fake {

void Reset(const Script &script)
{
    g_script = script;
    g_seen = Observed{};
    g_lastError = ERROR_SUCCESS;
}

const Observed &Seen()
{
    return g_seen;
}

}  // namespace fake

extern "C" DWORD WINAPI GetLastError(void)
{
    return g_lastError;
}

extern "C" VOID WINAPI SetLastError(DWORD dwErrCode)
{
    g_lastError = dwErrCode;
}

extern "C" HANDLE WINAPI CreateEventW(LPSECURITY_ATTRIBUTES lpEventAttributes, BOOL bManualReset,
                                      BOOL bInitialState, LPCWSTR lpName)
{
    ++g_seen.createEventCalls;
    g_seen.eventAttributes = lpEventAttributes;
    g_seen.manualReset = bManualReset;
    g_seen.initialState = bInitialState;
    g_seen.name = lpName;
    if (g_script.createEventResult == nullptr) {
        SetLastError(g_script.createEventError);
    }
    return g_script.createEventResult;
}

// Runs the callback at once, as the platform does for a fresh record, handing it the
// caller's own context pointer so that any write the callback makes is seen.
extern "C" BOOL WINAPI InitOnceExecuteOnce(PINIT_ONCE InitOnce, PINIT_ONCE_FN InitFn,
                                           PVOID Parameter, LPVOID *Context)
{
    ++g_seen.initOnceCalls;
    g_seen.initOnce = InitOnce;
    g_seen.initOnceWord = InitOnce->Ptr;
    g_seen.initFn = InitFn;
    g_seen.parameter = Parameter;
    g_seen.context = Context;
    g_seen.callbackResult = InitFn(InitOnce, Parameter, Context);
    if (g_seen.callbackResult) {
        return TRUE;
    }
    if (g_script.scribbleOnFailure) {
        *Context = fake::kScribble;
    }
    SetLastError(g_script.initOnceError);
    return FALSE;
}

// The runtime's wide output, as the program links it (plain, or fortified). Like any
// platform call it may change the last-error code: a code read after the line is written
// would come out as kClobbered.
// Declared by <wchar.h> only when fortified.
// NOLINTNEXTLINE(readability-redundant-declaration)
extern "C" int __vwprintf_chk(int flag, const wchar_t *format, va_list args);

extern "C" int wprintf(const wchar_t *format, ...)
{
    va_list args;
    va_start(args, format);
    // The analyzer takes this definition of wprintf for the runtime's and loses va_start.
    const int written = std::vwprintf(format, args);  // NOLINT(clang-analyzer-valist.Uninitialized)
    va_end(args);
    SetLastError(fake::kClobbered);
    return written;
}

extern "C" int __wprintf_chk(int flag, const wchar_t *format, ...)
{
    va_list args;
    va_start(args, format);
    const int written = __vwprintf_chk(flag, format, args);
    va_end(args);
    SetLastError(fake::kClobbered);
    return written;
}
