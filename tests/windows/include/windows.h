// windows.h - stand-in for the platform's API header, for compile-checking the program's own
// code for 32-bit x86 Windows where no platform SDK is available. Written from the documented
// signatures; it declares only what the program uses. Nothing built against it is linked.
#pragma once

#include <wchar.h>  // wchar_t in C, and NULL

#ifdef __cplusplus
extern "C" {
#endif

#define WINAPI __stdcall
#define CALLBACK __stdcall
#define WINBASEAPI __declspec(dllimport)

#define TRUE 1
#define FALSE 0

typedef int BOOL;
typedef unsigned long DWORD;
typedef void *PVOID;
typedef void *LPVOID;
typedef void *HANDLE;
typedef const wchar_t *LPCWSTR;
#ifdef _WIN64
typedef __int64 LONG_PTR;
#else
typedef long LONG_PTR;
#endif

#define INVALID_HANDLE_VALUE ((HANDLE)(LONG_PTR)-1)

// Only ever passed as a pointer (null, for default security).
typedef struct _SECURITY_ATTRIBUTES *LPSECURITY_ATTRIBUTES;

typedef union _RTL_RUN_ONCE {
    PVOID Ptr;
} RTL_RUN_ONCE, *PRTL_RUN_ONCE;
typedef RTL_RUN_ONCE INIT_ONCE, *PINIT_ONCE, *LPINIT_ONCE;
// clang-format off
#define INIT_ONCE_STATIC_INIT {0}
// clang-format on

typedef BOOL(CALLBACK *PINIT_ONCE_FN)(PINIT_ONCE InitOnce, PVOID Parameter, PVOID *Context);

WINBASEAPI BOOL WINAPI InitOnceExecuteOnce(PINIT_ONCE InitOnce, PINIT_ONCE_FN InitFn,
                                           PVOID Parameter, LPVOID *Context);
WINBASEAPI HANDLE WINAPI CreateEventW(LPSECURITY_ATTRIBUTES lpEventAttributes, BOOL bManualReset,
                                      BOOL bInitialState, LPCWSTR lpName);
WINBASEAPI DWORD WINAPI GetLastError(void);

#ifdef __cplusplus
}
#endif

// The platform's sizes, so a stand-in that drifted from them fails here and not silently.
#ifdef __cplusplus
static_assert(sizeof(BOOL) == 4 && sizeof(DWORD) == 4, "BOOL and DWORD are 32-bit");
static_assert(sizeof(HANDLE) == sizeof(void *) && sizeof(INIT_ONCE) == sizeof(void *),
              "HANDLE and INIT_ONCE are pointer-sized");
#endif
